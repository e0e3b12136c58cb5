/*
 * Walks a folder tree for -r and reports each entry to the sink as a chosen file, a skipped one
 * with its reason, or a failure. Walk opens the top folder, then Folder lists each level and
 * descends into subfolders, each opened from its parent's TFolder, carrying the path below the
 * top. Tests run in a fixed order, and --exclude is tested before the folder test, so an excluded
 * folder is never entered. A folder that cannot be opened or listed is reported, and the walk goes
 * on.
 */
#include "Walk.h"

#include <memory>

#include "Console.h"
#include "Glob.h"
#include "SysUtils.h"

namespace {

bool IsVersionControl(const std::string& name) {
  std::string lower = name;
  // With kWindowsConsole, ASCII letters are lowered first, so ".GIT" or ".Svn" is also skipped.
  if (kWindowsConsole)
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == ".git" || lower == ".hg" || lower == ".svn";
}

}  // namespace

void TWalk::Walk(const std::string& path) {
  std::shared_ptr<const files::TFolder> top;
  try {
    top = std::make_shared<files::TFolder>(path);
  } catch (const Exception& e) {
    sink_.Failed(e);
    return;
  }
  Folder(top, "");
}

bool TWalk::Matches(const std::vector<std::string>& globs, const std::string& name,
                    const std::string& path) const {
  const TGlobRules rules{kWindowsConsole, kWindowsConsole};
  for (const std::string& glob : globs) {
    const bool byPath = glob.find_first_of(kWindowsConsole ? "/\\" : "/") != std::string::npos;
    if (GlobMatches(glob, byPath ? path : name, rules)) return true;
  }
  return false;
}

void TWalk::Folder(const std::shared_ptr<const files::TFolder>& in, const std::string& below) {
  const files::TFolder& folder = *in;
  std::vector<files::TFolder::TEntry> entries;
  try {
    entries = folder.List();
  } catch (const Exception& e) {
    sink_.Failed(e);
    return;
  }
  using TKind = files::TFolder::TKind;
  for (const files::TFolder::TEntry& entry : entries) {
    const files::TPlace place(folder, entry.name);
    const std::string path = below + entry.name;  // '/' between folders on every system
    const auto skip = [&](const char* reason) { sink_.Skipped(place.Shown(), reason); };
    if (IsVersionControl(entry.name)) {
      skip("version control");
    } else if (entry.kind == TKind::kLink) {
      skip("symbolic link");
    } else if (entry.kind == TKind::kOther) {
      skip("no regular file");
    } else if (Matches(options_.exclude, entry.name, path)) {
      skip("excluded");
    } else if (entry.kind == TKind::kFolder) {
      std::shared_ptr<const files::TFolder> sub;
      try {
        sub = std::make_shared<files::TFolder>(folder, entry.name);
      } catch (const Exception& e) {
        sink_.Failed(e);
        continue;
      }
      Folder(sub, path + "/");
    } else if (files::IsJournalName(entry.name)) {
      skip("journal of an interrupted conversion");
    } else if (files::IsTemporaryFile(place)) {
      skip("temporary file of a conversion");
    } else if (!options_.include.empty() && !Matches(options_.include, entry.name, path)) {
      skip("not included");
    } else {
      // `in` is passed so a sink that keeps `place` keeps its folder open too.
      sink_.File(place, in);
    }
  }
}
