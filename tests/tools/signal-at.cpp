// Starts a command and acts on it at the moment that matters: when FILE's
// first bytes change, when a new name appears beside FILE (a temporary
// file), or when FILE has grown (a copy in place has begun; seen without
// opening the file). It watches without pause, so that the moment is not
// missed, with a deadline.
//   signal-at FILE changed|temp|grown ACTION COMMAND...
// ACTION: a signal (INT, TERM, HUP, QUIT, KILL) for the command, or
// append:TEXT, which this process appends to FILE (and may wait for).
// Prints "late" when the command ended first, then "exit N" or "signal N".
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string Head(const char* file) {
  char buf[64];
  const int fd = ::open(file, O_RDONLY);
  if (fd < 0) return "";
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

long long Size(const char* file) {
  struct stat st = {};
  return ::stat(file, &st) == 0 ? st.st_size : -1;
}

int Signal(const char* name) {
  const std::pair<const char*, int> known[] = {
      {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"KILL", SIGKILL}};
  for (const auto& [n, s] : known)
    if (std::strcmp(n, name) == 0) return s;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: signal-at FILE changed|temp|grown ACTION COMMAND...\n");
    return 2;
  }
  const char* file = argv[1];
  const std::string when = argv[2];
  const std::string action = argv[3];
  const std::string path = file;
  const std::string folder =
      path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  const std::string head = Head(file);
  const std::set<std::string> names = Names(folder);
  const long long size = Size(file);
  const int sig = Signal(action.c_str());
  if (sig == 0 && action.rfind("append:", 0) != 0) return 2;

  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[4], argv + 4);
    ::_exit(127);
  }
  const time_t deadline = ::time(nullptr) + 120;
  int status = 0;
  bool ended = false;
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      std::puts("late");
      break;
    }
    const bool now = when == "changed" ? Head(file) != head
                     : when == "grown" ? Size(file) > size
                                       : Names(folder) != names;
    if (now) break;
    if (::time(nullptr) > deadline) {
      ::kill(child, SIGKILL);
      std::puts("deadline");
      return 2;
    }
  }
  if (!ended) {
    if (sig != 0) {
      ::kill(child, sig);
    } else {
      const std::string text = action.substr(7) + "\n";
      const int fd = ::open(file, O_WRONLY | O_APPEND);  // waits while a lease holds the file
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::puts("append failed");
      ::close(fd);
    }
    ::waitpid(child, &status, 0);
  }
  if (WIFSIGNALED(status)) {
    std::printf("signal %d\n", WTERMSIG(status));
  } else {
    std::printf("exit %d\n", WEXITSTATUS(status));
  }
  return 0;
}
