// Stopping a frame part-way: where it may end, that it ends there like a failed frame, and that
// what it did before stays done.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orvilen/cancel.h"
#include "orvilen/capture.h"
#include "orvilen/simulation.h"
#include "simaccess.h"

namespace orvilen {
namespace {

// Whether `op` ends with TCancelled when the token cancels at its `point`-th cancel point.
bool EndsAtPoint(uint64_t point, const std::function<void()>& op) {
  TCancelToken token;
  token.CancelAtPoint(point);
  TCancelScope scope(token);
  try {
    op();
  } catch (const TCancelled&) {
    return true;
  }
  return false;
}

TEST(Cancel, PointsOutsideAScopeOrOfALiveTokenDoNothing) {
  EXPECT_NO_THROW(CancelPoint());
  TCancelToken live;
  {
    TCancelScope scope(live);
    EXPECT_NO_THROW(CancelPoint());
    TCancelToken stopped;
    stopped.Cancel();
    {
      TCancelScope inner(stopped);
      EXPECT_THROW(CancelPoint(), TCancelled);
    }
    EXPECT_NO_THROW(CancelPoint());  // the outer scope's token again
  }
  live.Cancel();
  EXPECT_NO_THROW(CancelPoint());
  EXPECT_EQ(CurrentCancelToken(), nullptr);
}

// Every loop whose work grows with an image, a disk, a box or the field answers a stop at least
// once per few milliseconds of its work: here each call does a few mebipixels, so it has to pass
// more than eight points.  A call that passes fewer would keep a stop waiting for all of it.
TEST(Cancel, LongLoopsHaveCancelPointsThroughout) {
  constexpr int32_t kW = 4096, kH = 1024;  // 4 Mi pixels: 16 bands of a mebibyte
  TRaster big(kW, kH, clBlack);
  TRaster tall(1, 8 << 20, clBlack);  // rows of one pixel share their points
  TRaster source(kW, kH, clWhite);
  TRaster lit(kW, kH, clWhite);  // one colour everywhere: the box grows to the whole frame
  TRandom random;
  TStars stars;
  GenerateStars(stars, 100000, random, 1000, 1000);
  THoldedStar held;
  struct TCase {
    std::string Name;
    std::function<void()> Op;
  };
  const std::vector<TCase> cases = {
      {"Clear", [&] { big.Clear(clWhite); }},
      {"Clear narrow", [&] { tall.Clear(clWhite); }},
      {"FillRect",
       [&] {
         big.FillRect({0, 0, kW, kH}, clWhite);
       }},
      {"FillRect narrow",
       [&] {
         tall.FillRect({0, 0, 1, 8 << 20}, clWhite);
       }},
      {"Ellipse", [&] { big.Ellipse(-100, -100, kW + 100, kH + 100, clWhite); }},
      {"ClearFillAndEllipses",
       [&] {
         big.ClearFillAndEllipses(clBlue, {1, 1, kW, kH}, clBlack, {{0, 0, kW, kH, clBlue}});
       }},
      {"ClearFillAndEllipses many",
       [&] {
         std::vector<TEllipseBox> boxes(TRaster::kRowByRowBoxes + 1, {0, 0, 2, 2, clBlue});
         boxes.push_back({0, 0, kW, kH, clBlue});
         big.ClearFillAndEllipses(clBlue, {1, 1, kW, kH}, clBlack, boxes);
       }},
      {"CopyRect",
       [&] {
         big.CopyRect({0, 0, kW, kH}, source, {0, 0, kW, kH});
       }},
      {"ClearAndCopyRect",
       [&] {
         big.ClearAndCopyRect(clBlue, {0, 0, kW, kH}, source, {1, 1, 2, 2});
       }},
      {"GrowBox",
       [&] {
         GrowBox(lit, {kW / 2, kH / 2}, clWhite);
       }},
      {"ExtractObject",
       [&] {
         ExtractObject(lit, {kW / 2, kH / 2}, held);
       }},
      {"MoveStars", [&] { MoveStars(stars, 5, 20, random, 1000, 1000); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(EndsAtPoint(8, c.Op));
    EXPECT_NO_THROW(c.Op());  // and without a scope it runs to its end
  }
}

class CancelledFrame : public testing::TestWithParam<int32_t> {};

// A frame stopped at each of its points in turn ends there and keeps what it did: the stars it
// moved are moved as in the whole frame, the others are not, and guiding is left as it was or
// as the whole frame leaves it.  Past its last point the frame is the whole frame.
TEST_P(CancelledFrame, KeepsWhatItDidAtEveryPoint) {
  const int32_t stars = GetParam();
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit2, stars);
  controls.SetValue(TControl::cxSpinEdit3, 300);
  controls.SetValue(TControl::cxSpinEdit4, 200);
  controls.SetValue(TControl::camera_h, 120);
  controls.SetValue(TControl::camera_v, 90);
  TRecordingTimer timer;
  TSimulation start(controls, timer, [] { return 777u; });
  start.Start();
  // Hold the brightest pixel in the camera's field, so the guiding step runs too.
  start.DrawSky();
  start.DrawCamera();
  start.CaptureAt({60, 45});
  for (int32_t y = 1; y < 90 && !start.StarHolded(); ++y)
    for (int32_t x = 1; x < 120 && !start.StarHolded(); ++x)
      if (start.CameraImage.Pixel(x, y) != clBlack && start.CameraImage.Pixel(x, y) != clBlue)
        start.CaptureAt({x, y});
  ASSERT_TRUE(start.StarHolded());

  TControlTable wholeControls = controls;
  TSimulation whole(wholeControls, timer);
  auto copyState = [&](TSimulation& to) { TSimulationTestAccess::CopyRun(start, to); };
  copyState(whole);
  whole.Frame();

  // Every point while they are few, then ever wider steps through a field drawn star by star.
  bool completed = false;
  uint64_t point = 1, tried = 0;
  for (; !completed && tried < 400; point = point < 64 ? point + 1 : point * 5 / 4, ++tried) {
    TControlTable partControls = controls;
    TSimulation part(partControls, timer);
    copyState(part);
    completed = !EndsAtPoint(point, [&] { part.Frame(); });
    size_t moved = 0;
    while (moved < part.Stars().size() && part.Stars()[moved] == whole.Stars()[moved]) ++moved;
    for (size_t i = moved; i < part.Stars().size(); ++i)
      ASSERT_EQ(part.Stars()[i], start.Stars()[i]) << "point " << point << ", star " << i;
    const bool guided = partControls.CommittedValue(TControl::GidErrorH).has_value();
    if (guided) {
      EXPECT_EQ(partControls.CommittedValue(TControl::camera_pos_h),
                wholeControls.CommittedValue(TControl::camera_pos_h));
      EXPECT_EQ(partControls.CommittedValue(TControl::GidErrorV),
                wholeControls.CommittedValue(TControl::GidErrorV));
    } else {
      EXPECT_EQ(partControls.CommittedValue(TControl::camera_pos_h),
                controls.CommittedValue(TControl::camera_pos_h));
    }
    if (completed) {
      EXPECT_EQ(part.Stars(), whole.Stars());
      EXPECT_TRUE(guided);
      EXPECT_EQ(part.HoldedStar().Pixels, whole.HoldedStar().Pixels);
      EXPECT_EQ(part.StarHolded(), whole.StarHolded());
      EXPECT_EQ(std::vector<uint32_t>(part.SkyImage.Bits(), part.SkyImage.Bits() + 300 * 200),
                std::vector<uint32_t>(whole.SkyImage.Bits(), whole.SkyImage.Bits() + 300 * 200));
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(tried, 4u);  // the frame had points in its sky, its stars, its camera and its guiding
}

// Below and above the number of stars that are drawn row by row.
INSTANTIATE_TEST_SUITE_P(Fields, CancelledFrame,
                         testing::Values(40, static_cast<int32_t>(TRaster::kRowByRowBoxes) + 5000));

// The frame runs on one thread and is stopped from another, as the window does it.
TEST(Cancel, AFrameOnAnotherThreadStopsWhenCancelled) {
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit2, 2000);
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 5u; });
  sim.Start();
  TCancelToken token;
  std::atomic<int> frames{0};
  std::atomic<bool> cancelled{false};
  std::thread worker([&] {
    TCancelScope scope(token);
    try {
      for (;;) {
        sim.Frame();
        frames.fetch_add(1);
      }
    } catch (const TCancelled&) {
      cancelled = true;
    }
  });
  while (frames.load() < 2) std::this_thread::yield();
  token.Cancel();
  worker.join();
  EXPECT_TRUE(cancelled);
  EXPECT_NO_THROW(sim.Frame());  // and the next frame, outside the scope, is whole
}

}  // namespace
}  // namespace orvilen
