// The project's own rules for line ends: what .gitattributes (as git itself
// reads it) and .editorconfig (as the EditorConfig core library reads it)
// say of a file. A file lies in a git work tree when a folder at or above
// it holds .git; git is asked there, through one `git check-attr --stdin -z`
// for each work tree, a few of them kept running (those asked last). Names
// go to it on its standard input, never on a command line; nothing in the
// work tree's config makes it run a program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "convert/Convert.h"
#include "files/Files.h"

// What the rules say of one file.
struct TVerdict {
  // The rule that keeps the file as it is, as crlf names it
  // ("eol=lf in .gitattributes"); empty when none does.
  std::string keep;
  // text=auto: the file is kept too when git takes its content for binary
  // (TakenForBinaryByGit), for the reason kAutoBinary.
  bool unlessText = false;
};

extern const char kAutoBinary[];

// Whether git, told text=auto, takes a content with these counts for
// binary and leaves its line ends alone: one with a NUL byte or a lone CR,
// or with more than one unprintable byte in 128 printable ones.
bool TakenForBinaryByGit(const TFileBreaks& content);

class TProjectRules {
 public:
  // `note` says what the rules cannot honour in this run (git cannot be
  // started, it fails in a work tree, this build reads no .editorconfig),
  // each thing once, in words that the program's name may stand before.
  explicit TProjectRules(std::function<void(const std::string&)> note);
  ~TProjectRules();
  TProjectRules(const TProjectRules&) = delete;
  TProjectRules& operator=(const TProjectRules&) = delete;

  // A file whose folder cannot be found gets no rule.
  TVerdict Ask(const files::TPlace& file);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
