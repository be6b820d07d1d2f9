// A field copied straight from the disks of a sky never drawn: every copy has exactly the pixels
// of the copy of that sky drawn whole, frame after frame while the disks, the outline and the
// field move, and a frame writes little more than what moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/fieldcopy.h"
#include "orvilen/keptsky.h"
#include "orvilen/raster.h"
#include "pixel_checks.h"

namespace orvilen {
namespace {

// What the copy must hold: the sky drawn whole, then copied as the capture frame takes it.
TRaster Expected(const TSkyDrawing& sky, const TSkyCopy& copy, int32_t width, int32_t height) {
  TRaster drawn(sky.Width, sky.Height, clWhite);
  drawn.ClearFillAndEllipses(sky.Background, {1, 1, sky.Width, sky.Height}, clBlack, *sky.Disks);
  drawn.FrameRect(sky.Outline, sky.OutlineColor);
  TRaster image(width, height, copy.Clear);
  image.CopyRect(copy.Dest, drawn, copy.Source);
  return image;
}

struct TSkyRun {
  int32_t SkyWidth = 90, SkyHeight = 70;
  std::vector<TEllipseBox> Disks;
  TColor Background = 0x00405060;
  TRect Outline;
  TColor OutlineColor = Grey(30);
  TSkyDrawing Sky() const {
    return {SkyWidth, SkyHeight, Background, &Disks, Outline, OutlineColor};
  }
};

// The field's left and top and the copy's sizes, as GrabCameraFrame makes it: a field of w x h
// onto (1, 1) .. (w, h), one column and row less, its right and bottom cut to the sky.
TSkyCopy CaptureCopy(int32_t left, int32_t top, int32_t w, int32_t h, const TSkyRun& sky) {
  return {clWhite,
          {1, 1, w, h},
          {left, top, std::min(sky.SkyWidth, left + w), std::min(sky.SkyHeight, top + h)}};
}

// Random skies and fields, each run for a while as guiding runs them: the stars jitter and
// flicker, the field follows by a step, the outline is the field's, and now and then the field
// jumps, the image is written, the background changes or the stars are all new.  A copy that
// does not take its pixels one for one writes nothing and says so.
TEST(FieldDraw, EveryCopyIsTheCopyOfTheSkyDrawnWhole) {
  std::mt19937 rng(20270103);
  auto pick = [&](int32_t from, int32_t to) {
    return std::uniform_int_distribution<int32_t>(from, to)(rng);
  };
  int64_t drawn = 0, refused = 0, partly = 0;
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    TSkyRun sky;
    sky.SkyWidth = pick(8, 150);
    sky.SkyHeight = pick(8, 120);
    const int32_t w = pick(2, 60), h = pick(2, 50);
    // Mostly a field on the sky, now and then one off its left or top edge, or cut by its right
    // or bottom edge.
    auto place = [&](int32_t sky, int32_t size) {
      return pick(0, 3) == 0 ? pick(-size, sky) : pick(-2, std::max(-2, sky - size));
    };
    auto newStars = [&] {
      sky.Disks.resize(static_cast<size_t>(pick(0, 30)));
      for (TEllipseBox& d : sky.Disks) {
        const int32_t x = pick(-5, sky.SkyWidth + 5), y = pick(-5, sky.SkyHeight + 5);
        const int32_t r = pick(1, 12);
        // Now and then a flat or an empty box.
        const int32_t rx = pick(0, 9) == 0 ? pick(0, 3) : r;
        d = {x - rx, y - r, x + rx, y + r, Grey(static_cast<uint8_t>(pick(1, 255)))};
      }
    };
    newStars();
    int32_t left = place(sky.SkyWidth, w), top = place(sky.SkyHeight, h);
    TFieldDraw field;
    TRaster image(w, h, clWhite);
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", field at " << left << " " << top);
      for (TEllipseBox& d : sky.Disks) {
        const int32_t mx = pick(-2, 2), my = pick(-2, 2);
        d = {d.X1 + mx, d.Y1 + my, d.X2 + mx, d.Y2 + my,
             pick(0, 3) == 0 ? d.Color : Grey(static_cast<uint8_t>(pick(1, 255)))};
      }
      // The outline is mostly the field's, as a frame draws it, else where the field was.
      if (pick(0, 4) != 0) sky.Outline = {left, top, left + w, top + h};
      sky.OutlineColor = sky.Disks.empty() ? clBlack : sky.Disks.back().Color;
      switch (pick(0, 30)) {
        case 0:
          left = place(sky.SkyWidth, w), top = place(sky.SkyHeight, h);
          break;
        case 1:
          image.SetPixel(pick(0, w - 1), pick(0, h - 1), clBlue);
          break;
        case 2:
          sky.Background = Grey(static_cast<uint8_t>(pick(0, 255)));
          break;
        case 3:
          newStars();
          break;
        case 4:
          field.Forget();
          break;
        default:
          left += pick(-3, 3), top += pick(-3, 3);
      }
      const TSkyCopy copy = CaptureCopy(left, top, w, h, sky);
      const TRaster before = image;
      const uint64_t version = image.Version(), pixels = image.PixelsDrawn();
      if (!field.Draw(image, copy, sky.Sky())) {
        // Only a field cut by the sky's right or bottom edge is stretched.
        EXPECT_TRUE(copy.Source.Right - copy.Source.Left < w - 1 ||
                    copy.Source.Bottom - copy.Source.Top < h - 1);
        EXPECT_EQ(image.Version(), version);
        EXPECT_TRUE(SamePixels(image, before));
        ++refused;
        image = Expected(sky.Sky(), copy, w, h);  // as the copy from the drawn sky makes it
        continue;
      }
      ++drawn;
      partly += image.PixelsDrawn() - pixels < static_cast<uint64_t>(w) * h;
      ASSERT_TRUE(SamePixels(image, Expected(sky.Sky(), copy, w, h)));
    }
  }
  // The cases the table means to reach.
  EXPECT_GT(drawn, 1200);
  EXPECT_GT(refused, 100);
  EXPECT_GT(partly, drawn / 3);
}

// A frame in which one star moved a pixel and nothing else changed writes its two boxes and no
// more; one in which nothing changed writes nothing; one whose field stepped along, as guiding
// steps it, writes the stars in the field and the outline, far from the whole.
TEST(FieldDraw, AFrameWritesWhatMoved) {
  TSkyRun sky;
  sky.SkyWidth = 400, sky.SkyHeight = 300;
  for (int i = 0; i < 12; ++i) {
    const int32_t x = 40 + 27 * i, y = 30 + 19 * i;
    sky.Disks.push_back({x - 6, y - 6, x + 6, y + 6, Grey(static_cast<uint8_t>(20 * i + 10))});
  }
  const int32_t w = 300, h = 200;
  int32_t left = 30, top = 20;
  sky.Outline = {left, top, left + w, top + h};
  TFieldDraw field;
  TRaster image(w, h, clWhite);
  auto drawNow = [&] {
    const uint64_t before = image.PixelsDrawn();
    const TSkyCopy copy = CaptureCopy(left, top, w, h, sky);
    EXPECT_TRUE(field.Draw(image, copy, sky.Sky()));
    EXPECT_TRUE(SamePixels(image, Expected(sky.Sky(), copy, w, h)));
    return image.PixelsDrawn() - before;
  };
  EXPECT_GE(drawNow(), uint64_t{w} * h);  // the first copy is whole
  EXPECT_EQ(drawNow(), 0u);
  TEllipseBox& star = sky.Disks[4];
  ++star.X1, ++star.X2;
  EXPECT_LE(drawNow(), 13u * 12);  // both boxes as one, 13 x 12
  left += 2, top -= 1;
  sky.Outline = {left, top, left + w, top + h};
  sky.OutlineColor = Grey(99);
  const uint64_t stepped = drawNow();
  EXPECT_LE(stepped, 12u * 15 * 14 + 2u * (w + h));
  EXPECT_GT(stepped, 0u);
}

}  // namespace
}  // namespace orvilen
