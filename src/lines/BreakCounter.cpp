/*
 * Counts line breaks, NULs and, in byte texts, git's unprintable bytes over a text given in blocks
 * cut anywhere. Count() hands byte texts to CountBytes() and UTF-16 texts to CountUnits(), which
 * pairs bytes into units for Unit(). A pending CR, a held odd byte and the last two bytes or units
 * carry over between blocks, so a break split across blocks counts once.
 */
#include "lines/BreakCounter.h"

namespace {

// Whether git's test for text counts the byte as unprintable (LF and CR
// are counted as breaks).
bool Unprintable(unsigned char c) {
  if (c == 0x7F) return true;
  if (c >= 32) return false;
  return c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1B;
}

}  // namespace

TBreakCounter::TBreakCounter(TTextKind kind, TCrLfEncoder::TScan scan)
    : kind_(kind), count_(scan::ScansOf(scan).count) {}

void TBreakCounter::Count(const char* in, std::size_t n) {
  if (n == 0) return;
  bytes_ += n;
  if (kind_ == TTextKind::Bytes)
    CountBytes(in, in + n);
  else
    CountUnits(reinterpret_cast<const unsigned char*>(in),
               reinterpret_cast<const unsigned char*>(in) + n);
}

void TBreakCounter::CountBytes(const char* p, const char* const end) {
  const auto u = [](char c) { return static_cast<unsigned char>(c); };
  // A one-byte block takes the byte before it from the last block: blocks "\r" then "\n" leave
  // '\r','\n', so Counts() gives kCrLf.
  beforeLast_ = end - p >= 2 ? u(end[-2]) : last_;
  last_ = u(end[-1]);
  seen_ += static_cast<std::uint64_t>(end - p);
  // A CR that ended the last block is settled by this block's first byte.
  if (pendingCr_) {
    pendingCr_ = false;
    if (*p == '\n') {
      ++tally_.crlf;
      ++p;
    } else {
      ++tally_.cr;
    }
  }
  // The windowed count reads past 64 bytes, so it runs only with kScanLeft bytes left; it returns
  // where the loop below takes over.
  if (end - p >= scan::kScanLeft) p = count_(p, end, tally_);
  for (; p != end; ++p) {
    const char c = *p;
    if (c == '\r') {
      if (p + 1 == end) {
        pendingCr_ = true;
      } else if (p[1] == '\n') {
        ++tally_.crlf;
        ++p;
      } else {
        ++tally_.cr;
      }
    } else if (c == '\n') {
      ++tally_.lf;
    } else if (Unprintable(u(c))) {
      ++tally_.control;
      if (c == '\0') ++tally_.nul;
    }
  }
}

void TBreakCounter::CountUnits(const unsigned char* p, const unsigned char* const end) {
  const bool big = kind_ == TTextKind::Utf16Be;
  const auto unit = [big](unsigned a, unsigned b) { return big ? a << 8 | b : b << 8 | a; };
  // NUL is counted per byte, mark bytes included, before any pairing.
  for (const unsigned char* q = p; q != end; ++q)
    if (*q == 0) ++tally_.nul;
  if (haveHeld_) {
    Unit(unit(held_, *p++));
    haveHeld_ = false;
  }
  for (; end - p >= 2; p += 2) Unit(unit(p[0], p[1]));
  // An odd last byte waits to pair with the next block's first.
  if (p != end) {
    held_ = *p;
    haveHeld_ = true;
  }
}

void TBreakCounter::Unit(unsigned unit) {
  if (!sawMark_) {  // the byte-order mark opens no line
    sawMark_ = true;
    return;
  }
  ++seen_;
  beforeLast_ = last_;
  last_ = unit;
  if (pendingCr_) {
    pendingCr_ = false;
    if (unit == 0x0A) {
      ++tally_.crlf;
      return;
    }
    ++tally_.cr;
  }
  if (unit == 0x0D)
    pendingCr_ = true;
  else if (unit == 0x0A)
    ++tally_.lf;
}

TBreakCounts TBreakCounter::Counts() const {
  TBreakCounts c;
  c.crlf = tally_.crlf;
  c.lf = tally_.lf;
  // A CR still pending at the end counts as a lone CR.
  c.cr = tally_.cr + (pendingCr_ ? 1 : 0);
  c.bytes = bytes_;
  c.nul = tally_.nul;
  c.oddLength = haveHeld_;
  if (kind_ == TTextKind::Bytes) {
    c.control = tally_.control;
    // With "a\r\nb" and a final Ctrl+Z: 5-2-0-0-1 gives 2 printable, then control drops to 0.
    c.printable = bytes_ - 2 * c.crlf - c.lf - c.cr - c.control;
    if (bytes_ > 0 && last_ == 0x1A) --c.control;
  }
  if (seen_ == 0)
    c.last = TLastBreak::kEmpty;
  else if (last_ == '\n')
    c.last = seen_ >= 2 && beforeLast_ == '\r' ? TLastBreak::kCrLf : TLastBreak::kLf;
  else if (last_ == '\r')
    c.last = TLastBreak::kCr;
  else
    c.last = TLastBreak::kNone;
  return c;
}
