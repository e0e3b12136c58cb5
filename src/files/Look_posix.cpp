// POSIX files opened for a look that changes nothing (a check, the counts
// of line breaks): the file alone, looked at before it is opened, and the
// journal of an interrupted conversion looked for as the folder's listing
// tells.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "files/Files.h"
#include "files/Internal_posix.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"

namespace files {
namespace {

// The folder part of a name as given, with its last '/', and its last part.
std::pair<std::string, std::string> Parts(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// A name as given whose last part is no link: the kernel follows the links
// of its folder part, as for any open of the name, and the entry is the
// file. False (nothing held) where the last part is a link, or names a
// folder: those are resolved one by one (Resolve).
bool OpenNamed(const std::string& name, TFd& entry, struct stat& st) {
  const std::string last = Parts(name).second;
  if (last.empty() || last == "." || last == "..") return false;
  entry.fd = Posix().open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (entry.fd < 0) return false;
  if (Posix().fstat(entry.fd, &st) == 0 && !S_ISLNK(st.st_mode)) return true;
  entry.Close();
  return false;
}

}  // namespace

TSourceFile::TSourceFile(const TPlace& place, TLook)
    : place_(place), fileName_(place.Shown()), impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.look = true;
  // As for a conversion, nothing is opened for reading before its kind is
  // known: the entry is held by O_PATH first, never through a link in a
  // walked folder, and the very file it holds is opened.
  TFd entry;
  int dir = -1;
  const TFolder::Impl* folder = place.folder != nullptr ? &place.folder->impl() : nullptr;
  if (folder != nullptr) {
    dir = folder->fd;
    s.base = place.name;
    entry.fd = Posix().openat(dir, s.base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (entry.fd < 0 || Posix().fstat(entry.fd, &s.st) != 0) throw Failed<EFOpenError>(fileName_);
  } else if (OpenNamed(place.name, entry, s.st)) {
    dir = AT_FDCWD;
    s.base = place.name;  // its journal's folder: the name's folder part, as given
  } else {
    TResolved at;
    if (!Resolve(place, at)) throw Failed<EFOpenError>(fileName_);
    if (at.entry.fd < 0) throw FailedWith<EFOpenError>(ENOENT, fileName_);
    entry = std::move(at.entry);
    s.st = at.st;
    s.dir = std::move(at.dir);  // where its journal would be
    s.base = at.base;
    dir = s.dir.fd;
  }
  if (!S_ISREG(s.st.st_mode)) {
    const int reason = S_ISDIR(s.st.st_mode) ? EISDIR : S_ISLNK(s.st.st_mode) ? ELOOP : 0;
    throw FailedWith<EFOpenError>(reason, fileName_);
  }
  // A file on the device of its listed folder lies on that folder's file
  // system, which the walk has looked at; another one is a mount point.
  const bool sameDevice = folder != nullptr && folder->listed && folder->device == s.st.st_dev;
  if (!sameDevice && OfTheKernel(entry.fd)) throw FailedWith<EKernelFileError>(ENOTSUP, fileName_);
  // O_NONBLOCK: a write lease of a conversion that copies in place fails
  // the open at once.
  s.fd = Reopen(entry.fd, O_RDONLY | O_NONBLOCK, dir, s.base);
  if (s.fd < 0) throw Failed<EFOpenError>(fileName_);
}

bool HasInterruptedReplacement(const TSourceFile& looked) {
  const TSourceFile::Impl& s = looked.impl();
  const TPlace& place = looked.Place();
  // A file of several names may have been copied in place through another
  // one: its mark tells, and the whole look follows it.
  if (s.st.st_nlink < 2) {
    const TFolder::Impl* folder = place.folder != nullptr ? &place.folder->impl() : nullptr;
    if (folder != nullptr && folder->listed && folder->journals.empty()) return false;
    // A name as given without a folder held: the journal's name is taken
    // in the name's folder part, as the kernel finds it.
    const auto [prefix, base] =
        folder == nullptr && s.dir.fd < 0 ? Parts(s.base) : std::make_pair(std::string(), s.base);
    const std::vector<std::string> names = JournalNames(base);
    if (folder != nullptr && folder->listed) {
      const auto listed = [&](const std::string& name) {
        return std::find(folder->journals.begin(), folder->journals.end(), name) !=
               folder->journals.end();
      };
      if (std::none_of(names.begin(), names.end(), listed)) return false;
    } else {
      // Nothing has the journal's name: nothing to judge.
      const int dir = folder != nullptr ? folder->fd : s.dir.fd >= 0 ? s.dir.fd : AT_FDCWD;
      bool found = false;
      for (const std::string& name : names) {
        TFd there(Posix().openat(dir, (prefix + name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        if (there.fd < 0 && errno != ENOENT && errno != ENAMETOOLONG)
          throw Failed<EFOpenError>(looked.FileName());
        found = found || there.fd >= 0;
      }
      if (!found) return false;
    }
  }
  return HasInterruptedReplacement(place);
}

}  // namespace files
