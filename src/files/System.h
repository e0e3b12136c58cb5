// What the project's rules ask of the system: where a folder really is,
// whether a folder is the top of a git work tree, and a helper program
// that answers on pipes.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The absolute name of the folder `path` (as the user named it, relative to
// the current folder), links resolved where the system has them; empty when
// it cannot be told.
std::string RealFolder(const std::string& path);

// The folder above `folder` (an absolute name), or empty at the top.
std::string ParentFolder(const std::string& folder);

// `folder` and `name` joined by the system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// Whether the absolute folder holds a regular file of that name (Windows:
// elsewhere .editorconfig is looked at as EditorConfig.h says).
bool HoldsFile(const std::string& folder, const std::string& name);

// Whether the absolute folder holds .git as git makes it: a folder with a
// HEAD (a repository) or a file that starts with "gitdir:" (a linked work
// tree or a submodule).
bool HoldsGitEntry(const std::string& folder);

// The program `name` in the folders of PATH, as an absolute name (with
// ".exe" on Windows); empty when there is none. Folders in PATH that are not
// absolute are passed over: they would lead to where the program is started,
// such as the top of a work tree that someone else gave us.
std::string FindProgram(const std::string& name);

// A program (an absolute name, args[0]) started without a shell, its
// arguments passed as they are, in
// a given folder, with its standard input and output on pipes to us and its
// standard error on ours. The environment is ours without `dropped`
// variables and with `added` ones (NAME=VALUE). Writing to a program that
// has ended fails rather than ending crlf.
class THelper {
 public:
  virtual ~THelper() = default;  // closes its input and waits for it to end
  // All n bytes; false when the program no longer takes them.
  virtual bool Write(const char* data, std::size_t n) = 0;
  // Up to n bytes of its output; 0 at its end or on a failure.
  virtual std::size_t Read(char* buffer, std::size_t n) = 0;

  // Null when it cannot be started; `error` then says why (the system's
  // reason).
  static std::unique_ptr<THelper> Start(const std::vector<std::string>& args,
                                        const std::string& folder,
                                        const std::vector<std::string>& dropped,
                                        const std::vector<std::string>& added, std::string& error);
};
