// POSIX files: a read lease and open-file-description and flock() locks
// stand in for Windows share modes; the interrupt handling of the
// command line. Replace_posix.cpp puts new content in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"

namespace files {
namespace {

// What a file is now, as its file system tells it: a FUSE or network file
// system is asked afresh rather than from the kernel's cache of attributes,
// which may still show a link count, size or time from before another
// name's change (a hard link made through another name).
int StatNow(int dir, const char* name, struct stat* st, int flags) {
  struct statx x = {};
  if (::statx(dir, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x) != 0)
    return errno == ENOSYS ? ::fstatat(dir, name, st, flags) : -1;
  *st = {};
  st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->st_ino = x.stx_ino;
  st->st_mode = x.stx_mode;
  st->st_nlink = x.stx_nlink;
  st->st_uid = x.stx_uid;
  st->st_gid = x.stx_gid;
  st->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st->st_size = static_cast<off_t>(x.stx_size);
  st->st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st->st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st->st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st->st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st->st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  return 0;
}

const PosixCalls kReal = {
    [](const char* p, int f, mode_t m) { return ::open(p, f, m); },
    [](int d, const char* p, int f, mode_t m) { return ::openat(d, p, f, m); },
    ::close,
    ::read,
    ::write,
    ::pread,
    ::pwrite,
    [](int fd, struct stat* st) { return StatNow(fd, "", st, AT_EMPTY_PATH); },
    StatNow,
    ::fstatfs,
    ::fdopendir,
    ::readdir,
    ::closedir,
    [](int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); },
    [](int fd, int cmd, int type) { return ::fcntl(fd, cmd, type); },
    ::flock,
    ::faccessat,
    ::readlinkat,
    ::geteuid,
    ::getegid,
    ::getpwuid_r,
    ::getgrouplist,
    ::fchown,
    ::fchmod,
    ::futimens,
    ::posix_fallocate,
    ::ftruncate,
    ::fsync,
    ::renameat2,
    ::unlinkat,
    ::linkat,
    ::getrandom,
    ::clock_gettime,
    ::pthread_sigmask,
    ::sigaction,
    ::raise,
    ::nanosleep,
    ::getxattr,
    ::fgetxattr,
    ::flistxattr,
    ::fsetxattr,
    ::fremovexattr,
    [](int fd, unsigned long cmd, int* flags) { return ::ioctl(fd, cmd, flags); },
    ::realpath,
    ::isatty,
    ::socketpair,
    ::pipe2,
    ::posix_spawn,
    ::send,
    ::waitpid,
    ::sched_getaffinity,
    ::getrlimit,
    ::setrlimit,
};

PosixCalls gCalls = kReal;

// Takes a shared lock on the whole file; false when another process holds
// a write lock. A file system without such locks (ENOLCK, EINVAL) lets the
// open go on, as Windows would without share modes.
bool LockForReading(int fd) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  return Posix().fcntlLock(fd, F_OFD_SETLK, &fl) == 0 || (errno != EAGAIN && errno != EACCES);
}

// A lease break comes as SIGIO, whose default action ends the process; the
// layer asks for the lease's state instead, after each block.
void KeepLeaseBreaksHarmless() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  struct sigaction old = {};
  if (Posix().sigaction(SIGIO, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    Posix().sigaction(SIGIO, &ignore, nullptr);
  }
}

// A closed pipe (the reader of the run's output has gone: `| head`) ends
// the run as an interrupt does, its temporary files removed.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The threads that hold interrupts off (a file is being put in place), and
// whether an interrupt is ending the process: no thread begins to hold
// them off again then.
std::atomic<int> gHolding{0};
std::atomic<bool> gEnding{false};
thread_local int tHeld = 0;  // this thread's holds, one inside another
// A worker's thread (StartWorker) takes no signal at all: its holds need
// not block them.
thread_local bool tTakesNoSignals = false;

void Pause() {
  const struct timespec ms = {0, 1000000};
  Posix().nanosleep(&ms, nullptr);
}

// Waits for every file being put in place, removes every temporary file,
// and ends the process with the signal. The temporary files are registered
// and forgotten only while interrupts are held off: the registry stays as
// it is meanwhile.
void OnInterrupt(int sig) {
  gEnding.store(true);
  while (gHolding.load() != 0) Pause();
  for (const TListedTemporary* t = FirstTemporary(); t != nullptr; t = t->next) {
    const TRegistered& registered = static_cast<const TRegistered&>(*t);
    Posix().unlinkat(registered.dir, registered.name.c_str(), 0);
  }
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  Posix().sigaction(sig, &dfl, nullptr);
  Posix().raise(sig);  // delivered when the handler returns
}

}  // namespace

PosixCalls& Posix() { return gCalls; }
const PosixCalls& RealPosixCalls() { return kReal; }

TLease TakeLease(int fd, int type) {
  KeepLeaseBreaksHarmless();
  if (Posix().fcntlLease(fd, F_SETLEASE, type) == 0) return kTaken;
  return errno == EAGAIN ? kRefused : kNone;
}

bool LeaseBroken(int fd, int type) { return Posix().fcntlLease(fd, F_GETLEASE, 0) != type; }

bool LockedByOthers(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  return Posix().fcntlLock(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool SameSizeAndTime(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool SameContentState(const struct stat& a, const struct stat& b) {
  return SameSizeAndTime(a, b) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && SameInode(a, b);
}

bool ReadWholeAndUnchanged(const TSourceFile::Impl& s) {
  struct stat now = {};
  return s.readSoFar == static_cast<std::uint64_t>(s.st.st_size) &&
         Posix().fstat(s.fd, &now) == 0 && SameContentState(now, s.st);
}

bool SetModificationTime(int fd, const struct stat& st) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  return Posix().futimens(fd, times) == 0;
}

int RenameNoReplace(int dir, const char* from, const char* to) {
  if (Posix().renameat(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (Posix().linkat(dir, from, dir, to, 0) != 0) return -1;
  Posix().unlinkat(dir, from, 0);
  return 0;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = Posix().write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

THoldInterrupts::THoldInterrupts() {
  if (!tTakesNoSignals) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts) sigaddset(&set, sig);
    Posix().threadSigmask(SIG_BLOCK, &set, &old_);
  }
  if (tHeld++ > 0) return;  // held already
  for (;;) {
    gHolding.fetch_add(1);
    if (!gEnding.load()) return;
    // The handler waits for the holds under way, then ends the process:
    // this one does not begin.
    gHolding.fetch_sub(1);
    for (;;) Pause();
  }
}

THoldInterrupts::~THoldInterrupts() {
  if (--tHeld == 0) gHolding.fetch_sub(1);
  if (!tTakesNoSignals) Posix().threadSigmask(SIG_SETMASK, &old_, nullptr);
}

std::thread StartWorker(std::function<void()> work) {
  sigset_t all, old;
  sigfillset(&all);
  Posix().threadSigmask(SIG_SETMASK, &all, &old);
  std::thread thread;
  try {
    thread = std::thread([work = std::move(work)] {
      tTakesNoSignals = true;
      work();
    });
  } catch (...) {
    Posix().threadSigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  Posix().threadSigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

bool IsOwnTemporary(const struct stat& folder, const std::string& name) {
  return AnyTemporary([&](TListedTemporary& t) {
    const TRegistered& registered = static_cast<const TRegistered&>(t);
    struct stat st = {};
    return registered.name == name && Posix().fstat(registered.dir, &st) == 0 &&
           SameInode(st, folder);
  });
}

void TSourceFile::Impl::Close() {
  if (fd >= 0) Posix().close(fd);
  fd = -1;
  leased = false;
}

TSourceFile::TSourceFile(const TPlace& place)
    : place_(place), fileName_(place.Shown()), impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  TResolved at;
  if (!Resolve(place, at)) throw Failed<EFOpenError>(fileName_);
  if (at.entry.fd < 0) throw FailedWith<EFOpenError>(ENOENT, fileName_);
  // Only a regular file is opened: a FIFO's writer is not let through, a
  // device not woken. A link here is one found in a walked folder.
  if (!S_ISREG(at.st.st_mode)) {
    const int reason = S_ISDIR(at.st.st_mode) ? EISDIR : S_ISLNK(at.st.st_mode) ? ELOOP : 0;
    throw FailedWith<EFOpenError>(reason, fileName_);
  }
  // A file on the walked folder's own device is on its file system, which
  // is none of the kernel's (a file mounted over an entry has another).
  const bool folders = place.folder != nullptr && at.st.st_dev == place.folder->impl().st.st_dev;
  if (!folders && OfTheKernel(at.entry.fd)) throw FailedWith<EKernelFileError>(ENOTSUP, fileName_);
  // O_NONBLOCK: a write lease of another conversion fails the open at once.
  s.fd = Reopen(at.entry.fd, O_RDONLY | O_NONBLOCK, at.dir.fd, at.base);
  if (s.fd < 0) throw Failed<EFOpenError>(fileName_);
  s.dir = std::move(at.dir);
  s.base = at.base;
  const auto refuse = [&](int code) {
    s.Close();
    throw FailedWith<EFOpenError>(code, fileName_);
  };
  // What the entry was when it was looked at: the very file now open.
  s.st = at.st;
  if (!LockForReading(s.fd)) refuse(errno);
  if (Posix().flock(s.fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) refuse(errno);
  const TLease lease = TakeLease(s.fd, F_RDLCK);
  if (lease == kRefused) refuse(EAGAIN);  // another process has it open for writing
  s.leased = lease == kTaken;
}

TSourceFile::~TSourceFile() { impl_->Close(); }

std::uint64_t TSourceFile::Size() const { return static_cast<std::uint64_t>(impl_->st.st_size); }

std::size_t TSourceFile::Read(char* buffer, std::size_t n) {
  Impl& s = *impl_;
  // Another process opens the file for writing: it waits for the lease.
  // A replacement stops and lets it go on; a mere reading lets it go on.
  // Asked after each block (a replacement asks again before it commits).
  if (s.leased && s.readSoFar > 0 && LeaseBroken(s.fd, F_RDLCK)) {
    if (s.replacing) throw EFCreateError(fileName_);
    Posix().fcntlLease(s.fd, F_SETLEASE, F_UNLCK);
    s.leased = false;
    s.broken = true;
  }
  if (s.atEnd) return 0;
  for (;;) {
    const ssize_t r = Posix().read(s.fd, buffer, n);
    if (r >= 0) {
      s.readSoFar += static_cast<std::uint64_t>(r);
      // A read of a regular file comes short only at its end: a look asks
      // no more of the kernel there. (A file that grows meanwhile has grown
      // after that read.)
      s.atEnd = s.look && static_cast<std::size_t>(r) < n &&
                s.readSoFar == static_cast<std::uint64_t>(s.st.st_size);
      return static_cast<std::size_t>(r);
    }
    if (errno != EINTR) throw Failed<EReadError>();
  }
}

void TSourceFile::ReadAgain(std::uint64_t at, char* buffer, std::size_t n) {
  errno = 0;  // a file that ends early leaves it so
  if (!ReaderOf(impl_->fd)(at, buffer, n)) throw Failed<EReadError>();
}

std::size_t ReadStdIn(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t r = Posix().read(0, buffer, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) throw Failed<EReadError>();
  }
}

void WriteStdOut(const char* data, std::size_t n) {
  if (!WriteAll(1, data, n)) throw Failed<EWriteError>();
}

void HandleInterrupts() {
  for (int sig : kInterrupts) {
    struct sigaction old = {};
    if (Posix().sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act = {};
    act.sa_handler = OnInterrupt;
    sigemptyset(&act.sa_mask);
    for (int other : kInterrupts) sigaddset(&act.sa_mask, other);
    Posix().sigaction(sig, &act, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  Posix().sigaction(SIGXFSZ, &ignore, nullptr);  // a write past the limit fails: EFBIG
}

}  // namespace files
