// A conversion cut short by Ctrl+C: puts new content for FILE into a
// temporary file, then presses Ctrl+C on its own console. The system's
// handler ends the process; exit code 3 says that it went on instead, 2
// that it has no console.
//   interrupt FILE
#include <windows.h>

#include "files/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  files::HandleInterrupts();
  files::TSourceFile source(argv[1]);
  files::TReplacement replacement(source);
  replacement.Write("new\r\n", 5);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 2;
  Sleep(20000);
  return 3;
}
