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

// Opens a file exclusively for the copy in place. EFCreateError naming
// `shown` when it is read-only, hidden or a system file, or another
// process holds it open.
HANDLE OpenForCopy(const std::string& path, const std::string& shown) {
  const HANDLE h = Win32().CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Failed<EFCreateError>(shown);
  return h;
}

// Gives the file the last-write time `time` and flushes it.
void SetLastWrite(HANDLE h, const FILETIME& time) {
  if (!Win32().SetFileTime(h, nullptr, nullptr, &time)) throw Failed<EWriteError>();
}

std::uint64_t FileId(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

std::uint64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size;
  if (!Win32().GetFileSizeEx(h, &size)) throw Failed<EReadError>();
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
      const EWriteError failure = Failed<EWriteError>();
      Truncate(file, size);
      throw failure;
    }
  }
  touched = true;
  CopyContent(r, ReaderOf(journal), WriterOf(file));
  const bool joined = SizeOf(file) != grown;
  if (!joined && r.newSize < grown && !Truncate(file, r.newSize)) throw Failed<EWriteError>();
  if (!Win32().FlushFileBuffers(file)) throw Failed<EWriteError>();
  return joined;
}

// A journal found beside a file and read.
struct TFound {
  THandle journal;
  std::string path;
  TJournalRecord record;
};

// The journal of the file `path`, if one is there and belongs to it.
// EJournalError when it is damaged; EFCreateError when another conversion
// copies from it. The messages name the file `name`.
bool FindJournal(const std::string& path, const std::string& name, TFound& found) {
  const std::string folder = FolderOf(path);
  const std::string base = path.substr(folder.size());
  found.path = JournalPath(folder, base);
  found.journal.h = Win32().CreateFileA(found.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found.journal.h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    if (err == ERROR_SHARING_VIOLATION) throw FailedWith<EFCreateError>(err, name);
    throw FailedWith<EFOpenError>(err, name);  // a journal that cannot be read might be there
  }
  if (Win32().GetFileType(found.journal.h) != FILE_TYPE_DISK) return false;  // "NUL.x" is NUL
  const std::string shown = found.path.substr(folder.size());
  if (!ReadJournal(ReaderOf(found.journal.h), SizeOf(found.journal.h), found.record))
    throw EJournalError(name, shown, EJournalError::kDamaged);
  return found.record.name == base;  // else another file's, by a shortened name
}

bool Complete(const TPlace& place, bool put) {
  const std::string name = place.Shown();
  const std::string path = FullPath(name);
  TFound found;
  if (!FindJournal(path, name, found)) return false;
  THandle file(put ? OpenForCopy(path, name)
                   : Win32().CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (file.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(file.h, &info))
    throw Failed<EReadError>();
  if (put && (info.dwFileAttributes & kRefusedAttributes))
    throw FailedWith<EFCreateError>(ERROR_ACCESS_DENIED, name);
  const std::uint64_t size = SizeOf(file.h);
  if (info.dwVolumeSerialNumber != found.record.volume || FileId(info) != found.record.fileId ||
      !ReadsAsInterruptedCopy(found.record, size, ReaderOf(file.h), ReaderOf(found.journal.h)))
    throw EJournalError(name, found.path.substr(FolderOf(path).size()), EJournalError::kChanged);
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

struct TReplacement::Impl : TTemporary {
  bool keepDate = false;
};

TReplacement::TReplacement(TSourceFile& source, bool keepDate)
    : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  r.keepDate = keepDate;
  // Checked here because Wine run as root would overwrite such a file;
  // Windows refuses it.
  if (source.impl().info.dwFileAttributes & kRefusedAttributes)
    throw FailedWith<EFCreateError>(ERROR_ACCESS_DENIED, source.FileName());
  r.Create(source.impl().path, source.FileName());
}

TReplacement::~TReplacement() = default;

void TReplacement::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

namespace {

// The copy in place: the temporary file gets the journal's record and
// becomes the journal before the first byte of the file changes.
void CopyInPlace(TReplacement::Impl& r, TSourceFile::Impl& s, HANDLE file,
                 const BY_HANDLE_FILE_INFORMATION& info, const std::string& name) {
  const std::string folder = FolderOf(s.path);
  TJournalRecord record;
  record.name = s.path.substr(folder.size());
  record.volume = info.dwVolumeSerialNumber;
  record.fileId = FileId(info);
  record.oldSize = s.size;
  record.newSize = r.written;
  HashContents(record, ReaderOf(file), ReaderOf(r.h));
  const std::string tail = EncodeRecord(record);
  if (!Seek(r.h, r.written) || !WriteAll(r.h, tail.data(), tail.size()) ||
      !Win32().FlushFileBuffers(r.h))
    throw Failed<EWriteError>();
  const std::string journal = JournalPath(folder, record.name);
  Hold();
  struct TRelease {
    TReplacement::Impl& r;
    ~TRelease() { Release(!r.path.empty()); }
  } release{r};
  CloseRegistered(r.h, r.registered);
  if (!Win32().MoveFileExA(r.path.c_str(), journal.c_str(), MOVEFILE_WRITE_THROUGH))
    throw Failed<EFCreateError>(name);  // another conversion's journal is there
  r.path.clear();
  // Kept open without sharing: no other conversion copies from it meanwhile.
  THandle from(Win32().CreateFileA(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  bool touched = false;
  bool joined = false;
  try {
    if (from.h == INVALID_HANDLE_VALUE) throw Failed<EFCreateError>(name);
    joined = RollForward(record, from.h, file, record.oldSize, touched);
    // The journal stays until the time is lasting too.
    if (r.keepDate && !joined) {
      SetLastWrite(file, s.info.ftLastWriteTime);
      if (!Win32().FlushFileBuffers(file)) throw Failed<EWriteError>();
    }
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
  if (r.keepDate) SetLastWrite(r.h, s.info.ftLastWriteTime);
  if (!Win32().FlushFileBuffers(r.h)) throw Failed<EWriteError>();
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  s.Close();

  // Refused while any other process holds the file open; nothing has
  // changed then.
  THandle exclusive(OpenForCopy(s.path, name));
  // The name must still lead to the file that was read.
  BY_HANDLE_FILE_INFORMATION now;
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
    ~TRelease() { Release(!r.path.empty()); }
  } release{r};
  CloseRegistered(r.h, r.registered);
  if (Win32().ReplaceFileA(s.path.c_str(), r.path.c_str(), nullptr, 0, nullptr, nullptr)) {
    r.path.clear();
    return;
  }
  // This error alone means that the old file is gone and the new content
  // exists only under the temporary name: it is moved in place, or, if even
  // that fails, kept rather than deleted.
  const DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      Win32().GetFileAttributesA(s.path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    const bool moved = Win32().MoveFileExA(r.path.c_str(), s.path.c_str(), MOVEFILE_WRITE_THROUGH);
    const EFCreateError failure = Failed<EFCreateError>(name);
    r.path.clear();
    if (moved) return;
    throw failure;
  }
  throw FailedWith<EFCreateError>(error, name);
}

bool CompleteInterruptedReplacement(const TPlace& file) { return Complete(file, true); }

bool HasInterruptedReplacement(const TPlace& file) { return Complete(file, false); }

bool IsJournalName(const std::string& name) {
  const std::size_t n = sizeof kJournalSuffix - 1;
  return name.size() > n && name.compare(name.size() - n, n, kJournalSuffix) == 0;
}

}  // namespace files
