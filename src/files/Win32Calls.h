// Every Windows call of the Win32 file layer, and of the command line (its
// console, the folders of the project's rules, the programs it starts),
// goes through this table, so that a test can make any one of them fail,
// or record them. Default: the real calls. The process's own environment
// (_wgetenv, GetEnvironmentStringsW) and its last error are read directly:
// a test sets them for real. Names are given in UTF-16 (WideText.h), as
// they are: no code page stands between a name and its file.
#pragma once

#include <aclapi.h>
#include <windows.h>

namespace files {

struct Win32Calls {
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::GetFileSizeEx) GetFileSizeEx;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
  decltype(&::GetFileType) GetFileType;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::ReplaceFileW) ReplaceFileW;
  decltype(&::MoveFileExW) MoveFileExW;
  decltype(&::DeleteFileW) DeleteFileW;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::SetFileTime) SetFileTime;
  decltype(&::FindFirstFileW) FindFirstFileW;
  decltype(&::FindNextFileW) FindNextFileW;
  decltype(&::FindClose) FindClose;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetStdHandle) GetStdHandle;
  decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
  decltype(&::GetCurrentProcessId) GetCurrentProcessId;
  decltype(&::GetTickCount) GetTickCount;
  decltype(&::Sleep) Sleep;
  decltype(&::ExitProcess) ExitProcess;
  decltype(&::GetSecurityInfo) GetSecurityInfo;
  decltype(&::OpenProcessToken) OpenProcessToken;
  decltype(&::GetCurrentProcess) GetCurrentProcess;
  decltype(&::GetTokenInformation) GetTokenInformation;
  decltype(&::EqualSid) EqualSid;
  decltype(&::IsWellKnownSid) IsWellKnownSid;
  decltype(&::LocalFree) LocalFree;
  decltype(&::GetConsoleMode) GetConsoleMode;
  decltype(&::WriteConsoleW) WriteConsoleW;
  decltype(&::GetFileAttributesExW) GetFileAttributesExW;
  decltype(&::FormatMessageW) FormatMessageW;
  decltype(&::GetProcessAffinityMask) GetProcessAffinityMask;
  decltype(&::CreatePipe) CreatePipe;
  decltype(&::SetHandleInformation) SetHandleInformation;
  decltype(&::CreateProcessW) CreateProcessW;
  decltype(&::WaitForSingleObject) WaitForSingleObject;
};

// The table in use. Tests change entries and restore them afterwards.
Win32Calls& Win32();
// The real calls.
const Win32Calls& RealWin32Calls();

}  // namespace files
