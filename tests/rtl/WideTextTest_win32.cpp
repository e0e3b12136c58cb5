// Text between UTF-8 inside and UTF-16 at the system: every UTF-16 name
// comes back unchanged, a lone surrogate too (WTF-8), whatever the code
// page; no byte that begins no character becomes an ASCII one.
#include <gtest/gtest.h>

#include "rtl/WideText.h"

namespace {

struct Both {
  const char* text;
  std::wstring wide;
};

const Both kBoth[] = {
    {"", L""},
    {"notes.txt", L"notes.txt"},
    {"\xce\xa9mega.txt", L"\u03a9mega.txt"},
    {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
    {"\xef\xbc\x8a\xef\xbc\x9f\xef\xbc\x82\xef\xbc\x8d\xef\xbc\x8f",
     L"\uff0a\uff1f\uff02\uff0d\uff0f"},
    {"soft\xc2\xadhyphen", L"soft\u00adhyphen"},
    {"\xf0\x9f\x98\x80", L"\xd83d\xde00"},  // U+1F600, a pair
    {"\xed\xa0\x80.txt", L"\xd800.txt"},    // lone surrogates
    {"a\xed\xbf\xbf", L"a\xdfff"},
    {"\xed\xb0\x80\xed\xa0\x80", L"\xdc00\xd800"},  // low before high: two
    {"\x7f\xdf\xbf\xef\xbf\xbf", L"\x7f\x7ff\xffff"},
};

TEST(WideText, GoesBothWaysUnchanged) {
  for (const Both& c : kBoth) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WideText(c.text), c.wide);
    EXPECT_EQ(TextOfWide(c.wide), c.text);
    EXPECT_EQ(WideLength(c.text), c.wide.size());
  }
}

// Bytes no name holds: each stands for U+FFFD, never for an ASCII
// character, so that none becomes a separator, a wildcard or an option.
TEST(WideText, ABrokenSequenceBecomesTheReplacementCharacter) {
  const struct {
    const char* text;
    std::wstring wide;
  } cases[] = {
      {"\x80", L"\xfffd"},
      {"a\xc3", L"a\xfffd"},                              // cut short
      {"\xc3/", L"\xfffd/"},                              // no continuation
      {"\xc0\xaf", L"\xfffd\xfffd"},                      // an overlong '/'
      {"\xe0\x80\xaf", L"\xfffd\xfffd\xfffd"},            // an overlong '/'
      {"\xf4\x90\x80\x80", L"\xfffd\xfffd\xfffd\xfffd"},  // past U+10FFFF
      {"\xff*", L"\xfffd*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WideText(c.text), c.wide);
  }
}

}  // namespace
