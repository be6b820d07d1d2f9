// Frames redraw only where the picture changed; whatever happens between frames, the images must
// hold exactly what a frame drawn whole would give.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "orvilen/controls.h"
#include "orvilen/simulation.h"
#include "pixel_checks.h"
#include "simaccess.h"
#include "support.h"

namespace orvilen {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// One run: a simulation that keeps what it drew, or one made to draw everything whole.
struct TRunUnderTest {
  explicit TRunUnderTest(bool whole) : Whole(whole), Sim(Controls, Timer, [] { return 4321u; }) {
    SetSmallField(Controls);
  }
  // Runs a step the way the window does: a failure ends it, with what was done left done.
  template <typename F>
  std::string Step(F&& step) {
    if (Whole) Sim.ForgetKeptPixels();
    return ErrorOf(step);
  }
  bool Whole;
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim;
};

void ExpectSame(const TRaster& kept, const TRaster& whole, const char* what, int step) {
  ASSERT_TRUE(SamePixels(kept, whole)) << what << " at step " << step;
}

// Long random runs of frames among everything that can change a pixel between them: Start at
// other sizes, camera moves and resizes, hold moves, a new clear colour, captures, stars edited
// or pushed to overflow, positions that make a frame fail part-way, and writes into the images.
TEST(KeptPixels, RandomRunsMatchFramesDrawnWhole) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    TRunUnderTest kept(false), whole(true);
    uint32_t state = seed * 2654435761u;
    auto next = [&](int32_t lo, int32_t hi) {
      state = state * 1664525u + 1013904223u;
      return lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (TRunUnderTest* r : {&kept, &whole}) r->Sim.Start();
    for (int step = 0; step < 1500; ++step) {
      const int32_t kind = next(0, 99);
      const int32_t a = next(-40, 300), b = next(-40, 220), c = next(1, 255);
      auto act = [&](TRunUnderTest& r) {
        return r.Step([&] {
          TSimulation& sim = r.Sim;
          if (kind < 60) {
            sim.Frame();
          } else if (kind < 63) {
            r.Controls.SetValue(TControl::cxSpinEdit3, a < 1 ? 1 : a);
            r.Controls.SetValue(TControl::cxSpinEdit4, b < 1 ? 1 : b);
            r.Controls.SetValue(TControl::cxSpinEdit2, c % 40);
            sim.Start();
          } else if (kind < 66) {
            r.Controls.SetValue(TControl::camera_pos_h, a);
            r.Controls.SetValue(TControl::camera_pos_v, b);
          } else if (kind < 70) {
            // A step of a few pixels, as guiding makes.
            const int32_t h = Committed(r.Controls, TControl::camera_pos_h);
            const int32_t v = Committed(r.Controls, TControl::camera_pos_v);
            if (h > -kMax && h < kMax - 4)
              r.Controls.SetValue(TControl::camera_pos_h, h + a % 5 - 2);
            if (v > -kMax && v < kMax - 4)
              r.Controls.SetValue(TControl::camera_pos_v, v + b % 5 - 2);
          } else if (kind < 73) {
            r.Controls.SetValue(TControl::camera_h, a < 1 ? 1 : a);
            r.Controls.SetValue(TControl::camera_v, b < 1 ? 1 : b);
          } else if (kind < 78) {
            r.Controls.SetValue(TControl::hold_h, a / 2);
            r.Controls.SetValue(TControl::hold_v, b / 2);
          } else if (kind < 80) {
            sim.SetBackground(Grey(static_cast<uint8_t>(c)));
          } else if (kind < 86) {
            sim.CaptureAtHoldPoint();
          } else if (kind < 90) {
            if (!sim.Stars().empty()) {
              TStar& star =
                  TSimulationTestAccess::Stars(sim)[static_cast<size_t>(c) % sim.Stars().size()];
              star.X = a;
              star.Y = b;
              star.Radius = c % 30 + 1;
            }
          } else if (kind < 92) {
            if (!TSimulationTestAccess::Stars(sim).empty())
              TSimulationTestAccess::Stars(sim).front().X = kMax - c % 3;  // the disk overflows
          } else if (kind < 94) {
            r.Controls.SetValue(TControl::camera_pos_h, kMax - c);  // the outline overflows
          } else if (kind < 95) {
            r.Controls.SetValue(TControl::hold_h, kMax - 20);  // the marker overflows
          } else if (kind < 97) {
            sim.SkyImage.SetPixel(a, b, Grey(static_cast<uint8_t>(c)));
          } else if (kind < 98) {
            if (!sim.CameraImage.Empty()) sim.CameraImage.WritableRow(0)[0] = 0xFF123456u;
          } else {
            TSimulationTestAccess::CaptureFrame(sim).SetPixel(a / 2, b / 2, clBlack);
          }
        });
      };
      const std::string keptError = act(kept), wholeError = act(whole);
      ASSERT_EQ(keptError, wholeError) << "step " << step;
      ExpectSame(kept.Sim.SkyImage, whole.Sim.SkyImage, "sky", step);
      ExpectSame(kept.Sim.CameraImage, whole.Sim.CameraImage, "camera", step);
      ExpectSame(kept.Sim.CaptureFrame(), whole.Sim.CaptureFrame(), "capture frame", step);
      ExpectSame(kept.Sim.ObjectImage, whole.Sim.ObjectImage, "object", step);
      ASSERT_EQ(kept.Sim.StarHolded(), whole.Sim.StarHolded()) << "step " << step;
      ASSERT_EQ(Committed(kept.Controls, TControl::camera_pos_h),
                Committed(whole.Controls, TControl::camera_pos_h))
          << "step " << step;
    }
  }
}

// A run of one star that stays where it is.
void StartWithOneStar(TRunUnderTest& run, const TStar& star) {
  run.Controls.SetValue(TControl::cxSpinEdit2, 1);
  run.Controls.SetValue(TControl::cxSpinEdit5, 0);
  run.Sim.Start();
  TSimulationTestAccess::Stars(run.Sim) = {star};
}

// The runs above compare with frames drawn whole only if the kept path is taken at all: a pixel
// set behind the raster's back, far from every change, outlives a frame that redraws only what
// changed, and no frame drawn whole.
TEST(KeptPixels, AFrameRedrawsOnlyWhatChanged) {
  TRunUnderTest run(false);
  StartWithOneStar(run, {200, 150, 3, 99});
  run.Sim.Frame();
  run.Sim.Frame();
  Poke(run.Sim.SkyImage, 100, 100);
  Poke(run.Sim.CameraImage, 30, 70);
  run.Sim.Frame();
  EXPECT_EQ(run.Sim.SkyImage.Pixel(100, 100), clBlue);
  EXPECT_EQ(run.Sim.CameraImage.Pixel(30, 70), clBlue);
  run.Sim.ForgetKeptPixels();
  run.Sim.Frame();
  EXPECT_EQ(run.Sim.SkyImage.Pixel(100, 100), clBlack);
  EXPECT_EQ(run.Sim.CameraImage.Pixel(30, 70), clBlack);
}

// A camera that moves, as guiding moves it, copies again only where its old or new field is not
// black: a pixel set far from the star, the outline and the marker outlives the move, in the
// camera image and in the capture frame, and no copy made whole.
TEST(KeptPixels, AMovedCameraCopiesOnlyWhatIsNotBlack) {
  TRunUnderTest run(false);
  StartWithOneStar(run, {120, 60, 3, 99});  // inside the camera's field, clear of the marker
  run.Sim.Frame();
  run.Sim.CaptureAtHoldPoint();
  Poke(run.Sim.CameraImage, 30, 70);
  Poke(run.Sim.CaptureFrame(), 100, 20);
  run.Controls.SetValue(TControl::camera_pos_h, 43);
  run.Controls.SetValue(TControl::camera_pos_v, 28);
  run.Sim.Frame();
  run.Sim.CaptureAtHoldPoint();
  EXPECT_EQ(run.Sim.CameraImage.Pixel(30, 70), clBlue);
  EXPECT_EQ(run.Sim.CaptureFrame().Pixel(100, 20), clBlue);
  // The star moved within both, by the camera's step: camera pixel (x, y) shows sky pixel
  // (43 + x - 1, 28 + y - 1).
  const TColor star = run.Sim.SkyImage.Pixel(120, 60);
  EXPECT_NE(star, clBlack);
  EXPECT_EQ(run.Sim.CameraImage.Pixel(120 - 43 + 1, 60 - 28 + 1), star);
  EXPECT_EQ(run.Sim.CaptureFrame().Pixel(120 - 43 + 1, 60 - 28 + 1), star);
  run.Sim.ForgetKeptPixels();
  run.Sim.Frame();
  run.Sim.CaptureAtHoldPoint();
  EXPECT_EQ(run.Sim.CameraImage.Pixel(30, 70), clBlack);
  EXPECT_EQ(run.Sim.CaptureFrame().Pixel(100, 20), clBlack);
}

}  // namespace
}  // namespace orvilen
