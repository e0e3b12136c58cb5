// What crlf says about each file, on standard error: failures always (the
// program's message, as the strip would show it), and with -v one line for
// every file:
//   converted NAME          unchanged NAME          would convert NAME
//   skipped NAME (REASON)   MESSAGE. (THE SYSTEM'S REASON)
// Names are shown as Shown.h says for standard error.
// A file that the project's rules keep is said without -v too when it was
// named on the command line. The completion of an interrupted conversion is
// always said, in its own words. The exit status follows from what was
// said. Every line goes through the progress display, which clears its own
// line first.
#pragma once

#include <string>

#include "convert/Convert.h"

class Exception;
class TProgress;

class TReport {
 public:
  // `nul`: lines on standard output end with a NUL byte (-z).
  TReport(bool verbose, bool nul, TProgress& progress)
      : verbose_(verbose), nul_(nul), progress_(progress) {}

  void Converted(const std::string& name);
  void ConvertedInto(const std::string& name, const std::string& output);
  void Unchanged(const std::string& name);
  void WouldConvert(const std::string& name);
  void Skipped(const std::string& name, const std::string& reason);
  // Kept by the project's rules; `named` on the command line.
  void Kept(const std::string& name, const std::string& reason, bool named);
  // What the run cannot do as asked (with -v), as crlf says it (OfCrlf).
  void Note(const std::string& text);
  void Completed(const Exception& notice);
  // A failure: the run's status becomes 1.
  void Failed(const Exception& e);
  // A file would change (--check) or was converted (--fail-changed).
  void Counts() { status_ = 1; }
  // A line on standard output, its names as the caller shows them; false
  // when it could not be written.
  bool Out(const std::string& line);
  // How a name is shown in a line of Out(): byte for byte with -z.
  std::string OutName(const std::string& name) const;

  int Status() const { return status_; }

 private:
  void Say(const std::string& what, const std::string& name);
  void Error(const std::string& line);

  bool verbose_;
  bool nul_;
  TProgress& progress_;
  int status_ = 0;
};

// A line that crlf says of the run itself rather than of a file: the text
// behind the program's name ("crlf: ").
std::string OfCrlf(const std::string& text);

// Wrong usage, said on standard error: the line `said` (as OfCrlf gives
// it) and where to look for the right one. The exit status of wrong usage.
int WrongUsage(const std::string& said);

// The line of a failure, on standard error: the message with its full stop
// and, when `withReason` and the system gave one, its reason in brackets.
std::string FailureLine(const Exception& e, bool withReason);

// The columns of --info, and the line of one file: the counts, the
// byte-order mark, text or binary, the last break, the name, and the rule
// that keeps the file, if one does.
extern const char kInfoHeader[];
std::string InfoLine(const TFileBreaks& file, const std::string& name, const std::string& rule);
