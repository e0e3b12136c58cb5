// POSIX folders for a walk: every level below the named one is opened
// relative to its parent with O_NOFOLLOW, and so is every file in it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"

namespace files {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

TFolder::TKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TFolder::TKind::kFile;
  if (S_ISDIR(mode)) return TFolder::TKind::kFolder;
  if (S_ISLNK(mode)) return TFolder::TKind::kLink;
  return TFolder::TKind::kOther;
}

// Local file systems, which give a file made in a folder the maker's owner
// and its group or the folder's (never another, as a network file system
// may, or a FUSE one that sets owners of its own).
constexpr unsigned long kLocalFileSystems[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,
                                               TMPFS_MAGIC};

// The folder's descriptor and what it is, refused when it is one of the
// kernel's own.
void Opened(TFolder::Impl& f, int fd, const TFolder& folder) {
  if (fd < 0) {
    const int code = errno;
    throw FailedWith<EFOpenError>(code, folder.ShownName());
  }
  if (Posix().fstat(fd, &f.st) != 0) {
    const int code = errno;
    Posix().close(fd);
    throw FailedWith<EFOpenError>(code, folder.ShownName());
  }
  unsigned long type = 0;
  if (OfTheKernel(fd, &type)) {
    Posix().close(fd);
    throw FailedWith<EKernelFileError>(ENOTSUP, folder.ShownName());
  }
  f.fd = fd;
  // The group is the running user's or the folder's (set-group-ID, or a
  // mount option): certain where the two are one.
  for (const unsigned long local : kLocalFileSystems) {
    if (type != local) continue;
    f.madeUid = Posix().geteuid();
    f.madeGid = Posix().getegid();
    f.madeKnown = f.madeGid == f.st.st_gid;
  }
}

}  // namespace

std::string TPlace::Shown() const { return folder ? Join(folder->ShownName(), name) : name; }

TFolder::TFolder(const std::string& path)
    : shown_(std::make_shared<const TName>(nullptr, path)), impl_(std::make_unique<Impl>()) {
  Opened(*impl_, Posix().open(path.c_str(), kFolderFlags, 0), *this);
}

TFolder::TFolder(const TFolder& parent, const std::string& name)
    : shown_(std::make_shared<const TName>(parent.shown_, name)), impl_(std::make_unique<Impl>()) {
  // A link in the folder's place fails with ELOOP or ENOTDIR.
  Opened(*impl_, Posix().openat(parent.impl().fd, name.c_str(), kFolderFlags | O_NOFOLLOW, 0),
         *this);
}

std::string TFolder::ShownName() const {
  std::vector<const std::string*> names;
  for (const TName* n = shown_.get(); n != nullptr; n = n->above.get()) names.push_back(&n->name);
  std::string shown = *names.back();
  for (auto n = names.rbegin() + 1; n != names.rend(); ++n) {
    if (!shown.empty() && shown.back() != '/') shown += '/';
    shown += **n;
  }
  return shown;
}

void TFolder::Rest() const {
  Impl& f = *impl_;
  if (f.fd < 0) return;
  Posix().close(f.fd);
  f.fd = -1;
}

namespace {

// Opens `name` in `dir` for the resting folder `f`, which it must be.
void OpenAgain(TFolder::Impl& f, int dir, const char* name, int flags, const TFolder& folder) {
  if (dir < 0) throw FailedWith<EFOpenError>(EBADF, folder.ShownName());
  const int fd = Posix().openat(dir, name, kFolderFlags | flags, 0);
  struct stat st = {};
  if (fd < 0 || Posix().fstat(fd, &st) != 0 || !SameInode(st, f.st)) {
    const int code = fd < 0 ? errno : ENOENT;
    if (fd >= 0) Posix().close(fd);
    throw FailedWith<EFOpenError>(code, folder.ShownName());
  }
  f.fd = fd;
}

}  // namespace

void TFolder::Resume(const TFolder& child) const {
  if (impl_->fd < 0) OpenAgain(*impl_, child.impl().fd, "..", 0, *this);
}

void TFolder::ResumeIn(const TFolder& parent) const {
  if (impl_->fd < 0) OpenAgain(*impl_, parent.impl().fd, shown_->name.c_str(), O_NOFOLLOW, *this);
}

bool TFolder::Resting() const { return impl_->fd < 0; }

TFolder::~TFolder() {
  if (impl_->fd >= 0) Posix().close(impl_->fd);
}

std::vector<TFolder::TEntry> TFolder::List() const {
  // A descriptor of its own: closedir() closes it.
  const int fd = Posix().openat(impl_->fd, ".", kFolderFlags, 0);
  if (fd < 0) {
    const int code = errno;
    throw FailedWith<EFOpenError>(code, ShownName());
  }
  DIR* const d = Posix().fdopendir(fd);
  if (d == nullptr) {
    const int code = errno;
    const EFOpenError e = FailedWith<EFOpenError>(code, ShownName());
    Posix().close(fd);
    throw e;
  }
  std::vector<TEntry> entries;
  std::vector<std::string> journals;
  struct stat self = {};
  const bool known = Posix().fstat(fd, &self) == 0;
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* e = Posix().readdir(d);
    if (e == nullptr) {
      error = errno;
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TKind kind;
    switch (e->d_type) {
      case DT_REG:
        kind = TKind::kFile;
        break;
      case DT_DIR:
        kind = TKind::kFolder;
        break;
      case DT_LNK:
        kind = TKind::kLink;
        break;
      case DT_UNKNOWN: {  // the file system does not say: asked of the entry
        struct stat st = {};
        kind = Posix().fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(st.st_mode)
                                                                                : TKind::kOther;
        break;
      }
      default:
        kind = TKind::kOther;
    }
    if (IsJournalName(name)) journals.push_back(name);
    entries.push_back({name, kind});
  }
  Posix().closedir(d);
  if (error != 0) throw FailedWith<EFOpenError>(error, ShownName());
  impl_->listed = known;
  impl_->device = self.st_dev;
  impl_->journals = std::move(journals);
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
  return entries;
}

bool IsFolder(const std::string& name) {
  struct stat st = {};
  return Posix().fstatat(AT_FDCWD, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a = {}, b = {};
  return Posix().fstatat(AT_FDCWD, first.c_str(), &a, 0) == 0 &&
         Posix().fstatat(AT_FDCWD, second.c_str(), &b, 0) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string FileIdentity(const TPlace& place) {
  struct stat st = {};
  const int found =
      place.folder != nullptr
          ? Posix().fstatat(place.folder->impl().fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
          : Posix().fstatat(AT_FDCWD, place.name.c_str(), &st, 0);
  return found == 0 ? IdentityOf(st) : "";
}

std::vector<std::string> ExpandWildcards(const std::string& name, bool) { return {name}; }

}  // namespace files
