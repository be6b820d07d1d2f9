// The lab inside the simulation: off it changes nothing; on, the mount's errors show in the
// guiding as their formulas say, the algorithms guide as designed where they should, and the
// truth sits beside the measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "lab/lab.h"
#include "orvilen/session.h"
#include "orvilen/simulation.h"

namespace orvilen {
namespace {

using lab::TGuideAlgorithm;
using lab::TLabSettings;

struct TLabRun {
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim;
  explicit TLabRun(uint32_t seed = 4321)
      : Sim(
            Controls, Timer, [seed] { return seed; }, [] { return int64_t{0}; }) {}

  void Set(TControl c, int64_t v) { Controls.SetValue(c, v); }
  // A still sky: stars neither walk nor flicker unless asked, so the mount alone moves the held
  // star.  Large enough that its stars reach a radius of 12.
  void Field(int64_t rate, int64_t stars = 8, int64_t speed = 0, int64_t flicker = 0) {
    Set(TControl::cxSpinEdit1, rate);
    Set(TControl::cxSpinEdit2, stars);
    Set(TControl::cxSpinEdit3, 1200);
    Set(TControl::cxSpinEdit4, 900);
    Set(TControl::cxSpinEdit5, speed);
    Set(TControl::cxSpinEdit6, flicker);
    Set(TControl::camera_h, 400);
    Set(TControl::camera_v, 300);
    Set(TControl::camera_pos_h, 400);
    Set(TControl::camera_pos_v, 300);
  }
  // Start, one frame, and a capture of the largest star well inside the camera's field, at its
  // centre: the designed finding loses a star that jumps off the point it looks at.
  bool StartAndCapture(bool aim = false) {
    Sim.Start();
    Sim.Frame();
    if (aim) {
      // The stars have moved since the sky was drawn: aim at the picture instead.
      const auto point = AimAtStar(Sim.CameraImage);
      if (!point) return false;
      Set(TControl::hold_h, point->X);
      Set(TControl::hold_v, point->Y);
      Sim.CaptureAtHoldPoint();
      return Sim.StarHolded();
    }
    // The largest first, taken only when the template is that star's whole disk: a smaller
    // star drawn over its middle would be the one held.
    std::vector<TStar> candidates;
    const int64_t left = *Controls.CommittedValue(TControl::camera_pos_h);
    const int64_t top = *Controls.CommittedValue(TControl::camera_pos_v);
    for (const TStar& star : Sim.Stars()) {
      const int64_t x = star.X - left, y = star.Y - top;
      if (x >= 60 && x <= 340 && y >= 60 && y <= 240) candidates.push_back(star);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const TStar& a, const TStar& b) { return a.Radius > b.Radius; });
    for (const TStar& star : candidates) {
      Set(TControl::hold_h, star.X - left + 1);
      Set(TControl::hold_v, star.Y - top + 1);
      Sim.CaptureAtHoldPoint();
      if (Sim.StarHolded() &&
          Sim.HoldedStar().Pixels.size() >= static_cast<size_t>(2 * star.Radius))
        return true;
    }
    return false;
  }
  void Frames(int n) {
    for (int i = 0; i < n && Sim.StarHolded(); ++i) Sim.Frame();
  }
};

// Settings that change everything the lab can change, but with the lab off.
TLabSettings BusyButOff() {
  TLabSettings s;
  s.On = false;
  s.Optics = {800, 4.5};
  s.Mount.PeriodicError[0] = {5, 20, 10};
  s.Mount.PolarErrorArcmin = 12;
  s.Mount.SeeingArcsec = 2;
  s.Mount.WalkArcsecPerRootS = 0.5;
  s.Mount.BumpArcsec = 3;
  s.Mount.BumpIntervalS = 2;
  s.Mount.CameraAngleDeg = 17;
  s.Mount.BacklashArcsec = 4;
  s.Mount.GuideRate = 0.5;
  s.Guider.Algorithm = TGuideAlgorithm::LowPass;
  s.Guider.AggressivenessPct = 40;
  s.ExposureS = 2;
  return s;
}

struct TOptionSet {
  const char* Name;
  int64_t Rate, Stars, Speed, Flicker;
  bool Guiding;
};

TEST(LabOff, RunsTheDesignedProgramFrameForFrame) {
  const TOptionSet sets[] = {
      {"defaults", 50, 50, 5, 20, true},     {"still", 20, 30, 0, 0, true},
      {"fast stars", 30, 80, 40, 100, true}, {"no guiding", 10, 40, 3, 10, false},
      {"no stars", 50, 0, 5, 20, false},
  };
  for (const TOptionSet& o : sets) {
    SCOPED_TRACE(o.Name);
    TLabRun designed, off;
    off.Sim.Lab.Settings = BusyButOff();
    for (TLabRun* run : {&designed, &off}) {
      run->Field(o.Rate, o.Stars, o.Speed, o.Flicker);
      if (o.Guiding)
        run->StartAndCapture(true);
      else
        run->Sim.Start();
    }
    for (int frame = 0; frame < 120; ++frame) {
      for (TLabRun* run : {&designed, &off}) {
        if (frame == 60) run->Sim.ScrollBarChange(TScrollBar::ScrollBar1, 30);
        if (frame == 80 && o.Guiding) run->Sim.CaptureAtHoldPoint();
        run->Sim.Frame();
      }
      ASSERT_EQ(PictureSums(designed.Sim), PictureSums(off.Sim)) << "frame " << frame;
      ASSERT_EQ(TBoxes::From(designed.Controls), TBoxes::From(off.Controls));
      ASSERT_EQ(designed.Sim.Random().Seed, off.Sim.Random().Seed);
    }
    const auto a = designed.Sim.Guiding.Frames(), b = off.Sim.Guiding.Frames();
    ASSERT_EQ(a.size(), b.size());
    if (o.Guiding) {
      EXPECT_GT(a.size(), 0u);
    }
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].ErrorH, b[i].ErrorH);
      EXPECT_EQ(a[i].ErrorV, b[i].ErrorV);
      EXPECT_EQ(a[i].CameraH, b[i].CameraH);
      EXPECT_EQ(a[i].CameraV, b[i].CameraV);
      EXPECT_EQ(a[i].Events, b[i].Events);
      EXPECT_EQ(a[i].StarPixels, b[i].StarPixels);
      EXPECT_FALSE(b[i].HasTruth);
    }
    EXPECT_TRUE(off.Sim.Lab.Frames().empty());
  }
}

TLabSettings GuidingOff() {
  TLabSettings s;
  s.On = true;
  s.Guider.GuidingOff = true;
  return s;
}

TEST(LabOn, APeriodicErrorShowsItsPeriodAndAmplitudeWithGuidingOff) {
  struct TCase {
    double FocalMm, PixelUm;  // none, or a scale of 2 ″ a pixel
    double PeriodS, AmplitudeArcsec, AmplitudePx;
  } cases[] = {
      {0, 0, 10, 4, 4},
      {515.6625, 5, 7.5, 8, 4},
      {515.6625, 5, 12, 10, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.PeriodS);
    TLabRun run;
    run.Sim.Lab.Settings = GuidingOff();
    run.Sim.Lab.Settings.Optics = {c.FocalMm, c.PixelUm};
    run.Sim.Lab.Settings.Mount.PeriodicError[0] = {c.AmplitudeArcsec, c.PeriodS, 40};
    run.Field(20);  // 0.05 s a frame
    ASSERT_TRUE(run.StartAndCapture());
    const int frames = static_cast<int>(std::ceil(4.5 * c.PeriodS / 0.05));
    run.Frames(frames);
    ASSERT_TRUE(run.Sim.StarHolded());
    const lab::TAnalysis a = run.Sim.Lab.Analysis();
    const lab::TAnalysis truth = run.Sim.Lab.Analysis(true);
    const double span = static_cast<double>(a.Count) * 0.05;
    ASSERT_GE(span, 4 * c.PeriodS);
    EXPECT_LT(std::abs(1 / a.PeriodS - 1 / c.PeriodS), 1 / span) << a.PeriodS;
    EXPECT_NEAR(a.PeriodAmplitudePx, c.AmplitudePx, 0.05 * c.AmplitudePx);
    // The truth, on the capture frame's scale of 399 / 400.
    EXPECT_LT(std::abs(1 / truth.PeriodS - 1 / c.PeriodS), 1 / span) << truth.PeriodS;
    EXPECT_NEAR(truth.PeriodAmplitudePx, c.AmplitudePx * 399 / 400, 0.01 * c.AmplitudePx);
    if (c.FocalMm > 0) {
      EXPECT_NEAR(a.PeriodAmplitudeArcsec, c.AmplitudeArcsec, 0.05 * c.AmplitudeArcsec);
    }
    // Without drift the Dec axis stays where it was captured.
    EXPECT_EQ(a.Dec.RmsPx, 0);
  }
}

TEST(LabOn, APolarAlignmentErrorDriftsDecAndIsEstimatedBack) {
  // 0.5 ″ a pixel; 2 frames a second for ten minutes.
  struct TCase {
    double DeclinationDeg, ExpectedDrift;
  } cases[] = {{0, 1.31}, {60, 1.31 / 2}, {-45, 1.31 * std::sqrt(0.5)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DeclinationDeg);
    TLabRun run;
    run.Sim.Lab.Settings = GuidingOff();
    run.Sim.Lab.Settings.Optics = {2062.65, 5};
    run.Sim.Lab.Settings.Mount.PolarErrorArcmin = 5;
    run.Sim.Lab.Settings.Mount.DeclinationDeg = c.DeclinationDeg;
    run.Field(2);
    ASSERT_TRUE(run.StartAndCapture());
    run.Frames(1200);
    ASSERT_TRUE(run.Sim.StarHolded());
    const lab::TAnalysis a = run.Sim.Lab.Analysis();
    EXPECT_NEAR(std::abs(a.Dec.DriftArcsecPerMin), c.ExpectedDrift, 0.02 * c.ExpectedDrift);
    EXPECT_NEAR(a.PolarErrorArcmin, 5, 0.05 * 5);
    EXPECT_EQ(a.Dec.DriftArcsecPerMin, a.Dec.DriftPxPerMin * a.Scale);
    EXPECT_NEAR(a.Scale, 0.5, 1e-12);
    EXPECT_NEAR(a.Ra.DriftPxPerMin, 0, 1e-9);
  }
}

TEST(LabOn, HysteresisAtFullAggressivenessGuidesAsTheDesignedAlgorithm) {
  TLabRun designed, hysteresis;
  for (TLabRun* run : {&designed, &hysteresis}) {
    TLabSettings& s = run->Sim.Lab.Settings;
    s.On = true;
    s.Mount.PeriodicError[0] = {3, 8, 0};
    s.Mount.PolarErrorArcmin = 20;
    s.Mount.SeeingArcsec = 1.2;
    s.Mount.WalkArcsecPerRootS = 0.3;
    run->Field(20, 8, 0, 10);
  }
  hysteresis.Sim.Lab.Settings.Guider.Algorithm = TGuideAlgorithm::Hysteresis;
  hysteresis.Sim.Lab.Settings.Guider.AggressivenessPct = 100;
  hysteresis.Sim.Lab.Settings.Guider.HysteresisPct = 0;
  hysteresis.Sim.Lab.Settings.Guider.MinMovePx = 0;
  ASSERT_TRUE(designed.StartAndCapture());
  ASSERT_TRUE(hysteresis.StartAndCapture());
  for (int frame = 0; frame < 600; ++frame) {
    designed.Sim.Frame();
    hysteresis.Sim.Frame();
    ASSERT_EQ(PictureSums(designed.Sim), PictureSums(hysteresis.Sim)) << frame;
  }
  const auto& a = designed.Sim.Lab.Frames();
  const auto& b = hysteresis.Sim.Lab.Frames();
  ASSERT_EQ(a.size(), b.size());
  bool moved = false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The designed correction is the whole measured error.
    EXPECT_EQ(a[i].CorrectionRa, a[i].MeasuredH);
    EXPECT_EQ(a[i].CorrectionDec, a[i].MeasuredV);
    EXPECT_EQ(b[i].CorrectionRa, a[i].CorrectionRa);
    EXPECT_EQ(b[i].CorrectionDec, a[i].CorrectionDec);
    EXPECT_EQ(b[i].PointingH, a[i].PointingH);
    moved = moved || a[i].CorrectionRa != 0;
  }
  EXPECT_TRUE(moved);
}

struct TGuided {
  double Oscillation, RmsArcsec, TrueRmsArcsec;
};

TGuided SeeingRun(double seeing, double aggressiveness) {
  TLabRun run;
  TLabSettings& s = run.Sim.Lab.Settings;
  s.On = true;
  s.Optics = {1000, 5};  // 1.03 ″ a pixel
  s.Mount.SeeingArcsec = seeing;
  s.Guider.Algorithm = TGuideAlgorithm::Hysteresis;
  s.Guider.AggressivenessPct = aggressiveness;
  // A wide sky, for stars of up to 40 px that a jump of the seeing does not lose; only the
  // camera's field drawn.
  run.Field(20, 3000);
  run.Set(TControl::cxSpinEdit3, 4000);
  run.Set(TControl::cxSpinEdit4, 3000);
  run.Sim.DrawOnlyWhatGuidingReads(true);
  if (!run.StartAndCapture()) {
    ADD_FAILURE() << "no star to capture";
    return {};
  }
  run.Frames(3000);
  EXPECT_TRUE(run.Sim.StarHolded()) << seeing << " ″, " << aggressiveness << " %, lost after "
                                    << run.Sim.Lab.Frames().size() << " frames";
  const lab::TAnalysis a = run.Sim.Lab.Analysis();
  const lab::TAnalysis t = run.Sim.Lab.Analysis(true);
  return {a.RaOscillation, a.RmsTotalArcsec, t.RmsTotalArcsec};
}

TEST(LabOn, LowerAggressivenessOscillatesLessOnSeeingAlone) {
  const double levels[] = {100, 80, 60, 40, 20};
  for (const double seeing : {1.0, 2.0}) {
    double last = 2;
    for (const double aggressiveness : levels) {
      const TGuided g = SeeingRun(seeing, aggressiveness);
      std::printf(
          "seeing %.1f ″  aggressiveness %3.0f %%  RA oscillation %.3f  RMS %.3f ″  "
          "true RMS %.3f ″\n",
          seeing, aggressiveness, g.Oscillation, g.RmsArcsec, g.TrueRmsArcsec);
      EXPECT_LT(g.Oscillation, last) << seeing << " ″, " << aggressiveness << " %";
      last = g.Oscillation;
    }
  }
}

TEST(LabOn, TheTruthSitsBesideTheMeasurementOnAFieldMovingBySubPixelSteps) {
  // A drift of 30′ at 1 ″ a pixel: 7.85 px a minute, 0.0065 px a frame at 20 frames a second.
  TLabRun run;
  run.Sim.Lab.Settings = GuidingOff();
  run.Sim.Lab.Settings.Mount.PolarErrorArcmin = 30;
  run.Field(20);
  ASSERT_TRUE(run.StartAndCapture());
  run.Frames(2400);
  ASSERT_TRUE(run.Sim.StarHolded());
  const lab::TTruthFigures truth = run.Sim.Lab.Truth();
  ASSERT_EQ(truth.Count, 2400);
  // Whole-pixel measurement of an evenly moving place errs evenly within half a pixel.
  std::printf("measurement RMS on a field moving by sub-pixel steps: H %.4f  V %.4f px\n",
              truth.ErrorH, truth.ErrorV);
  EXPECT_NEAR(truth.ErrorV, 1 / std::sqrt(12.0), 0.15 / std::sqrt(12.0));
  EXPECT_LT(truth.ErrorH, 0.05);
  const double drift = 0.2618 * 30 / 60 * 2400 * 0.05;  // px moved, the camera's scale aside
  EXPECT_NEAR(truth.TrueV, drift / std::sqrt(3.0), 0.02 * drift);  // a ramp's RMS
  // The record carries the truth of every frame the lab knows it for.
  const auto record = run.Sim.Guiding.Frames();
  const auto& frames = run.Sim.Lab.Frames();
  ASSERT_EQ(record.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(record[i].HasTruth);
    EXPECT_EQ(record[i].TrueV, frames[i].TrueV);
    EXPECT_EQ(record[i].ErrorV, frames[i].MeasuredV);
    EXPECT_NEAR(frames[i].MeasuredV - frames[i].TrueV, 0, 0.75);
  }
}

TEST(LabMountDrive, DecBacklashIsTakenUpOnAReversalBeforeTheFieldMoves) {
  lab::TLab lab;
  lab.Settings.On = true;
  lab.Settings.ExposureS = 0.5;
  lab.Settings.Mount.BacklashArcsec = 1.5;  // no scale: 1.5 px
  lab.Start(1, 20);
  const TStars stars = {{60, 60, 3, 200}};
  ASSERT_EQ(lab.BeginFrame(1, std::array<int32_t, 2>{10, 20}, stars),
            (std::array<int32_t, 2>{10, 20}));
  lab.Captured({47, 37}, 7, 7, 200, 150, std::array<int32_t, 2>{10, 20}, stars);
  // The star's measured Dec offsets, frame by frame, and what the axis and the field do, worked
  // out by hand: the first move meshes the gears, every reversal first crosses the 1.5 px.
  struct TStep {
    int32_t Offset;
    double Moved, Pointing;  // the axis' move, and where the next frame's image is taken
    int32_t Box;             // the camera's place the boxes show: the pointing rounded
  } steps[] = {
      {+2, 2, 22, 22},   {-1, 0, 22, 22},   {-1, -0.5, 21.5, 22}, {-1, -1, 20.5, 20},
      {+1, 0, 20.5, 20}, {+1, 0.5, 21, 21}, {+1, 1, 22, 22},      {-1, 0, 22, 22},
      {+1, 0, 22, 22},   {+1, 1, 23, 23},  // back before the play was crossed: 1 px of it
  };
  int64_t frame = 1;
  for (const TStep& s : steps) {
    const lab::TLabStep step = lab.Guided(frame, true, {47, 37 + s.Offset});
    EXPECT_EQ(lab.Frames().back().CorrectionDec, s.Offset) << "frame " << frame;
    EXPECT_EQ(lab.Frames().back().MovedDec, s.Moved) << "frame " << frame;
    EXPECT_EQ(lab.Frames().back().MovedRa, 0);
    EXPECT_EQ(step.CameraV, s.Box) << "frame " << frame;
    EXPECT_EQ(step.CameraH, 10);
    ++frame;
    lab.BeginFrame(frame, std::array<int32_t, 2>{step.CameraH, step.CameraV}, stars);
    // The next image is taken where the axis now stands.
    lab.Guided(frame, true, {47, 37});
    EXPECT_EQ(lab.Frames().back().PointingV, s.Pointing) << "frame " << frame;
    EXPECT_EQ(lab.Frames().back().MovedDec, 0);
    ++frame;
    lab.BeginFrame(frame, std::array<int32_t, 2>{step.CameraH, step.CameraV}, stars);
  }
}

}  // namespace
}  // namespace orvilen
