// The pixel layer: exact pixels of every drawing call on tiny rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/color.h"
#include "orvilen/memory.h"
#include "orvilen/raster.h"
#include "orvilen/rastergate.h"

#include "support.h"

namespace orvilen {
namespace {

// The two ends of the coordinate range. A rectangle from one to the other is 2^32 - 1 wide, which
// does not fit in int32_t, so the tests that pass them also check that widths and offsets are not
// worked out in 32 bits.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
// Colours are 0x00BBGGRR, as the layout test below pins. Paper and ink have to differ in value,
// since the tests tell an untouched pixel from a painted one by comparing with these two.
constexpr TColor kPaper = 0x102030;
constexpr TColor kInk = 0x00A1B2C3;

// Every pixel gets its own colour, so a copy shows where each pixel came from.
TColor Tag(int32_t x, int32_t y) {
  // Tag(3, 2) is 0x010203: the column in the low byte, the row above it. Columns must stay below
  // 256, or Tag(256, 0) would equal Tag(0, 1). The added 0x010000 keeps every tag apart from
  // clBlack.
  return 0x010000u + static_cast<TColor>(y * 256 + x);
}

TRaster Tagged(int32_t w, int32_t h) {
  TRaster r(w, h, clBlack);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) r.SetPixel(x, y, Tag(x, y));
  return r;
}

// The raster as rows of characters: '#' where the pixel has `ink`, '.' elsewhere.
std::vector<std::string> Picture(const TRaster& r, TColor ink) {
  // Any colour other than `ink` gives '.', so a picture alone can't tell paper from a stray third
  // colour. Tests that care check the other pixels as well.
  std::vector<std::string> rows;
  for (int32_t y = 0; y < r.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < r.Width(); ++x) row += r.Pixel(x, y) == ink ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Expects every pixel to be `ink` exactly where `inside` holds and `paper` elsewhere.
void ExpectPixels(const TRaster& r, const std::function<bool(int32_t, int32_t)>& inside, TColor ink,
                  TColor paper) {
  // Every wrong pixel is counted but only the first five are printed, so a badly broken drawing
  // call does not flood the log. The count is then checked once at the end.
  int wrong = 0;
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < r.Width(); ++x) {
      const TColor want = inside(x, y) ? ink : paper;
      if (r.Pixel(x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << r.Pixel(x, y)
                      << ", expected " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// Both ends are included, while a TRect leaves out its right and bottom. The columns of {1, 1, 4,
// 3} are therefore In(x, 1, 3). With lo above hi it holds for no value, which the tables use for
// "nothing drawn".
bool In(int32_t v, int32_t lo, int32_t hi) {
  return v >= lo && v <= hi;
}

TEST(Raster, StoresColoursExactlyInTheRgb32Layout) {
  TRaster r(3, 2, kPaper);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(r.Height(), 2);
  EXPECT_FALSE(r.Empty());
  r.SetPixel(1, 1, 0x00123456);
  EXPECT_EQ(r.Pixel(1, 1), 0x00123456u);
  // The low byte of the colour, 0x56, lands in the red place of the stored pixel and the top byte
  // is 0xFF. The index y * width + x also pins that rows follow each other without padding.
  EXPECT_EQ(r.Bits()[1 * 3 + 1], 0xFF563412u);  // 0xffRRGGBB
  EXPECT_EQ(r.Row(1)[1], 0xFF563412u);
  EXPECT_EQ(r.Pixel(0, 0), kPaper);
  // A grey has three equal bytes, so it reads back as g * 0x010101: 52 gives 0x343434. This holds
  // whichever way round red and blue are stored.
  for (uint32_t g : {1u, 52u, 128u, 254u, 255u}) {
    r.SetPixel(2, 0, Grey(static_cast<uint8_t>(g)));
    EXPECT_EQ(r.Pixel(2, 0), g * 0x010101u);
  }
}

TEST(Raster, ReadsOutsideGiveTheInvalidColourAndWritesOutsideDoNothing) {
  TRaster r(4, 3, kPaper);
  // Drawn with the paper as ink, so the picture is all '#' and a single changed pixel turns into
  // '.'.
  const std::vector<std::string> before = Picture(r, kPaper);
  // One step past each side and each of two corners, then the extremes, where y * width + x would
  // overflow if it were worked out before the range check.
  const TPoint outside[] = {{-1, 0}, {0, -1},          {4, 0},      {0, 3},
                            {4, 3},  {kMin32, kMax32}, {kMax32, 0}, {-1, -1}};
  for (const auto& p : outside) {
    EXPECT_EQ(r.Pixel(p.X, p.Y), kInvalidColor) << p.X << ", " << p.Y;
    r.SetPixel(p.X, p.Y, kInk);
  }
  EXPECT_EQ(Picture(r, kPaper), before);
  EXPECT_EQ(TRaster().Pixel(0, 0), kInvalidColor);
}

TEST(Raster, SetSizeFillsAndASizeBelowOneLeavesNoPixels) {
  TRaster r(2, 2, kPaper);
  r.SetSize(5, 3, kInk);
  EXPECT_EQ(r.Width(), 5);
  EXPECT_EQ(r.Height(), 3);
  ExpectPixels(
      r, [](int32_t, int32_t) { return true; }, kInk, kInk);
  // A zero or negative side makes the raster empty instead of raising an error, and a read at (0,
  // 0) then counts as outside.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -1}}) {
    r.SetSize(w, h, kInk);
    EXPECT_TRUE(r.Empty()) << w << " x " << h;
    EXPECT_EQ(r.Pixel(0, 0), kInvalidColor);
  }
}

TEST(Raster, ClearPaintsEveryPixel) {
  TRaster r = Tagged(4, 3);
  r.Clear(kInk);
  ExpectPixels(
      r, [](int32_t, int32_t) { return true; }, kInk, kInk);
}

// What the window asks of a view's picture when the desktop's button face changes.
TEST(Raster, ShowsOnlyHoldsUntilOnePixelDiffers) {
  TRaster image(5, 3, 0x102030);
  EXPECT_TRUE(image.ShowsOnly(0x102030));
  EXPECT_FALSE(image.ShowsOnly(0x102031));
  image.SetPixel(4, 2, 0x102031);  // the last pixel
  EXPECT_FALSE(image.ShowsOnly(0x102030));
  // A smaller picture made in the same raster, and one with no pixels.
  image.SetSize(2, 1, 0x405060);
  EXPECT_TRUE(image.ShowsOnly(0x405060));
  // With no pixels there is none that differs, so the answer is true for any colour.
  EXPECT_TRUE(TRaster().ShowsOnly(0x405060));
}

// A change note answers only for the versions it was made between: asked from another version it
// is unknown, and any later change voids it, a write that changes no pixel too.
TEST(Raster, TheChangeNoteHoldsFromItsVersionToTheNextChangeOnly) {
  TRaster raster(8, 6, clBlack);
  // The version has to be read before drawing: a note runs from this version to the one current
  // when NoteChanges is called.
  const uint64_t shown = raster.Version();
  EXPECT_EQ(raster.ChangesSince(shown), nullptr);  // nothing noted yet
  raster.FillRect({1, 1, 3, 3}, clWhite);
  const TRect rects[] = {{1, 1, 3, 3}}, more[] = {{5, 5, 6, 6}};
  // The two lists come back joined in this order. Nothing was drawn in {5, 5, 6, 6}, so the note
  // repeats what it was told and does not compare pixels.
  raster.NoteChanges(shown, rects, more);
  const std::vector<TRect>* note = raster.ChangesSince(shown);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(*note, (std::vector<TRect>{{1, 1, 3, 3}, {5, 5, 6, 6}}));
  // Neither a neighbouring number nor the current version will do: the caller must name exactly
  // the version the note starts from, or it gets null and has to treat everything as changed.
  EXPECT_EQ(raster.ChangesSince(shown + 1), nullptr);
  EXPECT_EQ(raster.ChangesSince(raster.Version()), nullptr);
  const TRaster copy = raster;  // the copy is the same picture at the same version
  EXPECT_NE(copy.ChangesSince(shown), nullptr);
  raster.SetPixel(0, 0, clBlack);  // the same colour: still a change
  EXPECT_EQ(raster.ChangesSince(shown), nullptr);
  // A note made later from the new version holds again, and only from it.
  const uint64_t next = raster.Version();
  // Writing through a row pointer goes past SetPixel, yet it must count as a change too. The note
  // is made after the write, because a later change would void it.
  raster.WritableRow(2)[2] = 0;
  raster.NoteChanges(next, rects);
  EXPECT_EQ(raster.ChangesSince(shown), nullptr);
  ASSERT_NE(raster.ChangesSince(next), nullptr);
}

// A gate is lent to one worker at a time: a second lease is refused before anything is taken,
// and the first one's return opens the gate.
TEST(RasterGate, RefusesASecondLease) {
  TRaster raster;
  TRasterGate gate(raster);
  int taken = 0;
  // Counts the lends that got as far as the callback, so a refused lend that had already started
  // its work would show up as 2.
  gate.SetBeforeLend([&] { ++taken; });
  {
    TRasterGate::TLease lease = gate.Lend();
    // While the lease lives, the raster can't be read through the gate. The inner scope ends the
    // lease, and the pointer is available again after it.
    EXPECT_EQ(gate.Readable(), nullptr);
    EXPECT_THROW(static_cast<void>(gate.Lend()), TRasterGate::TGateLent);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(gate.Lent());
  }
  EXPECT_EQ(gate.Readable(), &raster);
  // The lease is a temporary here and ends with the statement, so the gate is lent and returned at
  // once.
  EXPECT_NO_THROW(static_cast<void>(gate.Lend()));
}

TEST(Raster, HugeSizesAreRefusedAsOutOfMemory) {
  TRaster r;
  // (2^31 - 1)^2 pixels of four bytes come to just under 2^64, more than a signed 64-bit count can
  // hold. The next size, 2^40 pixels, fits in 64 bits but not in 32. Both must end in the same
  // error and not in a small, wrapped allocation.
  EXPECT_EQ(ErrorOf([&] { r.SetSize(kMax32, kMax32, kPaper); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([&] { r.SetSize(1 << 20, 1 << 20, kPaper); }), kOutOfMemory);
  // At four bytes a pixel, 100 x 100 needs 40000 bytes and is refused, while 10 x 10 needs 400 and
  // passes. The second call also shows that the raster can still be used after a refusal.
  const TLimitGuard limit(1000);
  EXPECT_EQ(ErrorOf([&] { r.SetSize(100, 100, kPaper); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([&] { r.SetSize(10, 10, kPaper); }), "<no error>");
}

TEST(AllocationLimit, RefusesABlockAboveIt) {
  const TLimitGuard limit(1000);
  EXPECT_EQ(AllocationLimit(), 1000u);
  // The limit itself is still allowed: 1001 fails and 1000 passes. The 2^63 case would turn
  // negative, and so look small, if the size went through a signed type.
  EXPECT_EQ(ErrorOf([] { CheckAllocation(1001); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([] { CheckAllocation(uint64_t{1} << 63); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([] { CheckAllocation(1000); }), "<no error>");
  EXPECT_EQ(ErrorOf([] { CheckAllocation(0); }), "<no error>");
}

// Rect is half-open, the four numbers after it are inclusive: {1, 1, 4, 3} covers columns 1 to 3
// and rows 1 to 2. Cases that draw nothing use 1, 1, 0, 0, for which In() never holds.
struct TRectCase {
  const char* Name;
  TRect Rect;
  int32_t Left, Top, Right, Bottom;  // the inclusive pixels expected; Left > Right for none
};

TEST(Raster, FillRectIsHalfOpenAndClipped) {
  const TRectCase cases[] = {
      {"inside", {1, 1, 4, 3}, 1, 1, 3, 2},
      {"whole", {0, 0, 6, 5}, 0, 0, 5, 4},
      {"over the top-left", {-3, -3, 2, 2}, 0, 0, 1, 1},
      {"over the bottom-right", {3, 2, 100, 100}, 3, 2, 5, 4},
      {"everything", {kMin32, kMin32, kMax32, kMax32}, 0, 0, 5, 4},
      {"one pixel", {2, 2, 3, 3}, 2, 2, 2, 2},
      {"empty width", {2, 1, 2, 4}, 1, 1, 0, 0},
      {"inverted", {4, 4, 1, 1}, 1, 1, 0, 0},
      {"outside", {6, 0, 9, 5}, 1, 1, 0, 0},
      {"far off", {-1000000000, 7, -999999990, 9}, 1, 1, 0, 0},
  };
  // Each case gets a fresh 6 x 5 raster, so the expected numbers are already cut to columns 0 to 5
  // and rows 0 to 4: {3, 2, 100, 100} leaves 3 to 5 and 2 to 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRaster r(6, 5, kPaper);
    r.FillRect(c.Rect, kInk);
    ExpectPixels(
        r, [&](int32_t x, int32_t y) { return In(x, c.Left, c.Right) && In(y, c.Top, c.Bottom); },
        kInk, kPaper);
  }
}

TEST(Raster, FrameRectDrawsTheInsideBorderOnly) {
  struct TFrameCase {
    const char* Name;
    TRect Rect;
    std::vector<std::string> Expected;
  };
  // Clipping hides sides and does not move them. {-1, -1, 3, 3} has its left and top sides off the
  // raster, so only column 2 and row 2 show, and no border appears along the raster's own edge. A
  // frame one pixel wide or high is a plain bar.
  const TFrameCase cases[] = {
      {"inside", {1, 1, 5, 4}, {"......", ".####.", ".#..#.", ".####.", "......"}},
      {"one column", {2, 1, 3, 4}, {"......", "..#...", "..#...", "..#...", "......"}},
      {"one row", {1, 2, 5, 3}, {"......", "......", ".####.", "......", "......"}},
      {"clipped top-left", {-1, -1, 3, 3}, {"..#...", "..#...", "###...", "......", "......"}},
      {"clipped bottom-right", {3, 2, 8, 9}, {"......", "......", "...###", "...#..", "...#.."}},
      {"empty", {2, 2, 2, 4}, {"......", "......", "......", "......", "......"}},
      {"outside", {-5, -5, 0, 0}, {"......", "......", "......", "......", "......"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRaster r(6, 5, kPaper);
    r.FrameRect(c.Rect, kInk);
    EXPECT_EQ(Picture(r, kInk), c.Expected);
    // The picture only tells ink from the rest, so this makes sure the pixels inside and around
    // the frame are still paper.
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x)
        if (r.Pixel(x, y) != kInk) {
          ASSERT_EQ(r.Pixel(x, y), kPaper);
        }
  }
}

TEST(Raster, LineOfWidthOneStopsBeforeTheEndPoint) {
  struct TLineCase {
    TPoint From, To;
    std::vector<std::string> Expected;
  };
  // The start is drawn and the end is not, so direction matters: (1, 2) to (5, 2) covers columns 1
  // to 4, the reverse covers 5 down to 2. A line from a point to itself draws nothing.
  const TLineCase cases[] = {
      {{1, 2}, {5, 2}, {"........", "........", ".####...", "........"}},
      {{5, 2}, {1, 2}, {"........", "........", "..####..", "........"}},
      {{3, 0}, {3, 3}, {"...#....", "...#....", "...#....", "........"}},
      {{0, 0}, {3, 3}, {"#.......", ".#......", "..#.....", "........"}},
      // No halves on this slope: y = x / 3 rounded.
      {{0, 0}, {6, 2}, {"##......", "..###...", ".....#..", "........"}},
      {{-3, 1}, {2, 1}, {"........", "##......", "........", "........"}},
      {{2, 2}, {2, 2}, {"........", "........", "........", "........"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.From.X << ", " << c.From.Y << ") to (" << c.To.X
                                    << ", " << c.To.Y << ")");
    TRaster r(8, 4, kPaper);
    r.Line(c.From, c.To, kInk, 1);
    EXPECT_EQ(Picture(r, kInk), c.Expected);
  }
}

TEST(Raster, FivePixelPenStampsASquareOnEveryPointBothEndsIncluded) {
  struct TWideCase {
    TPoint From, To;
    std::function<bool(int32_t, int32_t)> Inside;
  };
  // The pen reaches two pixels to each side of every point. From (10, 10) to (20, 10) it fills
  // columns 8 to 22 and rows 8 to 12, and since both ends are stamped, the reverse line is
  // identical.
  const TWideCase cases[] = {
      {{10, 10}, {20, 10}, [](int32_t x, int32_t y) { return In(x, 8, 22) && In(y, 8, 12); }},
      {{20, 10}, {10, 10}, [](int32_t x, int32_t y) { return In(x, 8, 22) && In(y, 8, 12); }},
      {{7, 20}, {7, 3}, [](int32_t x, int32_t y) { return In(x, 5, 9) && In(y, 1, 22); }},
      // Diagonal: the union of the squares around (i, i).
      {{3, 3},
       {12, 12},
       [](int32_t x, int32_t y) {
         // A pixel is inside if any centre from 3 to 12 is within two of it in both directions.
         // (14, 9) is not: column 14 needs i = 12, but row 9 allows i up to 11.
         for (int32_t i = 3; i <= 12; ++i)
           if (In(x, i - 2, i + 2) && In(y, i - 2, i + 2)) return true;
         return false;
       }},
      // Clipped at the left and top edges.
      {{-49, 1}, {-4, 1}, [](int32_t, int32_t) { return false; }},
      {{51, 1}, {6, 1}, [](int32_t x, int32_t y) { return In(x, 4, 53) && In(y, -1, 3); }},
      {{1, 51}, {1, 6}, [](int32_t x, int32_t y) { return In(x, -1, 3) && In(y, 4, 53); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.From.X << ", " << c.From.Y << ") to (" << c.To.X
                                    << ", " << c.To.Y << ")");
    TRaster r(30, 30, kPaper);
    r.Line(c.From, c.To, clBlue, 5);
    ExpectPixels(r, c.Inside, clBlue, kPaper);
  }
}

TEST(Raster, CopyRectOfEqualSizesIsAnExactCopy) {
  const TRaster source = Tagged(6, 5);
  TRaster dest(6, 5, kPaper);
  dest.CopyRect({1, 1, 5, 4}, source, {2, 1, 6, 4});
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // The source rectangle starts one column further right than the destination, so column 1
      // shows source column 2. Everything outside the 4 x 3 block must stay paper.
      const bool copied = In(x, 1, 4) && In(y, 1, 3);
      EXPECT_EQ(dest.Pixel(x, y), copied ? Tag(x + 1, y) : kPaper) << x << ", " << y;
    }
}

// One row and one column: destination i takes source floor(i * sw / dw).
struct TScaleCase {
  int32_t SourceWidth, DestWidth;
};

// Holds no state; it only gives the test below its size pairs.
class CopyRectScaling : public testing::TestWithParam<TScaleCase> {};

TEST_P(CopyRectScaling, TakesNearestSourcePixelFromTheTopLeft) {
  const auto [sw, dw] = GetParam();
  // The source rectangle starts at (2, 3) and ends exactly at the raster's right and bottom edges,
  // so a mapping that ran one pixel too far would read outside the source and fail the comparison.
  const TRaster source = Tagged(sw + 2, sw + 3);
  // Leaves a one-pixel margin at the left, top and right to catch overdrawing, while the copy
  // touches the raster's bottom edge.
  TRaster dest(dw + 2, dw + 1, kPaper);
  dest.CopyRect({1, 1, dw + 1, dw + 1}, source, {2, 3, 2 + sw, 3 + sw});
  EXPECT_EQ(dest.Pixel(1, 1), source.Pixel(2, 3));  // top-left takes top-left
  for (int32_t j = 0; j < dw; ++j)
    for (int32_t i = 0; i < dw; ++i) {
      // For 3 pixels into 7, i = 0 to 6 takes 0, 0, 0, 1, 1, 2, 2. The offset within the rectangle
      // is scaled first and the rectangle's corner is added afterwards.
      const int32_t sx = 2 + static_cast<int32_t>(int64_t{i} * sw / dw);
      const int32_t sy = 3 + static_cast<int32_t>(int64_t{j} * sw / dw);
      ASSERT_EQ(dest.Pixel(1 + i, 1 + j), Tag(sx, sy)) << "dest " << i << ", " << j;
    }
  for (int32_t k = 0; k < dw + 1; ++k) {
    EXPECT_EQ(dest.Pixel(0, k), kPaper);
    EXPECT_EQ(dest.Pixel(k, 0), kPaper);
    EXPECT_EQ(dest.Pixel(dw + 1, k), kPaper);
  }
}

// Covers whole and uneven enlarging, equal sizes, one pixel fewer, and shrinking down to a single
// pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyRectScaling,
                         testing::ValuesIn(std::vector<TScaleCase>{
                             {2, 4}, {3, 7}, {1, 5}, {5, 5}, {5, 4}, {9, 8}, {7, 3}, {6, 1}}));

// i * sourceWidth passes 2^31 here: the mapping must not wrap.
TEST(Raster, WideCopiesMapWithoutOverflow) {
  // From i = 35792 on, i * 60000 is above 2^31 - 1, so roughly the last quarter of the destination
  // would be wrong with 32-bit products.
  const int32_t sw = 60000, dw = 50000;
  TRaster row(sw, 1, clBlack), column(1, sw, clBlack);
  for (int32_t i = 0; i < sw; ++i) {
    // Adding one keeps the first pixel apart from the black fill. The colours reach 60000, well
    // below the paper's value, so an unwritten destination pixel can't pass for a copied one.
    row.SetPixel(i, 0, static_cast<TColor>(i + 1));
    column.SetPixel(0, i, static_cast<TColor>(i + 1));
  }
  TRaster wide(dw, 1, kPaper), tall(1, dw, kPaper);
  wide.CopyRect({0, 0, dw, 1}, row, {0, 0, sw, 1});
  tall.CopyRect({0, 0, 1, dw}, column, {0, 0, 1, sw});
  int wrong = 0;
  for (int32_t i = 0; i < dw; ++i) {
    // The last pixel, i = 49999, takes source 59998 and so has colour 59999.
    const TColor want = static_cast<TColor>(int64_t{i} * sw / dw + 1);
    wrong += wide.Pixel(i, 0) != want;
    wrong += tall.Pixel(0, i) != want;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Raster, ShrinkingWColumnsIntoWMinusOneDropsTheLastOne) {
  const TRaster source = Tagged(12, 10);
  TRaster dest(11, 9, kPaper);
  // For 11 columns into 10, i * 11 / 10 rounds down to i for every i from 0 to 9, and rows behave
  // alike: 7 * 9 / 8 is 7. The copy looks unscaled, and source column 11 and row 9 are never read.
  dest.CopyRect({1, 1, 11, 9}, source, {1, 1, 12, 10});  // 11 x 9 into 10 x 8
  for (int32_t y = 1; y < 9; ++y)
    for (int32_t x = 1; x < 11; ++x) ASSERT_EQ(dest.Pixel(x, y), Tag(x, y)) << x << ", " << y;
}

TEST(Raster, EnlargingRepeatsPixelsWithoutSmoothing) {
  TRaster source(2, 2, clBlack);
  source.SetPixel(1, 0, clWhite);
  source.SetPixel(0, 1, Grey(100));
  source.SetPixel(1, 1, Grey(7));
  TRaster dest(4, 4, kPaper);
  dest.CopyRect({0, 0, 4, 4}, source, {0, 0, 2, 2});
  // Indexed as [y][x]. Each source pixel becomes a 2 x 2 block, as i * 2 / 4 gives 0, 0, 1, 1.
  const TColor expected[4][4] = {{clBlack, clBlack, clWhite, clWhite},
                                 {clBlack, clBlack, clWhite, clWhite},
                                 {Grey(100), Grey(100), Grey(7), Grey(7)},
                                 {Grey(100), Grey(100), Grey(7), Grey(7)}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dest.Pixel(x, y), expected[y][x]) << x << ", " << y;
}

TEST(Raster, CopyRectLeavesPixelsWhoseSourceIsOutsideTheSource) {
  const TRaster source = Tagged(5, 4);
  struct TOutsideCase {
    const char* Name;
    TRect Dest, Source;
    std::function<TColor(int32_t, int32_t)> Expected;
  };
  // The mapping always uses the whole rectangles, never clipped ones. In the scaled case, column 4
  // takes -2 + 4 * 5 / 10 = 0, the first column that exists. With the destination at -2, column 0
  // is already the third of the copy and takes source column 2. Clipping first and scaling
  // afterwards would shift or stretch the picture.
  const TOutsideCase cases[] = {
      {"left of the source",
       {0, 0, 5, 4},
       {-2, 0, 3, 4},
       [](int32_t x, int32_t y) { return x < 2 ? kPaper : Tag(x - 2, y); }},
      {"above the source",
       {0, 0, 5, 4},
       {0, -1, 5, 3},
       [](int32_t x, int32_t y) { return y < 1 ? kPaper : Tag(x, y - 1); }},
      {"past the right edge",
       {0, 0, 5, 4},
       {3, 0, 8, 4},
       [](int32_t x, int32_t y) { return x < 2 ? Tag(x + 3, y) : kPaper; }},
      {"scaled, left of the source",
       {0, 0, 10, 4},
       {-2, 0, 3, 4},
       [](int32_t x, int32_t y) { return x < 4 ? kPaper : Tag(x / 2 - 2, y); }},
      {"wholly outside",
       {0, 0, 5, 4},
       {1000000000, 1000000000, 1000000005, 1000000004},
       [](int32_t, int32_t) { return kPaper; }},
      {"destination clipped",
       {-2, 0, 3, 4},
       {0, 0, 5, 4},
       [](int32_t x, int32_t y) { return x < 3 ? Tag(x + 2, y) : kPaper; }},
      {"empty source", {0, 0, 5, 4}, {2, 2, 2, 4}, [](int32_t, int32_t) { return kPaper; }},
      {"inverted destination", {4, 3, 1, 1}, {0, 0, 5, 4}, [](int32_t, int32_t) { return kPaper; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRaster dest(5, 4, kPaper);
    dest.CopyRect(c.Dest, source, c.Source);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(dest.Pixel(x, y), c.Expected(x, y)) << x << ", " << y;
  }
}

// A copy made again only inside some clips has, inside each, the pixels of the clear and the
// copy made whole, and leaves every pixel outside them as it was; the pixels drawn count the
// clips' pixels on the raster.  Copies of every kind: the same size, a column and a row fewer (as
// the camera's), shrinking by more runs than a row's plan keeps, enlarging, reading off every
// side of the source, and written partly off the raster.
TEST(Raster, ClearAndCopyInClipsIsTheWholeCopyThereAndNothingElse) {
  struct TCopy {
    const char* Name;
    TRect Dest, Source;
  };
  const TCopy copies[] = {
      {"same size", {1, 1, 21, 16}, {4, 3, 24, 18}},
      {"a column and a row fewer", {1, 1, 21, 16}, {4, 3, 25, 19}},
      {"shrinking by many runs", {0, 0, 20, 15}, {0, 0, 39, 30}},
      {"enlarging", {2, 1, 25, 17}, {10, 8, 17, 13}},
      {"off the source's left and top", {1, 1, 21, 16}, {-6, -4, 14, 11}},
      {"off the source's right and bottom", {1, 1, 21, 16}, {30, 24, 50, 39}},
      {"partly off the raster", {-5, -3, 15, 12}, {2, 2, 22, 17}},
      {"an empty source", {1, 1, 21, 16}, {5, 5, 5, 9}},
  };
  const TRaster source = Tagged(40, 30);
  // Differs from every tag in the source and from every grey of the background, so a pixel left
  // cleared can't be mistaken for a copied or an untouched one.
  constexpr TColor kClear = 0x00445566;
  // A fixed seed makes each run try the same clips, so a failing trial number can be reproduced.
  uint32_t state = 7;
  auto next = [&](int32_t lo, int32_t hi) {
    state = state * 1664525u + 1013904223u;
    // Gives a number from lo to hi, both included. The low eight bits are dropped because in a
    // generator that wraps at 2^32 they repeat after short cycles.
    return lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  for (const TCopy& c : copies) {
    SCOPED_TRACE(c.Name);
    // The reference picture: cleared and copied in one go, with the plain CopyRect that the tests
    // above check on its own.
    TRaster whole(24, 18, kClear);
    whole.CopyRect(c.Dest, source, c.Source);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<TRect> clips;
      for (int i = next(1, 4); i > 0; --i) {
        // The clips may be empty, overlap each other, or lie partly or wholly off the 24 x 18
        // raster.
        const int32_t l = next(-3, 25), t = next(-3, 19);
        clips.push_back({l, t, l + next(0, 12), t + next(0, 10)});
      }
      TRaster image(24, 18, clBlack);
      // An uneven background, so a write outside the clips shows up where a single colour might
      // hide it.
      for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 24; ++x) image.SetPixel(x, y, Grey(static_cast<uint8_t>(x + y)));
      const TRaster before = image;
      // PixelsDrawn is a running total, so only the difference across the call counts.
      const uint64_t drawn = image.PixelsDrawn();
      image.ClearAndCopyRectIn(clips, kClear, c.Dest, source, c.Source);
      uint64_t area = 0;
      // Each clip is cut to the raster and the areas are added up, so pixels in overlapping clips
      // count once per clip. {-3, 2, 5, 4} adds 5 * 2 = 10. The max with 0 comes before the cast,
      // since a negative width would become a huge unsigned number.
      for (const TRect& r : clips)
        area += static_cast<uint64_t>(std::max(0, std::min(r.Right, 24) - std::max(r.Left, 0))) *
                static_cast<uint64_t>(std::max(0, std::min(r.Bottom, 18) - std::max(r.Top, 0)));
      EXPECT_EQ(image.PixelsDrawn() - drawn, area);
      int wrong = 0;
      for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 24; ++x) {
          bool inside = false;
          for (const TRect& r : clips)
            inside = inside || (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom);
          const TColor want = inside ? whole.Pixel(x, y) : before.Pixel(x, y);
          if (image.Pixel(x, y) != want && ++wrong <= 3)
            ADD_FAILURE() << "trial " << trial << ", pixel (" << x << ", " << y << ") is "
                          << std::hex << image.Pixel(x, y) << ", expected " << want;
        }
      ASSERT_EQ(wrong, 0);
    }
  }
}

TEST(Raster, ResizeScalesByNearestPixel) {
  TRaster r(2, 2, clBlack);
  r.SetPixel(1, 0, clWhite);
  r.SetPixel(0, 1, Grey(100));
  r.SetPixel(1, 1, Grey(7));
  r.Resize(6, 4);
  ASSERT_EQ(r.Width(), 6);
  ASSERT_EQ(r.Height(), 4);
  // The old 2 x 2 pixels become blocks of 3 x 2: x * 2 / 6 changes from 0 to 1 at column 3, y * 2
  // / 4 at row 2.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const TColor want = y < 2 ? (x < 3 ? clBlack : clWhite) : (x < 3 ? Grey(100) : Grey(7));
      EXPECT_EQ(r.Pixel(x, y), want) << x << ", " << y;
    }
  // Shrinking picks pixels, never blends them.
  TRaster t = Tagged(7, 5);
  t.Resize(3, 2);
  ASSERT_EQ(t.Width(), 3);
  ASSERT_EQ(t.Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const TColor c = t.Pixel(x, y);
      // Undoes Tag() to find the source pixel. A colour below 0x010000 wraps to a huge number and
      // fails the range check. Which pixel was picked is left open here; it only has to be one
      // from the 7 x 5 source.
      const int32_t sx = static_cast<int32_t>((c - 0x010000u) % 256);
      const int32_t sy = static_cast<int32_t>((c - 0x010000u) / 256);
      EXPECT_TRUE(In(sx, 0, 6) && In(sy, 0, 4)) << std::hex << c;
      EXPECT_EQ(c, Tag(sx, sy));
    }
}

TEST(Raster, ResizeKeepsTheRasterForSizesBelowOneAndForNoPixels) {
  // Unlike SetSize, Resize ignores a size below one and keeps the picture. The last pair is the
  // raster's own size, which must change nothing either.
  for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, -1}, std::pair{4, 3}}) {
    TRaster r = Tagged(4, 3);
    r.Resize(w, h);
    EXPECT_EQ(r.Width(), 4);
    EXPECT_EQ(r.Height(), 3);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r.Pixel(x, y), Tag(x, y));
  }
  TRaster empty;
  // There is no pixel to scale from, so the raster stays empty and does not gain 25 made-up ones.
  empty.Resize(5, 5);
  EXPECT_TRUE(empty.Empty()) << empty.Width() << " x " << empty.Height();
}

// --- The disk.

struct TBox {
  int32_t W, H;
};

class EllipseShape : public testing::TestWithParam<TBox> {};

TEST_P(EllipseShape, IsASolidSymmetricDiskTouchingEverySideOfItsBox) {
  const auto [w, h] = GetParam();
  // x2 and y2 lie just past the box. The raster leaves at least two pixels free on every side, so
  // drawing outside the box is seen and not clipped away.
  const int32_t x1 = 3, y1 = 2, x2 = x1 + w, y2 = y1 + h;
  TRaster r(w + 6, h + 5, kPaper);
  r.Ellipse(x1, y1, x2, y2, kInk);
  // Outside the raster Pixel gives kInvalidColor, which is not the ink, so this may be asked about
  // any point. The search below relies on that.
  auto on = [&](int32_t x, int32_t y) { return r.Pixel(x, y) == kInk; };

  int32_t count = 0;
  TPoint first{};
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < r.Width(); ++x) {
      if (on(x, y)) {
        ASSERT_TRUE(In(x, x1, x2 - 1) && In(y, y1, y2 - 1))
            << "outside the box: " << x << ", " << y;
        if (count++ == 0) first = {x, y};
      } else {
        ASSERT_EQ(r.Pixel(x, y), kPaper) << x << ", " << y;
      }
    }
  ASSERT_GT(count, 0);

  // Symmetric about the box's centre lines.
  for (int32_t y = y1; y < y2; ++y)
    for (int32_t x = x1; x < x2; ++x) {
      // x1 + x2 - 1 - x mirrors a column within the half-open box: with x1 = 3 and x2 = 7, column
      // 3 pairs with 6 and 4 with 5.
      ASSERT_EQ(on(x, y), on(x1 + x2 - 1 - x, y)) << "left-right at " << x << ", " << y;
      ASSERT_EQ(on(x, y), on(x, y1 + y2 - 1 - y)) << "top-bottom at " << x << ", " << y;
    }

  // The middle row(s) reach the left and right columns, the middle column(s) the top and bottom.
  for (int32_t y : {y1 + (h - 1) / 2, y1 + h / 2}) {
    EXPECT_TRUE(on(x1, y)) << "row " << y;
    EXPECT_TRUE(on(x2 - 1, y)) << "row " << y;
  }
  for (int32_t x : {x1 + (w - 1) / 2, x1 + w / 2}) {
    EXPECT_TRUE(on(x, y1)) << "column " << x;
    EXPECT_TRUE(on(x, y2 - 1)) << "column " << x;
  }

  // Solid: every row and every column is one run, and the runs narrow away from the middle.
  auto runOk = [&](bool rows) {
    int32_t previous = -1;
    const int32_t lines = rows ? h : w, cells = rows ? w : h;
    // Walks from the middle line out to the first one. The other half needs no walk, because the
    // symmetry check above has already matched it.
    for (int32_t k = (lines - 1) / 2; k >= 0; --k) {
      int32_t runs = 0, length = 0;
      bool inRun = false;
      for (int32_t c = 0; c < cells; ++c) {
        const bool p = rows ? on(x1 + c, y1 + k) : on(x1 + k, y1 + c);
        if (p && !inRun) ++runs;
        inRun = p;
        length += p;
      }
      if (runs > 1) return false;
      // Neighbouring lines may be equally long, but none may be longer than the one nearer the
      // middle. The -1 marks that no line has been measured yet.
      if (previous >= 0 && length > previous) return false;
      previous = length;
    }
    return true;
  };
  EXPECT_TRUE(runOk(true)) << "rows";
  EXPECT_TRUE(runOk(false)) << "columns";

  // One 4-connected piece.
  std::vector<bool> seen(static_cast<size_t>(r.Width() * r.Height()));
  std::queue<TPoint> todo;
  todo.push(first);
  // A pixel is marked when it is queued, not when it is taken out, so it is queued once at most
  // and `reached` can be compared with `count`.
  seen[static_cast<size_t>(first.Y * r.Width() + first.X)] = true;
  int32_t reached = 0;
  while (!todo.empty()) {
    const TPoint p = todo.front();
    todo.pop();
    ++reached;
    for (const TPoint d : {TPoint{1, 0}, TPoint{-1, 0}, TPoint{0, 1}, TPoint{0, -1}}) {
      const TPoint q{p.X + d.X, p.Y + d.Y};
      // Has to come before the lookup in `seen`: it turns away neighbours outside the raster,
      // whose index would be out of range or belong to another row.
      if (!on(q.X, q.Y)) continue;
      // vector<bool> hands out a proxy object and not a bool&, so auto&& is needed to bind it, and
      // assigning to `s` still sets the bit in the vector.
      auto&& s = seen[static_cast<size_t>(q.Y * r.Width() + q.X)];
      if (s) continue;
      s = true;
      todo.push(q);
    }
  }
  EXPECT_EQ(reached, count);
}

// Mixes odd and even sides, boxes one or two pixels thin, and both wide and tall ones, since the
// middle lines and the rounding differ between them.
INSTANTIATE_TEST_SUITE_P(Boxes, EllipseShape,
                         testing::ValuesIn(std::vector<TBox>{{1, 1},
                                                             {2, 2},
                                                             {3, 3},
                                                             {4, 4},
                                                             {6, 6},
                                                             {10, 10},
                                                             {13, 13},
                                                             {20, 20},
                                                             {3, 5},
                                                             {7, 4},
                                                             {1, 5},
                                                             {5, 1},
                                                             {40, 12},
                                                             {2, 9},
                                                             {101, 100}}));

TEST(Ellipse, RadiusOneFillsItsTwoByTwoBox) {
  TRaster r(4, 4, kPaper);
  // At this size all four corners of the box belong to the disk.
  r.Ellipse(1, 1, 3, 3, Grey(52));
  EXPECT_EQ(Picture(r, Grey(52)), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
}

TEST(Ellipse, AnEmptyBoxDrawsNothing) {
  TRaster r(6, 6, kPaper);
  // One box has no width and the other no height; either alone is enough to draw nothing.
  r.Ellipse(2, 2, 2, 5, kInk);
  r.Ellipse(1, 3, 5, 3, kInk);
  ExpectPixels(
      r, [](int32_t, int32_t) { return false; }, kInk, kPaper);
}

// A disk cut by the raster's edge is the same disk drawn whole and then cut.
TEST(Ellipse, ClippingAtEveryEdgeCutsTheWholeDisk) {
  const struct {
    int32_t X1, Y1, X2, Y2;
  } boxes[] = {{-5, 2, 5, 8},    {4, -6, 10, 4},       {6, 3, 16, 9},
               {2, 7, 8, 15},    {-4, -4, 4, 4},       {5, 5, 15, 15},
               {-3, -2, 13, 12}, {-20, -20, -11, -11}, {12, 0, 20, 10}};
  // The boxes reach from -20 to 20, so after the shift they lie between 0 and 40, wholly inside
  // the 50 x 50 raster. The big disk is therefore never clipped and can serve as the reference.
  const int32_t pad = 20;
  for (const auto& b : boxes) {
    SCOPED_TRACE(testing::Message() << b.X1 << ", " << b.Y1 << ", " << b.X2 << ", " << b.Y2);
    TRaster small(10, 10, kPaper);
    small.Ellipse(b.X1, b.Y1, b.X2, b.Y2, kInk);
    TRaster big(10 + 2 * pad, 10 + 2 * pad, kPaper);
    big.Ellipse(b.X1 + pad, b.Y1 + pad, b.X2 + pad, b.Y2 + pad, kInk);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x)
        ASSERT_EQ(small.Pixel(x, y), big.Pixel(x + pad, y + pad)) << x << ", " << y;
  }
}

TEST(Ellipse, FarOffAndHugeBoxesFinish) {
  TRaster r(10, 10, kPaper);
  r.Ellipse(1000000000, 1000000000, 1000000010, 1000000010, kInk);
  r.Ellipse(-1000000010, 3, -1000000000, 7, kInk);
  ExpectPixels(
      r, [](int32_t, int32_t) { return false; }, kInk, kPaper);
  // The raster lies deep inside this disk.
  r.Ellipse(-1000000000, -1000000000, 1000000000, 1000000000, kInk);
  ExpectPixels(
      r, [](int32_t, int32_t) { return true; }, kInk, kPaper);
  // A new raster, since the last one is already all ink and would pass even if this call drew
  // nothing. Here the box's width itself does not fit in int32_t.
  TRaster s(10, 10, kPaper);
  s.Ellipse(kMin32, kMin32, kMax32, kMax32, kInk);
  ExpectPixels(
      s, [](int32_t, int32_t) { return true; }, kInk, kPaper);
}

}  // namespace
}  // namespace orvilen
