/*
 * Maps description colour identifiers to colours, derives the panel's face and caption rectangles,
 * and measures MS Sans Serif text from a per-character advance table scaled by MulDivRound.
 */
#include "vcl/Graphics.h"

#include <cstdlib>

#include "vcl/Scaling.h"

// Searches six entries, comparing case-sensitively; `color` is left untouched when nothing
// matches.
bool ColorFromIdent(const std::string& ident, TColor& color) {
  static const struct {
    const char* name;
    TColor color;
  } kColors[] = {
      {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow},   {"clBtnHighlight", clBtnHighlight},
      {"clBlack", RGBColor(0, 0, 0)}, {"clWhite", RGBColor(255, 255, 255)},
  };
  for (const auto& c : kColors)
    if (ident == c.name) {
      color = c.color;
      return true;
    }
  return false;
}

TRect PanelFace(const TRect& client) {
  return {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
}

TRect CaptionBox(const TRect& face, int lineHeight) {
  // For example, a face with top 1 and height 39 and a line height of 13 gives top 1 + 26 / 2 =
  // 14. A line taller than the face gives a negative half.
  const int top = face.top + (face.Height() - lineHeight) / 2;
  return {face.left, top, face.right, top + lineHeight};
}

int MsSansSerifWidth(const std::string& text, int height) {
  // Measured from the face Windows draws (Wine's own, metric for metric),
  // for the characters 20..7E hex in order.
  static const unsigned char kAdvance[95] = {
      3,  3, 5, 7, 6, 8, 6, 2,  3, 3, 4, 6, 3, 3, 3, 5,  //  !"#$%&'()*+,-./
      6,  6, 6, 6, 6, 6, 6, 6,  6, 6, 3, 3, 6, 6, 6, 6,  // 0123456789:;<=>?
      11, 7, 7, 7, 8, 7, 6, 8,  8, 3, 5, 7, 6, 9, 8, 8,  // @ABCDEFGHIJKLMNO
      7,  8, 8, 7, 7, 8, 7, 11, 7, 7, 7, 3, 5, 3, 6, 6,  // PQRSTUVWXYZ[\]^_
      3,  6, 6, 6, 6, 6, 3, 6,  6, 2, 2, 6, 2, 8, 6, 6,  // `abcdefghijklmno
      6,  6, 3, 5, 3, 6, 6, 8,  5, 5, 5, 4, 2, 4, 7,     // pqrstuvwxyz{|}~
  };
  int width = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // One byte outside the table makes the whole result -1.
    if (u < 0x20 || u > 0x7E) return -1;
    width += kAdvance[u - 0x20];
  }
  // The advances sum at height 11. The absolute value lets a negative height scale like a positive
  // one: advances summing to 22 at height -14 give 22 * 14 / 11 = 28. Empty text gives 0.
  return MulDivRound(width, std::abs(height), 11);
}
