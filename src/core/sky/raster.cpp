#include "orvilen/raster.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/kernels.h"
#include "orvilen/memory.h"
#include "orvilen/parallel.h"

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

// Runs of a few pixels, as a star's box or an outline's side has, are written in place: a call
// to the kernel costs more than they do.
inline void FillShort(kernels::TFill fill, uint32_t* to, size_t count, uint32_t pixel) {
  if (count >= 16) return fill(to, count, pixel);
  const uint64_t pair = uint64_t{pixel} << 32 | pixel;
  size_t i = 0;
  for (; i + 2 <= count; i += 2) std::memcpy(to + i, &pair, sizeof pair);
  if (i < count) to[i] = pixel;
}

inline void CopyShort(uint32_t* to, const uint32_t* from, size_t count) {
  if (count >= 16) {
    std::memcpy(to, from, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

// The streamed rows of a band are in memory before the band ends, however it ends.
struct TStreamFence {
  bool On;
  ~TStreamFence() {
    if (On) kernels::StreamFence();
  }
};

// Pictures above this many bytes are written row by row through the cache to memory: a sky
// this large does not stay in a desktop's last-level cache for the copies that read it next.  A
// fixed figure: what the processor reports of its caches is not to be trusted under a hypervisor.
constexpr int64_t kStreamBytes = int64_t{32} << 20;

// Rows of a picture's area drawn in bands on several cores when the picture is large.
void RowBands(int32_t rows, int64_t width, TCallRef<int32_t, int32_t> body) {
  TParallel::RunBands(rows, int64_t{rows} * width, body);
}

std::atomic<uint64_t> gVersions{0};

// Pixels between two cancel points, about a mebibyte: a frame answers a stop within milliseconds
// however large its images are, and small pieces of work share one check.
constexpr int64_t kCancelPixels = int64_t{1} << 18;

// A cancel point every band of rows of about kCancelPixels, counted down row by row.  Each band
// of a parallel drawing has its own, on its own thread.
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

uint64_t TRaster::NewVersion() {
  return gVersions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TRaster::SetSize(int32_t width, int32_t height, TColor fill) {
  Touch();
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
  Drawn_ += count;
}

void TRaster::Resize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || Empty() || (width == Width_ && height == Height_)) return;
  Touch();
  TRaster resized(width, height, clBlack);
  resized.CopyRect({0, 0, width, height}, *this, {0, 0, Width_, Height_});
  Width_ = width;
  Height_ = height;
  Pixels_ = std::move(resized.Pixels_);
  Drawn_ += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

bool TRaster::ShowsOnly(TColor color) const {
  const uint32_t pixel = ToPixel(color);
  const auto end = Pixels_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(Width_) * Height_);
  return std::all_of(Pixels_.begin(), end, [pixel](uint32_t p) { return p == pixel; });
}

void TRaster::Clear(TColor color) {
  Touch();
  Drawn_ += Area();
  const uint32_t pixel = ToPixel(color);
  const kernels::TKernels& k = kernels::Active();
  RowBands(Height_, Width_, [&](int32_t first, int32_t end) {
    TCancelBand points(Width_);
    for (int32_t y = first; y < end; ++y) {
      points.Row();
      k.Fill(RowAt(y), static_cast<size_t>(Width_), pixel);
    }
  });
}

void TRaster::FillRect(const TRect& rect, TColor color) {
  Touch();
  const int32_t left = std::max(rect.Left, 0);
  const int32_t top = std::max(rect.Top, 0);
  const int32_t right = std::min(rect.Right, Width_);
  const int32_t bottom = std::min(rect.Bottom, Height_);
  if (left >= right || top >= bottom) return;
  Drawn_ += static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
  const uint32_t pixel = ToPixel(color);
  const auto width = static_cast<size_t>(right - left);
  const kernels::TKernels& k = kernels::Active();
  if (width < 16) {
    // A frame's side or a pen's stamp: a few pixels a row, written in place.
    TCancelBand points(right - left);
    for (int32_t y = top; y < bottom; ++y) {
      points.Row();
      FillShort(k.Fill, RowAt(y) + left, width, pixel);
    }
    return;
  }
  RowBands(bottom - top, right - left, [&](int32_t first, int32_t end) {
    TCancelBand points(right - left);
    for (int32_t y = top + first; y < top + end; ++y) {
      points.Row();
      k.Fill(RowAt(y) + left, width, pixel);
    }
  });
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

void TRaster::ClearFillAndEllipses(TColor clear, const TRect& rect, TColor fill,
                                   const std::vector<TEllipseBox>& boxes) {
  Touch();
  if (Empty()) return;
  if (boxes.size() > kRowByRowBoxes || Height_ > kRowByRowRows) {
    Clear(clear);
    FillRect(rect, fill);
    for (const TEllipseBox& box : boxes) Ellipse(box.X1, box.Y1, box.X2, box.Y2, box.Color);
    return;
  }
  Drawn_ += Area();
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
    Visible_.push_back({x1, y1, w, h, firstRow, endRow, ToPixel(box.Color), nullptr});
  }
  // Circles take their run starts from the table: rows j and h - 1 - j have the same.
  for (TVisibleEllipse& e : Visible_) e.Runs = CircleRuns(e.W, e.H);
  // Stable counting sort by first row, so that each row meets its ellipses in the given order.
  RowStarts_.assign(static_cast<size_t>(Height_) + 1, 0);
  for (const TVisibleEllipse& e : Visible_) ++RowStarts_[static_cast<size_t>(e.FirstRow) + 1];
  for (size_t y = 1; y < RowStarts_.size(); ++y) RowStarts_[y] += RowStarts_[y - 1];
  ByFirstRow_.resize(Visible_.size());
  for (size_t i = 0; i < Visible_.size(); ++i)
    ByFirstRow_[static_cast<size_t>(RowStarts_[static_cast<size_t>(Visible_[i].FirstRow)]++)] =
        static_cast<int32_t>(i);
  // Every row depends only on the ellipses on it, so bands of rows are drawn apart, each with
  // lists of its own made here, in full, so that no band allocates.
  const int bands = TParallel::Bands(Height_, int64_t{Height_} * Width_);
  const TRowMode mode = int64_t{Height_} * Width_ * int64_t{sizeof(uint32_t)} > kStreamBytes
                            ? TRowMode::Streamed
                            : TRowMode::InPlace;
  const kernels::TKernels& k = kernels::Active();
  if (Bands_.size() < static_cast<size_t>(bands)) Bands_.resize(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    const int32_t first = TParallel::BandStart(Height_, bands, b);
    const int32_t end = TParallel::BandStart(Height_, bands, b + 1);
    size_t meeting = 0;  // the most that can be on one of its rows at once
    for (const TVisibleEllipse& e : Visible_) meeting += e.FirstRow < end && e.EndRow > first;
    TBandLists& lists = Bands_[static_cast<size_t>(b)];
    lists.First = first;
    if (mode == TRowMode::Streamed) {
      lists.Row.resize(static_cast<size_t>(Width_));
      lists.Lines.resize((static_cast<size_t>(Width_) / 16 + 2) / 64 + 1);
      lists.Spans.reserve(meeting);
    }
    lists.Active.reserve(meeting);
    lists.Merged.reserve(meeting);
  }
  TParallel::RunIndexedBands(
      Height_, int64_t{Height_} * Width_, [&](int b, int32_t first, int32_t end) {
        // This band's lists, made above for it.
        if (b >= bands || Bands_[static_cast<size_t>(b)].First != first)
          throw std::logic_error("a band's lists were not made for it");
        TBandLists& lists = Bands_[static_cast<size_t>(b)];
        // The ellipses already under way at the band's first row, in the given order.
        lists.Active.clear();
        for (size_t i = 0; i < Visible_.size(); ++i)
          if (Visible_[i].FirstRow < first && Visible_[i].EndRow > first)
            lists.Active.push_back({static_cast<int32_t>(i), false, 0});
        // The ones that begin in the band come from the sorted list.
        auto next = static_cast<size_t>(
            std::partition_point(
                ByFirstRow_.begin(), ByFirstRow_.end(),
                [&](int32_t i) { return Visible_[static_cast<size_t>(i)].FirstRow < first; }) -
            ByFirstRow_.begin());
        DrawRows(k, mode, first, end, clearPixel, fillPixel, fillLeft, fillTop, fillRight,
                 fillBottom, next, lists);
      });
}

void TRaster::DrawRows(const kernels::TKernels& k, TRowMode mode, int32_t first, int32_t end,
                       uint32_t clearPixel, uint32_t fillPixel, int32_t fillLeft, int32_t fillTop,
                       int32_t fillRight, int32_t fillBottom, size_t next, TBandLists& lists) {
  std::vector<TActive>& active = lists.Active;
  std::vector<TActive>& merged = lists.Merged;
  // Rows go in blocks of about 128 KiB: the fill of a block is one stream of stores, and the
  // block is still in the cache when the ellipses are drawn over it.
  const auto block = static_cast<int32_t>(
      std::max<int64_t>(1, (int64_t{128} << 10) / (int64_t{Width_} * int64_t{sizeof(uint32_t)})));
  auto base = [&](int32_t r) {
    const bool filled = r >= fillTop && r < fillBottom;
    return kernels::TRowBase{clearPixel, fillPixel, filled ? fillLeft : 0, filled ? fillRight : 0};
  };
  const bool streamed = mode == TRowMode::Streamed;
  const kernels::TFill fill = k.Fill;  // once, not again after every run that it draws
  const TStreamFence fence{streamed};
  TCancelBand points(Width_);
  for (int32_t y = first; y < end; ++y) {
    points.Row();
    // A row is made where its ellipses lie and streamed out, or made in place after its block's
    // fill.
    uint32_t* row = RowAt(y);
    if (!streamed && (y - first) % block == 0)
      for (int32_t r = y; r < std::min(y + block, end); ++r)
        kernels::MakeRow(fill, base(r), RowAt(r), 0, Width_);
    // Ellipses that begin on this row join the ones on it, in the given order.  Both lists are
    // sorted by index (the counting sort is stable), so one merge keeps the order.
    const size_t joining = next;
    while (next < ByFirstRow_.size() &&
           Visible_[static_cast<size_t>(ByFirstRow_[next])].FirstRow == y)
      ++next;
    if (next > joining) {
      merged.clear();
      size_t a = 0;
      for (size_t i = joining; i < next; ++i) {
        const int32_t index = ByFirstRow_[i];
        while (a < active.size() && active[a].Index < index) merged.push_back(active[a++]);
        merged.push_back({index, false, 0});
      }
      merged.insert(merged.end(), active.begin() + static_cast<ptrdiff_t>(a), active.end());
      active.swap(merged);
    }
    size_t kept = 0;
    lists.Spans.clear();
    for (TActive& a : active) {
      const TVisibleEllipse& e = Visible_[static_cast<size_t>(a.Index)];
      const int64_t j = y - e.Y1;
      const int64_t start = e.Runs ? e.Runs[std::min(j, e.H - 1 - j)]
                                   : NextRunStart(e.W, e.H, j, a.Known, a.HalfWidth);
      const int64_t left = std::max<int64_t>(e.X1 + start, 0);
      const int64_t right = std::min<int64_t>(e.X1 + e.W - start, Width_);
      if (left < right) {
        if (streamed)
          lists.Spans.push_back({left, right, e.Pixel});
        else
          fill(row + left, static_cast<size_t>(right - left), e.Pixel);
      }
      if (e.EndRow > y + 1) active[kept++] = a;
    }
    active.resize(kept);
    if (streamed)
      k.StreamRow(row, lists.Row.data(), Width_, base(y), lists.Spans, lists.Lines.data());
  }
}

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

// What a CopyRect does, worked out once before its rows are copied.
struct TCopyPlan {
  struct TRun {
    size_t Dest, Source, Length;
  };
  bool Empty = true;
  TRect Dest, Source;
  int64_t DestWidth = 0, DestHeight = 0, SourceWidth = 0, SourceHeight = 0;
  // The destination columns and rows that lie on the destination raster, relative to Dest.
  int64_t FirstColumn = 0, FirstRow = 0, EndRow = 0;
  size_t Columns = 0;
  std::array<TRun, 32> Runs;
  size_t RunCount = 0;
  bool ByRuns = false;
  bool Stream = false;  // a copy this large goes around the cache, as a very large sky does
};

namespace {

constexpr TRect kEverywhere{
    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

// The copy of the pixels of destRect that lie in `clip`.
TCopyPlan PlanCopy(int32_t width, int32_t height, const TRect& destRect, int32_t sourceWidth,
                   const TRect& sourceRect, const TRect& clip = kEverywhere) {
  TCopyPlan plan;
  plan.Dest = destRect;
  plan.Source = sourceRect;
  plan.DestWidth = static_cast<int64_t>(destRect.Right) - destRect.Left;
  plan.DestHeight = static_cast<int64_t>(destRect.Bottom) - destRect.Top;
  plan.SourceWidth = static_cast<int64_t>(sourceRect.Right) - sourceRect.Left;
  plan.SourceHeight = static_cast<int64_t>(sourceRect.Bottom) - sourceRect.Top;
  if (plan.DestWidth <= 0 || plan.DestHeight <= 0 || plan.SourceWidth <= 0 ||
      plan.SourceHeight <= 0)
    return plan;
  if (width == 0 || sourceWidth == 0) return plan;
  const int64_t left = std::max<int64_t>(0, clip.Left), top = std::max<int64_t>(0, clip.Top);
  const int64_t right = std::min<int64_t>(width, clip.Right);
  const int64_t bottom = std::min<int64_t>(height, clip.Bottom);
  plan.FirstColumn = std::max<int64_t>(0, left - destRect.Left);
  const int64_t endColumn = std::min<int64_t>(plan.DestWidth, right - destRect.Left);
  plan.FirstRow = std::max<int64_t>(0, top - destRect.Top);
  plan.EndRow = std::min<int64_t>(plan.DestHeight, bottom - destRect.Top);
  if (plan.FirstColumn >= endColumn || plan.FirstRow >= plan.EndRow) return plan;
  plan.Empty = false;
  // Destination column i takes source column sourceRect.Left + floor(i * sourceWidth /
  // destWidth), stepped along with its remainder rather than divided out; likewise the rows.
  // Consecutive source columns make runs: a copy of the same width, or one that shrinks by one
  // column, is a single run, which each row takes as one block.  An enlarging copy makes runs too
  // short for that and goes pixel by pixel.  Nothing is kept per column, so a copy needs no
  // memory beside the pictures whatever their width.
  plan.Columns = static_cast<size_t>(endColumn - plan.FirstColumn);
  auto& found = plan.Runs;
  size_t& runCount = plan.RunCount;  // one past the array when there are more runs than it holds
  TScaleStep step(plan.FirstColumn, plan.SourceWidth, plan.DestWidth);
  bool open = false;  // whether the last run may go on with the next column
  for (size_t i = 0; i < plan.Columns && runCount <= found.size(); ++i, step.Next()) {
    const int64_t x = sourceRect.Left + step.Quotient;
    if (x < 0 || x >= sourceWidth) {
      open = false;
      continue;
    }
    const auto column = static_cast<size_t>(x);
    if (open && found[runCount - 1].Source + found[runCount - 1].Length == column) {
      ++found[runCount - 1].Length;
    } else {
      if (runCount < found.size()) found[runCount] = {i, column, 1};
      ++runCount;
      open = runCount <= found.size();
    }
    // A copy of the same width, or one a few columns narrower, takes the next source column
    // with each of the columns after this one until the remainder next carries: those join the
    // run in one step rather than one at a time.
    if (open && step.StepQuotient == 1) {
      int64_t more = step.StepRemainder == 0 ? std::numeric_limits<int64_t>::max()
                                             : (step.Den - 1 - step.Remainder) / step.StepRemainder;
      more = std::min({more, static_cast<int64_t>(plan.Columns - 1 - i), sourceWidth - 1 - x});
      if (more > 0) {
        found[runCount - 1].Length += static_cast<size_t>(more);
        i += static_cast<size_t>(more);
        step.Quotient += more;
        step.Remainder += more * step.StepRemainder;
      }
    }
  }
  plan.ByRuns = runCount <= found.size() && runCount * 8 <= plan.Columns;
  plan.Stream = plan.ByRuns && static_cast<int64_t>(plan.Columns) * (plan.EndRow - plan.FirstRow) *
                                       int64_t{sizeof(uint32_t)} >
                                   kStreamBytes / 4;
  return plan;
}

}  // namespace

void TRaster::CopyRows(const kernels::TKernels& k, const TCopyPlan& plan, const TRaster& source,
                       int64_t first, int64_t end) {
  TScaleStep rowStep(first, plan.SourceHeight, plan.DestHeight);
  TCancelBand points(static_cast<int64_t>(plan.Columns));
  const TStreamFence fence{plan.Stream};
  for (int64_t j = first; j < end; ++j, rowStep.Next()) {
    points.Row();
    const int64_t y = plan.Source.Top + rowStep.Quotient;
    if (y < 0 || y >= source.Height_) continue;
    const uint32_t* from = source.RowAt(static_cast<int32_t>(y));
    uint32_t* to =
        RowAt(static_cast<int32_t>(plan.Dest.Top + j)) + plan.Dest.Left + plan.FirstColumn;
    if (plan.ByRuns) {
      for (size_t r = 0; r < plan.RunCount; ++r) {
        const TCopyPlan::TRun& run = plan.Runs[r];
        if (plan.Stream)
          k.StreamCopy(to + run.Dest, from + run.Source, run.Length);
        else
          std::memcpy(to + run.Dest, from + run.Source, run.Length * sizeof(uint32_t));
      }
      continue;
    }
    TScaleStep step(plan.FirstColumn, plan.SourceWidth, plan.DestWidth);
    for (size_t i = 0; i < plan.Columns; ++i, step.Next()) {
      const int64_t x = plan.Source.Left + step.Quotient;
      if (x >= 0 && x < source.Width_) to[i] = from[x];
    }
  }
}

void TRaster::CopyRect(const TRect& destRect, const TRaster& source, const TRect& sourceRect) {
  Touch();
  const TCopyPlan plan = PlanCopy(Width_, Height_, destRect, source.Width_, sourceRect);
  if (plan.Empty) return;
  Drawn_ += plan.Columns * static_cast<uint64_t>(plan.EndRow - plan.FirstRow);
  const kernels::TKernels& k = kernels::Active();
  const auto rows = static_cast<int32_t>(plan.EndRow - plan.FirstRow);
  RowBands(rows, static_cast<int64_t>(plan.Columns), [&](int32_t first, int32_t end) {
    CopyRows(k, plan, source, plan.FirstRow + first, plan.FirstRow + end);
  });
}

void TRaster::ClearAndCopyRect(TColor clear, const TRect& destRect, const TRaster& source,
                               const TRect& sourceRect) {
  Touch();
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
  // The source lies inside its raster, so the copy writes every pixel of destRect on this raster
  // and only the pixels around it are cleared, row by row in the same pass.
  Drawn_ += Area();
  const TCopyPlan plan = PlanCopy(Width_, Height_, destRect, source.Width_, sourceRect);
  const uint32_t pixel = ToPixel(clear);
  const kernels::TKernels& k = kernels::Active();
  RowBands(Height_, Width_, [&](int32_t first, int32_t end) {
    TCancelBand points(Width_);
    for (int32_t y = first; y < end; ++y) {
      points.Row();
      if (y < top || y >= bottom) {
        k.Fill(RowAt(y), static_cast<size_t>(Width_), pixel);
        continue;
      }
      k.Fill(RowAt(y), static_cast<size_t>(left), pixel);
      k.Fill(RowAt(y) + right, static_cast<size_t>(Width_ - right), pixel);
    }
    // This band's rows of the copy.
    const int64_t copyFirst = std::max<int64_t>(first - int64_t{destRect.Top}, plan.FirstRow);
    const int64_t copyEnd = std::min<int64_t>(end - int64_t{destRect.Top}, plan.EndRow);
    if (!plan.Empty && copyFirst < copyEnd) CopyRows(k, plan, source, copyFirst, copyEnd);
  });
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

void TRaster::ClearAndCopyRectIn(std::span<const TRect> clips, TColor clear, const TRect& destRect,
                                 const TRaster& source, const TRect& sourceRect) {
  Touch();
  if (Empty()) return;
  // One plan for the whole copy; each clip takes its columns' part of the runs.
  const TCopyPlan plan = PlanCopy(Width_, Height_, destRect, source.Width_, sourceRect);
  const uint32_t clearPixel = ToPixel(clear);
  const kernels::TFill fill = kernels::Active().Fill;
  // The plan's columns on the image, and its rows.
  const int64_t planLeft = plan.Dest.Left + plan.FirstColumn;
  const int64_t planRight = planLeft + static_cast<int64_t>(plan.Columns);
  const int64_t planTop = plan.Dest.Top + plan.FirstRow, planBottom = plan.Dest.Top + plan.EndRow;
  // What a row of a clip is made of, the same on every row the copy takes from the source: the
  // clear, or a run of source columns from Source on.  A clip is a star's box or an outline's
  // side, so a row is a few of these, worked out once.
  struct TPiece {
    int64_t Left, Right, Source;  // Source < 0: the clear
  };
  std::array<TPiece, std::tuple_size_v<decltype(plan.Runs)> * 2 + 3> pieces;
  int64_t pixels = 0;  // since the last cancel point
  for (const TRect& clip : clips) {
    const int32_t left = std::max(clip.Left, 0), right = std::min(clip.Right, Width_);
    const int32_t top = std::max(clip.Top, 0), bottom = std::min(clip.Bottom, Height_);
    if (left >= right || top >= bottom) continue;
    const auto width = static_cast<size_t>(right - left);
    Drawn_ += width * static_cast<uint64_t>(bottom - top);
    // The clip's columns that the copy writes where its source row lies on the source.
    const int64_t copyLeft = std::clamp<int64_t>(planLeft, left, right);
    const int64_t copyRight = std::clamp<int64_t>(planRight, copyLeft, right);
    const bool copies = !plan.Empty && copyLeft < copyRight;
    size_t count = 0;
    auto add = [&](int64_t l, int64_t r, int64_t from) {
      if (l < r) pieces[count++] = {l, r, from};
    };
    add(left, copyLeft, -1);
    if (copies && plan.ByRuns) {
      // Between and around the runs the copy reads off the source: the clear stays.
      int64_t at = copyLeft;
      for (size_t i = 0; i < plan.RunCount && at < copyRight; ++i) {
        const TCopyPlan::TRun& run = plan.Runs[i];
        const int64_t runLeft = planLeft + static_cast<int64_t>(run.Dest);
        const int64_t a = std::max(runLeft, at);
        const int64_t b = std::min(runLeft + static_cast<int64_t>(run.Length), copyRight);
        if (a >= b) continue;
        add(at, a, -1);
        add(a, b, static_cast<int64_t>(run.Source) + (a - runLeft));
        at = b;
      }
      add(at, copyRight, -1);
    }
    add(copyRight, right, -1);
    const int64_t firstCopied = std::max<int64_t>(top, planTop);
    const int64_t endCopied = copies ? std::min<int64_t>(bottom, planBottom) : firstCopied;
    std::optional<TScaleStep> rowStep;
    if (firstCopied < endCopied)
      rowStep.emplace(firstCopied - int64_t{plan.Dest.Top}, plan.SourceHeight, plan.DestHeight);
    for (int32_t y = top; y < bottom; ++y) {
      pixels += static_cast<int64_t>(width);
      if (pixels >= kCancelPixels) {
        pixels = 0;
        CancelPoint();
      }
      uint32_t* row = RowAt(y);
      int64_t sourceRow = -1;
      if (y >= firstCopied && y < endCopied) {
        sourceRow = plan.Source.Top + rowStep->Quotient;
        rowStep->Next();
      }
      if (sourceRow < 0 || sourceRow >= source.Height_) {
        FillShort(fill, row + left, width, clearPixel);
        continue;
      }
      const uint32_t* from = source.RowAt(static_cast<int32_t>(sourceRow));
      if (plan.ByRuns) {
        for (size_t i = 0; i < count; ++i) {
          const TPiece& p = pieces[i];
          const auto n = static_cast<size_t>(p.Right - p.Left);
          if (p.Source < 0)
            FillShort(fill, row + p.Left, n, clearPixel);
          else
            CopyShort(row + p.Left, from + p.Source, n);
        }
        continue;
      }
      // An enlarging copy, pixel by pixel.
      FillShort(fill, row + left, static_cast<size_t>(copyLeft - left), clearPixel);
      FillShort(fill, row + copyRight, static_cast<size_t>(right - copyRight), clearPixel);
      TScaleStep step(copyLeft - int64_t{plan.Dest.Left}, plan.SourceWidth, plan.DestWidth);
      for (int64_t x = copyLeft; x < copyRight; ++x, step.Next()) {
        const int64_t sx = plan.Source.Left + step.Quotient;
        row[x] = sx >= 0 && sx < source.Width_ ? from[sx] : clearPixel;
      }
    }
  }
}

}  // namespace orvilen
