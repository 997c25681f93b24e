// The tiles' integer conversion and fit-inside arithmetic.
#include <gtest/gtest.h>

#include "components/misc.h"

TEST(Misc, AwayFromZero) {
  const struct {
    long double X;
    int32_t Want;
  } cases[] = {{1.25L, 2}, {1.0L, 1}, {-1.25L, -2}, {0.0L, 0}, {-3.0L, -3}, {97.0001L, 98}};
  for (const auto& c : cases) EXPECT_EQ(AwayFromZero(c.X), c.Want) << double(c.X);
}

// The tighter side sets the scale, also when enlarging: 50x100 in 112x97 takes height 97 and width
// 48.5, cut to 48.
TEST(Misc, FitInside) {
  const struct {
    TPoint Size, Box, Want;
  } cases[] = {
      {{1000, 500}, {200, 200}, {200, 100}}, {{100, 50}, {112, 97}, {112, 56}}, {{400, 200}, {112, 97}, {112, 56}},
      {{50, 100}, {112, 97}, {48, 97}},      {{0, 100}, {112, 97}, {0, 0}},     {{3, 3}, {10, 10}, {10, 10}},
  };
  for (const auto& c : cases) {
    const TPoint got = FitInside(c.Size, c.Box);
    EXPECT_EQ(got, c.Want) << c.Size.X << "x" << c.Size.Y << " in " << c.Box.X << "x" << c.Box.Y << " gave " << got.X << "x"
                           << got.Y;
  }
}
