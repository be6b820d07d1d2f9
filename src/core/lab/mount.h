#pragma once

// The mount: where it truly points, as a sum of its errors and of the guide corrections it was
// given.  The errors are in the sky's axes (RA, Dec) and arc-seconds; the pointing is in camera
// pixels, turned by the camera's angle and divided by the scale.
//
// At time t (seconds since Start) the mount's error is
//   RA:  Σ A_i sin(2π t / P_i + φ_i)              periodic error, up to three harmonics
//   Dec: 0.2618 × PAE × cos δ × t / 60            drift from the polar alignment error
// plus, on both axes, a random walk (σ_w √dt a frame), bumps (a jump of a set size in a random
// direction, at a mean interval) and seeing (a fresh normal shift of σ_s each frame, common to
// the field).  The draws come from the lab's own generator, the same number every frame, so
// turning one error on does not change the others' sequences.

#include <array>

#include "lab/labrandom.h"

namespace orvilen::lab {

struct TVec2 {
  double X = 0, Y = 0;
  bool operator==(const TVec2&) const = default;
};

struct THarmonic {
  double AmplitudeArcsec = 0;  // peak
  double PeriodS = 0;          // 0 or less: this harmonic is off
  double PhaseDeg = 0;
  bool operator==(const THarmonic&) const = default;
};

struct TMountSettings {
  std::array<THarmonic, 3> PeriodicError{};
  double PolarErrorArcmin = 0;
  double DeclinationDeg = 0;
  double SeeingArcsec = 0;        // RMS a frame, each axis
  double WalkArcsecPerRootS = 0;  // RMS of the walk's step over a second, each axis
  double BumpArcsec = 0;          // size of one bump
  double BumpIntervalS = 0;       // mean time between bumps; 0: none
  double CameraAngleDeg = 0;      // camera x from RA, counter-clockwise
  double BacklashArcsec = 0;      // Dec backlash, taken up on every reversal
  double GuideRate = 0;           // × sidereal; limits one frame's correction; 0: no limit
  bool operator==(const TMountSettings&) const = default;
};

// Sky axes (RA, Dec) to camera axes (x, y) and back, by the camera's angle.  An angle of 0 is
// the identity to the last bit.
struct TCameraAngle {
  double Cos = 1, Sin = 0;
  explicit TCameraAngle(double degrees = 0);
  TVec2 ToCamera(TVec2 sky) const { return {sky.X * Cos - sky.Y * Sin, sky.X * Sin + sky.Y * Cos}; }
  TVec2 ToSky(TVec2 camera) const {
    return {camera.X * Cos + camera.Y * Sin, -camera.X * Sin + camera.Y * Cos};
  }
};

// The mount's error, ″ on (RA, Dec), frame by frame.
class TMountErrors {
 public:
  void Start(const TMountSettings& settings, uint32_t seed);
  // The error at the image of a frame at time t, dt after the one before: advances the walk and
  // the bumps and draws the seeing.
  TVec2 Advance(double t, double dt);
  // The parts without the seeing and the random ones: the periodic error and the drift at t.
  TVec2 Designed(double t) const;

 private:
  TMountSettings Settings_;
  TLabRandom Random_;
  TVec2 Walk_, Bumps_;
};

// Dec backlash, as play between the gears: the motor moves inside a gap of width `backlash`
// before it pushes the axis.  After a reversal the first `backlash` of the commanded moves only
// crosses the gap (less, where the reversal came before the gap was crossed the other way); what
// comes after moves the axis.  The first move of a run takes the gears as meshed its way.
class TBacklash {
 public:
  explicit TBacklash(double backlash = 0) : Backlash_(backlash > 0 ? backlash : 0) {}
  // The axis' move for a commanded move.
  double Move(double commanded);
  // Where the motor is in the gap: 0 meshed for moves down, `backlash` for moves up.
  double Gap() const { return Gap_; }

 private:
  double Backlash_;
  double Gap_ = 0;
  bool Meshed_ = false;
};

}  // namespace orvilen::lab
