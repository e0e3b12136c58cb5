// POSIX files: the output file of a conversion into another file, put in
// place by a rename like a replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Files.h"
#include "Internal_posix.h"
#include "PosixCalls.h"
#include "SysUtils.h"
#include "Temporary_posix.h"

namespace files {

struct TOutputFile::Impl : TTemporary {
  bool existed = false;
  struct stat old = {};  // of the file it replaces
  bool keepDate = false;
};

TOutputFile::TOutputFile(const std::string& fileName, const TSourceFile& source, bool keepDate)
    : source_(source), fileName_(fileName), impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  o.keepDate = keepDate;
  if (!OpenPlace(fileName, o.dir, o.base)) {
    if (errno != ENOENT) throw Failed<EFCreateError>(fileName);
    // A new file (or a link that leads nowhere, which it replaces), in
    // the folder its name gives.
    const std::size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
    o.base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (o.base.empty()) throw FailedWith<EFCreateError>(EISDIR, fileName);
    o.dir.fd = Posix().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (o.dir.fd < 0) throw Failed<EFCreateError>(fileName);
  }
  o.existed = Posix().fstatat(o.dir.fd, o.base.c_str(), &o.old, AT_SYMLINK_NOFOLLOW) == 0;
  if (o.existed) {
    if (!S_ISREG(o.old.st_mode))
      throw FailedWith<EFCreateError>(S_ISDIR(o.old.st_mode) ? EISDIR : 0, fileName);
    // As a file converted in place: no write bit is read-only, also for root.
    if ((o.old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      throw FailedWith<EFCreateError>(EACCES, fileName);
    if (Posix().faccessat(o.dir.fd, o.base.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
      throw Failed<EFCreateError>(fileName);
  }
  // A file that is there keeps its mode, given at the end; until then the
  // content is readable by no one else.
  if (!o.Create(o.existed ? 0600 : source.impl().st.st_mode & 0777))
    throw Failed<EFCreateError>(fileName);
  if (o.existed) Posix().fchown(o.fd.fd, o.old.st_uid, o.old.st_gid);  // where it can be given
}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

void TOutputFile::Commit() {
  Impl& o = *impl_;
  const TSourceFile::Impl& s = source_.impl();
  if (!o.flush.Stop()) throw FailedWith<EWriteError>(o.flush.Error());
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  if (o.existed && Posix().fchmod(o.fd.fd, o.old.st_mode & 07777) != 0)
    throw Failed<EFCreateError>(fileName_);
  if (o.keepDate && !SetModificationTime(o.fd.fd, s.st)) throw Failed<EWriteError>();
  o.PutInPlace(fileName_);
  o.Discard();
}

}  // namespace files
