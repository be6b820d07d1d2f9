// The AVX2 variant: 256-bit stores and compares, compiled for AVX2 function by function (the
// target attribute) so that nothing else in the program is, and run only where the processor
// has it.  Fewer stores in flight for the same bytes let one core keep more of the memory's
// bandwidth busy.
#include "variants.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define ORVILEN_AVX2 __attribute__((target("avx2")))

namespace orvilen::kernels::detail {

namespace {

ORVILEN_AVX2 void FillAvx2(uint32_t* to, size_t count, uint32_t pixel) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(pixel));
  uint32_t* const end = to + count;
  for (; to + 32 <= end; to += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 24), v);
  }
  for (; to + 8 <= end; to += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
  // The last few as one store that overlaps the ones before, when the run is long enough.
  if (to < end && count >= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 8), v);
    return;
  }
  const __m128i half = _mm_set1_epi32(static_cast<int>(pixel));
  if (to + 4 <= end) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 4), half);
    return;
  }
  for (; to < end; ++to) *to = pixel;
}

ORVILEN_AVX2 void StreamFillAvx2(uint32_t* to, size_t count, uint32_t pixel) {
  for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 32 != 0; --count) *to++ = pixel;
  const __m256i v = _mm256_set1_epi32(static_cast<int>(pixel));
  for (; count >= 16; count -= 16, to += 16) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + 8), v);
  }
  for (; count >= 8; count -= 8, to += 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
  for (; count > 0; --count) *to++ = pixel;
}

ORVILEN_AVX2 void StreamCopyAvx2(uint32_t* to, const uint32_t* from, size_t count) {
  for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 32 != 0; --count) *to++ = *from++;
  for (; count >= 8; count -= 8, to += 8, from += 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  for (; count > 0; --count) *to++ = *from++;
}

// Which of the 8 columns `at` lie in left .. right - 1.
__attribute__((target("avx2"), always_inline)) inline __m256i Inside(__m256i at, int32_t left,
                                                                     int32_t right) {
  return _mm256_and_si256(_mm256_cmpgt_epi32(at, _mm256_set1_epi32(left - 1)),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(right), at));
}

// Each run is blended in under a mask whether or not it reaches these 8 columns, so that no
// branch hangs on where a run lies.  The only stores are the streamed ones.
ORVILEN_AVX2 void ComposeAvx2(uint32_t* out, int32_t from, int32_t to, const TRowBase& base,
                              const int32_t* lefts, const int32_t* rights, const uint32_t* pixels,
                              size_t count) {
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i clear = _mm256_set1_epi32(static_cast<int>(base.Clear));
  const __m256i fill = _mm256_set1_epi32(static_cast<int>(base.Fill));
  const auto fillLeft = static_cast<int32_t>(base.FillLeft);
  const auto fillRight = static_cast<int32_t>(base.FillRight);
  for (int32_t x = from; x < to; x += 8) {
    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(x), step);
    __m256i v = _mm256_blendv_epi8(clear, fill, Inside(at, fillLeft, fillRight));
    for (size_t i = 0; i < count; ++i)
      v = _mm256_blendv_epi8(v, _mm256_set1_epi32(static_cast<int>(pixels[i])),
                             Inside(at, lefts[i], rights[i]));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), v);
  }
}

ORVILEN_AVX2 inline __m256i KeysAvx2(const uint32_t* at) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i top = _mm256_max_epu8(p, _mm256_srli_epi32(p, 8));
  top = _mm256_max_epu8(top, _mm256_srli_epi32(p, 16));
  return _mm256_or_si256(_mm256_slli_epi32(top, 24),
                         _mm256_and_si256(p, _mm256_set1_epi32(0xFFFFFF)));
}

ORVILEN_AVX2 void FoldRowsAvx2(const uint32_t* source, size_t stride, int32_t firstRow,
                               int32_t rowCount, size_t count, uint32_t* keys, int32_t* rows,
                               uint64_t* lit) {
  size_t k = 0;
  uint64_t word = 0;
  for (; k + 8 <= count; k += 8) {
    // The block's rows for eight columns at a time, kept in registers.
    __m256i best = KeysAvx2(source + k);
    __m256i bestRow = _mm256_set1_epi32(firstRow);
    for (int32_t r = 1; r < rowCount; ++r) {
      const __m256i key = KeysAvx2(source + k + static_cast<size_t>(r) * stride);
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
    NoteLit(lit, word, k, 8, dark);
  }
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, k, word);
}

}  // namespace

bool Avx2Runs() {
  return __builtin_cpu_supports("avx2");
}

// The row's logic is the common one, compiled for any x86-64; only the kernels it calls need AVX2.
constinit const TKernels kAvx2 =
    MakeKernels<FillAvx2, StreamFillAvx2, StreamCopyAvx2, ComposeAvx2, FoldRowsAvx2>(TVariant::Avx2,
                                                                                     "avx2");

}  // namespace orvilen::kernels::detail
#else

namespace orvilen::kernels::detail {

bool Avx2Runs() {
  return false;
}
constinit const TKernels kAvx2{};

}  // namespace orvilen::kernels::detail

#endif
