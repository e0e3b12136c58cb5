#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lines/CrLfEncoder.h"
#include "lines/Notation.h"
#include "lines/Scans.h"
#include "support/LineList.h"
#include "support/Oracle.h"

namespace {

using Encoder = ScanTest;

TEST_P(Encoder, MatchesTheWorkedExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"ab CR LF cd CR LF", "ab CR LF cd CR LF"},
      {"ab LF cd LF", "ab CR LF cd CR LF"},
      {"ab CR cd CR", "ab CR LF cd CR LF"},
      {"a CR LF b LF c CR d CR LF", "a CR LF b CR LF c CR LF d CR LF"},
      {"ab CR LF cd", "ab CR LF cd CR LF"},
      {"abc", "abc CR LF"},
      {"empty", "empty"},
      {"a LF LF LF b LF", "a CR LF CR LF CR LF b CR LF"},
      {"a LF CR b LF CR", "a CR LF CR LF b CR LF CR LF"},
      {"a CR CR LF b", "a CR LF CR LF b CR LF"},
      {"a CR LF LF b", "a CR LF CR LF b CR LF"},
      {"ab CR", "ab CR LF"},
      {"LF", "CR LF"},
      {"CR", "CR LF"},
      {"LF LF", "CR LF CR LF"},
  };
  for (const auto& [before, after] : cases) {
    const TResult r = Run(Bytes(before));
    EXPECT_EQ(r.out, Bytes(after)) << before;
    EXPECT_EQ(r.changed, Bytes(before) != Bytes(after)) << before;
  }
}

TEST_P(Encoder, CarriesABreakAcrossBlocks) {
  // CR LF split between two blocks, CR as the last byte of a block and of
  // the whole input, LF opening a block after a lone CR's block.
  const std::string text = "ab\r\ncd\r\r\nef\r";
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(Encode(text, {cut}), OracleCrLf(text)) << "cut at " << cut;
  EXPECT_EQ(Encode("a\r", {1, 2, 2}), "a\r\n");
  EXPECT_EQ(Encode("a\r\n", {2}), "a\r\n");
}

// Random text of every density, from a line break in nearly every byte to
// long runs of ordinary bytes, long enough for the vector scans, in up to
// four blocks cut anywhere.
TEST_P(Encoder, AgreesWithTheOracleAndTheLineListOnRandomText) {
  std::mt19937 rng(20261216);
  const char alphabet[] = {'\r', '\n', 'a', 'b', ' ', '\x81', '\t', '\xff'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % (round < 1500 ? 40 : 900);
    const unsigned breaks = rng() % 5;  // out of 8: how many symbols are CR or LF
    const unsigned runs = rng() % 3;    // how long the runs of ordinary bytes grow
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      if (runs != 0 && rng() % 4 == 0) text.append(rng() % (runs == 1 ? 20 : 150), 'x');
      text += rng() % 8 < breaks ? alphabet[rng() % 2] : alphabet[rng() % sizeof alphabet];
    }
    std::vector<std::size_t> cuts;
    for (std::size_t k = rng() % 4, at = 0; k > 0 && !text.empty(); --k) {
      at = std::min(text.size(), at + rng() % (text.size() + 1));
      cuts.push_back(at);
    }
    const std::string expected = OracleCrLf(text);
    const TResult r = Run(text, cuts);
    ASSERT_EQ(r.out, expected) << testing::PrintToString(text);
    EXPECT_EQ(r.changed, expected != text) << testing::PrintToString(text);
    if (GetParam() == TScan::Word) {
      TStringList list;
      list.SetText(text);
      ASSERT_EQ(list.Text(), expected) << testing::PrintToString(text);
    }
  }
}

// Two breaks (CR, LF or CR LF) at every distance up to more than two
// windows apart, the first near the edge of the scan's first window: what
// one window leaves to the next (a CR as its last byte) must reach it, and
// no further.
TEST_P(Encoder, JoinsTwoBreaksAtAnyDistance) {
  const std::string breaks[] = {"\r", "\n", "\r\n"};
  for (std::size_t first = 60; first < 68; ++first)
    for (std::size_t second = first + 1; second < first + 140; ++second)
      for (const std::string& a : breaks)
        for (const std::string& b : breaks) {
          std::string text(300, 'x');
          text.replace(second, 1, b);
          text.replace(first, 1, a);
          const TResult r = Run(text);
          ASSERT_EQ(r.out, OracleCrLf(text)) << testing::PrintToString(text);
        }
}

// A NUL byte at any place of a text with breaks of every kind: everything
// before it comes out converted, nothing from it on, and nothing more is
// taken.
TEST_P(Encoder, StopsAtANulByteAnywhere) {
  std::string text;
  for (int line = 0; text.size() < 400; ++line)
    text += std::string(line % 23, 'q') + (line % 3 == 0 ? "\n" : line % 3 == 1 ? "\r\n" : "\r");
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string withNul = text;
    withNul[at] = '\0';
    std::string expected = OracleCrLf(text.substr(0, at));
    if (at > 0 && text[at - 1] != '\r' && text[at - 1] != '\n')
      expected.resize(expected.size() - 2);
    const TResult r = Run(withNul);
    ASSERT_EQ(r.out, expected) << "NUL at " << at;
    EXPECT_TRUE(r.sawNul);
  }
}

TEST_P(Encoder, TakesNothingAfterANulByte) {
  TCrLfEncoder encoder(GetParam());
  const std::string text("ab\ncd\0ef\n", 9);
  std::string buf(TCrLfEncoder::MaxOutput(text.size()), '\0');
  const std::size_t n = encoder.Encode(text.data(), text.size(), buf.data());
  EXPECT_TRUE(encoder.SawNul());
  EXPECT_EQ(buf.substr(0, n), "ab\r\ncd");
  EXPECT_EQ(encoder.Encode("x", 1, buf.data()), 0u);
  char tail[2];
  EXPECT_EQ(encoder.Finish(tail), 0u);
}

BRANTEL_ALL_SCANS(Encoder);

}  // namespace
