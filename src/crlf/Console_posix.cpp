/*
 * Writes the run's lines to standard output and standard error with C stdio, and answers questions
 * about the POSIX process: whether each standard stream is a terminal, the size of regular files,
 * error texts, usable processors and the open-file limit. Output to a terminal is flushed after
 * each line. Elsewhere it is block buffered, so a failed write may only show when FlushOutput
 * runs.
 */
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Console.h"

namespace {

// What goes to standard output so far has gone out: at once on a
// terminal, else once it fills a block.
bool Written() {
  // Decided on the first call and kept for the rest of the run.
  static const bool terminal = ::isatty(1) != 0;
  return !terminal || std::fflush(stdout) == 0;
}

}  // namespace

void PrintErrorLine(const std::string& text) {
  std::fflush(stdout);  // in the order said, where both go to one file
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool PrintLine(const std::string& text) {
  return std::fprintf(stdout, "%s\n", text.c_str()) >= 0 && Written();
}

bool PrintRecord(const std::string& text) {
  // The terminating NUL of c_str() is written too, so the record ends with a NUL byte: "a.txt"
  // puts out 6 bytes.
  return std::fwrite(text.c_str(), 1, text.size() + 1, stdout) == text.size() + 1 && Written();
}

bool FlushOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void PrintErrorRaw(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

bool StdInIsTerminal() { return ::isatty(0) != 0; }
bool StdOutIsTerminal() { return ::isatty(1) != 0; }
bool StdErrIsTerminal() { return ::isatty(2) != 0; }

long long StdInSize() {
  struct stat st;
  return ::fstat(0, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

long long FileSizeOf(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size)
                                                               : -1;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

long OpenFilesLimit() {
  struct rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // The soft limit is raised to the hard one where the system allows it; if setrlimit fails, the
  // old soft limit stands.
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Capped at 1048576 (1 << 20), which also covers an unlimited RLIM_INFINITY.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20) return 1 << 20;
  return static_cast<long>(limit.rlim_cur);
}

const bool kWindowsConsole = false;
