/*
 * POSIX side of System.h: folder names through realpath, PATH searched for regular executable
 * files in absolute folders, .git looked at without following links, and THelper started with
 * posix_spawn. The child's standard input is one end of a socket pair and its standard output a
 * pipe. Every end is made close-on-exec, so only the copies duplicated onto 0 and 1 reach the
 * program. Destroying a helper closes crlf's two ends before waiting, so the program sees the end
 * of its input before it is reaped.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/Console.h"
#include "files/PosixCalls.h"
#include "files/System.h"

extern char** environ;

using files::Posix;

std::string RealFolder(const std::string& path) {
  // An empty path stands for the current folder; with a null buffer realpath allocates the result,
  // which is freed once copied.
  char* real = Posix().realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result(real);
  std::free(real);
  return result;
}

std::string ParentFolder(const std::string& folder) {
  // Expects an absolute name without a trailing slash, as realpath gives: "/usr/lib" gives "/usr",
  // "/usr" gives "/", and "/" or "" gives empty.
  if (folder.size() <= 1) return "";
  const std::size_t slash = folder.rfind('/');
  return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool HoldsGitEntry(const std::string& folder) {
  const std::string git = JoinPath(folder, ".git");
  struct stat st;
  // Not following links means a .git that is a symbolic link is neither a folder nor a regular
  // file, so it counts as no entry.
  if (Posix().fstatat(AT_FDCWD, git.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode))
    return Posix().faccessat(AT_FDCWD, JoinPath(git, "HEAD").c_str(), F_OK, 0) == 0;
  if (!S_ISREG(st.st_mode)) return false;
  const int fd = Posix().open(git.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return false;
  char head[7] = {};
  const ssize_t n = Posix().read(fd, head, sizeof head);
  Posix().close(fd);
  // Only a full seven-byte read can match; a shorter file fails.
  return n == 7 && std::memcmp(head, "gitdir:", 7) == 0;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  // The `<=` visits the entry after the last colon too: "/bin::/usr/bin" gives "/bin", "" and
  // "/usr/bin", the empty one skipped as not absolute.
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t colon = rest.find(':', at);
    if (colon == std::string::npos) colon = rest.size();
    const std::string folder = rest.substr(at, colon - at);
    at = colon + 1;
    if (folder.empty() || folder[0] != '/') continue;
    const std::string program = JoinPath(folder, name);
    struct stat st;
    if (Posix().fstatat(AT_FDCWD, program.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
        Posix().faccessat(AT_FDCWD, program.c_str(), X_OK, 0) == 0)
      return program;
  }
  return "";
}

namespace {

class THelperPosix : public THelper {
 public:
  THelperPosix(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  ~THelperPosix() override {
    Posix().close(in_);
    Posix().close(out_);
    int status;
    // Retried on EINTR so that the child is reaped before the helper goes.
    while (Posix().waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  bool Write(const char* data, std::size_t n) override {
    while (n > 0) {
      // A socket, so that a program that has ended gives EPIPE, not SIGPIPE.
      const ssize_t w = Posix().send(in_, data, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      // A zero-byte send counts as failure, so the loop cannot spin without progress.
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  std::size_t Read(char* buffer, std::size_t n) override {
    for (;;) {
      const ssize_t r = Posix().read(out_, buffer, n);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) return 0;
    }
  }

 private:
  pid_t pid_;
  int in_, out_;
};

bool Dropped(const char* entry, const std::vector<std::string>& dropped) {
  for (const std::string& name : dropped)
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
      return true;
  return false;
}

}  // namespace

std::unique_ptr<THelper> THelper::Start(const std::vector<std::string>& args,
                                        const std::string& folder,
                                        const std::vector<std::string>& dropped,
                                        const std::vector<std::string>& added, std::string& error) {
  int in[2], out[2];
  if (Posix().socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    error = SystemErrorText(errno);
    return nullptr;
  }
  if (Posix().pipe2(out, O_CLOEXEC) != 0) {
    error = SystemErrorText(errno);
    Posix().close(in[0]);
    Posix().close(in[1]);
    return nullptr;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!Dropped(*e, dropped)) env.push_back(*e);
  env.insert(env.end(), added.begin(), added.end());
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = args;
  for (std::string& a : argCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicated descriptors 0 and 1 do not carry close-on-exec, so they survive the exec while
  // the originals close in the child.
  posix_spawn_file_actions_adddup2(&actions, in[1], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The signals that crlf itself ignores come to the program as they
  // usually do; those that the caller made crlf ignore stay ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t own, none;
  sigemptyset(&own);
  for (int sig : {SIGIO, SIGXFSZ, SIGPIPE}) sigaddset(&own, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &own);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, so `failed` is what is
  // reported.
  const int failed = Posix().posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // crlf's copies of the child's ends are closed on both paths, so that a read meets end of output
  // and a send fails once the program ends.
  Posix().close(in[1]);
  Posix().close(out[1]);
  if (failed != 0) {
    error = SystemErrorText(failed);
    Posix().close(in[0]);
    Posix().close(out[0]);
    return nullptr;
  }
  return std::make_unique<THelperPosix>(pid, in[0], out[0]);
}
