/*
 * Gives a raster its storage, its size and its plain fills, and moves its version with each
 * change. Pixel writes clip to the raster first, add the covered area to Drawn_, convert the
 * colour once and then fill row by row, large areas through RowBands. A frame is four clipped
 * fills, and a resize is a copy into a temporary raster whose pixels are then taken over.
 */
#include <algorithm>
#include <atomic>
#include <new>

#include "orvilen/arith.h"
#include "orvilen/memory.h"
#include "orvilen/raster.h"
#include "rasterparts.h"

namespace orvilen {
namespace {

std::atomic<uint64_t> gVersions{0};

}  // namespace

using namespace rasterparts;

uint64_t TRaster::NewVersion() {
  // The counter is shared by all rasters, so two of them never draw the same number; relaxed order
  // is enough because only uniqueness matters. The first version is 1, which leaves 0 free to mean
  // no note.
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
    // With room for 4000 pixels, a count of 999 gets a new block and 1000 reuses the old one.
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
  // Set only once the storage is there, so a failed call leaves size and pixels matching, though
  // the version has moved.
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
  // Only the pixels are taken, so this raster keeps its own version and running Drawn_ count.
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
  // The version has already moved, so even a fill that misses the raster voids what was kept of
  // it.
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
    // Bands count from the rectangle's top: with top 10, band 0 to 5 fills rows 10 to 14.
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
  // The corners are filled twice, so a 4 x 3 frame adds 14 to Drawn_ for its 10 pixels.
  FillRect({rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, color);
  FillRect({rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, color);
}

}  // namespace orvilen
