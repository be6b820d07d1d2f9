// The frame's pictures and the guiding: sky, camera view, capture frame, object view, scroll bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/simulation.h"

#include "simaccess.h"
#include "support.h"

namespace orvilen {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
// Neither a grey nor black, so background cannot be taken for a star, the outline or empty sky.
constexpr TColor kBg = 0x336699;
constexpr TColor kSentinel = 0x5A5A01;
constexpr TColor kA = Grey(128);

// Gives each sky pixel its own colour, so a copied pixel tells where it came from: (2, 1) becomes
// 0x010102. The colours are distinct while the width is at most 256, and the added 0x010000 keeps
// pixel (0, 0) from being black.
TColor Tag(int32_t x, int32_t y) {
  return 0x010000u + static_cast<TColor>(y * 256 + x);
}

void FillTagged(TRaster& r, int32_t w, int32_t h) {
  r.SetSize(w, h, clBlack);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) r.SetPixel(x, y, Tag(x, y));
}

// Counts the pixels that differ and reports the first few.
int Differences(const TRaster& actual, const std::function<TColor(int32_t, int32_t)>& expected) {
  int wrong = 0;
  for (int32_t y = 0; y < actual.Height(); ++y)
    for (int32_t x = 0; x < actual.Width(); ++x)
      if (actual.Pixel(x, y) != expected(x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << actual.Pixel(x, y)
                      << ", expected " << expected(x, y);
  // The whole count, although at most five pixels were reported.
  return wrong;
}

// Both ends are included, unlike the raster's rectangles, whose right and bottom lie one past the
// last pixel.
bool In(int32_t v, int32_t lo, int32_t hi) {
  return v >= lo && v <= hi;
}

// Calls the drawing, capturing and guiding steps directly, without Start. A test therefore sizes
// the images and plants the stars itself, and the boxes keep their defaults unless it sets them.
class Views : public testing::Test {
 protected:
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim{Controls, Timer, [] { return 1u; }};

  Views() { Sim.SetBackground(kBg); }
  void Set(TControl c, int64_t v) { Controls.SetValue(c, v); }
  std::optional<int64_t> Value(TControl c) const { return Controls.CommittedValue(c); }
  // Writes the boxes and leaves the size of the camera image alone. In the tests the two can
  // differ on purpose.
  void Camera(int32_t left, int32_t top, int32_t w, int32_t h) {
    Set(TControl::camera_pos_h, left);
    Set(TControl::camera_pos_v, top);
    Set(TControl::camera_h, w);
    Set(TControl::camera_v, h);
  }
  // Puts the marker far outside the view so that it covers no pixel under test. The point is still
  // small enough that adding the arm length cannot overflow.
  void HoldFarAway() {
    Set(TControl::hold_h, 100000);
    Set(TControl::hold_v, 100000);
  }
};

// --- Sky.

struct TSkyCase {
  const char* Name;
  int32_t W, H;
  TStars Stars;
  TRect Field;  // camera position and size as Left, Top, width, height
};

class DrawSkyCases : public Views, public testing::WithParamInterface<TSkyCase> {};

// The expected picture is put together from the raster's own primitives, so this checks order,
// coordinates and colours and not the shape of an ellipse. The image starts in the sentinel while
// the expected one starts in the background, which shows any pixel that was not cleared.
TEST_P(DrawSkyCases, ClearsFillsDrawsStarsInOrderAndOutlinesTheField) {
  const auto& c = GetParam();
  Sim.SkyImage.SetSize(c.W, c.H, kSentinel);
  TSimulationTestAccess::Stars(Sim) = c.Stars;
  Camera(c.Field.Left, c.Field.Top, c.Field.Right, c.Field.Bottom);
  Sim.DrawSky();

  TRaster expected(c.W, c.H, kBg);
  // Row 0 and column 0 stay in the background colour; the black sky begins at (1, 1).
  expected.FillRect({1, 1, c.W, c.H}, clBlack);
  // The outline takes the colour of the star drawn last. Without stars it is black and cannot be
  // seen on the black sky.
  TColor last = clBlack;
  for (const auto& s : c.Stars) {
    last = Grey(s.Brightness);
    expected.Ellipse(s.X - s.Radius, s.Y - s.Radius, s.X + s.Radius, s.Y + s.Radius, last);
  }
  expected.FrameRect(
      {c.Field.Left, c.Field.Top, c.Field.Left + c.Field.Right, c.Field.Top + c.Field.Bottom},
      last);
  EXPECT_EQ(Differences(Sim.SkyImage, [&](int32_t x, int32_t y) { return expected.Pixel(x, y); }),
            0);
}

// FieldPartlyOutside spans columns -3 to 4 and rows -2 to 3, so just its right and bottom lines
// are visible. StarAtTheRightEdge has its centre one past the last column. SkyOneWide has no room
// for the black area, whose left and right are both 1.
INSTANTIATE_TEST_SUITE_P(
    Skies, DrawSkyCases,
    testing::ValuesIn(std::vector<TSkyCase>{
        {"NoStars", 12, 9, {}, {1, 1, 6, 4}},
        {"OneStar", 14, 10, {{4, 4, 2, 52}}, {6, 3, 5, 4}},
        {"LaterStarsPaintOver", 16, 12, {{5, 5, 3, 100}, {7, 6, 2, 200}}, {2, 2, 8, 5}},
        {"RadiusOneAtTheCorner", 6, 5, {{1, 1, 1, 77}}, {3, 2, 2, 2}},
        {"StarAtTheRightEdge", 12, 9, {{12, 5, 3, 90}}, {1, 1, 4, 4}},
        {"FieldPartlyOutside", 12, 9, {{6, 4, 2, 33}}, {-3, -2, 8, 6}},
        {"FieldWhollyOutside", 12, 9, {{6, 4, 2, 33}}, {50, 50, 4, 4}},
        {"SkyOneWide", 1, 6, {{1, 3, 1, 60}}, {1, 1, 1, 1}},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// Here the expected pixels are written out without the raster's primitives. The untouched boxes
// give a field at (1, 1) of 640 x 480, so its lines run along columns 1 and 640 and rows 1 and
// 480.
TEST_F(Views, TheDefaultFieldsOutlineOnTheDefaultSky) {
  Sim.SkyImage.SetSize(1000, 800, kSentinel);
  TSimulationTestAccess::Stars(Sim) = {{900, 700, 3, 52}};
  Sim.DrawSky();
  auto inStarBox = [](int32_t x, int32_t y) { return In(x, 897, 902) && In(y, 697, 702); };
  EXPECT_EQ(Differences(Sim.SkyImage,
                        [&](int32_t x, int32_t y) -> TColor {
                          // Returning the actual pixel takes the star's box out of this
                          // comparison.
                          if (inStarBox(x, y)) return Sim.SkyImage.Pixel(x, y);  // rim: below
                          if (x == 0 || y == 0) return kBg;
                          const bool outline = ((y == 1 || y == 480) && In(x, 1, 640)) ||
                                               ((x == 1 || x == 640) && In(y, 1, 480));
                          return outline ? Grey(52) : clBlack;
                        }),
            0);
  // Within the box a pixel must be the star's grey or black. The four single checks that follow
  // make sure that the disk reaches all four sides, 897 and 902 across, 697 and 702 down.
  for (int32_t x = 897; x <= 902; ++x)
    for (int32_t y = 697; y <= 702; ++y) {
      const TColor c = Sim.SkyImage.Pixel(x, y);
      EXPECT_TRUE(c == Grey(52) || c == clBlack) << x << ", " << y;
    }
  EXPECT_EQ(Sim.SkyImage.Pixel(897, 699), Grey(52));
  EXPECT_EQ(Sim.SkyImage.Pixel(902, 700), Grey(52));
  EXPECT_EQ(Sim.SkyImage.Pixel(899, 697), Grey(52));
  EXPECT_EQ(Sim.SkyImage.Pixel(900, 702), Grey(52));
}

// --- Camera view.

struct TFieldCase {
  const char* Name;
  int32_t Left, Top;
};

class DrawCameraFields : public Views, public testing::WithParamInterface<TFieldCase> {};

// View column x shows sky column Left + x - 1. With Left 5 and a width of 12, columns 1 to 11 show
// sky columns 5 to 15, and column 16 of the field is not shown. Tagged sky pixels make a shift by
// one visible.
TEST_P(DrawCameraFields, CopiesTheFieldFromOneOneAndShowsBackgroundWhereNoSkyIs) {
  const auto& c = GetParam();
  const int32_t w = 12, h = 9;
  FillTagged(Sim.SkyImage, 40, 30);
  Sim.CameraImage.SetSize(w, h, kSentinel);
  Camera(c.Left, c.Top, 99, 99);  // the view's size is its image's, not the boxes'
  HoldFarAway();
  Sim.DrawCamera();
  ASSERT_EQ(Sim.CameraImage.Width(), w);
  ASSERT_EQ(Sim.CameraImage.Height(), h);
  EXPECT_EQ(Differences(Sim.CameraImage,
                        [&](int32_t x, int32_t y) -> TColor {
                          if (x == 0 || y == 0) return kBg;
                          // W sky columns shrink into W - 1: the last one falls away.
                          const int32_t sx = c.Left + x - 1, sy = c.Top + y - 1;
                          return Sim.SkyImage.Contains(sx, sy) ? Tag(sx, sy) : kBg;
                        }),
            0);
}

// In PastRightAndBottom the sky ends inside the field: view column 6 shows sky column 39, the last
// one, and from column 7 on there is background. The view does not stretch what is left, as the
// capture frame does.
INSTANTIATE_TEST_SUITE_P(Fields, DrawCameraFields,
                         testing::ValuesIn(std::vector<TFieldCase>{{"Inside", 5, 4},
                                                                   {"AtOneOne", 1, 1},
                                                                   {"Negative", -3, -2},
                                                                   {"PastRightAndBottom", 34, 25},
                                                                   {"WhollyOutside", 100, 100},
                                                                   {"WhollyLeft", -50, 3}}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct THoldCase {
  const char* Name;
  int32_t H, V;
};

class HoldMarker : public Views, public testing::WithParamInterface<THoldCase> {};

// Each arm is 50 pixels long and 5 thick and starts 3 pixels from the centre. For a point at 60
// the arms across cover columns 8 to 57 and 63 to 112 in rows 58 to 62.
TEST_P(HoldMarker, IsABlueCrossOfFivePixelArmsWithAClearCentre) {
  const auto [name, h, v] = GetParam();
  Sim.SkyImage.SetSize(200, 200, clBlack);
  Sim.CameraImage.SetSize(120, 120, kSentinel);
  Camera(1, 1, 120, 120);
  Set(TControl::hold_h, h);
  Set(TControl::hold_v, v);
  Sim.DrawCamera();
  auto arm = [&](int32_t x, int32_t y) {
    const bool across = In(y, v - 2, v + 2) && (In(x, h - 52, h - 3) || In(x, h + 3, h + 52));
    const bool down = In(x, h - 2, h + 2) && (In(y, v - 52, v - 3) || In(y, v + 3, v + 52));
    return across || down;
  };
  EXPECT_EQ(Differences(Sim.CameraImage,
                        [&](int32_t x, int32_t y) -> TColor {
                          // The arms are asked first because the marker is drawn last, over the
                          // background in row 0 and column 0 too.
                          if (arm(x, y)) return clBlue;
                          return x == 0 || y == 0 ? kBg : clBlack;
                        }),
            0);
}

// LeftOfTheImage, BelowTheImage and JustOutside must leave the view without a marker. At (-3, -3)
// the arm to the right does reach columns 0 to 49, but in rows -5 to -1. At (119, 5) the arms are
// cut by the edges.
INSTANTIATE_TEST_SUITE_P(Points, HoldMarker,
                         testing::ValuesIn(std::vector<THoldCase>{{"Centre", 60, 60},
                                                                  {"DefaultOneOne", 1, 1},
                                                                  {"NearTheRightEdge", 119, 5},
                                                                  {"LeftOfTheImage", -100, 60},
                                                                  {"BelowTheImage", 60, 300},
                                                                  {"JustOutside", -3, -3}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Capture frame.

struct TGrabCase {
  const char* Name;
  int32_t Left, Top, W, H;
};

TEST_F(Views, TheCaptureFrameIsMadeWhiteAndFilledFromOneOne) {
  const int32_t skyW = 40, skyH = 30;
  // The sky and the camera image stay as they are through the loop; the boxes alone change from
  // case to case.
  FillTagged(Sim.SkyImage, skyW, skyH);
  Sim.CameraImage.SetSize(12, 9, kSentinel);
  HoldFarAway();
  const TGrabCase cases[] = {
      {"inside", 5, 4, 12, 9},
      {"left and above the sky", -3, -2, 12, 9},
      {"at the edge", 28, 21, 12, 9},
      {"6 past the right, 4 past the bottom", 34, 25, 12, 9},
      {"beyond the right", 45, 10, 12, 9},
      {"wholly above and left", -20, -20, 12, 9},
      {"boxes changed since Start", 5, 4, 15, 7},
      {"inside again", 2, 2, 12, 9},
  };
  // One simulation for all, in this order: a frame must not keep pixels of the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Camera(c.Left, c.Top, c.W, c.H);
    Sim.GrabCameraFrame();
    ASSERT_EQ(Sim.CaptureFrame().Width(), c.W);
    ASSERT_EQ(Sim.CaptureFrame().Height(), c.H);
    // The field is cut at the sky's right and bottom edges but not at the left and top. What
    // remains is stretched over the W - 1 columns and H - 1 rows from (1, 1).
    const int32_t sw = std::min(skyW, c.Left + c.W) - c.Left;
    const int32_t sh = std::min(skyH, c.Top + c.H) - c.Top;
    EXPECT_EQ(Differences(Sim.CaptureFrame(),
                          [&](int32_t x, int32_t y) -> TColor {
                            if (x == 0 || y == 0 || sw <= 0 || sh <= 0) return clWhite;
                            // For the field at 34 with a width of 12, sw is 6, and frame column 11
                            // shows 34 + 10 * 6 / 11 = 39. With nothing cut, 10 * 12 / 11 is 10,
                            // so the stretch shifts no pixel.
                            const int32_t sx = c.Left + (x - 1) * sw / (c.W - 1);
                            const int32_t sy = c.Top + (y - 1) * sh / (c.H - 1);
                            // Where the field lies left of or above the sky the frame stays white,
                            // while the camera view shows the background there.
                            return Sim.SkyImage.Contains(sx, sy) ? Tag(sx, sy) : clWhite;
                          }),
              0);
    // The view is drawn from its image's size, so the two pictures can be compared just when the
    // boxes hold that same size. Background pixels of the view are skipped, as the frame has white
    // in those places.
    if (c.W == 12 && c.H == 9 && c.Left + c.W <= skyW && c.Top + c.H <= skyH) {
      // Same sizes as the camera view and nothing cut: the same pixels as the view gets.
      Sim.DrawCamera();
      for (int32_t y = 1; y < 9; ++y)
        for (int32_t x = 1; x < 12; ++x) {
          const TColor view = Sim.CameraImage.Pixel(x, y);
          if (view != kBg) {
            EXPECT_EQ(Sim.CaptureFrame().Pixel(x, y), view) << x << ", " << y;
          }
        }
    }
    // The boxes had other sizes in one case, yet grabbing must not resize the camera image.
    EXPECT_EQ(Sim.CameraImage.Width(), 12);
  }
}

// --- Capture.

class Capture : public Views {
 protected:
  // Sky 300 x 200, black; the 200 x 120 field at (11, 21) shows sky pixel (x + 10, y + 20) at
  // frame pixel (x, y).
  void SetUp() override {
    Sim.SkyImage.SetSize(300, 200, clBlack);
    Camera(11, 21, 200, 120);
  }
  // Takes frame coordinates and shifts them by the field's origin less one, 10 across and 20 down,
  // to paint on the sky. Right and bottom are exclusive.
  void Disk(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor c) {
    Sim.SkyImage.Ellipse(x1 + 10, y1 + 20, x2 + 10, y2 + 20, c);
  }
};

// Captures from each grey pixel in turn, since the result must not depend on where in the object
// the search began. The disk covers columns 100 to 109; the box has a margin of one pixel, so it
// starts at 99 and is 12 wide.
TEST_F(Capture, TheGrey128StarFromAnyOfItsPixels) {
  Disk(100, 50, 110, 60, kA);
  int seeds = 0;
  for (int32_t y = 50; y < 60; ++y)
    for (int32_t x = 100; x < 110; ++x) {
      if (Sim.SkyImage.Pixel(x + 10, y + 20) != kA) continue;
      ++seeds;
      SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
      // Dropped first, so that the object held from the previous seed cannot stand in for a
      // capture.
      Sim.ReleaseStar();
      Sim.CaptureAt({x, y});
      ASSERT_TRUE(Sim.StarHolded());
      EXPECT_EQ(Sim.HoldedStar().X, 99);
      EXPECT_EQ(Sim.HoldedStar().Y, 49);
      ASSERT_EQ(Sim.HoldedStar().Pixels.size(), 12u);
      for (size_t r = 0; r < 12; ++r) {
        ASSERT_EQ(Sim.HoldedStar().Pixels[r].size(), 12u);
        for (size_t k = 0; k < 12; ++k) {
          const TColor frame = Sim.SkyImage.Pixel(99 + static_cast<int32_t>(k) + 10,
                                                  49 + static_cast<int32_t>(r) + 20);
          // The template keeps the object's colour; its other pixels are 0.
          EXPECT_EQ(Sim.HoldedStar().Pixels[r][k], frame == kA ? kA : 0u) << r << ", " << k;
        }
      }
    }
  // Guards against a loop that skipped nearly everything: the disk should fill well over half of
  // its 100 candidate pixels.
  EXPECT_GT(seeds, 60);
}

TEST_F(Capture, AStarDrawnOnTheSkyGivesTheSameBox) {
  TSimulationTestAccess::Stars(Sim) = {
      {115, 75, 5, 128}};  // disk in sky columns 110 to 119, rows 70 to 79
  // DrawSky also outlines the field in the grey of the last star, the same colour as the disk.
  // That line starts at frame pixel (1, 1) and does not touch the disk, so the box must come out
  // as in the test with the disk alone.
  Sim.DrawSky();
  for (const TPoint p :
       {TPoint{104, 55}, TPoint{100, 54}, TPoint{109, 55}, TPoint{105, 50}, TPoint{104, 59}}) {
    SCOPED_TRACE(testing::Message() << p.X << ", " << p.Y);
    Sim.CaptureAt(p);
    ASSERT_TRUE(Sim.StarHolded());
    EXPECT_EQ(Sim.HoldedStar().X, 99);
    EXPECT_EQ(Sim.HoldedStar().Y, 49);
    EXPECT_EQ(Sim.HoldedStar().Pixels.size(), 12u);
    EXPECT_EQ(Sim.HoldedStar().Pixels[0].size(), 12u);
  }
}

TEST_F(Capture, OnBlackFailsAndKeepsThePosition) {
  Disk(100, 50, 110, 60, kA);
  Sim.ObjectImage.SetSize(7, 5, kSentinel);
  Sim.CaptureAt({104, 55});
  ASSERT_TRUE(Sim.StarHolded());
  // Only the guiding step draws the object view.
  EXPECT_EQ(Sim.ObjectImage.Width(), 7);
  EXPECT_EQ(Sim.ObjectImage.Pixel(3, 3), kSentinel);
  // A capture that finds black releases the object and empties its pixels, but the position of the
  // last good capture stays.
  Sim.CaptureAt({20, 20});
  EXPECT_FALSE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 99);
  EXPECT_EQ(Sim.HoldedStar().Y, 49);
  EXPECT_TRUE(Sim.HoldedStar().Pixels.empty());
}

// The frame is 200 x 120, so 200 and 120 are the first coordinates outside. With the extreme
// values the search must stop before it steps to a neighbour, which would overflow.
TEST_F(Capture, ASeedOutsideTheFrameEndsAtOnce) {
  Disk(100, 50, 110, 60, kA);
  const TPoint seeds[] = {{-1, 5},          {200, 5},         {5, 120},
                          {kMax32, kMax32}, {kMin32, kMin32}, {kMax32, 0}};
  for (const TPoint p : seeds) {
    SCOPED_TRACE(testing::Message() << p.X << ", " << p.Y);
    // Something must be held before each bad seed, or the release would prove nothing.
    Sim.CaptureAt({104, 55});
    ASSERT_TRUE(Sim.StarHolded());
    Sim.CaptureAt(p);
    EXPECT_FALSE(Sim.StarHolded());
    EXPECT_EQ(Sim.HoldedStar().X, 99);
    EXPECT_EQ(Sim.HoldedStar().Y, 49);
    EXPECT_TRUE(Sim.HoldedStar().Pixels.empty());
  }
}

TEST_F(Capture, TheButtonCapturesAtTheCommittedHoldPoint) {
  Disk(100, 50, 110, 60, kA);
  Set(TControl::hold_h, 104);
  Set(TControl::hold_v, 55);
  // Frame pixel (20, 55) is black, so reading the typed text would make the capture fail.
  Controls.Type(TControl::hold_h, 20);  // typed, not committed
  Sim.CaptureAtHoldPoint();
  EXPECT_TRUE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 99);
  Controls.SetEmpty(TControl::hold_v);
  EXPECT_EQ(ErrorOf([&] { Sim.CaptureAtHoldPoint(); }), kNullToInteger);
  // The empty box fails while the point is being read, before the held object is touched.
  EXPECT_TRUE(Sim.StarHolded());
}

TEST_F(Capture, AHugeCaptureFrameIsOutOfMemoryAndKeepsTheHeldObject) {
  Disk(100, 50, 110, 60, kA);
  Sim.CaptureAt({104, 55});
  ASSERT_TRUE(Sim.StarHolded());
  // Both sides fit 32 bits but 2^40 pixels cannot be allocated. The frame is sized before the old
  // object is replaced, so that object survives whole.
  Camera(11, 21, 1 << 20, 1 << 20);
  EXPECT_EQ(ErrorOf([&] { Sim.CaptureAt({104, 55}); }), kOutOfMemory);
  EXPECT_TRUE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 99);
  EXPECT_EQ(Sim.HoldedStar().Y, 49);
}

// No sky column is left in the field, so the 30 x 20 frame is all white and counts as one object.
// Its margin stops at 0 on the left and top but goes one past the frame on the right and bottom,
// which gives 31 columns and 21 rows.
TEST_F(Capture, AFieldBeyondTheSkyGivesTheWholeWhiteFrame) {
  Camera(400, 21, 30, 20);
  Sim.CaptureAt({7, 9});
  ASSERT_TRUE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 0);
  EXPECT_EQ(Sim.HoldedStar().Y, 0);
  ASSERT_EQ(Sim.HoldedStar().Pixels.size(), 21u);
  EXPECT_EQ(Sim.HoldedStar().Pixels[0].size(), 31u);
  EXPECT_EQ(Sim.HoldedStar().Pixels[5][5], clWhite);
  EXPECT_EQ(Sim.HoldedStar().Pixels[20][30], 0u);  // outside the frame
}

// The sky image is still one flat colour, so everything from (1, 1) on is a single object. The
// white row 0 and column 0 fall into its margin and are stored as 0, as is the margin past the
// right and bottom, hence 641 x 481.
TEST(CaptureBeforeStart, FindsTheButtonFaceAndTakesTheWholeFrame) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 1u; });
  sim.CaptureAtHoldPoint();
  ASSERT_TRUE(sim.StarHolded());
  EXPECT_EQ(sim.HoldedStar().X, 0);
  EXPECT_EQ(sim.HoldedStar().Y, 0);
  ASSERT_EQ(sim.HoldedStar().Pixels.size(), 481u);
  EXPECT_EQ(sim.HoldedStar().Pixels[0].size(), 641u);
  EXPECT_EQ(sim.HoldedStar().Pixels[1][1], kDefaultButtonFace);
  EXPECT_EQ(sim.HoldedStar().Pixels[0][0], 0u);
}

// At a size of 1 there is no column or row from (1, 1) on, so the stretch over W - 1 columns has
// nothing to fill. The view is its background corner alone.
TEST(OnePixelCamera, RunsCapturesAndGuidesWithoutFault) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 8u; });
  sim.SetBackground(kBg);
  controls.SetValue(TControl::cxSpinEdit3, 30);
  controls.SetValue(TControl::cxSpinEdit4, 20);
  controls.SetValue(TControl::cxSpinEdit2, 5);
  controls.SetValue(TControl::camera_h, 1);
  controls.SetValue(TControl::camera_v, 1);
  sim.Start();
  sim.Frame();
  EXPECT_EQ(sim.CameraImage.Width(), 1);
  EXPECT_EQ(sim.CameraImage.Pixel(0, 0), kBg);
  sim.CaptureAt({0, 0});  // the frame is its white corner alone
  ASSERT_TRUE(sim.StarHolded());
  // One white pixel at (0, 0): the margin is cut on the left and top and added on the right and
  // bottom, which makes it 2 x 2.
  EXPECT_EQ(sim.HoldedStar().Pixels, (std::vector<std::vector<TColor>>{{clWhite, 0}, {0, 0}}));
  sim.Frame();
  EXPECT_TRUE(sim.StarHolded());
  EXPECT_EQ(controls.CommittedValue(TControl::GidErrorH), 0);
  // The object view is one smaller than the template in each direction, here 2 - 1 = 1, and its
  // column 0 and row 0 are background.
  EXPECT_EQ(sim.ObjectImage.Width(), 1);
  EXPECT_EQ(sim.ObjectImage.Height(), 1);
  EXPECT_EQ(sim.ObjectImage.Pixel(0, 0), kBg);
}

TEST(CaptureOnTheFieldLine, FollowsTheOutlineAroundTheWholeFrame) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 4321u; });
  controls.SetValue(TControl::cxSpinEdit3, 60);
  controls.SetValue(TControl::cxSpinEdit4, 40);
  controls.SetValue(TControl::cxSpinEdit2, 3);
  controls.SetValue(TControl::camera_h, 20);
  controls.SetValue(TControl::camera_v, 16);
  sim.Start();
  // Read before the frame, because the frame draws the outline in the last star's brightness first
  // and may change that brightness afterwards.
  const TColor line = Grey(sim.Stars().back().Brightness);
  sim.Frame();
  // Frame pixel (1, 1) shows the outline's corner at sky (1, 1). The top line runs to frame column
  // 19 and the left line to row 15, so with the margin the box covers columns 0 to 20 and rows 0
  // to 16. The lines at sky column 20 and row 16 fall outside the frame.
  sim.CaptureAtHoldPoint();  // the default hold point (1, 1) lies on the outline
  ASSERT_TRUE(sim.StarHolded());
  EXPECT_EQ(sim.HoldedStar().X, 0);
  EXPECT_EQ(sim.HoldedStar().Y, 0);
  ASSERT_EQ(sim.HoldedStar().Pixels.size(), 17u);
  for (const auto& row : sim.HoldedStar().Pixels) ASSERT_EQ(row.size(), 21u);
  EXPECT_EQ(sim.HoldedStar().Pixels[1][1], line);
  EXPECT_EQ(sim.HoldedStar().Pixels[1][10], line);
  EXPECT_EQ(sim.HoldedStar().Pixels[0][0], 0u);
}

// --- Guiding.

class Guiding : public Views {
 protected:
  // Sky 240 x 160, black; the 120 x 70 field at (10, 10) shows sky pixel (x + 9, y + 9) at
  // frame pixel (x, y).  Objects are painted in those frame coordinates of the first field.
  void SetUp() override {
    Sim.SkyImage.SetSize(240, 160, clBlack);
    Camera(10, 10, 120, 70);
    // An odd size and the sentinel, so that any drawing of the object view would be noticed.
    Sim.ObjectImage.SetSize(7, 5, kSentinel);
  }
  // Coordinates are those of the frame while the camera is at (10, 10). Once the camera has moved,
  // the same numbers no longer name the frame's pixels.
  void Paint(TRect frameRect, TColor c = kA) {
    Sim.SkyImage.FillRect(
        {frameRect.Left + 9, frameRect.Top + 9, frameRect.Right + 9, frameRect.Bottom + 9}, c);
  }
  void Blank() { Sim.SkyImage.Clear(clBlack); }
  // An empty box fails here too, as a missing value is not equal to a number.
  void ExpectGuided(int64_t errH, int64_t errV, int64_t posH, int64_t posV) {
    EXPECT_EQ(Value(TControl::GidErrorH), errH);
    EXPECT_EQ(Value(TControl::GidErrorV), errV);
    EXPECT_EQ(Value(TControl::camera_pos_h), posH);
    EXPECT_EQ(Value(TControl::camera_pos_v), posV);
  }
};

TEST_F(Guiding, NothingHeldNothingWritten) {
  Paint({20, 20, 26, 26});
  Sim.GuideStep();
  EXPECT_FALSE(Value(TControl::GidErrorH).has_value());
  EXPECT_FALSE(Value(TControl::GidErrorV).has_value());
  EXPECT_EQ(Value(TControl::camera_pos_h), 10);
  EXPECT_EQ(Sim.ObjectImage.Width(), 7);
  EXPECT_EQ(Sim.ObjectImage.Pixel(3, 3), kSentinel);
}

TEST_F(Guiding, AStillObjectGivesNoError) {
  Paint({20, 20, 26, 26});
  // The object covers columns and rows 20 to 25, so the held position is (19, 19), with the
  // margin.
  Sim.CaptureAt({22, 22});
  for (int i = 0; i < 3; ++i) {
    Sim.GuideStep();
    ExpectGuided(0, 0, 10, 10);
    EXPECT_TRUE(Sim.StarHolded());
  }
}

TEST_F(Guiding, AMoveOfPlusTwoMinusOneMovesTheCameraByIt) {
  Paint({20, 20, 26, 26});
  Sim.CaptureAt({22, 22});
  ASSERT_TRUE(Sim.StarHolded());
  ASSERT_EQ(Sim.HoldedStar().X, 19);
  ASSERT_EQ(Sim.HoldedStar().Y, 19);
  Blank();
  Paint({22, 19, 28, 25});
  Sim.GuideStep();
  // The new box starts at (21, 18), so the errors are 21 - 19 and 18 - 19, and the camera goes
  // from (10, 10) to (12, 9). The held position is the target and stays. In the next step the
  // object's sky column 31 shows at 31 - 12 + 1 = 20 again.
  ExpectGuided(2, -1, 12, 9);
  EXPECT_EQ(Sim.HoldedStar().X, 19);
  EXPECT_EQ(Sim.HoldedStar().Y, 19);
  EXPECT_TRUE(Sim.StarHolded());
  Sim.GuideStep();  // the camera now follows: the object is back at the held position
  ExpectGuided(0, 0, 12, 9);
}

struct TStepCase {
  const char* Name;
  int32_t Dx, Dy;
  bool Followed;
};

class FourByFour : public Guiding, public testing::WithParamInterface<TStepCase> {};

// A 2 x 2 object gives a 4 x 4 template. It is sought again from one point, and the four results
// fit (100, 50): moved left, the object covers columns 99 and 100 and is hit; moved right, it
// covers 101 and 102 and is missed. Up and down behave alike.
TEST_P(FourByFour, IsFollowedLeftAndUpAndLostRightAndDown) {
  const auto& c = GetParam();
  Paint({100, 50, 102, 52});
  Sim.CaptureAt({100, 50});
  ASSERT_TRUE(Sim.StarHolded());
  ASSERT_EQ(Sim.HoldedStar().Pixels.size(), 4u);
  ASSERT_EQ(Sim.HoldedStar().Pixels[0].size(), 4u);
  Blank();
  Paint({100 + c.Dx, 50 + c.Dy, 102 + c.Dx, 52 + c.Dy});
  Sim.GuideStep();
  EXPECT_EQ(Sim.StarHolded(), c.Followed);
  if (c.Followed) {
    ExpectGuided(c.Dx, c.Dy, 10 + c.Dx, 10 + c.Dy);
    EXPECT_EQ(Sim.HoldedStar().Pixels.size(), 4u);
  } else {
    // A loss writes errors of 0 and leaves the camera where it was; the template is emptied.
    ExpectGuided(0, 0, 10, 10);
    EXPECT_TRUE(Sim.HoldedStar().Pixels.empty());
  }
  EXPECT_EQ(Sim.HoldedStar().X, 99);
  EXPECT_EQ(Sim.HoldedStar().Y, 49);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FourByFour,
    testing::ValuesIn(std::vector<TStepCase>{
        {"Left", -1, 0, true}, {"Up", 0, -1, true}, {"Right", 1, 0, false}, {"Down", 0, 1, false}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Guiding, TheObjectViewShowsTheTemplateButItsLastTwoColumnsAndRows) {
  Sim.SkyImage.Ellipse(109, 59, 119, 69, kA);  // frame columns 100 to 109, rows 50 to 59
  Sim.CaptureAt({104, 55});
  ASSERT_EQ(Sim.HoldedStar().Pixels.size(), 12u);
  Sim.GuideStep();
  ASSERT_TRUE(Sim.StarHolded());
  ExpectGuided(0, 0, 10, 10);
  const auto& t = Sim.HoldedStar().Pixels;
  ASSERT_EQ(Sim.ObjectImage.Width(), 11);
  ASSERT_EQ(Sim.ObjectImage.Height(), 11);
  EXPECT_EQ(Differences(Sim.ObjectImage,
                        [&](int32_t x, int32_t y) -> TColor {
                          if (x == 0 || y == 0) return kBg;
                          // The view is 11 wide and starts at column 1 with template column 0, so
                          // its column 10 shows template column 9. Columns 10 and 11 of the
                          // template, and the same rows, do not appear.
                          return t[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)];
                        }),
            0);
  EXPECT_EQ(Sim.ObjectImage.Pixel(1, 1), clBlack);
  EXPECT_EQ(Sim.ObjectImage.Pixel(6, 6), kA);

  // Lost: the view keeps its size and shows black from (1, 1).
  Blank();
  Sim.GuideStep();
  EXPECT_FALSE(Sim.StarHolded());
  ExpectGuided(0, 0, 10, 10);
  ASSERT_EQ(Sim.ObjectImage.Width(), 11);
  ASSERT_EQ(Sim.ObjectImage.Height(), 11);
  EXPECT_EQ(Differences(Sim.ObjectImage,
                        [](int32_t x, int32_t y) { return x == 0 || y == 0 ? kBg : clBlack; }),
            0);
  // Later frames write nothing.
  Set(TControl::GidErrorH, 77);
  // With nothing held the step must not touch the boxes, so the 77 written by hand stays.
  Sim.GuideStep();
  EXPECT_EQ(Value(TControl::GidErrorH), 77);

  // A new capture shows at its own size.
  Paint({30, 30, 32, 32});
  Sim.CaptureAt({30, 30});
  Sim.GuideStep();
  // A 2 x 2 object has a 4 x 4 template and so a 3 x 3 view, in which (1, 1) shows the margin and
  // (2, 2) the object's first pixel.
  ASSERT_EQ(Sim.ObjectImage.Width(), 3);
  ASSERT_EQ(Sim.ObjectImage.Height(), 3);
  EXPECT_EQ(Sim.ObjectImage.Pixel(1, 1), clBlack);
  EXPECT_EQ(Sim.ObjectImage.Pixel(2, 2), kA);
  EXPECT_EQ(Sim.ObjectImage.Pixel(0, 2), kBg);
}

TEST_F(Guiding, AReCapturePointBeyond32BitsIsAnOverflow) {
  TSimulationTestAccess::StarHolded(Sim) = true;
  // For a 12 x 12 template the search starts more than 2 pixels right of the held X, which goes
  // past the largest 32-bit value. The sum fails before an error or position is written.
  TSimulationTestAccess::HoldedStar(Sim).X = kMax32 - 2;
  TSimulationTestAccess::HoldedStar(Sim).Y = 5;
  TSimulationTestAccess::HoldedStar(Sim).Pixels.assign(12, std::vector<TColor>(12, 0));
  EXPECT_EQ(ErrorOf([&] { Sim.GuideStep(); }), kIntegerOverflow);
  EXPECT_FALSE(Value(TControl::GidErrorH).has_value());
  EXPECT_EQ(Value(TControl::camera_pos_h), 10);
}

// The field lies wholly left of (or above) the sky, so the frame is white and the capture takes it
// whole: the error is minus the held position, which takes the camera below 32 bits.
TEST_F(Guiding, ACameraSumBeyond32BitsIsAnOverflow) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "rows" : "columns");
    Camera(vertical ? 10 : kMin32 + 2, vertical ? kMin32 + 2 : 10, 120, 70);
    // Cleared for the second round, so that a value there could come from this step alone.
    Controls.SetEmpty(TControl::GidErrorH);
    TSimulationTestAccess::StarHolded(Sim) = true;
    TSimulationTestAccess::HoldedStar(Sim).X = 5;
    TSimulationTestAccess::HoldedStar(Sim).Y = 7;
    TSimulationTestAccess::HoldedStar(Sim).Pixels.assign(6, std::vector<TColor>(6, kA));
    EXPECT_EQ(ErrorOf([&] { Sim.GuideStep(); }), kIntegerOverflow);
    EXPECT_EQ(Sim.HoldedStar().X, 5);
    EXPECT_EQ(Sim.HoldedStar().Y, 7);
    EXPECT_FALSE(Value(TControl::GidErrorH).has_value());
    // Columns are moved before rows, and the errors are written after both. In the second round
    // the column position has therefore already gone from 10 to 5 when the row sum kMin32 + 2 - 7
    // fails, and the error box is still empty.
    EXPECT_EQ(Value(TControl::camera_pos_h), vertical ? 10 - 5 : kMin32 + 2);
    EXPECT_EQ(Value(TControl::camera_pos_v), vertical ? kMin32 + 2 : 10);
  }
}

// A field k columns past the sky's right edge stretches W - k sky columns over W - 1 frame
// columns; the same for rows.  With W - k = 10 the factor is whole.
struct TStretchCase {
  int32_t W, K, Factor;
};

class StretchedField : public Views, public testing::WithParamInterface<TStretchCase> {};

TEST_P(StretchedField, ScalesTheObjectAndTheError) {
  const auto [w, k, f] = GetParam();
  // With W - K = 10 this is 90 in each case: the last ten sky columns lie in the field.
  const int32_t origin = 100 - w + k;
  Sim.SkyImage.SetSize(100, 100, clBlack);
  Camera(origin, origin, w, w);
  // A 4 x 4 object two sky pixels into the field.
  Sim.SkyImage.FillRect({origin + 2, origin + 2, origin + 6, origin + 6}, kA);
  // For a factor of 2, sky columns 92 to 95 fill frame columns 5 to 12. The box starts at 4 = 2 *
  // f and is 8 + 2 wide, and the seed at column 7 shows sky column 93.
  const TPoint seed{1 + 3 * f, 1 + 3 * f};
  Sim.CaptureAt(seed);
  ASSERT_TRUE(Sim.StarHolded());
  EXPECT_EQ(Sim.HoldedStar().X, 2 * f);
  EXPECT_EQ(Sim.HoldedStar().Y, 2 * f);
  EXPECT_EQ(Sim.HoldedStar().Pixels.size(), static_cast<size_t>(4 * f + 2));
  EXPECT_EQ(Sim.HoldedStar().Pixels[0].size(), static_cast<size_t>(4 * f + 2));
  Sim.SkyImage.Clear(clBlack);
  Sim.SkyImage.FillRect({origin + 3, origin + 3, origin + 7, origin + 7}, kA);
  Sim.GuideStep();
  ASSERT_TRUE(Sim.StarHolded());
  // The object moved by one sky pixel, which is f pixels in the stretched frame, and the error is
  // counted in frame pixels.
  EXPECT_EQ(Value(TControl::GidErrorH), f);
  EXPECT_EQ(Value(TControl::GidErrorV), f);
}

INSTANTIATE_TEST_SUITE_P(Factors, StretchedField,
                         testing::ValuesIn(std::vector<TStretchCase>{
                             {11, 1, 1}, {21, 11, 2}, {31, 21, 3}, {41, 31, 4}}));

// --- Scroll bars.

struct TBarCase {
  const char* Name;
  // Settings that differ from the defaults; a missing value empties the box.
  std::vector<std::pair<TControl, std::optional<int64_t>>> Boxes;
  TScrollBar Bar;
  int32_t Position;
  TControl Target;
  int64_t Expected;
};

class ScrollBars : public Views, public testing::WithParamInterface<TBarCase> {};

TEST_P(ScrollBars, SetTheirBoxFromThePosition) {
  const auto& c = GetParam();
  for (const auto& [box, value] : c.Boxes) {
    if (value) {
      Set(box, *value);
    } else {
      Controls.SetEmpty(box);
    }
  }
  std::vector<std::optional<int64_t>> before;
  // A snapshot of every box, so that a bar writing into a box other than its target is caught.
  for (int i = 0; i < kControlCount; ++i) before.push_back(Value(static_cast<TControl>(i)));
  Sim.ScrollBarChange(c.Bar, c.Position);
  for (int i = 0; i < kControlCount; ++i) {
    const auto box = static_cast<TControl>(i);
    if (box == c.Target) {
      EXPECT_EQ(Value(box), c.Expected);
    } else {
      EXPECT_EQ(Value(box), before[static_cast<size_t>(i)]) << ControlName(box);
    }
  }
}

using TB = TScrollBar;
using TC = TControl;

// Bars 1 and 2 give position / 100 of sky size less camera size, bars 3 and 4 of the camera size.
// Halves go to even: 650 at 1 is 6.5 and gives 6, at 3 it is 19.5 and gives 20. An empty sky size
// counts as 0, so 0 - 640 gives -640 at 100. The last case shows that the difference is not cut to
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollBars,
    testing::ValuesIn(std::vector<TBarCase>{
        {"Bar1At1", {}, TB::ScrollBar1, 1, TC::camera_pos_h, 4},
        {"Bar1At100", {}, TB::ScrollBar1, 100, TC::camera_pos_h, 360},
        {"Bar1At50", {}, TB::ScrollBar1, 50, TC::camera_pos_h, 180},
        {"Bar2At1", {}, TB::ScrollBar2, 1, TC::camera_pos_v, 3},
        {"Bar2At100", {}, TB::ScrollBar2, 100, TC::camera_pos_v, 320},
        {"Bar3At1", {}, TB::ScrollBar3, 1, TC::hold_h, 6},
        {"Bar3At100", {}, TB::ScrollBar3, 100, TC::hold_h, 640},
        {"Bar4At1", {}, TB::ScrollBar4, 1, TC::hold_v, 5},
        {"Bar4At100", {}, TB::ScrollBar4, 100, TC::hold_v, 480},
        {"Camera650Bar3At1", {{TC::camera_h, 650}}, TB::ScrollBar3, 1, TC::hold_h, 6},
        {"Camera650Bar3At3", {{TC::camera_h, 650}}, TB::ScrollBar3, 3, TC::hold_h, 20},
        {"Camera450Bar4At1", {{TC::camera_v, 450}}, TB::ScrollBar4, 1, TC::hold_v, 4},
        {"NarrowSkyBar1At1", {{TC::cxSpinEdit3, 500}}, TB::ScrollBar1, 1, TC::camera_pos_h, -1},
        {"NarrowSkyBar1At100",
         {{TC::cxSpinEdit3, 500}},
         TB::ScrollBar1,
         100,
         TC::camera_pos_h,
         -140},
        {"EmptySkyWidthBar1At100",
         {{TC::cxSpinEdit3, std::nullopt}},
         TB::ScrollBar1,
         100,
         TC::camera_pos_h,
         -640},
        {"EmptySkyHeightBar2At100",
         {{TC::cxSpinEdit4, std::nullopt}},
         TB::ScrollBar2,
         100,
         TC::camera_pos_v,
         -480},
        {"WideSkyBar1At100",
         {{TC::cxSpinEdit3, 2000}},
         TB::ScrollBar1,
         100,
         TC::camera_pos_h,
         1360},
        {"WideCameraBar3At99",
         {{TC::camera_h, kMax32}},
         TB::ScrollBar3,
         99,
         TC::hold_h,
         2126008811},
        {"DifferenceBeyond32Bits",
         {{TC::cxSpinEdit3, kMin32}, {TC::camera_h, kMax32}},
         TB::ScrollBar1,
         100,
         TC::camera_pos_h,
         -4294967295},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// Unlike an empty sky size, which counts as 0, an empty camera size is an error for all four bars.
// The 77 shows that the target is written after the reads have succeeded.
TEST_F(Views, AnEmptyCameraSizeFailsTheBarAndKeepsItsBox) {
  const struct {
    TScrollBar Bar;
    TControl Empty, Target;
  } cases[] = {{TB::ScrollBar1, TC::camera_h, TC::camera_pos_h},
               {TB::ScrollBar3, TC::camera_h, TC::hold_h},
               {TB::ScrollBar2, TC::camera_v, TC::camera_pos_v},
               {TB::ScrollBar4, TC::camera_v, TC::hold_v}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ControlName(c.Target));
    // A fresh table and simulation for each bar, so that the box emptied for one does not fail the
    // next.
    TControlTable controls;
    TRecordingTimer timer;
    TSimulation sim(controls, timer, [] { return 1u; });
    controls.SetEmpty(c.Empty);
    controls.SetValue(c.Target, 77);
    EXPECT_EQ(ErrorOf([&] { sim.ScrollBarChange(c.Bar, 50); }), kNullToDouble);
    EXPECT_EQ(controls.CommittedValue(c.Target), 77);
  }
}

}  // namespace
}  // namespace orvilen
