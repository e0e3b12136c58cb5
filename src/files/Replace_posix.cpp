// POSIX files: the new content goes to a temporary file that rename() puts
// in place, or that a journal copies in place where a rename would break
// hard links or lose the owner. Every call is relative to the folder's
// descriptor, so that no path grows past PATH_MAX on the way.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Files.h"
#include "Internal_posix.h"
#include "Journal.h"
#include "PosixCalls.h"
#include "SysUtils.h"

namespace files {
namespace {

constexpr std::size_t kNameMax = 255;
const char kJournalSuffix[] = ".brantel-journal";

// Closes a descriptor when it goes.
struct TFd {
  int fd = -1;
  TFd() = default;
  explicit TFd(int f) : fd(f) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  void Close() {
    if (fd >= 0) Posix().close(fd);
    fd = -1;
  }
};

// The first n bytes of a name, fewer where n would cut a UTF-8 character.
std::string Cut(const std::string& name, std::size_t n) {
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// The journal's names for a file, in the order they are tried: the name
// with the suffix; where that is too long for the file system, one of the
// file name's own length, its end replaced by a hash of the whole.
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

// Folder and name of a resolved path.
struct TPlace {
  std::string folder;
  std::string base;
};

TPlace PlaceOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool SyncFolder(int dir) { return Posix().fsync(dir) == 0 || errno == EINVAL; }

// Flushes a file to disk on a thread of its own while more is written to
// it, so that the last fsync before the rename has little left to wait
// for; on a disk that takes long to make data durable that halves the
// time of a large conversion. A failed flush is kept: the file's error
// may have been reported to that flush only. Without a thread (none can be
// started) nothing is flushed early. The thread takes no signals.
class TFlushBehind {
 public:
  ~TFlushBehind() { Stop(); }

  // Asks for a flush of everything written to fd so far.
  void Request(int fd) {
    if (!thread_.joinable()) {
      sigset_t all, old;
      sigfillset(&all);
      Posix().threadSigmask(SIG_SETMASK, &all, &old);
      try {
        thread_ = std::thread([this, fd] { Run(fd); });
      } catch (const std::exception&) {  // no thread, or no memory for one
      }
      Posix().threadSigmask(SIG_SETMASK, &old, nullptr);
      if (!thread_.joinable()) return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = true;
    }
    wake_.notify_one();
  }

  // Lets a flush under way end and stops the thread; false when a flush
  // failed. The file may be closed afterwards.
  bool Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      wake_.notify_one();
      thread_.join();
    }
    return !failed_;
  }

 private:
  void Run(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      pending_ = false;
      lock.unlock();
      const bool ok = Posix().fsync(fd) == 0;
      lock.lock();
      if (!ok) failed_ = true;
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stop_ = false;
  bool failed_ = false;
};

// Written bytes between two flushes behind; smaller files get none.
constexpr std::uint64_t kFlushBehind = 8 << 20;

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

// What a copy in place found when it was done.
enum TCopied {
  kCopied,
  kJoined,  // another process may have written into the file: its bytes are kept
  kMixed,   // ... and the file could not be shrunk to the new size
};

// Copies the journal over the file `fd` of `size` bytes and flushes it.
// Until the first old byte changes a failure leaves the file as it was and
// `touched` false. A process that opened the file meanwhile waited for the
// write lease; if the copy outlasted the kernel's patience, or without a
// lease, the file's size tells whether one wrote into it.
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

// The folder and name of a file, opened; false when the name leads nowhere.
bool OpenPlace(const std::string& fileName, TFd& dir, TPlace& place) {
  char* resolved = Posix().realpath(fileName.c_str(), nullptr);
  if (resolved == nullptr) return false;
  place = PlaceOf(resolved);
  std::free(resolved);
  dir.fd = Posix().open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  return dir.fd >= 0;
}

}  // namespace

struct TReplacement::Impl {
  TFd dir;  // the folder of the file that gets the content: a link's target
  std::string base;
  std::string temp;  // its name in `dir`; empty once it is gone or in place
  TFd tempFd;
  bool inPlace = false;  // several hard links, or an owner we cannot give
  std::uint64_t written = 0;
  std::uint64_t flushAsked = 0;  // `written` at the last flush behind
  TFlushBehind flush;

  void Discard() {
    flush.Stop();  // before the file is closed
    tempFd.Close();
    THoldInterrupts hold;
    if (!temp.empty()) Posix().unlinkat(dir.fd, temp.c_str(), 0);
    temp.clear();
    ForgetTemporary();
  }

  // Creates the temporary file: the file's name behind a dot, with six
  // random letters; where that is too long, no longer than the file's name.
  bool Create(std::size_t limit) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string stem = base.size() + 8 <= limit ? base : Cut(base, limit - 8);
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char random[6] = {};
      Posix().getrandom(random, sizeof random, 0);
      std::string name = "." + stem + ".";
      for (unsigned char c : random) name += kLetters[c % (sizeof kLetters - 1)];
      THoldInterrupts hold;
      // Mode 0600: readable by no one else.
      tempFd.fd = Posix().openat(dir.fd, name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      if (tempFd.fd >= 0) {
        temp = name;
        RegisterTemporary(dir.fd, temp);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
};

TReplacement::TReplacement(TSourceFile& source) : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  const struct stat& st = source.impl().st;
  const std::string& name = source.FileName();
  // No write bit at all counts as read-only, also for root, who could
  // write the file anyway.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw EFCreateError(name);
  if (Posix().access(name.c_str(), W_OK) != 0) throw EFCreateError(name);
  TPlace place;
  if (!OpenPlace(name, r.dir, place)) throw EFCreateError(name);
  r.base = place.base;
  if (!r.Create(kNameMax) &&
      !(errno == ENAMETOOLONG && r.base.size() > 8 && r.Create(r.base.size())))
    throw EFCreateError(name);
  r.inPlace = st.st_nlink > 1;
  if (!r.inPlace && Posix().fchown(r.tempFd.fd, st.st_uid, st.st_gid) != 0) r.inPlace = true;
  source.impl().replacing = true;
}

TReplacement::~TReplacement() { impl_->Discard(); }

void TReplacement::Write(const char* data, std::size_t n) {
  Impl& r = *impl_;
  if (!WriteAll(r.tempFd.fd, data, n)) throw EWriteError();
  r.written += n;
  if (r.written - r.flushAsked >= kFlushBehind) {
    r.flush.Request(r.tempFd.fd);
    r.flushAsked = r.written;
  }
}

namespace {

// The copy in place. The temporary file gets the journal's record and
// becomes the journal before the first byte of the file changes, so that
// a kill or a power cut leaves the complete new content beside the file.
void CopyInPlace(TReplacement::Impl& r, TSourceFile::Impl& s, const std::string& name) {
  if (s.leased) Posix().fcntlLease(s.fd, F_SETLEASE, F_UNLCK);  // our own open would break it
  s.leased = false;
  TFd fd(Posix().openat(r.dir.fd, r.base.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0));
  if (fd.fd < 0) throw EFCreateError(name);
  struct stat now = {};
  if (Posix().fstat(fd.fd, &now) != 0 || !SameContentState(now, s.st)) throw EReadError();
  s.Close();  // its locks would stand in the way of our own
  const TLease lease = TakeForCopy(fd.fd, name);
  if (Posix().fstat(fd.fd, &now) != 0 || !SameContentState(now, s.st)) throw EReadError();

  TJournalRecord record;
  record.name = r.base;
  record.volume = static_cast<std::uint64_t>(now.st_dev);
  record.fileId = static_cast<std::uint64_t>(now.st_ino);
  record.oldSize = static_cast<std::uint64_t>(now.st_size);
  record.newSize = r.written;
  HashContents(record, ReaderOf(fd.fd), ReaderOf(r.tempFd.fd));
  const std::string tail = EncodeRecord(record);
  if (!WriteAll(r.tempFd.fd, tail.data(), tail.size()) || Posix().fsync(r.tempFd.fd) != 0)
    throw EWriteError();
  Posix().flock(r.tempFd.fd, LOCK_EX | LOCK_NB);  // no one else copies from it meanwhile

  THoldInterrupts hold;
  std::string journal;
  for (const std::string& jname : JournalNames(r.base)) {
    if (Posix().renameat(r.dir.fd, r.temp.c_str(), r.dir.fd, jname.c_str(), RENAME_NOREPLACE) ==
        0) {
      journal = jname;
      break;
    }
    if (errno != ENAMETOOLONG) break;
  }
  if (journal.empty()) throw EFCreateError(name);  // another conversion's journal is there
  r.temp.clear();
  ForgetTemporary();
  bool touched = false;
  TCopied copied = kCopied;
  try {
    if (!SyncFolder(r.dir.fd)) throw EWriteError();
    copied = RollForward(record, r.tempFd.fd, fd.fd, record.oldSize, lease, touched);
  } catch (...) {
    if (!touched) Posix().unlinkat(r.dir.fd, journal.c_str(), 0);
    throw;
  }
  Finish(copied, r.dir.fd, journal);
}

}  // namespace

void TReplacement::Commit() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!r.flush.Stop()) throw EWriteError();
  struct stat now = {};
  if (s.readSoFar != static_cast<std::uint64_t>(s.st.st_size) || Posix().fstat(s.fd, &now) != 0 ||
      !SameContentState(now, s.st))
    throw EReadError();
  if ((s.leased && LeaseBroken(s.fd, F_RDLCK)) || LockedByOthers(s.fd) ||
      (Posix().flock(s.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK))
    throw EFCreateError(name);
  if (r.inPlace) {
    CopyInPlace(r, s, name);
  } else {
    if (Posix().fsync(r.tempFd.fd) != 0) throw EWriteError();
    if (Posix().fchmod(r.tempFd.fd, s.st.st_mode & 07777) != 0) throw EFCreateError(name);
    THoldInterrupts hold;
    if (Posix().renameat(r.dir.fd, r.temp.c_str(), r.dir.fd, r.base.c_str(), 0) != 0)
      throw EFCreateError(name);
    r.temp.clear();  // it is the file now
    ForgetTemporary();
    if (!SyncFolder(r.dir.fd)) throw EWriteError();
    // A process that opened the old file for writing while it was replaced
    // writes into a file that has no name any more: said, not hidden.
    if (s.leased && LeaseBroken(s.fd, F_RDLCK)) throw EReadError();
  }
  r.Discard();
}

namespace {

// Finds a journal for the file and puts it in place, or only checks it.
bool Complete(const std::string& fileName, bool put) {
  TFd dir;
  TPlace place;
  if (!OpenPlace(fileName, dir, place)) return false;
  TFound found;
  if (!FindJournal(dir.fd, place.base, fileName, found)) return false;
  TFd fd(Posix().openat(dir.fd, place.base.c_str(),
                        (put ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY, 0));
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
