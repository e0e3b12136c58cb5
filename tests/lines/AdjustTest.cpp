/*
 * Tests AdjustLineBreaks and NormaliseLineBreaks with and without a lead-byte set. Bytes and Show
 * translate the named notation to and from bytes, and L is the set's single lead byte. Without the
 * set, each bare CR, bare LF or CR LF becomes CR LF. With the set, a lead byte takes the next byte
 * as its pair, even a CR or LF, so that byte is no break. The last test checks how TLeadByteSet
 * reads a table of range pairs.
 */
#include <gtest/gtest.h>

#include "lines/Notation.h"
#include "rtl/LeadBytes.h"
#include "support/AdjustLineBreaks.h"
#include "support/LineList.h"

namespace {

struct AdjustCase {
  const char* input;
  const char* result;
};

// LF CR is two breaks, not one: "A LF CR B" gives two CR LF. A NUL is kept as an ordinary byte.
const AdjustCase kSingleByte[] = {
    {"empty", "empty"},
    {"A CR LF B", "A CR LF B"},
    {"A LF B", "A CR LF B"},
    {"A CR B", "A CR LF B"},
    {"A CR", "A CR LF"},
    {"A LF", "A CR LF"},
    {"A LF CR B", "A CR LF CR LF B"},
    {"A CR CR B", "A CR LF CR LF B"},
    {"A CR CR LF B", "A CR LF CR LF B"},
    {"A LF CR LF B", "A CR LF CR LF B"},
    {"A NUL LF B", "A NUL CR LF B"},
    {"A CR NUL B", "A CR LF NUL B"},
    {"L LF", "L CR LF"},  // without lead bytes L is an ordinary byte
};

// L CR is a pair, so in "L CR LF" the LF alone is the break. In "L L L CR LF" the first two L's
// pair, the third pairs with CR, and LF becomes CR LF.
const AdjustCase kWithLeadByte[] = {
    {"L LF", "L LF"},
    {"L A LF", "L A CR LF"},
    {"L CR LF", "L CR CR LF"},
    {"L CR A", "L CR A"},
    {"A L", "A L"},
    {"L L CR LF", "L L CR LF"},
    {"L L L CR LF", "L L L CR CR LF"},
    {"A LF L", "A CR LF L"},
    {"L A CR", "L A CR LF"},
    {"L NUL LF", "L NUL CR LF"},
};

TLeadByteSet LeadSet() {
  TLeadByteSet set;
  // A range of one byte, 0x81 to 0x81.
  set.AddRange(0x81, 0x81);
  return set;
}

class AdjustSingleByte : public testing::TestWithParam<AdjustCase> {};
TEST_P(AdjustSingleByte, RewritesEveryBreak) {
  EXPECT_EQ(AdjustLineBreaks(Bytes(GetParam().input), TLeadByteSet()), Bytes(GetParam().result));
}
INSTANTIATE_TEST_SUITE_P(Table, AdjustSingleByte, testing::ValuesIn(kSingleByte));

class AdjustLead : public testing::TestWithParam<AdjustCase> {};
TEST_P(AdjustLead, PassesPairsUnchanged) {
  EXPECT_EQ(AdjustLineBreaks(Bytes(GetParam().input), LeadSet()), Bytes(GetParam().result));
}
INSTANTIATE_TEST_SUITE_P(Table, AdjustLead, testing::ValuesIn(kWithLeadByte));

TEST(Adjust, GivesBackAnUnchangedTextWithoutCopying) {
  // 4096 bytes keep the text out of the string's inline buffer, so an equal data pointer shows the
  // buffer was moved through, not copied.
  std::string text(4096, 'a');
  text += "\r\n";
  const char* before = text.data();
  const std::string result = AdjustLineBreaks(std::move(text), TLeadByteSet());
  EXPECT_EQ(result.data(), before);
}

struct NormaliseCase {
  const char* before;
  const char* after;
};

// "L L LF B" needs no empty line: the two L's pair up, leaving no lead byte open before the break.
const NormaliseCase kNormalise[] = {
    {"A LF LF B", "[A] [] [B]"},
    {"empty", "none"},
    {"A L LF B", "[A L] [] [B]"},
    {"L L LF B", "[L L] [B]"},
    {"L L L", "[L L L] []"},
    {"L A", "[L A]"},
    {"L", "[L] []"},
};

class Normalise : public testing::TestWithParam<NormaliseCase> {};
TEST_P(Normalise, InsertsAnEmptyLineAfterAnOpenLeadByte) {
  TStringList list;
  list.SetText(Bytes(GetParam().before));
  NormaliseLineBreaks(list, LeadSet());
  EXPECT_EQ(Show(list), GetParam().after);
}
INSTANTIATE_TEST_SUITE_P(Table, Normalise, testing::ValuesIn(kNormalise));

TEST(Normalise, KeepsEveryListWithoutLeadBytes) {
  TStringList list;
  list.SetText(Bytes("A LF LF A L CR B CR CR L"));
  const std::string before = Show(list);
  NormaliseLineBreaks(list, TLeadByteSet());
  EXPECT_EQ(Show(list), before);
}

// Each run adds another empty line after a line that ends on an open lead byte.
TEST(Normalise, EachRunAddsOneMoreEmptyLine) {
  TStringList list;
  list.SetText(Bytes("A L LF B"));
  NormaliseLineBreaks(list, LeadSet());
  NormaliseLineBreaks(list, LeadSet());
  EXPECT_EQ(Show(list), "[A L] [] [] [B]");
}

TEST(LeadByteSet, TakesAtMostSixRangesUpToTheFirstEmptyPair) {
  // The reversed range 0x20..0x10 adds no byte, and the first 0,0 pair stops the reading, so 0x30
  // is not added. In full, all six ranges are taken and 7 is outside them.
  const unsigned char pairs[12] = {0x81, 0x9F, 0xE0, 0xFC, 0x20, 0x10, 0, 0, 0x30, 0x30, 0, 0};
  TLeadByteSet set;
  set.AddRanges(pairs);
  for (int b = 0; b < 256; ++b) {
    const bool expected = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(set.Contains(static_cast<unsigned char>(b)), expected) << b;
  }
  const unsigned char full[12] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  TLeadByteSet six;
  six.AddRanges(full);
  EXPECT_TRUE(six.Contains(6));
  EXPECT_FALSE(six.Contains(7));
}

}  // namespace
