// The disks of the sky: which pixels of a row an ellipse covers, drawn one at a time or into the
// clips a frame redraws.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orvilen/raster.h"
#include "rasterparts.h"

namespace orvilen {
namespace rasterparts {
namespace {

__extension__ typedef unsigned __int128 TUInt128;

// The largest d >= 0 with d^2 * h^2 <= w^2 * (h^2 - t^2), for 0 <= t < h, worked out in TWide:
// the float estimate is corrected exactly.
template <typename TWide, typename TFloat>
int64_t ExactHalfWidth(uint64_t w, uint64_t h, uint64_t t) {
  const TWide h2 = static_cast<TWide>(h) * h;
  const TWide bound = static_cast<TWide>(w) * w * (h2 - static_cast<TWide>(t) * t);
  auto fits = [&](uint64_t d) { return static_cast<TWide>(d) * d * h2 <= bound; };
  auto d = static_cast<uint64_t>(std::sqrt(static_cast<TFloat>(bound)) / static_cast<TFloat>(h));
  while (d > 0 && !fits(d)) --d;
  while (fits(d + 1)) ++d;
  return static_cast<int64_t>(d);
}

// The half-width, in half pixels, of the ellipse of box w x h at a row whose centre lies t half
// pixels off the box's middle.  Boxes up to 2^15 on a side, every star's among them, keep all
// products within 64 bits, where the estimate and its correction are many times cheaper.
int64_t HalfWidthAt(uint64_t w, uint64_t h, uint64_t t) {
  constexpr uint64_t kNarrow = uint64_t{1} << 15;
  if (w <= kNarrow && h <= kNarrow) return ExactHalfWidth<uint64_t, double>(w, h, t);
  return ExactHalfWidth<TUInt128, long double>(w, h, t);
}

}  // namespace

int64_t RunStart(int64_t w, int64_t h, int64_t j) {
  // Offsets are in half pixels from the box's middle: a centre at 2j + 1 of 0 .. 2h.
  const int64_t dy = std::abs(2 * j + 1 - h);
  const int64_t limit = dy <= 1 ? w - 1 : std::max<int64_t>(HalfWidthAt(w, h, dy), 1);
  // Columns i with |2i + 1 - w| <= limit.
  return limit >= w - 1 ? 0 : (w - 1 - limit + 1) / 2;
}

int64_t NextRunStart(int64_t w, int64_t h, int64_t j, bool& known, uint64_t& halfWidth) {
  constexpr int64_t kNarrow = int64_t{1} << 15;  // as in HalfWidthAt: products within 64 bits
  const int64_t dy = std::abs(2 * j + 1 - h);
  if (dy <= 1 || w > kNarrow || h > kNarrow) return RunStart(w, h, j);
  const auto h2 = static_cast<uint64_t>(h * h);
  const uint64_t bound = static_cast<uint64_t>(w * w) * (h2 - static_cast<uint64_t>(dy * dy));
  uint64_t d = known ? halfWidth : static_cast<uint64_t>(HalfWidthAt(w, h, dy));
  while ((d + 1) * (d + 1) * h2 <= bound) ++d;
  while (d > 0 && d * d * h2 > bound) --d;
  known = true;
  halfWidth = d;
  const int64_t limit = std::max<int64_t>(static_cast<int64_t>(d), 1);
  return limit >= w - 1 ? 0 : (w - 1 - limit + 1) / 2;
}

}  // namespace rasterparts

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
    Drawn_ += static_cast<uint64_t>(right - left);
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

void TRaster::ClearFillAndEllipsesIn(const TRect& clip, TColor clear, const TRect& rect,
                                     TColor fill, const std::vector<TEllipseBox>& boxes) {
  Touch();
  const int32_t left = std::max(clip.Left, 0), right = std::min(clip.Right, Width_);
  const int32_t top = std::max(clip.Top, 0), bottom = std::min(clip.Bottom, Height_);
  if (left >= right || top >= bottom) return;
  Drawn_ += static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
  const uint32_t clearPixel = ToPixel(clear), fillPixel = ToPixel(fill);
  const int32_t fillLeft = std::clamp(std::max(rect.Left, 0), left, right);
  const int32_t fillRight = std::clamp(std::min(rect.Right, Width_), fillLeft, right);
  const kernels::TFill k = kernels::Active().Fill;
  // The clips a frame redraws are a star's box or an outline's side of one pixel: their runs are
  // too short for a call each, and a row of the fill is the same few pieces every time.
  struct TPiece {
    int32_t Left, Right;
    uint32_t Pixel;
  };
  std::array<TPiece, 3> pieces;
  size_t count = 0;
  for (const TPiece& p :
       {TPiece{left, fillLeft, clearPixel}, TPiece{fillLeft, fillRight, fillPixel},
        TPiece{fillRight, right, clearPixel}})
    if (p.Left < p.Right) pieces[count++] = p;
  const bool filling = fillLeft < fillRight;
  const auto width = static_cast<size_t>(right - left);
  if (width == 1) {
    // An outline's side: the column is the clear above and below the fill's rows, the fill on
    // them, written down the column.
    const int32_t fillTop = filling ? std::clamp(rect.Top, top, bottom) : bottom;
    const int32_t fillBottom = filling ? std::clamp(rect.Bottom, fillTop, bottom) : bottom;
    uint32_t* pixel = RowAt(top) + left;
    for (int32_t y = top; y < bottom; ++y, pixel += Width_)
      *pixel = y >= fillTop && y < fillBottom ? fillPixel : clearPixel;
  }
  for (int32_t y = top; y < bottom && width > 1; ++y) {
    uint32_t* row = RowAt(y);
    if (filling && y >= rect.Top && y < rect.Bottom) {
      for (size_t i = 0; i < count; ++i)
        FillShort(k, row + pieces[i].Left, static_cast<size_t>(pieces[i].Right - pieces[i].Left),
                  pieces[i].Pixel);
    } else {
      FillShort(k, row + left, width, clearPixel);
    }
  }
  for (const TEllipseBox& box : boxes) {
    const int32_t x1 = std::min(box.X1, box.X2), x2 = std::max(box.X1, box.X2);
    const int32_t y1 = std::min(box.Y1, box.Y2), y2 = std::max(box.Y1, box.Y2);
    if (x1 == x2 || y1 == y2 || x2 <= left || x1 >= right || y2 <= top || y1 >= bottom) continue;
    const int64_t w = int64_t{x2} - x1, h = int64_t{y2} - y1;
    const uint32_t pixel = ToPixel(box.Color);
    const int16_t* runs = CircleRuns(w, h);
    for (int32_t y = std::max(y1, top); y < std::min(y2, bottom); ++y) {
      const int64_t j = y - int64_t{y1};
      const int64_t start = runs ? runs[std::min(j, h - 1 - j)] : RunStart(w, h, j);
      const int64_t from = std::max<int64_t>(x1 + start, left);
      const int64_t to = std::min<int64_t>(x1 + w - start, right);
      if (from < to) FillShort(k, RowAt(y) + from, static_cast<size_t>(to - from), pixel);
    }
  }
}

}  // namespace orvilen
