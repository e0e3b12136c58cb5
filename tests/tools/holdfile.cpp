// A second process that holds a file open while a test runs.
//   holdfile FILE ACCESS SHARE
// ACCESS: r, w or rw; SHARE: any of r, w, d, or - for none. Opens FILE as
// told, writes "ready" (or "failed N" with the Windows error code) and a
// line break on standard output, then keeps the file open until standard
// input ends, and exits.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

DWORD Flags(const char* text, DWORD r, DWORD w, DWORD d) {
  DWORD flags = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == 'r') flags |= r;
    if (*p == 'w') flags |= w;
    if (*p == 'd') flags |= d;
  }
  return flags;
}

void Say(const char* text) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &put,
            nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: holdfile FILE ACCESS SHARE\n");
    return 2;
  }
  const DWORD access = Flags(argv[2], GENERIC_READ, GENERIC_WRITE, DELETE);
  const DWORD share = Flags(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE);
  const HANDLE h =
      CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    char text[32];
    std::snprintf(text, sizeof text, "failed %lu\n", GetLastError());
    Say(text);
    return 1;
  }
  Say("ready\n");
  char byte;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(h);
  return 0;
}
