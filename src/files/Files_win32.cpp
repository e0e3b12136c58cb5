// Windows files: share modes guard the file while it is read and while it
// is replaced. The new content goes to a temporary file in the same folder,
// which ReplaceFileA puts in place (the file keeps its attributes, ACL and
// creation time), or which is copied in place where a replacement would cut
// the file off from its other hard links.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Files.h"
#include "SysUtils.h"
#include "Win32Calls.h"

namespace files {
namespace {

const Win32Calls kReal = {
    ::CreateFileA,
    ::ReadFile,
    ::WriteFile,
    ::GetFileSizeEx,
    ::GetFileInformationByHandle,
    ::GetFileType,
    ::FlushFileBuffers,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::ReplaceFileA,
    ::MoveFileExA,
    ::DeleteFileA,
    ::GetFileAttributesA,
    ::CloseHandle,
    ::GetStdHandle,
    ::SetConsoleCtrlHandler,
    ::IsDBCSLeadByte,
    ::GetCurrentProcessId,
    ::GetTickCount,
};

Win32Calls gCalls = kReal;

// The most bytes asked of one ReadFile or WriteFile: their counts are 32 bits.
constexpr DWORD kMaxChunk = 1u << 30;
// Block size of the in-place copy.
constexpr std::size_t kCopyBlock = 1u << 20;

DWORD Chunk(std::uint64_t n) { return n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n); }

// The temporary file of the conversion under way, for the Ctrl+C handler.
// One conversion at a time holds it; the handler and the owner each take
// the handle with an exchange, so that it is closed exactly once.
std::atomic<bool> gTempOwned{false};  // some conversion holds the three below
char gTempPath[MAX_PATH + 32];
std::atomic<bool> gTempSet{false};  // gTempPath names a file to delete
std::atomic<HANDLE> gTempHandle{INVALID_HANDLE_VALUE};

BOOL WINAPI OnConsoleCtrl(DWORD) {
  if (gTempSet.exchange(false)) {
    const HANDLE h = gTempHandle.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    Win32().DeleteFileA(gTempPath);
  }
  return FALSE;  // the next handler, the system's, ends the process
}

// The folder part of `name`: everything up to its last '\', '/' or ':'; the
// empty text for a bare file name. A '\' that is the second byte of a
// double-byte character ends no folder.
std::string FolderOf(const std::string& name) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\\' || c == '/' || c == ':') {
      end = i + 1;
    } else if (Win32().IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < name.size()) {
      ++i;
    }
  }
  return name.substr(0, end);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The same file, with the same size and last-write time as when it was read.
bool Unchanged(const BY_HANDLE_FILE_INFORMATION& now, const BY_HANDLE_FILE_INFORMATION& then) {
  return SameFile(now, then) && now.nFileSizeHigh == then.nFileSizeHigh &&
         now.nFileSizeLow == then.nFileSizeLow &&
         now.ftLastWriteTime.dwLowDateTime == then.ftLastWriteTime.dwLowDateTime &&
         now.ftLastWriteTime.dwHighDateTime == then.ftLastWriteTime.dwHighDateTime;
}

bool Seek(HANDLE h, std::uint64_t at) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(at);
  return Win32().SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

bool Truncate(HANDLE h, std::uint64_t size) { return Seek(h, size) && Win32().SetEndOfFile(h); }

// All n bytes, or false: a write that fails or takes fewer bytes (a full
// disk) counts as failed. `done` counts the bytes written, also on failure.
bool WriteAll(HANDLE h, const char* data, std::uint64_t n, std::uint64_t& done) {
  while (n > 0) {
    const DWORD want = Chunk(n);
    DWORD put = 0;
    const BOOL ok = Win32().WriteFile(h, data, want, &put, nullptr);
    done += ok ? put : 0;
    if (!ok || put != want) return false;
    data += put;
    n -= put;
  }
  return true;
}

bool WriteAll(HANDLE h, const char* data, std::uint64_t n) {
  std::uint64_t done = 0;
  return WriteAll(h, data, n, done);
}

// Copies the bytes [from, to) of `temp` to the same place in `target`;
// `copied` counts the bytes written. EReadError when the temporary file
// gives fewer bytes, EWriteError when the target takes fewer.
void CopyRange(HANDLE temp, HANDLE target, std::uint64_t from, std::uint64_t to,
               std::vector<char>& block, std::uint64_t& copied) {
  if (!Seek(temp, from)) throw EReadError();
  if (!Seek(target, from)) throw EWriteError();
  for (std::uint64_t at = from; at < to;) {
    const DWORD want = static_cast<DWORD>(to - at < block.size() ? to - at : block.size());
    DWORD got = 0;
    if (!Win32().ReadFile(temp, block.data(), want, &got, nullptr) || got != want)
      throw EReadError();
    if (!WriteAll(target, block.data(), got, copied)) throw EWriteError();
    at += got;
  }
}

// Rewrites `target` with the content of `temp`. The bytes past the old end
// go first, so that a full disk fails before any old byte changes; until
// the first old byte has changed, a failure shrinks the file back to its
// old size and old content. A failure after that leaves it partly
// rewritten.
void CopyInPlace(HANDLE temp, HANDLE target, std::uint64_t oldSize, std::uint64_t newSize) {
  std::vector<char> block;
  try {
    block.resize(kCopyBlock);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  const std::uint64_t head = newSize < oldSize ? newSize : oldSize;
  std::uint64_t tailCopied = 0;
  std::uint64_t headCopied = 0;
  try {
    if (newSize > oldSize) {
      CopyRange(temp, target, oldSize, newSize, block, tailCopied);
      if (!Win32().FlushFileBuffers(target)) throw EWriteError();
    }
    CopyRange(temp, target, 0, head, block, headCopied);
  } catch (...) {
    if (headCopied == 0 && newSize > oldSize) Truncate(target, oldSize);
    throw;
  }
  if (newSize < oldSize && !Truncate(target, newSize)) throw EWriteError();
  if (!Win32().FlushFileBuffers(target)) throw EWriteError();
}

// Closes a handle when it goes.
struct THandle {
  HANDLE h;
  ~THandle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

}  // namespace

Win32Calls& Win32() { return gCalls; }
const Win32Calls& RealWin32Calls() { return kReal; }

struct TSourceFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info = {};
  std::uint64_t size = 0;
  std::uint64_t readSoFar = 0;

  ~Impl() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

TSourceFile::TSourceFile(const std::string& fileName)
    : fileName_(fileName), impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.h = Win32().CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (s.h == INVALID_HANDLE_VALUE) throw EFOpenError(fileName);
  // A device ("CON", "NUL", a pipe) is no file to rewrite.
  LARGE_INTEGER size;
  if (Win32().GetFileType(s.h) != FILE_TYPE_DISK ||
      !Win32().GetFileInformationByHandle(s.h, &s.info) || !Win32().GetFileSizeEx(s.h, &size))
    throw EFOpenError(fileName);
  s.size = static_cast<std::uint64_t>(size.QuadPart);
}

TSourceFile::~TSourceFile() = default;

std::uint64_t TSourceFile::Size() const { return impl_->size; }

std::size_t TSourceFile::Read(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!Win32().ReadFile(impl_->h, buffer, Chunk(n), &got, nullptr)) throw EReadError();
  impl_->readSoFar += got;
  return got;
}

struct TReplacement::Impl {
  std::string temp;  // empty once it is gone or has become the file
  HANDLE tempHandle = INVALID_HANDLE_VALUE;
  bool registered = false;  // known to the Ctrl+C handler
  std::uint64_t written = 0;

  ~Impl() { Discard(); }

  void Register() {
    if (temp.size() >= sizeof gTempPath || gTempOwned.exchange(true)) return;
    temp.copy(gTempPath, temp.size());
    gTempPath[temp.size()] = '\0';
    gTempHandle.store(tempHandle);
    gTempSet.store(true);
    registered = true;
  }

  void CloseTemp() {
    HANDLE h = tempHandle;
    tempHandle = INVALID_HANDLE_VALUE;
    // After an interrupt the handler has closed it already.
    if (registered) h = gTempHandle.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
  }

  // The temporary file is no longer this object's: it has become the file,
  // or it holds the only copy of the content.
  void Forget() {
    temp.clear();
    if (registered) {
      gTempSet.store(false);
      gTempOwned.store(false);
    }
    registered = false;
  }

  void Discard() {
    CloseTemp();
    if (!temp.empty()) Win32().DeleteFileA(temp.c_str());
    Forget();
  }
};

TReplacement::TReplacement(TSourceFile& source) : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  const std::string& name = source.FileName();
  // Checked here because Wine run as root would overwrite such a file;
  // Windows refuses it.
  const DWORD refused = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (source.impl().info.dwFileAttributes & refused) throw EFCreateError(name);

  const std::string folder = FolderOf(name);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const unsigned n = Win32().GetCurrentProcessId() * 2654435761u ^ Win32().GetTickCount() ^
                       counter.fetch_add(1) * 40503u;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~brt%08x.tmp", n);
    const std::string temp = folder + tail;
    // No sharing: no one else reads the new content before it is in place.
    const HANDLE h = Win32().CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r.temp = temp;
      r.tempHandle = h;
      break;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw EFCreateError(name);
  }
  r.Register();
}

TReplacement::~TReplacement() = default;

void TReplacement::Write(const char* data, std::size_t n) {
  if (!WriteAll(impl_->tempHandle, data, n)) throw EWriteError();
  impl_->written += n;
}

void TReplacement::Commit() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!Win32().FlushFileBuffers(r.tempHandle)) throw EWriteError();
  BY_HANDLE_FILE_INFORMATION now;
  if (s.readSoFar != s.size || !Win32().GetFileInformationByHandle(s.h, &now) ||
      !Unchanged(now, s.info))
    throw EReadError();
  s.Close();

  // Refused while any other process holds the file open; nothing has
  // changed then.
  THandle exclusive{Win32().CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (exclusive.h == INVALID_HANDLE_VALUE) throw EFCreateError(name);
  // The name must still lead to the file that was read.
  if (!Win32().GetFileInformationByHandle(exclusive.h, &now) || !Unchanged(now, s.info))
    throw EReadError();

  if (now.nNumberOfLinks > 1) {
    CopyInPlace(r.tempHandle, exclusive.h, s.size, r.written);
    exclusive.Close();
    r.Discard();
    return;
  }
  exclusive.Close();
  r.CloseTemp();
  if (Win32().ReplaceFileA(name.c_str(), r.temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    r.Forget();
    return;
  }
  // This error alone means that the old file is gone and the new content
  // exists only under the temporary name: it is moved in place, or, if even
  // that fails, kept rather than deleted.
  if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      Win32().GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    if (Win32().MoveFileExA(r.temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
      r.Forget();
      return;
    }
    r.Forget();
  }
  throw EFCreateError(name);
}

std::size_t ReadStdIn(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!Win32().ReadFile(Win32().GetStdHandle(STD_INPUT_HANDLE), buffer, Chunk(n), &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer closed the pipe
    throw EReadError();
  }
  return got;
}

void WriteStdOut(const char* data, std::size_t n) {
  if (!WriteAll(Win32().GetStdHandle(STD_OUTPUT_HANDLE), data, n)) throw EWriteError();
}

void RemoveTemporaryFileOnInterrupt() { Win32().SetConsoleCtrlHandler(OnConsoleCtrl, TRUE); }

}  // namespace files
