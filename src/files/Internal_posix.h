// What the two halves of the POSIX file layer share: the source file's
// state, the ways of seeing other processes, and the interrupt handling.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Files.h"
#include "PosixCalls.h"

namespace files {

struct TSourceFile::Impl {
  int fd = -1;
  struct stat st = {};
  std::uint64_t readSoFar = 0;
  bool leased = false;     // holds a read lease
  bool replacing = false;  // a replacement is made from it
  void Close();
};

// A lease on fd, F_RDLCK or F_WRLCK: kTaken; kRefused when another process
// has the file open for writing (for F_WRLCK: open at all); kNone when the
// kernel or the file system grants none here (not the file's owner
// without CAP_LEASE, a file system without leases).
enum TLease { kTaken, kRefused, kNone };
TLease TakeLease(int fd, int type);
// Whether another process has opened the file since the lease was taken
// (for writing; for a write lease, at all).
bool LeaseBroken(int fd, int type);

// Whether some other process holds an open-file-description (or POSIX)
// lock on the file.
bool LockedByOthers(int fd);

// The same file, with the same size and times as when it was read.
bool SameContentState(const struct stat& a, const struct stat& b);

// All n bytes at fd, or false. A short write is retried; the retry reports
// the reason (a full disk gives ENOSPC then).
bool WriteAll(int fd, const char* data, std::size_t n);

// Holds off the interrupt signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) of
// the calling thread while it lives; one that comes meanwhile takes effect
// when it goes, whatever its action.
class THoldInterrupts {
 public:
  THoldInterrupts();
  ~THoldInterrupts();
  THoldInterrupts(const THoldInterrupts&) = delete;
  THoldInterrupts& operator=(const THoldInterrupts&) = delete;

 private:
  sigset_t old_;
};

// The temporary file that an interrupt removes, named in the folder `dir`.
// Both are called with interrupts held off.
void RegisterTemporary(int dir, const std::string& name);
void ForgetTemporary();

}  // namespace files
