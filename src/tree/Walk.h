// The walk of -r through a folder named on the command line: its entries in
// the order of their names' bytes, each folder's before going on with the
// next entry. Version control folders (.git, .hg, .svn; also such files)
// and symbolic links are not followed, nor is anything but a folder or a
// regular file, nor the kernel's own file systems (/proc, /sys...);
// --exclude leaves out files and folders, --include chooses files. Each
// level is opened relative to the one above, never through a link
// (files::TFolder).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/Files.h"

class Exception;

// Why a walk skips a folder or file of the kernel's own file systems
// (files::EKernelFileError); one named on the command line fails.
extern const char kKernelFileSystem[];

// The patterns that choose a walk's files (Glob.h): a file is chosen when
// some pattern of `include` matches it, or `include` is empty, and none of
// `exclude` does; a folder that a pattern of `exclude` matches is not
// entered. A pattern with a '/' matches the path below the walked folder,
// any other the entry's name.
struct TWalkPatterns {
  std::vector<std::string> include, exclude;
};

// What the walk finds.
class TWalkSink {
 public:
  virtual ~TWalkSink() = default;
  // A file chosen: to convert or check. `folder` holds the folder that the
  // place lies in, for a sink that keeps the place beyond the call.
  virtual void File(const files::TPlace& file, std::shared_ptr<const files::TFolder> folder) = 0;
  virtual void Skipped(const std::string& name, const std::string& reason) = 0;
  // A folder that cannot be opened or listed.
  virtual void Failed(const Exception& e) = 0;
  // Returns once no file given to File() is in use any more: the folders
  // above are then let rest (files::TFolder::Rest), in a walk deeper than
  // kOpenLevels.
  virtual void Settle() {}
};

// The most folders of a walk held open at a time: deeper down, all but the
// lowest few rest, and each is opened again on the way back up, so that
// however deep a tree is, the walk holds few descriptors, and a name and a
// listing for each level.
constexpr std::size_t kOpenLevels = 32;

class TWalk {
 public:
  TWalk(TWalkPatterns patterns, TWalkSink& sink) : patterns_(std::move(patterns)), sink_(sink) {}

  // Walks the folder `path`, as the user named it; after a folder that
  // fails, the walk goes on with the rest.
  void Walk(const std::string& path);

 private:
  // A folder on the way down, and what is left of it to walk.
  struct TLevel {
    std::shared_ptr<const files::TFolder> folder;
    std::string name;  // in the one above
    std::vector<files::TFolder::TEntry> entries;
    std::size_t next = 0;
  };
  // Lists a folder and goes down into it; one that cannot be listed fails.
  void Enter(std::shared_ptr<const files::TFolder> folder, const std::string& name);
  // Goes on with the next entry of the lowest folder, or back up from it.
  void Step();
  // Opens the resting levels down to `resting` again, each by its name in
  // the one above, from the lowest open one.
  void ResumeByNames(std::size_t resting);
  // Leaves the levels from `level` down.
  void Leave(std::size_t level);
  // The path of the entry `name` of the lowest folder, below the walked one
  // ('/' between folders on every system).
  std::string PathOf(const std::string& name) const;
  // Whether some pattern matches the entry `name` of the lowest folder.
  bool Matches(const std::vector<std::string>& globs, const std::string& name) const;

  const TWalkPatterns patterns_;
  TWalkSink& sink_;
  std::vector<TLevel> levels_;  // from the walked folder down
  std::size_t open_ = 0;        // the lowest levels that do not rest
};
