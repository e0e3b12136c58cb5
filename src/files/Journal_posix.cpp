// POSIX files: the journal of a copy in place, its names, the copy, and
// the completion of one that a kill or a power cut cut short.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/Journal.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"

namespace files {
namespace {

const char kJournalSuffix[] = ".brantel-journal";

double Now() {
  struct timespec t = {};
  Posix().clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How long the kernel lets a process wait for a lease before it lets it in.
double LeaseBreakTime() {
  TFd fd(Posix().open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC, 0));
  char text[32] = {};
  if (fd.fd < 0 || Posix().read(fd.fd, text, sizeof text - 1) <= 0) return 45;
  return std::atof(text);
}

// A journal found beside a file, checked against it.
struct TFound {
  TFd entry;  // O_PATH, not through a link
  struct stat st = {};
  TFd journal;  // opened for reading once it is trusted
  std::string journalName;
  TJournalRecord record;
};

// Whether the user `uid` may write the file `fd` (O_PATH) of this owner and
// mode: the running user, root and the file's owner; anyone else as the
// mode bits or the file's ACL let them, by the kernel's rules, with the
// groups the user database gives the user (none for a user it does not
// know). A journal of such a user gives that user nothing they did not
// have.
bool MayWrite(uid_t uid, int fd, const struct stat& file) {
  if (uid == Posix().geteuid() || uid == 0 || uid == file.st_uid) return true;
  std::string acl;
  if (!AccessAcl(fd, acl)) return false;
  std::vector<gid_t> groups;
  struct passwd pw = {};
  struct passwd* user = nullptr;
  std::vector<char> text(1 << 14);
  if (Posix().getpwuid_r(uid, &pw, text.data(), text.size(), &user) == 0 && user != nullptr) {
    groups.resize(32);
    int n = static_cast<int>(groups.size());
    while (Posix().getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
      if (n <= static_cast<int>(groups.size())) return false;
      groups.resize(static_cast<std::size_t>(n));
    }
    groups.resize(static_cast<std::size_t>(n));
  }
  return LetsWrite(acl, file, uid, groups);
}

// What has the name `jname` in `dir`, looked at without following a link
// or opening it; false when nothing has it.
bool FindNamed(int dir, const std::string& jname, const std::string& name, TFound& found) {
  found.entry.fd = Posix().openat(dir, jname.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (found.entry.fd < 0 && errno != ENOENT && errno != ENAMETOOLONG)
    throw Failed<EFOpenError>(name);
  if (found.entry.fd < 0) return false;
  found.journalName = jname;
  if (Posix().fstat(found.entry.fd, &found.st) != 0) throw Failed<EReadError>();
  return true;
}

// What has the journal's name beside `base` in `dir`.
bool FindJournal(int dir, const std::string& base, const std::string& name, TFound& found) {
  for (const std::string& jname : JournalNames(base))
    if (FindNamed(dir, jname, name, found)) return true;
  return false;
}

const char kMarkName[] = "user.brantel.journal";

// The mark of a copy in place on its file, read through the descriptor
// `entry` (O_PATH): the inode number of the journal's folder, the
// journal's name and the folder's path. False when the file has none.
struct TMark {
  std::uint64_t folder = 0;
  std::string journal, path;
};
bool ReadMark(int entry, TMark& mark) {
  const std::string self = "/proc/self/fd/" + std::to_string(entry);
  std::vector<char> value(PATH_MAX + kNameMax + 32);
  const ssize_t n = Posix().getxattr(self.c_str(), kMarkName, value.data(), value.size());
  if (n <= 0) return false;
  const std::string text(value.data(), static_cast<std::size_t>(n));
  const std::size_t a = text.find('\0'), b = a == std::string::npos ? a : text.find('\0', a + 1);
  if (b == std::string::npos) return false;
  mark.folder = std::strtoull(text.c_str(), nullptr, 10);
  mark.journal = text.substr(a + 1, b - a - 1);
  mark.path = text.substr(b + 1);
  return !mark.journal.empty() && !mark.path.empty();
}

// Opens and reads a journal that may be trusted for the file `fileFd`
// (O_PATH) of `file`: a regular file with no other name, writable by its
// owner alone, who may write the file. EJournalError for anything else,
// which is not opened; for a damaged one; EFCreateError when another
// conversion copies from it. `put`: to copy from it, which no other
// conversion or look may do meanwhile; a look only keeps a copy from
// beginning while it reads.
void OpenJournal(int dir, int fileFd, const struct stat& file, const std::string& name,
                 TFound& found, bool put) {
  const struct stat& st = found.st;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      !MayWrite(st.st_uid, fileFd, file))
    throw EJournalError(name, found.journalName, EJournalError::kUntrusted);
  found.journal.fd = Reopen(found.entry.fd, O_RDONLY | O_NONBLOCK, dir, found.journalName);
  if (found.journal.fd < 0) throw Failed<EFOpenError>(name);
  const int fd = found.journal.fd;
  if (Posix().flock(fd, (put ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    throw Failed<EFCreateError>(name);
  struct stat now = {};
  if (Posix().fstat(fd, &now) != 0) throw Failed<EReadError>();
  if (!ReadJournal(ReaderOf(fd), static_cast<std::uint64_t>(now.st_size), found.record))
    throw EJournalError(name, found.journalName, EJournalError::kDamaged);
}

// Whether the file `fd` is the journal's and reads as its copy cut short.
bool Belongs(const TFound& found, int fd, const struct stat& st) {
  struct stat journal = {};
  return Posix().fstat(found.journal.fd, &journal) == 0 && journal.st_dev == st.st_dev &&
         static_cast<std::uint64_t>(st.st_ino) == found.record.fileId &&
         ReadsAsInterruptedCopy(found.record, static_cast<std::uint64_t>(st.st_size), ReaderOf(fd),
                                ReaderOf(found.journal.fd));
}

// Whether the part [from, to) that a growth has just added holds bytes of
// another program, appended before it came; then the growth's own zero
// bytes after them go, unless more came after it.
bool AppendedBeforeGrowth(int fd, std::uint64_t from, std::uint64_t to) {
  std::vector<char> block(kCopyBlock);
  std::uint64_t end = from;  // of their bytes
  for (std::uint64_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kCopyBlock));
    if (!ReaderOf(fd)(at, block.data(), n)) throw Failed<EReadError>();
    for (std::size_t i = n; i > 0; --i) {
      if (block[i - 1] != '\0') {
        end = at + i;
        break;
      }
    }
    at += n;
  }
  if (end == from) return false;
  struct stat st = {};
  if (Posix().fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == to)
    Posix().ftruncate(fd, static_cast<off_t>(end));
  return true;
}

}  // namespace

bool MarkCopy(int fd, int dir, const std::string& journal) {
  const std::string self = "/proc/self/fd/" + std::to_string(dir);
  std::vector<char> path(PATH_MAX);
  const ssize_t n = Posix().readlinkat(AT_FDCWD, self.c_str(), path.data(), path.size());
  struct stat st = {};
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/' ||
      Posix().fstat(dir, &st) != 0)
    return false;
  std::string value = std::to_string(st.st_ino);
  value += '\0';
  value += journal;
  value += '\0';
  value.append(path.data(), static_cast<std::size_t>(n));
  return Posix().fsetxattr(fd, kMarkName, value.data(), value.size(), 0) == 0;
}

void Unmark(int fd) { Posix().fremovexattr(fd, kMarkName); }

// The first n bytes of a name, fewer where n would cut a UTF-8 character.
std::string Cut(const std::string& name, std::size_t n) {
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

bool SyncFolder(int dir) { return Posix().fsync(dir) == 0 || errno == EINVAL; }

// The journal's names: the name with the suffix; where that is too long
// for the file system, one of the file name's own length, its end replaced
// by a hash of the whole.
std::vector<std::string> JournalNames(const std::string& base) {
  std::vector<std::string> names;
  const std::size_t suffix = sizeof kJournalSuffix - 1;
  if (base.size() + suffix <= kNameMax) names.push_back(base + kJournalSuffix);
  if (base.size() >= suffix + 9) {
    std::uint32_t h = 2166136261u;
    for (char c : base) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[10];
    std::snprintf(tail, sizeof tail, "~%08x", h);
    names.push_back(Cut(base, base.size() - suffix - 9) + tail + kJournalSuffix);
  }
  return names;
}

TReadAt ReaderOf(int fd) {
  return [fd](std::uint64_t at, char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t r = Posix().pread(fd, p, n, static_cast<off_t>(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
      at += static_cast<std::uint64_t>(r);
    }
    return true;
  };
}

// Takes the file for the copy in place: no other process may hold it open
// or locked, and one that opens it meanwhile waits for the write lease.
// EFCreateError when another holds it; the lease's kind is returned.
TLease TakeForCopy(int fd, const std::string& name) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  if (Posix().fcntlLock(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES))
    throw Failed<EFCreateError>(name);
  if (Posix().flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    throw Failed<EFCreateError>(name);
  const TLease lease = TakeLease(fd, F_WRLCK);
  if (lease == kRefused) throw FailedWith<EFCreateError>(EAGAIN, name);
  return lease;
}

// A process that opened the file meanwhile waited for the write lease; if
// the copy outlasted the kernel's patience, or without a lease, the file's
// size tells whether one wrote into it.
TCopied RollForward(const TJournalRecord& r, int journal, int fd, std::uint64_t size, TLease lease,
                    bool& touched) {
  touched = false;
  const std::uint64_t grown = r.newSize > size ? r.newSize : size;
  if (grown > size) {
    // Without a lease another program may append at any time: it must not
    // have done so since the file was last looked at, nor in the moment
    // before the growth (its bytes would lie where the zeros are).
    struct stat st = {};
    if (lease != kTaken &&
        (Posix().fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size))
      throw EReadError();
    const int err =
        Posix().fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(grown - size));
    if (err != 0) {
      Posix().ftruncate(fd, static_cast<off_t>(size));
      throw FailedWith<EWriteError>(err);
    }
    if (lease != kTaken && AppendedBeforeGrowth(fd, size, grown)) throw EReadError();
  }
  touched = true;
  double brokenAt = -1;
  CopyContent(r, ReaderOf(journal), [&](std::uint64_t at, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = Posix().pwrite(fd, p, n, static_cast<off_t>(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
      at += static_cast<std::uint64_t>(w);
    }
    if (lease == kTaken && brokenAt < 0 && LeaseBroken(fd, F_WRLCK)) brokenAt = Now();
    return true;
  });
  struct stat st = {};
  if (Posix().fstat(fd, &st) != 0) throw Failed<EReadError>();
  // The copy never shrinks the file over another process's bytes.
  const bool joined = static_cast<std::uint64_t>(st.st_size) != grown ||
                      (brokenAt >= 0 && Now() - brokenAt >= LeaseBreakTime() - 1);
  if (joined && r.newSize < grown) return kMixed;
  if (r.newSize < grown && Posix().ftruncate(fd, static_cast<off_t>(r.newSize)) != 0)
    throw Failed<EWriteError>();
  if (Posix().fsync(fd) != 0) throw Failed<EWriteError>();
  return joined ? kJoined : kCopied;
}

// After a copy in place: the journal goes once the file holds the whole new
// content. EReadError when another process may have written meanwhile.
void Finish(TCopied copied, int dir, const std::string& journal) {
  if (copied != kMixed) {
    Posix().unlinkat(dir, journal.c_str(), 0);
    SyncFolder(dir);
  }
  if (copied != kCopied) throw EReadError();
}

bool IsJournalName(const std::string& name) {
  const std::size_t n = sizeof kJournalSuffix - 1;
  return name.size() > n && name.compare(name.size() - n, n, kJournalSuffix) == 0;
}

bool IsTemporaryFile(const TPlace& entry) {
  // The temporary file's name: a dot, the file's name or its start, a dot
  // and six letters or digits.
  const std::string& name = entry.name;
  const std::size_t n = name.size();
  if (entry.folder == nullptr || n < 9 || name[0] != '.' || name[n - 7] != '.' ||
      !std::all_of(name.end() - 6, name.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
    return false;
  const int dir = entry.folder->impl().fd;
  struct stat folder = {}, st = {};
  if (Posix().fstat(dir, &folder) != 0) return false;
  if (IsOwnTemporary(folder, name)) return true;
  if (Posix().fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  TFd fd(Posix().openat(dir, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  TJournalRecord record;
  try {
    if (fd.fd < 0 || Posix().fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !ReadJournal(ReaderOf(fd.fd), static_cast<std::uint64_t>(st.st_size), record))
      return false;
  } catch (const Exception&) {  // it gives fewer bytes than it has
    return false;
  }
  return record.name.rfind(name.substr(1, n - 8), 0) == 0;
}

namespace {

// Finds a journal for the file and puts it in place, or only checks it.
bool Complete(const TPlace& place, bool put) {
  // In a walked folder the name is looked for there first, by the folder
  // itself: most files have no journal, and then nothing else is opened.
  // A file of several names may have been copied in place through another
  // one: its mark tells where the journal is.
  if (place.folder != nullptr) {
    TFound none;
    struct stat st = {};
    if (!FindJournal(place.folder->impl().fd, place.name, place.Shown(), none) &&
        (Posix().fstatat(place.folder->impl().fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
             0 ||
         !S_ISREG(st.st_mode) || st.st_nlink < 2))
      return false;
  }
  TResolved at;
  if (!Resolve(place, at)) return false;
  const std::string fileName = place.Shown();
  TFound found;
  TFd elsewhere;  // the folder of a journal beside another name of the file
  if (!FindJournal(at.dir.fd, at.base, fileName, found)) {
    TMark mark;
    if (at.entry.fd < 0 || !S_ISREG(at.st.st_mode) || at.st.st_nlink < 2 ||
        !ReadMark(at.entry.fd, mark))
      return false;
    elsewhere.fd = Posix().open(mark.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    struct stat st = {};
    if (elsewhere.fd < 0 || Posix().fstat(elsewhere.fd, &st) != 0 || st.st_dev != at.st.st_dev ||
        static_cast<std::uint64_t>(st.st_ino) != mark.folder)
      throw EJournalError(fileName, mark.path + "/" + mark.journal, EJournalError::kChanged);
    // None there: the mark outlived a copy that was done.
    if (!FindNamed(elsewhere.fd, mark.journal, fileName, found)) return false;
  }
  const int journalDir = elsewhere.fd >= 0 ? elsewhere.fd : at.dir.fd;
  if (at.entry.fd < 0 || !S_ISREG(at.st.st_mode)) {
    const int reason = at.entry.fd < 0 ? ENOENT : S_ISLNK(at.st.st_mode) ? ELOOP : 0;
    if (put) throw FailedWith<EFCreateError>(reason, fileName);
    throw FailedWith<EReadError>(reason);
  }
  OpenJournal(journalDir, at.entry.fd, at.st, fileName, found, put);
  const std::vector<std::string> own = JournalNames(found.record.name);
  if (elsewhere.fd < 0 ? found.record.name != at.base
                       : std::find(own.begin(), own.end(), found.journalName) == own.end())
    return false;  // another file's, by a shortened name
  TFd fd(Reopen(at.entry.fd, put ? O_RDWR : O_RDONLY, at.dir.fd, at.base));
  struct stat st = {};
  if (fd.fd < 0 || Posix().fstat(fd.fd, &st) != 0) {
    if (put) throw Failed<EFCreateError>(fileName);
    throw Failed<EReadError>();
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && put)
    throw FailedWith<EFCreateError>(EACCES, fileName);
  const TLease lease = put ? TakeForCopy(fd.fd, fileName) : kNone;
  if (!Belongs(found, fd.fd, st))
    throw EJournalError(fileName, found.journalName, EJournalError::kChanged);
  if (!put) return true;
  TFd dir(OpenFolder(journalDir));
  if (dir.fd < 0) throw Failed<EFCreateError>(fileName);
  THoldInterrupts hold;
  bool touched = false;
  const TCopied copied = RollForward(found.record, found.journal.fd, fd.fd,
                                     static_cast<std::uint64_t>(st.st_size), lease, touched);
  if (copied != kMixed) Unmark(fd.fd);
  Finish(copied, dir.fd, found.journalName);
  return true;
}

}  // namespace

bool CompleteInterruptedReplacement(const TPlace& file) { return Complete(file, true); }

bool HasInterruptedReplacement(const TPlace& file) { return Complete(file, false); }

}  // namespace files
