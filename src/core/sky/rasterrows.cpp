// The row engine: a picture cleared, a rectangle filled and many disks drawn over them in one
// pass a row, in bands of rows on several cores.
#include <algorithm>
#include <stdexcept>

#include "orvilen/raster.h"
#include "rasterparts.h"

namespace orvilen {

using namespace rasterparts;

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

}  // namespace orvilen
