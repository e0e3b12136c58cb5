// Windows files: the temporary file that new content goes to.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Files.h"
#include "Internal_win32.h"
#include "SysUtils.h"
#include "Win32Calls.h"

namespace files {

void TTemporary::Discard() {
  Hold();
  CloseRegistered(h, registered);
  if (!path.empty()) Win32().DeleteFileA(path.c_str());
  path.clear();
  Release(false);
}

void TTemporary::Create(const std::string& name, const std::string& shown) {
  const std::string folder = FolderOf(name);
  const std::size_t base = name.size() - folder.size();
  const std::size_t length = folder.size() + 16 <= kLongestPath || base >= 16 ? 16 : base;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const unsigned n = Win32().GetCurrentProcessId() * 2654435761u ^ Win32().GetTickCount() ^
                       counter.fetch_add(1) * 40503u;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~brt%08x.tmp", n);
    std::string pick = length == 16 ? tail : std::string(tail).substr(3, length);
    if (length < 16) pick[0] = '~';
    const std::string temp = folder + pick;
    const HANDLE made = Win32().CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

void TTemporary::Write(const char* data, std::size_t n) {
  if (!WriteAll(h, data, n)) throw Failed<EWriteError>();
  written += n;
}

}  // namespace files
