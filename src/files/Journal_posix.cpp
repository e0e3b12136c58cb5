// POSIX files: the journal of a copy in place, its names, the copy, and
// the completion of one that a kill or a power cut cut short.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Files.h"
#include "Internal_posix.h"
#include "Journal.h"
#include "PosixCalls.h"
#include "SysUtils.h"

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
  TFd journal;
  std::string journalName;
  TJournalRecord record;
};

// The journal of `base` in `dir`, if one is there and belongs to it.
// EJournalError when it is damaged; EFCreateError when another conversion
// is copying from it now.
bool FindJournal(int dir, const std::string& base, const std::string& name, TFound& found) {
  for (const std::string& jname : JournalNames(base)) {
    const int fd =
        Posix().openat(dir, jname.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0 && errno != ENOENT && errno != ENAMETOOLONG) throw EFOpenError(name);
    if (fd < 0) continue;
    found.journal.fd = fd;
    found.journalName = jname;
    break;
  }
  if (found.journal.fd < 0) return false;
  const int fd = found.journal.fd;
  if (Posix().flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) throw EFCreateError(name);
  const TReadAt read = ReaderOf(fd);
  struct stat st = {};
  char footer[kJournalFooter];
  const auto damaged = [&] { return EJournalError(name, found.journalName, true); };
  if (Posix().fstat(fd, &st) != 0) throw EReadError();
  if (!S_ISREG(st.st_mode)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size < kJournalFooter || !read(size - kJournalFooter, footer, sizeof footer)) throw damaged();
  const std::uint64_t length = RecordLength(footer);
  if (length == 0 || length > size - kJournalFooter) throw damaged();
  std::string bytes(length + kJournalFooter, '\0');
  if (!read(size - bytes.size(), &bytes[0], bytes.size()) || !DecodeRecord(bytes, found.record))
    throw damaged();
  if (found.record.name != base) return false;  // another file's, by a shortened name
  if (found.record.newSize != size - bytes.size() || !ContentIntact(found.record, read))
    throw damaged();
  return true;
}

// Whether the file `fd` is the journal's and reads as its copy cut short.
bool Belongs(const TFound& found, int fd, const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_dev) == found.record.volume &&
         static_cast<std::uint64_t>(st.st_ino) == found.record.fileId &&
         ReadsAsInterruptedCopy(found.record, static_cast<std::uint64_t>(st.st_size), ReaderOf(fd),
                                ReaderOf(found.journal.fd));
}

}  // namespace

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
    throw EFCreateError(name);
  if (Posix().flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) throw EFCreateError(name);
  const TLease lease = TakeLease(fd, F_WRLCK);
  if (lease == kRefused) throw EFCreateError(name);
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
    const int err =
        Posix().fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(grown - size));
    if (err != 0) {
      Posix().ftruncate(fd, static_cast<off_t>(size));
      throw EWriteError();
    }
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
  if (Posix().fstat(fd, &st) != 0) throw EReadError();
  // The copy never shrinks the file over another process's bytes.
  const bool joined = static_cast<std::uint64_t>(st.st_size) != grown ||
                      (brokenAt >= 0 && Now() - brokenAt >= LeaseBreakTime() - 1);
  if (joined && r.newSize < grown) return kMixed;
  if (r.newSize < grown && Posix().ftruncate(fd, static_cast<off_t>(r.newSize)) != 0)
    throw EWriteError();
  if (Posix().fsync(fd) != 0) throw EWriteError();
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

bool OpenPlace(const std::string& fileName, TFd& dir, std::string& base) {
  char* resolved = Posix().realpath(fileName.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string path = resolved;
  std::free(resolved);
  const std::size_t slash = path.rfind('/');
  base = path.substr(slash + 1);
  dir.fd = Posix().open(path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  return dir.fd >= 0;
}

namespace {

// Finds a journal for the file and puts it in place, or only checks it.
bool Complete(const std::string& fileName, bool put) {
  TFd dir;
  std::string base;
  if (!OpenPlace(fileName, dir, base)) return false;
  TFound found;
  if (!FindJournal(dir.fd, base, fileName, found)) return false;
  TFd fd(Posix().openat(dir.fd, base.c_str(), (put ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY, 0));
  struct stat st = {};
  if (fd.fd < 0 || Posix().fstat(fd.fd, &st) != 0) {
    if (put) throw EFCreateError(fileName);
    throw EReadError();
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && put) throw EFCreateError(fileName);
  const TLease lease = put ? TakeForCopy(fd.fd, fileName) : kNone;
  if (!Belongs(found, fd.fd, st)) throw EJournalError(fileName, found.journalName, false);
  if (!put) return true;
  THoldInterrupts hold;
  bool touched = false;
  Finish(RollForward(found.record, found.journal.fd, fd.fd, static_cast<std::uint64_t>(st.st_size),
                     lease, touched),
         dir.fd, found.journalName);
  return true;
}

}  // namespace

bool CompleteInterruptedReplacement(const std::string& fileName) {
  return Complete(fileName, true);
}

bool HasInterruptedReplacement(const std::string& fileName) { return Complete(fileName, false); }

}  // namespace files
