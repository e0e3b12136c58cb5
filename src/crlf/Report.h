// What crlf says about each file, on standard error: failures always (the
// program's message, as the strip would show it), and with -v one line for
// every file:
//   converted NAME          unchanged NAME          would convert NAME
//   skipped NAME (REASON)   MESSAGE. (THE SYSTEM'S REASON)
// The completion of an interrupted conversion is always said, in its own
// words. The exit status follows from what was said.
#pragma once

#include <string>

class Exception;

class TReport {
 public:
  explicit TReport(bool verbose) : verbose_(verbose) {}

  void Converted(const std::string& name);
  void Unchanged(const std::string& name);
  void WouldConvert(const std::string& name);
  void Skipped(const std::string& name, const std::string& reason);
  void Completed(const Exception& notice);
  // A failure: the run's status becomes 1.
  void Failed(const Exception& e);
  // A file would change (--check) or was converted (--fail-changed).
  void Counts() { status_ = 1; }

  int Status() const { return status_; }

 private:
  void Say(const std::string& what, const std::string& name);

  bool verbose_;
  int status_ = 0;
};

// The line of a failure: the message with its full stop and, when
// `withReason` and the system gave one, its reason in brackets.
std::string FailureLine(const Exception& e, bool withReason);
