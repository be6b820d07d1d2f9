#pragma once

// Optics and the sky's units: the pixel scale, the sidereal rate and the drift that a polar
// alignment error gives.  Plain numbers; every figure of the lab that a user reads in arc-seconds
// is its pixel figure times PixelScale.

#include <cmath>

namespace orvilen::lab {

// Arc-seconds in a radian, over 1000: the scale of a micrometre pixel behind a millimetre focus.
inline constexpr double kArcsecPerRadianMilli = 206.265;
// The sky's turn, arc-seconds a second of time (15° an hour, taken on the solar day as guiders
// take it: 0.2618 ″ a minute for each arc-minute of polar error).
inline constexpr double kSiderealArcsecPerSecond = 15.0;
// Dec drift, arc-seconds a minute, for each arc-minute of polar alignment error at δ = 0:
// 60 ″ × 2π / 1440 min.
inline constexpr double kDriftPerPaeArcmin = 0.2618;
inline constexpr double kPi = 3.14159265358979323846;

struct TOptics {
  double FocalMm = 0;  // focal length; 0: not set
  double PixelUm = 0;  // pixel size; 0: not set
  bool operator==(const TOptics&) const = default;

  // ″ a pixel: 206.265 × µm / mm; 0 when either is not set (or not positive).
  double Scale() const {
    return FocalMm > 0 && PixelUm > 0 && std::isfinite(FocalMm) && std::isfinite(PixelUm)
               ? kArcsecPerRadianMilli * PixelUm / FocalMm
               : 0;
  }
  bool HasScale() const { return Scale() > 0; }
  // The scale the mount model works at: the set one, else 1 ″ a pixel (its ″ are then pixels).
  double ModelScale() const {
    const double scale = Scale();
    return scale > 0 ? scale : 1.0;
  }
};

// Dec drift, ″ a minute, of a polar alignment error of `paeArcmin` at declination `decDeg`.
inline double PolarDriftArcsecPerMinute(double paeArcmin, double decDeg) {
  return kDriftPerPaeArcmin * paeArcmin * std::cos(decDeg * kPi / 180.0);
}

// The polar alignment error, arc-minutes, that a Dec drift of `arcsecPerMinute` shows at
// `decDeg`; 0 at the pole, where the drift says nothing.
inline double PolarErrorFromDrift(double arcsecPerMinute, double decDeg) {
  const double c = std::cos(decDeg * kPi / 180.0);
  return std::abs(c) < 1e-9 ? 0 : std::abs(arcsecPerMinute) / (kDriftPerPaeArcmin * std::abs(c));
}

}  // namespace orvilen::lab
