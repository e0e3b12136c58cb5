// Each Windows call of the file layer made to fail in turn, through its
// table of calls: the right exception, and the file as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <set>

#include "Convert.h"
#include "Files.h"
#include "Win32Fixture.h"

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

HANDLE WINAPI FailCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                         DWORD disposition, DWORD flags, HANDLE templ) {
  if (Fails()) return INVALID_HANDLE_VALUE;
  return Real().CreateFileA(name, access, share, sa, disposition, flags, templ);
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

BOOL WINAPI FailReplace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID x,
                        LPVOID y) {
  return !Fails() && Real().ReplaceFileA(replaced, replacement, backup, flags, x, y);
}

// What ReplaceFileA reports when it has removed the old file and then
// could not give the new one its name.
BOOL WINAPI LoseReplaced(LPCSTR replaced, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID) {
  Real().DeleteFileA(replaced);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

BOOL WINAPI FailMove(LPCSTR from, LPCSTR to, DWORD flags) {
  return !Fails() && Real().MoveFileExA(from, to, flags);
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
};

std::string CaseName(const testing::TestParamInfo<Fault>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// "a\nb" is opened, read with two ReadFile calls (the bytes, then the end),
// written with two WriteFile calls (the lines, then the last break), and,
// having one link, replaced.
const Fault kOneLink[] = {
    {"open for reading", [] { Calls().CreateFileA = FailCreate; }, 0, ERROR_ACCESS_DENIED,
     kOpenError, true},
    {"information at opening", [] { Calls().GetFileInformationByHandle = FailInfo; }, 0,
     ERROR_IO_DEVICE, kOpenError, true},
    {"size at opening", [] { Calls().GetFileSizeEx = FailSize; }, 0, ERROR_IO_DEVICE, kOpenError,
     true},
    {"create the temporary file", [] { Calls().CreateFileA = FailCreate; }, 1, ERROR_ACCESS_DENIED,
     kCreateError, true},
    {"every temporary name taken", [] { Calls().CreateFileA = FailCreate; }, 1, ERROR_FILE_EXISTS,
     kCreateError, true},
    {"read", [] { Calls().ReadFile = FailRead; }, 0, ERROR_IO_DEVICE, kReadError, true},
    {"read ends early", [] { Calls().ReadFile = EndRead; }, 0, ERROR_IO_DEVICE, kReadError, true},
    {"first write", [] { Calls().WriteFile = FailWrite; }, 0, ERROR_DISK_FULL, kWriteError, true},
    {"later write", [] { Calls().WriteFile = FailWrite; }, 1, ERROR_DISK_FULL, kWriteError, true},
    {"short write", [] { Calls().WriteFile = ShortWrite; }, 0, ERROR_IO_DEVICE, kWriteError, true},
    {"flush", [] { Calls().FlushFileBuffers = FailFlush; }, 0, ERROR_IO_DEVICE, kWriteError, true},
    {"information before replacing", [] { Calls().GetFileInformationByHandle = FailInfo; }, 1,
     ERROR_IO_DEVICE, kReadError, true},
    {"exclusive open", [] { Calls().CreateFileA = FailCreate; }, 2, ERROR_SHARING_VIOLATION,
     kCreateError, true},
    {"name leads to another file", [] { Calls().GetFileInformationByHandle = OtherFileInfo; }, 2,
     ERROR_IO_DEVICE, kReadError, true},
    {"replace refused", [] { Calls().ReplaceFileA = FailReplace; }, 0,
     ERROR_UNABLE_TO_REMOVE_REPLACED, kCreateError, true},
    {"replace access denied", [] { Calls().ReplaceFileA = FailReplace; }, 0, ERROR_ACCESS_DENIED,
     kCreateError, true},
    {"replace could not rename", [] { Calls().ReplaceFileA = FailReplace; }, 0,
     ERROR_UNABLE_TO_MOVE_REPLACEMENT, kCreateError, true},
};

class OneLinkFault : public Win32Files, public testing::WithParamInterface<Fault> {};

TEST_P(OneLinkFault, RaisesAndLeavesTheFileAsItWas) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Plan(GetParam().pass, GetParam().error);
  GetParam().install();
  EXPECT_TRUE(Raises(GetParam().raised, name, [&] { ConvertFile(name); }));
  Calls() = Real();
  ExpectAsItWas(name, "a\nb", attributes, {"file.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, OneLinkFault, testing::ValuesIn(kOneLink), CaseName);

// "p\nq\n" with a second link: the 6 new bytes go to the temporary file in
// one write, then into the file in place: the 2 bytes past its old end
// first (a seek in each file, a read, a write, a flush), then the first 4
// (the same), then a last flush. Only that last flush fails too late to
// leave the file as it was.
const Fault kTwoLinks[] = {
    {"seek past the old end", [] { Calls().SetFilePointerEx = FailSeek; }, 1, ERROR_IO_DEVICE,
     kWriteError, true},
    {"read back", [] { Calls().ReadFile = FailRead; }, 2, ERROR_IO_DEVICE, kReadError, true},
    {"growing write", [] { Calls().WriteFile = FailWrite; }, 1, ERROR_DISK_FULL, kWriteError, true},
    {"short growing write", [] { Calls().WriteFile = ShortWrite; }, 1, ERROR_IO_DEVICE, kWriteError,
     true},
    {"flush after growing", [] { Calls().FlushFileBuffers = FailFlush; }, 1, ERROR_IO_DEVICE,
     kWriteError, true},
    {"first rewriting write", [] { Calls().WriteFile = FailWrite; }, 2, ERROR_IO_DEVICE,
     kWriteError, true},
    {"last flush", [] { Calls().FlushFileBuffers = FailFlush; }, 2, ERROR_IO_DEVICE, kWriteError,
     false},
};

class HardLinkFault : public Win32Files, public testing::WithParamInterface<Fault> {};

TEST_P(HardLinkFault, RaisesAndLeavesNoTemporaryFile) {
  const std::string first = Make("first.txt", "p\nq\n");
  const std::string second = dir_.Path("second.txt");
  ASSERT_TRUE(CreateHardLinkA(second.c_str(), first.c_str(), nullptr));
  const DWORD attributes = GetFileAttributesA(first.c_str());
  Plan(GetParam().pass, GetParam().error);
  GetParam().install();
  EXPECT_TRUE(Raises(GetParam().raised, second, [&] { ConvertFile(second); }));
  Calls() = Real();
  if (GetParam().untouched) {
    ExpectAsItWas(first, "p\nq\n", attributes, {"first.txt", "second.txt"});
  } else {
    EXPECT_EQ(dir_.Names().size(), 2u);
  }
  ConvertFile(second);
  EXPECT_EQ(ReadBytes(first), "p\r\nq\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, HardLinkFault, testing::ValuesIn(kTwoLinks), CaseName);

TEST_F(Win32Files, ATakenTemporaryNameIsPassedOver) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Plan(1, ERROR_FILE_EXISTS, 3);
  Calls().CreateFileA = FailCreate;
  ConvertFile(name);
  ExpectAsItWas(name, "a\r\nb\r\n", attributes, {"file.txt"});
}

// The old file gone, the new content only under the temporary name: it is
// moved in place; if even that fails it stays, as the only copy.
TEST_F(Win32Files, AReplacementThatLostTheOldFileStillPutsTheNewOneInPlace) {
  const std::string name = Make("file.txt", "a\nb");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  Calls().ReplaceFileA = LoseReplaced;
  ConvertFile(name);
  ExpectAsItWas(name, "a\r\nb\r\n", attributes, {"file.txt"});
}

TEST_F(Win32Files, TheNewContentIsKeptWhenTheOldFileIsLostAndTheMoveFails) {
  const std::string name = Make("file.txt", "a\nb");
  Calls().ReplaceFileA = LoseReplaced;
  Plan(0);
  Calls().MoveFileExA = FailMove;
  EXPECT_TRUE(Raises(kCreateError, name, [&] { ConvertFile(name); }));
  const std::vector<std::string> names = dir_.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 4), "~brt");
  EXPECT_EQ(ReadBytes(dir_.Path(names[0])), "a\r\nb\r\n");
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

TEST_F(Win32Files, AnInterruptRemovesTheTemporaryFile) {
  Calls().SetConsoleCtrlHandler = KeepHandler;
  Calls().CloseHandle = CountingClose;
  files::RemoveTemporaryFileOnInterrupt();
  ASSERT_NE(gHandler, nullptr);
  const std::string name = Make("file.txt", "a\nb\n");
  {
    files::TSourceFile source(name);
    files::TReplacement replacement(source);
    replacement.Write("a\r\n", 3);
    ASSERT_EQ(dir_.Names().size(), 2u);
    EXPECT_FALSE(gHandler(CTRL_C_EVENT)) << "the system's handler must still end the process";
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"file.txt"});
  }
  for (HANDLE h : gClosed) EXPECT_EQ(gClosed.count(h), 1u) << "a handle closed twice";
  EXPECT_EQ(ReadBytes(name), "a\nb\n");
  EXPECT_FALSE(gHandler(CTRL_C_EVENT));  // with no conversion under way
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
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
