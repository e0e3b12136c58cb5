// The Windows calls that answer for the ANSI code page's lead bytes go
// through this table, so that a test can give the answer of a double-byte
// code page, or of one that changes while the program runs. Default: the
// real calls.
#pragma once

#include <windows.h>

namespace rtlwin {

struct LocaleCalls {
  decltype(&::GetSystemMetrics) GetSystemMetrics;
  decltype(&::GetCPInfo) GetCPInfo;
};

// The table in use. Tests change entries and restore them afterwards.
LocaleCalls& Locale();
// The real calls.
const LocaleCalls& RealLocaleCalls();

}  // namespace rtlwin
