// POSIX places: a name is resolved once, to a folder held open and a name
// in it; from then on every call goes through those descriptors, so that
// a name swapped for a link, or a folder for another, after the open leads
// nowhere else. Nothing is opened for reading or writing before its kind
// is known: a FIFO, a device or a link is looked at, never opened.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/Internal_posix.h"
#include "files/PosixCalls.h"

namespace files {
namespace {

// Links followed in a row before the name counts as a loop, as the kernel
// counts them.
constexpr int kMaxLinks = 40;

constexpr int kPathFlags = O_PATH | O_CLOEXEC;

// The target of the link that `fd` (O_PATH) holds; false with errno.
bool ReadLink(int fd, std::string& target) {
  char buf[4096];
  const ssize_t n = Posix().readlinkat(fd, "", buf, sizeof buf);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == sizeof buf) return errno = ENAMETOOLONG, false;
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

// Splits a name into its folder part, with its last '/', and its last part.
void Split(const std::string& name, std::string& folder, std::string& last) {
  const std::size_t slash = name.rfind('/');
  folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  last = slash == std::string::npos ? name : name.substr(slash + 1);
}

// The kernel's own file systems: their files are views of its state, and
// some change it when read. (devtmpfs is a tmpfs, and holds devices.)
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC,  TRACEFS_MAGIC,        SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,   PSTOREFS_MAGIC,       EFIVARFS_MAGIC,
    SELINUX_MAGIC,      SMACK_MAGIC,         BINFMTFS_MAGIC, RDTGROUP_SUPER_MAGIC, NSFS_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
};

}  // namespace

bool OfTheKernel(int fd, unsigned long* type) {
  struct statfs st = {};
  if (type != nullptr) *type = 0;
  if (Posix().fstatfs(fd, &st) != 0) return false;
  if (type != nullptr) *type = static_cast<unsigned long>(st.f_type);
  for (const unsigned long type : kKernelFileSystems)
    if (static_cast<unsigned long>(st.f_type) == type) return true;
  return false;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

std::string IdentityOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

namespace {

// The links of the name's last part one by one, each relative to the
// folder of the link (Resolve).
bool FollowLinks(std::string name, TResolved& r) {
  TFd from;  // the folder of the last link; none: the current folder
  for (int links = 0;; ++links) {
    std::string folder, last;
    Split(name, folder, last);
    if (last.empty() || last == "." || last == "..") {  // a folder's name, or none
      struct stat st = {};
      if (Posix().fstatat(from.fd >= 0 ? from.fd : AT_FDCWD, name.c_str(), &st, 0) != 0)
        return false;
      return errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR, false;
    }
    TFd dir(Posix().openat(from.fd >= 0 ? from.fd : AT_FDCWD, folder.empty() ? "." : folder.c_str(),
                           kPathFlags | O_DIRECTORY, 0));
    if (dir.fd < 0) return links > 0 && errno == ENOENT;  // the link leads nowhere
    TFd entry(Posix().openat(dir.fd, last.c_str(), kPathFlags | O_NOFOLLOW, 0));
    struct stat st = {};
    if (entry.fd < 0) {
      if (errno != ENOENT) return false;
      if (links == 0) {  // nothing of that name
        r.dir = TDirFd(std::move(dir));
        r.base = last;
      }
      return true;  // a link that leads nowhere: the link itself, as found last time round
    }
    if (Posix().fstat(entry.fd, &st) != 0) return false;
    r.dir = TDirFd(std::move(dir));
    r.base = last;
    r.entry = std::move(entry);
    r.st = st;
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) return errno = ELOOP, false;
    if (!ReadLink(r.entry.fd, name)) return false;
    from.fd = Posix().openat(r.dir.fd, ".", kPathFlags | O_DIRECTORY, 0);
    if (from.fd < 0) return false;
  }
}

}  // namespace

bool Resolve(const TPlace& place, TResolved& r) {
  if (place.folder != nullptr) {
    r.dir = TDirFd::Borrowed(place.folder->impl().fd);
    r.base = place.name;
    r.entry.fd = Posix().openat(r.dir.fd, r.base.c_str(), kPathFlags | O_NOFOLLOW, 0);
    if (r.entry.fd < 0) return errno == ENOENT;
    return Posix().fstat(r.entry.fd, &r.st) == 0;
  }
  // The kernel follows the name's links first, as for any open of it, with
  // its protections (fs.protected_symlinks: no other user's link in a
  // sticky folder that others may write, whatever the running user may
  // do): a link it refuses is refused, and the links followed one by one
  // must come to the file it came to, or, where it found nothing, to none.
  TFd kernel(Posix().openat(AT_FDCWD, place.name.c_str(), kPathFlags, 0));
  if (kernel.fd < 0 && errno != ENOENT) return false;
  if (!FollowLinks(place.name, r)) return false;
  const bool file = r.entry.fd >= 0 && !S_ISLNK(r.st.st_mode);
  struct stat st = {};
  if (file != (kernel.fd >= 0) ||
      (file && (Posix().fstat(kernel.fd, &st) != 0 || !SameInode(st, r.st))))
    return errno = EAGAIN, false;  // the name led elsewhere in the meantime
  return true;
}

bool MayCreateOver(int dir, const struct stat& file) {
  TFd level(Posix().open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC, 0));
  char text[8] = {};
  if (level.fd < 0 || Posix().read(level.fd, text, sizeof text - 1) <= 0 || text[0] == '0')
    return true;
  struct stat folder = {};
  if (Posix().fstat(dir, &folder) != 0) return false;
  if ((folder.st_mode & S_ISVTX) == 0 || file.st_uid == folder.st_uid ||
      file.st_uid == Posix().geteuid())
    return true;
  return (folder.st_mode & S_IWOTH) == 0 && ((folder.st_mode & S_IWGRP) == 0 || text[0] == '1');
}

int Reopen(int fd, int flags, int dir, const std::string& base) {
  flags |= O_CLOEXEC | O_NOCTTY;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int again = Posix().open(self.c_str(), flags, 0);
  if (again >= 0 || errno != ENOENT) return again;
  // No /proc: by the name, which must still be that of the file.
  TFd named(Posix().openat(dir, base.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, 0));
  struct stat was = {}, now = {};
  if (named.fd < 0) return -1;
  if (Posix().fstat(fd, &was) != 0 || Posix().fstat(named.fd, &now) != 0) return -1;
  if (!SameInode(was, now)) return errno = 0, -1;
  const int opened = named.fd;
  named.fd = -1;
  return opened;
}

int OpenFolder(int dir) { return Posix().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }

}  // namespace files
