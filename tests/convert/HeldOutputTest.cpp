// The output held back until the first change: for any text cut into
// blocks anywhere, holding and then starting gives exactly the output of
// writing everything as it comes, for both encoders.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/HeldOutput.h"
#include "lines/CrLfEncoder.h"
#include "lines/Utf16Encoder.h"

namespace {

// The protocol of the conversion: hold while the encoder says unchanged,
// start at its first change, then write as the output comes. Returns the
// output, or "unchanged" when no change came.
template <typename Encoder>
std::string Held(Encoder encoder, const std::string& input, std::mt19937& rng) {
  THeldOutput held;
  std::string out;
  const auto write = [&](const char* p, std::size_t n) { out.append(p, n); };
  const auto copy = [&](std::uint64_t n) {
    ASSERT_LE(n, input.size());
    out.append(input, 0, static_cast<std::size_t>(n));
  };
  std::string buffer;
  const auto take = [&](const char* p, std::size_t m) {
    if (held.Started()) return write(p, m);
    if (!encoder.Changed()) return held.Hold(p, m);
    held.Start(copy, write);
    write(p, m);
  };
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + rng() % 9);
    buffer.assign(Encoder::MaxOutput(n) + 4, '\0');
    take(buffer.data(), encoder.Encode(input.data() + at, n, &buffer[0]));
    at += n;
  }
  char tail[4];
  take(tail, encoder.Finish(tail));
  return held.Started() ? out : "unchanged";
}

template <typename Encoder>
std::string Eager(Encoder encoder, const std::string& input) {
  std::string out(Encoder::MaxOutput(input.size()) + 4, '\0');
  std::size_t m = encoder.Encode(input.data(), input.size(), &out[0]);
  m += encoder.Finish(&out[m]);
  out.resize(m);
  return out == input ? "unchanged" : out;
}

std::string Random(std::mt19937& rng, const std::string& alphabet, std::size_t most) {
  std::string s;
  for (std::size_t n = rng() % most; n > 0; --n) s += alphabet[rng() % alphabet.size()];
  return s;
}

TEST(HeldOutput, BytesGiveWhatTheEagerConversionGives) {
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) {
    // Mostly CR LF, so that the first change comes late.
    std::string text = Random(rng, "ab\r\n", 3);
    for (int k = rng() % 6; k > 0; --k) text += Random(rng, "xy", 4) + "\r\n";
    text += Random(rng, "ab\r\n", 4);
    std::mt19937 cuts(i);
    ASSERT_EQ(Held(TCrLfEncoder(), text, cuts), Eager(TCrLfEncoder(), text))
        << testing::PrintToString(text);
  }
}

TEST(HeldOutput, Utf16GivesWhatTheEagerConversionGives) {
  std::mt19937 rng(5);
  for (bool bigEndian : {false, true}) {
    for (int i = 0; i < 100000; ++i) {
      const std::string cr = bigEndian ? std::string("\0\r", 2) : std::string("\r\0", 2);
      const std::string lf = bigEndian ? std::string("\0\n", 2) : std::string("\n\0", 2);
      const std::string a = bigEndian ? std::string("\0a", 2) : std::string("a\0", 2);
      std::string text = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      for (int k = rng() % 8; k > 0; --k) {
        const unsigned r = rng() % 6;
        text += r == 0 ? cr : r == 1 ? lf : r == 2 ? a : cr + lf;
      }
      std::mt19937 cuts(i);
      ASSERT_EQ(Held(TUtf16Encoder(bigEndian), text, cuts), Eager(TUtf16Encoder(bigEndian), text))
          << testing::PrintToString(text);
    }
  }
}

}  // namespace
