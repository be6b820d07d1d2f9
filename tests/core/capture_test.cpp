// Growing the box around an object in a capture frame and reading its template.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "orvilen/capture.h"
#include "orvilen/color.h"
#include "orvilen/raster.h"

namespace orvilen {
namespace {

// These extremes act as seeds far outside a frame, where stepping one further outwards would
// overflow int32_t.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
// Two different greys, because an object is the set of pixels of exactly the seed's colour.
constexpr TColor kA = Grey(128);
constexpr TColor kB = Grey(200);

// 'w' white, '.' black, 'a' and 'b' two greys.
TRaster Frame(const std::vector<std::string>& rows) {
  // The first string sets the width, so the list must not be empty. A shorter string further down
  // leaves the rest of its row black.
  TRaster r(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), clBlack);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const char c = rows[y][x];
      // An unknown letter becomes black without complaint, so a typing slip in a picture shows up
      // only as a wrong box.
      r.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y),
                 c == 'w'   ? clWhite
                 : c == 'a' ? kA
                 : c == 'b' ? kB
                            : clBlack);
    }
  return r;
}

// A capture frame as the grab leaves it: white column 0 and row 0, black field.
TRaster BlackField(int32_t w, int32_t h) {
  TRaster r(w, h, clWhite);
  // Right and bottom are exclusive here, so the fill covers columns 1 to w - 1 and rows 1 to h -
  // 1.
  r.FillRect({1, 1, w, h}, clBlack);
  return r;
}

// The template holds the colour exactly where the frame has it inside the box.
void ExpectTemplateOf(const TRaster& frame, const TRect& box, TColor c, const THoldedStar& held) {
  // Unlike a fill rectangle, the box includes its right and bottom ends: {2, 1, 5, 4} needs 4 - 1
  // + 1 = 4 rows of 5 - 2 + 1 = 4 cells. The size is asserted before the cells are compared. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(held.Pixels.size(), static_cast<size_t>(box.Bottom - box.Top + 1));
  for (size_t r = 0; r < held.Pixels.size(); ++r) {
    ASSERT_EQ(held.Pixels[r].size(), static_cast<size_t>(box.Right - box.Left + 1)) << "row " << r;
    for (size_t k = 0; k < held.Pixels[r].size(); ++k) {
      // Cell k of row r stands for frame pixel (Left + k, Top + r). A box may reach one past the
      // frame; that pixel reads as the invalid colour, so a 0 is expected there.
      const bool object =
          frame.Pixel(box.Left + static_cast<int32_t>(k), box.Top + static_cast<int32_t>(r)) == c;
      // A pixel of another grey also has to come out as 0, not as its own colour.
      ASSERT_EQ(held.Pixels[r][k], object ? c : 0u) << "row " << r << ", cell " << k;
    }
  }
}

// The frame has one kA pixel at (3, 2) and one kB pixel at (5, 4). The spans are placed to start
// or end on such a pixel, or to miss it by one.
TEST(EdgeHasColor, TestsAColumnOrARowBetweenItsEndsInclusive) {
  const TRaster f = Frame({"wwwwww",  //
                           "w.....",  //
                           "w..a..",  //
                           "w.....",  //
                           "w....b"});
  EXPECT_TRUE(EdgeHasColor(f, {3, 0}, {3, 4}, kA));
  // Both ends on the same point still make an edge of one pixel.
  EXPECT_TRUE(EdgeHasColor(f, {3, 2}, {3, 2}, kA));
  EXPECT_TRUE(EdgeHasColor(f, {3, 1}, {3, 2}, kA));
  // Starts one row below the pixel, so a scan that began too early would fail here.
  EXPECT_FALSE(EdgeHasColor(f, {3, 3}, {3, 4}, kA));
  EXPECT_FALSE(EdgeHasColor(f, {2, 0}, {2, 4}, kA));
  EXPECT_TRUE(EdgeHasColor(f, {0, 2}, {5, 2}, kA));
  EXPECT_TRUE(EdgeHasColor(f, {3, 2}, {5, 2}, kA));
  EXPECT_FALSE(EdgeHasColor(f, {4, 2}, {5, 2}, kA));
  EXPECT_TRUE(EdgeHasColor(f, {1, 4}, {5, 4}, kB));
  // Stops at column 4, one short of the kB pixel that the span above reaches at column 5.
  EXPECT_FALSE(EdgeHasColor(f, {1, 4}, {4, 4}, kB));
  // Points outside read the invalid colour, which matches nothing in the frame.
  EXPECT_FALSE(EdgeHasColor(f, {6, 0}, {6, 4}, kA));
  // Row 5 lies wholly below the five rows of the frame, and column 6 is past its last column.
  EXPECT_FALSE(EdgeHasColor(f, {0, 5}, {6, 5}, kB));
  // One end is outside, but the white pixels of columns 0 to 5 still have to be found.
  EXPECT_TRUE(EdgeHasColor(f, {0, 0}, {6, 0}, clWhite));
}

// One picture and the seeds that must all lead to the same Box, whose right and bottom ends are
// inclusive.
struct TGrowCase {
  const char* Name;
  std::vector<std::string> Rows;
  std::vector<TPoint> Seeds;
  TRect Box;
};

class GrowBoxCases : public testing::TestWithParam<TGrowCase> {};

// Checks GrowBox alone and then ExtractObject on the same seed, so the position and the template
// size must agree with the box that was grown.
TEST_P(GrowBoxCases, FindsTheBoxFromEverySeed) {
  const auto& c = GetParam();
  const TRaster f = Frame(c.Rows);
  for (const TPoint seed : c.Seeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed.X << ", " << seed.Y);
    // The colour comes from the picture, so the choice of seed also chooses which letter is the
    // object.
    const TColor colour = f.Pixel(seed.X, seed.Y);
    EXPECT_EQ(GrowBox(f, seed, colour), c.Box);
    THoldedStar held;
    // A fresh X is 0, which is also the left side expected in the white case. Starting from -7
    // makes a position that was never written fail there.
    held.X = -7;
    ASSERT_TRUE(ExtractObject(f, seed, held));
    EXPECT_EQ(held.X, c.Box.Left);
    EXPECT_EQ(held.Y, c.Box.Top);
    ExpectTemplateOf(f, c.Box, colour, held);
  }
}

// A box is expected to grow until its edges hold none of the colour, which leaves a free margin:
// grey in columns 3 to 4 and rows 2 to 3 gives {2, 1, 5, 4}. In the joining case the first block
// widens to 1 to 4 both ways, meets the second block's pixel at (4, 4) and goes on to 6. Left and
// top stop at 0, while right and bottom may lie one past the frame, as 8 and 5 do for the 8 by 5
// picture. The L-shaped picture appears twice because its box depends on the seed.
INSTANTIATE_TEST_SUITE_P(Frames, GrowBoxCases,
                         testing::ValuesIn(std::vector<TGrowCase>{
                             {"single object widened by one",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w..aa.....",  //
                               "w..aa.....",  //
                               "w.........",  //
                               "w........."},
                              {{3, 2}, {4, 2}, {3, 3}, {4, 3}},
                              {2, 1, 5, 4}},
                             {"left of a free column",
                              {"wwwwwwwwwwww",  //
                               "w...........",  //
                               "w.aaa.aaa...",  //
                               "w.aaa.aaa...",  //
                               "w..........."},
                              {{2, 2}, {4, 3}},
                              {1, 1, 5, 4}},
                             {"right of a free column",
                              {"wwwwwwwwwwww",  //
                               "w...........",  //
                               "w.aaa.aaa...",  //
                               "w.aaa.aaa...",  //
                               "w..........."},
                              {{6, 2}, {8, 3}},
                              {5, 1, 9, 4}},
                             {"a corner inside the widened box joins",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w.aa......",  //
                               "w.aa......",  //
                               "w...aa....",  //
                               "w...aa....",  //
                               "w.........",  //
                               "w........."},
                              {{2, 2}, {5, 5}},
                              {1, 1, 6, 6}},
                             {"another grey does not stop or join",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w.aab.....",  //
                               "w.aabb....",  //
                               "w...bb....",  //
                               "w........."},
                              {{2, 2}, {3, 3}},
                              {1, 1, 4, 4}},
                             {"the other grey's own box",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w.aab.....",  //
                               "w.aabb....",  //
                               "w...bb....",  //
                               "w........."},
                              {{4, 2}, {5, 4}},
                              {3, 1, 6, 5}},
                             {"touching the right and bottom edges",
                              {"wwwwwwww",  //
                               "w.......",  //
                               "w.......",  //
                               "w....aaa",  //
                               "w....aaa"},
                              {{5, 3}, {7, 4}},
                              {4, 2, 8, 5}},
                             {"not a flood fill: a pixel in the corner of the box joins",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w.aaaaa...",  //
                               "w.a.......",  //
                               "w.a.......",  //
                               "w.a.......",  //
                               "w.a...a...",  //
                               "w.........",  //
                               "w........."},
                              {{2, 2}, {6, 2}, {2, 6}},
                              {1, 1, 7, 7}},
                             {"the lone pixel grows its own box",
                              {"wwwwwwwwww",  //
                               "w.........",  //
                               "w.aaaaa...",  //
                               "w.a.......",  //
                               "w.a.......",  //
                               "w.a.......",  //
                               "w.a...a...",  //
                               "w.........",  //
                               "w........."},
                              {{6, 6}},
                              {5, 5, 7, 7}},
                             {"white column and row take the whole frame",
                              {"wwwwww",  //
                               "w.....",  //
                               "w..a..",  //
                               "w....."},
                              {{0, 2}, {3, 0}, {0, 0}},
                              {0, 0, 6, 4}},
                         }));

struct TExampleShape {
  const char* Name;
  bool Disk;
};

class CaptureExample : public testing::TestWithParam<TExampleShape> {};

// A star of grey 128 over columns 100 to 109 and rows 50 to 59, with neighbours that stay out.
TEST_P(CaptureExample, EveryPixelOfTheStarGivesTheSameBoxAndTemplate) {
  // The field is large enough that the white column and row stay far from the star.
  TRaster f = BlackField(130, 80);
  if (GetParam().Disk) {
    // Both shapes get the same bounds, so the expected box is the same for either.
    f.Ellipse(100, 50, 110, 60, kA);
  } else {
    f.FillRect({100, 50, 110, 60}, kA);
  }
  // Columns 112 to 115: the widened box ends at column 110, and free column 111 keeps this block
  // out.
  f.FillRect({112, 50, 116, 54}, kA);       // same grey beyond the widened box
  // Columns 110 to 113 lie under the right edge of the box. Only the different grey lets the
  // growth stop there, and those cells must still be 0.
  f.FillRect({110, 55, 114, 59}, kB);       // another grey touching the right side
  // Ends at (98, 48), diagonally next to the box corner (99, 49).
  f.FillRect({90, 40, 99, 49}, Grey(127));  // another grey in the corner

  // The star's first and last columns and rows, each moved out by one: 100 - 1, 50 - 1, 109 + 1
  // and 59 + 1.
  const TRect box{99, 49, 110, 60};
  int seeds = 0;
  for (int32_t y = 50; y < 60; ++y)
    for (int32_t x = 100; x < 110; ++x) {
      // The corners of the disk's square are not part of the star and would not be seeds of it.
      if (f.Pixel(x, y) != kA) continue;
      ++seeds;
      SCOPED_TRACE(testing::Message() << "seed " << x << ", " << y);
      THoldedStar held;
      // An old template of another shape, so that rows left over or appended to would break the
      // size checks.
      held.Pixels = {{1, 2, 3}};
      ASSERT_TRUE(ExtractObject(f, {x, y}, held));
      EXPECT_EQ(held.X, 99);
      EXPECT_EQ(held.Y, 49);
      ASSERT_EQ(held.Pixels.size(), 12u);
      for (size_t r = 0; r < 12; ++r) {
        ASSERT_EQ(held.Pixels[r].size(), 12u);
        // The outermost cells must be 0, since a box edge that still held the colour would have
        // had to move on.
        EXPECT_EQ(held.Pixels[r][0], 0u);
        EXPECT_EQ(held.Pixels[r][11], 0u);
      }
      for (size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(held.Pixels[0][k], 0u);
        EXPECT_EQ(held.Pixels[11][k], 0u);
      }
      ExpectTemplateOf(f, box, kA, held);
    }
  // Guards against a loop that skipped every pixel. The square has exactly 100 seeds; a disk ten
  // across covers about 78 pixels, so 60 leaves room for how its rim is drawn.
  EXPECT_GE(seeds, GetParam().Disk ? 60 : 100);
}

// The shape's name becomes part of the test's name, so it has to be unique and keep to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Shapes, CaptureExample,
                         testing::ValuesIn(std::vector<TExampleShape>{{"disk", true},
                                                                      {"square", false}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The grey pixel at (2, 1) is captured first, which gives position 1, 0 and a filled template. The
// black seed must then return false and clear only the template.
TEST(ExtractObject, BlackEmptiesTheTemplateAndKeepsThePosition) {
  const TRaster f = Frame({"wwwww", "w.a..", "w...."});
  THoldedStar held;
  ASSERT_TRUE(ExtractObject(f, {2, 1}, held));
  EXPECT_EQ(held.X, 1);
  EXPECT_EQ(held.Y, 0);
  EXPECT_FALSE(ExtractObject(f, {3, 2}, held));
  EXPECT_EQ(held.X, 1);
  EXPECT_EQ(held.Y, 0);
  EXPECT_TRUE(held.Pixels.empty());
  THoldedStar fresh;  // the first capture: emptying an empty template is no error
  EXPECT_FALSE(ExtractObject(f, {1, 1}, fresh));
  EXPECT_EQ(fresh.X, 0);
  EXPECT_EQ(fresh.Y, 0);
}

TEST(ExtractObject, ASeedOutsideTheFrameFindsNothingAtOnce) {
  const TRaster f = Frame({"wwwww", "w.a..", "w...."});
  // In a 5 by 3 frame these lie one step past each side and past the corner, then at the integer
  // limits, some with one coordinate still in range.
  const TPoint seeds[] = {{-1, 1},          {1, -1},          {5, 1},      {1, 3},     {5, 3},
                          {kMax32, kMax32}, {kMin32, kMin32}, {kMax32, 0}, {0, kMin32}};
  for (const TPoint seed : seeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed.X << ", " << seed.Y);
    THoldedStar held;
    // Recognisable values show that a failed capture keeps the old position while it drops the old
    // template, just as a black seed does.
    held.X = 41;
    held.Y = 42;
    held.Pixels = {{kA}};
    EXPECT_FALSE(ExtractObject(f, seed, held));
    EXPECT_EQ(held.X, 41);
    EXPECT_EQ(held.Y, 42);
    EXPECT_TRUE(held.Pixels.empty());
  }
}

}  // namespace
}  // namespace orvilen
