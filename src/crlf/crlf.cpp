// crlf: the conversion command for scripts (crlf --help says what it does).
#include <string>
#include <vector>

#include "Console.h"
#include "Files.h"
#include "LineBreaks.h"
#include "Options.h"
#include "Report.h"
#include "Run.h"
#include "SysUtils.h"
#include "SystemLocale.h"

namespace {

// Standard output could not take the text: said, and the run fails.
int Print(const std::string& text) {
  if (PrintLine(text)) return 0;
  PrintErrorLine(FailureLine(EWriteError(), false));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ReadSystemLeadBytes(SystemLeadBytes());
  const TParsed parsed =
      ParseOptions(std::vector<std::string>(argv + 1, argv + argc), kWindowsConsole);
  switch (parsed.action) {
    case TAction::kHelp:
      return Print(kUsage);
    case TAction::kVersion:
      return Print("crlf (Brantel) " BRANTEL_VERSION);
    case TAction::kUsage:
      PrintErrorLine(parsed.error);
      PrintErrorLine("Try 'crlf --help'.");
      return 2;
    case TAction::kRun:
      break;
  }
  files::HandleInterrupts();
  return RunCommand(parsed.options);
}
