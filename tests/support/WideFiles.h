// Files of any name on Windows, a lone surrogate in it too, made and read
// through the wide calls (the C++ library's streams take no such names).
#pragma once

#include <windows.h>

#include <string>

// The file `path` now holds exactly `bytes`; false when it cannot be made.
inline bool PutWide(const std::wstring& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written =
      WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
      put == bytes.size();
  CloseHandle(h);
  return written;
}

// Its first 4 KiB; "(cannot be opened)" when it cannot be.
inline std::string GetWide(const std::wstring& path) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot be opened)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  if (!ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
  CloseHandle(h);
  return bytes.substr(0, got);
}
