// One ellipse, and the table of circles' runs.
#include "orvilen/raster.h"

#include <algorithm>
#include <cstdint>

#include "rasterparts.h"

namespace orvilen {

using namespace rasterparts;

// The disk covers the pixels whose centres lie inside the ellipse inscribed in the box, and, so
// that even a flat ellipse reaches the middle of each side of its box, the whole middle row(s)
// and middle column(s) of the box.  Each row is then one run of pixels centred in the box, no
// shorter than the rows nearer the middle: one piece, symmetric, and never outside the box.
// For circles the middle rows and columns add nothing.
void TRaster::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color) {
  Touch();
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int64_t w = static_cast<int64_t>(x2) - x1;
  const int64_t h = static_cast<int64_t>(y2) - y1;
  if (w == 0 || h == 0 || Empty()) return;
  const uint32_t pixel = ToPixel(color);
  const int64_t firstRow = std::max<int64_t>(0, -static_cast<int64_t>(y1));
  const int64_t endRow = std::min<int64_t>(h, static_cast<int64_t>(Height_) - y1);
  const kernels::TKernels& k = kernels::Active();
  TCancelBand points(std::min<int64_t>(w, Width_));
  for (int64_t j = firstRow; j < endRow; ++j) {
    points.Row();
    const int64_t first = RunStart(w, h, j);
    const int64_t last = w - 1 - first;
    const int64_t left = std::max<int64_t>(x1 + first, 0);
    const int64_t right = std::min<int64_t>(x1 + last + 1, Width_);
    if (left >= right) continue;
    uint32_t* row = RowAt(static_cast<int32_t>(y1 + j));
    k.Fill(row + left, static_cast<size_t>(right - left), pixel);
  }
}

const int16_t* TRaster::CircleRuns(int64_t w, int64_t h) {
  if (w != h || w > kTableDiameter) return nullptr;
  if (CircleOffsets_.empty()) {
    // Room for every diameter at once, so the starts never move and Runs stay valid.
    CircleOffsets_.assign(kTableDiameter + 1, -1);
    CircleRuns_.reserve(static_cast<size_t>(kTableDiameter / 2 + 1) * (kTableDiameter / 2 + 1));
  }
  int32_t& offset = CircleOffsets_[static_cast<size_t>(w)];
  if (offset < 0) {
    offset = static_cast<int32_t>(CircleRuns_.size());
    for (int64_t j = 0; j < (w + 1) / 2; ++j)
      CircleRuns_.push_back(static_cast<int16_t>(RunStart(w, w, j)));
  }
  return CircleRuns_.data() + offset;
}

}  // namespace orvilen
