// The SSE2 variant: 128-bit stores, streamed ones around the cache; every x86-64 has them.
#include "variants.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace orvilen::kernels::detail {

namespace {

// For 23 pixels the first loop writes 16, the second 4, and the store at end - 4 covers pixels 19
// to 22, writing 19 a second time with the same value. Below 4 pixels that store would start
// before `to`, so these go singly.
void FillSse2(uint32_t* to, size_t count, uint32_t pixel) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  uint32_t* const end = to + count;
  for (; to + 16 <= end; to += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), v);
  }
  for (; to + 4 <= end; to += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
  // The last few as one store that overlaps the ones before, when the run is long enough.
  if (to < end && count >= 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 4), v);
  else
    for (; to < end; ++to) *to = pixel;
}

void StreamFillSse2(uint32_t* to, size_t count, uint32_t pixel) {
  // The streaming store faults on an address that is not a multiple of 16, so single pixels lead
  // up to the boundary. The fence is left to the caller.
  for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0; --count) *to++ = pixel;
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  for (; count >= 16; count -= 16, to += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 4), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 8), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 12), v);
  }
  for (; count >= 4; count -= 4, to += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(to), v);
  for (; count > 0; --count) *to++ = pixel;
}

void StreamCopySse2(uint32_t* to, const uint32_t* from, size_t count) {
  for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0; --count) *to++ = *from++;
  // Only `to` was brought to a boundary; `from` may sit at another offset, hence the unaligned
  // load.
  for (; count >= 4; count -= 4, to += 4, from += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  for (; count > 0; --count) *to++ = *from++;
}

// Four keys at once, equal to Key() of each pixel. The byte maxima gather in the lowest byte of
// each lane, and the shift by 24 drops the bytes above it: 0xFF204080 gives max(0x80, 0x40, 0x20)
// = 0x80, so the key is 0x80204080.
inline __m128i KeysSse2(const uint32_t* at) {
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i top = _mm_max_epu8(p, _mm_srli_epi32(p, 8));
  top = _mm_max_epu8(top, _mm_srli_epi32(p, 16));
  return _mm_or_si128(_mm_slli_epi32(top, 24), _mm_and_si128(p, _mm_set1_epi32(0xFFFFFF)));
}

// SSE2 has no unsigned 32-bit compare: the keys are compared with their sign bit flipped.
void FoldRowsSse2(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                  size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit) {
  // Flipped, the keys 0x80204080 and 0x7F000000 become 0x00204080 and 0xFF000000, the second now
  // negative, so the signed compare ranks them rightly.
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
      // The mask picks the new key and row where it is set and the old ones elsewhere. The compare
      // is strict, so a tie keeps the upper row, as in the plain loop.
      best = _mm_or_si128(_mm_and_si128(greater, key), _mm_andnot_si128(greater, best));
      bestRow = _mm_or_si128(_mm_and_si128(greater, _mm_set1_epi32(firstRow + r)),
                             _mm_andnot_si128(greater, bestRow));
    }
    // The flip is undone before the store and the test for dark, as a black key is 0 only in its
    // true form.
    best = _mm_xor_si128(best, sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + k), best);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), bestRow);
    const auto dark = static_cast<uint64_t>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(best, _mm_setzero_si128()))));
    // k is a multiple of 4, so the four bits never straddle two words.
    NoteLit(lit, word, k, 4, dark);
  }
  // Takes the last 0 to 3 columns and also puts out a part-filled word, so it is needed even when
  // no column is left.
  FoldRowsPlainFrom(source, stride, firstRow, rowCount, count, keys, rows, lit, k, word);
}

}  // namespace

bool Sse2Runs() {
  return true;  // every x86-64 has it
}

constinit const TKernels kSse2 =
    MakeKernels<FillSse2, StreamFillSse2, StreamCopySse2, nullptr, FoldRowsSse2>(TVariant::Sse2,
                                                                                 "sse2");

}  // namespace orvilen::kernels::detail
#else

namespace orvilen::kernels::detail {

bool Sse2Runs() {
  return false;
}
// Its function pointers are all null; Of() throws before handing it out, because Sse2Runs() is
// false here.
constinit const TKernels kSse2{};

}  // namespace orvilen::kernels::detail

#endif
