// crlf: the conversion command for scripts (crlf --help says what it does).
#include <string>
#include <vector>

#include "crlf/Options.h"
#include "crlf/Report.h"
#include "crlf/Run.h"
#include "files/Console.h"
#include "files/Files.h"
#include "rtl/LeadBytes.h"
#include "rtl/SysUtils.h"
#include "rtl/SystemLocale.h"
#ifdef _WIN32
#include "rtl/WideText.h"
#endif

namespace {

// Standard output could not take the text: said, and the run fails.
int Print(const std::string& text) {
  if (PrintLine(text) && FlushOutput()) return 0;
  PrintErrorLine(FailureLine(EWriteError(), false));
  return 1;
}

int Main(const std::vector<std::string>& args) {
  ReadSystemLeadBytes(SystemLeadBytes());
  const TParsed parsed = ParseOptions(args, kWindowsConventions);
  switch (parsed.action) {
    case TAction::kHelp:
      return Print(kUsage);
    case TAction::kVersion:
      return Print("crlf (Brantel) " BRANTEL_VERSION);
    case TAction::kUsage:
      return WrongUsage(parsed.error);
    case TAction::kRun:
      break;
  }
  files::HandleInterrupts();
  return RunCommand(parsed.options);
}

}  // namespace

#ifdef _WIN32
// The arguments as they were given, in UTF-16: never through the ANSI code
// page, whose "best fit" would make another name, a wildcard or an option
// of a character it lacks ("Ω" as "O", "＊" as "*", "－" as "-").
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(TextOfWide(argv[i]));
  return Main(args);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
