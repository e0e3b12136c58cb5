// POSIX files: the new content goes to a temporary file that rename() puts
// in place, or that a journal (Journal_posix.cpp) copies in place where a
// rename would break hard links or lose the owner. Every call is relative
// to the folder's descriptor, so that no path grows past PATH_MAX on the
// way.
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
  if (!OpenPlace(name, r.dir, r.base)) throw EFCreateError(name);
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

}  // namespace files
