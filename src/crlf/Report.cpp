#include "Report.h"

#include "Console.h"
#include "FullStop.h"
#include "LineBreaks.h"
#include "SysUtils.h"
#include "SystemLocale.h"

std::string FailureLine(const Exception& e, bool withReason) {
  std::string line = WithFullStop(e.Message(), SystemLeadBytes());
  if (withReason && e.SystemError() != 0) line += " (" + SystemErrorText(e.SystemError()) + ")";
  return line;
}

void TReport::Say(const std::string& what, const std::string& name) {
  if (verbose_) PrintErrorLine(what + " " + name);
}

void TReport::Converted(const std::string& name) { Say("converted", name); }

void TReport::Unchanged(const std::string& name) { Say("unchanged", name); }

void TReport::WouldConvert(const std::string& name) { Say("would convert", name); }

void TReport::Skipped(const std::string& name, const std::string& reason) {
  Say("skipped", name + " (" + reason + ")");
}

void TReport::Completed(const Exception& notice) { PrintErrorLine(FailureLine(notice, false)); }

void TReport::Failed(const Exception& e) {
  PrintErrorLine(FailureLine(e, verbose_));
  status_ = 1;
}
