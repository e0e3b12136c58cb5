// Each Windows call of the file layer made to fail in turn, through its
// table of calls: the right exception, and the file as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/FilesFixture_win32.h"

namespace {

const files::Win32Calls& Real() { return files::RealWin32Calls(); }
files::Win32Calls& Calls() { return files::Win32(); }

// The next `pass` calls of a faked function go through; the `fail` calls
// after them fail with `error`; the rest go through again.
struct TPlan {
  int pass;
  int fail;
  DWORD error;
};
TPlan gPlan;

void Plan(int pass, DWORD error = ERROR_IO_DEVICE, int fail = 1 << 30) {
  gPlan = {pass, fail, error};
}

bool Fails() {
  if (gPlan.pass > 0) {
    --gPlan.pass;
    return false;
  }
  if (gPlan.fail <= 0) return false;
  --gPlan.fail;
  SetLastError(gPlan.error);
  return true;
}

HANDLE WINAPI FailCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                         DWORD disposition, DWORD flags, HANDLE templ) {
  if (Fails()) return INVALID_HANDLE_VALUE;
  return Real().CreateFileW(name, access, share, sa, disposition, flags, templ);
}

BOOL WINAPI FailRead(HANDLE h, LPVOID p, DWORD n, LPDWORD got, LPOVERLAPPED o) {
  if (!Fails()) return Real().ReadFile(h, p, n, got, o);
  *got = 0;
  return FALSE;
}

// The end of the file, too early.
BOOL WINAPI EndRead(HANDLE h, LPVOID p, DWORD n, LPDWORD got, LPOVERLAPPED o) {
  if (!Fails()) return Real().ReadFile(h, p, n, got, o);
  *got = 0;
  return TRUE;
}

BOOL WINAPI FailWrite(HANDLE h, LPCVOID p, DWORD n, LPDWORD put, LPOVERLAPPED o) {
  if (!Fails()) return Real().WriteFile(h, p, n, put, o);
  *put = 0;
  return FALSE;
}

// Success, with fewer bytes written: a disk that has just filled up.
BOOL WINAPI ShortWrite(HANDLE h, LPCVOID p, DWORD n, LPDWORD put, LPOVERLAPPED o) {
  return Real().WriteFile(h, p, Fails() ? n / 2 : n, put, o);
}

BOOL WINAPI FailInfo(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  return !Fails() && Real().GetFileInformationByHandle(h, info);
}

BOOL WINAPI OtherFileInfo(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  const BOOL ok = Real().GetFileInformationByHandle(h, info);
  if (Fails()) info->nFileIndexLow ^= 1;
  return ok;
}

BOOL WINAPI FailSize(HANDLE h, PLARGE_INTEGER size) {
  return !Fails() && Real().GetFileSizeEx(h, size);
}

BOOL WINAPI FailFlush(HANDLE h) { return !Fails() && Real().FlushFileBuffers(h); }

BOOL WINAPI FailSeek(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD how) {
  return !Fails() && Real().SetFilePointerEx(h, to, at, how);
}

BOOL WINAPI FailReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                        LPVOID x, LPVOID y) {
  return !Fails() && Real().ReplaceFileW(replaced, replacement, backup, flags, x, y);
}

// What ReplaceFileW reports when it has renamed the old file to the
// backup name and then could not give the new one its name.
BOOL WINAPI HalfReplace(LPCWSTR replaced, LPCWSTR, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
  Real().MoveFileExW(replaced, backup, 0);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
  return FALSE;
}

// Every name looked for is taken.
DWORD WINAPI Taken(LPCWSTR) { return FILE_ATTRIBUTE_NORMAL; }

BOOL WINAPI FailSetInformation(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  return !Fails() && Real().SetFileInformationByHandle(h, what, info, size);
}

BOOL WINAPI FailMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  return !Fails() && Real().MoveFileExW(from, to, flags);
}

// A call replaced by a fake, which lets `pass` calls through before it
// fails with `error`.
struct Fault {
  const char* what;
  void (*install)();
  int pass;
  DWORD error;
  TRaised raised;
  bool untouched;  // whether the file must be as it was
  int reason;      // the exception's system error: `error`, 0 for none, -1 unchecked
};

constexpr int kTheError = -2;

std::string CaseName(const testing::TestParamInfo<Fault>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// "a\nb" (no journal beside it) is opened, read with two ReadFile calls (the bytes, then the end),
// written with one WriteFile call (the lines and the last break), and,
// having one link, replaced.
const Fault kOneLink[] = {
    {"look for a journal", [] { Calls().CreateFileW = FailCreate; }, 0, ERROR_ACCESS_DENIED,
     kOpenError, true, kTheError},
    {"open for reading", [] { Calls().CreateFileW = FailCreate; }, 1, ERROR_ACCESS_DENIED,
     kOpenError, true, kTheError},
    {"information at opening", [] { Calls().GetFileInformationByHandle = FailInfo; }, 0,
     ERROR_IO_DEVICE, kOpenError, true, kTheError},
    {"size at opening", [] { Calls().GetFileSizeEx = FailSize; }, 0, ERROR_IO_DEVICE, kOpenError,
     true, kTheError},
    {"create the temporary file", [] { Calls().CreateFileW = FailCreate; }, 2, ERROR_ACCESS_DENIED,
     kCreateError, true, kTheError},
    {"every temporary name taken", [] { Calls().CreateFileW = FailCreate; }, 2, ERROR_FILE_EXISTS,
     kCreateError, true, kTheError},
    {"read", [] { Calls().ReadFile = FailRead; }, 0, ERROR_IO_DEVICE, kReadError, true, kTheError},
    {"read ends early", [] { Calls().ReadFile = EndRead; }, 0, ERROR_IO_DEVICE, kReadError, true,
     0},
    {"first write", [] { Calls().WriteFile = FailWrite; }, 0, ERROR_DISK_FULL, kWriteError, true,
     kTheError},
    {"short write", [] { Calls().WriteFile = ShortWrite; }, 0, ERROR_IO_DEVICE, kWriteError, true,
     -1},
    {"flush", [] { Calls().FlushFileBuffers = FailFlush; }, 0, ERROR_IO_DEVICE, kWriteError, true,
     kTheError},
    {"information before replacing", [] { Calls().GetFileInformationByHandle = FailInfo; }, 1,
     ERROR_IO_DEVICE, kReadError, true, 0},
    {"exclusive open", [] { Calls().CreateFileW = FailCreate; }, 3, ERROR_SHARING_VIOLATION,
     kCreateError, true, kTheError},
    {"name leads to another file", [] { Calls().GetFileInformationByHandle = OtherFileInfo; }, 2,
     ERROR_IO_DEVICE, kReadError, true, 0},
    {"replace refused", [] { Calls().ReplaceFileW = FailReplace; }, 0,
     ERROR_UNABLE_TO_REMOVE_REPLACED, kCreateError, true, kTheError},
    {"replace access denied", [] { Calls().ReplaceFileW = FailReplace; }, 0, ERROR_ACCESS_DENIED,
     kCreateError, true, kTheError},
    {"replace could not rename", [] { Calls().ReplaceFileW = FailReplace; }, 0,
     ERROR_UNABLE_TO_MOVE_REPLACEMENT, kCreateError, true, kTheError},
    {"every backup name taken", [] { Calls().GetFileAttributesW = Taken; }, 0, ERROR_FILE_EXISTS,
     kCreateError, true, kTheError},
    // What came out under the backup name gets the name back.
    {"backup cannot be opened", [] { Calls().CreateFileW = FailCreate; }, 4,
     ERROR_SHARING_VIOLATION, kReadError, true, 0},
    {"backup is another file", [] { Calls().GetFileInformationByHandle = OtherFileInfo; }, 3,
     ERROR_IO_DEVICE, kReadError, true, 0},
    {"backup cannot be deleted", [] { Calls().SetFileInformationByHandle = FailSetInformation; }, 0,
     ERROR_ACCESS_DENIED, kReadError, true, 0},
};

// ConvertFile(name), keeping the system's reason of what it raises.
std::function<void()> ConvertKeepingReason(const std::string& name, int& reason) {
  return [&name, &reason] {
    try {
      ConvertFile(name);
    } catch (const Exception& e) {
      reason = e.SystemError();
      throw;
    }
  };
}

class OneLinkFault : public Win32Files, public testing::WithParamInterface<Fault> {};

TEST_P(OneLinkFault, RaisesAndLeavesTheFileAsItWas) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Plan(GetParam().pass, GetParam().error);
  GetParam().install();
  int reason = -1;
  EXPECT_TRUE(Raises(GetParam().raised, name, ConvertKeepingReason(name, reason)));
  Calls() = Real();
  ExpectAsItWas(name, "a\nb", attributes, {"file.txt"});
  const int expected =
      GetParam().reason == kTheError ? static_cast<int>(GetParam().error) : GetParam().reason;
  if (expected != -1) {
    EXPECT_EQ(reason, expected) << "the system's reason";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OneLinkFault, testing::ValuesIn(kOneLink), CaseName);

// A write that fails after others have gone through: a file of several
// blocks, written behind on a thread of its own.
TEST_F(Win32Files, ALaterWriteFailsAndLeavesTheFileAsItWas) {
  std::string bytes;
  while (bytes.size() < (1 << 20)) bytes += "a line of a file of several blocks\n";
  const std::string name = Make("file.txt", bytes);
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Plan(1, ERROR_DISK_FULL);
  Calls().WriteFile = FailWrite;
  int reason = -1;
  EXPECT_TRUE(Raises(kWriteError, name, ConvertKeepingReason(name, reason)));
  Calls() = Real();
  ExpectAsItWas(name, bytes, attributes, {"file.txt"});
  EXPECT_EQ(reason, static_cast<int>(ERROR_DISK_FULL)) << "the system's reason";
}

BOOL WINAPI FailEnd(HANDLE h) { return !Fails() && Real().SetEndOfFile(h); }

BOOL WINAPI FailDelete(LPCWSTR name) { return !Fails() && Real().DeleteFileW(name); }

// A call of the copy in place of a file with two links, failing at each of
// its uses in turn until the conversion gets through.
struct Sweep {
  const char* what;
  void (*install)();
};

const Sweep kSweeps[] = {
    {"CreateFileW", [] { Calls().CreateFileW = FailCreate; }},
    {"ReadFile", [] { Calls().ReadFile = FailRead; }},
    {"WriteFile", [] { Calls().WriteFile = FailWrite; }},
    {"short WriteFile", [] { Calls().WriteFile = ShortWrite; }},
    {"FlushFileBuffers", [] { Calls().FlushFileBuffers = FailFlush; }},
    {"SetFilePointerEx", [] { Calls().SetFilePointerEx = FailSeek; }},
    {"SetEndOfFile", [] { Calls().SetEndOfFile = FailEnd; }},
    {"GetFileInformationByHandle", [] { Calls().GetFileInformationByHandle = FailInfo; }},
    {"GetFileSizeEx", [] { Calls().GetFileSizeEx = FailSize; }},
    {"MoveFileExW", [] { Calls().MoveFileExW = FailMove; }},
    {"DeleteFileW", [] { Calls().DeleteFileW = FailDelete; }},
};

class HardLinkFault : public Win32Files, public testing::WithParamInterface<Sweep> {};

// After each failure the file reads as it was, or as converted, or the
// journal beside it lets the next conversion complete it; nothing else is
// left behind.
TEST_P(HardLinkFault, LeavesTheOldOrNewContentOrAJournalThatCompletesIt) {
  const std::string first = Make("first.txt", "p\nq\n");
  const std::string second = dir_.Path("second.txt");
  ASSERT_TRUE(CreateHardLinkA(second.c_str(), first.c_str(), nullptr));
  for (int pass = 0;; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_LT(pass, 200);
    Plan(pass, ERROR_IO_DEVICE, 1);
    GetParam().install();
    bool failed = false;
    try {
      ConvertFile(second);
    } catch (const Exception&) {
      failed = true;
    }
    Calls() = Real();
    const std::string now = ReadBytes(first);
    std::vector<std::string> names = dir_.Names();
    std::sort(names.begin(), names.end());
    const bool journal = names.size() == 3 && names[2] == "second.txt.brantel-journal";
    EXPECT_TRUE(now == "p\nq\n" || now == "p\r\nq\r\n" || journal) << now;
    EXPECT_TRUE(names.size() == 2 || journal) << testing::PrintToString(names);
    try {
      ConvertFile(second);
    } catch (const ECompletedConversion&) {
      EXPECT_TRUE(journal);
    }
    EXPECT_EQ(ReadBytes(first), "p\r\nq\r\n");
    EXPECT_EQ(dir_.Names().size(), 2u);
    if (!failed) break;
    WriteBytes(first, "p\nq\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HardLinkFault, testing::ValuesIn(kSweeps), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST_F(Win32Files, ATakenTemporaryNameIsPassedOver) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Plan(2, ERROR_FILE_EXISTS, 3);  // the journal looked for, the file opened
  Calls().CreateFileW = FailCreate;
  ConvertFile(name);
  ExpectAsItWas(name, "a\r\nb\r\n", attributes, {"file.txt"});
}

// The old file renamed to the backup name, the new one still under the
// temporary name: the old one gets its name back; if even that fails it
// stays under the backup name, as the only copy.
TEST_F(Win32Files, AReplacementCutShortPutsTheOldFileBack) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Calls().ReplaceFileW = HalfReplace;
  EXPECT_TRUE(Raises(kCreateError, name, [&] { ConvertFile(name); }));
  ExpectAsItWas(name, "a\nb", attributes, {"file.txt"});
}

TEST_F(Win32Files, TheOldFileIsKeptWhenAReplacementIsCutShortAndTheMoveFails) {
  const std::string name = Make("file.txt", "a\nb");
  Calls().ReplaceFileW = HalfReplace;
  Plan(0);
  Calls().MoveFileExW = FailMove;
  EXPECT_TRUE(Raises(kCreateError, name, [&] { ConvertFile(name); }));
  const std::vector<std::string> names = dir_.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 4), "~brt");
  EXPECT_EQ(ReadBytes(dir_.Path(names[0])), "a\nb");
}

PHANDLER_ROUTINE gHandler = nullptr;
BOOL WINAPI KeepHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (add) gHandler = handler;
  return TRUE;
}

std::multiset<HANDLE> gClosed;
BOOL WINAPI CountingClose(HANDLE h) {
  gClosed.insert(h);
  return Real().CloseHandle(h);
}

std::vector<UINT> gExits;
void WINAPI KeepExit(UINT code) { gExits.push_back(code); }

TEST_F(Win32Files, AnInterruptRemovesTheTemporaryFileAndEndsTheRunFailing) {
  Calls().SetConsoleCtrlHandler = KeepHandler;
  Calls().CloseHandle = CountingClose;
  Calls().ExitProcess = KeepExit;
  gExits.clear();
  files::HandleInterrupts();
  ASSERT_NE(gHandler, nullptr);
  const std::string name = Make("file.txt", "a\nb\n");
  {
    files::TSourceFile source(name);
    files::TReplacement replacement(source);
    replacement.Write("a\r\n", 3);
    ASSERT_EQ(dir_.Names().size(), 2u);
    gHandler(CTRL_C_EVENT);
    EXPECT_EQ(gExits, std::vector<UINT>{STATUS_CONTROL_C_EXIT});
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"file.txt"});
  }
  for (HANDLE h : gClosed) EXPECT_EQ(gClosed.count(h), 1u) << "a handle closed twice";
  EXPECT_EQ(ReadBytes(name), "a\nb\n");
  gHandler(CTRL_C_EVENT);  // with no conversion under way
  EXPECT_EQ(gExits.size(), 2u);
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
}

// Ctrl+C while a file is replaced waits for the replacement: the file is
// the new one, and then the run ends failing.
HANDLE gStop = nullptr;
DWORD WINAPI PressCtrlC(LPVOID) { return gHandler(CTRL_C_EVENT); }
BOOL WINAPI InterruptedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                               LPVOID x, LPVOID y) {
  const HANDLE thread = CreateThread(nullptr, 0, PressCtrlC, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 200), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the handler did not wait for the replacement";
  gStop = thread;
  return Real().ReplaceFileW(replaced, replacement, backup, flags, x, y);
}

TEST_F(Win32Files, AnInterruptWaitsForTheReplacementUnderWay) {
  Calls().SetConsoleCtrlHandler = KeepHandler;
  Calls().ExitProcess = KeepExit;
  Calls().ReplaceFileW = InterruptedReplace;
  gExits.clear();
  files::HandleInterrupts();
  const std::string name = Make("file.txt", "a\nb\n");
  ConvertFile(name);
  ASSERT_NE(gStop, nullptr);
  EXPECT_EQ(WaitForSingleObject(gStop, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(gStop);
  EXPECT_EQ(gExits, std::vector<UINT>{STATUS_CONTROL_C_EXIT});
  ExpectAsItWas(name, "a\r\nb\r\n", GetFileAttributesA(name.c_str()), {"file.txt"});
}

HANDLE gIn = INVALID_HANDLE_VALUE;
HANDLE gOut = INVALID_HANDLE_VALUE;
HANDLE WINAPI PipedStd(DWORD which) {
  if (which == STD_INPUT_HANDLE) return gIn;
  if (which == STD_OUTPUT_HANDLE) return gOut;
  return Real().GetStdHandle(which);
}

TEST_F(Win32Files, StandardStreamsAreBytesAndTheEndOfAPipeEndsTheInput) {
  HANDLE inRead, inWrite, outRead, outWrite;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 1 << 16));
  const std::string in = "a\nb\rc\x1a\xff\r\nd";  // Ctrl+Z and high bytes are bytes as any
  DWORD n;
  ASSERT_TRUE(WriteFile(inWrite, in.data(), static_cast<DWORD>(in.size()), &n, nullptr));
  CloseHandle(inWrite);
  gIn = inRead;
  gOut = outWrite;
  Calls().GetStdHandle = PipedStd;
  ConvertStandardStreams();
  CloseHandle(outWrite);
  CloseHandle(inRead);
  std::string out;
  char buffer[256];
  while (ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(outRead);
  EXPECT_EQ(out, "a\r\nb\r\nc\x1a\xff\r\nd\r\n");
}

TEST_F(Win32Files, StandardStreamsThatCannotBeUsedAreReadAndWriteErrors) {
  HANDLE outRead, outWrite;
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
  CloseHandle(outRead);  // no one reads any more
  gIn = INVALID_HANDLE_VALUE;
  gOut = outWrite;
  Calls().GetStdHandle = PipedStd;
  char byte;
  EXPECT_TRUE(Raises(kReadError, "", [&] { files::ReadStdIn(&byte, 1); }));
  EXPECT_TRUE(Raises(kWriteError, "", [] { files::WriteStdOut("x", 1); }));
  CloseHandle(outWrite);
}

}  // namespace
