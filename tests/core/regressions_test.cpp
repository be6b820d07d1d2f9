// Inputs that once broke the program, each in the smallest form that showed the fault.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/capture.h"
#include "orvilen/memory.h"
#include "orvilen/simulation.h"

#include "support.h"

namespace orvilen {
namespace {

struct TThinCase {
  const char* Name;
  int32_t Width, Height;
};

// Found by fuzzing the run: a capture at the hold point (1, 1) before the first Start, with a
// camera of 2 x 200000 (or 200000 x 2).  The frame is the button-face colour but for white
// column 0 and row 0, so the box grows one row (column) per pass over the whole frame while its
// far edge stays free of the colour; re-reading that whole edge at every pass made the capture
// take minutes.  The box and the template must come out all the same, in time that grows with
// the frame, not with its square.
TEST(Regression, ACaptureOverAThinFrameTakesTheWholeFrame) {
  for (const TThinCase& c :
       {TThinCase{"2 x 200000", 2, 200000}, TThinCase{"200000 x 2", 200000, 2}}) {
    SCOPED_TRACE(c.Name);
    TControlTable controls;
    TRecordingTimer timer;
    TSimulation sim(controls, timer, [] { return 1u; });
    controls.SetValue(TControl::camera_h, c.Width);
    controls.SetValue(TControl::camera_v, c.Height);
    EXPECT_EQ(ErrorOf([&] { sim.CaptureAtHoldPoint(); }), "<no error>");
    ASSERT_TRUE(sim.StarHolded());
    EXPECT_EQ(sim.HoldedStar().X, 0);
    EXPECT_EQ(sim.HoldedStar().Y, 0);
    // Column 0 and row 0 are white, everything else the colour; Right = W and Bottom = H.
    ASSERT_EQ(sim.HoldedStar().Pixels.size(), static_cast<size_t>(c.Height) + 1);
    ASSERT_EQ(sim.HoldedStar().Pixels[0].size(), static_cast<size_t>(c.Width) + 1);
    EXPECT_EQ(sim.HoldedStar().Pixels[0][1], 0u);
    EXPECT_EQ(sim.HoldedStar().Pixels[1][1], kDefaultButtonFace);
    EXPECT_EQ(sim.HoldedStar().Pixels[c.Height - 1][c.Width - 1], kDefaultButtonFace);
    EXPECT_EQ(sim.HoldedStar().Pixels[c.Height][c.Width], 0u);
  }
}

// A template is one heap block per row: a row of two cells costs its vector and a heap chunk of
// 32 bytes, seven times the eight bytes of its cells.  Counting only the cells let a camera of
// 1 x 700000000 pass the check with a template that needs some 40 GiB, which the kernel answers
// by killing the program.  A template that is made must fit the limit by what it really costs.
TEST(Regression, ATemplateIsCheckedForWhatItsRowsReallyCost) {
  constexpr int32_t kRows = 100000;
  TLimitGuard limit(1 << 20);  // the frame of 1 x 100000 (400 KiB) fits, the template does not
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 1u; });
  controls.SetValue(TControl::camera_h, 1);
  controls.SetValue(TControl::camera_v, kRows);
  controls.SetValue(TControl::hold_h, 0);  // the frame is column 0 alone, all white
  const std::string error = ErrorOf([&] { sim.CaptureAtHoldPoint(); });
  if (error == "<no error>") {
    ASSERT_FALSE(sim.HoldedStar().Pixels.empty());
    const uint64_t rowBytes =
        sizeof(std::vector<TColor>) + HeapFootprint(sim.HoldedStar().Pixels[0].size() * 4);
    EXPECT_LE(sim.HoldedStar().Pixels.size() * rowBytes, AllocationLimit())
        << "a template of " << sim.HoldedStar().Pixels.size() << " rows passed the check";
  } else {
    EXPECT_EQ(error, kOutOfMemory);
    EXPECT_TRUE(sim.HoldedStar().Pixels.empty());
  }
}

uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Found by the soak under AddressSanitizer: a camera of 2147483647 x 1 passed the check as an
// image of 8 GiB, and the copy of its resize then took a second 8 GiB, unchecked, for a column
// map of one 32-bit entry per column; with two rows or more the camera image kept that map for
// every frame's copy.  On a 24 GiB machine that left nothing for the next image and froze the
// window.  Whatever a copy needs beside the image must be checked too, or not be needed.
TEST(Regression, AWideImageTakesLittleMoreThanItsPixels) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap's own figures are not kept under AddressSanitizer";
#endif
  constexpr int64_t kWidth = 6000000;  // two rows, 48 MB of pixels
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 1u; });
  controls.SetValue(TControl::camera_h, kWidth);
  controls.SetValue(TControl::camera_v, 2);
  const uint64_t before = HeapInUse();
  ASSERT_EQ(ErrorOf([&] { sim.Start(); }), "<no error>");
  ASSERT_EQ(ErrorOf([&] { sim.Frame(); }), "<no error>");
  ASSERT_EQ(sim.CameraImage.Width(), kWidth);
  // The camera image, and the sky growing from the view's size to 1000 x 800.
  const uint64_t images = kWidth * 2 * 4 + (1000 * 800 - 643 * 380) * 4;
  EXPECT_LE(HeapInUse() - before, images + images / 8);
}

// Found while trying the largest star field: 134217727 stars pass the check as a field of 2 GiB,
// and the sky's drawing then took per frame, unchecked, its list of disks, the list of the
// visible ones and their order, some 8 GiB more (12 GiB resident before it was stopped, the frame
// unfinished after minutes).  What a frame keeps beside the images must be checked as they are.
TEST(Regression, AFrameOfAMillionStarsTakesNoMoreThanTheLimitAllows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap's own figures are not kept under AddressSanitizer";
#endif
  TLimitGuard limit(32 << 20);  // the field of a million stars, 16 MB, fits
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 1u; });
  controls.SetValue(TControl::cxSpinEdit2, 1000000);
  ASSERT_EQ(ErrorOf([&] { sim.Start(); }), "<no error>");
  const uint64_t before = HeapInUse();
  const std::string error = ErrorOf([&] { sim.Frame(); });
  if (error != "<no error>") {
    EXPECT_EQ(error, kOutOfMemory);
  } else {
    EXPECT_LE(HeapInUse() - before, AllocationLimit());
  }
}

// Found by the soak: after a run with a 6000 x 6000 camera and a return to the defaults, the
// capture frame kept the storage of the largest size, some 140 MiB, for the rest of the session.
// A raster that shrinks far gives its storage back.
TEST(Regression, ARasterGivesBackTheStorageOfAFarLargerSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the heap's own figures are not kept under the sanitizers' allocators";
#endif
  TRaster frame(6000, 6000, clWhite);
  const uint64_t large = HeapInUse();
  frame.SetSize(640, 480, clWhite);
  EXPECT_EQ(frame.Pixel(639, 479), clWhite);
  EXPECT_LT(HeapInUse() + uint64_t{100} * 1024 * 1024, large);
}

}  // namespace
}  // namespace orvilen
