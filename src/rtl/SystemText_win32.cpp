#include <windows.h>

#include "LineBreaks.h"
#include "LocaleCalls.h"
#include "SysUtils.h"
#include "SystemLocale.h"

namespace rtlwin {

const LocaleCalls& RealLocaleCalls() {
  static const LocaleCalls real = {::GetSystemMetrics, ::GetCPInfo};
  return real;
}

LocaleCalls& Locale() {
  static LocaleCalls calls = RealLocaleCalls();
  return calls;
}

}  // namespace rtlwin

std::string SystemText(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  const int n = static_cast<int>(utf8.size());
  const int wn = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wn), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), wn);
  const int an = WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(an), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, ansi.data(), an, nullptr, nullptr);
  return ansi;
}

void ReadSystemLeadBytes(TLeadByteSet& set) {
  if (rtlwin::Locale().GetSystemMetrics(SM_DBCSENABLED) == 0) return;
  CPINFO info;
  if (!rtlwin::Locale().GetCPInfo(CP_ACP, &info)) return;
  unsigned char pairs[12];
  for (int i = 0; i < 12; ++i) pairs[i] = info.LeadByte[i];
  set.AddRanges(pairs);
}
