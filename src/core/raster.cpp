#include "orvilen/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/memory.h"

namespace orvilen {
namespace {

__extension__ typedef unsigned __int128 TUInt128;
__extension__ typedef __int128 TInt128;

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

// The first column, counted from the box's left, that row j of the ellipse in a box of w x h
// covers; the row's run ends at column w - 1 - first.
int64_t RunStart(int64_t w, int64_t h, int64_t j) {
  // Offsets are in half pixels from the box's middle: a centre at 2j + 1 of 0 .. 2h.
  const int64_t dy = std::abs(2 * j + 1 - h);
  const int64_t limit = dy <= 1 ? w - 1 : std::max<int64_t>(HalfWidthAt(w, h, dy), 1);
  // Columns i with |2i + 1 - w| <= limit.
  return limit >= w - 1 ? 0 : (w - 1 - limit + 1) / 2;
}

// RunStart for the rows of one ellipse taken in order: the half-width of the row before moves by
// a few steps to this row's, with no square root.  `known` and `halfWidth` carry it along.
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

// floor(i * num / den) for i = first, first + 1, ..., with num >= 0, den > 0 and i * num within
// 64 bits: the quotient and remainder step by num / den and num % den.
struct TScaleStep {
  TScaleStep(int64_t first, int64_t num, int64_t den)
      : Quotient(first * num / den),
        Remainder(first * num % den),
        StepQuotient(num / den),
        StepRemainder(num % den),
        Den(den) {}
  void Next() {
    Quotient += StepQuotient;
    Remainder += StepRemainder;
    if (Remainder >= Den) Remainder -= Den, ++Quotient;
  }
  int64_t Quotient, Remainder;
  const int64_t StepQuotient, StepRemainder, Den;
};

// Pixels between two cancel points, about a mebibyte: a frame answers a stop within milliseconds
// however large its images are, and small pieces of work share one check.
constexpr int64_t kCancelPixels = int64_t{1} << 18;

// A cancel point every band of rows of about kCancelPixels, counted down row by row.
class TCancelBand {
 public:
  explicit TCancelBand(int64_t rowPixels)
      : Band_(static_cast<int32_t>(
            std::max<int64_t>(1, kCancelPixels / std::max<int64_t>(rowPixels, 1)))) {}
  void Row() {
    if (--Left_ > 0) return;
    Left_ = Band_;
    CancelPoint();
  }

 private:
  const int32_t Band_;
  int32_t Left_ = 0;  // the first row is a point
};

}  // namespace

void TRaster::SetSize(int32_t width, int32_t height, TColor fill) {
  if (width < 1 || height < 1) {
    Width_ = Height_ = 0;
    Pixels_.clear();
    return;
  }
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count > AllocationLimit() / sizeof(uint32_t)) throw TError(kOutOfMemory);
  try {
    if (count < Pixels_.capacity() / 4) {
      // Far smaller than what is held: the storage of a huge size once used is given back.
      CheckAllocation(count * sizeof(uint32_t));
      std::vector<uint32_t>(count, ToPixel(fill)).swap(Pixels_);
    } else {
      // Only what the storage grows by has to be found.
      CheckGrowth(count * sizeof(uint32_t), Pixels_.capacity() * sizeof(uint32_t));
      Pixels_.assign(count, ToPixel(fill));  // leaves the raster as it was when it throws
    }
  } catch (const std::bad_alloc&) {
    throw TError(kOutOfMemory);
  }
  Width_ = width;
  Height_ = height;
}

void TRaster::Resize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || Empty() || (width == Width_ && height == Height_)) return;
  TRaster resized(width, height, clBlack);
  resized.CopyRect({0, 0, width, height}, *this, {0, 0, Width_, Height_});
  Width_ = width;
  Height_ = height;
  Pixels_ = std::move(resized.Pixels_);
}

void TRaster::Clear(TColor color) {
  const uint32_t pixel = ToPixel(color);
  const size_t count = Pixels_.size();
  for (size_t at = 0; at < count; at += kCancelPixels) {
    CancelPoint();
    std::fill(Pixels_.data() + at, Pixels_.data() + std::min<size_t>(count, at + kCancelPixels),
              pixel);
  }
}

void TRaster::FillRect(const TRect& rect, TColor color) {
  const int32_t left = std::max(rect.Left, 0);
  const int32_t top = std::max(rect.Top, 0);
  const int32_t right = std::min(rect.Right, Width_);
  const int32_t bottom = std::min(rect.Bottom, Height_);
  if (left >= right || top >= bottom) return;
  const uint32_t pixel = ToPixel(color);
  TCancelBand points(right - left);
  for (int32_t y = top; y < bottom; ++y) {
    points.Row();
    std::fill(Row(y) + left, Row(y) + right, pixel);
  }
}

void TRaster::FrameRect(const TRect& rect, TColor color) {
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  // Top < Bottom and Left < Right, so none of these steps leaves 32 bits.
  FillRect({rect.Left, rect.Top, rect.Right, rect.Top + 1}, color);
  FillRect({rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, color);
  FillRect({rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, color);
  FillRect({rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, color);
}

// The disk covers the pixels whose centres lie inside the ellipse inscribed in the box, and, so
// that even a flat ellipse reaches the middle of each side of its box, the whole middle row(s)
// and middle column(s) of the box.  Each row is then one run of pixels centred in the box, no
// shorter than the rows nearer the middle: one piece, symmetric, and never outside the box.
// For circles the middle rows and columns add nothing.
void TRaster::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int64_t w = static_cast<int64_t>(x2) - x1;
  const int64_t h = static_cast<int64_t>(y2) - y1;
  if (w == 0 || h == 0 || Empty()) return;
  const uint32_t pixel = ToPixel(color);
  const int64_t firstRow = std::max<int64_t>(0, -static_cast<int64_t>(y1));
  const int64_t endRow = std::min<int64_t>(h, static_cast<int64_t>(Height_) - y1);
  TCancelBand points(std::min<int64_t>(w, Width_));
  for (int64_t j = firstRow; j < endRow; ++j) {
    points.Row();
    const int64_t first = RunStart(w, h, j);
    const int64_t last = w - 1 - first;
    const int64_t left = std::max<int64_t>(x1 + first, 0);
    const int64_t right = std::min<int64_t>(x1 + last + 1, Width_);
    if (left >= right) continue;
    uint32_t* row = Row(static_cast<int32_t>(y1 + j));
    std::fill(row + left, row + right, pixel);
  }
}

void TRaster::ClearFillAndEllipses(TColor clear, const TRect& rect, TColor fill,
                                   const std::vector<TEllipseBox>& boxes) {
  if (Empty()) return;
  if (boxes.size() > kRowByRowBoxes || Height_ > kRowByRowRows) {
    Clear(clear);
    FillRect(rect, fill);
    for (const TEllipseBox& box : boxes) Ellipse(box.X1, box.Y1, box.X2, box.Y2, box.Color);
    return;
  }
  int32_t fillLeft = std::max(rect.Left, 0);
  const int32_t fillTop = std::max(rect.Top, 0);
  int32_t fillRight = std::min(rect.Right, Width_);
  const int32_t fillBottom = std::min(rect.Bottom, Height_);
  if (fillLeft >= fillRight) fillLeft = fillRight = 0;  // no column of the fill: clear only
  const uint32_t clearPixel = ToPixel(clear);
  const uint32_t fillPixel = ToPixel(fill);
  // The ellipses that reach the raster, each with its rows on it, as Ellipse clips them.
  Visible_.clear();
  for (const TEllipseBox& box : boxes) {
    const int32_t x1 = std::min(box.X1, box.X2), x2 = std::max(box.X1, box.X2);
    const int32_t y1 = std::min(box.Y1, box.Y2), y2 = std::max(box.Y1, box.Y2);
    const int64_t w = static_cast<int64_t>(x2) - x1;
    const int64_t h = static_cast<int64_t>(y2) - y1;
    if (w == 0 || h == 0) continue;
    const int32_t firstRow = std::max(y1, 0);
    const int32_t endRow = std::min(y2, Height_);
    if (firstRow >= endRow) continue;
    Visible_.push_back({x1, y1, w, h, firstRow, endRow, ToPixel(box.Color), false, 0, nullptr});
  }
  // Circles take their run starts from the table: rows j and h - 1 - j have the same.
  for (TVisibleEllipse& e : Visible_) {
    if (e.W != e.H || e.W > kTableDiameter) continue;
    if (CircleOffsets_.empty()) {
      // Room for every diameter at once, so the starts never move and Runs stay valid.
      CircleOffsets_.assign(kTableDiameter + 1, -1);
      CircleRuns_.reserve(static_cast<size_t>(kTableDiameter / 2 + 1) * (kTableDiameter / 2 + 1));
    }
    int32_t& offset = CircleOffsets_[static_cast<size_t>(e.W)];
    if (offset < 0) {
      offset = static_cast<int32_t>(CircleRuns_.size());
      for (int64_t j = 0; j < (e.W + 1) / 2; ++j)
        CircleRuns_.push_back(static_cast<int16_t>(RunStart(e.W, e.W, j)));
    }
    e.Runs = CircleRuns_.data() + offset;
  }
  // Stable counting sort by first row, so that each row meets its ellipses in the given order.
  RowStarts_.assign(static_cast<size_t>(Height_) + 1, 0);
  for (const TVisibleEllipse& e : Visible_) ++RowStarts_[static_cast<size_t>(e.FirstRow) + 1];
  for (size_t y = 1; y < RowStarts_.size(); ++y) RowStarts_[y] += RowStarts_[y - 1];
  ByFirstRow_.resize(Visible_.size());
  for (size_t i = 0; i < Visible_.size(); ++i)
    ByFirstRow_[static_cast<size_t>(RowStarts_[static_cast<size_t>(Visible_[i].FirstRow)]++)] =
        static_cast<int32_t>(i);
  Active_.clear();
  size_t next = 0;
  // Rows go in bands of about 128 KiB: the fill of a band is one stream of stores, and the band
  // is still in the cache when the ellipses are drawn over it.
  const auto band = static_cast<int32_t>(
      std::max<int64_t>(1, (int64_t{128} << 10) / (int64_t{Width_} * int64_t{sizeof(uint32_t)})));
  TCancelBand points(Width_);
  for (int32_t y = 0; y < Height_; ++y) {
    points.Row();
    if (y % band == 0) {
      for (int32_t r = y; r < std::min(y + band, Height_); ++r) {
        uint32_t* row = Row(r);
        if (r >= fillTop && r < fillBottom) {
          std::fill(row, row + fillLeft, clearPixel);
          std::fill(row + fillLeft, row + fillRight, fillPixel);
          std::fill(row + fillRight, row + Width_, clearPixel);
        } else {
          std::fill(row, row + Width_, clearPixel);
        }
      }
    }
    // Ellipses that begin on this row join the ones on it, in the given order.  Both lists are
    // sorted by index (the counting sort is stable), so one merge keeps the order.
    const size_t joining = next;
    while (next < ByFirstRow_.size() &&
           Visible_[static_cast<size_t>(ByFirstRow_[next])].FirstRow == y)
      ++next;
    if (next > joining) {
      Merged_.resize(Active_.size() + (next - joining));
      std::merge(Active_.begin(), Active_.end(),
                 ByFirstRow_.begin() + static_cast<ptrdiff_t>(joining),
                 ByFirstRow_.begin() + static_cast<ptrdiff_t>(next), Merged_.begin());
      Active_.swap(Merged_);
    }
    if (Active_.empty()) continue;
    uint32_t* row = Row(y);
    size_t kept = 0;
    for (const int32_t index : Active_) {
      TVisibleEllipse& e = Visible_[static_cast<size_t>(index)];
      const int64_t j = y - e.Y1;
      const int64_t first = e.Runs ? e.Runs[std::min(j, e.H - 1 - j)]
                                   : NextRunStart(e.W, e.H, j, e.Known, e.HalfWidth);
      const int64_t left = std::max<int64_t>(e.X1 + first, 0);
      const int64_t right = std::min<int64_t>(e.X1 + e.W - first, Width_);
      if (left < right) std::fill(row + left, row + right, e.Pixel);
      if (e.EndRow > y + 1) Active_[kept++] = index;
    }
    Active_.resize(kept);
  }
}

void TRaster::Line(TPoint from, TPoint to, TColor color, int32_t width) {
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

void TRaster::CopyRect(const TRect& destRect, const TRaster& source, const TRect& sourceRect) {
  const int64_t destWidth = static_cast<int64_t>(destRect.Right) - destRect.Left;
  const int64_t destHeight = static_cast<int64_t>(destRect.Bottom) - destRect.Top;
  const int64_t sourceWidth = static_cast<int64_t>(sourceRect.Right) - sourceRect.Left;
  const int64_t sourceHeight = static_cast<int64_t>(sourceRect.Bottom) - sourceRect.Top;
  if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  if (Empty() || source.Empty()) return;
  // The destination columns and rows that lie on this raster, relative to destRect.
  const int64_t firstColumn = std::max<int64_t>(0, -static_cast<int64_t>(destRect.Left));
  const int64_t endColumn =
      std::min<int64_t>(destWidth, Width_ - static_cast<int64_t>(destRect.Left));
  const int64_t firstRow = std::max<int64_t>(0, -static_cast<int64_t>(destRect.Top));
  const int64_t endRow =
      std::min<int64_t>(destHeight, Height_ - static_cast<int64_t>(destRect.Top));
  if (firstColumn >= endColumn || firstRow >= endRow) return;
  // Destination column i takes source column sourceRect.Left + floor(i * sourceWidth /
  // destWidth), stepped along with its remainder rather than divided out; likewise the rows.
  // Consecutive source columns make runs: a copy of the same width, or one that shrinks by one
  // column, is a single run, which each row takes as one block.  An enlarging copy makes runs too
  // short for that and goes pixel by pixel.  Nothing is kept per column, so a copy needs no
  // memory beside the pictures whatever their width.
  const auto columns = static_cast<size_t>(endColumn - firstColumn);
  struct TCopyRun {
    size_t Dest, Source, Length;
  };
  std::array<TCopyRun, 32> runs;
  size_t runCount = 0;  // counts one past the array when there are more runs than it holds
  {
    TScaleStep step(firstColumn, sourceWidth, destWidth);
    bool open = false;  // whether the last run may go on with the next column
    for (size_t i = 0; i < columns && runCount <= runs.size(); ++i, step.Next()) {
      const int64_t x = sourceRect.Left + step.Quotient;
      if (x < 0 || x >= source.Width_) {
        open = false;
        continue;
      }
      const auto column = static_cast<size_t>(x);
      if (open && runs[runCount - 1].Source + runs[runCount - 1].Length == column) {
        ++runs[runCount - 1].Length;
        continue;
      }
      if (runCount < runs.size()) runs[runCount] = {i, column, 1};
      ++runCount;
      open = runCount <= runs.size();
    }
  }
  const bool byRuns = runCount <= runs.size() && runCount * 8 <= columns;
  TScaleStep rowStep(firstRow, sourceHeight, destHeight);
  TCancelBand points(static_cast<int64_t>(columns));
  for (int64_t j = firstRow; j < endRow; ++j, rowStep.Next()) {
    points.Row();
    const int64_t y = sourceRect.Top + rowStep.Quotient;
    if (y < 0 || y >= source.Height_) continue;
    const uint32_t* from = source.Row(static_cast<int32_t>(y));
    uint32_t* to = Row(static_cast<int32_t>(destRect.Top + j)) + destRect.Left + firstColumn;
    if (byRuns) {
      for (size_t k = 0; k < runCount; ++k)
        std::memcpy(to + runs[k].Dest, from + runs[k].Source, runs[k].Length * sizeof(uint32_t));
      continue;
    }
    TScaleStep step(firstColumn, sourceWidth, destWidth);
    for (size_t i = 0; i < columns; ++i, step.Next()) {
      const int64_t x = sourceRect.Left + step.Quotient;
      if (x >= 0 && x < source.Width_) to[i] = from[x];
    }
  }
}

void TRaster::ClearAndCopyRect(TColor clear, const TRect& destRect, const TRaster& source,
                               const TRect& sourceRect) {
  const bool sourceInside =
      sourceRect.Left >= 0 && sourceRect.Top >= 0 && sourceRect.Left < sourceRect.Right &&
      sourceRect.Top < sourceRect.Bottom && sourceRect.Right <= source.Width_ &&
      sourceRect.Bottom <= source.Height_;
  const int32_t left = std::clamp(destRect.Left, 0, Width_);
  const int32_t right = std::clamp(destRect.Right, 0, Width_);
  const int32_t top = std::clamp(destRect.Top, 0, Height_);
  const int32_t bottom = std::clamp(destRect.Bottom, 0, Height_);
  if (!sourceInside || left >= right || top >= bottom) {
    Clear(clear);
    CopyRect(destRect, source, sourceRect);
    return;
  }
  CopyRect(destRect, source, sourceRect);
  // The bands beside the copy go bottom up, while the rows the copy wrote last are still in the
  // cache; then the bands above and below it.
  const uint32_t pixel = ToPixel(clear);
  TCancelBand points(Width_ - (right - left));
  for (int32_t y = bottom - 1; y >= top; --y) {
    points.Row();
    std::fill(Row(y), Row(y) + left, pixel);
    std::fill(Row(y) + right, Row(y) + Width_, pixel);
  }
  FillRect({0, 0, Width_, top}, clear);
  FillRect({0, bottom, Width_, Height_}, clear);
}

}  // namespace orvilen
