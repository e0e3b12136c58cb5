/*
 * Rewrites line breaks in two passes: AdjustedSize counts the output length, and AdjustLineBreaks
 * gives the input back when that count equals its size, else fills a buffer of exactly that size.
 * Both passes must step over lead-byte pairs alike, or the fill would fall short of the counted
 * size or run past it.
 */
#include "support/AdjustLineBreaks.h"

#include "support/LineList.h"

namespace {

// Length of the adjusted text; equal to text.size() when nothing changes.
std::size_t AdjustedSize(const std::string& text, const TLeadByteSet& lead) {
  const std::size_t n = text.size();
  std::size_t size = n;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++size;
    } else if (c == '\r') {
      // A CR LF already takes two bytes and adds nothing; a lone CR, like a lone LF, grows the
      // text by one byte.
      if (i + 1 < n && text[i + 1] == '\n')
        ++i;
      else
        ++size;
    } else if (lead.Contains(c)) {
      ++i;  // the pair; past the end when the lead byte is the last byte
    }
  }
  return size;
}

}  // namespace

std::string AdjustLineBreaks(std::string text, const TLeadByteSet& lead) {
  const std::size_t size = AdjustedSize(text, lead);
  if (size == text.size()) return text;
  std::string out(size, '\0');
  const std::size_t n = text.size();
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      out[o++] = '\r';
      out[o++] = '\n';
    } else {
      out[o++] = text[i];
      if (lead.Contains(c) && i + 1 < n) out[o++] = text[++i];
    }
  }
  return out;
}

void NormaliseLineBreaks(TStringList& list, const TLeadByteSet& leadBytes) {
  list.SetText(AdjustLineBreaks(list.Text(), leadBytes));
}
