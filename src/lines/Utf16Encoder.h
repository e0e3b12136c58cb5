// Splitting and joining for UTF-16 text, in 16-bit code units: CR LF, a
// lone CR and a lone LF each become CR LF in the text's byte order. The
// byte-order mark and every other unit pass unchanged.
#pragma once

#include <cstddef>

enum class TTextKind { Bytes, Utf16Le, Utf16Be };

// What the first bytes of a file say. FF FE is UTF-16 LE and FE FF UTF-16
// BE when the bytes at hand also hold a zero high byte of a unit in that
// byte order (as every UTF-16 line break and ASCII letter has), or are the
// mark alone; FF FE 00 00 is UTF-32 LE, bytes. Anything else is bytes: a
// text in code page 1252 that starts with "ÿþ" or "þÿ" and has no NUL
// byte stays a byte text. `n` is the number of bytes at hand: the first
// block, or the whole file.
TTextKind DetectTextKind(const char* head, std::size_t n);

class TUtf16Encoder {
 public:
  // The input starts with the byte-order mark; it opens no line, so a file
  // of nothing but the mark gains no break.
  explicit TUtf16Encoder(bool bigEndian) : bigEndian_(bigEndian) {}

  static constexpr std::size_t MaxOutput(std::size_t n) { return 2 * n + 2; }

  // Converts the next n bytes into out; a byte left over at the end of a
  // block is held and joins the first byte of the next.
  std::size_t Encode(const char* in, std::size_t n, char* out);

  // Ends the input: CR LF when the last line had no break. A byte still
  // held means an odd length: OddLength() turns true and nothing is added.
  std::size_t Finish(char* out);

  bool Changed() const { return changed_; }
  bool OddLength() const { return oddLength_; }

 private:
  std::size_t Unit(unsigned unit, char* out);
  std::size_t Put(unsigned unit, char* out) const;

  bool bigEndian_;
  bool haveHeld_ = false;
  unsigned char held_ = 0;
  bool sawMark_ = false;  // the first unit, the mark, has passed
  bool afterCr_ = false;
  bool atBreak_ = true;
  bool changed_ = false;
  bool oddLength_ = false;
};
