/*
 * Converts between the program's UTF-8 (WTF-8 for lone surrogates) and Windows UTF-16. One decoder
 * serves both the conversion to UTF-16 and the unit count, so the two always agree on where each
 * character starts and on what replaces a bad byte. The way back encodes each UTF-16 unit, or each
 * high-low pair joined, straight into bytes.
 */
#include "rtl/WideText.h"

namespace {

// The code point (or lone surrogate) that starts at text[i], and where the
// next one starts; U+FFFD and one byte for a byte that starts none.
char32_t Decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte fixes how many continuation bytes follow: C2 to DF one, E0 to EF two, F0 to F4
  // three. Bytes 80 to C1 and F5 to FF start nothing, so the overlong C0 and C1 pairs never
  // decode.
  const std::size_t n = b >= 0xC2 && b < 0xE0   ? 1
                        : b >= 0xE0 && b < 0xF0 ? 2
                        : b >= 0xF0 && b < 0xF5 ? 3
                                                : 0;
  // The mask keeps the lead's payload bits. For C3 A9, n is 1, c starts as 0x03 and becomes 0x03
  // << 6 | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> n);
  // The lead must have n bytes after it, so a sequence cut off by the end of the text gives
  // U+FFFD.
  bool valid = n > 0 && text.size() - i > n;
  for (std::size_t k = 1; valid && k <= n; ++k) {
    valid = (byte(i + k) & 0xC0) == 0x80;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  // Overlong forms and code points past U+10FFFF name nothing.
  if (!valid || (n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  // Surrogates from ED A0 80 to ED BF BF pass these checks, so a WTF-8 name decodes to its lone
  // surrogate.
  i += n + 1;
  return c;
}

}  // namespace

std::wstring WideText(std::string_view text) {
  std::wstring wide;
  // Each byte gives at most one UTF-16 unit (four bytes give two), so the text's size is enough
  // room.
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = Decode(text, i);
    if (c < 0x10000) {
      wide += static_cast<wchar_t>(c);
    } else {
      // For example, U+1F600 less 0x10000 is 0xF600, which gives D83D and then DE00.
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return wide;
}

std::string TextOfWide(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    // Only a high surrogate followed by a low one joins into one code point. A lone one falls
    // through to the three-byte branch below, which writes its WTF-8 form.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() &&
        static_cast<char16_t>(wide[i + 1]) >= 0xDC00 && static_cast<char16_t>(wide[i + 1]) < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string TextOfWide(const wchar_t* wide) {
  return wide != nullptr ? TextOfWide(std::wstring_view(wide)) : std::string();
}

std::size_t WideLength(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) n += Decode(text, i) < 0x10000 ? 1 : 2;
  return n;
}
