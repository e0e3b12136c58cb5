#include <windows.h>

#include "rtl/LeadBytes.h"
#include "rtl/LocaleCalls.h"
#include "rtl/SysUtils.h"
#include "rtl/SystemLocale.h"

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

// Text is UTF-8 here too; it becomes UTF-16 where it meets the system.
std::string SystemText(std::string_view utf8) { return std::string(utf8); }

void ReadSystemLeadBytes(TLeadByteSet& set) {
  if (rtlwin::Locale().GetSystemMetrics(SM_DBCSENABLED) == 0) return;
  CPINFO info;
  if (!rtlwin::Locale().GetCPInfo(CP_ACP, &info)) return;
  unsigned char pairs[12];
  for (int i = 0; i < 12; ++i) pairs[i] = info.LeadByte[i];
  set.AddRanges(pairs);
}
