/*
 * Tests the UTF-16 side: DetectTextKind tells the kind by the byte order mark, and TUtf16Encoder
 * turns CR, LF and CR LF code units into CR LF in either byte order. Encode16 writes units as
 * bytes, Oracle gives the expected units naively, and Convert16 feeds the bytes in blocks, calls
 * Finish, and reports Changed and OddLength. Blocks may be cut at odd offsets, splitting a unit
 * between two calls.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lines/Utf16Encoder.h"

namespace {

using Units = std::vector<unsigned>;

// Writes the low 16 bits of each unit, high byte first when bigEndian: 0x0D0A becomes 0D 0A
// big-endian and 0A 0D little-endian.
std::string Encode16(const Units& units, bool bigEndian) {
  std::string out;
  for (unsigned u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// The rule told naively on code units: the mark, then the lines of the rest
// (cut at CR LF, CR and LF) each followed by CR LF.
Units Oracle(const Units& text) {
  // The first unit, the mark, is copied as it is, and the loop starts after it.
  Units out(text.begin(), text.begin() + 1);
  Units line;
  // Set while a line has units but no break yet; only such a line gets a closing CR LF, so {FEFF,
  // 'x'} ends in x 0D 0A, while {FEFF} and text ending in a break get none added.
  bool open = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == 0x0D || text[i] == 0x0A) {
      out.insert(out.end(), line.begin(), line.end());
      out.push_back(0x0D);
      out.push_back(0x0A);
      line.clear();
      open = false;
      // A CR directly followed by LF is one break, so the LF is skipped.
      if (text[i] == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A) ++i;
    } else {
      line.push_back(text[i]);
      open = true;
    }
  }
  if (open) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(0x0D);
    out.push_back(0x0A);
  }
  return out;
}

std::string Convert16(const std::string& bytes, bool bigEndian,
                      const std::vector<std::size_t>& cuts, bool* changed = nullptr,
                      bool* odd = nullptr) {
  TUtf16Encoder encoder(bigEndian);
  std::string out;
  std::size_t at = 0;
  auto feed = [&](std::size_t end) {
    std::string buf(TUtf16Encoder::MaxOutput(end - at), '\0');
    out.append(buf.data(), encoder.Encode(bytes.data() + at, end - at, buf.data()));
    at = end;
  };
  for (std::size_t cut : cuts) feed(cut);
  feed(bytes.size());
  // Receives whatever Finish still owes, such as the CR LF of an unbroken last line.
  char tail[4];
  out.append(tail, encoder.Finish(tail));
  if (changed) *changed = encoder.Changed();
  if (odd) *odd = encoder.OddLength();
  return out;
}

TEST(Utf16, TellsTheKindByTheByteOrderMark) {
  const std::pair<std::string, TTextKind> cases[] = {
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       TTextKind::Utf16Le},
      {std::string("\xFF\xFE", 2), TTextKind::Utf16Le},
      {std::string("\xFE\xFF\0a", 4), TTextKind::Utf16Be},
      {std::string("\xFF\xFE\0\0", 4), TTextKind::Bytes},   // UTF-32 LE
      {std::string("\xEF\xBB\xBFx", 4), TTextKind::Bytes},  // UTF-8 mark
      {std::string("\xFF", 1), TTextKind::Bytes},
      {std::string(), TTextKind::Bytes},
  };
  for (const auto& [head, kind] : cases)
    EXPECT_EQ(DetectTextKind(head.data(), head.size()), kind) << testing::PrintToString(head);
}

TEST(Utf16, ConvertsBreaksInBothByteOrders) {
  // CR CR LF gives two breaks, the lone CR gives a third, and the units 2028, 0A0D and 0D0A form
  // an open last line that gains CR LF.
  const Units text = {0xFEFF, 'a', 0x0A, 'b', 0x0D, 0x0D, 0x0A, 0x0D, 0x2028, 0x0A0D, 0x0D0A};
  for (bool be : {false, true}) {
    bool changed = false;
    EXPECT_EQ(Convert16(Encode16(text, be), be, {}, &changed), Encode16(Oracle(text), be));
    EXPECT_TRUE(changed);
  }
  // Units that merely hold 0D or 0A bytes (0A0D, 0D0A, U+2028) are no breaks.
  EXPECT_EQ(Oracle(text), (Units{0xFEFF, 'a', 0x0D, 0x0A, 'b', 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A,
                                 0x2028, 0x0A0D, 0x0D0A, 0x0D, 0x0A}));
}

TEST(Utf16, LeavesTheMarkAloneAndAddsNoBreakBehindIt) {
  for (bool be : {false, true}) {
    const std::string mark = Encode16({0xFEFF}, be);
    // Starts true so that the check proves Changed() itself returned false.
    bool changed = true;
    EXPECT_EQ(Convert16(mark, be, {}, &changed), mark);
    EXPECT_FALSE(changed);
    const std::string done = Encode16({0xFEFF, 'x', 0x0D, 0x0A}, be);
    // The cuts at bytes 1 and 3 split the mark and the 'x' unit across blocks.
    EXPECT_EQ(Convert16(done, be, {1, 3}, &changed), done);
    EXPECT_FALSE(changed);
  }
}

TEST(Utf16, AgreesWithTheOracleForAnyCutOfRandomText) {
  std::mt19937 rng(5);
  // 0x0D00 and 0x0A00 hold a break byte in the wrong half, and D83D DE00 is a surrogate pair.
  const unsigned alphabet[] = {0x0D, 0x0A, 'a', 0x00, 0x0D00, 0x0A00, 0xD83D, 0xDE00, 0x00E4};
  for (int round = 0; round < 2000; ++round) {
    const bool be = round % 2;
    Units text = {0xFEFF};
    for (int i = rng() % 30; i > 0; --i) text.push_back(alphabet[rng() % std::size(alphabet)]);
    const std::string bytes = Encode16(text, be);
    std::vector<std::size_t> cuts;
    for (std::size_t k = rng() % 4, at = 0; k > 0; --k) {
      // The cuts never decrease, may repeat, and may fall inside a unit.
      at = std::min(bytes.size(), at + rng() % (bytes.size() + 1));  // odd cuts too
      cuts.push_back(at);
    }
    bool changed = false, odd = true;
    const std::string expected = Encode16(Oracle(text), be);
    ASSERT_EQ(Convert16(bytes, be, cuts, &changed, &odd), expected) << round;
    EXPECT_EQ(changed, expected != bytes);
    EXPECT_FALSE(odd);
  }
}

// The "changed" decision: text that is CR LF throughout is unchanged for
// any cut, even or odd; one lone CR or LF put in anywhere is a change, with
// the blocks cut at each byte around it.
TEST(Utf16, SeesOneLoneBreakAnywhereAndNoneInCrLfText) {
  Units done = {0xFEFF};
  for (unsigned line = 0; done.size() < 60; ++line) {
    // Lines of zero to four units 0x0D0A to 0x0D0D, none of them a break, each ended by CR LF,
    // until there are at least 60 units.
    for (unsigned i = 0; i < line % 5; ++i) done.push_back(0x0D0A + i);  // no breaks
    done.push_back(0x0D);
    done.push_back(0x0A);
  }
  for (bool be : {false, true}) {
    const std::string bytes = Encode16(done, be);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      bool changed = true;
      ASSERT_EQ(Convert16(bytes, be, {cut}, &changed), bytes);
      EXPECT_FALSE(changed) << "cut at " << cut;
    }
    for (unsigned lone : {0x0Du, 0x0Au}) {
      // at starts at 1 so the mark stays first; at equal to done.size() puts the lone break at the
      // end.
      for (std::size_t at = 1; at <= done.size(); ++at) {
        Units text = done;
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), lone);
        const std::string in = Encode16(text, be), expected = Encode16(Oracle(text), be);
        // Cuts from the last byte of the unit before to the unit after the lone break; std::min
        // keeps them within the text.
        for (std::size_t cut = 2 * at - 1; cut <= 2 * at + 3; ++cut) {
          bool changed = false;
          ASSERT_EQ(Convert16(in, be, {std::min(cut, in.size())}, &changed), expected);
          EXPECT_TRUE(changed) << std::hex << lone << " at unit " << std::dec << at << ", cut at "
                               << cut;
        }
      }
    }
  }
}

TEST(Utf16, NoticesAnOddLength) {
  bool odd = false;
  // Mark, 'a', then a single 0A byte: five bytes, with the cut at 3 splitting the 'a' unit.
  Convert16(std::string("\xFF\xFE"
                        "a\0\n",
                        5),
            false, {3}, nullptr, &odd);
  EXPECT_TRUE(odd);
}

}  // namespace
