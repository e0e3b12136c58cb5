// What the Windows file-layer tests share: a fresh folder, the exact
// messages, and the check that a refused file is as it was.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "support/Failure.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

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

// tests/tools/holdfile.exe, run as a second process under the same Wine:
// it opens the file as told and keeps it open until it is released, or
// (THolder::Moving) moves a file once and ends.
class THolder {
 public:
  THolder(const std::string& file, const char* access, const char* share)
      : THolder(Opening(file, access, share)) {}
  static std::string Opening(const std::string& file, const char* access, const char* share) {
    return "\"" + file + "\" " + access + " " + share;
  }
  static std::string Moving(const std::string& from, const std::string& to) {
    return "--move \"" + from + "\" \"" + to + "\"";
  }
  explicit THolder(const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, inRead;
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite_, &inherit, 0));
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"" + WindowsPath(BRANTEL_HOLDFILE) + "\" " + arguments;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &si, &process_);
    EXPECT_TRUE(started_) << command << ": error " << GetLastError();
    CloseHandle(inRead);
    CloseHandle(outWrite);
    char byte;
    DWORD got;
    while (ReadFile(outRead, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') said_ += byte;
    CloseHandle(outRead);
  }
  ~THolder() { EXPECT_EQ(Release(), 0u); }

  bool Ready() const { return said_ == "ready"; }
  const std::string& Said() const { return said_; }

  // Lets it close the file and end; its exit code.
  DWORD Release() {
    if (!started_) return 0;
    started_ = false;
    CloseHandle(inWrite_);
    DWORD code = 99;
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 20000), WAIT_OBJECT_0);
    GetExitCodeProcess(process_.hProcess, &code);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    return code;
  }

 private:
  HANDLE inWrite_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_ = {};
  BOOL started_ = FALSE;
  std::string said_;
};
