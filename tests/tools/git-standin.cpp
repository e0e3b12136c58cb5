// A stand-in for git.exe under Wine, where no git for Windows is installed:
// it answers `git [-c KEY=VALUE...] check-attr --stdin -z ATTRIBUTE...` as
// git does, giving eol=lf to the names that end in ".sh" and nothing else,
// and writes to the file named by STANDIN_LOG its arguments, its current
// folder and each name it was given, in hex.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const char* logName = std::getenv("STANDIN_LOG");
  FILE* log = logName != nullptr ? std::fopen(logName, "a") : nullptr;
  if (log == nullptr) return 2;
  std::fprintf(log, "args:");
  for (int i = 1; i < argc; ++i) std::fprintf(log, " %s", argv[i]);
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof folder, folder);
  std::fprintf(log, "\nfolder: %s\n", folder);
  // The attributes come after "-z"; options before the command are git's.
  int first = 1;
  while (first < argc && std::string(argv[first]) != "-z") ++first;
  ++first;
  std::string name;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c != '\0') {
      name += static_cast<char>(c);
      continue;
    }
    std::fprintf(log, "name:");
    for (unsigned char b : name) std::fprintf(log, " %02x", b);
    std::fprintf(log, "\n");
    const bool script = name.size() > 3 && name.compare(name.size() - 3, 3, ".sh") == 0;
    for (int i = first; i < argc; ++i) {
      const std::string attribute = argv[i];
      const char* value = attribute == "eol" && script ? "lf" : "unspecified";
      std::fwrite(name.c_str(), 1, name.size() + 1, stdout);
      std::fwrite(attribute.c_str(), 1, attribute.size() + 1, stdout);
      std::fwrite(value, 1, std::char_traits<char>::length(value) + 1, stdout);
    }
    std::fflush(stdout);
    name.clear();
  }
  std::fclose(log);
  return 0;
}
