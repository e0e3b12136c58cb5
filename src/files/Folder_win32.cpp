// Windows folders for a walk. Win32 opens nothing relative to a folder: each
// level is held open without delete sharing, so that it cannot be renamed
// or replaced while the walk is in it, and one that a link (a symbolic link
// or a junction) has taken the place of is not entered. The wildcards of
// the console's programs.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {
namespace {

// "The create operation stopped after reaching a symbolic link."
constexpr DWORD kStoppedOnLink = 681;

// Reparse points that lead elsewhere. Wine shows a Linux symbolic link to a
// folder as a reparse point of tag 0; other tags (files kept in a cloud,
// for one) are the files themselves.
bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0);
}

// Opens a folder and holds it; a link in its place is refused when
// `followLinks` is false. Raises EFOpenError naming `shown`.
HANDLE OpenFolder(const std::string& path, const std::string& shown, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = Win32().CreateFileW(
      WideText(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Failed<EFOpenError>(shown);
  FILE_ATTRIBUTE_TAG_INFO info = {};
  DWORD error = 0;
  if (!Win32().GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
    error = GetLastError();
  else if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    error = ERROR_DIRECTORY;
  else if (!followLinks && IsLink(info.FileAttributes, info.ReparseTag))
    error = kStoppedOnLink;
  if (error != 0) {
    Win32().CloseHandle(h);
    throw FailedWith<EFOpenError>(error, shown);
  }
  return h;
}

}  // namespace

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || FolderOf(folder) == folder) return folder + name;
  return folder + "\\" + name;
}

std::string TPlace::Shown() const { return folder ? Join(folder->ShownName(), name) : name; }

TFolder::TFolder(const std::string& path)
    : shown_(std::make_shared<const TName>(nullptr, path)), impl_(std::make_unique<Impl>()) {
  impl_->h = OpenFolder(path, path, true);
}

TFolder::TFolder(const TFolder& parent, const std::string& name)
    : shown_(std::make_shared<const TName>(parent.shown_, name)), impl_(std::make_unique<Impl>()) {
  const std::string shown = ShownName();
  impl_->h = OpenFolder(shown, shown, false);
}

std::string TFolder::ShownName() const {
  std::vector<const std::string*> names;
  for (const TName* n = shown_.get(); n != nullptr; n = n->above.get()) names.push_back(&n->name);
  std::string shown = *names.back();
  for (auto n = names.rbegin() + 1; n != names.rend(); ++n) {
    if (n != names.rbegin() + 1) {
      shown += '\\';
      shown += **n;
    } else {
      shown = Join(shown, **n);  // after a drive or a root, no separator
    }
  }
  return shown;
}

// The paths of Windows end long before a walk could hold too many handles.
void TFolder::Rest() const {}
void TFolder::Resume(const TFolder&) const {}
void TFolder::ResumeIn(const TFolder&) const {}
bool TFolder::Resting() const { return false; }

TFolder::~TFolder() {
  if (impl_->h != INVALID_HANDLE_VALUE) Win32().CloseHandle(impl_->h);
}

std::vector<TFolder::TEntry> TFolder::List() const {
  // Zeroed: Wine never writes dwReserved0, which then reads as the tag 0
  // of its links (Windows always writes it).
  WIN32_FIND_DATAW data{};
  const std::string shown = ShownName();
  const HANDLE find = Win32().FindFirstFileW(WideText(Join(shown, "*")).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) throw Failed<EFOpenError>(shown);
  std::vector<TEntry> entries;
  do {
    const std::string name = TextOfWide(data.cFileName);
    if (name == "." || name == "..") continue;
    const DWORD a = data.dwFileAttributes;
    // dwReserved0 holds a reparse point's tag.
    const TKind kind = IsLink(a, data.dwReserved0)           ? TKind::kLink
                       : (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TKind::kFolder
                       : (a & FILE_ATTRIBUTE_DEVICE) != 0    ? TKind::kOther
                                                             : TKind::kFile;
    entries.push_back({name, kind});
  } while (Win32().FindNextFileW(find, &data));
  const DWORD error = GetLastError();
  Win32().FindClose(find);
  if (error != ERROR_NO_MORE_FILES) throw FailedWith<EFOpenError>(error, shown);
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
  return entries;
}

bool IsFolder(const std::string& name) {
  const DWORD a = Win32().GetFileAttributesW(WideText(name).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* names[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    THandle h(Win32().CreateFileW(WideText(*names[i]).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(h.h, &info[i]))
      return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::string FileIdentity(const TPlace& place) {
  const std::string path =
      place.folder != nullptr ? Join(place.folder->ShownName(), place.name) : place.name;
  const DWORD noLink = place.folder != nullptr ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  THandle h(Win32().CreateFileW(WideText(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | noLink, nullptr));
  BY_HANDLE_FILE_INFORMATION info = {};
  if (h.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(h.h, &info)) return "";
  return IdentityOf(info);
}

std::vector<std::string> ExpandWildcards(const std::string& name, bool folders) {
  const std::string folder = FolderOf(name);
  if (name.find_first_of("*?", folder.size()) == std::string::npos) return {name};
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  const HANDLE find = Win32().FindFirstFileW(WideText(name).c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string found = TextOfWide(data.cFileName);
      if (found == "." || found == "..") continue;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !folders) continue;
      names.push_back(folder + found);
      data = WIN32_FIND_DATAW{};
    } while (Win32().FindNextFileW(find, &data));
    Win32().FindClose(find);
  }
  if (names.empty()) return {name};
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace files
