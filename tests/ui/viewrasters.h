#pragma once

#include <random>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/raster.h"

// Rasters and cases that the tests of the views and of their pictures share.
namespace orvilen {

// Stars of one or two pixels in many colours on a dark ground, so that blocks mix them.  Blue
// stays below 0x80, far below the free area's gradient.
inline TRaster Speckled(int width, int height, unsigned seed) {
  TRaster raster(width, height, 0x200000);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (random() % 5 == 0) raster.SetPixel(x, y, random() & 0x7FFFFF);
  return raster;
}

// 2 x 2 blocks that a reduction to one pixel shows by their brightest pixel: the highest
// max(R, G, B), then the highest 0xRRGGBB, then the left one, then the top one.
struct TBrightestCase {
  const char* name;
  std::vector<TColor> block;  // row by row, TColor being 0x00BBGGRR
  int chosen;                 // the index in `block` of the pixel shown
};

inline const std::vector<TBrightestCase>& BrightestCases() {
  static const std::vector<TBrightestCase> cases = {
      {"brightest last", {0x000010, 0x101010, 0x202020, 0x303030}, 3},
      {"max channel beats the sum", {0x7F7F7F, 0x000080, 0x000000, 0x000000}, 1},
      {"equal max: red before blue", {0xC80000, 0x0000C8, 0x000000, 0x000000}, 1},
      {"equal max: more green", {0x0000C8, 0x0010C8, 0x000000, 0x000000}, 1},
      {"equal colours: the left one", {0x000000, 0x505050, 0x505050, 0x000000}, 2},
      {"equal colours in a column: the top one", {0x000000, 0x505050, 0x000000, 0x505050}, 1},
      {"all black: the first", {0, 0, 0, 0}, 0},
  };
  return cases;
}

}  // namespace orvilen
