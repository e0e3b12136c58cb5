#include "Placement.h"

TPoint DialogPlace(const TRect& monitor, int dialogWidth, int dialogHeight) {
  return {monitor.left + (monitor.Width() - dialogWidth) / 2,
          monitor.top + (monitor.Height() - dialogHeight) / 3};
}

TPoint CentreOf(const TRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }

TRect PanelFace(const TRect& client) {
  return {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
}

TRect CaptionBox(const TRect& face, int lineHeight) {
  const int top = face.top + (face.Height() - lineHeight) / 2;
  return {face.left, top, face.right, top + lineHeight};
}
