/*
 * Turns the program's arguments into a TParsed: help, version, a usage error with its message, or
 * the options of a run. ParseOptions hands the arguments to getopt_long with the program's name in
 * front. It feeds each result, with the argument it came from, to TParser::Take, which fills the
 * options and stops at the first result that decides the command line. Names after -- are appended
 * afterwards, and then TParser::Check rejects combinations that cannot go together. Only the first
 * usage error found is kept.
 */
#include "crlf/Options.h"

#include <getopt.h>

#include <cstddef>

#include "crlf/Report.h"
#include "files/Shown.h"

// Also the manual page's text (help2man): option lines start with two
// spaces, their descriptions in one column.
const char kUsage[] =
    "Usage: crlf [OPTION]... [FILE]...\n"
    "  or:  crlf -r [OPTION]... FOLDER...\n"
    "  or:  crlf -o OUT [OPTION]... FILE\n"
    "  or:  crlf --info [-r] [OPTION]... FILE...\n"
    "Rewrite each FILE in place so that every line ends with CR LF: CR LF, a lone\n"
    "CR and a lone LF each become CR LF, and a last line without a break gets one.\n"
    "A file that needs no change is left as it is. With no FILE, or with -,\n"
    "convert standard input to standard output.\n"
    "\n"
    "      --check          change nothing; print the name of each file that would\n"
    "                       change\n"
    "      --info           change nothing; print one line for each file: its line\n"
    "                       breaks, byte-order mark, kind and last break (below)\n"
    "  -r, --recursive      convert the files in each FOLDER and in the folders\n"
    "                       below it; .git, .hg and .svn folders and symbolic links\n"
    "                       are not followed; files with NUL bytes (no text), and\n"
    "                       after --exclude and --include those that the project's\n"
    "                       rules keep, are skipped\n"
    "      --include=GLOB   with -r: convert only the files that match GLOB\n"
    "      --exclude=GLOB   with -r: leave out the files and folders that match GLOB\n"
    "      --no-attributes  convert also the files that .gitattributes or\n"
    "                       .editorconfig keep as they are (below)\n"
    "  -j, --jobs=N         convert up to N files at a time (0, the default: one for\n"
    "                       each processor; at most 64); -j 1 converts one after\n"
    "                       another, each flushed to disk before the next is read\n"
    "  -z, --null           with --check or --info: end each line with a NUL byte\n"
    "                       instead of a line break, and print names byte for byte,\n"
    "                       as find -print0 does (for xargs -0)\n"
    "  -o, --output=OUT     convert the one FILE into OUT, which is replaced as a\n"
    "                       file converted in place is; FILE stays as it is\n"
    "  -k, --keep-date      a converted file keeps its modification time\n"
    "      --fail-changed   exit with status 1 when a file was converted (for hooks)\n"
    "  -v, --verbose        say on standard error what became of each file:\n"
    "                       converted, unchanged, skipped and why, failed and why\n"
    "  -q, --quiet          say only what failed (the default), and show no\n"
    "                       progress\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "A GLOB without a / matches a file's name, one with a / its path below FOLDER:\n"
    "* matches any characters but /, ? any one character but /, [...] one of a set,\n"
    "as in the shell. --include and --exclude may be given more than once; a file\n"
    "is converted when it matches some --include (or none is given) and no\n"
    "--exclude. Files named on the command line are converted whatever they match.\n"
    "\n"
    "The project's rules: a file that .gitattributes makes binary, -text or eol=lf\n"
    "(as git check-attr tells; with text=auto, one that git takes for binary) is\n"
    "left as it is, and so is one that .editorconfig gives end_of_line = lf or cr,\n"
    "unless .gitattributes says eol=crlf. -v names the rule; a FILE named on the\n"
    "command line that a rule keeps is named on standard error, and the run does\n"
    "not fail.\n"
    "\n"
    "--info prints one line for each file, with these columns in this order, and\n"
    "a header line of their names when standard output is a terminal:\n"
    "  CRLF  the number of CR LF breaks (in UTF-16 files: of 16-bit units)\n"
    "  LF    the number of lone LF breaks\n"
    "  CR    the number of lone CR breaks\n"
    "  BOM   the byte-order mark: UTF-8, UTF-16LE, UTF-16BE, or - for none\n"
    "  TEXT  text, or binary (NUL bytes, or UTF-16 of an odd length)\n"
    "  LAST  the break that ends the last line: crlf, lf, cr or none; - in an\n"
    "        empty file\n"
    "  FILE  the name, followed by the rule that keeps the file, if one does\n"
    "\n"
    "With several FILEs or with -r, files are converted side by side and their\n"
    "new content is flushed to disk in groups; what is said of them comes in\n"
    "their order, and a file said converted (or counted in the exit status) stays\n"
    "converted after a crash or a power cut.\n"
    "\n"
    "On a terminal, a run that takes more than a second shows its progress on\n"
    "standard error; CRLF_PROGRESS_DELAY sets that delay in seconds (0, 2.5). A\n"
    "name that holds a control character or a byte that is not UTF-8 is shown\n"
    "there quoted as the shell reads it back, as ls shows it: 'a'$'\\n''b.txt'\n"
    "for a name with a line break. Written to a file or a pipe, names are printed\n"
    "byte for byte.\n"
    "\n"
    "crlf.exe, on Windows, also takes /? for --help and expands * and ? in the\n"
    "last part of a FILE as the console's programs do.\n"
    "\n"
    "Exit status: 0 all done (with --check: nothing would change); 1 a file failed\n"
    "(with --check: would change; with --fail-changed: was converted); 2 wrong\n"
    "usage.";

namespace {

// The values getopt_long gives for the options without a short name.
enum : int { kCheck = 256, kInfo, kInclude, kExclude, kFailChanged, kNoAttributes };

// Every long option; the all-null entry ends the table both for getopt_long and for IsLongOption.
const option kLongOptions[] = {
    {"check", no_argument, nullptr, kCheck},
    {"info", no_argument, nullptr, kInfo},
    {"recursive", no_argument, nullptr, 'r'},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"no-attributes", no_argument, nullptr, kNoAttributes},
    {"jobs", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"keep-date", no_argument, nullptr, 'k'},
    {"fail-changed", no_argument, nullptr, kFailChanged},
    {"null", no_argument, nullptr, 'z'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "-": every name is handed back in its place among the options (as the
// value of option 1), so that none is moved and "-" is known to come
// before "--"; ":": a missing value is told apart from an unknown option.
const char kShortOptions[] = "-:rkzvqhVo:j:";

// The number of files at a time that -j gives: 0 (one for each processor)
// to kMostJobs, decimal digits alone; -1 for anything else.
int Jobs(const std::string& value) {
  // More than two characters is always above kMostJobs. This also turns away leading zeros such as
  // "064" and long input that could overflow n.
  if (value.empty() || value.size() > 2) return -1;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // For example, "12" gives 12, "0" gives 0, and "65" and "7x" give -1.
  return n <= kMostJobs ? n : -1;
}

// Gathers the result of one parse. `o` is a reference into `result`, so a copy of a TParser would
// still point at the original's options.
struct TParser {
  TParsed result;
  TOptions& o = result.options;

  void Usage(const std::string& error) {
    // Only the first error is kept: later Usage calls leave the message alone, so it names the
    // first problem met.
    if (result.action != TAction::kUsage) result.error = OfCrlf(error);
    result.action = TAction::kUsage;
  }

  // What getopt_long gave for the argument `element`; false once the
  // command line is decided (help, version, or wrong).
  bool Take(int c, const std::string& element, const char* value, bool windows,
            bool& dashAmongOptions) {
    // This decides how an error names the option: by the whole argument, or by '-' and the
    // option's letter.
    const bool isLong = element.compare(0, 2, "--") == 0;
    switch (c) {
      case 1:  // a name
        // Only on Windows does "/?" ask for help; elsewhere it is a file name.
        if (windows && element == "/?") {
          result.action = TAction::kHelp;
          return false;
        }
        // Remembered so that a "-" together with other names can be refused once all names are
        // known.
        if (element == "-") dashAmongOptions = true;
        o.names.push_back(value);
        return true;
      case '?':
        // For a short option getopt_long puts the letter in optopt, so "-rx" is reported as "-x"
        // and not as the whole group.
        Usage("unknown option " + ForStdErr(isLong ? element : std::string{'-', char(optopt)}));
        return false;
      case ':':
        // An option without its value; a value given to a flag
        // (--check=yes) comes here from some C libraries too.
        if (isLong && element.find('=') != std::string::npos)
          Usage("unknown option " + ForStdErr(element));
        else
          Usage((isLong ? element : std::string{'-', char(optopt)}) + " needs a value");
        return false;
      case 'h':
      case 'V':
        result.action = c == 'h' ? TAction::kHelp : TAction::kVersion;
        return false;
      case kCheck:
        o.check = true;
        break;
      case kInfo:
        o.info = true;
        break;
      case 'r':
        o.recursive = true;
        break;
      case kInclude:
        o.include.push_back(value);
        break;
      case kExclude:
        o.exclude.push_back(value);
        break;
      case kNoAttributes:
        o.attributes = false;
        break;
      case 'o':
        // The error is noted but the value is still stored. The return below then stops the scan,
        // because the action is now kUsage.
        if (o.toOutput) Usage("-o given twice");
        o.toOutput = true;
        o.output = value;
        break;
      case 'j':
        o.jobs = Jobs(value);
        if (o.jobs < 0)
          Usage((isLong ? std::string("--jobs") : std::string("-j")) +
                " needs a number from 0 to " + std::to_string(kMostJobs));
        break;
      case 'k':
        o.keepDate = true;
        break;
      case 'z':
        o.nul = true;
        break;
      case kFailChanged:
        o.failChanged = true;
        break;
      case 'v':
      case 'q':
        // -v and -q override each other and the later one wins: -v -q leaves only quiet set.
        o.verbose = c == 'v';
        o.quiet = c == 'q';
        break;
    }
    // False after a second -o or a bad -j, which call Usage but do not return early.
    return result.action != TAction::kUsage;
  }

  // The tests run in this order, and the first that fails gives the message. Filter() is true with
  // no names, or with "-" alone.
  void Check() {
    if (o.Filter() && o.check) return Usage("--check needs a FILE");
    if (o.Filter() && o.info) return Usage("--info needs a FILE");
    if (o.Filter() && o.recursive) return Usage("-r needs a FOLDER");
    if (o.check && o.info) return Usage("--check cannot go with --info");
    if (o.nul && !o.check && !o.info) return Usage("-z goes with --check or --info");
    if ((!o.include.empty() || !o.exclude.empty()) && !o.recursive)
      return Usage("--include and --exclude need -r");
    if (o.toOutput && (o.names.size() != 1 || o.names[0] == "-"))
      return Usage("-o needs one FILE (for standard input, redirect standard output)");
    // Tested after the one-name rule, so -o with several names reports the count first.
    if (o.toOutput && (o.recursive || o.check)) return Usage("-o cannot go with -r or --check");
    if (o.toOutput && o.info) return Usage("-o cannot go with --info");
  }
};

// The long option's name as the argument spells it, up to any '='.
std::string SpelledName(const std::string& element) {
  // With no '=', find gives npos, and npos - 2 reaches past the end, so the whole rest is taken:
  // "--chec=x" gives "chec", and "--check" gives "check".
  return element.substr(2, element.find('=') - 2);
}

// Matches only a whole name from kLongOptions.
bool IsLongOption(const std::string& name) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (name == o->name) return true;
  return false;
}

}  // namespace

TParsed ParseOptions(const std::vector<std::string>& args, bool windows) {
  // getopt_long reads a C argument vector, with the program's name first.
  std::vector<std::string> strings{"crlf"};
  strings.insert(strings.end(), args.begin(), args.end());
  // The pointers point into `strings`, which must outlive the scan, since optarg points into them
  // too.
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(strings.size());

  TParser p;
  bool dashAmongOptions = false;  // a "-" before any --
  // getopt_long prints nothing itself; every error is reported through Usage.
  opterr = 0;
  // Zero rather than 1 makes getopt_long start over, which matters when ParseOptions runs more
  // than once in a process.
  optind = 0;  // a fresh scan (glibc and mingw-w64 alike)
  for (;;) {
    // getopt_long reads argv[optind], the whole argument or the rest of a
    // group of short options, until it is done with it.
    const int at = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    const std::string element = at < argc ? strings[static_cast<std::size_t>(at)] : "";
    // getopt_long also accepts a unique prefix such as --chec, so any --word that is not a whole
    // long option name is refused here, before Take sees it.
    if (c != 1 && element.compare(0, 2, "--") == 0 && !IsLongOption(SpelledName(element))) {
      p.Usage("unknown option " +
              ForStdErr(element));  // also an abbreviation, which getopt_long takes
      break;
    }
    if (!p.Take(c, element, optarg, windows, dashAmongOptions)) break;
  }
  // Help, version or an error end the parse here, before Check runs and before any trailing names
  // are added.
  if (p.result.action != TAction::kRun) return p.result;
  // These are the arguments after --, which getopt_long left unread; they are names even when they
  // start with '-'.
  for (int i = optind; i < argc; ++i) p.o.names.push_back(strings[static_cast<std::size_t>(i)]);
  // Only a "-" met before -- counts here; a "-" given alone means standard input and is allowed.
  if (dashAmongOptions && p.o.names.size() > 1)
    p.Usage("- (standard input) cannot be mixed with files");
  p.Check();
  return p.result;
}
