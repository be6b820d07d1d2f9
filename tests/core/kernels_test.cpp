// Every variant of every pixel kernel writes exactly what its plain model writes, over the sizes
// where vector code goes wrong: short runs, tails, starts off every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/kernels.h"
#include "orvilen/raster.h"

namespace orvilen::kernels {
namespace {

// A run of the whole binary with ORVILEN_KERNELS naming a variant this processor lacks tests
// nothing that run was meant for: every test is skipped, saying why.
class TForcedVariant : public testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("ORVILEN_KERNELS");
    TVariant variant{};
    if (asked != nullptr && Parse(asked, &variant) && !Supported(variant))
      GTEST_SKIP() << "ORVILEN_KERNELS=" << asked << ": this processor lacks " << Name(variant);
  }
};
[[maybe_unused]] testing::Environment* const kForcedVariant =
    testing::AddGlobalTestEnvironment(new TForcedVariant);

std::vector<TVariant> Variants() {
  std::vector<TVariant> found;
  for (const TVariant v : kVariants)
    if (Supported(v)) found.push_back(v);
  return found;
}

// Puts a variant in use for one test and the one before back however the test ends.
struct TSelectGuard {
  TVariant Saved = Active().Variant;
  explicit TSelectGuard(TVariant variant) { Select(variant); }
  ~TSelectGuard() { Select(Saved); }
};

// Words around a kernel's run, 64-byte aligned, with a canary before and after it: a run starts
// at every offset within a cache line, and a write outside it shows.
constexpr uint32_t kCanary = 0xDEADBEEFu;
constexpr size_t kGuard = 32;

struct TGuarded {
  explicit TGuarded(size_t count) : Words(count + 2 * kGuard + 16, kCanary) {}
  uint32_t* At(size_t offset) {
    auto base = reinterpret_cast<uintptr_t>(Words.data() + kGuard);
    base = (base + 63) / 64 * 64;
    return reinterpret_cast<uint32_t*>(base) + offset;
  }
  std::vector<uint32_t> Words;
};

// The widths of every table below: each up to 70 and a few long runs with tails.
std::vector<size_t> Widths() {
  std::vector<size_t> widths;
  for (size_t w = 0; w <= 70; ++w) widths.push_back(w);
  for (const size_t w : {127u, 128u, 129u, 1000u, 4099u}) widths.push_back(w);
  return widths;
}

TEST(Kernels, NamesAndTheChoice) {
  for (const TVariant v : kVariants) {
    TVariant parsed{};
    ASSERT_TRUE(Parse(Name(v), &parsed)) << Name(v);
    EXPECT_EQ(parsed, v);
  }
  for (const char* wrong : {"", "AVX2", "sse", "avx2 ", "native"}) {
    TVariant parsed = TVariant::Avx2;
    EXPECT_FALSE(Parse(wrong, &parsed)) << '"' << wrong << '"';
  }
  EXPECT_TRUE(Supported(TVariant::Plain));
#if defined(__x86_64__)
  EXPECT_TRUE(Supported(TVariant::Sse2)) << "every x86-64 has SSE2";
#endif
  for (const TVariant v : kVariants) {
    if (Supported(v)) {
      EXPECT_EQ(Of(v).Variant, v);
      EXPECT_STREQ(Of(v).Name, Name(v));
    } else {
      EXPECT_THROW(Of(v), std::invalid_argument) << Name(v);
      EXPECT_THROW(Select(v), std::invalid_argument) << Name(v);
    }
  }
  // The table in use is the one asked for, else the fastest this processor has.
  const char* asked = std::getenv("ORVILEN_KERNELS");
  TVariant expected = Variants().back();
  if (asked != nullptr && *asked != '\0') {
    ASSERT_TRUE(Parse(asked, &expected)) << asked;
  }
  EXPECT_STREQ(Active().Name, Name(expected));
}

TEST(Kernels, FillsAndCopiesWriteExactlyTheirRun) {
  for (const TVariant v : Variants()) {
    const TKernels& k = Of(v);
    SCOPED_TRACE(k.Name);
    for (const size_t count : Widths())
      for (size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(testing::Message() << count << " pixels at offset " << offset);
        std::vector<uint32_t> source(count + 16);
        for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | (i * 2654435761u);
        TGuarded fill(count + 16), streamFill(count + 16), copy(count + 16);
        k.Fill(fill.At(offset), count, 0xFF123456u);
        k.StreamFill(streamFill.At(offset), count, 0xFF654321u);
        // A source off its own alignment, another than the destination's.
        k.StreamCopy(copy.At(offset), source.data() + (offset * 3) % 7, count);
        StreamFence();
        for (TGuarded* g : {&fill, &streamFill, &copy}) {
          const uint32_t* run = g->At(offset);
          for (const uint32_t* p = g->Words.data(); p < run; ++p) ASSERT_EQ(*p, kCanary);
          for (const uint32_t* p = run + count; p < g->Words.data() + g->Words.size(); ++p)
            ASSERT_EQ(*p, kCanary);
        }
        for (size_t i = 0; i < count; ++i) {
          ASSERT_EQ(fill.At(offset)[i], 0xFF123456u) << i;
          ASSERT_EQ(streamFill.At(offset)[i], 0xFF654321u) << i;
          ASSERT_EQ(copy.At(offset)[i], source[(offset * 3) % 7 + i]) << i;
        }
      }
  }
}

// A streamed row is its base with the spans drawn over it in order, whatever the number of spans
// on a stretch (beyond what one pass in registers takes), wherever the fill's edges fall and
// wherever the row starts in its cache line.
TEST(Kernels, StreamedRowsAreTheBaseWithTheSpansOver) {
  std::mt19937 random(5);
  for (const TVariant v : Variants()) {
    const TKernels& k = Of(v);
    SCOPED_TRACE(k.Name);
    for (const size_t w : Widths()) {
      if (w == 0) continue;  // a raster with pixels has rows of one pixel at least
      const auto width = static_cast<int64_t>(w);
      for (int round = 0; round < 24; ++round) {
        const size_t offset = static_cast<size_t>(round) % 16;
        const auto pick = [&](int64_t lo, int64_t hi) {
          return lo + static_cast<int64_t>(random() % static_cast<uint32_t>(hi - lo + 1));
        };
        TRowBase base{0xFF99B4D1u, 0xFF000000u, 0, 0};
        if (round % 3 != 0) {
          base.FillLeft = pick(0, width);
          base.FillRight = pick(base.FillLeft, width);
        }
        std::vector<TSpan> spans;
        const int64_t spanCount = round % 4 == 3 ? 20 : pick(0, 5);
        for (int64_t s = 0; s < spanCount; ++s) {
          const int64_t left = pick(0, width - 1);
          spans.push_back({left, pick(left + 1, std::min(width, left + 40)),
                           0xFF000000u | static_cast<uint32_t>(pick(1, 0xFFFFFF))});
        }
        std::vector<uint32_t> expected(w);
        for (int64_t x = 0; x < width; ++x) expected[static_cast<size_t>(x)] = base.At(x);
        for (const TSpan& s : spans)
          std::fill(expected.begin() + s.Left, expected.begin() + s.Right, s.Pixel);
        TGuarded out(w + 16);
        std::vector<uint32_t> buffer(w, kCanary);
        std::vector<uint64_t> lines((w / 16 + 2) / 64 + 1, ~uint64_t{0});
        k.StreamRow(out.At(offset), buffer.data(), width, base, spans, lines.data());
        StreamFence();
        SCOPED_TRACE(testing::Message()
                     << w << " pixels at offset " << offset << ", fill " << base.FillLeft << ".."
                     << base.FillRight << ", " << spans.size() << " spans");
        ASSERT_EQ(std::vector<uint32_t>(out.At(offset), out.At(offset) + w), expected);
        for (const uint32_t* p = out.Words.data(); p < out.At(offset); ++p) ASSERT_EQ(*p, kCanary);
        for (const uint32_t* p = out.At(offset) + w; p < out.Words.data() + out.Words.size(); ++p)
          ASSERT_EQ(*p, kCanary);
      }
    }
  }
}

// Pixels from a few colours, so that equal keys and keys that tie on max(R, G, B) are common.
std::vector<uint32_t> Pixels(size_t count, unsigned seed) {
  const uint32_t palette[] = {0xFF000000, 0xFF000000, 0xFFC80000, 0xFF0000C8, 0xFF00C800,
                              0xFFC8C8C8, 0xFF0010C8, 0xFF808080, 0xFFFFFFFF, 0xFF010000};
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(count);
  for (uint32_t& p : pixels)
    p = random() % 3 == 0 ? 0xFF000000u | (random() & 0xFFFFFF) : palette[random() % 10];
  return pixels;
}

// Every variant gives what the plain one gives, over ragged widths, block heights and sources
// off their alignment, ties included; the plain one is checked against the rule itself.
TEST(Kernels, FoldRowsOfEveryVariantAgreeWithThePlainLoops) {
  const std::vector<TVariant> variants = Variants();
  ASSERT_EQ(variants.front(), TVariant::Plain);
  const size_t stride = 211;
  const std::vector<uint32_t> image = Pixels(stride * 6 + 8, 11);
  std::vector<size_t> counts = Widths();
  counts.erase(std::remove_if(counts.begin(), counts.end(), [](size_t c) { return c > 203; }),
               counts.end());
  counts.push_back(203);
  for (const size_t count : counts)
    for (int rows = 1; rows <= 6; ++rows)
      for (const size_t start : {size_t{0}, size_t{3}}) {
        SCOPED_TRACE(testing::Message()
                     << count << " columns from " << start << ", " << rows << " rows");
        const uint32_t* source = image.data() + start;
        std::vector<uint32_t> plainKeys(count), keys(count);
        std::vector<int32_t> plainRows(count), keyRows(count);
        std::vector<uint64_t> plainLit((count + 63) / 64, ~uint64_t{0}), lit(plainLit.size());
        Of(TVariant::Plain)
            .FoldRows(source, stride, 40, rows, count, plainKeys.data(), plainRows.data(),
                      plainLit.data());
        for (size_t k = 0; k < count; ++k) {
          const int chosen = plainRows[k] - 40;
          ASSERT_TRUE(chosen >= 0 && chosen < rows);
          ASSERT_EQ(plainKeys[k], Key(source[k + chosen * stride]));
          for (int r = 0; r < rows; ++r) {
            const uint32_t key = Key(source[k + r * stride]);
            if (r < chosen) {
              ASSERT_LT(key, plainKeys[k]) << "an upper row that ties wins";
            } else {
              ASSERT_LE(key, plainKeys[k]);
            }
          }
          ASSERT_EQ((plainLit[k / 64] >> (k % 64) & 1) != 0, plainKeys[k] != 0);
        }
        for (size_t w = 0; w < plainLit.size(); ++w)
          if ((w + 1) * 64 > count) {
            EXPECT_EQ(plainLit[w] >> (count % 64), 0u) << "the bits past the end are clear";
          }
        for (size_t v = 1; v < variants.size(); ++v) {
          const TKernels& kernels = Of(variants[v]);
          SCOPED_TRACE(kernels.Name);
          std::fill(lit.begin(), lit.end(), ~uint64_t{0});
          kernels.FoldRows(source, stride, 40, rows, count, keys.data(), keyRows.data(),
                           lit.data());
          EXPECT_EQ(keys, plainKeys);
          EXPECT_EQ(keyRows, plainRows);
          EXPECT_EQ(lit, plainLit);
        }
      }
}

TEST(Kernels, KeyRanksByTheBrightestChannelThenTheColour) {
  EXPECT_EQ(Key(0xFF000000), 0u) << "black";
  EXPECT_GT(Key(0xFF000080), Key(0xFF7F7F7F)) << "max channel beats the sum";
  EXPECT_GT(Key(0xFFC80000), Key(0xFF0000C8)) << "equal max: red first";
  EXPECT_GT(Key(0xFF00C810), Key(0xFF00C800));
  EXPECT_EQ(KeyColour(Key(0xFF123456)), 0xFF123456u);
}

// The raster draws through the table in use: with each variant selected, a sky small enough to
// be made in place, one large enough to be streamed out and a large copy out of it (streamed
// too) come out as with the plain kernels.
TEST(Kernels, TheRasterDrawsTheSamePixelsWithEachVariant) {
  struct TPictures {
    TRaster Small, Large, Copy;
  };
  std::vector<TEllipseBox> boxes;
  for (int i = 0; i < 400; ++i) {
    const int32_t x = (i * 7919) % 4300 - 100, y = (i * 104729) % 2300 - 100;
    const int32_t r = 1 + (i * 31) % 70;
    boxes.push_back({x - r, y - r, x + r, y + r + (i % 5 == 0 ? 3 : 0),
                     Grey(static_cast<uint8_t>(1 + i % 250))});
  }
  auto draw = [&](TVariant variant) {
    const TSelectGuard selected(variant);
    TPictures p;
    p.Small.SetSize(301, 203, clWhite);
    p.Small.ClearFillAndEllipses(Grey(200), {1, 1, 301, 203}, clBlack, boxes);
    p.Small.FrameRect({3, 5, 250, 190}, clBlue);
    p.Large.SetSize(4100, 2100, clWhite);  // above the 32 MiB a picture is streamed out from
    p.Large.ClearFillAndEllipses(Grey(200), {37, 1, 4100 - 9, 2100}, clBlack, boxes);
    p.Copy.SetSize(2901, 1700, Grey(3));
    p.Copy.ClearAndCopyRect(Grey(77), {1, 1, 2900, 1700}, p.Large, {451, 300, 3351, 2000});
    return p;
  };
  const TPictures plain = draw(TVariant::Plain);
  for (const TVariant v : Variants()) {
    if (v == TVariant::Plain) continue;
    SCOPED_TRACE(Name(v));
    const TPictures p = draw(v);
    for (const auto& [a, b] : {std::pair{&plain.Small, &p.Small}, std::pair{&plain.Large, &p.Large},
                               std::pair{&plain.Copy, &p.Copy}}) {
      ASSERT_EQ(a->Width(), b->Width());
      const size_t count = static_cast<size_t>(a->Width()) * static_cast<size_t>(a->Height());
      EXPECT_EQ(std::memcmp(a->Bits(), b->Bits(), count * sizeof(uint32_t)), 0)
          << a->Width() << " x " << a->Height();
    }
  }
}

}  // namespace
}  // namespace orvilen::kernels
