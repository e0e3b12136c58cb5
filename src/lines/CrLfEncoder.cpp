#include "CrLfEncoder.h"

#include <cstdint>
#include <cstring>

namespace {

// Whether any of the eight bytes of x is NUL, LF or CR.
inline bool HasSpecial(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t lf = x ^ (kOnes * 0x0A);
  const std::uint64_t cr = x ^ (kOnes * 0x0D);
  return (((x - kOnes) & ~x) | ((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh;
}

inline bool IsSpecial(unsigned char c) { return c == 0 || c == '\n' || c == '\r'; }

}  // namespace

std::size_t TCrLfEncoder::Encode(const char* in, std::size_t n, char* out) {
  if (sawNul_) return 0;
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  if (p != end) empty_ = false;
  while (p != end) {
    // Copy the run of ordinary bytes up to the next NUL, CR or LF.
    const char* q = p;
    for (std::uint64_t w; end - q >= 8; q += 8) {
      std::memcpy(&w, q, 8);
      if (HasSpecial(w)) break;
    }
    while (q != end && !IsSpecial(static_cast<unsigned char>(*q))) ++q;
    if (q != p) {
      if (afterCr_) changed_ = true;  // a lone CR before this run
      afterCr_ = false;
      atBreak_ = false;
      std::memcpy(o, p, static_cast<std::size_t>(q - p));
      o += q - p;
      p = q;
      if (p == end) break;
    }
    const char c = *p;
    if (c == '\0') {
      sawNul_ = true;
      break;
    }
    if (c == '\n' && afterCr_) {
      afterCr_ = false;  // second half of CR LF, already written
    } else {
      if (afterCr_ || c == '\n') changed_ = true;  // lone CR before, or lone LF
      afterCr_ = c == '\r';
      *o++ = '\r';
      *o++ = '\n';
    }
    atBreak_ = true;
    ++p;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t TCrLfEncoder::Finish(char* out) {
  if (afterCr_) changed_ = true;  // the input ended on a lone CR
  afterCr_ = false;
  if (empty_ || atBreak_ || sawNul_) return 0;
  changed_ = true;
  atBreak_ = true;
  out[0] = '\r';
  out[1] = '\n';
  return 2;
}
