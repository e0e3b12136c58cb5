/*
 * Computes a dialog's top-left corner on a monitor and a rectangle's centre, both with truncating
 * division.
 */
#include "vcl/Placement.h"

TPoint DialogPlace(const TRect& monitor, int dialogWidth, int dialogHeight) {
  return {monitor.left + (monitor.Width() - dialogWidth) / 2,
          monitor.top + (monitor.Height() - dialogHeight) / 3};
}

TPoint CentreOf(const TRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }
