// The scan that puts in the missing CR or LF of eight bytes at once, with
// a shuffle from a table (SSSE3). Included by one source file built with
// -mssse3 and by one built for AVX2, which tests 32 bytes to a compare.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "lines/CrLfScan.h"

namespace scan {
namespace {

// For each set of lone breaks among eight bytes (bit j for byte j): the
// shuffle that moves the bytes apart with a gap of two in place of each
// lone break, the CR LF that fills the gaps, and the length.
struct TGapTables {
  unsigned char shuffle[256][16];
  unsigned char fill[256][16];
  unsigned char length[256];
};

constexpr TGapTables MakeGapTables() {
  TGapTables t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      if ((m >> j & 1) == 0) {
        t.shuffle[m][k++] = static_cast<unsigned char>(j);
        continue;
      }
      t.shuffle[m][k] = 0x80;  // a zero byte
      t.fill[m][k++] = '\r';
      t.shuffle[m][k] = 0x80;
      t.fill[m][k++] = '\n';
    }
    t.length[m] = static_cast<unsigned char>(k);
    while (k < 16) t.shuffle[m][k++] = 0x80;
  }
  return t;
}

alignas(16) constexpr TGapTables kGaps = MakeGapTables();

// Writes the eight bytes at s with the lone breaks in m made CR LF; 16
// bytes of room at o.
inline char* PutGroup(char* o, const char* s, unsigned m) {
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kGaps.shuffle[m]));
  const __m128i fill = _mm_load_si128(reinterpret_cast<const __m128i*>(kGaps.fill[m]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_shuffle_epi8(x, shuffle), fill));
  return o + kGaps.length[m];
}

// Copies n <= 64 bytes, and up to 64 in any case.
inline void CopyUpTo64(char* o, const char* s, std::size_t n) {
  std::memcpy(o, s, 16);
  if (n > 16) std::memcpy(o + 16, s + 16, 48);
}

struct TWindow {
  std::uint64_t lf, cr;
  bool low;  // some byte is below 14: maybe a NUL, LF or CR
  bool nul;
};

inline TWindow Look(const char* p) {
  TWindow w{};
#if defined(__AVX2__)
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i least = _mm256_min_epu8(v0, v1);
  w.low = _mm256_movemask_epi8(
              _mm256_cmpeq_epi8(_mm256_max_epu8(least, _mm256_set1_epi8(14)), least)) != -1;
  if (!w.low) return w;
  w.nul = _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
  const auto bits = [](__m256i v, char c) {
    return std::uint64_t{static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))))};
  };
  w.lf = bits(v0, '\n') | bits(v1, '\n') << 32;
  w.cr = bits(v0, '\r') | bits(v1, '\r') << 32;
#else
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);
  const __m128i v2 = _mm_loadu_si128(q + 2), v3 = _mm_loadu_si128(q + 3);
  const __m128i least = _mm_min_epu8(_mm_min_epu8(v0, v1), _mm_min_epu8(v2, v3));
  w.low =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(14)), least)) != 0xFFFF;
  if (!w.low) return w;
  w.nul = _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
  const auto bits = [](__m128i v, char c, int shift) {
    return std::uint64_t{
               static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))))}
           << shift;
  };
  w.lf = bits(v0, '\n', 0) | bits(v1, '\n', 16) | bits(v2, '\n', 32) | bits(v3, '\n', 48);
  w.cr = bits(v0, '\r', 0) | bits(v1, '\r', 16) | bits(v2, '\r', 32) | bits(v3, '\r', 48);
#endif
  return w;
}

// The copies read up to 127 bytes past p and write up to 64 bytes past o.
inline TScanned ScanGaps(const char* p, const char* const end, char* o) {
  bool changed = false;
  std::uint64_t afterCr = 0;
  while (end - p >= kScanLeft) {
    const TWindow w = Look(p);
    if (w.nul) break;
    const std::uint64_t lone = w.low ? LoneBreaks(w.lf, w.cr, afterCr, p[64] == '\n') : 0;
    afterCr = w.cr >> 63;
    if (lone == 0) {
      std::memcpy(o, p, 64);
      o += 64;
    } else if (Few(lone)) {
      // The runs between the lone breaks copied, each lone break written
      // as CR LF.
      changed = true;
      const char* s = p;  // the first byte not yet taken
      for (std::uint64_t z = lone; z != 0; z &= z - 1) {
        const char* const at = p + __builtin_ctzll(z);
        CopyUpTo64(o, s, static_cast<std::size_t>(at - s));
        o += at - s;
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        s = at + 1;
      }
      CopyUpTo64(o, s, static_cast<std::size_t>(p + 64 - s));
      o += p + 64 - s;
    } else {
      changed = true;
      for (int g = 0; g < 64; g += 8) o = PutGroup(o, p + g, lone >> g & 0xFF);
    }
    p += 64;
  }
  if (afterCr != 0 && *p == '\n') {  // the LF of a CR LF across the last two windows
    *o++ = '\n';
    ++p;
  }
  return {p, o, changed};
}

}  // namespace
}  // namespace scan
