// The command line of crlf, as GNU programs take one (getopt_long): short
// options may be joined (-rvk), an option's value follows it (-o OUT,
// -oOUT, --output OUT, --output=OUT), options may come after names, and --
// ends them. A long option is taken only by its whole name.
#pragma once

#include <string>
#include <vector>

struct TOptions {
  bool check = false;
  bool info = false;
  bool recursive = false;
  bool keepDate = false;
  bool failChanged = false;
  bool nul = false;  // -z: --check and --info end each line with NUL
  bool verbose = false;
  bool quiet = false;      // -q given after any -v: no progress line either
  bool attributes = true;  // the project's rules (off: --no-attributes)
  int jobs = 0;            // files converted at a time; 0: one for each processor
  bool toOutput = false;
  std::string output;  // with toOutput
  std::vector<std::string> include, exclude;
  std::vector<std::string> names;  // none: standard input to standard output
  bool Filter() const { return names.empty() || (names.size() == 1 && names[0] == "-"); }
};

// The most files converted at a time (-j).
constexpr int kMostJobs = 64;

enum class TAction { kRun, kHelp, kVersion, kUsage };

struct TParsed {
  TAction action = TAction::kRun;
  TOptions options;
  std::string error;  // with kUsage: what is wrong, as crlf says it
};

// The arguments after the program's name. `windows`: /? asks for the help
// too.
TParsed ParseOptions(const std::vector<std::string>& args, bool windows);

// The text of --help.
extern const char kUsage[];
