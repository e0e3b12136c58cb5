// POSIX files: what a file carries besides its content, owner and mode
// (its access ACL, its extended attributes and its inode flags), read from
// the file that is replaced and given to the new one; and the access ACL's
// answer to whether another user may write a file.
#include <linux/fs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/Internal_posix.h"
#include "files/PosixCalls.h"

namespace files {
namespace {

const char kAccessAcl[] = "system.posix_acl_access";
const char kDefaultAcl[] = "system.posix_acl_default";

// The inode flags a new file is given as the old one had them: those a
// user may set on a regular file. Immutable and append-only cannot be kept
// (the file could not be replaced); the kernel keeps the rest (extents,
// inline data, encryption, verity) itself.
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOMP_FL |
                           FS_NOCOW_FL | FS_DAX_FL;

bool NoneHere(int code) { return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS; }

// The value of the attribute `name` of fd; false with errno (ENODATA: it
// has none). An O_PATH descriptor is read through /proc/self/fd.
bool Get(int fd, const char* name, std::string& value) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto get = [&](void* p, std::size_t n) {
    const ssize_t r = Posix().fgetxattr(fd, name, p, n);
    return r >= 0 || errno != EBADF ? r : Posix().getxattr(self.c_str(), name, p, n);
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t n = get(value.data(), value.size());
    if (n >= 0) return value.resize(static_cast<std::size_t>(n)), true;
    if (errno != ERANGE) return false;  // it grew meanwhile: once more
  }
  return false;
}

// ACL entries as the kernel stores them in the attribute: a version, then
// (tag, permissions, id) each, little-endian, sorted by tag and id.
constexpr std::size_t kAclHeader = 4, kAclEntry = 8;
enum : unsigned {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20,
  kWrite = 0x02
};

unsigned Le(const std::string& s, std::size_t at, int bytes) {
  unsigned v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

bool WellFormed(const std::string& acl) {
  return acl.size() >= kAclHeader && (acl.size() - kAclHeader) % kAclEntry == 0 &&
         Le(acl, 0, 4) == 2;
}

}  // namespace

bool ReadAttributes(int fd, TAttributes& a) {
  a = TAttributes();
  if (Posix().ioctlFlags(fd, FS_IOC_GETFLAGS, &a.flags) == 0)
    a.hasFlags = true;
  else if (errno != ENOTTY && errno != EINVAL && !NoneHere(errno))
    return false;
  std::string list;
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = Posix().flistxattr(fd, nullptr, 0);
    if (size < 0) return NoneHere(errno);
    if (size == 0) return true;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t n = Posix().flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE || attempt == 8) return false;
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::string name = list.c_str() + at;
    at += name.size() + 1;
    if (name.empty() || name == kDefaultAcl) continue;  // a folder's
    std::string value;
    if (!Get(fd, name.c_str(), value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (name == kAccessAcl) {
      a.hasAcl = true;
      a.acl = value;
    } else {
      a.others.emplace_back(name, value);
    }
  }
  return true;
}

bool Replaceable(const TAttributes& a) {
  return !a.hasFlags || (a.flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
}

bool GiveAccess(int fd, const TAttributes& a, bool withoutWrite) {
  if (!a.hasAcl) {
    // What the folder's default ACL gave the new file goes.
    return Posix().fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || NoneHere(errno);
  }
  std::string acl = a.acl;
  if (withoutWrite && WellFormed(acl)) {
    for (std::size_t at = kAclHeader + 2; at < acl.size(); at += kAclEntry)
      acl[at] = static_cast<char>(static_cast<unsigned char>(acl[at]) & ~kWrite);
  }
  return Posix().fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0;
}

bool GiveFlags(int fd, const TAttributes& a) {
  if (!a.hasFlags) return true;
  int now = 0;
  if (Posix().ioctlFlags(fd, FS_IOC_GETFLAGS, &now) != 0)
    return (a.flags & kKeptFlags) == 0 && (errno == ENOTTY || NoneHere(errno));
  int wanted = (now & ~kKeptFlags) | (a.flags & kKeptFlags);
  return wanted == now || Posix().ioctlFlags(fd, FS_IOC_SETFLAGS, &wanted) == 0;
}

bool GiveAttributes(int fd, const TAttributes& a) {
  for (const auto& [name, value] : a.others) {
    if (Posix().fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    // The system's and the administrator's own (security.*, trusted.*)
    // stay with the old file where the running user may not set them; a
    // user's may be set by whoever may write the file, and are kept.
    const bool users = name.compare(0, 5, "user.") == 0;
    if (users || (errno != EPERM && errno != EACCES && !NoneHere(errno))) return false;
  }
  return true;
}

bool AccessAcl(int fd, std::string& acl) {
  if (Get(fd, kAccessAcl, acl)) return WellFormed(acl) || (errno = EINVAL, false);
  acl.clear();
  return errno == ENODATA || NoneHere(errno);
}

bool LetsWrite(const std::string& acl, const struct stat& file, uid_t uid,
               const std::vector<gid_t>& groups) {
  const auto member = [&](gid_t g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
  };
  if (uid == file.st_uid) return (file.st_mode & S_IWUSR) != 0;
  if (acl.empty()) {
    if (member(file.st_gid)) return (file.st_mode & S_IWGRP) != 0;
    return (file.st_mode & S_IWOTH) != 0;
  }
  // As the kernel: a named user's entry decides for that user; else any
  // group entry of the user's that grants it; else, in none of them, the
  // entry for others. The mask limits all but the owner's and others'.
  unsigned mask = 7;
  for (std::size_t at = kAclHeader; at < acl.size(); at += kAclEntry)
    if (Le(acl, at, 2) == kMask) mask = Le(acl, at + 2, 2);
  bool inGroup = false;
  for (std::size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
    const unsigned tag = Le(acl, at, 2), perm = Le(acl, at + 2, 2), id = Le(acl, at + 4, 4);
    if (tag == kUser && id == uid) return (perm & mask & kWrite) != 0;
    if ((tag == kGroupObj && member(file.st_gid)) || (tag == kGroup && member(id))) {
      inGroup = true;
      if ((perm & mask & kWrite) != 0) return true;
    }
    if (tag == kOther) return !inGroup && (perm & kWrite) != 0;
  }
  return false;
}

}  // namespace files
