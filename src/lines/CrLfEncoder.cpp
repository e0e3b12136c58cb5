#include "lines/CrLfEncoder.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using TScan = TCrLfEncoder::TScan;

bool IsSpecial(unsigned char c) { return c == 0 || c == '\n' || c == '\r'; }

// The scans this processor runs, from what it and the system say.
struct TRunnable {
  bool sse2 = false, ssse3 = false, avx2 = false, avx512 = false;
};

TRunnable AskProcessor() {
  TRunnable r;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A processor without CPUID (older than the i686 that we build for) has
  // none of them.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return r;
  r.sse2 = (d >> 26 & 1) != 0;
  r.ssse3 = r.sse2 && (c >> 9 & 1) != 0;
  const bool popcnt = (c >> 23 & 1) != 0, avx = (c >> 28 & 1) != 0;
  // The wide registers count only when the system saves them (XCR0): YMM
  // for AVX2; the masks and all of ZMM for AVX-512.
  if ((c >> 27 & 1) == 0 || !avx || __get_cpuid_max(0, nullptr) < 7) return r;
  unsigned xcr0 = 0, high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  __cpuid_count(7, 0, a, b, c, d);
  const auto has = [](unsigned reg, int bit) { return (reg >> bit & 1) != 0; };
  r.avx2 = r.ssse3 && popcnt && (xcr0 & 0x06) == 0x06 && has(b, 5) && has(b, 3);
#if defined(__x86_64__)
  r.avx512 = r.avx2 && (xcr0 & 0xE6) == 0xE6 && has(b, 16) && has(b, 30) && has(b, 31) &&
             has(c, 6) && has(b, 8);
#endif
#endif
  return r;
}

}  // namespace

bool TCrLfEncoder::Runs(TScan scan) {
  static const TRunnable r = AskProcessor();
  switch (scan) {
    case TScan::Word:
      return true;
    case TScan::Sse2:
      return r.sse2;
    case TScan::Ssse3:
      return r.ssse3;
    case TScan::Avx2:
      return r.avx2;
    case TScan::Avx512:
      return r.avx512;
  }
  return false;
}

TCrLfEncoder::TScan TCrLfEncoder::Fastest() {
  static const TScan fastest = [] {
    const TScan widestFirst[] = {TScan::Avx512, TScan::Avx2, TScan::Ssse3, TScan::Sse2};
    for (TScan scan : widestFirst)
      if (Runs(scan)) return scan;
    return TScan::Word;
  }();
  return fastest;
}

scan::TScans scan::ScansOf(TKind kind) {
  switch (TCrLfEncoder::Runs(kind) ? kind : TCrLfEncoder::Fastest()) {
#if defined(__i386__) || defined(__x86_64__)
    case TKind::Sse2:
      return {ScanSse2, CountSse2};
    case TKind::Ssse3:  // nothing to shuffle in a count: SSE2 counts as fast
      return {ScanSsse3, CountSse2};
    case TKind::Avx2:
      return {ScanAvx2, CountAvx2};
#endif
#if defined(__x86_64__)
    case TKind::Avx512:
      return {ScanAvx512, CountAvx512};
#endif
    default:
      return {ScanWord, CountWord};
  }
}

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

  if (end - p >= scan::kScanLeft) {
    const scan::TScanned s = scan_(p, end, o);
    p = s.in;
    o = s.out;
    changed = changed || s.changed;
  }

  // The last bytes, or those up to a NUL, one at a time.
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
