// crlf: the conversion command for scripts.
//   crlf FILE...          converts each file in place
//   crlf --check FILE...  names the files whose bytes would change
//   crlf [-]              filters standard input to standard output
#include <cstring>
#include <string>
#include <vector>

#include "Console.h"
#include "Convert.h"
#include "Files.h"
#include "FullStop.h"
#include "LineBreaks.h"
#include "SysUtils.h"
#include "SystemLocale.h"

namespace {

const char kUsage[] =
    "Usage: crlf [--check] [--] [FILE...]\n"
    "Rewrites each FILE in place so that every line ends with CR LF.\n"
    "With no FILE, or with -, converts standard input to standard output.\n"
    "\n"
    "  --check    change nothing; name each file that would change\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 all done (with --check: nothing would change), 1 a file\n"
    "failed (or would change), 2 wrong usage.";

void Report(const Exception& e) { PrintErrorLine(WithFullStop(e.Message(), SystemLeadBytes())); }

// Standard output could not take a line: said, and the run fails.
int OutputFailed() {
  Report(EWriteError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ReadSystemLeadBytes(SystemLeadBytes());
  bool check = false;
  bool optionsDone = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!optionsDone && std::strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if (!optionsDone && std::strcmp(a, "--help") == 0) {
      return PrintLine(kUsage) ? 0 : OutputFailed();
    } else if (!optionsDone && std::strcmp(a, "--version") == 0) {
      return PrintLine("crlf (Brantel) " BRANTEL_VERSION) ? 0 : OutputFailed();
    } else if (!optionsDone && std::strcmp(a, "--check") == 0) {
      check = true;
    } else if (!optionsDone && a[0] == '-' && a[1] != '\0') {
      PrintErrorLine(std::string("crlf: unknown option ") + a);
      PrintErrorLine("Try 'crlf --help'.");
      return 2;
    } else {
      names.emplace_back(a);
    }
  }
  const bool filter = names.empty() || (names.size() == 1 && names[0] == "-");
  if (!filter && !optionsDone) {
    for (const std::string& name : names)
      if (name == "-") {
        PrintErrorLine("crlf: - (standard input) cannot be mixed with files");
        return 2;
      }
  }
  files::HandleInterrupts();
  if (filter) {
    if (check) {
      PrintErrorLine("crlf: --check needs a FILE");
      return 2;
    }
    try {
      ConvertStandardStreams();
      return 0;
    } catch (const Exception& e) {
      Report(e);
      return 1;
    }
  }
  int status = 0;
  for (const std::string& name : names) {
    try {
      if (!check) {
        ConvertFile(name);
      } else if (FileNeedsConversion(name)) {
        if (!PrintLine(name)) return OutputFailed();
        status = 1;
      }
    } catch (const ECompletedConversion& e) {
      Report(e);  // the file is converted: a notice, no failure
    } catch (const Exception& e) {
      Report(e);
      status = 1;
    }
  }
  return status;
}
