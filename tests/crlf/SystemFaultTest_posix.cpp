// The system failing crlf's own calls, through the table of calls: standard
// output that takes a line in parts or not at all, a git that cannot be
// started, a folder whose real name cannot be told.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "crlf/Run.h"
#include "crlf/SystemFault.h"
#include "files/PosixCalls.h"
#include "support/SeamGuard.h"

namespace {

using files::Posix;
const files::PosixCalls& Real() { return files::RealPosixCalls(); }

// What standard output takes: at most `chunk` bytes a write, `room` bytes
// in all, then `error`; `interrupts` writes fail with EINTR first.
struct TStdOut {
  std::size_t chunk = static_cast<std::size_t>(-1);
  std::size_t room = static_cast<std::size_t>(-1);
  int error = 0;
  int interrupts = 0;
};
TStdOut gStdOut;
std::string gOut, gErr;  // what standard output and error were given

ssize_t FakeWrite(int fd, const void* data, size_t n) {
  const char* bytes = static_cast<const char*>(data);
  if (fd == 2) {
    gErr.append(bytes, n);
    return static_cast<ssize_t>(n);
  }
  if (fd != 1) return Real().write(fd, data, n);
  if (gStdOut.interrupts > 0) {
    --gStdOut.interrupts;
    errno = EINTR;
    return -1;
  }
  const std::size_t take = std::min({n, gStdOut.chunk, gStdOut.room});
  if (take == 0) {
    errno = gStdOut.error;
    return -1;
  }
  gOut.append(bytes, take);
  gStdOut.room -= take;
  return static_cast<ssize_t>(take);
}

struct TOutputCase {
  const char* what;
  TStdOut stdOut;
  bool whole;  // all of the lines reach standard output
};

TEST(SystemFault, StandardOutputTakesAllOfEachLineOrTheRunFails) {
  TTempDir dir;
  const TOptions o = InfoOfThreeFiles(dir);
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().write = FakeWrite;
  Posix().isatty = [](int) {
    errno = ENOTTY;
    return 0;
  };
  gStdOut = {};
  gOut.clear();
  gErr.clear();
  ASSERT_EQ(RunCommand(o), 0) << gErr;
  const std::string all = gOut;
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
  const std::size_t secondLine = all.find('\n') + 1;

  const std::size_t any = static_cast<std::size_t>(-1);
  const TOutputCase cases[] = {
      {"a few bytes a write", {3, any, 0, 0}, true},
      {"interrupted before it writes", {any, any, 0, 2}, true},
      {"the disk fills in the second line", {any, secondLine + 5, ENOSPC, 0}, false},
      {"the disk fills at a line's end", {any, secondLine, ENOSPC, 0}, false},
      {"the reader has gone", {any, 0, EPIPE, 0}, false},
  };
  for (const TOutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    gStdOut = c.stdOut;
    gOut.clear();
    gErr.clear();
    const int status = RunCommand(o);
    if (c.whole) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(gOut, all);
      EXPECT_EQ(gErr, "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(gOut, all.substr(0, c.stdOut.room));
      EXPECT_EQ(gErr, "Stream-Write-Fehler.\n");
    }
  }
}

// The descriptors this process holds open.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// The work tree's .editorconfig keeps LF.
class Rules : public TWorkTree {
 protected:
  void SetUp() override {
    TWorkTree::SetUp();
    WriteBytes(dir_.Path("w/.editorconfig"), "root = true\n[*]\nend_of_line = lf\n");
  }
};

int gError;  // what the failing call says

TEST_F(Rules, AGitThatCannotBeStartedIsSaidOnceAndLeavesNothingOpen) {
  const TStartCase cases[] = {
      {"no sockets",
       [] {
         Posix().socketpair = [](int, int, int, int*) { return errno = gError, -1; };
         gError = EMFILE;
       }},
      {"no pipe",
       [] {
         Posix().pipe2 = [](int*, int) { return errno = gError, -1; };
         gError = ENFILE;
       }},
      {"no program",
       [] {
         Posix().posix_spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*,
                                  const posix_spawnattr_t*, char* const*,
                                  char* const*) { return gError; };
         gError = ENOEXEC;
       }},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSeamGuard<files::PosixCalls> guard(Posix());
    c.fail();
    notes_.clear();
    const std::size_t open = OpenDescriptors();
    const std::vector<std::string> kept = Ask();
    EXPECT_EQ(OpenDescriptors(), open);
    EXPECT_EQ(notes_, std::vector<std::string>{CannotStart(std::strerror(gError))});
    // What else the project says still holds.
    EXPECT_EQ(kept, std::vector<std::string>(2, "end_of_line = lf in .editorconfig"));
  }
}

TEST_F(Rules, AFolderWhoseRealNameCannotBeToldGetsNoRule) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().posix_spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const*,
                           char* const*) { return ENOEXEC; };
  Posix().realpath = [](const char*, char*) -> char* {
    errno = EACCES;
    return nullptr;
  };
  EXPECT_EQ(Ask(), std::vector<std::string>(2, ""));
  EXPECT_EQ(notes_, std::vector<std::string>{}) << "git is not looked for";
}

}  // namespace
