// Pixel-exact regression check for the frame and the drawing calls it is built from.
//
// The expected hashes were recorded from the straightforward implementation of the core at commit
// 3df820f, before any of it was tuned for speed.  The point is that a faster frame draws exactly
// the same pixels, template and camera moves.  A deliberate change of behaviour that shows up
// here needs its values recorded anew, from the changed code, in the same commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "orvilen/capture.h"
#include "orvilen/color.h"
#include "orvilen/controls.h"
#include "orvilen/raster.h"
#include "orvilen/simulation.h"
#include "simaccess.h"

namespace orvilen {
namespace {

// FNV-1a over 32-bit words.
class THash {
 public:
  void Add(uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      Value_ ^= (word >> (8 * i)) & 0xFFu;
      Value_ *= 0x100000001B3ull;
    }
  }
  void Add(const TRaster& raster) {
    Add(static_cast<uint32_t>(raster.Width()));
    Add(static_cast<uint32_t>(raster.Height()));
    const size_t count = static_cast<size_t>(raster.Width()) * static_cast<size_t>(raster.Height());
    for (size_t i = 0; i < count; ++i) Add(raster.Bits()[i]);
  }
  uint64_t Value() const { return Value_; }

 private:
  uint64_t Value_ = 0xCBF29CE484222325ull;
};

std::string Hex(uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Where the first capture looks.
enum class THold {
  kNone,     // nothing is captured: the frames alone
  kStar,     // a pixel of the topmost star that lies well inside the camera field
  kPoint,    // the hold point as given
  kBigStar,  // the last star becomes a disk that fills the field and touches its outline
};

struct TCase {
  const char* Name;
  int32_t SkyWidth, SkyHeight, Stars;
  int32_t CameraWidth, CameraHeight, CameraLeft, CameraTop;
  int32_t Speed, Flicker;
  THold Hold;
  int32_t HoldH, HoldV;
  int32_t Frames;
  // Camera size set after Start, so that the capture frame and the camera image differ.
  int32_t LaterCameraWidth, LaterCameraHeight;
  uint64_t Expected;
};

// A pixel inside a star disk of the capture frame, with its four neighbours of the same grey,
// away from the frame's edges and not of the outline's colour; (1, 1) when there is none.
TPoint StarPixel(TSimulation& sim, TColor outline) {
  sim.GrabCameraFrame();
  const TRaster& frame = sim.CaptureFrame();
  for (int32_t y = 3; y + 3 < frame.Height(); ++y)
    for (int32_t x = 3; x + 3 < frame.Width(); ++x) {
      const TColor c = frame.Pixel(x, y);
      if (c == clBlack || c == clWhite || c == outline) continue;
      if (frame.Pixel(x - 1, y) == c && frame.Pixel(x + 1, y) == c && frame.Pixel(x, y - 1) == c &&
          frame.Pixel(x, y + 1) == c)
        return {x, y};
    }
  return {1, 1};
}

uint64_t RunCase(const TCase& c, bool* held) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 0x1234567u; });
  controls.SetValue(TControl::cxSpinEdit2, c.Stars);
  controls.SetValue(TControl::cxSpinEdit3, c.SkyWidth);
  controls.SetValue(TControl::cxSpinEdit4, c.SkyHeight);
  controls.SetValue(TControl::cxSpinEdit5, c.Speed);
  controls.SetValue(TControl::cxSpinEdit6, c.Flicker);
  controls.SetValue(TControl::camera_h, c.CameraWidth);
  controls.SetValue(TControl::camera_v, c.CameraHeight);
  controls.SetValue(TControl::camera_pos_h, c.CameraLeft);
  controls.SetValue(TControl::camera_pos_v, c.CameraTop);
  controls.SetValue(TControl::hold_h, c.HoldH);
  controls.SetValue(TControl::hold_v, c.HoldV);
  sim.Start();
  if (c.LaterCameraWidth > 0) {
    controls.SetValue(TControl::camera_h, c.LaterCameraWidth);
    controls.SetValue(TControl::camera_v, c.LaterCameraHeight);
  }
  if (c.Hold == THold::kBigStar && !sim.Stars().empty()) {
    TStar& star = TSimulationTestAccess::Stars(sim).back();
    star.Radius = std::min(c.CameraWidth, c.CameraHeight) / 2;
    star.X = c.CameraLeft + c.CameraWidth / 2;
    star.Y = c.CameraTop + c.CameraHeight / 2;
  }
  // The outline takes the colour of the last star as drawn, before the frame moves it.
  const TColor outline = sim.Stars().empty() ? clBlack : Grey(sim.Stars().back().Brightness);
  sim.Frame();
  if (c.Hold == THold::kStar) {
    const TPoint p = StarPixel(sim, outline);
    controls.SetValue(TControl::hold_h, p.X);
    controls.SetValue(TControl::hold_v, p.Y);
  }
  if (c.Hold != THold::kNone) sim.CaptureAtHoldPoint();

  THash hash;
  auto addTemplate = [&] {
    hash.Add(static_cast<uint32_t>(sim.HoldedStar().Pixels.size()));
    for (const auto& row : sim.HoldedStar().Pixels) {
      hash.Add(static_cast<uint32_t>(row.size()));
      for (TColor cell : row) hash.Add(cell);
    }
  };
  hash.Add(sim.StarHolded());
  hash.Add(static_cast<uint32_t>(sim.HoldedStar().X));
  hash.Add(static_cast<uint32_t>(sim.HoldedStar().Y));
  addTemplate();
  for (int32_t frame = 0; frame < c.Frames; ++frame) {
    sim.Frame();
    hash.Add(sim.SkyImage);
    hash.Add(sim.CameraImage);
    hash.Add(sim.ObjectImage);
    addTemplate();
    hash.Add(sim.StarHolded());
    hash.Add(static_cast<uint32_t>(sim.HoldedStar().X));
    hash.Add(static_cast<uint32_t>(sim.HoldedStar().Y));
    for (TControl k :
         {TControl::camera_pos_h, TControl::camera_pos_v, TControl::GidErrorH, TControl::GidErrorV})
      hash.Add(static_cast<uint32_t>(controls.CommittedValue(k).value_or(0x7FFFFFFF)));
  }
  // The last capture frame, too: its white column, row and uncovered parts matter to the growth.
  hash.Add(sim.CaptureFrame());
  for (const TStar& star : sim.Stars()) {
    hash.Add(static_cast<uint32_t>(star.X));
    hash.Add(static_cast<uint32_t>(star.Y));
    hash.Add(star.Brightness);
  }
  *held = sim.StarHolded();
  return hash.Value();
}

// clang-format off
const TCase kCases[] = {
  // name                  sky        stars camera    left  top  speed flick hold           hold_h hold_v frames later    expected
  {"SmallStarHeld",        300, 160,  20,   64, 48,   20,   20,  0,    20,   THold::kStar,    0,   0,   25,    0, 0,   0x4e7354618d8d6253ull},
  {"SmallDriftingStar",    600, 200,  40,   96, 64,   20,   20,  5,    20,   THold::kStar,    0,   0,   25,    0, 0,   0xca0000f6a3725004ull},
  {"DefaultSizes",         1000, 800, 50,   640, 480, 1,    1,   0,    20,   THold::kStar,    0,   0,   6,     0, 0,   0x25ce6af200a46cc1ull},
  {"OutlineGrowth",        300, 240,  20,   120, 90,  30,   25,  0,    20,   THold::kBigStar, 1,   1,   12,    0, 0,   0x7f0efaf21bdb39d3ull},
  {"OutlineLost",          300, 240,  20,   120, 90,  30,   25,  0,    20,   THold::kPoint,   1,   1,   4,     0, 0,   0xfa0a282c086600c3ull},
  {"WhiteColumnSeed",      300, 240,  20,   120, 90,  30,   25,  0,    20,   THold::kPoint,   0,   40,  4,     0, 0,   0x3272fc023eebe64full},
  {"CameraLeftTopOutside", 400, 300,  90,   120, 90,  -30,  -20, 0,    20,   THold::kStar,    0,   0,   15,    0, 0,   0xf18e7fc56cebd24aull},
  {"CameraPastRight",      400, 300,  90,   120, 90,  340,  60,  0,    20,   THold::kStar,    0,   0,   15,    0, 0,   0xfbb2708120bbbabfull},
  {"CameraPastBottom",     400, 300,  90,   120, 90,  100,  250, 0,     20,   THold::kStar,    0,   0,   15,    0, 0,   0x5a6d1a14effd37afull},
  {"CameraPastCorner",     400, 300,  90,   120, 90,  330,  240, 0,    20,   THold::kStar,    0,   0,   15,    0, 0,   0x46ee0308a608981eull},
  {"CameraBeyondSky",      160, 120,  25,   70, 50,   400,  300, 0,    20,   THold::kPoint,   30,  20,  5,     0, 0,   0x13b676e70c150072ull},
  {"CameraLargerThanSky",  60, 50,    6,    100, 80,  1,    1,   0,    20,   THold::kStar,    0,   0,   10,    0, 0,   0x37e76697db810f5eull},
  {"StarsGatherAtEdges",   250, 90,   40,   80, 60,   175,  35,  3,    20,   THold::kNone,    0,   0,   60,    0, 0,   0x6c5532d7f593f0d9ull},
  {"StarsAtAllEdges",      210, 130,  60,   90, 70,   0,    0,   9,    31,   THold::kNone,    0,   0,   40,    0, 0,   0x6a3adf599a9a5a6dull},
  {"CameraResizedLater",   300, 160,  20,   64, 48,   20,   20,  0,    20,   THold::kStar,    0,   0,   10,    90, 70, 0xb979326fa98740d0ull},
  {"MarkerNearEdges",      200, 160,  12,   64, 48,   20,   20,  0,    20,   THold::kPoint,   62,  46,  3,     0, 0,   0x0d5200634744ba64ull},
  {"NoStars",              120, 100,  0,    40, 30,   5,    5,   5,    20,   THold::kPoint,   10,  10,  3,     0, 0,   0x169dda4dd7d76b09ull},
  {"TinySky",              1, 1,      3,    8, 6,     0,    0,   5,    20,   THold::kPoint,   2,   2,   3,     0, 0,   0x787cee18fcd98eeeull},
};
// clang-format on

class FrameGolden : public ::testing::TestWithParam<TCase> {};

TEST_P(FrameGolden, DrawsTheRecordedPixels) {
  const TCase& c = GetParam();
  bool held = false;
  const uint64_t actual = RunCase(c, &held);
  EXPECT_EQ(Hex(actual), Hex(c.Expected)) << c.Name << (held ? " (held)" : " (not held)");
}

INSTANTIATE_TEST_SUITE_P(Runs, FrameGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A fixed sequence of pseudo-random numbers for the drawing-call tables below.
class TSequence {
 public:
  // lo .. hi inclusive.
  int32_t Next(int32_t lo, int32_t hi) {
    State_ = State_ * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>((State_ >> 33) % span));
  }

 private:
  uint64_t State_ = 42;
};

// A raster of black with scattered pixels of a few greys, white row 0 and column 0, as a
// capture frame looks, but denser so that boxes meet and merge.
TRaster Speckled(TSequence& seq, int32_t w, int32_t h, int32_t percent) {
  TRaster r(w, h, clWhite);
  r.FillRect({1, 1, w, h}, clBlack);
  for (int32_t y = 1; y < h; ++y)
    for (int32_t x = 1; x < w; ++x)
      if (seq.Next(0, 99) < percent)
        r.SetPixel(x, y, Grey(static_cast<uint8_t>(seq.Next(1, 3) * 60)));
  return r;
}

struct TCallCase {
  const char* Name;
  uint64_t (*Run)();
  uint64_t Expected;
};

uint64_t CopyRects() {
  TSequence seq;
  THash hash;
  for (int i = 0; i < 400; ++i) {
    const TRaster source = Speckled(seq, seq.Next(1, 40), seq.Next(1, 30), 30);
    TRaster dest(seq.Next(1, 45), seq.Next(1, 35), Grey(7));
    // Mostly shrinking-by-one and same-size copies, as the frame makes them, besides any.
    const int32_t kind = seq.Next(0, 3);
    const int32_t sl = seq.Next(-20, 45), st = seq.Next(-20, 35);
    const int32_t sw = seq.Next(-2, 50), sh = seq.Next(-2, 40);
    const int32_t dl = seq.Next(-10, 10), dt = seq.Next(-10, 10);
    const int32_t dw = kind == 0 ? sw - 1 : kind == 1 ? sw : seq.Next(-2, 60);
    const int32_t dh = kind == 0 ? sh - 1 : kind == 1 ? sh : seq.Next(-2, 50);
    dest.CopyRect({dl, dt, dl + dw, dt + dh}, source, {sl, st, sl + sw, st + sh});
    hash.Add(dest);
  }
  return hash.Value();
}

uint64_t Ellipses() {
  TSequence seq;
  THash hash;
  TRaster r(70, 50, clBlack);
  for (int i = 0; i < 600; ++i) {
    const int32_t x1 = seq.Next(-30, 80), y1 = seq.Next(-30, 60);
    const bool circle = seq.Next(0, 1) == 0;
    const int32_t w = seq.Next(-5, 60);
    const int32_t h = circle ? w : seq.Next(-5, 60);
    r.Ellipse(x1, y1, x1 + w, y1 + h, Grey(static_cast<uint8_t>(i % 250 + 1)));
    if (i % 10 == 9) {
      hash.Add(r);
      r.Clear(clBlack);
    }
  }
  // Star disks as the sky draws them: centred boxes of 2r.
  for (int32_t radius = 1; radius <= 40; ++radius) {
    r.Clear(clBlack);
    r.Ellipse(35 - radius, 25 - radius, 35 + radius, 25 + radius, clWhite);
    hash.Add(r);
  }
  return hash.Value();
}

uint64_t FillsFramesAndLines() {
  TSequence seq;
  THash hash;
  TRaster r(60, 45, clBlack);
  for (int i = 0; i < 300; ++i) {
    const int32_t l = seq.Next(-20, 70), t = seq.Next(-20, 55);
    const int32_t rr = l + seq.Next(-3, 40), b = t + seq.Next(-3, 40);
    const TColor c = Grey(static_cast<uint8_t>(i % 250 + 1));
    switch (i % 3) {
      case 0:
        r.FillRect({l, t, rr, b}, c);
        break;
      case 1:
        r.FrameRect({l, t, rr, b}, c);
        break;
      default:
        r.Line({l, t}, {rr, b}, c, seq.Next(0, 1) == 0 ? 1 : 5);
        break;
    }
    hash.Add(r);
  }
  return hash.Value();
}

uint64_t Captures() {
  TSequence seq;
  THash hash;
  for (int i = 0; i < 300; ++i) {
    const int32_t w = seq.Next(1, 48), h = seq.Next(1, 36);
    const TRaster frame = Speckled(seq, w, h, seq.Next(1, 25));
    THoldedStar held;
    held.X = 5;
    held.Y = 6;
    const TPoint seed{seq.Next(0, w - 1), seq.Next(0, h - 1)};
    const bool found = ExtractObject(frame, seed, held);
    hash.Add(found);
    hash.Add(static_cast<uint32_t>(held.X));
    hash.Add(static_cast<uint32_t>(held.Y));
    for (const auto& row : held.Pixels)
      for (TColor cell : row) hash.Add(cell);
    const TColor c = frame.Pixel(seed.X, seed.Y);
    const TRect box = GrowBox(frame, seed, c == clBlack ? Grey(60) : c);
    for (int32_t v : {box.Left, box.Top, box.Right, box.Bottom}) hash.Add(static_cast<uint32_t>(v));
  }
  return hash.Value();
}

// clang-format off
const TCallCase kCallCases[] = {
  {"CopyRect",                 CopyRects,           0xce60dadaa1036a79ull},
  {"Ellipse",                  Ellipses,            0x3ed80d2e13b45279ull},
  {"FillRectFrameRectAndLine", FillsFramesAndLines, 0x1cd35f14ef48df08ull},
  {"GrowBoxAndExtractObject",  Captures,            0xb3ab68fb0ce2a07cull},
};
// clang-format on

// The sky's one-pass drawing against the calls it stands for, on pictures of random ellipses:
// flat ones, circles above and below the size whose runs are tabled, boxes given corner first or
// last, partly or wholly off the picture, and fills of every placement.
TEST(ClearFillAndEllipses, DrawsWhatClearFillRectAndEllipseDraw) {
  TSequence seq;
  for (int i = 0; i < 300; ++i) {
    const bool big = i % 10 == 0;
    const int32_t w = big ? seq.Next(500, 700) : seq.Next(1, 60);
    const int32_t h = big ? seq.Next(400, 600) : seq.Next(1, 50);
    const int32_t reach = big ? 1400 : 90;
    std::vector<TEllipseBox> boxes;
    for (int k = seq.Next(0, 25); k > 0; --k) {
      const int32_t x = seq.Next(-reach / 2, w + reach / 4),
                    y = seq.Next(-reach / 2, h + reach / 4);
      const int32_t dx = seq.Next(-reach, reach);
      const int32_t dy = seq.Next(0, 1) == 0 ? dx : seq.Next(-reach, reach);
      boxes.push_back({x, y, x + dx, y + dy, Grey(static_cast<uint8_t>(seq.Next(1, 255)))});
    }
    const TRect rect{seq.Next(-5, w + 5), seq.Next(-5, h + 5), seq.Next(-5, w + 5),
                     seq.Next(-5, h + 5)};
    TRaster expected(w, h, Grey(9));
    expected.Clear(clWhite);
    expected.FillRect(rect, clBlack);
    for (const TEllipseBox& b : boxes) expected.Ellipse(b.X1, b.Y1, b.X2, b.Y2, b.Color);
    TRaster actual(w, h, Grey(9));
    actual.ClearFillAndEllipses(clWhite, rect, clBlack, boxes);
    THash want, got;
    want.Add(expected);
    got.Add(actual);
    ASSERT_EQ(Hex(got.Value()), Hex(want.Value())) << "case " << i;
  }
}

// The growth pass by pass as it is defined: all four edges tested whole with EdgeHasColor, then
// moved.  GrowBox must end with the same box on any frame, seed and colour.
TRect GrownPassByPass(const TRaster& frame, TPoint seed, TColor c) {
  TRect box{seed.X, seed.Y, seed.X, seed.Y};
  for (bool moved = true; moved;) {
    const bool top = EdgeHasColor(frame, {box.Left, box.Top}, {box.Right, box.Top}, c);
    const bool right = EdgeHasColor(frame, {box.Right, box.Top}, {box.Right, box.Bottom}, c);
    const bool bottom = EdgeHasColor(frame, {box.Left, box.Bottom}, {box.Right, box.Bottom}, c);
    const bool left = EdgeHasColor(frame, {box.Left, box.Top}, {box.Left, box.Bottom}, c);
    moved = false;
    if (top && box.Top > 0) --box.Top, moved = true;
    if (right && box.Right < frame.Width()) ++box.Right, moved = true;
    if (bottom && box.Bottom < frame.Height()) ++box.Bottom, moved = true;
    if (left && box.Left > 0) --box.Left, moved = true;
  }
  return box;
}

TEST(GrowBox, EndsWhereTheGrowthPassByPassEnds) {
  TSequence seq;
  for (int i = 0; i < 3000; ++i) {
    const int32_t w = seq.Next(1, 40), h = seq.Next(1, 30);
    const TRaster frame = Speckled(seq, w, h, seq.Next(0, 60));
    const TPoint seed{seq.Next(0, w - 1), seq.Next(0, h - 1)};
    // Mostly the seed's own colour, sometimes one the seed does not have.
    const TColor c = seq.Next(0, 3) > 0 ? frame.Pixel(seed.X, seed.Y)
                                        : Grey(static_cast<uint8_t>(seq.Next(1, 3) * 60));
    const TRect expected = GrownPassByPass(frame, seed, c);
    const TRect actual = GrowBox(frame, seed, c);
    ASSERT_EQ(actual, expected) << "case " << i << ": " << w << " x " << h << ", seed " << seed.X
                                << ", " << seed.Y;
  }
}

TEST(DrawingCallsGolden, DrawTheRecordedPixels) {
  for (const TCallCase& c : kCallCases) EXPECT_EQ(Hex(c.Run()), Hex(c.Expected)) << c.Name;
}

}  // namespace
}  // namespace orvilen
