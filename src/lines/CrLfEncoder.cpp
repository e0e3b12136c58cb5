#include "CrLfEncoder.h"

#include <cstdint>
#include <cstring>

// BRANTEL_WORD_SCAN picks the word-at-a-time scan of 32-bit x86 also where
// SSE2 is at hand, so that it is tested on this machine too.
#if defined(__SSE2__) && !defined(BRANTEL_WORD_SCAN)
#include <emmintrin.h>
#endif

namespace {

inline bool IsSpecial(unsigned char c) { return c == 0 || c == '\n' || c == '\r'; }

// What the 64 bytes at p hold: a bit for each LF and for each CR, the first
// byte lowest, and whether any byte is NUL. `quiet` says that no byte is
// below 14, so that none is NUL, LF or CR; then lf and cr are not filled.
struct TWindow {
  bool quiet = false;
  bool nul = false;
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
};

#if defined(__SSE2__) && !defined(BRANTEL_WORD_SCAN)
inline std::uint64_t Bits(__m128i v, char c, int shift) {
  const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  return std::uint64_t{static_cast<unsigned>(bits)} << shift;
}

inline TWindow Look(const char* p) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);
  const __m128i v2 = _mm_loadu_si128(q + 2), v3 = _mm_loadu_si128(q + 3);
  const __m128i least = _mm_min_epu8(_mm_min_epu8(v0, v1), _mm_min_epu8(v2, v3));
  TWindow w;
  w.quiet =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(14)), least)) == 0xFFFF;
  if (w.quiet) return w;
  w.nul = _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
  w.lf = Bits(v0, '\n', 0) | Bits(v1, '\n', 16) | Bits(v2, '\n', 32) | Bits(v3, '\n', 48);
  w.cr = Bits(v0, '\r', 0) | Bits(v1, '\r', 16) | Bits(v2, '\r', 32) | Bits(v3, '\r', 48);
  return w;
}

inline std::uint64_t NulBits(const char* p) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  return Bits(_mm_loadu_si128(q), '\0', 0) | Bits(_mm_loadu_si128(q + 1), '\0', 16) |
         Bits(_mm_loadu_si128(q + 2), '\0', 32) | Bits(_mm_loadu_si128(q + 3), '\0', 48);
}
#else
// Without SSE2 (32-bit x86): eight bytes at a time in a word. The test of
// a byte for 0 is exact (no borrow between bytes); the product gathers bit
// 7 of byte j to bit 56 + j.
inline std::uint64_t Bits(const char* p, char c) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  std::uint64_t bits = 0;
  for (int k = 0; k < 64; k += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + k, 8);
    const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
    const std::uint64_t zero = ~(((y & kLow7) + kLow7) | y | kLow7);
    bits |= (((zero >> 7) * 0x0102040810204080ull) >> 56) << k;
  }
  return bits;
}

inline TWindow Look(const char* p) {
  TWindow w;
  w.lf = Bits(p, '\n');
  w.cr = Bits(p, '\r');
  w.nul = Bits(p, '\0') != 0;
  w.quiet = (w.lf | w.cr) == 0 && !w.nul;
  return w;
}

inline std::uint64_t NulBits(const char* p) { return Bits(p, '\0'); }
#endif

// Copies n <= 64 bytes, and up to 64 in any case: both buffers must have
// room for 64 bytes. Runs of up to 16 bytes (short lines) take one copy.
inline void CopyUpTo64(char* o, const char* s, std::size_t n) {
  std::memcpy(o, s, 16);
  if (n > 16) std::memcpy(o + 16, s + 16, 48);
}

}  // namespace

std::size_t TCrLfEncoder::Encode(const char* in, std::size_t n, char* out) {
  if (sawNul_ || n == 0) return 0;
  empty_ = false;
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  bool changed = changed_;
  bool nul = false;
  if (afterCr_) {
    // The last block ended on a CR, already written as CR LF: an LF here is
    // its second half, anything else makes it a lone CR.
    afterCr_ = false;
    if (*p == '\n')
      ++p;
    else
      changed = true;
  }

  // 64 bytes at a time while 128 are left: the copies below read up to 127
  // bytes past p and write up to 64 bytes past o, and o stays within twice
  // the input taken, so they stay within the input and within 2 * n of out.
  while (end - p >= 128) {
    const TWindow w = Look(p);
    if (w.quiet || (!w.nul && (w.lf | w.cr) == 0)) {
      std::memcpy(o, p, 64);
      p += 64;
      o += 64;
      continue;
    }
    if (!w.nul && w.cr == 0) {
      // Only LF: a CR goes in before each.
      changed = true;
      const char* s = p;  // the first byte not yet taken
      for (std::uint64_t lf = w.lf; lf != 0; lf &= lf - 1) {
        const char* const at = p + __builtin_ctzll(lf);
        CopyUpTo64(o, s, static_cast<std::size_t>(at - s));
        o += at - s;
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        s = at + 1;
      }
      CopyUpTo64(o, s, static_cast<std::size_t>(p + 64 - s));
      o += p + 64 - s;
      p += 64;
      continue;
    }
    if (!w.nul && w.lf == w.cr << 1) {
      // Only CR LF, which stays; a CR as the last byte needs the LF after it.
      if ((w.cr >> 63) == 0) {
        std::memcpy(o, p, 64);
        p += 64;
        o += 64;
        continue;
      }
      if (p[64] == '\n') {
        std::memcpy(o, p, 65);
        p += 65;
        o += 65;
        continue;
      }
    }
    // Anything else, one break at a time.
    std::uint64_t special = w.lf | w.cr | (w.nul ? NulBits(p) : 0);
    const char* s = p;
    while (special != 0) {
      const char* const at = p + __builtin_ctzll(special);
      special &= special - 1;
      if (at < s) continue;  // the LF of a CR LF, taken with the CR
      CopyUpTo64(o, s, static_cast<std::size_t>(at - s));
      o += at - s;
      s = at;
      if (*at == '\0') {
        nul = true;
        break;
      }
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
      s = at + 1;
      if (*at == '\r' && at[1] == '\n')  // at[1] may be p[64]: still input
        ++s;
      else
        changed = true;  // a lone LF or a lone CR
    }
    if (nul) {
      p = s;
      break;
    }
    if (s < p + 64) {
      CopyUpTo64(o, s, static_cast<std::size_t>(p + 64 - s));
      o += p + 64 - s;
      s = p + 64;
    }
    p = s;
  }

  // The last bytes, one at a time.
  while (p != end && !nul) {
    const char c = *p;
    if (!IsSpecial(static_cast<unsigned char>(c))) {
      *o++ = c;
      ++p;
      continue;
    }
    if (c == '\0') {
      nul = true;
      break;
    }
    o[0] = '\r';
    o[1] = '\n';
    o += 2;
    ++p;
    if (c == '\n') {
      changed = true;  // a lone LF
    } else if (p == end) {
      afterCr_ = true;  // the next block decides
    } else if (*p == '\n') {
      ++p;
    } else {
      changed = true;  // a lone CR
    }
  }
  sawNul_ = nul;
  changed_ = changed;
  if (p != in) atBreak_ = p[-1] == '\r' || p[-1] == '\n';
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
