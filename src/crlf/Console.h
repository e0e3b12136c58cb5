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
