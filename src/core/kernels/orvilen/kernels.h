#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// The pixel kernels: the inner loops that write or read whole runs of pixels, each in a plain
// variant and, on x86-64, in SSE2 and AVX2 variants with explicit vector code, so that their speed
// does not hang on what the compiler makes of a loop at each build type.  Every variant gives
// exactly the pixels of the plain one.  One table of them is chosen once, as the program loads:
// the fastest this processor runs, or the one ORVILEN_KERNELS names (plain, sse2 or avx2).  Any
// other name stops the program there with a message; a variant the processor lacks is replaced by
// the fastest it has, with a word on the error output.
namespace orvilen::kernels {

enum class TVariant {
#define ORVILEN_KERNEL_VARIANT(id, name) id,
#include "orvilen/kernel_variants.h"
#undef ORVILEN_KERNEL_VARIANT
};

// Every variant, slowest first; the last this processor runs is the one chosen.
inline constexpr TVariant kVariants[] = {
#define ORVILEN_KERNEL_VARIANT(id, name) TVariant::id,
#include "orvilen/kernel_variants.h"
#undef ORVILEN_KERNEL_VARIANT
};

// A pixel's rank for a view's reduction: max(R, G, B) in the top byte, then the colour 0xRRGGBB,
// so that the greater key is the brighter pixel.  Black is 0.
inline uint32_t Key(uint32_t pixel) {
  uint32_t top = pixel >> 16 & 0xFFu;
  if ((pixel >> 8 & 0xFFu) > top) top = pixel >> 8 & 0xFFu;
  if ((pixel & 0xFFu) > top) top = pixel & 0xFFu;
  return top << 24 | (pixel & 0xFFFFFFu);
}

// The RGB32 pixel of a key.
inline uint32_t KeyColour(uint32_t key) {
  return 0xFF000000u | (key & 0xFFFFFFu);
}

// The clear and the fill under the disks of one row: pixels FillLeft .. FillRight - 1 are Fill,
// the others Clear.  Rows outside the fill have FillLeft == FillRight.
struct TRowBase {
  uint32_t Clear, Fill;
  int64_t FillLeft, FillRight;
  uint32_t At(int64_t x) const { return x >= FillLeft && x < FillRight ? Fill : Clear; }
};

// One disk's run on a row: pixels Left .. Right - 1 are Pixel.
struct TSpan {
  int64_t Left, Right;
  uint32_t Pixel;
};

// Sets `count` pixels from `to` on to `pixel`, through the cache.
using TFill = void (*)(uint32_t* to, size_t count, uint32_t pixel);

// As TFill and as a copy of `count` pixels, with stores that go around the cache where the
// variant has them: for pictures far larger than the cache, whose lines are then neither read
// before they are written nor push out what the cache still needs.  A caller that streams ends
// with StreamFence() before another thread may read what it wrote.
using TStreamFill = void (*)(uint32_t* to, size_t count, uint32_t pixel);
using TStreamCopy = void (*)(uint32_t* to, const uint32_t* from, size_t count);

// Row `out` of `width` pixels of a picture far larger than the cache: the base, then the spans in
// order over it, streamed out.  `buffer` is scratch of `width` pixels, `lines` of
// (width / 16 + 2) / 64 + 1 words.  Only the cache lines that a span or an edge of the fill
// crosses are made pixel by pixel; the others hold one colour and are streamed straight from a
// register.
using TStreamRow = void (*)(uint32_t* out, uint32_t* buffer, int64_t width, const TRowBase& base,
                            std::span<const TSpan> spans, uint64_t* lines);

// The best key of each of `count` columns over `rowCount` rows, and its row: keys[k] is the
// greatest Key(source[k + r * stride]) for r < rowCount, rows[k] is firstRow + the first r that
// has it, so that ties keep the upper row.  Bit k % 64 of lit[k / 64] tells whether keys[k] is
// lit (not 0); ceil(count / 64) words are written, the bits past `count` clear.
using TFoldRows = void (*)(const uint32_t* source, size_t stride, int32_t firstRow,
                           int32_t rowCount, size_t count, uint32_t* keys, int32_t* rows,
                           uint64_t* lit);

struct TKernels {
  TVariant Variant;
  const char* Name;
  TFill Fill;
  TStreamFill StreamFill;
  TStreamCopy StreamCopy;
  TStreamRow StreamRow;
  TFoldRows FoldRows;
};

// Pixels from .. to - 1 of `row` as the base has them.
inline void MakeRow(TFill fill, const TRowBase& base, uint32_t* row, int64_t from, int64_t to) {
  const int64_t left = std::clamp(base.FillLeft, from, to);
  const int64_t right = std::clamp(base.FillRight, left, to);
  fill(row + from, static_cast<size_t>(left - from), base.Clear);
  fill(row + left, static_cast<size_t>(right - left), base.Fill);
  fill(row + right, static_cast<size_t>(to - right), base.Clear);
}

// Whether this processor runs the variant.
bool Supported(TVariant variant);
const char* Name(TVariant variant);
// The variant's kernels; throws std::invalid_argument for one this processor does not run.
const TKernels& Of(TVariant variant);
// The variant named so, or false for a name that is none.
bool Parse(const char* name, TVariant* variant);

// The table in use.  Read once by each drawing call, on the thread that makes it.
const TKernels& Active();
// Puts the variant's table in use, for tests; throws std::invalid_argument for one this processor
// does not run.  No drawing may be under way meanwhile.
void Select(TVariant variant);

// Orders the streamed stores made so far before what follows.
void StreamFence();

}  // namespace orvilen::kernels
