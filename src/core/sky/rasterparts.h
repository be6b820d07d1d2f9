// What the files of TRaster share: the geometry of a disk's rows, stepping a scaled copy, short
// runs written in place, bands of rows and their cancel points.  Internal to these files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "orvilen/cancel.h"
#include "orvilen/kernels.h"
#include "orvilen/parallel.h"

namespace orvilen::rasterparts {

__extension__ typedef __int128 TInt128;

// The first column, counted from the box's left, that row j of the ellipse in a box of w x h
// covers; the row's run ends at column w - 1 - first.
int64_t RunStart(int64_t w, int64_t h, int64_t j);

// RunStart for the rows of one ellipse taken in order: the half-width of the row before moves by
// a few steps to this row's, with no square root.  `known` and `halfWidth` carry it along.
int64_t NextRunStart(int64_t w, int64_t h, int64_t j, bool& known, uint64_t& halfWidth);

// Internal to each file that includes this header, as they were to the one file they came from:
// the compiler inlines them the more readily, and the row loops that call them keep their speed.
namespace {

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
inline void RowBands(int32_t rows, int64_t width, TCallRef<int32_t, int32_t> body) {
  TParallel::RunBands(rows, int64_t{rows} * width, body);
}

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
}  // namespace orvilen::rasterparts
