// The scan that puts in the missing bytes one break at a time, over a test
// of 64 bytes that each build brings: eight bytes in a word, or SSE2.
// Included by one source file for each.
#pragma once

#include <cstdint>
#include <cstring>

#include "lines/CrLfScan.h"

namespace scan {
namespace {

// What 64 bytes hold: a bit for each LF and for each CR, the first byte
// lowest, and whether any byte is NUL. `quiet`: none is NUL, LF or CR;
// lf and cr may then be left empty.
struct TWindow {
  bool quiet = false;
  bool nul = false;
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
};

// Copies n <= 64 bytes, and up to 64 in any case: both buffers must have
// room for 64 bytes. Runs of up to 16 bytes (short lines) take one copy.
inline void CopyUpTo64(char* o, const char* s, std::size_t n) {
  std::memcpy(o, s, 16);
  if (n > 16) std::memcpy(o + 16, s + 16, 48);
}

// The copies read up to 127 bytes past p and write up to 64 bytes past o;
// o stays within twice the input taken.
template <TWindow (*Look)(const char*)>
inline TScanned ScanBreaks(const char* p, const char* const end, char* o) {
  bool changed = false;
  while (end - p >= kScanLeft) {
    const TWindow w = Look(p);
    if (w.nul) break;
    if (w.quiet || (w.lf | w.cr) == 0) {
      std::memcpy(o, p, 64);
      p += 64;
      o += 64;
      continue;
    }
    if (w.cr == 0) {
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
    if (w.lf == w.cr << 1) {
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
    const char* s = p;
    for (std::uint64_t special = w.lf | w.cr; special != 0; special &= special - 1) {
      const char* const at = p + __builtin_ctzll(special);
      if (at < s) continue;  // the LF of a CR LF, taken with the CR
      CopyUpTo64(o, s, static_cast<std::size_t>(at - s));
      o += at - s;
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
      s = at + 1;
      if (*at == '\r' && at[1] == '\n')  // at[1] may be p[64]: still input
        ++s;
      else
        changed = true;  // a lone LF or a lone CR
    }
    if (s < p + 64) {
      CopyUpTo64(o, s, static_cast<std::size_t>(p + 64 - s));
      o += p + 64 - s;
      s = p + 64;
    }
    p = s;
  }
  return {p, o, changed};
}

}  // namespace
}  // namespace scan
