// The full stops behind the messages, each rule against its table.
#include <gtest/gtest.h>

#include "rtl/FullStop.h"
#include "rtl/LeadBytes.h"

namespace {

// Only 0x81 leads here, so the byte after it is read as the second byte of one character, never
// alone.
TLeadByteSet Lead81() {
  TLeadByteSet set;
  set.AddRange(0x81, 0x81);
  return set;
}

// A message and the text the rule is expected to make of it.
struct StopCase {
  std::string message;
  std::string shown;
};

// With no lead bytes the stop follows a last byte above '.' (0x2E), as '/' 0x2F, ':' 0x3A or '?'
// 0x3F show, but not '!', ')', ',', '-' or a space; the empty text stays empty.
TEST(FullStop, ExceptionBoxAppendsAfterBytesAbovePoint) {
  const StopCase cases[] = {
      {"Stream-Write-Fehler", "Stream-Write-Fehler."},
      {"Systemressourcen ersch\xF6pft.", "Systemressourcen ersch\xF6pft."},
      {"Achtung!", "Achtung!"},
      {"(siehe oben)", "(siehe oben)"},
      {"Wirklich?", "Wirklich?."},
      {"Code 5", "Code 5."},
      {"", ""},
      {"Pfad C:/", "Pfad C:/."},
      {"Pfad C:", "Pfad C:."},
      {"Ende -", "Ende -"},
      {"Ende ", "Ende "},
      {"Ende,", "Ende,"},
      {"\xE9", "\xE9."},
  };
  for (const StopCase& c : cases)
    EXPECT_EQ(WithFullStop(c.message, TLeadByteSet()), c.shown) << c.message;
}

// A pair at the end always takes the stop, even when its second byte is '!' or '.', which alone
// would prevent it.
TEST(FullStop, ExceptionBoxAppendsAfterEveryDoubleByteCharacter) {
  EXPECT_EQ(WithFullStop("ab\x81!", Lead81()), "ab\x81!.");  // "!" is a second byte here
  EXPECT_EQ(WithFullStop("ab\x81", Lead81()), "ab\x81.");    // a lone lead byte at the end
  EXPECT_EQ(WithFullStop("\x81.", Lead81()), "\x81..");      // "." as a second byte
  EXPECT_EQ(WithFullStop("ab!", Lead81()), "ab!");
}

// Only a final '.' holds the stop back here; '!', ')' and a space all take one.
TEST(FullStop, FatalBoxAppendsUnlessTheLastByteIsAPoint) {
  const StopCase cases[] = {
      {"Achtung!", "Achtung!."}, {"(siehe oben)", "(siehe oben)."},
      {"fertig.", "fertig."},    {"", ""},
      {"Ende ", "Ende ."},
  };
  for (const StopCase& c : cases) EXPECT_EQ(WithFatalFullStop(c.message), c.shown) << c.message;
}

}  // namespace
