#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "files/Console.h"
#include "files/Internal_posix.h"
#include "files/PosixCalls.h"

using files::Posix;

namespace {

// All of the text on standard output (1) or error (2), each text whole,
// also when threads write at once. False when it could not all be written
// (a full disk, a closed pipe).
bool Write(int fd, const std::string& text) {
  static std::mutex streams[3];
  std::lock_guard<std::mutex> lock(streams[fd]);
  return files::WriteAll(fd, text.data(), text.size());
}

// Standard output: on a terminal each text goes out at once; to a file or
// a pipe it is held until a block is full, a line goes to standard error,
// the output is flushed, or the program ends. Once a write has failed,
// every later one says so, up to the next flush.
class TOutput {
 public:
  ~TOutput() { Flush(); }

  bool Put(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminal_) return Keep(Write(1, text));
    held_ += text;
    return held_.size() < kBlock ? !failed_ : FlushHeld();
  }

  bool Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool written = FlushHeld();
    failed_ = false;
    return written;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  bool Keep(bool written) {
    failed_ = failed_ || !written;
    return !failed_;
  }
  bool FlushHeld() {
    if (held_.empty()) return !failed_;
    const bool written = Write(1, held_);
    held_.clear();
    return Keep(written);
  }

  std::mutex mutex_;
  const bool terminal_ = Posix().isatty(1) != 0;
  bool failed_ = false;
  std::string held_;
};

TOutput& Output() {
  static TOutput output;
  return output;
}

}  // namespace

void PrintErrorLine(const std::string& text) {
  Output().Flush();  // in the order said, where both go to one file
  Write(2, text + "\n");
}

bool PrintLine(const std::string& text) { return Output().Put(text + "\n"); }

bool PrintRecord(const std::string& text) { return Output().Put(text + '\0'); }

bool FlushOutput() { return Output().Flush(); }

void PrintErrorRaw(const std::string& text) { Write(2, text); }

bool StdInIsTerminal() { return Posix().isatty(0) != 0; }
bool StdOutIsTerminal() { return Posix().isatty(1) != 0; }
bool StdErrIsTerminal() { return Posix().isatty(2) != 0; }

long long StdInSize() {
  struct stat st;
  return Posix().fstat(0, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size)
                                                           : -1;
}

long long FileSizeOf(const std::string& name) {
  struct stat st;
  return Posix().fstatat(AT_FDCWD, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)
             ? static_cast<long long>(st.st_size)
             : -1;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (Posix().sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

long OpenFilesLimit() {
  struct rlimit limit = {};
  if (Posix().getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (Posix().setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20) return 1 << 20;
  return static_cast<long>(limit.rlim_cur);
}

const bool kWindowsConventions = false;
