// Where the dialogs and message boxes stand.
#pragma once

#include "vcl/Graphics.h"

// The file-open dialog's top-left corner on `monitor` (its whole rectangle):
// centred horizontally, a third of the free height above it and two thirds
// below, each division truncating. 1920 x 1080 at the origin and a dialog of
// 600 x 450 give (660, 210). A dialog larger than the monitor gets a
// negative offset.
TPoint DialogPlace(const TRect& monitor, int dialogWidth, int dialogHeight);

// The centre of a rectangle, each division truncating.
TPoint CentreOf(const TRect& r);
