// What the two halves of the Win32 file layer share: the source file's
// state, positional reads and writes, names, and the Ctrl+C handling.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Files.h"
#include "Journal.h"
#include "Win32Calls.h"

namespace files {

struct TSourceFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info = {};
  std::uint64_t size = 0;
  std::uint64_t readSoFar = 0;

  ~Impl() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Closes a handle when it goes.
struct THandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  THandle() = default;
  explicit THandle(HANDLE handle) : h(handle) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) Win32().CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// The most bytes asked of one ReadFile or WriteFile: their counts are 32 bits.
constexpr DWORD kMaxChunk = 1u << 30;
inline DWORD Chunk(std::uint64_t n) { return n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n); }

bool Seek(HANDLE h, std::uint64_t at);
bool Truncate(HANDLE h, std::uint64_t size);
// All n bytes, or false: a write that fails or takes fewer bytes (a full
// disk) counts as failed.
bool WriteAll(HANDLE h, const char* data, std::uint64_t n);
// Positional reads and writes; a write taking fewer bytes is tried again.
TReadAt ReaderOf(HANDLE h);
TWriteAt WriterOf(HANDLE h);

// The same file, with the same size and last-write time as when it was read.
bool Unchanged(const BY_HANDLE_FILE_INFORMATION& now, const BY_HANDLE_FILE_INFORMATION& then);

// The folder part of `name`: everything up to its last '\', '/' or ':'; the
// empty text for a bare file name. A '\' that is the second byte of a
// double-byte character ends no folder.
std::string FolderOf(const std::string& name);
// The first n bytes of a name, fewer where n would cut a double-byte
// character in half.
std::string Cut(const std::string& name, std::size_t n);

// The Ctrl+C handler and the conversion take turns: a temporary file that
// it may delete, or a replacement under way that it waits for.
// RegisterTemporary and Hold wait for an interrupt under way to end the
// process; Release lets the handler in again, with the temporary file
// still there to delete, or none.
// RegisterTemporary is false for a path too long to keep.
bool RegisterTemporary(const std::string& path, HANDLE h);
void Hold();
void Release(bool temporaryRemains);
// The temporary file's handle, closed here unless the handler did.
void CloseRegistered(HANDLE& h, bool registered);

}  // namespace files
