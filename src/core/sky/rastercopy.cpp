// Copies between pictures, scaled by whole source pixels: the plan of a copy's runs, worked out
// once, and its rows copied whole or into the clips a frame redraws.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "orvilen/raster.h"
#include "rasterparts.h"

namespace orvilen {

using namespace rasterparts;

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
