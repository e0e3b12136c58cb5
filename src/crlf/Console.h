#pragma once

#include <string>

// One line of text in the system's encoding on standard error; in a Windows
// console it shows in the console's own characters.
void PrintErrorLine(const std::string& text);
// One line on standard output; file names pass as they came.
void PrintLine(const std::string& text);
// Whether standard input is a terminal (no file given and nothing piped).
bool StdInIsTerminal();
