// Lines of any width, as stamps along the major axis.
#include <algorithm>
#include <cstdlib>

#include "orvilen/raster.h"
#include "rasterparts.h"

namespace orvilen {

using rasterparts::TInt128;

void TRaster::Line(TPoint from, TPoint to, TColor color, int32_t width) {
  Touch();
  if (Empty()) return;
  const bool thin = width <= 1;
  const int64_t low = thin ? 0 : -(width / 2);
  const int64_t high = thin ? 0 : low + width - 1;
  auto fill = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, Width_);
    bottom = std::min<int64_t>(bottom, Height_);
    if (left < right && top < bottom)
      FillRect({static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom)},
               color);
  };
  const int64_t dx = static_cast<int64_t>(to.X) - from.X;
  const int64_t dy = static_cast<int64_t>(to.Y) - from.Y;
  if (dx == 0 && dy == 0) {
    if (!thin) fill(from.X + low, from.Y + low, from.X + high + 1, from.Y + high + 1);
    return;
  }
  // Walk the major axis; the minor coordinate of step k is the nearest to k * minor / major.
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t major = xMajor ? dx : dy;
  const int64_t minor = xMajor ? dy : dx;
  const int64_t steps = std::abs(major);  // the pixels are steps 0 .. steps (thin: steps - 1)
  const int64_t lastStep = thin ? steps - 1 : steps;
  const int64_t majorStart = xMajor ? from.X : from.Y;
  const int64_t minorStart = xMajor ? from.Y : from.X;
  const int64_t majorDir = major > 0 ? 1 : -1;
  const int64_t majorSize = xMajor ? Width_ : Height_;
  // Only steps whose stamp can reach the raster along the major axis are walked, so a line of
  // any length costs at most the raster's size.
  int64_t kFirst = 0, kLast = lastStep;
  if (majorDir > 0) {
    kFirst = std::max(kFirst, -high - majorStart);
    kLast = std::min(kLast, majorSize - 1 - low - majorStart);
  } else {
    kFirst = std::max(kFirst, majorStart + low - (majorSize - 1));
    kLast = std::min(kLast, majorStart + high);
  }
  for (int64_t k = kFirst; k <= kLast; ++k) {
    const TInt128 scaled = static_cast<TInt128>(2 * k) * std::abs(minor) + steps;
    const int64_t offset = static_cast<int64_t>(scaled / (2 * static_cast<TInt128>(steps)));
    const int64_t a = majorStart + majorDir * k;
    const int64_t b = minorStart + (minor < 0 ? -offset : offset);
    const int64_t x = xMajor ? a : b;
    const int64_t y = xMajor ? b : a;
    fill(x + low, y + low, x + high + 1, y + high + 1);
  }
}

}  // namespace orvilen
