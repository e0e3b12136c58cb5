// What the files of the Win32 file layer share: the source file's
// state, positional reads and writes, names, and the Ctrl+C handling.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "files/Files.h"
#include "files/Journal.h"
#include "files/Temporaries.h"
#include "files/Win32Calls.h"

namespace files {

// An exception carrying the reason of the call that just failed
// (GetLastError()), taken before the exception is made.
template <typename E, typename... Args>
E Failed(Args&&... args) {
  const DWORD code = GetLastError();
  E e(std::forward<Args>(args)...);
  e.SetSystemError(static_cast<int>(code));
  return e;
}

// The same with a reason of our own.
template <typename E, typename... Args>
E FailedWith(DWORD code, Args&&... args) {
  E e(std::forward<Args>(args)...);
  e.SetSystemError(static_cast<int>(code));
  return e;
}

struct TFolder::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;  // held open: the folder cannot be renamed meanwhile
};

struct TSourceFile::Impl {
  std::string path;  // the full path, for every call after the open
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

// Closes a handle when it goes.
struct THandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  THandle() = default;
  explicit THandle(HANDLE handle) : h(handle) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// The longest path that the calls take, in UTF-16 units (WideLength).
constexpr std::size_t kLongestPath = MAX_PATH - 1;

// The most bytes asked of one ReadFile or WriteFile: their counts are 32 bits.
constexpr DWORD kMaxChunk = 1u << 30;
inline DWORD Chunk(std::uint64_t n) { return n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n); }

bool Seek(HANDLE h, std::uint64_t at);
bool Truncate(HANDLE h, std::uint64_t size);
// All n bytes, or false: a write that fails or takes fewer bytes (a full
// disk) counts as failed.
bool WriteAll(HANDLE h, const char* data, std::uint64_t n);
// Positional reads and writes; a write taking fewer bytes is tried again.
TReadAt ReaderOf(HANDLE h);
TWriteAt WriterOf(HANDLE h);

// The same file, with the same size and last-write time as when it was read.
bool Unchanged(const BY_HANDLE_FILE_INFORMATION& now, const BY_HANDLE_FILE_INFORMATION& then);
// Whether the source has been read to the end of the size it had when it
// was opened, and is still as it was then.
bool ReadWholeAndUnchanged(const TSourceFile::Impl& s);

// The full path of a name (relative to the current folder and drive): the
// name itself where the system cannot make one.
std::string FullPath(const std::string& name);

// The folder part of `name`: everything up to its last '\', '/' or ':'; the
// empty text for a bare file name.
std::string FolderOf(const std::string& name);
// As much of a name as takes n UTF-16 units, less where n would cut a
// character in half.
std::string Cut(const std::string& name, std::size_t n);
// `name` in the folder `folder`: with a '\' between them unless the
// folder's name ends in one, or in '/' or ':'.
std::string Join(const std::string& folder, const std::string& name);

// The attributes that a replacement refuses: the system would refuse to
// write such a file, or to replace it with one of normal attributes.
constexpr DWORD kRefusedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// A temporary file known to the Ctrl+C handler (Temporaries.h).
struct TRegistered : TListedTemporary {
  std::wstring widePath;  // for the handler, which makes nothing
  std::atomic<HANDLE> h{INVALID_HANDLE_VALUE};
};

// The temporary file that new content goes to, beside the file it is for:
// "~brt", eight hex digits, ".tmp"; where that path would pass the
// 260-character limit, no more characters than the file's own name has
// ("~" and hex digits, or one hex digit). No sharing: no one else reads it
// before it is in place.
struct TTemporary {
  std::string path;  // empty once it is gone or has become the file
  HANDLE h = INVALID_HANDLE_VALUE;
  TRegistered registered;  // known to the Ctrl+C handler
  std::uint64_t written = 0;

  ~TTemporary() { Discard(); }
  // Beside the file `name`; EFCreateError naming `shown`.
  void Create(const std::string& name, const std::string& shown);
  // EWriteError when the disk refuses or takes fewer bytes.
  void Write(const char* data, std::size_t n);
  // Makes what is written last. EWriteError.
  void Flush();
  void Discard();
};

// A name chosen as the temporary file's, beside the file `name`, that
// nothing has now; empty when a hundred tries found none.
std::string FreeNameBeside(const std::string& name);

// Makes the names in a folder (with its last '\\') last: a flush of the
// folder. False when it cannot be flushed.
bool FlushFolder(const std::string& folder);

// The copy in place (Journal_win32.cpp). JournalPath: the journal's path
// for a file: its name with the suffix; where that path would be too
// long, one of the file's own length: as much of its name as fits before
// a hash of the whole and the suffix, or the hash alone.
std::string JournalPath(const std::string& folder, const std::string& base);
// Opens a file exclusively for the copy in place. EFCreateError naming
// `shown` when it is read-only, hidden or a system file, or another
// process holds it open.
HANDLE OpenForCopy(const std::string& path, const std::string& shown);
// Gives the file the last-write time `time`. EWriteError.
void SetLastWrite(HANDLE h, const FILETIME& time);
std::uint64_t FileId(const BY_HANDLE_FILE_INFORMATION& info);
// The file's identity as FileIdentity() gives it.
std::string IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);
// EReadError.
std::uint64_t SizeOf(HANDLE h);
// Copies the journal over the file, `size` bytes long, and flushes it. The
// file first grows to the new size, the new part written with zero bytes
// and flushed, so that a full disk fails before any old byte changes; on
// that failure it shrinks back, `touched` false. True when the file's size
// shows that another program wrote into it meanwhile (its bytes are kept).
bool RollForward(const TJournalRecord& r, HANDLE journal, HANDLE file, std::uint64_t size,
                 bool& touched);

// The Ctrl+C handler and the conversions take turns: it deletes every
// temporary file registered, after waiting for the replacements under way
// (between Hold and Release, on any thread). Hold waits for an interrupt
// under way to end the process; Release lets the handler in again, with
// the temporary file that this thread closed last (CloseRegistered) still
// there to delete, or gone: then the handler forgets it.
void RegisterTemporary(TRegistered& temporary, const std::string& path, HANDLE h);
void Hold();
void Release(bool temporaryRemains);
// The temporary file's handle, closed here unless the handler did.
void CloseRegistered(HANDLE& h, TRegistered& registered);

// A conversion's turn with its temporary file, to move or delete it: from
// Hold, with the file's handle closed (CloseRegistered), to Release, the
// file still there unless its path has been cleared meanwhile.
class TTemporaryTurn {
 public:
  explicit TTemporaryTurn(TTemporary& temporary) : temporary_(temporary) {
    Hold();
    CloseRegistered(temporary.h, temporary.registered);
  }
  ~TTemporaryTurn() { Release(!temporary_.path.empty()); }
  TTemporaryTurn(const TTemporaryTurn&) = delete;
  TTemporaryTurn& operator=(const TTemporaryTurn&) = delete;

 private:
  TTemporary& temporary_;
};

}  // namespace files
