#pragma once

// The analysis of a run, as a guiding assistant gives it: drift rates, the polar alignment error
// they show, the dominant period of the RA error, the RA oscillation and the RMS per axis.  One
// room for the runner, the graph and the lab's window alike.
//
// Figures are worked in pixels on the mount's axes; every arc-second figure is its pixel figure
// times the scale, and is 0 where no scale is set.

#include <complex>
#include <cstdint>
#include <vector>

namespace orvilen::lab {

// One frame's offset of the star from where it was captured, in pixels on (RA, Dec), at t
// seconds, with the RA correction sent after it (for the oscillation).
struct TSample {
  double TimeS = 0;
  double Ra = 0, Dec = 0;
  double RaCorrection = 0;
};

// Slope and intercept of the least-squares line through (x, y); 0 and the mean of y where the x
// do not spread.
struct TLine {
  double Slope = 0, Intercept = 0;
};
TLine LeastSquares(const std::vector<double>& x, const std::vector<double>& y);

// The strongest period of y, sampled every dt seconds: its line taken out, a Hann window, an FFT
// of the data zero-padded to at least four times its length (a power of two), and the peak
// refined between its bins by a parabola through the log magnitudes.  The amplitude is the
// peak's, corrected for the window's gain.  Nothing (0, 0) for fewer than 8 samples.
struct TPeriod {
  double PeriodS = 0, Amplitude = 0;
  double Resolution = 0;  // 1 / T, the spacing of the frequencies the data tell apart
};
TPeriod DominantPeriod(const std::vector<double>& y, double dt);

// In place, radix 2; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& data);

// The fraction of successive non-zero RA corrections that reverse direction.
double Oscillation(const std::vector<double>& corrections);

struct TAxisFigures {
  double RmsPx = 0, RmsArcsec = 0;
  double PeakPx = 0, PeakArcsec = 0;
  double DriftPxPerMin = 0, DriftArcsecPerMin = 0;
};

struct TAnalysis {
  int64_t Count = 0;
  double Scale = 0;  // ″ a pixel; 0: none set
  TAxisFigures Ra, Dec;
  double RmsTotalPx = 0, RmsTotalArcsec = 0;
  // From the Dec drift at the declination; arc-minutes.
  double PolarErrorArcmin = 0;
  double PeriodS = 0, PeriodAmplitudePx = 0, PeriodAmplitudeArcsec = 0, PeriodResolution = 0;
  double RaOscillation = 0;
};

// Over the samples, evenly spaced in time.  RMS about zero: the error from the capture's place.
TAnalysis Analyse(const std::vector<TSample>& samples, double scale, double declinationDeg);

}  // namespace orvilen::lab
