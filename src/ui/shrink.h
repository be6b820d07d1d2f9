#pragma once

#include <cstddef>
#include <cstdint>

// The inner loops of a view's reduction, with explicit vector code so that their speed does not
// hang on the compiler: AVX2 where the processor has it, SSE2 on any x86-64, plain C++ elsewhere.
// Each variant gives exactly what the plain one gives.
namespace orvilen::shrink {

// A pixel's rank: max(R, G, B) in the top byte, then the colour 0xRRGGBB, so that the greater key
// is the brighter pixel.  Black is 0.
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

// The best key of each of `count` columns over `rowCount` rows, and its row: keys[k] is the
// greatest Key(source[k + r * stride]) for r < rowCount, rows[k] is firstRow + the first r that
// has it, so that ties keep the upper row.  Bit k % 64 of lit[k / 64] tells whether keys[k] is
// lit (not 0); ceil(count / 64) words are written, the bits past `count` clear.
using TFoldRows = void (*)(const uint32_t* source, size_t stride, int32_t firstRow,
                           int32_t rowCount, size_t count, uint32_t* keys, int32_t* rows,
                           uint64_t* lit);

struct TKernels {
  const char* Name;
  TFoldRows FoldRows;
};

// The variants this processor can run, plain first; Best() is the fastest of them.
const TKernels* Variants(size_t* count);
const TKernels& Best();

}  // namespace orvilen::shrink
