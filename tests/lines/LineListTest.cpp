/*
 * Tests the line list, which splits a text into lines and joins them again, each line followed by
 * CR LF. The table is written in the rule notation: for each input it gives the lines that SetText
 * yields, as Show prints them, and the bytes that Text() returns. The single tests cover a second
 * split, added lines, the lifetime of the split text, and every byte value as line content.
 */
#include <gtest/gtest.h>

#include "lines/Notation.h"
#include "support/LineList.h"

namespace {

// text is the input, lines the list as Show prints it, joined the result of Text(), all three in
// the rule notation.
struct SplitCase {
  const char* text;
  const char* lines;
  const char* joined;
};

const SplitCase kSplitCases[] = {
    {"empty", "none", "empty"},
    {"A", "[A]", "A CR LF"},
    {"A CR LF", "[A]", "A CR LF"},
    {"A CR", "[A]", "A CR LF"},
    {"A LF", "[A]", "A CR LF"},
    {"A CR LF B", "[A] [B]", "A CR LF B CR LF"},
    {"A CR B", "[A] [B]", "A CR LF B CR LF"},
    {"A LF B", "[A] [B]", "A CR LF B CR LF"},
    {"A LF CR B", "[A] [] [B]", "A CR LF CR LF B CR LF"},
    {"A CR CR B", "[A] [] [B]", "A CR LF CR LF B CR LF"},
    {"A LF LF B", "[A] [] [B]", "A CR LF CR LF B CR LF"},
    {"A CR CR LF B", "[A] [] [B]", "A CR LF CR LF B CR LF"},
    {"A LF CR LF B", "[A] [] [B]", "A CR LF CR LF B CR LF"},
    {"A CR LF CR LF", "[A] []", "A CR LF CR LF"},
    {"A LF CR", "[A] []", "A CR LF CR LF"},
    {"CR LF", "[]", "CR LF"},
    {"LF", "[]", "CR LF"},
    {"CR", "[]", "CR LF"},
    {"CR LF A", "[] [A]", "CR LF A CR LF"},
    {"CR LF CR LF", "[] []", "CR LF CR LF"},
    {"A B CR LF A B", "[A B] [A B]", "A B CR LF A B CR LF"},
    // Splitting never looks at lead bytes: a CR after L still ends the line.
    {"L CR A", "[L] [A]", "L CR LF A CR LF"},
};

class SplitJoin : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitJoin, FollowsTheBreakRules) {
  const SplitCase& c = GetParam();
  TStringList list;
  list.SetText(Bytes(c.text));
  EXPECT_EQ(Show(list), c.lines);
  EXPECT_EQ(list.Text(), Bytes(c.joined));
  EXPECT_EQ(list.Text(), Bytes(c.joined)) << "joining must not change the list";
}

INSTANTIATE_TEST_SUITE_P(Table, SplitJoin, testing::ValuesIn(kSplitCases));

// A second SetText drops the earlier lines rather than appending to them; an empty text leaves no
// lines at all.
TEST(LineList, SplittingReplacesEarlierLines) {
  TStringList list;
  list.SetText(Bytes("A LF B LF A"));
  list.SetText(Bytes("B"));
  EXPECT_EQ(Show(list), "[B]");
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(LineList, KeepsOrderDuplicatesAndEmptyLines) {
  TStringList list;
  for (const char* line : {"b", "a", "", "a", ""}) list.Add(line);
  ASSERT_EQ(list.Count(), 5);
  // Every line, empty ones included, gets its own CR LF, so five lines give five breaks; a cleared
  // list joins to the empty string.
  EXPECT_EQ(list.Text(), std::string("b\r\na\r\n\r\na\r\n\r\n"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
}

TEST(LineList, SplittingCopiesTheText) {
  TStringList list;
  {
    std::string text = "first\nsecond";
    list.SetText(text);
    // The source is overwritten and then destroyed at the end of this scope, so lines read after
    // it must be held by the list itself.
    text.assign(text.size(), 'x');
  }
  EXPECT_EQ(list.Strings(0), "first");
  EXPECT_EQ(list.Strings(1), "second");
}

TEST(LineList, EveryByteButCrAndLfIsLineContent) {
  // All 254 byte values other than CR and LF, NUL and the lead byte 0x81 among them, stay in one
  // line.
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != '\r' && b != '\n') all += static_cast<char>(b);
  TStringList list;
  list.SetText(all);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), all);
  EXPECT_EQ(list.Text(), all + "\r\n");
}

}  // namespace
