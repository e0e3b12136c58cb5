// The lead-byte set as the system gives it, and a conversion under it. Run
// once as the system is and, on Windows, once more under a double-byte code
// page (932) with EXPECT_LEAD_BYTES=81-9F,E0-FC in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "convert/Convert.h"
#include "rtl/FullStop.h"
#include "rtl/LeadBytes.h"
#include "rtl/SystemLocale.h"
#include "support/TestFiles.h"

namespace {

std::string Ranges(const TLeadByteSet& set) {
  std::string out;
  char buf[8];
  for (int b = 0; b < 256; ++b) {
    if (!set.Contains(static_cast<unsigned char>(b)) ||
        (b > 0 && set.Contains(static_cast<unsigned char>(b - 1))))
      continue;
    int e = b;
    while (e < 255 && set.Contains(static_cast<unsigned char>(e + 1))) ++e;
    std::snprintf(buf, sizeof buf, "%02X-%02X", b, e);
    out += (out.empty() ? "" : ",") + std::string(buf);
  }
  return out;
}

TEST(SystemLocale, FillsTheLeadBytesAndOnlyEverAdds) {
  const char* expected = std::getenv("EXPECT_LEAD_BYTES");
  TLeadByteSet set;
  ReadSystemLeadBytes(set);
  EXPECT_EQ(Ranges(set), expected ? expected : "");
  TLeadByteSet more;
  more.AddRange(0x01, 0x01);
  ReadSystemLeadBytes(more);
  EXPECT_TRUE(more.Contains(0x01));
  ReadSystemLeadBytes(set);
  EXPECT_EQ(Ranges(set), expected ? expected : "");
}

TEST(SystemLocale, AConversionNeverAddsALineWhateverTheLeadBytes) {
  ReadSystemLeadBytes(SystemLeadBytes());
  TTempDir dir;
  const std::string name = dir.Path("dbcs.txt");
  const std::string text = "a\x81\r\nb\x82\nc\x81";  // lines ending on open lead bytes
  WriteBytes(name, text);
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "a\x81\r\nb\x82\r\nc\x81\r\n");
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "a\x81\r\nb\x82\r\nc\x81\r\n");
}

TEST(SystemLocale, TheFullStopFollowsADoubleByteLastCharacter) {
  ReadSystemLeadBytes(SystemLeadBytes());
  // 81 2D is one character where 81 leads, else "-" ends the text.
  const std::string got = WithFullStop("x\x81-", SystemLeadBytes());
  EXPECT_EQ(got, SystemLeadBytes().Contains(0x81) ? "x\x81-." : "x\x81-");
}

}  // namespace
