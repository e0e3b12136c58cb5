// Colours and fonts as the form description stores them, and the
// geometry of what the controls paint.
#pragma once

#include <cstdint>
#include <string>

// A colour: 00BBGGRR for a plain colour; a value with the high bit set is
// one of the system's colours, its low byte the index of that colour.
using TColor = std::int32_t;

constexpr TColor kSystemColorFlag = static_cast<TColor>(0x80000000u);
constexpr TColor SystemColor(int index) { return kSystemColorFlag | index; }
constexpr bool IsSystemColor(TColor c) { return (c & kSystemColorFlag) != 0; }
constexpr int SystemColorIndex(TColor c) { return c & 0xFF; }
constexpr TColor RGBColor(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int RedOf(TColor c) { return c & 0xFF; }
constexpr int GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(TColor c) { return (c >> 16) & 0xFF; }

// The system colours in use, by their index in the system's colour table.
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clBtnHighlight = SystemColor(20);

// The colour of a description identifier ("clBtnFace"); false when unknown.
bool ColorFromIdent(const std::string& ident, TColor& color);

enum class TFontCharset { Ansi = 0, Default = 1 };

struct TPoint {
  int x = 0;
  int y = 0;
};

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The panel's face: the client area inside its one-pixel edge.
TRect PanelFace(const TRect& client);

// The box in which a caption one line of `lineHeight` pixels high stands,
// as wide as `face` and centred on it vertically (truncating).
TRect CaptionBox(const TRect& face, int lineHeight);

// The width in pixels of `text` in MS Sans Serif, the face the form
// description names, as Windows draws it: the advances of its bitmap face
// at 8 points (height -11 at 96 pixels per inch), scaled by `height`'s
// ratio to 11 and rounded. -1 for a text with a byte outside 20..7E hex,
// whose width is not known here.
int MsSansSerifWidth(const std::string& text, int height);

struct TFont {
  TFontCharset Charset = TFontCharset::Default;
  TColor Color = clWindowText;
  int Height = -11;  // negative: the character height without internal leading
  std::string Name = "MS Sans Serif";
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};
