/*
 * Works out the mount's error frame by frame, and how much of a commanded move gets past the gear
 * play. Start must come first; each Advance then grows the walk and bump sums and lays them, with
 * fresh seeing, over the designed error.
 */
#include "lab/mount.h"

#include <cmath>

#include "lab/optics.h"

namespace orvilen::lab {

TCameraAngle::TCameraAngle(double degrees) {
  // Keeps the defaults 1 and 0, so NaN or infinity acts as no rotation.
  if (degrees == 0 || !std::isfinite(degrees)) return;
  Cos = std::cos(degrees * kPi / 180.0);
  Sin = std::sin(degrees * kPi / 180.0);
}

void TMountErrors::Start(const TMountSettings& settings, uint32_t seed) {
  Settings_ = settings;
  Random_.Reseed(seed);
  Walk_ = {};
  Bumps_ = {};
}

TVec2 TMountErrors::Designed(double t) const {
  TVec2 e;
  for (const THarmonic& h : Settings_.PeriodicError)
    if (h.PeriodS > 0 && h.AmplitudeArcsec != 0)
      e.X += h.AmplitudeArcsec * std::sin(2 * kPi * t / h.PeriodS + h.PhaseDeg * kPi / 180.0);
  if (Settings_.PolarErrorArcmin != 0)
    e.Y +=
        PolarDriftArcsecPerMinute(Settings_.PolarErrorArcmin, Settings_.DeclinationDeg) * t / 60.0;
  return e;
}

TVec2 TMountErrors::Advance(double t, double dt) {
  // Six draws a frame, whatever is switched on.
  const double walkX = Random_.Normal(), walkY = Random_.Normal();
  const double seeingX = Random_.Normal(), seeingY = Random_.Normal();
  const double bump = Random_.Uniform(), bumpAngle = Random_.Uniform();
  const double step = Settings_.WalkArcsecPerRootS * std::sqrt(dt > 0 ? dt : 0);
  Walk_.X += step * walkX;
  Walk_.Y += step * walkY;
  // The chance of at least one bump within dt: dt 2 and interval 60 give about 0.033. A frame adds
  // one at most.
  if (Settings_.BumpIntervalS > 0 && dt > 0 && bump < 1 - std::exp(-dt / Settings_.BumpIntervalS)) {
    Bumps_.X += Settings_.BumpArcsec * std::cos(2 * kPi * bumpAngle);
    Bumps_.Y += Settings_.BumpArcsec * std::sin(2 * kPi * bumpAngle);
  }
  TVec2 e = Designed(t);
  e.X += Walk_.X + Bumps_.X + Settings_.SeeingArcsec * seeingX;
  e.Y += Walk_.Y + Bumps_.Y + Settings_.SeeingArcsec * seeingY;
  return e;
}

double TBacklash::Move(double commanded) {
  // Comes before the meshing, so that a zero command does not choose the first direction.
  if (commanded == 0) return 0;
  // The first move of a run meshes the gears its way.
  if (!Meshed_) {
    Gap_ = commanded > 0 ? Backlash_ : 0;
    Meshed_ = true;
  }
  // With play 3, a first +2 starts at 3, reaches 5 and moves the axis 2; then −1 stops at 2 and
  // moves 0; then −4 reaches −2 and moves −2.
  const double gap = Gap_ + commanded;
  if (gap > Backlash_) {
    Gap_ = Backlash_;
    return gap - Backlash_;
  }
  if (gap < 0) {
    Gap_ = 0;
    return gap;
  }
  Gap_ = gap;
  return 0;
}

}  // namespace orvilen::lab
