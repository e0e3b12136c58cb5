// crlf's command line: what each one asks for, and each wrong one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crlf/Options.h"

namespace {

// What a command line comes to, in a few letters: the flags set (c check,
// i info, r recursive, k keep date, f fail-changed, z NUL-ended lines, v
// verbose, q quiet, n no attributes), then the files at a time with "j=" (where given), the
// output with "o=", the patterns with "+" (include) and "-" (exclude), the names
// with "|".
std::string Summary(const TOptions& o) {
  std::ostringstream s;
  if (o.check) s << 'c';
  if (o.info) s << 'i';
  if (o.recursive) s << 'r';
  if (o.keepDate) s << 'k';
  if (o.failChanged) s << 'f';
  if (o.nul) s << 'z';
  if (o.verbose) s << 'v';
  if (o.quiet) s << 'q';
  if (!o.attributes) s << 'n';
  if (o.jobs != 0) s << " j=" << o.jobs;
  if (o.toOutput) s << " o=" << o.output;
  for (const std::string& g : o.include) s << " +" << g;
  for (const std::string& g : o.exclude) s << " -" << g;
  for (const std::string& n : o.names) s << " |" << n;
  return s.str();
}

struct TCase {
  std::vector<std::string> args;
  const char* expected;  // Summary(), or "help", "version", or the usage error
};

const TCase kCases[] = {
    {{}, ""},
    {{"-"}, " |-"},
    {{"a.txt", "b.txt"}, " |a.txt |b.txt"},
    {{"--check", "a"}, "c |a"},
    {{"-rvk", "dir"}, "rkv |dir"},
    {{"-r", "-v", "-q", "dir"}, "rq |dir"},
    {{"-vq", "a", "-v"}, "v |a"},
    {{"dir", "--recursive", "--keep-date", "--verbose"}, "rkv |dir"},
    {{"--fail-changed", "a"}, "f |a"},
    {{"--info", "-r", "d", "e"}, "ir |d |e"},
    {{"--no-attributes", "a", "--quiet"}, "qn |a"},
    {{"-q", "-rv", "d"}, "rv |d"},
    {{"-o", "out", "in"}, " o=out |in"},
    {{"-oout", "in"}, " o=out |in"},
    {{"-kout", "in"}, "k o=ut |in"},
    {{"-ko", "out", "in"}, "k o=out |in"},
    {{"--output=out", "in"}, " o=out |in"},
    {{"--output", "out", "in"}, " o=out |in"},
    {{"--output=", "in"}, " o= |in"},
    {{"-r", "--include", "*.txt", "--include=*.ini", "--exclude", "build", "d"},
     "r +*.txt +*.ini -build |d"},
    {{"--", "-r", "--help"}, " |-r |--help"},
    {{"a", "--", "-"}, " |a |-"},
    {{"-h"}, "help"},
    {{"--help", "--bogus"}, "help"},
    {{"-rh"}, "help"},
    {{"-V"}, "version"},
    {{"a", "--version"}, "version"},
    {{"/?"}, " |/?"},
    {{"--bogus", "--help"}, "usage: crlf: unknown option --bogus"},
    {{"-x"}, "usage: crlf: unknown option -x"},
    {{"-rx", "d"}, "usage: crlf: unknown option -x"},
    {{"--check=yes", "a"}, "usage: crlf: unknown option --check=yes"},
    {{"--chec", "a"}, "usage: crlf: unknown option --chec"},
    {{"-o"}, "usage: crlf: -o needs a value"},
    {{"a", "--include"}, "usage: crlf: --include needs a value"},
    {{"--check"}, "usage: crlf: --check needs a FILE"},
    {{"--check", "-"}, "usage: crlf: --check needs a FILE"},
    {{"-r"}, "usage: crlf: -r needs a FOLDER"},
    {{"--include=*.txt", "a"}, "usage: crlf: --include and --exclude need -r"},
    {{"--exclude=x", "a"}, "usage: crlf: --include and --exclude need -r"},
    {{"a", "-"}, "usage: crlf: - (standard input) cannot be mixed with files"},
    {{"-o", "out"},
     "usage: crlf: -o needs one FILE (for standard input, redirect standard output)"},
    {{"-o", "out", "-"},
     "usage: crlf: -o needs one FILE (for standard input, redirect standard output)"},
    {{"-o", "out", "a", "b"},
     "usage: crlf: -o needs one FILE (for standard input, redirect standard output)"},
    {{"-o", "out", "-r", "d"}, "usage: crlf: -o cannot go with -r or --check"},
    {{"-o", "out", "--check", "a"}, "usage: crlf: -o cannot go with -r or --check"},
    {{"-o", "out", "--info", "a"}, "usage: crlf: -o cannot go with --info"},
    {{"--info"}, "usage: crlf: --info needs a FILE"},
    {{"--info", "--check", "a"}, "usage: crlf: --check cannot go with --info"},
    // getopt_long would take an abbreviation of a long option; crlf does not.
    {{"--he"}, "usage: crlf: unknown option --he"},
    {{"--inc", "x"}, "usage: crlf: unknown option --inc"},
    {{"--no-attr", "a"}, "usage: crlf: unknown option --no-attr"},
    // A value is the next argument whatever it looks like.
    {{"-o", "--bogus", "in"}, " o=--bogus |in"},
    {{"-r", "--exclude", "-", "d"}, "r -- |d"},
    {{"-o", "", "in"}, " o= |in"},
    {{"", "a"}, " | |a"},
    {{"-o", "x", "-o", "y", "a"}, "usage: crlf: -o given twice"},
    // Files at a time: 0 (one for each processor) to 64, the last one given.
    {{"-j", "4", "-r", "d"}, "r j=4 |d"},
    {{"-rj8", "d"}, "r j=8 |d"},
    {{"--jobs=64", "a", "b"}, " j=64 |a |b"},
    {{"-j", "3", "--jobs", "0", "a"}, " |a"},
    {{"-j1", "a"}, " j=1 |a"},
    {{"-j", "65", "a"}, "usage: crlf: -j needs a number from 0 to 64"},
    {{"--jobs=-1", "a"}, "usage: crlf: --jobs needs a number from 0 to 64"},
    {{"-j", "2x", "a"}, "usage: crlf: -j needs a number from 0 to 64"},
    {{"-j", "", "a"}, "usage: crlf: -j needs a number from 0 to 64"},
    {{"--jobs=007", "a"}, "usage: crlf: --jobs needs a number from 0 to 64"},
    {{"a", "-j"}, "usage: crlf: -j needs a value"},
    // NUL-ended lines are for the modes that print names on standard output.
    {{"--check", "-zr", "d"}, "crz |d"},
    {{"a", "--null", "--info"}, "iz |a"},
    {{"-z", "a"}, "usage: crlf: -z goes with --check or --info"},
    {{"-z", "-v", "-o", "out", "a"}, "usage: crlf: -z goes with --check or --info"},
    {{"-z", "-"}, "usage: crlf: -z goes with --check or --info"},
    {{"-z", "--check"}, "usage: crlf: --check needs a FILE"},
};

std::string Outcome(const TParsed& p) {
  switch (p.action) {
    case TAction::kHelp:
      return "help";
    case TAction::kVersion:
      return "version";
    case TAction::kUsage:
      return "usage: " + p.error;
    case TAction::kRun:
      break;
  }
  return Summary(p.options);
}

TEST(Options, EachCommandLine) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Outcome(ParseOptions(c.args, false)), c.expected);
  }
}

TEST(Options, SlashQuestionMarkAsksForTheHelpOnWindowsOnly) {
  EXPECT_EQ(Outcome(ParseOptions({"/?"}, true)), "help");
  EXPECT_EQ(Outcome(ParseOptions({"a.txt", "/?"}, true)), "help");
  EXPECT_EQ(Outcome(ParseOptions({"--", "/?"}, true)), " |/?");
  EXPECT_EQ(Outcome(ParseOptions({"/?"}, false)), " |/?");
}

// The help names every option that the command line takes.
TEST(Options, TheHelpNamesEveryOption) {
  const std::string help = kUsage;
  for (const char* option :
       {"--check", "-r, --recursive", "--include=GLOB", "--exclude=GLOB", "-o, --output=OUT",
        "--info", "--no-attributes", "-j, --jobs=N", "-k, --keep-date", "--fail-changed",
        "-v, --verbose", "-q, --quiet", "-h, --help", "-V, --version", "/?", "Exit status:"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
