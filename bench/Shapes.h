// Text shapes for the benchmarks: the same bytes for the micro benchmarks
// and for the files that compare.sh times, from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class TShape {
  kLf40,    // LF lines of 29 to 49 bytes: about 40 bytes a line with the break
  kCrLf40,  // the same lines, already with CR LF
  kLf1,     // one-byte lines: "x" LF
  kLf10k,   // 10 KiB lines: 10239 bytes and LF
};

// Appends whole lines of `shape` to `out` until it holds at least `size`
// bytes. `state` carries the generator from one call to the next, so that a
// file can be made in pieces.
inline void AppendLines(TShape shape, std::size_t size, std::uint64_t& state, std::string& out) {
  auto next = [&state] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  static const char kLetters[] = "etaoinshrdlucmfwypvbgkqjxz ETAOIN  ,.;0123456789";
  std::string line;
  while (out.size() < size) {
    line.clear();
    std::size_t length = 1;
    if (shape == TShape::kLf40 || shape == TShape::kCrLf40)
      length = 29 + next() % 21;
    else if (shape == TShape::kLf10k)
      length = 10239;
    for (std::size_t i = 0; i < length; i += 8) {
      std::uint64_t r = next();
      for (std::size_t j = i; j < length && j < i + 8; ++j, r >>= 8)
        line.push_back(kLetters[(r & 0xFF) % (sizeof kLetters - 1)]);
    }
    if (shape == TShape::kCrLf40) line.push_back('\r');
    line.push_back('\n');
    out += line;
  }
}

// Exactly `size` bytes; the last line may be cut anywhere, its break too.
inline std::string MakeShape(TShape shape, std::size_t size) {
  std::uint64_t state = 42;
  std::string out;
  out.reserve(size + 10240);
  AppendLines(shape, size, state, out);
  out.resize(size);
  return out;
}

}  // namespace bench
