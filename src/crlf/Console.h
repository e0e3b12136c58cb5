#pragma once

#include <string>

// One line of text in the system's encoding on standard error; in a Windows
// console it shows in the console's own characters.
void PrintErrorLine(const std::string& text);
// One line on standard output, written out at once; file names pass as
// they came. False when it could not be written (a full disk, a closed
// pipe).
bool PrintLine(const std::string& text);
// Whether standard input is a terminal (no file given and nothing piped).
bool StdInIsTerminal();
// The system's text for an error number: errno's (strerror), or on Windows
// GetLastError()'s in the system's language (FormatMessage); the number
// where the system has none.
std::string SystemErrorText(int code);
// Whether this is crlf.exe in the Windows console: /? asks for the help,
// names match without regard to case and may hold '\' between folders.
extern const bool kWindowsConsole;
