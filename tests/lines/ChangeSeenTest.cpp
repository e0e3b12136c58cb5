// Whether the output differs from the input: the decision that lets a file
// that needs no change be left alone. One lone break anywhere in text that
// is otherwise CR LF throughout must be seen by every scan, wherever the
// blocks are cut; CR LF alone must never be taken for a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/Scans.h"
#include "support/Oracle.h"

namespace {

// CR LF lines of 0 to 89 bytes: 64-byte windows with many breaks, with one,
// and with none; CR LF across the edge of a window at several places.
std::string CrLfLines(std::size_t size) {
  const std::size_t lengths[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 7, 0, 62, 4};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::size_t n = lengths[i % std::size(lengths)];
    for (std::size_t j = 0; j < n; ++j) text += static_cast<char>('a' + (i + j) % 26);
    text += "\r\n";
  }
  return text;
}

const std::string kDone = CrLfLines(600);

using Changed = ScanTest;

TEST_P(Changed, IsFalseForCrLfTextCutAnywhere) {
  for (std::size_t cut = 0; cut <= kDone.size(); ++cut) {
    const TResult r = Run(kDone, {cut});
    ASSERT_EQ(r.out, kDone) << "cut at " << cut;
    EXPECT_FALSE(r.changed) << "cut at " << cut;
  }
  // Blocks of one byte: every CR LF split.
  std::vector<std::size_t> everyByte;
  for (std::size_t cut = 1; cut < kDone.size(); ++cut) everyByte.push_back(cut);
  EXPECT_FALSE(Run(kDone, everyByte).changed);
}

// Lone breaks put in at every place, the whole text in one block, and with
// a block edge just before and just after them: one lone CR or LF, and
// runs of them dense enough that most bytes of a window are breaks.
TEST_P(Changed, SeesLoneBreaksAnywhere) {
  const std::string runs[] = {"\r", "\n", "a\na\na\na\na\na\na\na\na\na\na\na\na\na\na\na\n",
                              std::string(40, '\r'), "\n\r\n\n\r\r\n\n\n\r\n\r\r\r\n\n\r\n\n\n"};
  for (const std::string& run : runs) {
    for (std::size_t at = 0; at <= kDone.size(); ++at) {
      std::string text = kDone;
      text.insert(at, run);
      const std::string expected = OracleCrLf(text);
      ASSERT_NE(expected, text);
      const std::vector<std::size_t> cutsAround[] = {{}, {at}, {at + 1}, {at, at + 1}};
      for (const std::vector<std::size_t>& cuts : cutsAround) {
        const TResult r = Run(text, cuts);
        ASSERT_EQ(r.out, expected) << testing::PrintToString(run) << " at " << at;
        EXPECT_TRUE(r.changed) << testing::PrintToString(run) << " at " << at << ", " << cuts.size()
                               << " cuts";
      }
    }
  }
}

// A lone break whose partner is missing: the LF of a CR LF taken away
// makes a lone CR, its CR a lone LF.
TEST_P(Changed, SeesAHalfOfACrLf) {
  for (std::size_t at = 0; at < kDone.size(); ++at) {
    if (kDone[at] != '\r' && kDone[at] != '\n') continue;
    std::string text = kDone;
    text.erase(at, 1);
    for (std::size_t cut : {std::size_t{0}, at, at + 1}) {
      const TResult r = Run(text, {std::min(cut, text.size())});
      ASSERT_EQ(r.out, OracleCrLf(text)) << "without byte " << at;
      EXPECT_TRUE(r.changed) << "without byte " << at << ", cut at " << cut;
    }
  }
}

TEST_P(Changed, SeesAMissingLastBreak) {
  for (std::size_t cut : {std::size_t{0}, kDone.size() - 3, kDone.size() - 2}) {
    const TResult r = Run(kDone + "xyz", {cut});
    EXPECT_EQ(r.out, kDone + "xyz\r\n");
    EXPECT_TRUE(r.changed);
  }
}

BRANTEL_ALL_SCANS(Changed);

}  // namespace
