/*
 * Puts the run's messages into words and sends them through TProgress, so they do not mix with the
 * progress line. Failures and completion notices always go out, and so does a rule that keeps a
 * file named on the command line; the other notes on each file need -v. Failed also sets the exit
 * status to 1. InfoLine and kInfoHeader give the fixed-width columns of --info.
 */
#include "crlf/Report.h"

#include <cstdio>

#include "crlf/Progress.h"
#include "files/Console.h"
#include "files/Shown.h"
#include "rtl/FullStop.h"
#include "rtl/LeadBytes.h"
#include "rtl/SysUtils.h"
#include "rtl/SystemLocale.h"

std::string OfCrlf(const std::string& text) { return "crlf: " + text; }

// Prints the error and the hint, and gives 2, the exit status for wrong usage.
int WrongUsage(const std::string& said) {
  PrintErrorLine(said);
  PrintErrorLine("Try 'crlf --help'.");
  return 2;
}

std::string FailureLine(const Exception& e, bool withReason) {
  // Messages are UTF-8: no byte of theirs is a code page's lead byte.
  std::string line = WithShownNames(WithFullStop(e.Message(), TLeadByteSet()), e.Names());
  // The system's text for the error is added only when asked for: Failed asks for it only with -v,
  // and Completed never does.
  if (withReason && e.SystemError() != 0) line += " (" + SystemErrorText(e.SystemError()) + ")";
  return line;
}

void TReport::Error(const std::string& line) { progress_.Print(line, false); }

void TReport::Say(const std::string& what, const std::string& name) {
  if (verbose_) Error(what + " " + ForStdErr(name));
}

void TReport::Converted(const std::string& name) { Say("converted", name); }

void TReport::ConvertedInto(const std::string& name, const std::string& output) {
  if (verbose_) Error("converted " + ForStdErr(name) + " into " + ForStdErr(output));
}

void TReport::Unchanged(const std::string& name) { Say("unchanged", name); }

void TReport::WouldConvert(const std::string& name) { Say("would convert", name); }

void TReport::Skipped(const std::string& name, const std::string& reason) {
  if (verbose_) Error("skipped " + ForStdErr(name) + " (" + reason + ")");
}

void TReport::Kept(const std::string& name, const std::string& reason, bool named) {
  // A file named on the command line is reported even without -v.
  if (verbose_ || named) Error("skipped " + ForStdErr(name) + " (" + reason + ")");
}

void TReport::Note(const std::string& text) {
  if (verbose_) Error(OfCrlf(text));
}

void TReport::Completed(const Exception& notice) { Error(FailureLine(notice, false)); }

void TReport::Failed(const Exception& e) {
  Error(FailureLine(e, verbose_));
  status_ = 1;
}

bool TReport::Out(const std::string& line) { return progress_.Print(line, true, nul_); }

std::string TReport::OutName(const std::string& name) const {
  // With -z, names go out byte for byte, for xargs -0.
  return nul_ ? name : ForStdOut(name);
}

const char kInfoHeader[] = "    CRLF      LF      CR  BOM       TEXT    LAST  FILE";

std::string InfoLine(const TFileBreaks& file, const std::string& name, const std::string& rule) {
  const TBreakCounts& c = file.counts;
  // A UTF-16 kind takes precedence over utf8Mark.
  const char* bom = file.kind == TTextKind::Utf16Le   ? "UTF-16LE"
                    : file.kind == TTextKind::Utf16Be ? "UTF-16BE"
                    : file.utf8Mark                   ? "UTF-8"
                                                      : "-";
  // An odd length makes a file of any kind binary; NUL bytes do so only in a file of the Bytes
  // kind.
  const bool binary = c.oddLength || (file.kind == TTextKind::Bytes && c.nul > 0);
  // Indexed by the numeric value of c.last.
  const char* const last[] = {"-", "none", "crlf", "lf", "cr"};
  char columns[128];
  // The widths match kInfoHeader: 8 for each count, then BOM padded to 8, TEXT to 6 and LAST to 4,
  // with two spaces between columns.
  std::snprintf(columns, sizeof columns, "%8llu%8llu%8llu  %-8s  %-6s  %-4s  ",
                static_cast<unsigned long long>(c.crlf), static_cast<unsigned long long>(c.lf),
                static_cast<unsigned long long>(c.cr), bom, binary ? "binary" : "text",
                last[static_cast<int>(c.last)]);
  return columns + name + (rule.empty() ? "" : " (" + rule + ")");
}
