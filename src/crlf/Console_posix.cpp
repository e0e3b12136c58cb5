#include <unistd.h>

#include <cstdio>

#include "Console.h"

void PrintErrorLine(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

bool PrintLine(const std::string& text) {
  return std::fprintf(stdout, "%s\n", text.c_str()) >= 0 && std::fflush(stdout) == 0;
}

bool StdInIsTerminal() { return ::isatty(0) != 0; }
