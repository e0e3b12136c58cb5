// The scan over SSE2, 16 bytes to a compare: every x86_64 processor has
// it, and the 32-bit Windows program uses it where the processor has it.
// Built with -msse2.
#include <emmintrin.h>

#include <cstdint>

#include "lines/CrLfBreakScan.h"
#include "lines/CrLfCountScan.h"

namespace scan {
namespace {

// One bit for each byte of v that equals c, shifted up so that four 16-byte pieces fill one 64-bit
// mask.
inline std::uint64_t Bits(__m128i v, char c, int shift) {
  const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  return std::uint64_t{static_cast<unsigned>(bits)} << shift;
}

TWindow LookSse2(const char* p) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);
  const __m128i v2 = _mm_loadu_si128(q + 2), v3 = _mm_loadu_si128(q + 3);
  // The smallest byte at each of the 16 places across the four loads, so one test of it answers
  // for all 64 bytes.
  const __m128i least = _mm_min_epu8(_mm_min_epu8(v0, v1), _mm_min_epu8(v2, v3));
  TWindow w;
  // max(least, 14) == least at every place only when no byte is below 14: then the window has no
  // NUL, LF or CR, and no masks are needed.
  w.quiet =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(14)), least)) == 0xFFFF;
  if (w.quiet) return w;
  // A zero anywhere in least means a NUL somewhere in the 64 bytes.
  w.nul = _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
  w.lf = Bits(v0, '\n', 0) | Bits(v1, '\n', 16) | Bits(v2, '\n', 32) | Bits(v3, '\n', 48);
  w.cr = Bits(v0, '\r', 0) | Bits(v1, '\r', 16) | Bits(v2, '\r', 32) | Bits(v3, '\r', 48);
  return w;
}

std::uint64_t EqualSse2(const char* p, char c) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  return Bits(_mm_loadu_si128(q), c, 0) | Bits(_mm_loadu_si128(q + 1), c, 16) |
         Bits(_mm_loadu_si128(q + 2), c, 32) | Bits(_mm_loadu_si128(q + 3), c, 48);
}

TMarks MarkSse2(const char* p) {
  TMarks m{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
    const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
    // min(v, 31) == v marks the bytes 0..31, since SSE2 has no unsigned byte compare.
    const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v);
    const __m128i odd =
        _mm_or_si128(_mm_andnot_si128(_mm_or_si128(_mm_or_si128(lf, cr), tab), below32),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\x7f')));
    // Moves this piece's 16 bits to their place, 16 * k, in the 64-bit mask.
    const auto bits = [k](__m128i x) {
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(x))} << (16 * k);
    };
    m.lf |= bits(lf);
    m.cr |= bits(cr);
    m.odd |= bits(odd);
  }
  return m;
}

}  // namespace

TScanned ScanSse2(const char* in, const char* end, char* out) {
  // ScanBreaks from CrLfBreakScan.h, fed by LookSse2's windows.
  return ScanBreaks<LookSse2>(in, end, out);
}

const char* CountSse2(const char* in, const char* end, TTally& tally) {
  return CountWindows<MarkSse2, EqualSse2>(in, end, tally);
}

}  // namespace scan
