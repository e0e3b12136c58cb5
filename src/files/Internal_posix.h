// What the two halves of the POSIX file layer share: the source file's
// state, the ways of seeing other processes, and the interrupt handling.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "Journal.h"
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

// The longest name of a file in a folder, in bytes.
constexpr std::size_t kNameMax = 255;
// The first n bytes of a name, fewer where n would cut a UTF-8 character.
std::string Cut(const std::string& name, std::size_t n);
bool SyncFolder(int dir);

// The copy in place (Journal_posix.cpp). JournalNames: the journal's names
// for a file, in the order they are tried.
std::vector<std::string> JournalNames(const std::string& base);
TReadAt ReaderOf(int fd);
// Takes the file for the copy in place: no other process may hold it open
// or locked, and one that opens it meanwhile waits for the write lease.
// EFCreateError when another holds it; the lease's kind is returned.
TLease TakeForCopy(int fd, const std::string& name);
// What a copy in place found when it was done.
enum TCopied {
  kCopied,
  kJoined,  // another process may have written into the file: its bytes are kept
  kMixed,   // ... and the file could not be shrunk to the new size
};
// Copies the journal over the file `fd` of `size` bytes and flushes it.
// Until the first old byte changes a failure leaves the file as it was and
// `touched` false.
TCopied RollForward(const TJournalRecord& r, int journal, int fd, std::uint64_t size, TLease lease,
                    bool& touched);
// After a copy in place: the journal goes once the file holds the whole new
// content. EReadError when another process may have written meanwhile.
void Finish(TCopied copied, int dir, const std::string& journal);
// The folder and name of a file, opened; false when the name leads nowhere.
bool OpenPlace(const std::string& fileName, TFd& dir, std::string& base);

}  // namespace files
