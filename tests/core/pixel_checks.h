#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvilen/color.h"
#include "orvilen/raster.h"

namespace orvilen {

// Whether two rasters have the same size and pixels; names the first pixel that differs.
inline testing::AssertionResult SamePixels(const TRaster& got, const TRaster& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return testing::AssertionFailure() << got.Width() << " x " << got.Height() << " against "
                                       << want.Width() << " x " << want.Height();
  const size_t count = static_cast<size_t>(got.Width()) * static_cast<size_t>(got.Height());
  for (size_t i = 0; i < count; ++i)
    if (got.Bits()[i] != want.Bits()[i])
      return testing::AssertionFailure()
             << "pixel (" << i % got.Width() << ", " << i / got.Width() << ") is " << std::hex
             << got.Bits()[i] << ", expected " << want.Bits()[i];
  return testing::AssertionSuccess();
}

// Whether every pixel in which `after` differs from `before` lies in one of `rects`.
inline testing::AssertionResult ChangedOnlyIn(const TRaster& before, const TRaster& after,
                                              std::span<const TRect> rects) {
  for (int32_t y = 0; y < after.Height(); ++y)
    for (int32_t x = 0; x < after.Width(); ++x) {
      if (before.Pixel(x, y) == after.Pixel(x, y)) continue;
      bool inside = false;
      for (const TRect& r : rects)
        inside = inside || (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom);
      if (!inside)
        return testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") changed outside the noted rectangles";
    }
  return testing::AssertionSuccess();
}

// Sets a pixel behind the raster's back, which no version and no note of what changed knows of.
inline void Poke(const TRaster& image, int32_t x, int32_t y, uint32_t pixel = 0xFF0000FFu) {
  const_cast<uint32_t*>(image.Bits())[static_cast<size_t>(y) * image.Width() + x] = pixel;
}

}  // namespace orvilen
