/*
 * Checks the routines that reduce a block of rows to one, giving for each column the highest key,
 * the row it came from and a bit that tells whether the key is nonzero. The plain variant is first
 * checked against a direct scan of the pixels and then serves as the reference for the others. A
 * separate test fixes the order of the keys and the way back to a colour.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "shrink.h"

namespace orvilen::shrink {
namespace {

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

// Every variant this processor runs gives what the plain one gives, over ragged widths and
// block heights, ties included.
TEST(Shrink, VariantsAgreeWithThePlainLoops) {
  size_t variantCount = 0;
  const TKernels* variants = Variants(&variantCount);
  ASSERT_GE(variantCount, 1u);
  EXPECT_STREQ(variants[0].Name, "plain");
  const size_t stride = 203;
  const std::vector<uint32_t> image = Pixels(stride * 6, 11);
  for (const size_t count : {size_t{1}, size_t{7}, size_t{64}, size_t{131}, size_t{203}})
    for (int rows = 1; rows <= 6; ++rows) {
      SCOPED_TRACE(testing::Message() << count << " columns, " << rows << " rows");
      std::vector<uint32_t> plainKeys(count), keys(count);
      std::vector<int32_t> plainRows(count), keyRows(count);
      // The bits start as ones, so a routine that only sets bits and never clears them is caught.
      std::vector<uint64_t> plainLit((count + 63) / 64, ~uint64_t{0}), lit(plainLit.size());
      // 40 is the number given to the block's first row, so the rows returned run from 40 to 45 at
      // most.
      variants[0].FoldRows(image.data(), stride, 40, rows, count, plainKeys.data(),
                           plainRows.data(), plainLit.data());
      for (size_t k = 0; k < count; ++k) {
        const int chosen = plainRows[k] - 40;
        ASSERT_TRUE(chosen >= 0 && chosen < rows);
        ASSERT_EQ(plainKeys[k], Key(image[k + chosen * stride]));
        for (int r = 0; r < rows; ++r) {
          const uint32_t key = Key(image[k + r * stride]);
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
          // For 131 columns the third word holds columns 128 to 130, so its bits from 131 % 64 = 3
          // upwards must be zero.
          EXPECT_EQ(plainLit[w] >> (count % 64), 0u) << "the bits past the end are clear";
        }
      for (size_t v = 1; v < variantCount; ++v) {
        SCOPED_TRACE(variants[v].Name);
        std::fill(lit.begin(), lit.end(), ~uint64_t{0});
        variants[v].FoldRows(image.data(), stride, 40, rows, count, keys.data(), keyRows.data(),
                             lit.data());
        EXPECT_EQ(keys, plainKeys);
        EXPECT_EQ(keyRows, plainRows);
        EXPECT_EQ(lit, plainLit);
      }
    }
}

TEST(Shrink, KeyRanksByTheBrightestChannelThenTheColour) {
  EXPECT_EQ(Key(0xFF000000), 0u) << "black";
  // The brightest channels are 0x80 and 0x7F, so the single red channel outranks a grey with a far
  // larger sum.
  EXPECT_GT(Key(0xFF000080), Key(0xFF7F7F7F)) << "max channel beats the sum";
  EXPECT_GT(Key(0xFFC80000), Key(0xFF0000C8)) << "equal max: red first";
  EXPECT_GT(Key(0xFF00C810), Key(0xFF00C800));
  EXPECT_EQ(KeyColour(Key(0xFF123456)), 0xFF123456u);
}

}  // namespace
}  // namespace orvilen::shrink
