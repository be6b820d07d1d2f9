/*
 * Folds a block of image rows into one row of brightest keys, together with the row each key came
 * from and a bitmap of the columns that are not black. The plain loop handles any width. The SSE2
 * and AVX2 loops take four and eight columns at a time, then pass the remaining columns and the
 * partly filled bitmap word to that same plain loop. A table built on first use lists the usable
 * kernels from narrowest to widest, and Best relies on that order by taking the last.
 */
#include "shrink.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Where this stays undefined, the #if tests below read it as 0 and only the plain kernel is built.
#define ORVILEN_X86 1
#endif

namespace orvilen::shrink {

namespace {

// From column k on, with `word` holding the lit bits of k's word so far.
void FoldRowsPlainFrom(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                       size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit, size_t k,
                       uint64_t word) {
  for (; k < count; ++k) {
    // The first row is read without a test, so rowCount must be at least 1.
    uint32_t best = Key(source[k]);
    int32_t bestRow = firstRow;
    for (int32_t r = 1; r < rowCount; ++r) {
      const uint32_t key = Key(source[k + static_cast<size_t>(r) * stride]);
      // Strictly greater, so a tie keeps the upper row: keys 5, 9, 9 from firstRow 20 give row 21.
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
  // Writes the unfinished last word, even when a vector loop left no columns over. For 70 columns,
  // word 0 went out at column 63 and word 1 goes out here with six columns' bits.
  if (count % 64 != 0) lit[count / 64] = word;
}

void FoldRowsPlain(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                   size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit) {
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, 0, 0);
}

#if ORVILEN_X86
inline __m128i KeysSse2(const uint32_t* at) {
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // The shifts bring green and then red down to the low byte, where the bytewise maximum meets
  // blue. Pixel 0x102030 gives 0x30 there and the key 0x30102030; the other bytes of the maximum
  // are shifted out below.
  __m128i top = _mm_max_epu8(p, _mm_srli_epi32(p, 8));
  top = _mm_max_epu8(top, _mm_srli_epi32(p, 16));
  return _mm_or_si128(_mm_slli_epi32(top, 24), _mm_and_si128(p, _mm_set1_epi32(0xFFFFFF)));
}

// SSE2 has no unsigned 32-bit compare: the keys are compared with their sign bit flipped.
void FoldRowsSse2(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                  size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit) {
  const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
  size_t k = 0;
  uint64_t word = 0;
  for (; k + 4 <= count; k += 4) {
    // The block's rows for four columns at a time, kept in registers.
    __m128i best = _mm_xor_si128(KeysSse2(source + k), sign);
    __m128i bestRow = _mm_set1_epi32(firstRow);
    for (int32_t r = 1; r < rowCount; ++r) {
      const __m128i key =
          _mm_xor_si128(KeysSse2(source + k + static_cast<size_t>(r) * stride), sign);
      const __m128i greater = _mm_cmpgt_epi32(key, best);
      // A select built from masks: the new key where it is greater, the old one elsewhere.
      best = _mm_or_si128(_mm_and_si128(greater, key), _mm_andnot_si128(greater, best));
      bestRow = _mm_or_si128(_mm_and_si128(greater, _mm_set1_epi32(firstRow + r)),
                             _mm_andnot_si128(greater, bestRow));
    }
    // The sign bits are flipped back before storing and before the test for black, which expects
    // 0.
    best = _mm_xor_si128(best, sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + k), best);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), bestRow);
    const auto dark = static_cast<uint64_t>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(best, _mm_setzero_si128()))));
    // Turns dark bits into lit ones: dark 0010 gives lit 1101. The mask drops the ones that the
    // complement sets above the four columns.
    word |= (~dark & 0xFu) << (k % 64);
    // Column 60 starts the last group of four in a word; k moves in fours, so no group straddles
    // two words.
    if (k % 64 == 60) {
      lit[k / 64] = word;
      word = 0;
    }
  }
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, k, word);
}

// The attribute enables AVX2 for this function alone, so it may run only after the processor check
// in TTable.
__attribute__((target("avx2"))) inline __m256i KeysAvx2(const uint32_t* at) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i top = _mm256_max_epu8(p, _mm256_srli_epi32(p, 8));
  top = _mm256_max_epu8(top, _mm256_srli_epi32(p, 16));
  return _mm256_or_si256(_mm256_slli_epi32(top, 24),
                         _mm256_and_si256(p, _mm256_set1_epi32(0xFFFFFF)));
}

__attribute__((target("avx2"))) void FoldRowsAvx2(const uint32_t* source, size_t stride,
                                                  int32_t firstRow, int32_t rowCount, size_t count,
                                                  uint32_t* keys, int32_t* rows, uint64_t* lit) {
  size_t k = 0;
  uint64_t word = 0;
  for (; k + 8 <= count; k += 8) {
    // The block's rows for eight columns at a time, kept in registers.
    __m256i best = KeysAvx2(source + k);
    __m256i bestRow = _mm256_set1_epi32(firstRow);
    for (int32_t r = 1; r < rowCount; ++r) {
      const __m256i key = KeysAvx2(source + k + static_cast<size_t>(r) * stride);
      // AVX2 has an unsigned 32-bit maximum, so these keys need no sign flip.
      const __m256i next = _mm256_max_epu32(best, key);
      // Where the best is still the old key the row stays: ties keep the upper row.
      const __m256i kept = _mm256_cmpeq_epi32(next, best);
      bestRow = _mm256_blendv_epi8(_mm256_set1_epi32(firstRow + r), bestRow, kept);
      best = next;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + k), best);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + k), bestRow);
    const auto dark = static_cast<uint64_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(best, _mm256_setzero_si256()))));
    word |= (~dark & 0xFFu) << (k % 64);
    // Column 56 starts the last group of eight in a word.
    if (k % 64 == 56) {
      lit[k / 64] = word;
      word = 0;
    }
  }
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, k, word);
}
#endif

// Entries go in from narrowest to widest, and the plain one is there on any processor.
struct TTable {
  TKernels Kernels[3];
  size_t Count = 0;
  TTable() {
    Kernels[Count++] = {"plain", FoldRowsPlain};
#if ORVILEN_X86
    Kernels[Count++] = {"sse2", FoldRowsSse2};
    if (__builtin_cpu_supports("avx2")) Kernels[Count++] = {"avx2", FoldRowsAvx2};
#endif
  }
};

const TTable& Table() {
  // Built once, on the first call, so the processor is asked only once.
  static const TTable table;
  return table;
}

}  // namespace

const TKernels* Variants(size_t* count) {
  *count = Table().Count;
  // Points into the static table, so the caller must not free it.
  return Table().Kernels;
}

const TKernels& Best() {
  // Count is at least 1, so the index is valid.
  static const TKernels& best = Table().Kernels[Table().Count - 1];
  return best;
}

}  // namespace orvilen::shrink
