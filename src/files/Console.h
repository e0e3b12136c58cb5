#pragma once

#include <string>

// One line of text (UTF-8) on standard error; in a Windows console it shows
// as UTF-16, right whatever the console's code page.
void PrintErrorLine(const std::string& text);
// One line on standard output; file names pass as they came. On a
// terminal it is written out at once; elsewhere (a file, a pipe) lines are
// written in blocks, and what is held goes out before any line on standard
// error and at FlushOutput(). False when it could not be written (a full
// disk, a closed pipe), now or when what was held before was written.
bool PrintLine(const std::string& text);
// Text on standard output as it is, a NUL byte behind, written as a line
// is; false when it could not be written.
bool PrintRecord(const std::string& text);
// Writes out what standard output holds; false when it could not be
// written.
bool FlushOutput();
// Text on standard error as it is, without a line end, written at once (the
// progress line, which goes back to its start with CR).
void PrintErrorRaw(const std::string& text);
// Whether standard input is a terminal (no file given and nothing piped).
bool StdInIsTerminal();
// Whether standard output, or standard error, is a terminal (on Windows: a
// console).
bool StdOutIsTerminal();
bool StdErrIsTerminal();
// The size of standard input when it is a file; -1 otherwise.
long long StdInSize();
// The size of the named file (links followed); -1 when it cannot be told.
long long FileSizeOf(const std::string& name);
// The system's text for an error number: errno's (strerror), or on Windows
// GetLastError()'s in the system's language (FormatMessage); the number
// where the system has none.
std::string SystemErrorText(int code);
// The processors that this process may run on (at least 1).
int ProcessorCount();
// The files that this process may hold open at once, after raising the
// limit as far as the system lets it (Linux: the soft limit to the hard
// one); -1 where no such limit applies.
long OpenFilesLimit();
// Whether names and the command line follow the conventions of Windows
// (crlf.exe): /? asks for the help, names match without regard to case and
// may hold '\' between folders.
extern const bool kWindowsConventions;
