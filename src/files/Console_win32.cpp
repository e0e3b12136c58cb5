/*
 * Windows versions of the console and standard-stream functions, with no buffering: every line
 * goes out at once, so FlushOutput has nothing left to write. Where a standard handle is a
 * console, text is turned into UTF-16 and written with WriteConsoleW. Otherwise the UTF-8 bytes go
 * through WriteFile. A write counts as done only when the call succeeds and reports every unit
 * written. The size, error-text and processor queries go through Win32() too.
 */
#include <windows.h>

#include <string>

#include "files/Console.h"
#include "files/Win32Calls.h"
#include "rtl/WideText.h"

using files::Win32;

namespace {

// GetConsoleMode fails for a file, a pipe or a missing handle, so success means a console.
bool IsConsole(DWORD which) {
  DWORD mode;
  return Win32().GetConsoleMode(Win32().GetStdHandle(which), &mode) != 0;
}

// Text in a console, which shows UTF-16 right whatever its code page.
bool WriteConsoleText(HANDLE h, const std::string& line) {
  const std::wstring wide = WideText(line);
  DWORD written = 0;
  // `written` counts UTF-16 units, so it is compared with wide.size(), not with the byte length of
  // `line`.
  return Win32().WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr) &&
         written == wide.size();
}

bool WriteLine(DWORD which, const std::string& text) {
  HANDLE h = Win32().GetStdHandle(which);
  // A console takes a bare "\n"; only redirected output gets CR LF.
  if (IsConsole(which)) return WriteConsoleText(h, text + "\n");
  // Redirected: the UTF-8 bytes as they are (a name valid only in UTF-16
  // as WTF-8), CR LF behind, written at once so that a full disk or a
  // closed pipe is seen.
  const std::string line = text + "\r\n";
  DWORD put = 0;
  return Win32().WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) &&
         put == line.size();
}

}  // namespace

void PrintErrorLine(const std::string& text) { WriteLine(STD_ERROR_HANDLE, text); }

bool PrintLine(const std::string& text) { return WriteLine(STD_OUTPUT_HANDLE, text); }

bool FlushOutput() { return true; }  // every line is written at once

// Routed as WriteLine is, but with no line end added, so the NUL is the last byte.
bool PrintRecord(const std::string& text) {
  const std::string record = text + '\0';
  HANDLE h = Win32().GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(STD_OUTPUT_HANDLE)) return WriteConsoleText(h, record);
  DWORD put = 0;
  return Win32().WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &put, nullptr) &&
         put == record.size();
}

void PrintErrorRaw(const std::string& text) {
  // Redirected standard error gets nothing: the CR-driven progress text is written only to a
  // console.
  if (IsConsole(STD_ERROR_HANDLE)) WriteConsoleText(Win32().GetStdHandle(STD_ERROR_HANDLE), text);
}

bool StdInIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StdOutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StdErrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

long long StdInSize() {
  HANDLE h = Win32().GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size;
  // Only a disk file has a size here; a pipe or a console gives -1.
  return Win32().GetFileType(h) == FILE_TYPE_DISK && Win32().GetFileSizeEx(h, &size) ? size.QuadPart
                                                                                     : -1;
}

long long FileSizeOf(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Win32().GetFileAttributesExW(WideText(name).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  // The two 32-bit halves are joined: high 1 and low 5 give 4294967301.
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text, so the address of `text` is passed as the
  // buffer and LocalFree releases it.
  const DWORD n = Win32().FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result =
      n > 0 ? TextOfWide(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) Win32().LocalFree(text);
  // Trailing CR, LF and spaces are cut so the text can sit inside one message line.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (!Win32().GetProcessAffinityMask(Win32().GetCurrentProcess(), &process, &system)) return 1;
  int n = 0;
  // `process &= process - 1` clears the lowest set bit. Mask 0b1011 takes three rounds, giving n =
  // 3.
  for (; process != 0; process &= process - 1) ++n;
  return n > 0 ? n : 1;
}

long OpenFilesLimit() { return -1; }  // handles, as many as memory holds

const bool kWindowsConventions = true;
