#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CrLfEncoder.h"
#include "LineList.h"
#include "Notation.h"
#include "Oracle.h"

namespace {

// Feeds `text` to a fresh encoder in blocks that end at the given cuts.
std::string Encode(const std::string& text, const std::vector<std::size_t>& cuts,
                   bool* changed = nullptr) {
  TCrLfEncoder encoder;
  std::string out;
  std::size_t at = 0;
  auto feed = [&](std::size_t end) {
    std::string buf(TCrLfEncoder::MaxOutput(end - at), '\0');
    out.append(buf.data(), encoder.Encode(text.data() + at, end - at, buf.data()));
    at = end;
  };
  for (std::size_t cut : cuts) feed(cut);
  feed(text.size());
  char tail[2];
  out.append(tail, encoder.Finish(tail));
  if (changed) *changed = encoder.Changed();
  return out;
}

TEST(Encoder, MatchesTheWorkedExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"ab CR LF cd CR LF", "ab CR LF cd CR LF"}, {"ab LF cd LF", "ab CR LF cd CR LF"},
      {"ab CR cd CR", "ab CR LF cd CR LF"},       {"a CR LF b LF c CR d CR LF", "a CR LF b CR LF c CR LF d CR LF"},
      {"ab CR LF cd", "ab CR LF cd CR LF"},       {"abc", "abc CR LF"},
      {"empty", "empty"},                         {"a LF LF LF b LF", "a CR LF CR LF CR LF b CR LF"},
      {"a LF CR b LF CR", "a CR LF CR LF b CR LF CR LF"}, {"a CR CR LF b", "a CR LF CR LF b CR LF"},
      {"a CR LF LF b", "a CR LF CR LF b CR LF"},  {"ab CR", "ab CR LF"},
      {"LF", "CR LF"}, {"CR", "CR LF"}, {"LF LF", "CR LF CR LF"},
  };
  for (const auto& [before, after] : cases) {
    bool changed = false;
    EXPECT_EQ(Encode(Bytes(before), {}, &changed), Bytes(after)) << before;
    EXPECT_EQ(changed, Bytes(before) != Bytes(after)) << before;
  }
}

TEST(Encoder, CarriesABreakAcrossBlocks) {
  // CR LF split between two blocks, CR as the last byte of a block and of
  // the whole input, LF opening a block after a lone CR's block.
  const std::string text = "ab\r\ncd\r\r\nef\r";
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(Encode(text, {cut}), OracleCrLf(text)) << "cut at " << cut;
  EXPECT_EQ(Encode("a\r", {1, 2, 2}), "a\r\n");
  EXPECT_EQ(Encode("a\r\n", {2}), "a\r\n");
}

TEST(Encoder, AgreesWithTheOracleAndTheLineListOnRandomText) {
  std::mt19937 rng(20261216);
  const char alphabet[] = {'\r', '\n', 'a', 'b', ' ', '\x81', '\t', '\xff'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % (round < 2500 ? 40 : 600);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      // Long runs of ordinary bytes reach the word-at-a-time scan.
      if (rng() % 4 == 0) text.append(rng() % 20, 'x');
      text += alphabet[rng() % sizeof alphabet];
    }
    std::vector<std::size_t> cuts;
    for (std::size_t k = rng() % 5, at = 0; k > 0 && !text.empty(); --k) {
      at = std::min(text.size(), at + rng() % (text.size() + 1));
      cuts.push_back(at);
    }
    bool changed = false;
    const std::string expected = OracleCrLf(text);
    ASSERT_EQ(Encode(text, cuts, &changed), expected) << testing::PrintToString(text);
    EXPECT_EQ(changed, expected != text);
    TStringList list;
    list.SetText(text);
    ASSERT_EQ(list.Text(), expected) << testing::PrintToString(text);
  }
}

TEST(Encoder, StopsAtANulByte) {
  TCrLfEncoder encoder;
  const std::string text("ab\ncd\0ef\n", 9);
  std::string buf(TCrLfEncoder::MaxOutput(text.size()), '\0');
  const std::size_t n = encoder.Encode(text.data(), text.size(), buf.data());
  EXPECT_TRUE(encoder.SawNul());
  EXPECT_EQ(buf.substr(0, n), "ab\r\ncd");
  EXPECT_EQ(encoder.Encode("x", 1, buf.data()), 0u);
  char tail[2];
  EXPECT_EQ(encoder.Finish(tail), 0u);
}

TEST(Encoder, FindsANulAnywhereInAWord) {
  for (std::size_t at = 0; at < 24; ++at) {
    std::string text(24, 'q');
    text[at] = '\0';
    TCrLfEncoder encoder;
    std::string buf(48, '\0');
    EXPECT_EQ(encoder.Encode(text.data(), text.size(), buf.data()), at);
    EXPECT_TRUE(encoder.SawNul());
  }
}

}  // namespace
