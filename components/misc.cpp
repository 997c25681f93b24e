/*
 * Two independent helpers: one rounds fractions outward from zero, the other scales a size by the
 * smaller of its side ratios.
 */
#include "components/misc.h"

#include <algorithm>
#include <cmath>

int32_t AwayFromZero(long double X) {
  const long double t = std::trunc(X);
  if (t == X) return int32_t(t);
  return int32_t(X > 0 ? t + 1 : t - 1);
}

TPoint FitInside(TPoint Size, TPoint Box) {
  // The percentages are single-precision, as the tiles have always worked them out.
  const float pw = Size.X == 0 ? 0.0f : float((long double)(Box.X) / (long double)(Size.X) * 100.0);
  const float ph = Size.Y == 0 ? 0.0f : float((long double)(Box.Y) / (long double)(Size.Y) * 100.0);
  // With a positive Box, a zero side makes its percentage the minimum, so the result is (0, 0).
  const long double p = std::min(pw, ph);
  return TPoint(int32_t(std::trunc((long double)(Size.X) / 100.0 * p)),
                int32_t(std::trunc((long double)(Size.Y) / 100.0 * p)));
}
