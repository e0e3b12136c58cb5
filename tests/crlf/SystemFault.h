// What the tests of crlf's own system calls failing share: three files to
// run --info on, and a work tree with a program named git (never run) in
// a folder that PATH names alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crlf/Options.h"
#include "support/TestFiles.h"
#include "tree/Rules.h"
#ifdef _WIN32
#include "rtl/WideText.h"
#endif

// --info of the files a.txt, b.txt and c.txt, one line each, made in `dir`.
inline TOptions InfoOfThreeFiles(const TTempDir& dir) {
  TOptions o;
  o.info = true;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    WriteBytes(dir.Path(name), std::string(name) + "\n");
    o.names.push_back(dir.Path(name));
  }
  return o;
}

// PATH for the life of the object.
class TPath {
 public:
  explicit TPath(const std::string& path) {
#ifdef _WIN32
    const wchar_t* old = _wgetenv(L"PATH");
    if (old != nullptr) old_ = TextOfWide(old);
    _wputenv_s(L"PATH", WideText(path).c_str());
#else
    const char* old = std::getenv("PATH");
    if (old != nullptr) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
#endif
  }
  ~TPath() {
#ifdef _WIN32
    _wputenv_s(L"PATH", WideText(old_).c_str());
#else
    ::setenv("PATH", old_.c_str(), 1);
#endif
  }

 private:
  std::string old_;
};

// The work tree w, with the files a.txt and b.txt.
class TWorkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("w/.git"));
    WriteBytes(dir_.Path("w/.git/HEAD"), "ref: refs/heads/main\n");
    WriteBytes(dir_.Path("w/a.txt"), "a\n");
    WriteBytes(dir_.Path("w/b.txt"), "b\n");
    std::filesystem::create_directories(dir_.Path("bin"));
    WriteBytes(git_, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(git_, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }

  // The rule that keeps each of the two files, and the notes the rules
  // give meanwhile.
  std::vector<std::string> Ask() {
    TProjectRules rules([this](const std::string& note) { notes_.push_back(note); });
    std::vector<std::string> kept;
    for (const char* name : {"w/a.txt", "w/b.txt"}) kept.push_back(rules.Ask(dir_.Path(name)).keep);
    return kept;
  }

  // What is said when git cannot be started, for the system's reason.
  std::string CannotStart(const std::string& reason) const {
    return git_ + " cannot be started (" + reason + "): .gitattributes are not read";
  }

  TTempDir dir_;
#ifdef _WIN32
  const std::string git_ = dir_.Path("bin") + "\\git.exe";
#else
  const std::string git_ = dir_.Path("bin") + "/git";
#endif
  TPath path_{dir_.Path("bin")};
  std::vector<std::string> notes_;
};

// A way for git's start to fail: the calls that it puts in place.
struct TStartCase {
  const char* what;
  void (*fail)();
};
