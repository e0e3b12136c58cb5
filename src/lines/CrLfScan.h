// The scans behind TCrLfEncoder::Encode() and TBreakCounter::Count(), one
// for each kind of processor that they may run on. Each turns the bytes at `in` into CR LF text at
// `out` 64 bytes at a time while at least kScanLeft bytes are left, and stops early before 64 bytes
// that hold a NUL byte: the encoder's own loop takes the rest. What a scan takes never ends between
// the CR and the LF of a CR LF; its writes stay within twice the bytes from `in` to `end`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scan {

constexpr std::ptrdiff_t kScanLeft = 128;

struct TScanned {
  const char* in;  // the first byte not taken
  char* out;       // behind the last byte written
  bool changed;    // a lone CR or a lone LF was among the bytes taken
};

using TScanFn = TScanned (*)(const char* in, const char* end, char* out);

// What the counting scans count, added to as they go: CR LF, lone LF and
// lone CR breaks, NUL bytes, and the bytes that git's test for text counts
// as unprintable (NUL, DEL, and those below 32 but BS, TAB, LF, FF, CR and
// ESC).
struct TTally {
  std::uint64_t crlf = 0, lf = 0, cr = 0, nul = 0, control = 0;
};

// Each counting scan takes 64 bytes at a time while at least kScanLeft
// bytes are left, from a byte that no CR stands before as far as the
// tally knows, and returns the first byte not taken: never the LF of a
// CR LF whose CR it took.
using TCountFn = const char* (*)(const char* in, const char* end, TTally& tally);

// The kinds of scan, each with the same results: eight bytes at a time in
// a word (any processor), SSE2, SSSE3, AVX2 (with POPCNT and BMI1), AVX-512
// (BW, VL, VBMI2, with BMI2 and POPCNT; 64-bit only).
enum class TKind { Word, Sse2, Ssse3, Avx2, Avx512 };

// The scan and the counting scan of a kind; of the fastest kind that runs
// here (TCrLfEncoder::Fastest()) where that one does not.
struct TScans {
  TScanFn scan;
  TCountFn count;
};
TScans ScansOf(TKind kind);

// The lone breaks among 64 bytes: each LF that no CR stands before, and
// each CR that no LF follows. `afterCr` is 1 when the byte before the first
// is a CR; `nextLf` whether the byte after the last is an LF.
inline std::uint64_t LoneBreaks(std::uint64_t lf, std::uint64_t cr, std::uint64_t afterCr,
                                bool nextLf) {
  return (lf & ~(cr << 1 | afterCr)) | (cr & ~(lf >> 1 | std::uint64_t{nextLf} << 63));
}

// Whether z has at most four bits set: few enough lone breaks to put in
// one at a time rather than in bulk.
inline bool Few(std::uint64_t z) {
  for (int i = 0; i < 4; ++i) z &= z - 1;
  return z == 0;
}

// Eight bytes at a time in a word: any processor.
TScanned ScanWord(const char* in, const char* end, char* out);
const char* CountWord(const char* in, const char* end, TTally& tally);
#if defined(__i386__) || defined(__x86_64__)
TScanned ScanSse2(const char* in, const char* end, char* out);
const char* CountSse2(const char* in, const char* end, TTally& tally);
// SSSE3: a shuffle from a table puts in the missing CR or LF for 8 bytes
// at once. The AVX2 build of the same scan also needs POPCNT and BMI1.
TScanned ScanSsse3(const char* in, const char* end, char* out);
TScanned ScanAvx2(const char* in, const char* end, char* out);
const char* CountAvx2(const char* in, const char* end, TTally& tally);
#endif
#if defined(__x86_64__)
// AVX-512 BW, VL and VBMI2 with BMI2 and POPCNT: one byte expansion puts in
// every missing byte of 32 input bytes.
TScanned ScanAvx512(const char* in, const char* end, char* out);
const char* CountAvx512(const char* in, const char* end, TTally& tally);
#endif

}  // namespace scan
