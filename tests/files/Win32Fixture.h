// What the Windows file-layer tests share: a fresh folder, the exact
// messages, and the check that a refused file is as it was.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Failure.h"
#include "SeamGuard.h"
#include "SysUtils.h"
#include "TestFiles.h"
#include "Win32Calls.h"

enum TRaised { kOpenError, kCreateError, kReadError, kWriteError };

// Whether `call` raises exactly the exception of `kind`, with its message
// naming `name`.
inline testing::AssertionResult Raises(TRaised kind, const std::string& name,
                                       const std::function<void()>& call) {
  switch (kind) {
    case kOpenError:
      return RaisesExactly<EFOpenError>(
          call, FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden"), name));
    case kCreateError:
      return RaisesExactly<EFCreateError>(
          call, FormatName(SystemText(u8"Datei %s kann nicht erstellt werden"), name));
    case kReadError:
      return RaisesExactly<EReadError>(call, "Stream-Read-Fehler");
    case kWriteError:
      return RaisesExactly<EWriteError>(call, "Stream-Write-Fehler");
  }
  return testing::AssertionFailure() << "no such kind";
}

// A Linux path as Wine's drive Z: shows it.
inline std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

class Win32Files : public testing::Test {
 protected:
  void TearDown() override {
    // A read-only file would outlive the folder.
    for (const std::string& name : dir_.Names())
      SetFileAttributesA(dir_.Path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  std::string Make(const std::string& name, const std::string& bytes, DWORD attributes = 0) {
    const std::string path = dir_.Path(name);
    WriteBytes(path, bytes);
    if (attributes != 0) {
      EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes));
    }
    return path;
  }

  // The file holds `bytes` with the attributes it had, and the folder holds
  // only `names`: no temporary file is left.
  void ExpectAsItWas(const std::string& path, const std::string& bytes, DWORD attributes,
                     std::vector<std::string> names) {
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    std::vector<std::string> now = dir_.Names();
    std::sort(now.begin(), now.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(now, names);
  }

  TSeamGuard<files::Win32Calls> guard_{files::Win32()};
  TTempDir dir_;
};
