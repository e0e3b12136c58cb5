// The scan over AVX-512: 64 bytes to a compare; where they hold many lone
// breaks, one byte expansion (VBMI2) for each 32 of them puts in every
// missing byte at once. Built with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi2 -mbmi -mbmi2 -mpopcnt.
#include <immintrin.h>

#include <cstdint>

#include "lines/CrLfCountScan.h"
#include "lines/CrLfScan.h"

namespace scan {
namespace {

// Writes the lowest 32 bytes of v with a gap behind each byte marked in
// `lone`, and LF in each gap. 64 bytes of room at o.
inline char* Expand(char* o, __m512i v, std::uint32_t lone) {
  // Two bits for each input byte: the byte (always there), then the gap
  // behind it (there after a lone break). Taken together in order, they
  // tell which bytes of the output are input bytes and which are gaps.
  const std::uint64_t slots = 0x5555555555555555ull | _pdep_u64(lone, 0xAAAAAAAAAAAAAAAAull);
  const __mmask64 bytes = _pext_u64(0x5555555555555555ull, slots);
  _mm512_storeu_si512(o, _mm512_mask_expand_epi8(_mm512_set1_epi8('\n'), bytes, v));
  return o + 32 + _mm_popcnt_u32(lone);
}

std::uint64_t EqualAvx512(const char* p, char c) {
  return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(c)));
}

TMarks MarkAvx512(const char* p) {
  const __m512i v = _mm512_loadu_si512(p);
  const __mmask64 lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  const __mmask64 cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  const __mmask64 tab = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
  const __mmask64 below32 = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(31));
  const __mmask64 del = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\x7f'));
  const __mmask64 odd =
      _kor_mask64(_kandn_mask64(_kor_mask64(_kor_mask64(lf, cr), tab), below32), del);
  return {_cvtmask64_u64(lf), _cvtmask64_u64(cr), _cvtmask64_u64(odd)};
}

}  // namespace

const char* CountAvx512(const char* in, const char* end, TTally& tally) {
  return CountWindows<MarkAvx512, EqualAvx512>(in, end, tally);
}

// A lone break becomes CR with an LF put in behind it.
TScanned ScanAvx512(const char* p, const char* end, char* o) {
  const __m512i lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');
  __mmask64 anyLone = 0;
  __mmask64 afterCr = 0;  // bit 0: the last window ended on a CR
  while (end - p >= kScanLeft) {
    const __m512i v = _mm512_loadu_si512(p);
    if (_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(13)) == 0) {  // no NUL, LF or CR
      _mm512_storeu_si512(o, v);
      afterCr = 0;
      p += 64;
      o += 64;
      continue;
    }
    if (_mm512_testn_epi8_mask(v, v) != 0) break;  // a NUL
    const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr);
    const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf);
    const __mmask64 beforeLf = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), lf);
    const __mmask64 lone =
        _kor_mask64(_kandn_mask64(_kor_mask64(_kshiftli_mask64(crs, 1), afterCr), lfs),
                    _kandn_mask64(beforeLf, crs));
    anyLone = _kor_mask64(anyLone, lone);
    afterCr = _kshiftri_mask64(crs, 63);
    if (_cvtmask64_u64(lone) == 0) {
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      continue;
    }
    const std::uint64_t bits = _cvtmask64_u64(lone);
    if (Few(bits)) {
      // The runs between the lone breaks copied, each lone break written
      // as CR LF.
      const char* s = p;  // the first byte not yet taken
      for (std::uint64_t z = bits; z != 0; z &= z - 1) {
        const char* const at = p + _tzcnt_u64(z);
        _mm512_storeu_si512(o, _mm512_loadu_si512(s));
        o += at - s;
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        s = at + 1;
      }
      _mm512_storeu_si512(o, _mm512_loadu_si512(s));
      o += p + 64 - s;
    } else {
      o = Expand(o, _mm512_mask_mov_epi8(v, lone, cr), static_cast<std::uint32_t>(bits));
      o = Expand(o, _mm512_mask_mov_epi8(_mm512_loadu_si512(p + 32), bits >> 32, cr),
                 static_cast<std::uint32_t>(bits >> 32));
    }
    p += 64;
  }
  if (_cvtmask64_u64(afterCr) != 0 && *p == '\n') {  // the LF of a CR LF across two windows
    *o++ = '\n';
    ++p;
  }
  return {p, o, _cvtmask64_u64(anyLone) != 0};
}

}  // namespace scan
