// The kept sky: every sky it draws has exactly the pixels of one drawn whole, it writes only
// where the sky changed while the raster holds what it kept, and it says where that was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/keptsky.h"
#include "orvilen/raster.h"
#include "pixel_checks.h"

namespace orvilen {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr TColor kBackground = 0x00405060;
constexpr TColor kInk = 0x000000FF;

// A few disks, the last one the brightest, and the camera's outline around the middle.
struct TSky {
  TColor Background = kBackground;
  std::vector<TEllipseBox> Disks = {
      {10, 10, 16, 16, Grey(90)}, {30, 20, 35, 25, Grey(160)}, {50, 30, 58, 38, Grey(250)}};
  TRect Outline{20, 12, 44, 36};
  TColor OutlineColor = Grey(250);
};

TRaster DrawnWhole(const TSky& s, bool outline = true) {
  TRaster r(kWidth, kHeight, clWhite);
  r.ClearFillAndEllipses(s.Background, {1, 1, kWidth, kHeight}, clBlack, s.Disks);
  if (outline) r.FrameRect(s.Outline, s.OutlineColor);
  return r;
}

void Draw(TKeptSky& kept, TRaster& sky, const TSky& s) {
  kept.Draw(sky, s.Background, s.Disks, s.OutlineColor, [&] {
    sky.FrameRect(s.Outline, s.OutlineColor);
    return s.Outline;
  });
}

// A kept sky that has drawn `first` into its raster.
struct TKeptRun {
  explicit TKeptRun(const TSky& first) : Sky(kWidth, kHeight, clWhite) { Draw(Kept, Sky, first); }
  TKeptSky Kept;
  TRaster Sky;
};

struct TChange {
  const char* Name;
  std::function<void(TSky&)> Apply;
  bool Partly;  // whether the kept sky draws only what changed
};

// From the first sky to a second one, drawn through the kept sky: the pixels of the second drawn
// whole; where the redraw was partial, a note that covers every changed pixel; and every pixel
// other than black inside the lit rectangles.
TEST(KeptSky, EverySkyIsTheSkyDrawnWholeAndTheNoteCoversItsChanges) {
  const std::vector<TChange> changes = {
      {"nothing", [](TSky&) {}, true},
      {"a disk steps by a pixel", [](TSky& s) { s.Disks[0].X1++, s.Disks[0].X2++; }, true},
      {"a disk jumps across the sky",
       [](TSky& s) {
         s.Disks[1] = {2, 38, 8, 44, s.Disks[1].Color};
       },
       true},
      {"a disk grows",
       [](TSky& s) {
         s.Disks[2] = {48, 28, 60, 40, s.Disks[2].Color};
       },
       true},
      {"a disk leaves the sky",
       [](TSky& s) {
         s.Disks[0] = {-20, -20, -10, -10, Grey(90)};
       },
       true},
      {"the outline moves",
       [](TSky& s) {
         s.Outline = {22, 13, 46, 37};
       },
       true},
      {"the outline takes another colour", [](TSky& s) { s.OutlineColor = Grey(7); }, true},
      {"the outline moves partly off the sky",
       [](TSky& s) {
         s.Outline = {50, -5, 80, 20};
       },
       true},
      {"a disk is added",
       [](TSky& s) {
         s.Disks.push_back({5, 30, 9, 34, Grey(60)});
       },
       true},
      {"a disk is gone", [](TSky& s) { s.Disks.pop_back(); }, true},
      {"a new background", [](TSky& s) { s.Background = 0x00102030; }, false},
      {"disks over most of the sky",
       [](TSky& s) {
         s.Disks[0] = {0, 0, 60, 46, Grey(30)};
       },
       false},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    const TSky first;
    TKeptRun run(first);
    ASSERT_TRUE(SamePixels(run.Sky, DrawnWhole(first)));
    TSky second = first;
    change.Apply(second);
    const TRaster before = run.Sky;
    Draw(run.Kept, run.Sky, second);
    EXPECT_TRUE(SamePixels(run.Sky, DrawnWhole(second)));
    EXPECT_TRUE(run.Kept.Holds(run.Sky));
    const std::vector<TRect>* note = run.Sky.ChangesSince(before.Version());
    EXPECT_EQ(note != nullptr, change.Partly);
    if (note) {
      EXPECT_TRUE(ChangedOnlyIn(before, run.Sky, *note));
    }
    const TRaster black(kWidth, kHeight, clBlack);
    EXPECT_TRUE(ChangedOnlyIn(black, run.Sky, run.Kept.Lit()));
  }
}

// Partial means partial: a pixel set behind the raster's back, far from every change, outlives
// the next sky.  Any write the raster knows of voids what is kept and the next sky is whole; a
// read does not.
TEST(KeptSky, OnlyAWriteVoidsTheKeptSky) {
  const std::vector<std::pair<const char*, std::function<void(TRaster&)>>> touches = {
      {"read", [](TRaster& r) { (void)r.Row(5)[5], (void)r.Bits()[0]; }},
      {"SetPixel", [](TRaster& r) { r.SetPixel(60, 44, kInk); }},
      {"WritableRow", [](TRaster& r) { (void)r.WritableRow(3); }},
      {"WritableBits", [](TRaster& r) { (void)r.WritableBits(); }},
      {"FillRect",
       [](TRaster& r) {
         r.FillRect({60, 44, 61, 45}, kInk);
       }},
  };
  for (const auto& [name, touch] : touches) {
    SCOPED_TRACE(name);
    TSky sky;
    TKeptRun run(sky);
    touch(run.Sky);
    const bool read = std::string(name) == "read";
    EXPECT_EQ(run.Kept.Holds(run.Sky), read);
    Poke(run.Sky, 4, 40);
    sky.Disks[1].Y1++;
    Draw(run.Kept, run.Sky, sky);
    EXPECT_EQ(run.Sky.Pixel(4, 40), read ? clBlue : clBlack);
    if (!read) {
      EXPECT_TRUE(SamePixels(run.Sky, DrawnWhole(sky)));
    }
  }
  // Forget voids it too.
  TSky sky;
  TKeptRun run(sky);
  Poke(run.Sky, 4, 40);
  run.Kept.Forget();
  EXPECT_FALSE(run.Kept.Holds(run.Sky));
  Draw(run.Kept, run.Sky, sky);
  EXPECT_TRUE(SamePixels(run.Sky, DrawnWhole(sky)));
}

// An outline that cannot be drawn leaves the sky of the new disks without any outline, the old
// one included, whether the disks were drawn whole or only where they changed; nothing is kept.
TEST(KeptSky, AFailedOutlineLeavesTheDisksAlone) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "drawn where changed" : "drawn whole");
    TSky sky;
    TKeptRun run(sky);
    if (!kept) run.Kept.Forget();
    sky.Disks[0].Y2 += 2;
    Poke(run.Sky, 4, 40);  // outlives a sky drawn only where it changed
    EXPECT_THROW(run.Kept.Draw(run.Sky, sky.Background, sky.Disks, sky.OutlineColor,
                               []() -> TRect { throw std::runtime_error("no outline"); }),
                 std::runtime_error);
    TRaster want = DrawnWhole(sky, false);
    if (kept) Poke(want, 4, 40);
    EXPECT_TRUE(SamePixels(run.Sky, want));
    EXPECT_FALSE(run.Kept.Holds(run.Sky));
    Poke(run.Sky, 4, 40);
    Draw(run.Kept, run.Sky, sky);
    EXPECT_TRUE(SamePixels(run.Sky, DrawnWhole(sky)));
  }
}

}  // namespace
}  // namespace orvilen
