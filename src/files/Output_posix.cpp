// POSIX files: the output file of a conversion into another file, put in
// place by a rename like a replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/PosixCalls.h"
#include "files/Temporary_posix.h"
#include "rtl/SysUtils.h"

namespace files {

struct TOutputFile::Impl : TTemporary {
  bool found = false;    // something has the name: a file, or a link that leads nowhere
  bool existed = false;  // a file
  struct stat old = {};  // of what it replaces
  bool keepDate = false;
  TAttributes attributes;  // of what it replaces
};

TOutputFile::TOutputFile(const std::string& fileName, const TSourceFile& source, bool keepDate)
    : source_(source), fileName_(fileName), impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  o.keepDate = keepDate;
  // Resolved once: a link is followed now, and what it led to is what is
  // replaced; a link that leads nowhere is replaced itself.
  TResolved at;
  if (!Resolve(fileName, at)) throw Failed<EFCreateError>(fileName);
  o.dir = TDirFd(TFd(OpenFolder(at.dir.fd)));
  if (o.dir.fd < 0) throw Failed<EFCreateError>(fileName);
  o.base = at.base;
  o.found = at.entry.fd >= 0;
  o.old = at.st;
  o.existed = o.found && !S_ISLNK(o.old.st_mode);
  if (o.existed) {
    if (!S_ISREG(o.old.st_mode))
      throw FailedWith<EFCreateError>(S_ISDIR(o.old.st_mode) ? EISDIR : 0, fileName);
    // As a file converted in place: no write bit is read-only, also for root.
    if ((o.old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      throw FailedWith<EFCreateError>(EACCES, fileName);
    if (Posix().faccessat(o.dir.fd, o.base.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
      throw Failed<EFCreateError>(fileName);
    // Where the kernel would not let an open with O_CREAT write into it
    // (another user's file in a sticky folder), its content is not given
    // to that file's owner either.
    if (!MayCreateOver(at.dir.fd, o.old)) throw FailedWith<EFCreateError>(EACCES, fileName);
    // Its ACL, attributes and flags go to the new file; an immutable or
    // append-only file is left as it is.
    TFd old(Reopen(at.entry.fd, O_RDONLY | O_NONBLOCK, o.dir.fd, o.base));
    if (old.fd < 0 || !ReadAttributes(old.fd, o.attributes)) throw Failed<EFCreateError>(fileName);
    if (!Replaceable(o.attributes)) throw FailedWith<EFCreateError>(EPERM, fileName);
  }
  // A file that is there keeps its mode, given at the end; until then the
  // content is readable by no one else.
  if (!o.Create(o.existed ? 0600 : source.impl().st.st_mode & 0777))
    throw Failed<EFCreateError>(fileName);
  if (o.existed) {
    Posix().fchown(o.fd.fd, o.old.st_uid, o.old.st_gid);  // where it can be given
    if (!GiveAccess(o.fd.fd, o.attributes, false) || !GiveFlags(o.fd.fd, o.attributes))
      throw Failed<EFCreateError>(fileName);
  }
}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

void TOutputFile::Commit() {
  Impl& o = *impl_;
  const TSourceFile::Impl& s = source_.impl();
  if (!o.flush.Stop()) throw FailedWith<EWriteError>(o.flush.Error());
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  if (o.existed && (!GiveAttributes(o.fd.fd, o.attributes) ||
                    Posix().fchmod(o.fd.fd, o.old.st_mode & 07777) != 0))
    throw Failed<EFCreateError>(fileName_);
  if (o.keepDate && !SetModificationTime(o.fd.fd, s.st)) throw Failed<EWriteError>();
  // Only what was there is replaced, as it was: a program that wrote the
  // file meanwhile, or put another in its place, keeps it.
  const auto unchanged = [&](const struct stat& now) {
    if (!SameInode(now, o.old) || !SameSizeAndTime(now, o.old)) throw EFCreateError(fileName_);
  };
  o.PutInPlace(fileName_, o.found ? TTemporary::TCheck(unchanged) : nullptr);
  o.Discard();
}

}  // namespace files
