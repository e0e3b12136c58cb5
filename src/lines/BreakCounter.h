// The line breaks of a text counted as it streams by, for a report of what
// a file holds: the bytes come in blocks cut anywhere, and the counts are
// those of the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/CrLfEncoder.h"
#include "lines/CrLfScan.h"
#include "lines/Utf16Encoder.h"

enum class TLastBreak { kEmpty, kNone, kCrLf, kLf, kCr };

struct TBreakCounts {
  // Breaks as a conversion sees them: in bytes, or in 16-bit units after the
  // byte-order mark of a UTF-16 text.
  std::uint64_t crlf = 0, lf = 0, cr = 0;
  TLastBreak last = TLastBreak::kEmpty;  // empty: no line at all
  std::uint64_t bytes = 0;
  std::uint64_t nul = 0;  // NUL bytes (in UTF-16 too)
  // In a byte text only, as git's test for text counts them: the bytes it
  // takes for unprintable (NUL, DEL, and those below 32 but BS, TAB, LF, FF,
  // CR and ESC), and the printable ones (all others but the breaks). A
  // Ctrl+Z as the very last byte is neither.
  std::uint64_t control = 0, printable = 0;
  bool oddLength = false;  // UTF-16 of an odd number of bytes
};

class TBreakCounter {
 public:
  // `kind` as DetectTextKind() tells it from the first bytes. A scan that
  // does not run here is replaced by the fastest that does.
  explicit TBreakCounter(TTextKind kind, TCrLfEncoder::TScan scan = TCrLfEncoder::Fastest());

  void Count(const char* in, std::size_t n);
  // The counts of everything given so far, as if the text ended there.
  TBreakCounts Counts() const;

 private:
  void CountBytes(const char* p, const char* end);
  void CountUnits(const unsigned char* p, const unsigned char* end);
  void Unit(unsigned unit);

  TTextKind kind_;
  scan::TCountFn count_;
  scan::TTally tally_;
  std::uint64_t bytes_ = 0;
  bool pendingCr_ = false;              // the last byte or unit is a CR whose next is not known yet
  unsigned last_ = 0, beforeLast_ = 0;  // the last two bytes or units
  std::uint64_t seen_ = 0;              // bytes, or units after the mark
  bool haveHeld_ = false;               // UTF-16: a byte waiting for its pair
  unsigned char held_ = 0;
  bool sawMark_ = false;
};
