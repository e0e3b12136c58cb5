#include "Graphics.h"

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
  const int top = face.top + (face.Height() - lineHeight) / 2;
  return {face.left, top, face.right, top + lineHeight};
}
