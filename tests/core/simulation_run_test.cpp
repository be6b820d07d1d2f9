// Start, Stop and the frame: what they read, in which order, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/memory.h"
#include "orvilen/simulation.h"

#include "simaccess.h"
#include "support.h"

namespace orvilen {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
// A colour painted over an image before a drawing call. It is neither the background, black nor a
// grey, so a pixel the call failed to write stands out.
constexpr TColor kSentinel = 0x5A5A01;

// The sizes are compared first because the loops run over a's bounds and read b at the same
// coordinates. Two empty images of equal size count as the same.
bool SamePixels(const TRaster& a, const TRaster& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

// Builds the expected field outside the simulation. The generator comes in by reference and is
// left as it stands after the last star, so a caller can compare its Seed or go on with MoveStars
// from there.
TStars HandField(TRandom& random, uint32_t seed, int32_t count, int32_t w, int32_t h) {
  random.Reseed(seed);
  TStars stars;
  GenerateStars(stars, count, random, w, h);
  return stars;
}

// Drives a real simulation through the control table, with a recording timer and a clock that a
// test sets by hand. Controls and Timer are declared before Sim because members are built in
// declaration order and Sim's constructor takes both.
class Run : public testing::Test {
 protected:
  TControlTable Controls;
  TRecordingTimer Timer;
  // Start seeds the generator with this value. The lambda reads it at call time, so a test can
  // change it between two Starts and get another field.
  uint32_t Clock = 12345;
  int ClockReads = 0;
  TSimulation Sim{Controls, Timer, [this] {
                    ++ClockReads;
                    return Clock;
                  }};

  void Set(TControl c, int64_t v) { Controls.SetValue(c, v); }
  // The committed value, not text typed into the box and still pending.
  std::optional<int64_t> Value(TControl c) const { return Controls.CommittedValue(c); }
  // A small sky keeps every Start and frame cheap.
  void Small(int32_t skyW, int32_t skyH, int32_t camW, int32_t camH, int32_t stars) {
    Set(TControl::cxSpinEdit3, skyW);
    Set(TControl::cxSpinEdit4, skyH);
    Set(TControl::camera_h, camW);
    Set(TControl::camera_v, camH);
    Set(TControl::cxSpinEdit2, stars);
  }
};

TEST_F(Run, BeforeTheFirstStartTheImagesHaveTheViewSizesInButtonFace) {
  EXPECT_FALSE(Sim.StarHolded());
  EXPECT_TRUE(Sim.Stars().empty());
  EXPECT_EQ(Sim.SkyWidth(), 0);
  EXPECT_EQ(Sim.SkyHeight(), 0);
  EXPECT_EQ(Sim.Random().Seed, 0u);
  EXPECT_FALSE(Timer.Enabled());
  // The images are held by reference, so the loop looks at the simulation's own rasters and not at
  // copies.
  const struct {
    const TRaster& Image;
    int32_t W, H;
  } images[] = {{Sim.SkyImage, 643, 380}, {Sim.CameraImage, 181, 183}, {Sim.ObjectImage, 140, 133}};
  for (const auto& i : images) {
    EXPECT_EQ(i.Image.Width(), i.W);
    EXPECT_EQ(i.Image.Height(), i.H);
    EXPECT_EQ(i.Image.Pixel(0, 0), kDefaultButtonFace);
    EXPECT_EQ(i.Image.Pixel(i.W - 1, i.H - 1), kDefaultButtonFace);
  }
}

TEST_F(Run, StartWithTheDefaults) {
  Sim.Start();
  EXPECT_EQ(Timer.Interval(), 20u);
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_EQ(ClockReads, 1);
  EXPECT_EQ(Sim.SkyWidth(), 1000);
  EXPECT_EQ(Sim.SkyHeight(), 800);
  EXPECT_EQ(Sim.SkyImage.Width(), 1000);
  EXPECT_EQ(Sim.SkyImage.Height(), 800);
  EXPECT_EQ(Sim.CameraImage.Width(), 640);
  EXPECT_EQ(Sim.CameraImage.Height(), 480);
  TRandom hand;
  // Field and final seed are both checked: equal stars with a different seed would mean that Start
  // drew extra numbers, and every later frame would then differ.
  EXPECT_EQ(Sim.Stars(), HandField(hand, 12345, 50, 1000, 800));
  EXPECT_EQ(Sim.Random().Seed, hand.Seed);
}

TEST_F(Run, StartFromAClockOfZeroGivesTheKnownFirstStar) {
  Clock = 0;
  Sim.Start();
  ASSERT_EQ(Sim.Stars().size(), 50u);
  // A literal star pins the generator itself. The other tests take their expected stars from
  // GenerateStars, the function that is under test here, so they would not notice a change in its
  // sequence.
  EXPECT_EQ(Sim.Stars()[0], (TStar{1, 26, 9, 52}));
}

struct TIntervalCase {
  int32_t Rate;
  uint32_t Interval;
};

class StartInterval : public Run, public testing::WithParamInterface<TIntervalCase> {};

// The interval is 1000 / rate with halves rounded to even, then read as unsigned. Rate 16 gives
// 62.5 and so 62, while 400 gives 2.5 and so 2. Rate -16 gives -62, which reads as 4294967296 - 62
// = 4294967234. At 2000 the quotient 0.5 goes to 0, at 1999 it is just above 0.5 and goes to 1.
TEST_P(StartInterval, IsTheRoundedQuotientReadAsUnsigned) {
  Small(10, 10, 4, 4, 0);
  Set(TControl::cxSpinEdit1, GetParam().Rate);
  Sim.Start();
  EXPECT_EQ(Timer.Interval(), GetParam().Interval);
  EXPECT_TRUE(Timer.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Rates, StartInterval,
                         testing::ValuesIn(std::vector<TIntervalCase>{
                             {50, 20},
                             {3, 333},
                             {6, 167},
                             {16, 62},
                             {400, 2},
                             {666, 2},
                             {667, 1},
                             {1999, 1},
                             {2000, 0},
                             {2001, 0},
                             {100000, 0},
                             {kMax32, 0},
                             {1, 1000},
                             {7, 143},
                             {-1, 4294966296u},
                             {-3, 4294966963u},
                             {-16, 4294967234u},
                             {-666, 4294967294u},
                             {-667, 4294967295u},
                             {-1999, 4294967295u},
                             {-2000, 0},
                             {-2001, 0},
                             {kMin32, 0},
                         }));

TEST_F(Run, EveryRateFrom667To1999GivesOneAndFrom2000Zero) {
  // A tiny sky without stars, since the loop runs Start more than 1400 times.
  Small(4, 4, 2, 2, 0);
  for (int32_t rate = 667; rate <= 2100; ++rate) {
    Set(TControl::cxSpinEdit1, rate);
    Sim.Start();
    ASSERT_EQ(Timer.Interval(), rate < 2000 ? 1u : 0u) << "rate " << rate;
  }
}

// Setting the interval to the value it already has must not count as a restart. The first two
// Starts leave it at 20, so Restarts stays 0; rate 25 then gives 1000 / 25 = 40 and one restart.
TEST_F(Run, ASecondStartReseedsAndRebuildsWithoutRestartingAnEqualPeriod) {
  Small(60, 40, 24, 18, 6);
  Sim.Start();
  Clock = 999;
  Set(TControl::cxSpinEdit3, 80);
  Set(TControl::camera_h, 30);
  Sim.Start();
  EXPECT_EQ(ClockReads, 2);
  EXPECT_EQ(Timer.Restarts, 0);
  EXPECT_TRUE(Timer.Enabled());
  TRandom hand;
  EXPECT_EQ(Sim.Stars(), HandField(hand, 999, 6, 80, 40));
  EXPECT_EQ(Sim.SkyImage.Width(), 80);
  EXPECT_EQ(Sim.CameraImage.Width(), 30);
  Set(TControl::cxSpinEdit1, 25);
  Sim.Start();
  EXPECT_EQ(Timer.Interval(), 40u);
  EXPECT_EQ(Timer.Restarts, 1);
}

// Text is typed into five boxes without being committed. Just the two sky boxes are read from
// their typed text; the rest give their committed values. A typed rate of 10 would have made the
// interval 100, and the typed count would have made nine stars.
TEST_F(Run, StartTakesTheTypedSkySizeAndOnlyThat) {
  Small(60, 40, 24, 18, 4);
  Controls.Type(TControl::cxSpinEdit3, 30);
  Controls.Type(TControl::cxSpinEdit4, 20);
  Controls.Type(TControl::cxSpinEdit1, 10);
  Controls.Type(TControl::cxSpinEdit2, 9);
  Controls.Type(TControl::camera_h, 5);
  Sim.Start();
  EXPECT_EQ(Sim.SkyWidth(), 30);
  EXPECT_EQ(Sim.SkyHeight(), 20);
  EXPECT_EQ(Sim.SkyImage.Width(), 30);
  EXPECT_EQ(Sim.SkyImage.Height(), 20);
  EXPECT_EQ(Timer.Interval(), 20u);
  EXPECT_EQ(Sim.Stars().size(), 4u);
  EXPECT_EQ(Sim.CameraImage.Width(), 24);
  // The typed text stays uncommitted.
  EXPECT_EQ(Value(TControl::cxSpinEdit3), 60);
}

TEST_F(Run, StartAndStopLeaveTheHeldObjectAlone) {
  Small(60, 40, 24, 18, 3);
  // The held object is planted directly, with a position and a pattern that no capture in this sky
  // is needed for. Start rebuilds field and images but must not release or move it.
  TSimulationTestAccess::StarHolded(Sim) = true;
  TSimulationTestAccess::HoldedStar(Sim).X = 7;
  TSimulationTestAccess::HoldedStar(Sim).Y = 8;
  TSimulationTestAccess::HoldedStar(Sim).Pixels = {{0, Grey(9)}, {0, 0}};
  const auto pixels = Sim.HoldedStar().Pixels;
  Sim.Start();
  Sim.Stop();
  EXPECT_TRUE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 7);
  EXPECT_EQ(Sim.HoldedStar().Y, 8);
  EXPECT_EQ(Sim.HoldedStar().Pixels, pixels);
}

TEST_F(Run, StopOnlyDisablesTheTimer) {
  Small(60, 40, 24, 18, 5);
  Sim.Start();
  // One frame first, so that stars, seed and images differ from what a fresh Start would leave. A
  // Stop that rebuilt something would then be seen.
  Sim.Frame();
  const TStars stars = Sim.Stars();
  const uint32_t seed = Sim.Random().Seed;
  // Copies taken by value before Stop; references would compare the images with themselves.
  const TRaster sky = Sim.SkyImage, camera = Sim.CameraImage;
  Sim.Stop();
  EXPECT_FALSE(Timer.Enabled());
  EXPECT_EQ(Timer.Interval(), 20u);
  EXPECT_EQ(Sim.Stars(), stars);
  EXPECT_EQ(Sim.Random().Seed, seed);
  EXPECT_TRUE(SamePixels(Sim.SkyImage, sky));
  EXPECT_TRUE(SamePixels(Sim.CameraImage, camera));
  // Stopping a timer that is already off must be harmless.
  Sim.Stop();
  EXPECT_FALSE(Timer.Enabled());
}

// A failing Start keeps what its earlier steps did: 1 interval, 2 seed, 3 sky size, 4 sky image,
// 5 camera image; the star field and the timer's state stay.
struct TStartFailure {
  // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
  // letters and digits.
  const char* Name;
  // Run on the control table after the new settings are in place, so it spoils one box and leaves
  // the others good.
  std::function<void(TControlTable&)> Break;
  const char* Message;
  int StepsDone;
  bool WidthTaken;  // the sky width was taken before the height failed
};

class StartFailure : public Run, public testing::WithParamInterface<TStartFailure> {};

// A first run leaves old values behind, then every setting and the clock get a new value that
// differs from the old one. Each check can thus tell whether its step ran. Stop comes in between
// so that the last check proves a failing Start does not enable the timer.
TEST_P(StartFailure, LeavesDoneWhatWasDone) {
  const auto& c = GetParam();
  Small(60, 40, 24, 18, 5);
  Clock = 111;
  Sim.Start();
  Sim.Stop();
  const TStars oldStars = Sim.Stars();
  const uint32_t oldSeed = Sim.Random().Seed;

  Small(70, 50, 30, 20, 7);
  Set(TControl::cxSpinEdit1, 25);
  Clock = 222;
  c.Break(Controls);
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), c.Message);

  EXPECT_EQ(Timer.Interval(), c.StepsDone >= 1 ? 40u : 20u);
  EXPECT_EQ(Sim.Random().Seed, c.StepsDone >= 2 ? 222u : oldSeed);
  // Width and height are taken one after the other. With a bad height StepsDone is 2 and
  // WidthTaken is true, so the width is already 70 while the height is still 40 and the sky image
  // still 60 x 40.
  EXPECT_EQ(Sim.SkyWidth(), c.StepsDone >= 3 || c.WidthTaken ? 70 : 60);
  EXPECT_EQ(Sim.SkyHeight(), c.StepsDone >= 3 ? 50 : 40);
  EXPECT_EQ(Sim.SkyImage.Width(), c.StepsDone >= 4 ? 70 : 60);
  EXPECT_EQ(Sim.SkyImage.Height(), c.StepsDone >= 4 ? 50 : 40);
  EXPECT_EQ(Sim.CameraImage.Width(), c.StepsDone >= 5 ? 30 : 24);
  EXPECT_EQ(Sim.CameraImage.Height(), c.StepsDone >= 5 ? 20 : 18);
  // The field is the last thing replaced, so even with StepsDone at 5, where the seed is already
  // 222, the old stars remain.
  EXPECT_EQ(Sim.Stars(), oldStars);
  EXPECT_FALSE(Timer.Enabled());
}

// Fits the 64-bit value of a box but not the 32-bit integer that Start needs, so the conversion
// fails and not the box.
const int64_t kBeyond32 = int64_t{1} << 40;

// The cases follow the order in which Start reads its boxes: rate, sky width, sky height, camera
// size, star count. Bad camera widths and heights both give 4, because the camera image is resized
// with both numbers at once or not at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    testing::ValuesIn(std::vector<TStartFailure>{
        {"RateZero", [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit1, 0); },
         kDivisionByZero, 0, false},
        {"RateEmpty", [](TControlTable& t) { t.SetEmpty(TControl::cxSpinEdit1); }, kNullToInteger,
         0, false},
        {"RateBeyond32Bits", [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit1, kBeyond32); },
         kRangeCheckError, 0, false},
        {"SkyWidthTypedEmpty",
         [](TControlTable& t) { t.Type(TControl::cxSpinEdit3, std::nullopt); }, kNullToInteger, 2,
         false},
        {"SkyWidthZero", [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit3, 0); },
         kRangeCheckError, 2, false},
        {"SkyWidthTypedNegative", [](TControlTable& t) { t.Type(TControl::cxSpinEdit3, -5); },
         kRangeCheckError, 2, false},
        {"SkyWidthBeyond32Bits",
         [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit3, kBeyond32); }, kRangeCheckError,
         2, false},
        {"SkyHeightZero", [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit4, 0); },
         kRangeCheckError, 2, true},
        {"SkyHeightEmpty", [](TControlTable& t) { t.SetEmpty(TControl::cxSpinEdit4); },
         kNullToInteger, 2, true},
        {"CameraWidthZero", [](TControlTable& t) { t.SetValue(TControl::camera_h, 0); },
         kRangeCheckError, 4, false},
        {"CameraHeightNegative", [](TControlTable& t) { t.SetValue(TControl::camera_v, -1); },
         kRangeCheckError, 4, false},
        {"CameraWidthEmpty", [](TControlTable& t) { t.SetEmpty(TControl::camera_h); },
         kNullToInteger, 4, false},
        {"CameraHeightBeyond32Bits",
         [](TControlTable& t) { t.SetValue(TControl::camera_v, kBeyond32); }, kRangeCheckError, 4,
         false},
        {"CameraHuge",
         [](TControlTable& t) {
           // Each side fits 32 bits and passes the range check. The 2^40 pixels they make together
           // fail at the allocation, hence the other message.
           t.SetValue(TControl::camera_h, 1 << 20);
           t.SetValue(TControl::camera_v, 1 << 20);
         },
         kOutOfMemory, 4, false},
        {"StarCountNegative", [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit2, -1); },
         kRangeCheckError, 5, false},
        {"StarCountTooLarge",
         [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit2, kMaxStars + 1); },
         kRangeCheckError, 5, false},
        {"StarCountEmpty", [](TControlTable& t) { t.SetEmpty(TControl::cxSpinEdit2); },
         kNullToInteger, 5, false},
        {"StarCountBeyond32Bits",
         [](TControlTable& t) { t.SetValue(TControl::cxSpinEdit2, kBeyond32); }, kRangeCheckError,
         5, false},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// The limit lets the two small images through but not 100000 stars. The count itself is allowed,
// or the message would be the range error. No earlier Start ran, so an empty field shows that
// nothing half built was kept.
TEST_F(Run, AStarFieldTooLargeToAllocateFailsAfterTheImages) {
  Small(70, 50, 30, 20, 100000);
  const TLimitGuard limit(100000);
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  EXPECT_EQ(Sim.SkyImage.Width(), 70);
  EXPECT_EQ(Sim.CameraImage.Width(), 30);
  EXPECT_TRUE(Sim.Stars().empty());
  EXPECT_FALSE(Timer.Enabled());
}

TEST_F(Run, AHugeSkyIsOutOfMemoryAtItsResize) {
  Small(1 << 20, 1 << 20, 30, 20, 5);
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  // The sky width is stored before the image is resized, so it already has the new value. The
  // camera step comes later and its image still has the size from construction.
  EXPECT_EQ(Sim.SkyWidth(), 1 << 20);
  EXPECT_EQ(Sim.CameraImage.Width(), TSimulation::kCameraViewWidth);
  EXPECT_FALSE(Timer.Enabled());
}

// The counterpart of StartFailure, which stops the timer first. Here the timer is on when Start
// fails at its last step, the star count, and it must stay on.
TEST_F(Run, AFailingStartLeavesARunningTimerRunning) {
  Small(60, 40, 24, 18, 5);
  Sim.Start();
  Set(TControl::cxSpinEdit2, -1);
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kRangeCheckError);
  EXPECT_TRUE(Timer.Enabled());
}

// A frame draws the sky, then moves the stars, then draws the camera from the sky image. The
// pictures therefore show the stars as they were before the move, while Stars() already holds the
// moved ones.
TEST_F(Run, AFrameDrawsTheSkyBeforeTheMoveAndTheCameraFromThatSky) {
  Small(60, 40, 24, 18, 12);
  Set(TControl::camera_pos_h, 10);
  Set(TControl::camera_pos_v, 8);
  Set(TControl::hold_h, 12);
  Set(TControl::hold_v, 9);
  Sim.Start();
  const TStars before = Sim.Stars();
  TRandom hand;
  // Seed is assigned directly to take over the generator in mid-sequence, after the draws Start
  // made for the field.
  hand.Seed = Sim.Random().Seed;
  Sim.Frame();

  TStars moved = before;
  MoveStars(moved, 5, 20, hand, 60, 40);
  EXPECT_EQ(Sim.Stars(), moved);
  EXPECT_EQ(Sim.Random().Seed, hand.Seed);

  // Copied after the frame, which is sound because no star is held and so the guiding wrote
  // nothing into the boxes. The second simulation gets the old stars and draws without ever
  // starting, so its clock is not read.
  TControlTable controls = Controls;
  TRecordingTimer timer;
  TSimulation ref(controls, timer, [] { return 0u; });
  ref.SkyImage.SetSize(60, 40, kSentinel);
  ref.CameraImage.SetSize(24, 18, kSentinel);
  TSimulationTestAccess::Stars(ref) = before;
  ref.DrawSky();
  ref.DrawCamera();
  EXPECT_TRUE(SamePixels(Sim.SkyImage, ref.SkyImage));
  EXPECT_TRUE(SamePixels(Sim.CameraImage, ref.CameraImage));
}

TEST_F(Run, FramesWithNoStarsDoNotAdvanceTheSeed) {
  Small(20, 10, 8, 6, 0);
  Sim.Start();
  // With no stars to generate, the seed after Start is the clock value itself. The frames then
  // have nothing to move or flicker and must not draw numbers either.
  EXPECT_EQ(Sim.Random().Seed, 12345u);
  for (int i = 0; i < 3; ++i) Sim.Frame();
  EXPECT_EQ(Sim.Random().Seed, 12345u);
}

TEST_F(Run, AnObjectHeldAcrossStartIsSoughtAtTheFirstFrame) {
  Small(60, 40, 24, 18, 5);
  Sim.Start();
  TSimulationTestAccess::StarHolded(Sim) = true;
  TSimulationTestAccess::HoldedStar(Sim).X = 3;
  TSimulationTestAccess::HoldedStar(Sim).Y = 3;
  TSimulationTestAccess::HoldedStar(Sim).Pixels.assign(3, std::vector<TColor>(3, 0));
  Sim.Stop();
  Sim.Start();
  Sim.Frame();
  // Whether the blank 3 x 3 object is found again depends on the field, so the test asks just that
  // errors were written. Found or lost, the guiding step writes them.
  EXPECT_TRUE(Value(TControl::GidErrorH).has_value());
  EXPECT_TRUE(Value(TControl::GidErrorV).has_value());
}

// A frame that fails ends at the failing read or sum; the timer keeps running.
struct TFrameFailure {
  const char* Name;
  std::function<void(TControlTable&)> Break;
  const char* Message;
  bool StarsMoved;
  bool CameraCleared;
};

class FrameFailure : public Run, public testing::WithParamInterface<TFrameFailure> {};

// After one good frame both images are painted with the sentinel, so the checks show how far the
// failing frame came. A background pixel at (0, 0) of the camera image means that its drawing had
// begun.
TEST_P(FrameFailure, EndsTheFrameThere) {
  const auto& c = GetParam();
  Small(60, 40, 24, 18, 8);
  Sim.Start();
  Sim.Frame();
  Sim.SkyImage.Clear(kSentinel);
  Sim.CameraImage.Clear(kSentinel);
  const TStars before = Sim.Stars();
  c.Break(Controls);
  EXPECT_EQ(ErrorOf([&] { Sim.Frame(); }), c.Message);
  EXPECT_EQ(Sim.SkyImage.Pixel(0, 0), Sim.Background());  // the sky was drawn in every case
  EXPECT_EQ(Sim.SkyImage.Pixel(30, 20) == kSentinel, false);
  EXPECT_EQ(Sim.Stars() != before, c.StarsMoved);
  EXPECT_EQ(Sim.CameraImage.Pixel(0, 0) == Sim.Background(), c.CameraCleared);
  EXPECT_TRUE(Timer.Enabled());
}

// The first cases fail in the sky's outline: kMax32 - 10 plus a width of 24 does not fit. An empty
// speed or flicker fails before the move. The hold point fails last, in the marker, whose arms
// reach 52 pixels out: kMin32 + 10 - 52 does not fit. By then the stars have moved and the camera
// image is cleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameFailure,
    testing::ValuesIn(std::vector<TFrameFailure>{
        {"CameraOutlineOverflow",
         [](TControlTable& t) { t.SetValue(TControl::camera_pos_h, kMax32 - 10); },
         kIntegerOverflow, false, false},
        {"CameraOutlineOverflowDown",
         [](TControlTable& t) { t.SetValue(TControl::camera_pos_v, kMax32 - 5); }, kIntegerOverflow,
         false, false},
        {"CameraWidthEmpty", [](TControlTable& t) { t.SetEmpty(TControl::camera_h); },
         kNullToInteger, false, false},
        {"CameraPositionBeyond32Bits",
         [](TControlTable& t) { t.SetValue(TControl::camera_pos_v, int64_t{1} << 40); },
         kRangeCheckError, false, false},
        {"SpeedEmpty", [](TControlTable& t) { t.SetEmpty(TControl::cxSpinEdit5); }, kNullToInteger,
         false, false},
        {"FlickerEmpty", [](TControlTable& t) { t.SetEmpty(TControl::cxSpinEdit6); },
         kNullToInteger, false, false},
        {"HoldPointOverflow", [](TControlTable& t) { t.SetValue(TControl::hold_h, kMin32 + 10); },
         kIntegerOverflow, true, true},
        {"HoldPointOverflowDown",
         [](TControlTable& t) { t.SetValue(TControl::hold_v, kMax32 - 10); }, kIntegerOverflow,
         true, true},
        {"HoldPointEmpty", [](TControlTable& t) { t.SetEmpty(TControl::hold_v); }, kNullToInteger,
         true, true},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// A frame that threw must leave no state that blocks the next one; putting the box right is
// enough. ErrorOf gives "<no error>" when nothing was thrown.
TEST_F(Run, AfterAFailedFrameTheNextRunsWhole) {
  Small(60, 40, 24, 18, 8);
  Sim.Start();
  Set(TControl::hold_h, kMin32 + 10);
  EXPECT_EQ(ErrorOf([&] { Sim.Frame(); }), kIntegerOverflow);
  Set(TControl::hold_h, 5);
  const TStars before = Sim.Stars();
  EXPECT_EQ(ErrorOf([&] { Sim.Frame(); }), "<no error>");
  EXPECT_NE(Sim.Stars(), before);
}

// --- Replay: one clock, one run.

struct TFrameRecord {
  TStars Stars;
  // The errors have no value until a guiding step has written them.
  std::optional<int64_t> PosH, PosV, ErrH, ErrV;
  bool Held;
  // Memberwise, so a field added to the record is compared without further work.
  bool operator==(const TFrameRecord&) const = default;
};

// A plain struct and not a fixture, because the test needs two independent simulations side by
// side.
struct TReplay {
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim{Controls, Timer, [] { return 777u; }};
  std::vector<TFrameRecord> Records;

  void Run(int frames) {
    Controls.SetValue(TControl::cxSpinEdit3, 60);
    Controls.SetValue(TControl::cxSpinEdit4, 40);
    Controls.SetValue(TControl::cxSpinEdit2, 12);
    Controls.SetValue(TControl::camera_h, 24);
    Controls.SetValue(TControl::camera_v, 18);
    Controls.SetValue(TControl::camera_pos_h, 10);
    Controls.SetValue(TControl::camera_pos_v, 8);
    Controls.SetValue(TControl::hold_h, 12);
    Controls.SetValue(TControl::hold_v, 9);
    Sim.Start();
    // The last star is drawn last, so nothing covers it. With the camera at (10, 8) the hold point
    // (12, 9) shows sky pixel (10 + 12 - 1, 8 + 9 - 1) = (21, 16), inside the disk around (22,
    // 17).
    TSimulationTestAccess::Stars(Sim).back() = {22, 17, 4,
                                                220};  // a large star on top, under the hold point
    // This frame is not recorded. It puts the planted star into the sky image, from which the
    // capture takes its pixels.
    Sim.Frame();
    Sim.CaptureAtHoldPoint();
    for (int i = 0; i < frames; ++i) {
      Sim.Frame();
      Records.push_back({Sim.Stars(), Controls.CommittedValue(TControl::camera_pos_h),
                         Controls.CommittedValue(TControl::camera_pos_v),
                         Controls.CommittedValue(TControl::GidErrorH),
                         Controls.CommittedValue(TControl::GidErrorV), Sim.StarHolded()});
    }
  }
};

TEST(Replay, TheSameClockGivesTheSameRun) {
  const int frames = 40;
  TReplay a, b;
  a.Run(frames);
  b.Run(frames);
  ASSERT_EQ(a.Records.size(), static_cast<size_t>(frames));
  EXPECT_TRUE(a.Records == b.Records);
  EXPECT_TRUE(SamePixels(a.Sim.SkyImage, b.Sim.SkyImage));
  EXPECT_TRUE(SamePixels(a.Sim.CameraImage, b.Sim.CameraImage));
  EXPECT_TRUE(SamePixels(a.Sim.ObjectImage, b.Sim.ObjectImage));

  // The run really guided: the star was held and the camera moved by the reported errors.
  int heldFrames = 0, moves = 0;
  int64_t posH = 10, posV = 8;
  for (const auto& r : a.Records) {
    if (!r.ErrH) break;
    // The camera's new position is the old one plus the reported error. The sum also holds after a
    // loss: the losing step writes errors of 0 and later frames write nothing.
    EXPECT_EQ(*r.PosH, posH + *r.ErrH);
    EXPECT_EQ(*r.PosV, posV + *r.ErrV);
    posH = *r.PosH;
    posV = *r.PosV;
    heldFrames += r.Held;
    moves += *r.ErrH != 0 || *r.ErrV != 0;
  }
  EXPECT_GT(heldFrames, 5);
  EXPECT_GT(moves, 0);

  // The field is the generator's own, driven by hand from the same seed.
  TRandom hand;
  TStars stars = HandField(hand, 777, 12, 60, 40);
  stars.back() = {22, 17, 4, 220};
  // Stands for the unrecorded frame before the capture. Without it the hand-driven field would lag
  // one move behind the records.
  MoveStars(stars, 5, 20, hand, 60, 40);
  for (int i = 0; i < frames; ++i) {
    MoveStars(stars, 5, 20, hand, 60, 40);
    ASSERT_EQ(a.Records[static_cast<size_t>(i)].Stars, stars) << "frame " << i;
  }
  // Equal seeds show that capturing and guiding took no numbers from the generator.
  EXPECT_EQ(a.Sim.Random().Seed, hand.Seed);
}

}  // namespace
}  // namespace orvilen
