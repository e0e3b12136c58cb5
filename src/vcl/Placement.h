// Where the dialogs and message boxes stand.
#pragma once

struct TPoint {
  int x = 0;
  int y = 0;
};

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The file-open dialog's top-left corner on `monitor` (its whole rectangle):
// centred horizontally, a third of the free height above it and two thirds
// below, each division truncating. 1920 x 1080 at the origin and a dialog of
// 600 x 450 give (660, 210). A dialog larger than the monitor gets a
// negative offset.
TPoint DialogPlace(const TRect& monitor, int dialogWidth, int dialogHeight);

// The centre of a rectangle, each division truncating.
TPoint CentreOf(const TRect& r);

// The panel's face: the client area inside its one-pixel edge.
TRect PanelFace(const TRect& client);

// The box in which a caption one line of `lineHeight` pixels high stands,
// as wide as `face` and centred on it vertically (truncating).
TRect CaptionBox(const TRect& face, int lineHeight);
