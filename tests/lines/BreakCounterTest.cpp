// The counting of line breaks, by every scan, against the counts told
// naively on the whole text, for any way the text is cut into blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lines/BreakCounter.h"
#include "lines/Scans.h"

namespace {

// The counts told one byte at a time on the whole text.
TBreakCounts Naive(const std::string& text) {
  TBreakCounts c;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r' && i + 1 < n && text[i + 1] == '\n') {
      ++c.crlf;
      ++i;
    } else if (b == '\r') {
      ++c.cr;
    } else if (b == '\n') {
      ++c.lf;
    } else if (b == 0x7F || (b < 32 && b != 8 && b != 9 && b != 12 && b != 27)) {
      ++c.control;
      if (b == 0) ++c.nul;
    }
  }
  c.bytes = n;
  c.printable = n - 2 * c.crlf - c.lf - c.cr - c.control;
  if (n > 0 && text.back() == '\x1a') --c.control;
  if (n == 0)
    c.last = TLastBreak::kEmpty;
  else if (text.back() == '\n')
    c.last = n >= 2 && text[n - 2] == '\r' ? TLastBreak::kCrLf : TLastBreak::kLf;
  else
    c.last = text.back() == '\r' ? TLastBreak::kCr : TLastBreak::kNone;
  return c;
}

std::string Show(const TBreakCounts& c) {
  return std::to_string(c.crlf) + " crlf, " + std::to_string(c.lf) + " lf, " +
         std::to_string(c.cr) + " cr, " + std::to_string(c.nul) + " nul, " +
         std::to_string(c.control) + " control, " + std::to_string(c.printable) + " printable, " +
         std::to_string(c.bytes) + " bytes, last " + std::to_string(static_cast<int>(c.last)) +
         (c.oddLength ? ", odd" : "");
}

class Counter : public ScanTest {
 protected:
  // Counts `text` fed in blocks that end at the given cuts, each block an
  // allocation of its own size, so that AddressSanitizer sees a read past it.
  TBreakCounts Count(const std::string& text, const std::vector<std::size_t>& cuts = {},
                     TTextKind kind = TTextKind::Bytes) const {
    TBreakCounter counter(kind, GetParam());
    std::size_t at = 0;
    auto feed = [&](std::size_t end) {
      const std::unique_ptr<char[]> block(new char[end - at + 1]);
      std::copy(text.begin() + at, text.begin() + end, block.get());
      counter.Count(block.get(), end - at);
      at = end;
    };
    for (std::size_t cut : cuts) feed(cut);
    feed(text.size());
    return counter.Counts();
  }
};

TEST_P(Counter, CountsSmallTexts) {
  using namespace std::string_literals;
  const std::string texts[] = {""s,         "a"s,          "\r\n"s,   "\n"s,     "\r"s,
                               "a\r\r\nb"s, "\n\r"s,       "x\ry\n"s, "\r\n\n"s, "\0\x7f\x01\x1a"s,
                               "a\x1a"s,    "\b\t\f\x1b"s, "tail\r"s};
  for (const std::string& text : texts)
    EXPECT_EQ(Show(Count(text)), Show(Naive(text))) << testing::PrintToString(text);
}

// Random text of every density of breaks and odd bytes, long enough for the
// scans, cut anywhere: what one block or window leaves to the next (a CR
// as its last byte) must reach it.
TEST_P(Counter, AgreesWithTheNaiveCountsOnRandomText) {
  std::mt19937 rng(20261218);
  const char alphabet[] = {'\r', '\n',   'a',    ' ',    '\0',   '\x7f', '\t',   '\b',
                           '\f', '\x1b', '\x01', '\x1a', '\x0b', '\x80', '\xff', '\x1f'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % (round < 1000 ? 70 : 1500);
    const unsigned breaks = rng() % 5;  // out of 8: how many bytes are CR or LF
    const unsigned odd = rng() % 3;     // how many of the rest may be odd ones
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 8 < breaks)
        text += alphabet[rng() % 2];
      else if (odd > 0 && rng() % (odd == 1 ? 40 : 4) == 0)
        text += alphabet[4 + rng() % (sizeof alphabet - 4)];
      else
        text += "ab x"[rng() % 4];
    }
    std::vector<std::size_t> cuts;
    for (std::size_t k = rng() % 4, at = 0; k > 0 && !text.empty(); --k) {
      at = std::min(text.size(), at + rng() % (text.size() + 1));
      cuts.push_back(at);
    }
    ASSERT_EQ(Show(Count(text, cuts)), Show(Naive(text))) << testing::PrintToString(text);
  }
}

// A CR, LF or CR LF on each side of every window edge, the pair split
// between two windows or two blocks.
TEST_P(Counter, CountsABreakAtEveryWindowEdge) {
  const std::string breaks[] = {"\r", "\n", "\r\n", "\r\r", "\n\n"};
  for (std::size_t at = 56; at < 200; ++at)
    for (const std::string& b : breaks) {
      std::string text(300, 'x');
      text.replace(at, b.size(), b);
      for (std::size_t cut : {std::size_t{0}, at, at + 1, std::size_t{128}})
        ASSERT_EQ(Show(Count(text, {cut})), Show(Naive(text))) << at << " cut " << cut;
    }
}

// UTF-16: the units after the mark, in their byte order; NUL bytes are
// counted as bytes, and an odd byte at the end is told.
TEST_P(Counter, CountsUtf16Units) {
  struct TCase {
    std::string le;  // little-endian bytes after the mark
    const char* counts;
  };
  const std::string u = std::string("\0", 1);
  const TCase cases[] = {
      {"", "0 crlf, 0 lf, 0 cr, 0 nul, 0 control, 0 printable, 2 bytes, last 0"},
      {"a" + u + "\r" + u + "\n" + u,
       "1 crlf, 0 lf, 0 cr, 3 nul, 0 control, 0 printable, 8 bytes, last 2"},
      {"\n" + u + "\r" + u, "0 crlf, 1 lf, 1 cr, 2 nul, 0 control, 0 printable, 6 bytes, last 4"},
      {"\r\n\n\r",
       "0 crlf, 0 lf, 0 cr, 0 nul, 0 control, 0 printable, 6 bytes, last 1"},  // two units
      {"a" + u + "b", "0 crlf, 0 lf, 0 cr, 1 nul, 0 control, 0 printable, 5 bytes, last 1, odd"},
  };
  for (const TCase& c : cases)
    for (bool big : {false, true}) {
      std::string text = big ? "\xfe\xff" : "\xff\xfe";
      for (std::size_t i = 0; i < c.le.size(); i += 2)
        text += i + 1 < c.le.size() ? (big ? std::string{c.le[i + 1], c.le[i]} : c.le.substr(i, 2))
                                    : c.le.substr(i, 1);
      const TTextKind kind = big ? TTextKind::Utf16Be : TTextKind::Utf16Le;
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(Show(Count(text, {cut}, kind)), c.counts)
            << testing::PrintToString(text) << " cut " << cut;
    }
}

BRANTEL_ALL_SCANS(Counter);

}  // namespace
