#include "rtl/LeadBytes.h"
#include "rtl/SysUtils.h"
#include "rtl/SystemLocale.h"

// Text is UTF-8 here, and no code page has lead bytes.
std::string SystemText(std::string_view utf8) { return std::string(utf8); }

void ReadSystemLeadBytes(TLeadByteSet&) {}
