#include <unistd.h>

#include <cstdio>

#include "Console.h"

void PrintErrorLine(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void PrintLine(const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); }

bool StdInIsTerminal() { return ::isatty(0) != 0; }
