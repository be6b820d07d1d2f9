// The lab's models on their own: optics, the mount's errors, the backlash and the guide
// algorithms, each against figures worked out by hand or from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lab/guider.h"
#include "lab/labrandom.h"
#include "lab/mount.h"
#include "lab/optics.h"

namespace orvilen::lab {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(LabOptics, ScaleIsArcsecondsPerRadianTimesPixelOverFocus) {
  struct TCase {
    double Mm, Um, Expected;
  } cases[] = {
      {1000, 5, 1.031325}, {400, 3.76, 1.93889}, {2000, 9, 0.9281925},
      {0, 5, 0},           {1000, 0, 0},         {-500, 5, 0},
  };
  for (const TCase& c : cases) {
    const TOptics optics{c.Mm, c.Um};
    EXPECT_NEAR(optics.Scale(), c.Expected, 1e-5) << c.Mm << " mm, " << c.Um << " µm";
    EXPECT_EQ(optics.HasScale(), c.Expected > 0);
    EXPECT_EQ(optics.ModelScale(), c.Expected > 0 ? optics.Scale() : 1.0);
  }
}

TEST(LabOptics, PolarDriftIsAQuarterArcsecondAMinuteAnArcminuteTimesCosDec) {
  // 60 ″ of error turned at 2π a day of 1440 minutes.
  const double perArcmin = 60.0 * 2 * kPi / 1440.0;
  EXPECT_NEAR(PolarDriftArcsecPerMinute(5, 0), 1.31, 1.31 * 0.02);
  EXPECT_NEAR(PolarDriftArcsecPerMinute(5, 0), 5 * perArcmin, 1e-4);
  EXPECT_NEAR(PolarDriftArcsecPerMinute(5, 60), 0.5 * PolarDriftArcsecPerMinute(5, 0), 1e-12);
  EXPECT_NEAR(PolarErrorFromDrift(1.309, 0), 5, 0.01);
  EXPECT_NEAR(PolarErrorFromDrift(-0.6545, 60), 5, 0.01);
  EXPECT_EQ(PolarErrorFromDrift(1.0, 90), 0);
}

TEST(LabRandom, OneSeedOneSequenceAndNormalDrawsAreStandard) {
  TLabRandom a, b;
  a.Reseed(7);
  b.Reseed(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Next(), b.Next());
  b.Reseed(8);
  EXPECT_NE(a.Next(), b.Next());
  a.Reseed(1);
  const int n = 200000;
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    const double x = a.Normal();
    sum += x;
    squares += x * x;
  }
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(squares / n, 1, 0.01);
}

TEST(LabMount, PeriodicErrorAndDriftFollowTheirFormulas) {
  TMountSettings s;
  s.PeriodicError[0] = {6, 480, 30};
  s.PeriodicError[1] = {2, 240, 0};
  s.PeriodicError[2] = {1, 0, 0};  // a period of 0 is off
  s.PolarErrorArcmin = 10;
  s.DeclinationDeg = 30;
  TMountErrors mount;
  mount.Start(s, 1);
  for (const double t : {0.0, 17.5, 120.0, 333.0}) {
    const TVec2 e = mount.Advance(t, 0.5);  // no random parts: Advance is the formula
    const double ra = 6 * std::sin(2 * kPi * t / 480 + kPi / 6) + 2 * std::sin(2 * kPi * t / 240);
    const double dec = 0.2618 * 10 * std::cos(kPi / 6) * t / 60;
    EXPECT_NEAR(e.X, ra, 1e-9) << t;
    EXPECT_NEAR(e.Y, dec, 1e-9) << t;
  }
}

TEST(LabMount, SeeingWalkAndBumpsHaveTheirSizes) {
  const double dt = 0.25;
  const int n = 40000;
  TMountSettings s;
  s.SeeingArcsec = 1.5;
  TMountErrors seeing;
  seeing.Start(s, 3);
  double squares = 0;
  for (int i = 0; i < n; ++i) {
    const TVec2 e = seeing.Advance(i * dt, dt);
    squares += e.X * e.X + e.Y * e.Y;
  }
  EXPECT_NEAR(std::sqrt(squares / (2 * n)), 1.5, 1.5 * 0.02);

  // A walk of σ ″ over √s: after T seconds its variance is σ² T on each axis; over many runs.
  s = {};
  s.WalkArcsecPerRootS = 0.4;
  double endSquares = 0;
  const int runs = 400, steps = 400;
  for (int r = 0; r < runs; ++r) {
    TMountErrors walk;
    walk.Start(s, static_cast<uint32_t>(r));
    TVec2 e;
    for (int i = 1; i <= steps; ++i) e = walk.Advance(i * dt, dt);
    endSquares += e.X * e.X + e.Y * e.Y;
  }
  const double expected = 0.4 * 0.4 * steps * dt;
  EXPECT_NEAR(endSquares / (2 * runs), expected, expected * 0.1);

  // Bumps of 3 ″ every 20 s on average: over 10000 s about 500, each moving the mount by 3 ″.
  s = {};
  s.BumpArcsec = 3;
  s.BumpIntervalS = 20;
  TMountErrors bumps;
  bumps.Start(s, 5);
  TVec2 last;
  int count = 0;
  for (int i = 1; i <= 40000; ++i) {
    const TVec2 e = bumps.Advance(i * dt, dt);
    const double jump = std::hypot(e.X - last.X, e.Y - last.Y);
    if (jump > 1e-9) {
      ++count;
      EXPECT_NEAR(jump, 3, 1e-9);
    }
    last = e;
  }
  EXPECT_NEAR(count, 500, 500 * 0.15);
}

TEST(LabMount, TurningOneRandomErrorOnLeavesTheOthersSequences) {
  TMountSettings walkOnly;
  walkOnly.WalkArcsecPerRootS = 1;
  TMountSettings walkAndBumps = walkOnly;
  walkAndBumps.BumpArcsec = 5;
  walkAndBumps.BumpIntervalS = 1e12;  // never in this run
  TMountErrors a, b;
  a.Start(walkOnly, 9);
  b.Start(walkAndBumps, 9);
  for (int i = 1; i < 1000; ++i) {
    const TVec2 ea = a.Advance(i * 0.1, 0.1), eb = b.Advance(i * 0.1, 0.1);
    EXPECT_EQ(ea, eb);
  }
}

TEST(LabMount, CameraAngleTurnsBothWaysAndZeroIsExact) {
  const TCameraAngle none(0);
  EXPECT_EQ(none.ToCamera({1.25, -3.5}), (TVec2{1.25, -3.5}));
  EXPECT_EQ(none.ToSky({1.25, -3.5}), (TVec2{1.25, -3.5}));
  const TCameraAngle quarter(90);
  const TVec2 c = quarter.ToCamera({1, 0});  // RA along the camera's y
  EXPECT_NEAR(c.X, 0, 1e-12);
  EXPECT_NEAR(c.Y, 1, 1e-12);
  const TCameraAngle tilted(30);
  const TVec2 back = tilted.ToSky(tilted.ToCamera({2, 5}));
  EXPECT_NEAR(back.X, 2, 1e-12);
  EXPECT_NEAR(back.Y, 5, 1e-12);
}

TEST(LabBacklash, AReversalMovesTheAxisOnlyOnceThePlayIsTakenUp) {
  // Play of 0.5: moves and where the axis stands after each, worked out by hand.
  struct TStep {
    double Command, Position;
  } steps[] = {
      {+1, 1},                          // the first move meshes the gears its way
      {+0.25, 1.25},                    // the same way: all of it
      {-0.25, 1.25},                    // reversal: half the play taken up
      {-0.5, 1.0},                      // the other 0.25 of play, then 0.25 of move
      {-0.125, 0.875}, {+0.25, 0.875},  // reversal: 0.25 of 0.5 taken up
      {-0.125, 0.875},                  // back before it was crossed: only 0.125 to take up again
      {-0.25, 0.75},   {+0.75, 1.0},    // the whole play, then 0.25
  };
  TBacklash backlash(0.5);
  double position = 0;
  for (const TStep& s : steps) {
    position += backlash.Move(s.Command);
    EXPECT_EQ(position, s.Position) << "after " << s.Command;
  }
  TBacklash none(0);
  for (const TStep& s : steps) EXPECT_EQ(none.Move(s.Command), s.Command);
}

std::vector<double> Errors(int n, uint32_t seed) {
  TLabRandom random;
  random.Reseed(seed);
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(std::round(3 * random.Normal()));
  return out;
}

TEST(LabGuider, HysteresisAtFullAggressivenessNoHysteresisNoMinimumIsTheDesignedCorrection) {
  TGuiderSettings hysteresis;
  hysteresis.Algorithm = TGuideAlgorithm::Hysteresis;
  hysteresis.AggressivenessPct = 100;
  hysteresis.HysteresisPct = 0;
  hysteresis.MinMovePx = 0;
  TAxisGuider designed{TGuiderSettings{}}, guider{hysteresis};
  for (const double e : Errors(2000, 4)) {
    EXPECT_EQ(designed.Correction(e), e);
    EXPECT_EQ(guider.Correction(e), e);
  }
}

TEST(LabGuider, EachAlgorithmGivesTheCorrectionsWorkedOutByHand) {
  struct TCase {
    const char* Name;
    TGuiderSettings Settings;
    std::vector<double> Errors, Corrections;
  };
  auto with = [](TGuideAlgorithm a, double aggressiveness, double hysteresis, double minMove,
                 int frames, double maxMove, bool off = false) {
    TGuiderSettings s;
    s.Algorithm = a;
    s.AggressivenessPct = aggressiveness;
    s.HysteresisPct = hysteresis;
    s.MinMovePx = minMove;
    s.ResistFrames = frames;
    s.LowPassFrames = frames;
    s.MaxMovePx = maxMove;
    s.GuidingOff = off;
    return s;
  };
  const TCase cases[] = {
      // c = a ((1 − h) e + h c_prev): a = 0.5, h = 0.25.
      {"hysteresis",
       with(TGuideAlgorithm::Hysteresis, 50, 25, 0, 1, 0),
       {4, 4, -2, 0},
       {1.5, 0.5 * (3 + 0.375), 0.5 * (-1.5 + 0.25 * 1.6875), 0.5 * 0.25 * -0.53906250}},
      {"hysteresis, minimum move 2",
       with(TGuideAlgorithm::Hysteresis, 100, 0, 2, 1, 0),
       {1, 2, -3, 1.5},
       {0, 2, -3, 0}},
      // A reversal waits until the last 3 errors all point the new way.
      {"resist switch",
       with(TGuideAlgorithm::ResistSwitch, 100, 0, 0, 3, 0),
       {2, -1, -1, -1, -2, 1, 1, 1},
       {2, 0, 0, -1, -2, 0, 0, 1}},
      {"resist switch at 50 %",
       with(TGuideAlgorithm::ResistSwitch, 50, 0, 0, 2, 0),
       {2, 2, -2, -2},
       {1, 1, 0, -1}},
      {"low-pass over 3",
       with(TGuideAlgorithm::LowPass, 100, 0, 0, 3, 0),
       {3, 0, 3, -3, 6},
       {3, 1.5, 2, 0, 2}},
      {"designed, maximum move 2",
       with(TGuideAlgorithm::Designed, 100, 0, 0, 1, 2),
       {1, 3, -5, -2},
       {1, 2, -2, -2}},
      {"guiding off", with(TGuideAlgorithm::Designed, 100, 0, 0, 1, 0, true), {1, -4}, {0, 0}},
  };
  for (const TCase& c : cases) {
    TAxisGuider guider(c.Settings);
    for (size_t i = 0; i < c.Errors.size(); ++i)
      EXPECT_DOUBLE_EQ(guider.Correction(c.Errors[i]), c.Corrections[i]) << c.Name << ", " << i;
  }
}

TEST(LabGuider, NamesGoBothWays) {
  for (const TGuideAlgorithm a : {TGuideAlgorithm::Designed, TGuideAlgorithm::Hysteresis,
                                  TGuideAlgorithm::ResistSwitch, TGuideAlgorithm::LowPass}) {
    TGuideAlgorithm back = TGuideAlgorithm::Designed;
    ASSERT_TRUE(AlgorithmFromName(AlgorithmName(a), back));
    EXPECT_EQ(back, a);
  }
  TGuideAlgorithm unchanged = TGuideAlgorithm::LowPass;
  EXPECT_FALSE(AlgorithmFromName("pid", unchanged));
  EXPECT_EQ(unchanged, TGuideAlgorithm::LowPass);
}

}  // namespace
}  // namespace orvilen::lab
