// The counting scan over a test of 64 bytes that each build brings (a word,
// SSE2, AVX2, AVX-512). Included by one source file for each.
#pragma once

#include <cstdint>

#include "lines/CrLfScan.h"

namespace scan {
namespace {

// What 64 bytes hold, a bit for each byte, the first byte lowest: LF, CR,
// and the odd ones (below 32 but TAB, LF and CR, or DEL), which are rare
// in text and looked at more closely only where there are some.
struct TMarks {
  std::uint64_t lf, cr, odd;
};

inline unsigned Ones(std::uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

// `Equal(p, c)`: the bytes of the 64 at p that are c.
template <TMarks (*Mark)(const char*), std::uint64_t (*Equal)(const char*, char)>
inline const char* CountWindows(const char* p, const char* const end, TTally& t) {
  std::uint64_t afterCr = 0;  // the byte before the window is a CR
  while (end - p >= kScanLeft) {
    const TMarks m = Mark(p);
    if ((m.lf | m.cr) != 0) {
      const std::uint64_t nextLf = p[64] == '\n' ? 1 : 0;
      const unsigned crlf = Ones(m.cr & (m.lf >> 1 | nextLf << 63));
      t.crlf += crlf;
      t.cr += Ones(m.cr) - crlf;
      t.lf += Ones(m.lf & ~(m.cr << 1 | afterCr));
    }
    if (m.odd != 0) {
      t.nul += Ones(Equal(p, '\0'));
      t.control += Ones(m.odd & ~(Equal(p, '\b') | Equal(p, '\f') | Equal(p, '\033')));
    }
    afterCr = m.cr >> 63;
    p += 64;
  }
  if (afterCr != 0 && *p == '\n') ++p;  // counted with its CR
  return p;
}

}  // namespace
}  // namespace scan
