/*
 * Walks a folder tree depth first, keeping one TLevel for each folder on the way down and pulling
 * one entry at a time with Step() until no level is left. Each entry is checked in a fixed order:
 * version control names first, then links and other kinds, then --exclude. Only then is a folder
 * entered or a file handed to the sink. open_ counts the levels that do not rest. Enter() lets the
 * upper ones rest once open_ reaches kOpenLevels. On the way back up, Step() and ResumeByNames()
 * open a resting folder again before the level below it is left.
 */
#include "tree/Walk.h"

#include <algorithm>
#include <memory>

#include "files/Console.h"
#include "rtl/SysUtils.h"
#include "tree/Glob.h"

const char kKernelFileSystem[] = "a file system of the kernel's";

namespace {

// Under Windows conventions the name is lowered in ASCII only, so ".Git" is caught as well. A file
// of that name is skipped just like a folder.
bool IsVersionControl(const std::string& name) {
  std::string lower = name;
  if (kWindowsConventions)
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
  // Cleared so that one TWalk can walk several paths in turn. If the top folder cannot be listed,
  // Enter() pushes nothing and the loop below never runs.
  levels_.clear();
  open_ = 0;
  Enter(top, "");
  while (!levels_.empty()) Step();
}

std::string TWalk::PathOf(const std::string& name) const {
  std::string path;
  // Starts at 1 because the walked folder's own level has the empty name. With levels "", "src"
  // and "tree", the entry "Walk.cpp" gives "src/tree/Walk.cpp".
  for (std::size_t i = 1; i < levels_.size(); ++i) path += levels_[i].name + "/";
  return path + name;
}

bool TWalk::Matches(const std::vector<std::string>& globs, const std::string& name) const {
  const TGlobRules rules{kWindowsConventions, kWindowsConventions};
  for (const std::string& glob : globs) {
    const bool byPath = glob.find_first_of(kWindowsConventions ? "/\\" : "/") != std::string::npos;
    if (GlobMatches(glob, byPath ? PathOf(name) : name, rules)) return true;
  }
  return false;
}

void TWalk::Enter(std::shared_ptr<const files::TFolder> folder, const std::string& name) {
  TLevel level{std::move(folder), name, {}, 0};
  try {
    level.entries = level.folder->List();
  } catch (const Exception& e) {
    sink_.Failed(e);
    return;
  }
  if (open_ >= kOpenLevels) {
    // Those above the lowest few rest, once no file in them is in use.
    sink_.Settle();
    // Level 0 never rests, and the lowest kOpenLevels / 4 stay open. With 32 levels all open,
    // levels 1 to 23 rest and open_ falls to 9 before this one is pushed. A folder that stays open
    // after Rest() is still counted.
    for (std::size_t i = std::max<std::size_t>(levels_.size() - open_, 1);
         i + kOpenLevels / 4 < levels_.size(); ++i) {
      if (levels_[i].folder->Resting()) continue;
      levels_[i].folder->Rest();
      if (levels_[i].folder->Resting()) --open_;
    }
  }
  levels_.push_back(std::move(level));
  ++open_;
}

void TWalk::ResumeByNames(std::size_t resting) {
  // Climbs to the lowest level still open, then reopens each level below it by name. A level
  // passed on the way is let rest again, so only `resting` ends up counted as open.
  std::size_t from = resting;
  while (levels_[from].folder->Resting()) --from;  // the walked folder never rests
  for (std::size_t i = from + 1; i <= resting; ++i) {
    try {
      levels_[i].folder->ResumeIn(*levels_[i - 1].folder);
      if (i - 1 > from) levels_[i - 1].folder->Rest();  // on the way only
      if (i == resting) ++open_;
    } catch (const Exception& e) {
      // Moved meanwhile: nothing more of it or of those below is walked.
      sink_.Failed(e);
      if (i - 1 > from) ++open_;  // the lowest once the caller has left this one
      // Drops the levels below the failed one. The caller's Leave() then removes the failed level
      // itself.
      Leave(i + 1);
      return;
    }
  }
}

void TWalk::Leave(std::size_t level) {
  for (std::size_t i = level; i < levels_.size(); ++i)
    if (!levels_[i].folder->Resting()) --open_;
  levels_.resize(level);
}

void TWalk::Step() {
  TLevel& level = levels_.back();
  if (level.next == level.entries.size()) {
    // Back up: the folder above is opened again where it rests, through
    // "..", or where that is another folder now (this one has been moved),
    // by the names from the walked folder down.
    const std::size_t above = levels_.size() - 2;
    // `above` is used only when there are at least two levels. The folder above is reopened before
    // this level is left, so that a level which does not rest is always there to resume from.
    if (levels_.size() > 1 && levels_[above].folder->Resting()) {
      try {
        levels_[above].folder->Resume(*level.folder);
        ++open_;
      } catch (const Exception&) {
        ResumeByNames(above);
      }
    }
    Leave(levels_.size() - 1);
    return;
  }
  // Holds its own pointer because Enter() may grow levels_ and leave `level` dangling, while
  // sink_.File() still needs the folder.
  const std::shared_ptr<const files::TFolder> in = level.folder;
  const files::TFolder& folder = *in;
  // Copied, not referenced, because the next line may clear the listing.
  const files::TFolder::TEntry entry = level.entries[level.next++];
  // Frees the listing as soon as its last entry is taken. next == size == 0 then makes the next
  // Step() back up.
  if (level.next == level.entries.size()) level = {level.folder, level.name, {}, 0};  // done
  const files::TPlace place(folder, entry.name);
  const auto skip = [&](const char* reason) { sink_.Skipped(place.Shown(), reason); };
  using TKind = files::TFolder::TKind;
  if (IsVersionControl(entry.name)) {
    skip("version control");
  } else if (entry.kind == TKind::kLink) {
    skip("symbolic link");
  } else if (entry.kind == TKind::kOther) {
    skip("no regular file");
  } else if (Matches(patterns_.exclude, entry.name)) {
    skip("excluded");
  } else if (entry.kind == TKind::kFolder) {
    std::shared_ptr<const files::TFolder> sub;
    try {
      sub = std::make_shared<files::TFolder>(folder, entry.name);
    } catch (const files::EKernelFileError&) {
      return skip(kKernelFileSystem);
    } catch (const Exception& e) {
      return sink_.Failed(e);
    }
    Enter(std::move(sub), entry.name);
  } else if (files::IsJournalName(entry.name)) {
    skip("journal of an interrupted conversion");
  } else if (files::IsTemporaryFile(place)) {
    skip("temporary file of a conversion");
  } else if (!patterns_.include.empty() && !Matches(patterns_.include, entry.name)) {
    skip("not included");
  } else {
    sink_.File(place, in);
  }
}
