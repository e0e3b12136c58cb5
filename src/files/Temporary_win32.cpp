// Windows files: the temporary file that new content goes to, and the
// names of such files.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {

void TTemporary::Discard() {
  const TTemporaryTurn turn(*this);
  if (!path.empty()) Win32().DeleteFileW(WideText(path).c_str());
  path.clear();
}

namespace {

// A name beside a file, in `folder`, for a file whose own name has `base`
// characters (UTF-16 units, which the limit counts): "~brt", eight hex digits, ".tmp"; where that
// path would pass the 260-character limit, no more characters than the file's own name has: "~", up
// to eight hex digits (those that change from one name to the next), ".tmp" where it fits; one hex
// digit for a name of one character.
std::string TemporaryName(const std::string& folder, std::size_t base) {
  static std::atomic<unsigned> counter{0};
  const unsigned n = Win32().GetCurrentProcessId() * 2654435761u ^ Win32().GetTickCount() ^
                     counter.fetch_add(1) * 40503u;
  char digits[12];
  std::snprintf(digits, sizeof digits, "%08x", n);
  if (WideLength(folder) + 16 <= kLongestPath || base >= 16)
    return folder + "~brt" + digits + ".tmp";
  if (base == 1) return folder + digits[7];
  const std::size_t k = base - 1 < 8 ? base - 1 : 8;
  return folder + "~" + (digits + 8 - k) + (base >= 13 ? ".tmp" : "");
}

}  // namespace

void TTemporary::Create(const std::string& name, const std::string& shown) {
  const std::string folder = FolderOf(name);
  for (int attempt = 0;; ++attempt) {
    const std::string temp = TemporaryName(folder, WideLength(name) - WideLength(folder));
    const HANDLE made = Win32().CreateFileW(WideText(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      path = temp;
      h = made;
      RegisterTemporary(registered, temp, made);
      return;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw FailedWith<EFCreateError>(err, shown);
  }
}

std::string FreeNameBeside(const std::string& name) {
  const std::string folder = FolderOf(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string pick = TemporaryName(folder, WideLength(name) - WideLength(folder));
    if (Win32().GetFileAttributesW(WideText(pick).c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND)
      return pick;
  }
  return {};
}

void TTemporary::Write(const char* data, std::size_t n) {
  if (!WriteAll(h, data, n)) throw Failed<EWriteError>();
  written += n;
}

void TTemporary::Flush() {
  if (!Win32().FlushFileBuffers(h)) throw Failed<EWriteError>();
}

}  // namespace files
