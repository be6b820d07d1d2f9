// A field of the sky kept in an image: every copy has exactly the pixels of one made whole, and a
// copy recopies only where the sky changed, or, for a field that moved, where the old or the new
// copy is not black.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/fieldcopy.h"
#include "orvilen/keptsky.h"
#include "orvilen/raster.h"
#include "pixel_checks.h"

namespace orvilen {
namespace {

constexpr int32_t kSkyWidth = 100, kSkyHeight = 80;
// As the camera view copies: one pixel narrower and shorter than its field, from (1, 1) on.
constexpr int32_t kWidth = 41, kHeight = 31;
constexpr TColor kClear = 0x00405060;
constexpr TPoint kField{30, 25};

TSkyCopy CopyAt(TPoint at, TColor clear = kClear) {
  return {clear, {1, 1, kWidth, kHeight}, {at.X, at.Y, at.X + kWidth, at.Y + kHeight}};
}

TRaster MadeWhole(const TRaster& sky, const TSkyCopy& copy) {
  TRaster r(kWidth, kHeight, copy.Clear);
  r.CopyRect(copy.Dest, sky, copy.Source);
  return r;
}

// A sky drawn through its kept state, with two disks in the field and two outside it, the
// camera's outline around the field, and an image that holds a kept copy of the field.
struct TCopyRun {
  TCopyRun() {
    DrawSky();
    CopyField(Copy);
  }
  void DrawSky() {
    KeptSky.Draw(Sky, kClear, Disks, Grey(250), [&] {
      Sky.FrameRect(Outline, Grey(250));
      return Outline;
    });
  }
  // A copy made whole, kept as the start of a case.
  void StartAt(TPoint at) {
    Field.Forget();
    CopyField(CopyAt(at));
  }
  void CopyField(const TSkyCopy& copy, std::span<const TRect> drawnOver = {}) {
    Field.Draw(Image, copy, Sky, KeptSky);
    Field.Keep(Image, drawnOver);
  }
  std::vector<TEllipseBox> Disks = {{35, 30, 41, 36, Grey(120)},
                                    {50, 40, 58, 48, Grey(200)},
                                    {5, 5, 11, 11, Grey(90)},
                                    {80, 60, 88, 68, Grey(250)}};
  TRect Outline{kField.X, kField.Y, kField.X + kWidth, kField.Y + kHeight};
  TKeptSky KeptSky;
  TRaster Sky{kSkyWidth, kSkyHeight, clWhite};
  TSkyCopy Copy = CopyAt(kField);
  TFieldCopy Field;
  TRaster Image{kWidth, kHeight, clWhite};
};

// Whether the next copy must write only some rectangles, must be made whole, or may do either
// as it finds cheaper.
enum class TWrites { Some, Whole, Either };

struct TCase {
  const char* Name;
  // Changes the sky, the image or the copy wanted next.
  std::function<void(TCopyRun&, TSkyCopy&)> Change;
  TWrites Writes;
};

TEST(FieldCopy, EveryCopyIsTheCopyMadeWholeAndTheNoteCoversItsChanges) {
  auto moveDisk = [](TCopyRun& run) {
    run.Disks[0].X1 += 2, run.Disks[0].X2 += 2;
    run.DrawSky();
  };
  auto moveField = [](TCopyRun& run, TSkyCopy& next, int32_t dx, int32_t dy) {
    run.Outline = {run.Outline.Left + dx, run.Outline.Top + dy, run.Outline.Right + dx,
                   run.Outline.Bottom + dy};
    run.DrawSky();
    next = CopyAt({kField.X + dx, kField.Y + dy});
  };
  // From a copy made whole at one place to the copy at the next.
  auto step = [](TPoint from, TPoint to) {
    return [=](TCopyRun& run, TSkyCopy& next) {
      run.StartAt(from);
      next = CopyAt(to);
    };
  };
  const std::vector<TCase> cases = {
      {"the same field of the same sky", [](TCopyRun&, TSkyCopy&) {}, TWrites::Some},
      {"the same field, a disk moved", [&](TCopyRun& run, TSkyCopy&) { moveDisk(run); },
       TWrites::Some},
      {"a guiding step", [&](TCopyRun& run, TSkyCopy& next) { moveField(run, next, 2, -1); },
       TWrites::Some},
      {"a guiding step and a disk moved",
       [&](TCopyRun& run, TSkyCopy& next) {
         moveDisk(run);
         moveField(run, next, -1, 2);
       },
       TWrites::Some},
      {"a field that moved but a sky written since it was kept",
       [&](TCopyRun& run, TSkyCopy& next) {
         next = CopyAt({kField.X + 1, kField.Y});
         run.Sky.SetPixel(60, 35, Grey(77));
       },
       TWrites::Whole},
      {"a step after a copy of a sky written behind its kept state",
       [](TCopyRun& run, TSkyCopy& next) {
         run.Sky.SetPixel(45, 45, Grey(77));
         run.CopyField(run.Copy);
         run.DrawSky();
         next = CopyAt({kField.X + 1, kField.Y});
       },
       TWrites::Whole},
      {"the same field of a sky written since it was kept",
       [](TCopyRun& run, TSkyCopy&) { run.Sky.SetPixel(45, 45, Grey(77)); }, TWrites::Whole},
      // Guiding steps where the field crosses the sky's edges, each from a copy kept there.
      {"a step across the sky's left and top edges", step({-3, -2}, {-1, 0}), TWrites::Some},
      {"a step across the sky's right and bottom edges", step({62, 52}, {63, 51}), TWrites::Some},
      {"a step of a field cut at the sky's right and bottom, enlarged onto the image",
       [](TCopyRun& run, TSkyCopy& next) {
         run.Field.Forget();
         next.Source = {65, 55, kSkyWidth, kSkyHeight};
         run.CopyField(next);
         next.Source.Left = 66;
       },
       TWrites::Some},
      {"a jump off the sky",
       [](TCopyRun&, TSkyCopy& next) {
         next = CopyAt({200, 200});
       },
       TWrites::Either},
      {"a step off the sky", step({99, 79}, {100, 80}), TWrites::Either},
      {"an empty field",
       [](TCopyRun&, TSkyCopy& next) {
         next.Source = {40, 30, 40, 30};
       },
       TWrites::Either},
      {"a new clear colour", [](TCopyRun&, TSkyCopy& next) { next = CopyAt(kField, Grey(9)); },
       TWrites::Whole},
      {"an image written since the copy was kept",
       [](TCopyRun& run, TSkyCopy&) { run.Image.SetPixel(20, 20, Grey(3)); }, TWrites::Whole},
      {"an image written and kept again with no copy between",
       [](TCopyRun& run, TSkyCopy&) {
         run.Image.SetPixel(20, 20, Grey(3));
         run.Field.Keep(run.Image, {});
       },
       TWrites::Whole},
      {"a copy forgotten",
       [](TCopyRun& run, TSkyCopy&) {
         Poke(run.Image, 20, 20);
         run.Field.Forget();
       },
       TWrites::Whole},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCopyRun run;
    ASSERT_TRUE(SamePixels(run.Image, MadeWhole(run.Sky, run.Copy)));
    TSkyCopy next = run.Copy;
    c.Change(run, next);
    const TRaster before = run.Image;
    run.CopyField(next);
    EXPECT_TRUE(SamePixels(run.Image, MadeWhole(run.Sky, next)));
    const std::vector<TRect>* note = run.Image.ChangesSince(before.Version());
    EXPECT_EQ(note != nullptr, run.Field.Recopied() != nullptr);
    if (c.Writes != TWrites::Either) {
      EXPECT_EQ(note != nullptr, c.Writes == TWrites::Some);
    }
    if (note) {
      EXPECT_TRUE(ChangedOnlyIn(before, run.Image, *note));
    }
  }
}

// A field that moves writes only where the old or the new copy may be other than black: a pixel
// set behind the image's back where both are black survives the move, one on a disk is made
// again, and a copy made whole leaves neither.
TEST(FieldCopy, AMovedFieldRecopiesOnlyWhatIsNotBlack) {
  TCopyRun run;
  const TPoint black{10, 20}, onDisk{8, 8};  // image pixels: sky (39, 44) and (37, 32)
  ASSERT_EQ(run.Image.Pixel(black.X, black.Y), clBlack);
  ASSERT_NE(run.Image.Pixel(onDisk.X, onDisk.Y), clBlack);
  Poke(run.Image, black.X, black.Y);
  Poke(run.Image, onDisk.X, onDisk.Y);
  const TSkyCopy moved = CopyAt({kField.X + 1, kField.Y + 1});
  run.CopyField(moved);
  ASSERT_NE(run.Field.Recopied(), nullptr);
  EXPECT_EQ(run.Image.Pixel(black.X, black.Y), clBlue);
  EXPECT_EQ(run.Image.Pixel(onDisk.X, onDisk.Y),
            MadeWhole(run.Sky, moved).Pixel(onDisk.X, onDisk.Y));
  run.Field.Forget();
  run.CopyField(moved);
  EXPECT_TRUE(SamePixels(run.Image, MadeWhole(run.Sky, moved)));
}

// What the caller draws over a copy and names to Keep is made again by the next copy, and the
// note of that copy names it with what was drawn over it anew.
TEST(FieldCopy, WhatWasDrawnOverTheCopyIsMadeAgain) {
  TCopyRun run;
  const std::vector<TRect> marker = {{5, 12, 30, 15}};
  const std::vector<TRect> nextMarker = {{6, 12, 31, 15}};
  run.Field.Draw(run.Image, run.Copy, run.Sky, run.KeptSky);
  run.Image.FillRect(marker[0], clBlue);
  run.Field.Keep(run.Image, marker);

  const TRaster before = run.Image;
  run.Field.Draw(run.Image, run.Copy, run.Sky, run.KeptSky);
  ASSERT_NE(run.Field.Recopied(), nullptr);
  EXPECT_TRUE(SamePixels(run.Image, MadeWhole(run.Sky, run.Copy)));
  run.Image.FillRect(nextMarker[0], clBlue);
  run.Field.Keep(run.Image, nextMarker);
  const std::vector<TRect>* note = run.Image.ChangesSince(before.Version());
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(ChangedOnlyIn(before, run.Image, *note));
}

}  // namespace
}  // namespace orvilen
