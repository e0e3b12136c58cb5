// What the files of the POSIX file layer share: the source file's
// state, the ways of seeing other processes, and the interrupt handling.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/Files.h"
#include "files/Journal.h"
#include "files/PosixCalls.h"
#include "files/Temporaries.h"

namespace files {

// An exception carrying the reason of the call that just failed (errno),
// taken before the exception is made.
template <typename E, typename... Args>
E Failed(Args&&... args) {
  const int code = errno;
  E e(std::forward<Args>(args)...);
  e.SetSystemError(code);
  return e;
}

// The same with a reason of our own.
template <typename E, typename... Args>
E FailedWith(int code, Args&&... args) {
  E e(std::forward<Args>(args)...);
  e.SetSystemError(code);
  return e;
}

// Closes a descriptor when it goes.
struct TFd {
  int fd = -1;
  TFd() = default;
  explicit TFd(int f) : fd(f) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Close();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~TFd() { Close(); }
  void Close() {
    if (fd >= 0) Posix().close(fd);
    fd = -1;
  }
};

// A folder's descriptor: one of its own, or that of a walked folder
// (TFolder), which outlives every file opened in it.
struct TDirFd {
  int fd = -1;
  TDirFd() = default;
  explicit TDirFd(TFd&& own) : fd(own.fd), own_(std::move(own)) {}
  static TDirFd Borrowed(int f) {
    TDirFd d;
    d.fd = f;
    return d;
  }
  TDirFd(TDirFd&& o) noexcept : fd(o.fd), own_(std::move(o.own_)) { o.fd = -1; }
  TDirFd& operator=(TDirFd&& o) noexcept {
    if (this != &o) {
      own_ = std::move(o.own_);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }

 private:
  TFd own_;
};

struct TFolder::Impl {
  int fd = -1;          // -1 while it rests
  struct stat st = {};  // the folder, from its open on
  // Where a file made in it is certain to get the running user's owner and
  // group (a local file system, the folder of that group): those.
  bool madeKnown = false;
  uid_t madeUid = 0;
  gid_t madeGid = 0;
  // From the last List(): the names of journals in it, and its device
  // (a file of another device is a mount point of its own).
  bool listed = false;
  dev_t device = 0;
  std::vector<std::string> journals;
};

struct TSourceFile::Impl {
  int fd = -1;
  TDirFd dir;        // the folder the name led to when it was opened (O_PATH), or the walked one
  std::string base;  // the file's own name in it
  struct stat st = {};
  std::uint64_t readSoFar = 0;
  bool leased = false;     // holds a read lease
  bool broken = false;     // gave it up: another process opened the file for writing
  bool replacing = false;  // a replacement is made from it
  bool look = false;       // opened for a look (TSourceFile::kLook)
  bool atEnd = false;      // a look's read came short at the size: the end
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

// The same file: the same device and inode.
bool SameInode(const struct stat& a, const struct stat& b);
// The file's identity as FileIdentity() gives it.
std::string IdentityOf(const struct stat& st);
// The same size and modification time: what an exchange of names leaves
// of a file's state (it changes the status time).
bool SameSizeAndTime(const struct stat& a, const struct stat& b);
// The same file, with the same size and times as when it was read.
bool SameContentState(const struct stat& a, const struct stat& b);
// Whether the source has been read to the end of the size it had when it
// was opened, and is still as it was then.
bool ReadWholeAndUnchanged(const TSourceFile::Impl& s);

// Gives the file fd the modification time in `st`; its access time stays.
bool SetModificationTime(int fd, const struct stat& st);

// Renames `from` to `to` in `dir` where nothing has that name
// (RENAME_NOREPLACE); where the file system has no such rename (FUSE), by
// a hard link under the new name, which fails where the name is taken, and
// the removal of the old one. -1 with errno (EEXIST: the name is taken).
int RenameNoReplace(int dir, const char* from, const char* to);

// All n bytes at fd, or false. A short write is retried; the retry reports
// the reason (a full disk gives ENOSPC then).
bool WriteAll(int fd, const char* data, std::size_t n);

// Holds off the interrupt signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) of
// the calling thread while it lives, and makes the handler wait for it on
// any other thread: an interrupt that comes meanwhile takes effect when
// every thread's hold has gone, whatever its action. Once an interrupt is
// ending the process, no hold begins: the thread waits for the end.
class THoldInterrupts {
 public:
  THoldInterrupts();
  ~THoldInterrupts();
  THoldInterrupts(const THoldInterrupts&) = delete;
  THoldInterrupts& operator=(const THoldInterrupts&) = delete;

 private:
  sigset_t old_ = {};
};

// A temporary file that an interrupt removes: the name `name` in the
// folder `dir`. Registered and forgotten (Temporaries.h) with interrupts
// held off, by any thread; every one registered is removed.
struct TRegistered : TListedTemporary {
  int dir = -1;
  std::string name;
};
// Whether `name` in the folder `folder` (its fstat) is a temporary file
// registered now.
bool IsOwnTemporary(const struct stat& folder, const std::string& name);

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
// What a file carries besides its content, owner and mode
// (Attributes_posix.cpp): its access ACL (the attribute's value; none: the
// mode alone), its other extended attributes and its inode flags.
struct TAttributes {
  bool hasAcl = false;
  std::string acl;
  std::vector<std::pair<std::string, std::string>> others;  // name, value
  bool hasFlags = false;                                    // where the file system has inode flags
  int flags = 0;
};
// Those of the file open as fd; false with errno.
bool ReadAttributes(int fd, TAttributes& a);
// False for a file that is immutable or append-only: no new content can
// take its place with those flags.
bool Replaceable(const TAttributes& a);
// Gives the new file fd (created with no access for others) the old
// file's access ACL, or none where it had none (a folder's default ACL
// gives one on creation): from then on the new file is readable by whom
// the old one was, whatever its mode becomes. `withoutWrite`: each entry
// without its write permission (a journal). False with errno.
bool GiveAccess(int fd, const TAttributes& a, bool withoutWrite);
// Gives fd the old file's inode flags (before content is written: some
// take effect only on an empty file). False with errno.
bool GiveFlags(int fd, const TAttributes& a);
// Gives fd the old file's other extended attributes (after the content: a
// write clears some). Those the running user may not set outside user.*
// stay behind; false with errno when a user.* attribute cannot be set.
bool GiveAttributes(int fd, const TAttributes& a);
// The access ACL of the file fd (O_PATH or not), empty where it has none;
// false with errno when it cannot be read or is malformed.
bool AccessAcl(int fd, std::string& acl);
// Whether a user with these groups may write a file of this owner, mode
// and access ACL (as AccessAcl gives it), by the rules the kernel applies.
bool LetsWrite(const std::string& acl, const struct stat& file, uid_t uid,
               const std::vector<gid_t>& groups);

// Marks the file `fd` as copied in place from `journal` in the folder
// `dir` (an extended attribute: the folder's inode number and path, and
// the journal's name), so that a conversion through another of its names
// finds the journal; false where the file system or the user cannot.
// Unmark: the mark goes.
bool MarkCopy(int fd, int dir, const std::string& journal);
void Unmark(int fd);
// A place resolved once: the folder that its name leads to and the name
// in it, both held from then on, and what the name is there.
struct TResolved {
  TDirFd dir;  // O_PATH: it needs no read access; a walked folder's own
  std::string base;
  TFd entry;  // O_PATH, never through a link; -1 when nothing is there
  struct stat st = {};
};
// A name as given: its folder part as given, then the links of its last
// part one by one, each relative to the folder of the link; a link that
// leads nowhere is the entry itself. Only links that the kernel follows
// for an open of the name are followed. A name in a walked folder: as it
// is, a link too, in that folder's own descriptor. False when a folder on the way is missing or no
// folder, the name ends in one, or the kernel refuses a link (errno tells why).
bool Resolve(const TPlace& place, TResolved& r);
// Whether the kernel would let the running user open the file `file`, which
// has its name in the folder `dir`, with O_CREAT: in a sticky folder that
// others may write, fs.protected_regular allows only a file of that user's
// own or of the folder's owner.
bool MayCreateOver(int dir, const struct stat& file);
// Opens the file that the descriptor `fd` holds (O_PATH or not) once more,
// with `flags`, by no name: the very file, never another that took its
// name meanwhile. Without /proc, `base` in `dir` is opened and must be that
// file (else -1, errno 0). -1 with errno.
int Reopen(int fd, int flags, int dir, const std::string& base);
// A folder held by `dir` (O_PATH), opened for reading and flushing.
int OpenFolder(int dir);
// Whether the descriptor (O_PATH or not) holds a file of one of the
// kernel's own pseudo file systems (EKernelFileError); `type`: where
// given, the file system's type (0 when it cannot be told).
bool OfTheKernel(int fd, unsigned long* type = nullptr);

}  // namespace files
