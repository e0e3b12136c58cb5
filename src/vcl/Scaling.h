// Scaling a form laid out at one resolution to the screen's.
#pragma once

// a * b / c, rounded to the nearest integer, halves away from zero; 0 when
// c is 0.
int MulDivRound(int a, int b, int c);

// The font height at `screenPpi` of a font designed as `height` at
// `designPpi`: -11 at 96 gives -14 at 120 and -22 at 192.
inline int ScaledFontHeight(int height, int screenPpi, int designPpi) {
  return MulDivRound(height, screenPpi, designPpi);
}

// A length of the design scaled by the ratio of the measured text height
// to the designed one: 113 with 16 over 13 gives 139.
inline int ScaledLength(int length, int measuredTextHeight, int designTextHeight) {
  return MulDivRound(length, measuredTextHeight, designTextHeight);
}
