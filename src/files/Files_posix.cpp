// POSIX files: open-file-description locks stand in for Windows share
// modes; the new content goes to a temporary file that rename() puts in
// place, or that is copied in place where a rename would break hard links
// or lose the owner.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Files.h"
#include "PosixCalls.h"
#include "SysUtils.h"

namespace files {
namespace {

int FcntlLock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }

// Takes a shared lock on the whole file; false when another process holds
// a write lock. A file system without such locks (ENOLCK, EINVAL) lets the
// open go on, as Windows would without share modes.
bool LockForReading(int fd) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  return Posix().fcntlLock(fd, F_OFD_SETLK, &fl) == 0 || (errno != EAGAIN && errno != EACCES);
}

// Whether some other process holds a lock on the file: it has the file open
// and has said so, so the file may not be replaced under it.
bool LockedByOthers(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  return Posix().fcntlLock(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

const PosixCalls kReal = {
    [](const char* p, int f, mode_t m) { return ::open(p, f, m); },
    ::close,
    ::read,
    ::write,
    ::pread,
    ::pwrite,
    ::fstat,
    FcntlLock,
    [](const char* p, int m) { return ::faccessat(AT_FDCWD, p, m, AT_EACCESS); },
    ::realpath,
    [](char* p) { return ::mkostemp(p, O_CLOEXEC); },
    ::fchown,
    ::fchmod,
    ::posix_fallocate,
    ::ftruncate,
    ::fsync,
    ::rename,
    ::unlink,
};

PosixCalls gCalls = kReal;

// The temporary file of the conversion under way, for the interrupt handler.
char gTempPath[PATH_MAX + 64];
std::atomic<bool> gTempSet{false};

void OnInterrupt(int sig) {
  if (gTempSet.load()) ::unlink(gTempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

bool SameContentState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// All n bytes at fd, or false. A short write is retried; the retry reports
// the reason (a full disk gives ENOSPC then).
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

}  // namespace

PosixCalls& Posix() { return gCalls; }
const PosixCalls& RealPosixCalls() { return kReal; }

struct TSourceFile::Impl {
  int fd = -1;
  struct stat st = {};
  std::uint64_t readSoFar = 0;
};

TSourceFile::TSourceFile(const std::string& fileName)
    : fileName_(fileName), impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  // O_NONBLOCK: a FIFO's name must not hang the open; it is refused below.
  s.fd = Posix().open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (s.fd < 0) throw EFOpenError(fileName);
  if (!LockForReading(s.fd) || Posix().fstat(s.fd, &s.st) != 0 || !S_ISREG(s.st.st_mode)) {
    Posix().close(s.fd);
    throw EFOpenError(fileName);
  }
}

TSourceFile::~TSourceFile() {
  if (impl_->fd >= 0) Posix().close(impl_->fd);
}

std::uint64_t TSourceFile::Size() const { return static_cast<std::uint64_t>(impl_->st.st_size); }

std::size_t TSourceFile::Read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t r = Posix().read(impl_->fd, buffer, n);
    if (r >= 0) {
      impl_->readSoFar += static_cast<std::uint64_t>(r);
      return static_cast<std::size_t>(r);
    }
    if (errno != EINTR) throw EReadError();
  }
}

namespace {

// Flushes a file to disk on a thread of its own while more is written to
// it, so that the last fsync before the rename has little left to wait
// for; on a disk that takes long to make data durable that halves the
// time of a large conversion. A failed flush is kept: the file's error
// may have been reported to that flush only. Without a thread (none can be
// started) nothing is flushed early.
class TFlushBehind {
 public:
  ~TFlushBehind() { Stop(); }

  // Asks for a flush of everything written to fd so far.
  void Request(int fd) {
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this, fd] { Run(fd); });
      } catch (const std::exception&) {  // no thread, or no memory for one
        return;
      }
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

}  // namespace

struct TReplacement::Impl {
  std::string target;  // the file that gets the content: a link's target
  std::string temp;
  int tempFd = -1;
  bool inPlace = false;  // several hard links, or an owner we cannot give
  bool done = false;
  std::uint64_t written = 0;
  std::uint64_t flushAsked = 0;  // `written` at the last flush behind
  TFlushBehind flush;

  void Discard() {
    flush.Stop();  // before the file is closed
    if (tempFd >= 0) Posix().close(tempFd);
    tempFd = -1;
    if (!temp.empty()) Posix().unlink(temp.c_str());
    temp.clear();
    gTempSet.store(false);
  }
};

TReplacement::TReplacement(TSourceFile& source)
    : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  const struct stat& st = source.impl().st;
  const std::string& name = source.FileName();
  // No write bit at all counts as read-only, also for root, who could
  // write the file anyway.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw EFCreateError(name);
  if (Posix().access(name.c_str(), W_OK) != 0) throw EFCreateError(name);
  char* resolved = Posix().realpath(name.c_str(), nullptr);
  if (resolved == nullptr) throw EFCreateError(name);
  r.target = resolved;
  std::free(resolved);

  const std::size_t slash = r.target.rfind('/');
  std::string pattern = r.target.substr(0, slash + 1) + "." + r.target.substr(slash + 1);
  if (pattern.size() > PATH_MAX - 16) pattern.resize(slash + 2);  // keep the name short enough
  pattern += ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  r.tempFd = Posix().mkstemp(buf.data());  // mode 0600: readable by no one else
  if (r.tempFd < 0) throw EFCreateError(name);
  r.temp = buf.data();
  std::memcpy(gTempPath, r.temp.c_str(), r.temp.size() + 1);
  gTempSet.store(true);

  r.inPlace = st.st_nlink > 1;
  if (!r.inPlace && Posix().fchown(r.tempFd, st.st_uid, st.st_gid) != 0) r.inPlace = true;
}

TReplacement::~TReplacement() { impl_->Discard(); }

void TReplacement::Write(const char* data, std::size_t n) {
  Impl& r = *impl_;
  if (!WriteAll(r.tempFd, data, n)) throw EWriteError();
  r.written += n;
  if (r.written - r.flushAsked >= kFlushBehind) {
    r.flush.Request(r.tempFd);
    r.flushAsked = r.written;
  }
}

namespace {

// Copies the temporary file over the target in place. The target first
// grows to the final size, so that a full disk fails before any old byte
// changes; on that failure it shrinks back.
void CopyInPlace(int tempFd, const std::string& target, const std::string& name,
                 std::uint64_t oldSize, std::uint64_t newSize) {
  const int fd = Posix().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) throw EFCreateError(name);
  struct Closer {
    int fd;
    ~Closer() { Posix().close(fd); }
  } closer{fd};
  if (newSize > oldSize) {
    const int err = Posix().fallocate(fd, static_cast<off_t>(oldSize),
                                      static_cast<off_t>(newSize - oldSize));
    if (err != 0) {
      Posix().ftruncate(fd, static_cast<off_t>(oldSize));
      throw EWriteError();
    }
  }
  std::vector<char> block(1 << 20);
  for (std::uint64_t at = 0; at < newSize;) {
    const ssize_t r = Posix().pread(tempFd, block.data(), block.size(), static_cast<off_t>(at));
    if (r <= 0) throw EReadError();
    for (ssize_t done = 0; done < r;) {
      const ssize_t w = Posix().pwrite(fd, block.data() + done, static_cast<std::size_t>(r - done),
                                       static_cast<off_t>(at + static_cast<std::uint64_t>(done)));
      if (w <= 0) throw EWriteError();
      done += w;
    }
    at += static_cast<std::uint64_t>(r);
  }
  if (Posix().ftruncate(fd, static_cast<off_t>(newSize)) != 0 || Posix().fsync(fd) != 0)
    throw EWriteError();
}

void SyncFolder(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const int fd = Posix().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  const bool failed = Posix().fsync(fd) != 0 && errno != EINVAL;
  Posix().close(fd);
  if (failed) throw EWriteError();
}

}  // namespace

void TReplacement::Commit() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!r.flush.Stop() || Posix().fsync(r.tempFd) != 0) throw EWriteError();
  struct stat now = {};
  if (s.readSoFar != static_cast<std::uint64_t>(s.st.st_size) || Posix().fstat(s.fd, &now) != 0 ||
      !SameContentState(now, s.st))
    throw EReadError();
  if (LockedByOthers(s.fd)) throw EFCreateError(name);
  if (r.inPlace) {
    CopyInPlace(r.tempFd, r.target, name, static_cast<std::uint64_t>(s.st.st_size), r.written);
  } else {
    if (Posix().fchmod(r.tempFd, s.st.st_mode & 07777) != 0) throw EFCreateError(name);
    if (Posix().rename(r.temp.c_str(), r.target.c_str()) != 0) throw EFCreateError(name);
    r.temp.clear();  // it is the file now
    gTempSet.store(false);
    SyncFolder(r.target);
  }
  r.Discard();
}

std::size_t ReadStdIn(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t r = Posix().read(0, buffer, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) throw EReadError();
  }
}

void WriteStdOut(const char* data, std::size_t n) {
  if (!WriteAll(1, data, n)) throw EWriteError();
}

void RemoveTemporaryFileOnInterrupt() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, OnInterrupt);
}

}  // namespace files
