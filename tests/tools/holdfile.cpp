// A second process that holds a file open while a test runs, or moves one
// as another program would.
//   holdfile FILE ACCESS SHARE
//   holdfile --move FROM TO
// ACCESS: any of r, w, d (delete: what a rename asks for); SHARE: any of
// r, w, d, or - for none. Opens FILE as told, writes "ready" (or "failed
// N" with the Windows error code) and a line break on standard output,
// then keeps the file open until standard input ends, and exits. --move
// renames FROM to TO, over a file of that name, and writes "moved" or
// "failed N"; its exit status is 0 when it moved.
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

// Says why the last call failed; the exit status of a failure.
int Failed() {
  char text[32];
  std::snprintf(text, sizeof text, "failed %lu\n", GetLastError());
  Say(text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--move") == 0) {
    if (!MoveFileExA(argv[2], argv[3], MOVEFILE_REPLACE_EXISTING)) return Failed();
    Say("moved\n");
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: holdfile FILE ACCESS SHARE | --move FROM TO\n");
    return 2;
  }
  const DWORD access = Flags(argv[2], GENERIC_READ, GENERIC_WRITE, DELETE);
  const DWORD share = Flags(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE);
  const HANDLE h =
      CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  Say("ready\n");
  char byte;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(h);
  return 0;
}
