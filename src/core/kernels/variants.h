#pragma once

// What the variants' files share: their tables, the plain loops the vector ones finish with, and
// the streamed row, written once over the few kernels that differ.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orvilen/kernels.h"

namespace orvilen::kernels::detail {

// Each variant's table and whether this processor runs it, from its own file.  A file with
// nothing for this processor family (the x86-64 ones elsewhere) defines an empty table that no
// processor runs.
#define ORVILEN_KERNEL_VARIANT(id, name) \
  extern const TKernels k##id;           \
  bool id##Runs();
#include "orvilen/kernel_variants.h"
#undef ORVILEN_KERNEL_VARIANT

// FoldRows from column k on, with `word` holding the lit bits of k's word so far: the vector
// variants end their rows with it.
void FoldRowsPlainFrom(const uint32_t* source, size_t stride, int32_t firstRow, int32_t rowCount,
                       size_t count, uint32_t* keys, int32_t* rows, uint64_t* lit, size_t k,
                       uint64_t word);

// Notes the lit bits of the n columns from k on (n a power of two up to 64), given which of them
// are dark, and puts out the word of lit bits once it is full.
inline void NoteLit(uint64_t* lit, uint64_t& word, size_t k, size_t n, uint64_t dark) {
  const uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  word |= (~dark & all) << (k % 64);
  if (k % 64 == 64 - n) {
    lit[k / 64] = word;
    word = 0;
  }
}

// Sets bits first .. last of a set of bits.
inline void MarkBits(uint64_t* bits, size_t first, size_t last) {
  const size_t from = first / 64, to = last / 64;
  const uint64_t low = ~uint64_t{0} << (first % 64);
  const uint64_t high = ~uint64_t{0} >> (63 - last % 64);
  if (from == to) {
    bits[from] |= low & high;
    return;
  }
  bits[from] |= low;
  for (size_t i = from + 1; i < to; ++i) bits[i] = ~uint64_t{0};
  bits[to] |= high;
}

inline bool BitAt(const uint64_t* bits, size_t at) {
  return (bits[at / 64] >> (at % 64)) & 1;
}

// The first bit from `at` on that is not `bit`, or `end` when there is none before it.
inline size_t NextOther(const uint64_t* bits, size_t at, size_t end, bool bit) {
  while (at < end) {
    uint64_t word = bits[at / 64];
    if (bit) word = ~word;
    word &= ~uint64_t{0} << (at % 64);
    if (word != 0) return std::min(end, at / 64 * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    at = at / 64 * 64 + 64;
  }
  return end;
}

// Pixels from .. to - 1 of a row made in registers and streamed out to `out`, 32-byte aligned
// there, from and to multiples of 8 apart: the base, then each of `count` runs in order.
using TCompose = void (*)(uint32_t* out, int32_t from, int32_t to, const TRowBase& base,
                          const int32_t* lefts, const int32_t* rights, const uint32_t* pixels,
                          size_t count);

// TStreamRow over a variant's fill, streamed fill and copy, and, where it has one, its compose:
// the lines that runs cross are then made in registers while few runs cross them, else in
// `buffer` and streamed out from there.  Either way most of a sky's row is neither made in the
// cache nor read back from it.
template <TFill Fill, TStreamFill StreamFill, TStreamCopy StreamCopy, TCompose Compose>
void StreamRowWith(uint32_t* out, uint32_t* buffer, int64_t width, const TRowBase& base,
                   std::span<const TSpan> spans, uint64_t* lines) {
  // Line k holds pixels lead + 16 (k - 1) .. lead + 16 k - 1 of the row, clipped to it.
  constexpr int64_t kLine = 64 / sizeof(uint32_t);
  const auto lead =
      static_cast<int64_t>((64 - reinterpret_cast<uintptr_t>(out) % 64) % 64 / sizeof(uint32_t));
  auto lineOf = [&](int64_t x) { return static_cast<size_t>((x - lead + kLine) / kLine); };
  auto lineStart = [&](size_t k) {
    return std::clamp<int64_t>(lead + (static_cast<int64_t>(k) - 1) * kLine, 0, width);
  };
  const size_t count = lineOf(width - 1) + 1;
  std::fill(lines, lines + (count + 63) / 64, uint64_t{0});
  for (const TSpan& span : spans) MarkBits(lines, lineOf(span.Left), lineOf(span.Right - 1));
  // Both lines beside an edge of the fill, so that no run of lines left out holds two colours.
  for (const int64_t edge : {base.FillLeft, base.FillRight})
    if (edge > 0 && edge < width) MarkBits(lines, lineOf(edge - 1), lineOf(edge));
  auto inBuffer = [&](int64_t from, int64_t to) {
    if (from >= to) return;
    MakeRow(Fill, base, buffer, from, to);
    for (const TSpan& span : spans) {
      const int64_t left = std::max(span.Left, from), right = std::min(span.Right, to);
      if (left < right) Fill(buffer + left, static_cast<size_t>(right - left), span.Pixel);
    }
    StreamCopy(out + from, buffer + from, static_cast<size_t>(to - from));
  };
  // Beyond this many runs on a stretch of lines, each line would look at too many.
  constexpr size_t kMostInRegisters = 16;
  for (size_t k = 0; k < count;) {
    const bool made = BitAt(lines, k);
    const size_t end = NextOther(lines, k, count, made);
    const int64_t from = lineStart(k), to = lineStart(end);
    k = end;
    if (!made) {
      StreamFill(out + from, static_cast<size_t>(to - from), base.At(from));
      continue;
    }
    if constexpr (Compose != nullptr) {
      if (width >= (int64_t{1} << 30)) {
        inBuffer(from, to);
        continue;
      }
      // The whole lines; a part line at either end of the row goes through the buffer.
      const int64_t first = std::max(from, lead);
      const int64_t last = to == width ? first + (to - first) / kLine * kLine : to;
      std::array<int32_t, kMostInRegisters> lefts, rights;
      std::array<uint32_t, kMostInRegisters> pixels;
      size_t taken = 0;
      for (const TSpan& span : spans) {
        if (span.Left >= last || span.Right <= first) continue;
        if (taken == kMostInRegisters) {
          taken = kMostInRegisters + 1;
          break;
        }
        lefts[taken] = static_cast<int32_t>(span.Left);
        rights[taken] = static_cast<int32_t>(span.Right);
        pixels[taken++] = span.Pixel;
      }
      if (first < last && taken <= kMostInRegisters) {
        inBuffer(from, first);
        Compose(out, static_cast<int32_t>(first), static_cast<int32_t>(last), base, lefts.data(),
                rights.data(), pixels.data(), taken);
        inBuffer(last, to);
        continue;
      }
    }
    inBuffer(from, to);
  }
}

// A variant's table: its own kernels, and the streamed row made of them.
template <TFill Fill, TStreamFill StreamFill, TStreamCopy StreamCopy, TCompose Compose,
          TFoldRows FoldRows>
constexpr TKernels MakeKernels(TVariant variant, const char* name) {
  return {variant,    name,       Fill,
          StreamFill, StreamCopy, StreamRowWith<Fill, StreamFill, StreamCopy, Compose>,
          FoldRows};
}

}  // namespace orvilen::kernels::detail
