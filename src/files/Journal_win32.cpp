// Windows files: the journal of a copy in place, its path, the copy, and
// the completion of one that a kill or a power cut cut short.
#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Journal.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {
namespace {

const char kJournalSuffix[] = ".brantel-journal";

std::uint64_t NameHash(const std::string& name) {
  std::uint64_t h = 14695981039346656037u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return h;
}

}  // namespace

std::string JournalPath(const std::string& folder, const std::string& base) {
  const std::string full = folder + base + kJournalSuffix;
  if (WideLength(full) <= kLongestPath) return full;
  char hash[20];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(base)));
  const std::size_t tail = 9 + sizeof kJournalSuffix - 1;  // "~" 8 digits, suffix
  const std::size_t length = WideLength(base);
  if (length >= tail)
    return folder + Cut(base, length - tail) + std::string(hash, 9) + kJournalSuffix;
  std::string name = std::string(hash).substr(0, length);
  if (name == base) name.back() = name.back() == '0' ? '1' : '0';
  return folder + name;
}

HANDLE OpenForCopy(const std::string& path, const std::string& shown) {
  const HANDLE h = Win32().CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Failed<EFCreateError>(shown);
  return h;
}

void SetLastWrite(HANDLE h, const FILETIME& time) {
  if (!Win32().SetFileTime(h, nullptr, nullptr, &time)) throw Failed<EWriteError>();
}

std::uint64_t FileId(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

std::string IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

std::uint64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size;
  if (!Win32().GetFileSizeEx(h, &size)) throw Failed<EReadError>();
  return static_cast<std::uint64_t>(size.QuadPart);
}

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

namespace {

// A journal found beside a file and read.
struct TFound {
  THandle journal;
  std::string path;
  TJournalRecord record;
};

// The owner of what `h` holds (READ_CONTROL), with the memory to free;
// none where the file system keeps no owners.
struct TOwner {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  explicit TOwner(HANDLE h) {
    if (Win32().GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
      sid = nullptr;
  }
  ~TOwner() {
    if (descriptor != nullptr) Win32().LocalFree(descriptor);
  }
  TOwner(const TOwner&) = delete;
  TOwner& operator=(const TOwner&) = delete;
};

// Whether the journal's owner may be trusted for the file: the running
// user, the file's owner, the administrators or the system. Where the file
// system keeps no owners there is nothing to tell them apart by.
bool TrustedOwner(HANDLE journal, HANDLE file) {
  const TOwner owner(journal);
  if (owner.sid == nullptr) return true;
  if (Win32().IsWellKnownSid(owner.sid, WinLocalSystemSid) ||
      Win32().IsWellKnownSid(owner.sid, WinBuiltinAdministratorsSid))
    return true;
  const TOwner fileOwner(file);
  if (fileOwner.sid != nullptr && Win32().EqualSid(owner.sid, fileOwner.sid)) return true;
  THandle token;
  if (!Win32().OpenProcessToken(Win32().GetCurrentProcess(), TOKEN_QUERY, &token.h)) return false;
  std::vector<char> user(256);
  DWORD n = 0;
  if (!Win32().GetTokenInformation(token.h, TokenUser, user.data(), static_cast<DWORD>(user.size()),
                                   &n)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    user.resize(n);
    if (!Win32().GetTokenInformation(token.h, TokenUser, user.data(), n, &n)) return false;
  }
  return Win32().EqualSid(owner.sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
}

// The journal of the file `path`, if one is there and belongs to it: a
// regular file of one link and no reparse point, opened as it is (a link
// is not followed). EJournalError when it is anything else, or damaged;
// EFCreateError when another conversion copies from it. The messages name
// the file `name`. `put`: to copy from it, which no other conversion or
// look may do meanwhile; looks share it, and keep a copy from beginning.
bool FindJournal(const std::string& path, const std::string& name, TFound& found, bool put) {
  const std::string folder = FolderOf(path);
  const std::string base = path.substr(folder.size());
  found.path = JournalPath(folder, base);
  found.journal.h = Win32().CreateFileW(
      WideText(found.path).c_str(), GENERIC_READ, put ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (found.journal.h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    if (err == ERROR_SHARING_VIOLATION) throw FailedWith<EFCreateError>(err, name);
    throw FailedWith<EFOpenError>(err, name);  // a journal that cannot be read might be there
  }
  if (Win32().GetFileType(found.journal.h) != FILE_TYPE_DISK) return false;  // "NUL.x" is NUL
  const std::string shown = found.path.substr(folder.size());
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!Win32().GetFileInformationByHandleEx(found.journal.h, FileAttributeTagInfo, &tag,
                                            sizeof tag) ||
      !Win32().GetFileInformationByHandle(found.journal.h, &info))
    throw Failed<EReadError>();
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1)
    throw EJournalError(name, shown, EJournalError::kUntrusted);
  if (!ReadJournal(ReaderOf(found.journal.h), SizeOf(found.journal.h), found.record))
    throw EJournalError(name, shown, EJournalError::kDamaged);
  return found.record.name == base;  // else another file's, by a shortened name
}

bool Complete(const TPlace& place, bool put) {
  const std::string name = place.Shown();
  const std::string path = FullPath(name);
  TFound found;
  if (!FindJournal(path, name, found, put)) return false;
  const std::string shown = found.path.substr(FolderOf(path).size());
  THandle file(put ? OpenForCopy(path, name)
                   : Win32().CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (file.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(file.h, &info))
    throw Failed<EReadError>();
  if (!TrustedOwner(found.journal.h, file.h))
    throw EJournalError(name, shown, EJournalError::kUntrusted);
  if (put && (info.dwFileAttributes & kRefusedAttributes))
    throw FailedWith<EFCreateError>(ERROR_ACCESS_DENIED, name);
  const std::uint64_t size = SizeOf(file.h);
  if (info.dwVolumeSerialNumber != found.record.volume || FileId(info) != found.record.fileId ||
      !ReadsAsInterruptedCopy(found.record, size, ReaderOf(file.h), ReaderOf(found.journal.h)))
    throw EJournalError(name, shown, EJournalError::kChanged);
  if (!put) return true;
  Hold();
  struct TRelease {
    ~TRelease() { Release(false); }
  } release;
  bool touched = false;
  const bool joined = RollForward(found.record, found.journal.h, file.h, size, touched);
  found.journal.Close();
  Win32().DeleteFileW(WideText(found.path).c_str());
  if (!FlushFolder(FolderOf(path))) throw Failed<EWriteError>();
  if (joined) throw EReadError();
  return true;
}

}  // namespace

bool CompleteInterruptedReplacement(const TPlace& file) { return Complete(file, true); }

bool HasInterruptedReplacement(const TPlace& file) { return Complete(file, false); }

bool IsJournalName(const std::string& name) {
  const std::size_t n = sizeof kJournalSuffix - 1;
  return name.size() > n && name.compare(name.size() - n, n, kJournalSuffix) == 0;
}

bool IsTemporaryFile(const TPlace&) { return false; }

}  // namespace files
