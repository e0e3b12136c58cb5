// Windows files: share modes guard the file while it is read and while it
// is replaced; the Ctrl+C handling of the console. Replace_win32.cpp puts
// new content in place.
#include <aclapi.h>
#include <windows.h>

#include <atomic>
#include <utility>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {
namespace {

const Win32Calls kReal = {
    ::CreateFileW,
    ::ReadFile,
    ::WriteFile,
    ::GetFileSizeEx,
    ::GetFileInformationByHandle,
    ::GetFileInformationByHandleEx,
    ::SetFileInformationByHandle,
    ::GetFileType,
    ::FlushFileBuffers,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::ReplaceFileW,
    ::MoveFileExW,
    ::DeleteFileW,
    ::GetFileAttributesW,
    ::GetFullPathNameW,
    ::SetFileTime,
    ::FindFirstFileW,
    ::FindNextFileW,
    ::FindClose,
    ::CloseHandle,
    ::GetStdHandle,
    ::SetConsoleCtrlHandler,
    ::GetCurrentProcessId,
    ::GetTickCount,
    ::Sleep,
    ::ExitProcess,
    ::GetSecurityInfo,
    ::OpenProcessToken,
    ::GetCurrentProcess,
    ::GetTokenInformation,
    ::EqualSid,
    ::IsWellKnownSid,
    ::LocalFree,
    ::GetConsoleMode,
    ::WriteConsoleW,
    ::GetFileAttributesExW,
    ::FormatMessageW,
    ::GetProcessAffinityMask,
    ::CreatePipe,
    ::SetHandleInformation,
    ::CreateProcessW,
    ::WaitForSingleObject,
};

Win32Calls gCalls = kReal;

// The threads that hold the handler off (a file is being put in place),
// and whether an interrupt is ending the process: no thread begins a hold
// then.
std::atomic<int> gBusy{0};
std::atomic<bool> gEnding{false};
thread_local int tHeld = 0;                    // this thread's holds, one inside another
thread_local TRegistered* tClosing = nullptr;  // the temporary file it closed last

// Ctrl+C, Ctrl+Break, closing the console: after every replacement under
// way has ended, every temporary file goes and the process ends with the
// code of an interrupted program.
BOOL WINAPI OnConsoleCtrl(DWORD) {
  gEnding.store(true);
  while (gBusy.load() != 0) Win32().Sleep(10);
  ForEachTemporary([](TListedTemporary& t) {
    TRegistered& registered = static_cast<TRegistered&>(t);
    const HANDLE h = registered.h.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    Win32().DeleteFileW(registered.widePath.c_str());
  });
  Win32().ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  gEnding.store(false);  // only a test's stand-in for ExitProcess returns
  return TRUE;
}

}  // namespace

Win32Calls& Win32() { return gCalls; }
const Win32Calls& RealWin32Calls() { return kReal; }

void RegisterTemporary(TRegistered& temporary, const std::string& path, HANDLE h) {
  temporary.widePath = WideText(path);
  temporary.h.store(h);
  RegisterTemporary(static_cast<TListedTemporary&>(temporary));
}

void Hold() {
  if (tHeld++ > 0) return;  // held already
  for (;;) {
    gBusy.fetch_add(1);
    if (!gEnding.load()) return;
    gBusy.fetch_sub(1);
    while (gEnding.load()) Win32().Sleep(50);  // the handler is ending the process
  }
}

// After a replacement, an interrupt that waited for it ends the process
// before the run goes on.
void Release(bool temporaryRemains) {
  if (!temporaryRemains && tClosing != nullptr) ForgetTemporary(*tClosing);
  tClosing = nullptr;
  if (--tHeld == 0) gBusy.fetch_sub(1);
  while (gEnding.load()) Win32().Sleep(10);
}

void CloseRegistered(HANDLE& h, TRegistered& registered) {
  tClosing = &registered;
  // After an interrupt the handler has closed it already.
  const HANDLE mine = registered.listed ? registered.h.exchange(INVALID_HANDLE_VALUE) : h;
  if (mine != INVALID_HANDLE_VALUE) Win32().CloseHandle(mine);
  h = INVALID_HANDLE_VALUE;
}

bool FlushFolder(const std::string& folder) {
  THandle h(Win32().CreateFileW(WideText(folder.empty() ? "." : folder).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.h != INVALID_HANDLE_VALUE && Win32().FlushFileBuffers(h.h);
}

bool Seek(HANDLE h, std::uint64_t at) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(at);
  return Win32().SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

bool Truncate(HANDLE h, std::uint64_t size) { return Seek(h, size) && Win32().SetEndOfFile(h); }

bool WriteAll(HANDLE h, const char* data, std::uint64_t n) {
  while (n > 0) {
    const DWORD want = Chunk(n);
    DWORD put = 0;
    if (!Win32().WriteFile(h, data, want, &put, nullptr) || put != want) return false;
    data += put;
    n -= put;
  }
  return true;
}

TReadAt ReaderOf(HANDLE h) {
  return [h](std::uint64_t at, char* p, std::size_t n) {
    if (!Seek(h, at)) return false;
    while (n > 0) {
      DWORD got = 0;
      if (!Win32().ReadFile(h, p, Chunk(n), &got, nullptr) || got == 0) return false;
      p += got;
      n -= got;
    }
    return true;
  };
}

// A write that takes fewer bytes is tried again for the rest: a part of the
// file left half old and half new would read as neither.
TWriteAt WriterOf(HANDLE h) {
  return [h](std::uint64_t at, const char* p, std::size_t n) {
    if (!Seek(h, at)) return false;
    while (n > 0) {
      DWORD put = 0;
      if (!Win32().WriteFile(h, p, Chunk(n), &put, nullptr) || put == 0) return false;
      p += put;
      n -= put;
    }
    return true;
  };
}

bool Unchanged(const BY_HANDLE_FILE_INFORMATION& now, const BY_HANDLE_FILE_INFORMATION& then) {
  return now.dwVolumeSerialNumber == then.dwVolumeSerialNumber &&
         now.nFileIndexHigh == then.nFileIndexHigh && now.nFileIndexLow == then.nFileIndexLow &&
         now.nFileSizeHigh == then.nFileSizeHigh && now.nFileSizeLow == then.nFileSizeLow &&
         now.ftLastWriteTime.dwLowDateTime == then.ftLastWriteTime.dwLowDateTime &&
         now.ftLastWriteTime.dwHighDateTime == then.ftLastWriteTime.dwHighDateTime;
}

bool ReadWholeAndUnchanged(const TSourceFile::Impl& s) {
  BY_HANDLE_FILE_INFORMATION now;
  return s.readSoFar == s.size && Win32().GetFileInformationByHandle(s.h, &now) &&
         Unchanged(now, s.info);
}

// A byte of '\\', '/' or ':' in UTF-8 is always that character: no byte of
// a longer character is below 0x80.
std::string FolderOf(const std::string& name) {
  const std::size_t at = name.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

std::string Cut(const std::string& name, std::size_t n) {
  std::size_t end = 0, units = 0;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char b = static_cast<unsigned char>(name[i]);
    std::size_t next = i + 1;
    while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
    units += b >= 0xF0 ? 2 : 1;  // four bytes of UTF-8 are two units of UTF-16
    if (units > n) break;
    end = i = next;
  }
  return name.substr(0, end);
}

std::string FullPath(const std::string& name) {
  const std::wstring wide = WideText(name);
  const DWORD n = Win32().GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  const DWORD got = Win32().GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return name;
  full.resize(got);
  return TextOfWide(full);
}

TSourceFile::TSourceFile(const TPlace& place)
    : place_(place), fileName_(place.Shown()), impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.h = Win32().CreateFileW(WideText(fileName_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (s.h == INVALID_HANDLE_VALUE) throw Failed<EFOpenError>(fileName_);
  // A device ("CON", "NUL", a pipe) is no file to rewrite.
  LARGE_INTEGER size;
  if (Win32().GetFileType(s.h) != FILE_TYPE_DISK) throw FailedWith<EFOpenError>(0, fileName_);
  if (!Win32().GetFileInformationByHandle(s.h, &s.info) || !Win32().GetFileSizeEx(s.h, &size))
    throw Failed<EFOpenError>(fileName_);
  s.size = static_cast<std::uint64_t>(size.QuadPart);
  // Some calls of the replacement take no name relative to the current
  // folder ("notes.txt"): every call after this one gets the full path.
  s.path = FullPath(fileName_);
}

TSourceFile::~TSourceFile() = default;

std::uint64_t TSourceFile::Size() const { return impl_->size; }

std::size_t TSourceFile::Read(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!Win32().ReadFile(impl_->h, buffer, Chunk(n), &got, nullptr)) throw Failed<EReadError>();
  impl_->readSoFar += got;
  return got;
}

void TSourceFile::ReadAgain(std::uint64_t at, char* buffer, std::size_t n) {
  SetLastError(0);  // a file that ends early leaves it so
  const bool read = ReaderOf(impl_->h)(at, buffer, n);
  const EReadError failure = Failed<EReadError>();
  if (!Seek(impl_->h, impl_->readSoFar) || !read) throw failure;
}

std::size_t ReadStdIn(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!Win32().ReadFile(Win32().GetStdHandle(STD_INPUT_HANDLE), buffer, Chunk(n), &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer closed the pipe
    throw Failed<EReadError>();
  }
  return got;
}

void WriteStdOut(const char* data, std::size_t n) {
  if (!WriteAll(Win32().GetStdHandle(STD_OUTPUT_HANDLE), data, n)) throw Failed<EWriteError>();
}

void HandleInterrupts() { Win32().SetConsoleCtrlHandler(OnConsoleCtrl, TRUE); }

// Ctrl+C comes on a thread of the system's own, never on this one.
std::thread StartWorker(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace files
