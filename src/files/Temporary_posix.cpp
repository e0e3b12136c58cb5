#include "files/Temporary_posix.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "files/Internal_posix.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"

namespace files {
namespace {

// Written bytes between two flushes behind; smaller files get none.
constexpr std::uint64_t kFlushBehind = 8 << 20;

// 64 random bits for a temporary name: each thread takes a seed from the
// system once and draws from it (splitmix64), so that names cannot be
// foreseen by another user; without a seed from the system, the clock's.
std::uint64_t RandomBits() {
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (Posix().getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
      struct timespec t = {};
      Posix().clock_gettime(CLOCK_REALTIME, &t);
      seed = static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
             static_cast<std::uint64_t>(t.tv_nsec);
    }
    return seed;
  }();
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

void TFlushBehind::Request(int fd) {
  if (!thread_.joinable()) {
    try {
      thread_ = StartWorker([this, fd] { Run(fd); });
    } catch (const std::exception&) {  // no thread, or no memory for one
    }
    if (!thread_.joinable()) return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

bool TFlushBehind::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  return error_ == 0;
}

void TFlushBehind::Run(int fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    if (stop_) return;
    pending_ = false;
    lock.unlock();
    const int error = Posix().fsync(fd) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
  }
}

void TTemporary::Discard() {
  flush.Stop();  // before the file is closed
  fd.Close();
  if (temp.empty() && !registered.listed) return;  // in place, or never made
  THoldInterrupts hold;
  if (!temp.empty()) Posix().unlinkat(dir.fd, temp.c_str(), 0);
  temp.clear();
  ForgetTemporary(registered);
}

bool TTemporary::Create(mode_t mode) {
  return CreateNamed(kNameMax, mode) ||
         (errno == ENAMETOOLONG && base.size() > 8 && CreateNamed(base.size(), mode));
}

bool TTemporary::CreateNamed(std::size_t limit, mode_t mode) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string stem = base.size() + 8 <= limit ? base : Cut(base, limit - 8);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t random = RandomBits();
    std::string name = "." + stem + ".";
    for (int i = 0; i < 6; ++i, random >>= 8)
      name += kLetters[(random & 0xff) % (sizeof kLetters - 1)];
    // Registered before it is made, so that a walk that meets it (a
    // folder met twice) knows it from the start; no interrupt comes
    // between the two.
    THoldInterrupts hold;
    registered.dir = dir.fd;
    registered.name = name;
    RegisterTemporary(registered);
    fd.fd = Posix().openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                           mode);
    if (fd.fd >= 0) {
      temp = name;
      return true;
    }
    const int code = errno;
    ForgetTemporary(registered);
    errno = code;
    if (code != EEXIST) return false;
  }
  return false;
}

void TTemporary::Write(const char* data, std::size_t n) {
  if (!WriteAll(fd.fd, data, n)) throw Failed<EWriteError>();
  written += n;
  if (written - flushAsked >= kFlushBehind) {
    flush.Request(fd.fd);
    flushAsked = written;
  }
}

void TTemporary::PutInPlace(const std::string& name, const TCheck& check) {
  Flush();
  Swap(name, check);
  RemoveOld();
  if (!SyncFolder(dir.fd)) throw Failed<EWriteError>();
}

void TTemporary::Flush() {
  if (Posix().fsync(fd.fd) != 0) throw Failed<EWriteError>();
}

void TTemporary::Swap(const std::string& name, const TCheck& check) {
  THoldInterrupts hold;
  const auto inPlace = [&] {  // it is the file now
    temp.clear();
    ForgetTemporary(registered);
  };
  struct stat found = {};
  if (!check) {
    if (RenameNoReplace(dir.fd, temp.c_str(), base.c_str()) != 0) throw Failed<EFCreateError>(name);
    return inPlace();
  }
  if (!mineTaken && !TakeMine()) throw Failed<EFCreateError>(name);
  if (Posix().renameat(dir.fd, temp.c_str(), dir.fd, base.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) throw Failed<EFCreateError>(name);
    if (Posix().fstatat(dir.fd, base.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
      throw Failed<EFCreateError>(name);
    check(found);
    if (Posix().renameat(dir.fd, temp.c_str(), dir.fd, base.c_str(), 0) != 0)
      throw Failed<EFCreateError>(name);
    return inPlace();
  }
  swapped = true;
  try {
    if (Posix().fstatat(dir.fd, temp.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
      throw Failed<EFCreateError>(name);
    check(found);
  } catch (...) {
    SwapBack();
    throw;
  }
  // The file has the name now: not held open for writing by us, which
  // would refuse others a lease on it.
  flush.Stop();
  fd.Close();
}

bool TTemporary::TakeMine() {
  mineTaken = Posix().fstat(fd.fd, &mine) == 0;
  return mineTaken;
}

void TTemporary::RemoveOld() {
  if (!swapped) return;
  THoldInterrupts hold;
  swapped = false;
  Posix().unlinkat(dir.fd, temp.c_str(), 0);
  temp.clear();
  ForgetTemporary(registered);
}

bool TTemporary::SwapBack() {
  THoldInterrupts hold;
  swapped = false;
  // Should even that fail, what came out stays, under the temporary name.
  if (Posix().renameat(dir.fd, temp.c_str(), dir.fd, base.c_str(), RENAME_EXCHANGE) != 0) {
    temp.clear();
    ForgetTemporary(registered);
    return false;
  }
  fd.Close();
  struct stat named = {};
  TFd back(Posix().openat(dir.fd, temp.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  const bool asWritten = back.fd >= 0 && Posix().fstat(back.fd, &named) == 0 &&
                         SameInode(named, mine) && SameSizeAndTime(named, mine);
  const TLease alone = asWritten ? TakeLease(back.fd, F_WRLCK) : kRefused;
  if (alone == kTaken) Posix().fcntlLease(back.fd, F_SETLEASE, F_UNLCK);
  if (alone == kRefused) {  // another program's now: it stays
    RenameNoReplace(dir.fd, temp.c_str(), temp.c_str() + 1);
    temp.clear();
    ForgetTemporary(registered);
  }
  return true;
}

}  // namespace files
