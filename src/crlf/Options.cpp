#include "Options.h"

#include <cstddef>

// Also the manual page's text (help2man): option lines start with two
// spaces, their descriptions in one column.
const char kUsage[] =
    "Usage: crlf [OPTION]... [FILE]...\n"
    "  or:  crlf -r [OPTION]... FOLDER...\n"
    "  or:  crlf -o OUT [OPTION]... FILE\n"
    "Rewrite each FILE in place so that every line ends with CR LF: CR LF, a lone\n"
    "CR and a lone LF each become CR LF, and a last line without a break gets one.\n"
    "A file that needs no change is left as it is. With no FILE, or with -,\n"
    "convert standard input to standard output.\n"
    "\n"
    "      --check         change nothing; print the name of each file that would\n"
    "                      change\n"
    "  -r, --recursive     convert the files in each FOLDER and in the folders below\n"
    "                      it; .git, .hg and .svn folders and symbolic links are not\n"
    "                      followed, files with NUL bytes (no text) are skipped\n"
    "      --include=GLOB  with -r: convert only the files that match GLOB\n"
    "      --exclude=GLOB  with -r: leave out the files and folders that match GLOB\n"
    "  -o, --output=OUT    convert the one FILE into OUT, which is replaced as a file\n"
    "                      converted in place is; FILE stays as it is\n"
    "  -k, --keep-date     a converted file keeps its modification time\n"
    "      --fail-changed  exit with status 1 when a file was converted (for hooks)\n"
    "  -v, --verbose       say on standard error what became of each file:\n"
    "                      converted, unchanged, skipped and why, failed and why\n"
    "  -q, --quiet         say only what failed (the default)\n"
    "  -h, --help          show this text and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "A GLOB without a / matches a file's name, one with a / its path below FOLDER:\n"
    "* matches any characters but /, ? any one character but /, [...] one of a set,\n"
    "as in the shell. --include and --exclude may be given more than once; a file\n"
    "is converted when it matches some --include (or none is given) and no\n"
    "--exclude. Files named on the command line are converted whatever they match.\n"
    "\n"
    "crlf.exe, on Windows, also takes /? for --help and expands * and ? in the\n"
    "last part of a FILE as the console's programs do.\n"
    "\n"
    "Exit status: 0 all done (with --check: nothing would change); 1 a file failed\n"
    "(with --check: would change; with --fail-changed: was converted); 2 wrong\n"
    "usage.";

namespace {

struct TParser {
  TParsed result;
  TOptions& o = result.options;

  void Usage(const std::string& error) {
    if (result.action != TAction::kUsage) result.error = "crlf: " + error;
    result.action = TAction::kUsage;
  }

  // A flag; false when `name` is none.
  bool Flag(const std::string& name) {
    if (name == "check")
      o.check = true;
    else if (name == "r" || name == "recursive")
      o.recursive = true;
    else if (name == "k" || name == "keep-date")
      o.keepDate = true;
    else if (name == "fail-changed")
      o.failChanged = true;
    else if (name == "v" || name == "verbose")
      o.verbose = true;
    else if (name == "q" || name == "quiet")
      o.verbose = false;
    else
      return false;
    return true;
  }

  static bool TakesValue(const std::string& name) {
    return name == "o" || name == "output" || name == "include" || name == "exclude";
  }

  void Value(const std::string& name, const std::string& value) {
    if (name == "o" || name == "output") {
      if (o.toOutput) Usage("-o given twice");
      o.toOutput = true;
      o.output = value;
    } else if (name == "include") {
      o.include.push_back(value);
    } else {
      o.exclude.push_back(value);
    }
  }

  void Check() {
    if (o.Filter() && o.check) return Usage("--check needs a FILE");
    if (o.Filter() && o.recursive) return Usage("-r needs a FOLDER");
    if ((!o.include.empty() || !o.exclude.empty()) && !o.recursive)
      return Usage("--include and --exclude need -r");
    if (o.toOutput && (o.names.size() != 1 || o.names[0] == "-"))
      return Usage("-o needs one FILE (for standard input, redirect standard output)");
    if (o.toOutput && (o.recursive || o.check)) return Usage("-o cannot go with -r or --check");
  }
};

}  // namespace

TParsed ParseOptions(const std::vector<std::string>& args, bool windows) {
  TParser p;
  bool optionsDone = false;
  bool dashAmongOptions = false;  // a "-" before any --
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a == "-" || a.empty() || a[0] != '-') {
      if (windows && !optionsDone && a == "/?") {
        p.result.action = TAction::kHelp;
        return p.result;
      }
      if (a == "-" && !optionsDone) dashAmongOptions = true;
      p.o.names.push_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a.compare(0, 2, "--") == 0) {
      const std::size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (name == "help" || name == "version") {
        p.result.action = name == "help" ? TAction::kHelp : TAction::kVersion;
        return p.result;
      }
      if (TParser::TakesValue(name)) {
        if (eq != std::string::npos)
          p.Value(name, a.substr(eq + 1));
        else if (i + 1 < args.size())
          p.Value(name, args[++i]);
        else
          p.Usage(a + " needs a value");
      } else if (eq != std::string::npos || !p.Flag(name)) {
        p.Usage("unknown option " + a);
      }
    } else {
      // Short options, joined: the first that takes a value takes the
      // rest of the argument, or the next one.
      for (std::size_t k = 1; k < a.size(); ++k) {
        const std::string name(1, a[k]);
        if (name == "h" || name == "V") {
          p.result.action = name == "h" ? TAction::kHelp : TAction::kVersion;
          return p.result;
        }
        if (TParser::TakesValue(name)) {
          if (k + 1 < a.size())
            p.Value(name, a.substr(k + 1));
          else if (i + 1 < args.size())
            p.Value(name, args[++i]);
          else
            p.Usage("-" + name + " needs a value");
          break;
        }
        if (!p.Flag(name)) {
          p.Usage("unknown option -" + name);
          break;
        }
      }
    }
    if (p.result.action == TAction::kUsage) return p.result;
  }
  if (dashAmongOptions && p.o.names.size() > 1)
    p.Usage("- (standard input) cannot be mixed with files");
  p.Check();
  return p.result;
}
