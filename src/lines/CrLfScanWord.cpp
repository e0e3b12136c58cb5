// The scan for any processor, the 32-bit Windows program's on those
// without SSE2: eight bytes at a time in a word.
#include <cstdint>
#include <cstring>

#include "lines/CrLfBreakScan.h"
#include "lines/CrLfCountScan.h"

namespace scan {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = kOnes * 0x7F;

// The bytes of the 64 at p for which `test` sets bit 7 of their byte in
// the word that holds them (and no other bit), gathered into bit j for
// byte j: the product gathers bit 7 of byte j to bit 56 + j.
template <typename Test>
inline std::uint64_t Gather(const char* p, Test test) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
  std::uint64_t bits = 0;
  for (int k = 0; k < 64; k += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + k, 8);
    bits |= (((test(x) >> 7) * 0x0102040810204080ull) >> 56) << k;
  }
  return bits;
}

// The bytes that are c. The test of a byte for 0 is exact (no borrow
// between bytes).
inline std::uint64_t Bits(const char* p, char c) {
  return Gather(p, [c](std::uint64_t x) {
    const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
    return ~(((y & kLow7) + kLow7) | y | kLow7);
  });
}

// The bytes below 32; exact too: no carry leaves a byte.
inline std::uint64_t Below32(const char* p) {
  return Gather(p, [](std::uint64_t x) { return ~(((x & kLow7) + kOnes * 0x60) | x | kLow7); });
}

TMarks MarkWord(const char* p) {
  TMarks m;
  m.lf = Bits(p, '\n');
  m.cr = Bits(p, '\r');
  m.odd = (Below32(p) & ~(m.lf | m.cr | Bits(p, '\t'))) | Bits(p, '\x7f');
  return m;
}

TWindow LookWord(const char* p) {
  TWindow w;
  w.lf = Bits(p, '\n');
  w.cr = Bits(p, '\r');
  w.nul = Bits(p, '\0') != 0;
  w.quiet = (w.lf | w.cr) == 0 && !w.nul;
  return w;
}

}  // namespace

TScanned ScanWord(const char* in, const char* end, char* out) {
  return ScanBreaks<LookWord>(in, end, out);
}

const char* CountWord(const char* in, const char* end, TTally& tally) {
  return CountWindows<MarkWord, Bits>(in, end, tally);
}

}  // namespace scan
