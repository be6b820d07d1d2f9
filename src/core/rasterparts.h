#pragma once

// What the raster's files share: the ellipse's exact rows, stepping a scale, the streamed rows'
// fence, the bands of rows and their cancel points.  Internal to the raster.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orvilen/cancel.h"
#include "orvilen/kernels.h"
#include "orvilen/parallel.h"

namespace orvilen::rasterparts {

__extension__ typedef unsigned __int128 TUInt128;
__extension__ typedef __int128 TInt128;

// The largest d >= 0 with d^2 * h^2 <= w^2 * (h^2 - t^2), for 0 <= t < h, worked out in TWide:
// the float estimate is corrected exactly.
template <typename TWide, typename TFloat>
inline int64_t ExactHalfWidth(uint64_t w, uint64_t h, uint64_t t) {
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
inline int64_t HalfWidthAt(uint64_t w, uint64_t h, uint64_t t) {
  constexpr uint64_t kNarrow = uint64_t{1} << 15;
  if (w <= kNarrow && h <= kNarrow) return ExactHalfWidth<uint64_t, double>(w, h, t);
  return ExactHalfWidth<TUInt128, long double>(w, h, t);
}

// The first column, counted from the box's left, that row j of the ellipse in a box of w x h
// covers; the row's run ends at column w - 1 - first.
inline int64_t RunStart(int64_t w, int64_t h, int64_t j) {
  // Offsets are in half pixels from the box's middle: a centre at 2j + 1 of 0 .. 2h.
  const int64_t dy = std::abs(2 * j + 1 - h);
  const int64_t limit = dy <= 1 ? w - 1 : std::max<int64_t>(HalfWidthAt(w, h, dy), 1);
  // Columns i with |2i + 1 - w| <= limit.
  return limit >= w - 1 ? 0 : (w - 1 - limit + 1) / 2;
}

// RunStart for the rows of one ellipse taken in order: the half-width of the row before moves by
// a few steps to this row's, with no square root.  `known` and `halfWidth` carry it along.
inline int64_t NextRunStart(int64_t w, int64_t h, int64_t j, bool& known, uint64_t& halfWidth) {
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
inline constexpr int64_t kStreamBytes = int64_t{32} << 20;

// Rows of a picture's area drawn in bands on several cores when the picture is large.
inline void RowBands(int32_t rows, int64_t width, TCallRef<int32_t, int32_t> body) {
  TParallel::RunBands(rows, int64_t{rows} * width, body);
}

// Pixels between two cancel points, about a mebibyte: a frame answers a stop within milliseconds
// however large its images are, and small pieces of work share one check.
inline constexpr int64_t kCancelPixels = int64_t{1} << 18;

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

}  // namespace orvilen::rasterparts
