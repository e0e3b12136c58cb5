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
#include <vector>

#include "Files.h"
#include "Options.h"

class Exception;

// Why a walk skips a folder or file of the kernel's own file systems
// (files::EKernelFileError); one named on the command line fails.
extern const char kKernelFileSystem[];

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
};

class TWalk {
 public:
  TWalk(const TOptions& options, TWalkSink& sink) : options_(options), sink_(sink) {}

  // Walks the folder `path`, as the user named it; after a folder that
  // fails, the walk goes on with the rest.
  void Walk(const std::string& path);

 private:
  void Folder(const std::shared_ptr<const files::TFolder>& folder, const std::string& below);
  // Whether some pattern matches the entry `name` at `path` below the
  // walked folder.
  bool Matches(const std::vector<std::string>& globs, const std::string& name,
               const std::string& path) const;

  const TOptions& options_;
  TWalkSink& sink_;
};
