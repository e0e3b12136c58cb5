// Windows files: the new content goes to a temporary file in the same
// folder, which ReplaceFileA puts in place (the file keeps its attributes,
// ACL and creation time), or which a journal copies in place where a
// replacement would cut the file off from its other hard links. Where the
// 260-character limit of a path bites, the temporary file's and the
// journal's paths are no longer than the file's own.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Files.h"
#include "Internal_win32.h"
#include "Journal.h"
#include "SysUtils.h"
#include "Win32Calls.h"

namespace files {
namespace {

constexpr std::size_t kLongestPath = MAX_PATH - 1;
const char kJournalSuffix[] = ".brantel-journal";

std::uint64_t NameHash(const std::string& name) {
  std::uint64_t h = 14695981039346656037u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return h;
}

// The journal's path for a file: its name with the suffix; where that path
// would be too long, one of the file's own length: as much of its name as
// fits before a hash of the whole and the suffix, or the hash alone.
std::string JournalPath(const std::string& folder, const std::string& base) {
  const std::string full = folder + base + kJournalSuffix;
  if (full.size() <= kLongestPath) return full;
  char hash[20];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(base)));
  const std::size_t tail = 9 + sizeof kJournalSuffix - 1;  // "~" 8 digits, suffix
  if (base.size() >= tail)
    return folder + Cut(base, base.size() - tail) + std::string(hash, 9) + kJournalSuffix;
  std::string name = std::string(hash).substr(0, base.size());
  if (name == base) name.back() = name.back() == '0' ? '1' : '0';
  return folder + name;
}

// Opens a file exclusively for the copy in place. EFCreateError when it is
// read-only, hidden or a system file, or another process holds it open.
HANDLE OpenForCopy(const std::string& name) {
  const HANDLE h = Win32().CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw EFCreateError(name);
  return h;
}

std::uint64_t FileId(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

std::uint64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size;
  if (!Win32().GetFileSizeEx(h, &size)) throw EReadError();
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Copies the journal over the file, `size` bytes long, and flushes it. The
// file first grows to the new size, the new part written with zero bytes
// and flushed, so that a full disk fails before any old byte changes; on
// that failure it shrinks back, `touched` false. True when the file's size
// shows that another program wrote into it meanwhile (its bytes are kept).
bool RollForward(const TJournalRecord& r, HANDLE journal, HANDLE file, std::uint64_t size,
                 bool& touched) {
  touched = false;
  const std::uint64_t grown = r.newSize > size ? r.newSize : size;
  if (grown > size) {
    std::vector<char> zeros;
    try {
      zeros.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    bool ok = Truncate(file, grown);
    for (std::uint64_t at = size; ok && at < grown;) {
      const std::uint64_t n = grown - at < kCopyBlock ? grown - at : kCopyBlock;
      ok = Seek(file, at) && WriteAll(file, zeros.data(), n);
      at += n;
    }
    if (!ok || !Win32().FlushFileBuffers(file)) {
      Truncate(file, size);
      throw EWriteError();
    }
  }
  touched = true;
  CopyContent(r, ReaderOf(journal), WriterOf(file));
  const bool joined = SizeOf(file) != grown;
  if (!joined && r.newSize < grown && !Truncate(file, r.newSize)) throw EWriteError();
  if (!Win32().FlushFileBuffers(file)) throw EWriteError();
  return joined;
}

// A journal found beside a file and read.
struct TFound {
  THandle journal;
  std::string path;
  TJournalRecord record;
};

// The journal of `name`, if one is there and belongs to it. EJournalError
// when it is damaged; EFCreateError when another conversion copies from it.
bool FindJournal(const std::string& name, TFound& found) {
  const std::string folder = FolderOf(name);
  const std::string base = name.substr(folder.size());
  found.path = JournalPath(folder, base);
  found.journal.h = Win32().CreateFileA(found.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found.journal.h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    if (err == ERROR_SHARING_VIOLATION) throw EFCreateError(name);
    throw EFOpenError(name);  // a journal that cannot be read might be there
  }
  if (Win32().GetFileType(found.journal.h) != FILE_TYPE_DISK) return false;  // "NUL.x" is NUL
  const std::string shown = found.path.substr(folder.size());
  const TReadAt read = ReaderOf(found.journal.h);
  const std::uint64_t size = SizeOf(found.journal.h);
  char footer[kJournalFooter];
  if (size < kJournalFooter || !read(size - kJournalFooter, footer, sizeof footer))
    throw EJournalError(name, shown, true);
  const std::uint64_t length = RecordLength(footer);
  if (length == 0 || length > size - kJournalFooter) throw EJournalError(name, shown, true);
  std::string bytes(length + kJournalFooter, '\0');
  if (!read(size - bytes.size(), &bytes[0], bytes.size()) || !DecodeRecord(bytes, found.record))
    throw EJournalError(name, shown, true);
  if (found.record.name != base) return false;  // another file's, by a shortened name
  if (found.record.newSize != size - bytes.size() || !ContentIntact(found.record, read))
    throw EJournalError(name, shown, true);
  return true;
}

bool Complete(const std::string& name, bool put) {
  TFound found;
  if (!FindJournal(name, found)) return false;
  THandle file(put ? OpenForCopy(name)
                   : Win32().CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (file.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(file.h, &info))
    throw EReadError();
  const DWORD refused = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (put && (info.dwFileAttributes & refused)) throw EFCreateError(name);
  const std::uint64_t size = SizeOf(file.h);
  if (info.dwVolumeSerialNumber != found.record.volume || FileId(info) != found.record.fileId ||
      !ReadsAsInterruptedCopy(found.record, size, ReaderOf(file.h), ReaderOf(found.journal.h)))
    throw EJournalError(name, found.path.substr(FolderOf(name).size()), false);
  if (!put) return true;
  Hold();
  struct TRelease {
    ~TRelease() { Release(false); }
  } release;
  bool touched = false;
  const bool joined = RollForward(found.record, found.journal.h, file.h, size, touched);
  found.journal.Close();
  Win32().DeleteFileA(found.path.c_str());
  if (joined) throw EReadError();
  return true;
}

}  // namespace

struct TReplacement::Impl {
  std::string temp;  // empty once it is gone or has become the file
  HANDLE tempHandle = INVALID_HANDLE_VALUE;
  bool registered = false;  // known to the Ctrl+C handler
  std::uint64_t written = 0;

  ~Impl() { Discard(); }

  void Discard() {
    Hold();
    CloseRegistered(tempHandle, registered);
    if (!temp.empty()) Win32().DeleteFileA(temp.c_str());
    temp.clear();
    Release(false);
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
  // "~brt", eight hex digits, ".tmp"; where that path would pass the
  // limit, as many letters as the file's own name has.
  const std::size_t base = name.size() - folder.size();
  const std::size_t length = folder.size() + 16 <= kLongestPath || base >= 16 ? 16 : base;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const unsigned n = Win32().GetCurrentProcessId() * 2654435761u ^ Win32().GetTickCount() ^
                       counter.fetch_add(1) * 40503u;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~brt%08x.tmp", n);
    std::string pick = length == 16 ? tail : std::string(tail).substr(3, length);
    if (length < 16) pick[0] = '~';
    const std::string temp = folder + pick;
    // No sharing: no one else reads the new content before it is in place.
    const HANDLE h = Win32().CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r.temp = temp;
      r.tempHandle = h;
      r.registered = RegisterTemporary(temp, h);
      break;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw EFCreateError(name);
  }
}

TReplacement::~TReplacement() = default;

void TReplacement::Write(const char* data, std::size_t n) {
  if (!WriteAll(impl_->tempHandle, data, n)) throw EWriteError();
  impl_->written += n;
}

namespace {

// The copy in place: the temporary file gets the journal's record and
// becomes the journal before the first byte of the file changes.
void CopyInPlace(TReplacement::Impl& r, TSourceFile::Impl& s, HANDLE file,
                 const BY_HANDLE_FILE_INFORMATION& info, const std::string& name) {
  const std::string folder = FolderOf(name);
  TJournalRecord record;
  record.name = name.substr(folder.size());
  record.volume = info.dwVolumeSerialNumber;
  record.fileId = FileId(info);
  record.oldSize = s.size;
  record.newSize = r.written;
  HashContents(record, ReaderOf(file), ReaderOf(r.tempHandle));
  const std::string tail = EncodeRecord(record);
  if (!Seek(r.tempHandle, r.written) || !WriteAll(r.tempHandle, tail.data(), tail.size()) ||
      !Win32().FlushFileBuffers(r.tempHandle))
    throw EWriteError();
  const std::string journal = JournalPath(folder, record.name);
  Hold();
  struct TRelease {
    TReplacement::Impl& r;
    ~TRelease() { Release(!r.temp.empty()); }
  } release{r};
  CloseRegistered(r.tempHandle, r.registered);
  if (!Win32().MoveFileExA(r.temp.c_str(), journal.c_str(), MOVEFILE_WRITE_THROUGH))
    throw EFCreateError(name);  // another conversion's journal is there
  r.temp.clear();
  // Kept open without sharing: no other conversion copies from it meanwhile.
  THandle from(Win32().CreateFileA(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  bool touched = false;
  bool joined = false;
  try {
    if (from.h == INVALID_HANDLE_VALUE) throw EFCreateError(name);
    joined = RollForward(record, from.h, file, record.oldSize, touched);
  } catch (...) {
    from.Close();
    if (!touched) Win32().DeleteFileA(journal.c_str());
    throw;
  }
  from.Close();
  Win32().DeleteFileA(journal.c_str());
  if (joined) throw EReadError();
}

}  // namespace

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
  THandle exclusive(OpenForCopy(name));
  // The name must still lead to the file that was read.
  if (!Win32().GetFileInformationByHandle(exclusive.h, &now) || !Unchanged(now, s.info))
    throw EReadError();

  if (now.nNumberOfLinks > 1) {
    CopyInPlace(r, s, exclusive.h, now, name);
    exclusive.Close();
    r.Discard();
    return;
  }
  exclusive.Close();
  Hold();
  struct TRelease {
    Impl& r;
    ~TRelease() { Release(!r.temp.empty()); }
  } release{r};
  CloseRegistered(r.tempHandle, r.registered);
  if (Win32().ReplaceFileA(name.c_str(), r.temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    r.temp.clear();
    return;
  }
  // This error alone means that the old file is gone and the new content
  // exists only under the temporary name: it is moved in place, or, if even
  // that fails, kept rather than deleted.
  if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      Win32().GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    const bool moved = Win32().MoveFileExA(r.temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH);
    r.temp.clear();
    if (moved) return;
  }
  throw EFCreateError(name);
}

bool CompleteInterruptedReplacement(const std::string& fileName) {
  return Complete(fileName, true);
}

bool HasInterruptedReplacement(const std::string& fileName) { return Complete(fileName, false); }

}  // namespace files
