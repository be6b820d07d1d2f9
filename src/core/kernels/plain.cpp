// The plain variant: portable C++, the one every other variant is held to.  Its streamed writes
// go through the cache like any other.
#include <algorithm>
#include <cstring>

#include "variants.h"

namespace orvilen::kernels::detail {

namespace {

void FillPlain(uint32_t* to, size_t count, uint32_t pixel) {
  std::fill(to, to + count, pixel);
}

void CopyPlain(uint32_t* to, const uint32_t* from, size_t count) {
  // A count of zero may come with null pointers, which memcpy must not be given.
  if (count > 0) std::memcpy(to, from, count * sizeof(uint32_t));
}

void FoldRowsPlain(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                   size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit) {
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, 0, 0);
}

}  // namespace

// `word` must already hold the lit bits of the columns before k in k's word, since each word is
// stored whole, over whatever `lit` held.
void FoldRowsPlainFrom(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                       size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit, size_t k,
                       uint64_t word) {
  for (; k < count; ++k) {
    // Row 0 is read unconditionally, so rowCount must be at least 1 whenever a column is left.
    uint32_t best = Key(source[k]);
    int32_t bestRow = firstRow;
    for (int32_t r = 1; r < rowCount; ++r) {
      const uint32_t key = Key(source[k + static_cast<size_t>(r) * stride]);
      if (key > best) {
        best = key;
        bestRow = firstRow + r;
      }
    }
    keys[k] = best;
    rows[k] = bestRow;
    if (best != 0) word |= uint64_t{1} << (k % 64);
    if (k % 64 == 63) {
      lit[k / 64] = word;
      word = 0;
    }
  }
  // Puts out the part word: for count 70, lit[0] went out at k = 63 and lit[1] goes out here. A
  // multiple of 64 has no such word, and storing one would write past the end.
  if (count % 64 != 0) lit[count / 64] = word;
}

bool PlainRuns() {
  return true;
}

constinit const TKernels kPlain =
    MakeKernels<FillPlain, FillPlain, CopyPlain, nullptr, FoldRowsPlain>(TVariant::Plain, "plain");

}  // namespace orvilen::kernels::detail
