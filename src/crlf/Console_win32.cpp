#include <windows.h>

#include <string>

#include "Console.h"

namespace {

bool WriteLine(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  DWORD mode;
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 right whatever its code page.
    const std::string line = text + "\n";
    const int n =
        MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
    DWORD written = 0;
    return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  // Redirected: ANSI bytes as they are, CR LF behind, written at once so
  // that a full disk or a closed pipe is seen.
  const std::string line = text + "\r\n";
  DWORD put = 0;
  return WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) &&
         put == line.size();
}

}  // namespace

void PrintErrorLine(const std::string& text) { WriteLine(STD_ERROR_HANDLE, text); }

bool PrintLine(const std::string& text) { return WriteLine(STD_OUTPUT_HANDLE, text); }

bool StdInIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
