// POSIX files: the new content goes to a temporary file that an exchange
// of names puts in place, or that a journal (Journal_posix.cpp) copies in
// place where a rename would break hard links or lose the owner. Every call
// is relative to the descriptor of the folder that the name led to when
// the file was opened, so that no path grows past PATH_MAX on the way and
// a name changed since leads nowhere else.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/Journal.h"
#include "files/PosixCalls.h"
#include "files/Temporary_posix.h"
#include "rtl/SysUtils.h"

namespace files {

struct TReplacement::Impl : TTemporary {
  bool inPlace = false;  // several hard links, or an owner we cannot give
  bool keepDate = false;
  TAttributes attributes;  // of the file that was read
  std::string folderKey;   // once asked
};

TReplacement::TReplacement(TSourceFile& source, bool keepDate)
    : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  const struct stat& st = source.impl().st;
  const std::string& name = source.FileName();
  r.keepDate = keepDate;
  // Another process opened the file for writing while it was read (before
  // the replacement began): it goes on, and the replacement gives way.
  if (source.impl().broken) throw EFCreateError(name);
  // No write bit at all counts as read-only, also for root, who could
  // write the file anyway.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw FailedWith<EFCreateError>(EACCES, name);
  // The folder the name led to when the file was opened, readable now (a
  // walked folder is).
  if (source.Place().folder != nullptr)
    r.dir = TDirFd::Borrowed(source.impl().dir.fd);
  else
    r.dir = TDirFd(TFd(OpenFolder(source.impl().dir.fd)));
  if (r.dir.fd < 0) throw Failed<EFCreateError>(name);
  r.base = source.impl().base;
  if (Posix().faccessat(r.dir.fd, r.base.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    throw Failed<EFCreateError>(name);
  // Its ACL, attributes and flags go to the new file; an immutable or
  // append-only file is left as it is.
  if (!ReadAttributes(source.impl().fd, r.attributes)) throw Failed<EFCreateError>(name);
  if (!Replaceable(r.attributes)) throw FailedWith<EFCreateError>(EPERM, name);
  // Mode 0600: readable by no one else until it is in place (a folder's
  // default ACL grants nothing under it), then as the file was.
  if (!r.Create(0600)) throw Failed<EFCreateError>(name);
  r.inPlace = st.st_nlink > 1;
  // The owner and group, unless the new file has them already.
  const TFolder* in = source.Place().folder;
  const bool owned = in != nullptr && in->impl().madeKnown && st.st_uid == in->impl().madeUid &&
                     st.st_gid == in->impl().madeGid;
  if (!r.inPlace && !owned && Posix().fchown(r.fd.fd, st.st_uid, st.st_gid) != 0) r.inPlace = true;
  if (!r.inPlace &&
      (!GiveAccess(r.fd.fd, r.attributes, false) || !GiveFlags(r.fd.fd, r.attributes)))
    throw Failed<EFCreateError>(name);
  source.impl().replacing = true;
}

TReplacement::~TReplacement() = default;

void TReplacement::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

namespace {

// Whether another process waits to write the source (for its lease) or
// holds a lock on it.
bool Contested(const TSourceFile::Impl& s) {
  return (s.leased && LeaseBroken(s.fd, F_RDLCK)) || LockedByOthers(s.fd);
}

// The copy in place. The temporary file gets the journal's record and
// becomes the journal before the first byte of the file changes, so that
// a kill or a power cut leaves the complete new content beside the file.
void CopyInPlace(TReplacement::Impl& r, TSourceFile::Impl& s, const std::string& name) {
  if (s.leased) Posix().fcntlLease(s.fd, F_SETLEASE, F_UNLCK);  // our own open would break it
  s.leased = false;
  TFd fd(Reopen(s.fd, O_RDWR, r.dir.fd, r.base));
  if (fd.fd < 0) throw Failed<EFCreateError>(name);
  struct stat now = {};
  if (Posix().fstat(fd.fd, &now) != 0 || !SameContentState(now, s.st)) throw EReadError();
  s.Close();  // its locks would stand in the way of our own
  const TLease lease = TakeForCopy(fd.fd, name);
  if (Posix().fstat(fd.fd, &now) != 0 || !SameContentState(now, s.st)) throw EReadError();

  TJournalRecord record;
  record.name = r.base;
  record.fileId = static_cast<std::uint64_t>(now.st_ino);
  record.oldSize = static_cast<std::uint64_t>(now.st_size);
  record.newSize = r.written;
  HashContents(record, ReaderOf(fd.fd), ReaderOf(r.fd.fd));
  // Readable as the file is (its ACL too), so that whoever may write the
  // file can complete the copy from it; written by no one.
  Posix().fchown(r.fd.fd, static_cast<uid_t>(-1), s.st.st_gid);  // where it can be given
  if (!GiveAccess(r.fd.fd, r.attributes, true) ||
      Posix().fchmod(r.fd.fd, (s.st.st_mode & 0444) | S_IRUSR) != 0)
    throw Failed<EFCreateError>(name);
  const std::string tail = EncodeRecord(record);
  if (!WriteAll(r.fd.fd, tail.data(), tail.size()) || Posix().fsync(r.fd.fd) != 0)
    throw Failed<EWriteError>();
  Posix().flock(r.fd.fd, LOCK_EX | LOCK_NB);  // no one else copies from it meanwhile

  THoldInterrupts hold;
  std::string journal;
  for (const std::string& jname : JournalNames(r.base)) {
    if (RenameNoReplace(r.dir.fd, r.temp.c_str(), jname.c_str()) == 0) {
      journal = jname;
      break;
    }
    if (errno != ENAMETOOLONG) break;
  }
  if (journal.empty()) throw Failed<EFCreateError>(name);  // another conversion's journal is there
  r.temp.clear();
  ForgetTemporary(r.registered);
  bool touched = false;
  bool marked = false;
  TCopied copied = kCopied;
  try {
    if (!SyncFolder(r.dir.fd)) throw Failed<EWriteError>();
    // Another name of the file leads to the journal too, by its mark, which
    // lasts before the first byte changes.
    marked = now.st_nlink > 1 && MarkCopy(fd.fd, r.dir.fd, journal);
    if (marked && Posix().fsync(fd.fd) != 0) throw Failed<EWriteError>();
    copied = RollForward(record, r.fd.fd, fd.fd, record.oldSize, lease, touched);
  } catch (...) {
    if (!touched && marked) Unmark(fd.fd);
    if (!touched) Posix().unlinkat(r.dir.fd, journal.c_str(), 0);
    throw;
  }
  // The journal stays until the time is lasting too.
  if (r.keepDate && copied == kCopied &&
      (!SetModificationTime(fd.fd, s.st) || Posix().fsync(fd.fd) != 0))
    throw Failed<EWriteError>();
  if (marked && copied != kMixed) Unmark(fd.fd);
  Finish(copied, r.dir.fd, journal);
}

}  // namespace

void TReplacement::Prepare() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!r.flush.Stop()) throw FailedWith<EWriteError>(r.flush.Error());
  // Whether the file is unchanged and uncontested is asked right before it
  // is put in place; here only what the reading knows.
  if (s.readSoFar != static_cast<std::uint64_t>(s.st.st_size)) throw EReadError();
  if (Posix().flock(s.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    throw Failed<EFCreateError>(name);
  if (r.inPlace) return;
  if (!GiveAttributes(r.fd.fd, r.attributes) || Posix().fchmod(r.fd.fd, s.st.st_mode & 07777) != 0)
    throw Failed<EFCreateError>(name);
  if (r.keepDate && !SetModificationTime(r.fd.fd, s.st)) throw Failed<EWriteError>();
  if (!r.TakeMine()) throw Failed<EFCreateError>(name);
}

void TReplacement::FlushContent() {
  if (!impl_->inPlace) impl_->Flush();  // a copy in place flushes with its record
}

bool TReplacement::PutInPlace() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  if (Contested(s)) throw EFCreateError(name);
  if (r.inPlace) {
    CopyInPlace(r, s, name);
    return false;
  }
  // What the exchange brings out must be the file that was read, as it
  // was. The old file stays under the temporary name until Finish(), which
  // looks for a writer that waits (one that found the old file in the
  // moment of the exchange has reached the lease by then) while the names
  // can still go back; before a plain rename, which leaves the old file no
  // name, it is looked for at once.
  r.Swap(name, [&](const struct stat& found) {
    if (!SameInode(found, s.st) || !SameSizeAndTime(found, s.st)) throw EReadError();
    if (!r.swapped && Contested(s)) throw EFCreateError(name);
  });
  return true;
}

void TReplacement::FlushFolder() {
  if (!SyncFolder(impl_->dir.fd)) throw Failed<EWriteError>();
}

bool TReplacement::Finish() {
  Impl& r = *impl_;
  const TSourceFile::Impl& s = source_.impl();
  // A writer that found the old file before the exchange has reached its
  // lease by now, the folder's flush later: the names go back, and it
  // writes into the file that carries the name.
  if (r.swapped && Contested(s)) {
    if (r.SwapBack()) SyncFolder(r.dir.fd);
    throw EFCreateError(source_.FileName());
  }
  const bool removed = r.swapped;
  r.RemoveOld();
  // One that opened the old file in the moment since writes into a file
  // that has no name any more: said, not hidden.
  if (!r.inPlace && s.leased && LeaseBroken(s.fd, F_RDLCK)) throw EReadError();
  r.Discard();
  return removed;
}

std::string TReplacement::FolderKey() const {
  Impl& r = *impl_;
  if (!r.folderKey.empty()) return r.folderKey;
  struct stat st = {};
  if (source_.Place().folder != nullptr)
    st = source_.Place().folder->impl().st;
  else if (Posix().fstat(r.dir.fd, &st) != 0)
    return std::to_string(r.dir.fd);
  return r.folderKey = IdentityOf(st);
}

std::string TReplacement::NewIdentity() const {
  struct stat st = {};
  if (impl_->mineTaken) return IdentityOf(impl_->mine);
  return impl_->fd.fd >= 0 && Posix().fstat(impl_->fd.fd, &st) == 0 ? IdentityOf(st) : "";
}

void TReplacement::Commit() {
  Prepare();
  FlushContent();
  if (PutInPlace()) FlushFolder();
  if (Finish()) SyncFolder(impl_->dir.fd);  // the old file's name gone for good
}

}  // namespace files
