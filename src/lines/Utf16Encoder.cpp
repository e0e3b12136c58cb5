/*
 * Tells whether a file is UTF-16 and, if it is, rewrites its line breaks unit by unit. Encode
 * pairs bytes into units in the stream's byte order, holding an odd byte over to the next call,
 * and passes each unit to Unit. Unit lets the first unit (the mark) through, writes CR LF for any
 * CR or LF, and drops the LF that follows a CR. Finish, called after the last Encode, adds a
 * closing CR LF or records an odd length.
 */
#include "lines/Utf16Encoder.h"

namespace {

// Whether some unit after the mark has a zero high byte, the high byte
// being at `high` (0 big-endian, 1 little-endian) within each unit.
bool HasZeroHighByte(const char* head, std::size_t n, std::size_t high) {
  for (std::size_t i = 2 + high; i < n; i += 2)
    if (head[i] == '\0') return true;
  return false;
}

}  // namespace

TTextKind DetectTextKind(const char* head, std::size_t n) {
  const auto at = [&](std::size_t i) {
    return i < n ? static_cast<unsigned char>(head[i]) : 0x100u;
  };
  if (at(0) == 0xFF && at(1) == 0xFE) {
    if (at(2) == 0 && at(3) == 0) return TTextKind::Bytes;
    // FF FE 41 00: HasZeroHighByte finds the zero at index 3, giving Utf16Le; FF FE alone (n == 2)
    // is Utf16Le too.
    return n == 2 || HasZeroHighByte(head, n, 1) ? TTextKind::Utf16Le : TTextKind::Bytes;
  }
  if (at(0) == 0xFE && at(1) == 0xFF)
    return n == 2 || HasZeroHighByte(head, n, 0) ? TTextKind::Utf16Be : TTextKind::Bytes;
  return TTextKind::Bytes;
}

std::size_t TUtf16Encoder::Put(unsigned unit, char* out) const {
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  out[0] = bigEndian_ ? hi : lo;
  out[1] = bigEndian_ ? lo : hi;
  return 2;
}

std::size_t TUtf16Encoder::Unit(unsigned unit, char* out) {
  if (!sawMark_) {  // the byte-order mark
    sawMark_ = true;
    return Put(unit, out);
  }
  if (unit == 0x0A && afterCr_) {
    afterCr_ = false;  // second half of CR LF, already written
    return 0;
  }
  if (unit == 0x0A || unit == 0x0D) {
    if (afterCr_ || unit == 0x0A) changed_ = true;  // lone CR before, or lone LF
    afterCr_ = unit == 0x0D;
    atBreak_ = true;
    return Put(0x0D, out) + Put(0x0A, out + 2);
  }
  if (afterCr_) changed_ = true;
  afterCr_ = false;
  atBreak_ = false;
  return Put(unit, out);
}

std::size_t TUtf16Encoder::Encode(const char* in, std::size_t n, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* const end = p + n;
  char* o = out;
  // Little-endian takes the second byte as the high one, so 41 00 gives 0x0041.
  const auto unitOf = [&](unsigned a, unsigned b) { return bigEndian_ ? a << 8 | b : b << 8 | a; };
  if (haveHeld_ && p != end) {
    o += Unit(unitOf(held_, *p++), o);
    haveHeld_ = false;
  }
  for (; end - p >= 2; p += 2) o += Unit(unitOf(p[0], p[1]), o);
  if (p != end) {
    held_ = *p;
    haveHeld_ = true;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t TUtf16Encoder::Finish(char* out) {
  if (haveHeld_) {
    oddLength_ = true;
    return 0;
  }
  if (afterCr_) changed_ = true;  // ended on a lone CR
  afterCr_ = false;
  if (atBreak_) return 0;
  changed_ = true;
  atBreak_ = true;
  return Put(0x0D, out) + Put(0x0A, out + 2);
}
