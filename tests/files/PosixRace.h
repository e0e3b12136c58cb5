// What the POSIX tests of racing processes share: second processes run as
// they are (a shell command), conversions run as another user in a child
// of their own, and waiting for a condition with a deadline.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "rtl/SysUtils.h"
#include "support/TestFiles.h"

// Users of the system, who exist on every Debian machine: daemon owns
// files, nobody (of the group nogroup) converts them.
constexpr uid_t kDaemon = 1;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Whether `condition` holds within `seconds`.
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Starts `/bin/sh -c command` as a process of its own; "$0" is `arg`.
inline pid_t StartShell(const std::string& command, const std::string& arg = "sh") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), arg.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

// Whether the process has ended within `seconds`; its status then.
inline bool Ended(pid_t pid, int& status, int seconds = 30) {
  return WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
}

// Runs the command to its end; its exit status, or -1.
inline int Shell(const std::string& command, const std::string& arg = "sh") {
  int status = 0;
  if (!Ended(StartShell(command, arg), status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `work` in a child process as the user `uid` of the group `gid`
// alone, as setpriv --clear-groups would; what it returns, or the class and
// message of what it raised ("killed" when the child died of a signal).
inline std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    std::string said;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      said = "cannot become the user";
    } else {
      try {
        said = work();
      } catch (const Exception& e) {
        said = std::string(e.ClassName()) + ": " + e.Message();
      }
    }
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? "killed" : said;
}

// Whether some process waits for a lease of this one to be given up.
inline bool LeaseBreaking() {
  std::ifstream locks("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  for (std::string line; std::getline(locks, line);)
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(" " + pid + " ") != std::string::npos)
      return true;
  return false;
}

// A fresh folder that every user may write (not sticky), for the tests
// that play other users: they need root.
class TFolderOfAll : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play other users";
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
  }
  TTempDir dir_;
};
