#include "vcl/Scaling.h"

#include <cstdint>

// Works on the 64-bit product with a positive divisor, so a * b cannot overflow int.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return 0;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t q = c < 0 ? -static_cast<std::int64_t>(c) : c;
  const std::int64_t n = c < 0 ? -p : p;
  // -11 * 120 / 96: n = -1320, q = 96, (1320 + 48) / 96 = 14, result -14.
  const std::int64_t r = n >= 0 ? (n + q / 2) / q : -((-n + q / 2) / q);
  return static_cast<int>(r);
}
