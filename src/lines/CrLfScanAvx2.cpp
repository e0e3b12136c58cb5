// Built with -mavx2 -mpopcnt -mbmi.
#include "lines/CrLfCountScan.h"
#include "lines/CrLfShuffleScan.h"

namespace scan {
namespace {

// Moves the 32 byte results of a compare into bits shift to shift + 31; the cast to uint32 keeps
// movemask's sign from filling the high half of the word.
inline std::uint64_t Bits32(__m256i x, int shift) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))} << shift;
}

// Bit j is set when byte j of the 64 at p equals c.
std::uint64_t EqualAvx2(const char* p, char c) {
  const __m256i* q = reinterpret_cast<const __m256i*>(p);
  const __m256i want = _mm256_set1_epi8(c);
  return Bits32(_mm256_cmpeq_epi8(_mm256_loadu_si256(q), want), 0) |
         Bits32(_mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), want), 32);
}

TMarks MarkAvx2(const char* p) {
  TMarks m{0, 0, 0};
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + k);
    const __m256i lf = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
    const __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
    const __m256i tab = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'));
    // min(v, 31) == v holds exactly for the bytes 0..31, since AVX2 has no unsigned byte compare.
    const __m256i below32 = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(31)), v);
    const __m256i odd =
        _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(lf, cr), tab), below32),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x7f')));
    m.lf |= Bits32(lf, 32 * k);
    m.cr |= Bits32(cr, 32 * k);
    m.odd |= Bits32(odd, 32 * k);
  }
  return m;
}

}  // namespace

// The shuffle scan of CrLfShuffleScan.h, whose Look tests 32 bytes to a compare in this build.
TScanned ScanAvx2(const char* in, const char* end, char* out) { return ScanGaps(in, end, out); }

const char* CountAvx2(const char* in, const char* end, TTally& tally) {
  return CountWindows<MarkAvx2, EqualAvx2>(in, end, tally);
}

}  // namespace scan
