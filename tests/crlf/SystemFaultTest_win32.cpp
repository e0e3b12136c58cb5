// The system failing crlf.exe's own calls, through the table of calls:
// standard output, redirected or a console, that takes a line in part or
// not at all; a git that cannot be started; a folder whose full name
// cannot be told.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "crlf/Run.h"
#include "crlf/SystemFault.h"
#include "files/Console.h"
#include "files/Win32Calls.h"
#include "rtl/WideText.h"
#include "support/SeamGuard.h"

namespace {

using files::Win32;
const files::Win32Calls& Real() { return files::RealWin32Calls(); }

// Standard output and error, in place of the real ones.
const HANDLE kOut = reinterpret_cast<HANDLE>(0x1001);
const HANDLE kErr = reinterpret_cast<HANDLE>(0x1002);

// What standard output takes: at most `chunk` bytes (or UTF-16 units in a
// console) a write, `room` in all, then the write fails with `error`.
struct TStdOut {
  bool console = false;
  DWORD chunk = MAXDWORD;
  DWORD room = MAXDWORD;
  DWORD error = 0;
};
TStdOut gStdOut;
std::string gOut, gErr;  // what standard output and error were given

HANDLE WINAPI FakeStdHandle(DWORD which) {
  if (which == STD_OUTPUT_HANDLE) return kOut;
  if (which == STD_ERROR_HANDLE) return kErr;
  return Real().GetStdHandle(which);
}

BOOL WINAPI FakeConsoleMode(HANDLE h, LPDWORD mode) {
  if (h == kOut && gStdOut.console) return *mode = ENABLE_PROCESSED_OUTPUT, TRUE;
  if (h == kOut || h == kErr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Real().GetConsoleMode(h, mode);
}

// How much of n the output takes now; false when it takes nothing.
bool Take(DWORD n, DWORD& taken) {
  taken = std::min({n, gStdOut.chunk, gStdOut.room});
  gStdOut.room -= taken;
  if (taken == 0) SetLastError(gStdOut.error);
  return taken > 0;
}

BOOL WINAPI FakeWrite(HANDLE h, LPCVOID data, DWORD n, LPDWORD put, LPOVERLAPPED o) {
  const char* bytes = static_cast<const char*>(data);
  if (h == kErr) {
    gErr.append(bytes, n);
    *put = n;
    return TRUE;
  }
  if (h != kOut) return Real().WriteFile(h, data, n, put, o);
  if (!Take(n, *put)) return FALSE;
  gOut.append(bytes, *put);
  return TRUE;
}

BOOL WINAPI FakeConsoleWrite(HANDLE h, const VOID* data, DWORD n, LPDWORD written, LPVOID r) {
  if (h != kOut) return Real().WriteConsoleW(h, data, n, written, r);
  if (!Take(n, *written)) return FALSE;
  gOut += TextOfWide(std::wstring_view(static_cast<const wchar_t*>(data), *written));
  return TRUE;
}

struct TOutputCase {
  const char* what;
  TStdOut stdOut;
};

TEST(SystemFault, StandardOutputTakesAllOfEachLineOrTheRunFails) {
  TTempDir dir;
  const TOptions o = InfoOfThreeFiles(dir);
  TSeamGuard<files::Win32Calls> guard(Win32());
  Win32().GetStdHandle = FakeStdHandle;
  Win32().GetConsoleMode = FakeConsoleMode;
  Win32().WriteFile = FakeWrite;
  Win32().WriteConsoleW = FakeConsoleWrite;

  // Whole, redirected (CR LF) and in a console (LF, the header first).
  std::string all[2];
  for (bool console : {false, true}) {
    gStdOut = {};
    gStdOut.console = console;
    gOut.clear();
    gErr.clear();
    ASSERT_EQ(RunCommand(o), 0) << gErr;
    all[console] = gOut;
    ASSERT_EQ(std::count(gOut.begin(), gOut.end(), '\n'), console ? 4 : 3) << gOut;
    EXPECT_EQ(std::count(gOut.begin(), gOut.end(), '\r'), console ? 0 : 3) << gOut;
  }

  const std::size_t secondLine = all[false].find('\n') + 1;
  const TOutputCase cases[] = {
      {"part of a line", {false, 3, MAXDWORD, 0}},
      {"the pipe is being closed",
       {false, MAXDWORD, static_cast<DWORD>(secondLine), ERROR_NO_DATA}},
      {"the disk is full", {false, MAXDWORD, 0, ERROR_DISK_FULL}},
      {"part of a line in a console", {true, 3, MAXDWORD, 0}},
      {"a console that takes nothing", {true, MAXDWORD, 0, ERROR_INVALID_HANDLE}},
  };
  for (const TOutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    gStdOut = c.stdOut;
    const DWORD taken = std::min(c.stdOut.chunk, c.stdOut.room);
    gOut.clear();
    gErr.clear();
    EXPECT_EQ(RunCommand(o), 1);
    EXPECT_EQ(gOut, all[c.stdOut.console].substr(0, taken));
    EXPECT_EQ(gErr, "Stream-Write-Fehler.\r\n");
  }
}

// The handles of pipes made and not closed yet.
std::set<HANDLE> gPipes;

BOOL WINAPI RecordedPipe(PHANDLE read, PHANDLE write, LPSECURITY_ATTRIBUTES sa, DWORD size) {
  if (!Real().CreatePipe(read, write, sa, size)) return FALSE;
  gPipes.insert({*read, *write});
  return TRUE;
}

BOOL WINAPI RecordedClose(HANDLE h) {
  gPipes.erase(h);
  return Real().CloseHandle(h);
}

DWORD gError;  // what the failing call says

BOOL WINAPI FailedPipe(PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES, DWORD) {
  SetLastError(gError);
  return FALSE;
}

// The first pipe is made, the second is not.
BOOL WINAPI FailedSecondPipe(PHANDLE read, PHANDLE write, LPSECURITY_ATTRIBUTES sa, DWORD size) {
  if (gPipes.empty()) return RecordedPipe(read, write, sa, size);
  SetLastError(gError);
  return FALSE;
}

BOOL WINAPI FailedStart(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                        LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  SetLastError(gError);
  return FALSE;
}

DWORD WINAPI FailedFullName(LPCWSTR, DWORD, LPWSTR, LPWSTR*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// No .editorconfig is read here.
class Rules : public TWorkTree {};

TEST_F(Rules, AGitThatCannotBeStartedIsSaidOnceAndLeavesNothingOpen) {
  const TStartCase cases[] = {
      {"no pipe",
       [] {
         Win32().CreatePipe = FailedPipe;
         gError = ERROR_TOO_MANY_OPEN_FILES;
       }},
      {"no second pipe",
       [] {
         Win32().CreatePipe = FailedSecondPipe;
         gError = ERROR_NOT_ENOUGH_MEMORY;
       }},
      {"no program",
       [] {
         Win32().CreateProcessW = FailedStart;
         gError = ERROR_BAD_EXE_FORMAT;
       }},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSeamGuard<files::Win32Calls> guard(Win32());
    Win32().CreatePipe = RecordedPipe;
    Win32().CloseHandle = RecordedClose;
    c.fail();
    gPipes.clear();
    notes_.clear();
    const std::vector<std::string> kept = Ask();
    EXPECT_EQ(gPipes.size(), 0u) << "every pipe made is closed";
    EXPECT_EQ(notes_,
              std::vector<std::string>{CannotStart(SystemErrorText(static_cast<int>(gError)))});
    EXPECT_EQ(kept, std::vector<std::string>(2, ""));
  }
}

TEST_F(Rules, AFolderWhoseFullNameCannotBeToldGetsNoRule) {
  TSeamGuard<files::Win32Calls> guard(Win32());
  Win32().CreateProcessW = FailedStart;
  gError = ERROR_BAD_EXE_FORMAT;
  Win32().GetFullPathNameW = FailedFullName;
  EXPECT_EQ(Ask(), std::vector<std::string>(2, ""));
  EXPECT_EQ(notes_, std::vector<std::string>{}) << "git is not looked for";
}

}  // namespace
