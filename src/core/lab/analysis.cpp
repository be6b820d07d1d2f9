/*
 * Reduces a run's samples to guiding figures. Analyse copies the samples into per-axis series
 * while summing squares and peaks, then asks LeastSquares for each axis's drift, DominantPeriod
 * for the RA period and Oscillation for the reversals. DominantPeriod in turn removes a
 * LeastSquares line before handing its padded data to Fft. The functions share no state, and only
 * Fft changes its argument.
 */
#include "lab/analysis.h"

#include <algorithm>
#include <cmath>

#include "lab/optics.h"

namespace orvilen::lab {

TLine LeastSquares(const std::vector<double>& x, const std::vector<double>& y) {
  // Where the lengths differ, the surplus values of the longer vector are ignored.
  const size_t n = std::min(x.size(), y.size());
  if (n == 0) return {};
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  // Written as a negation so that a NaN spread also ends here instead of in the division. A single
  // point (5, 3) gives slope 0 and intercept 3.
  if (!(sxx > 0)) return {0, my};
  const double slope = sxy / sxx;
  return {slope, my - slope * mx};
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Puts the elements in bit-reversed order, which the butterflies below need. j is i with its
  // bits mirrored, counted up from the top bit: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping
  // only where i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * kPi / static_cast<double>(len);
    for (size_t k = 0; k < len / 2; ++k) {
      // Each twiddle from its own angle: no error piles up along the butterfly.
      const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
      for (size_t i = 0; i < n; i += len) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

TPeriod DominantPeriod(const std::vector<double>& y, double dt) {
  const size_t n = y.size();
  // The negated test turns away a NaN spacing as well as zero and negative ones.
  if (n < 8 || !(dt > 0)) return {};
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
  const TLine line = LeastSquares(x, y);
  // Padding makes the bins finer without adding resolution: 100 samples need at least 400 places
  // and get 512.
  size_t size = 1;
  while (size < 4 * n) size <<= 1;
  std::vector<std::complex<double>> data(size);
  double gain = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    gain += w;
    data[i] = w * (y[i] - (line.Slope * x[i] + line.Intercept));
  }
  Fft(data);
  // The lowest bins hold what the line left of a drift; a period must fit twice in the data.
  const size_t first = std::max<size_t>(2, (2 * size) / n);
  // 0 stands for no peak, since the search starts at bin 2 or later. Stopping short of size / 2
  // leaves a right-hand neighbour for the parabola.
  size_t best = 0;
  double bestMagnitude = 0;
  for (size_t k = first; k + 1 < size / 2; ++k)
    if (std::abs(data[k]) > bestMagnitude) {
      bestMagnitude = std::abs(data[k]);
      best = k;
    }
  TPeriod out;
  out.Resolution = 1.0 / (static_cast<double>(n) * dt);
  // Resolution is already set, so a series without a peak still reports it.
  if (best == 0 || !(bestMagnitude > 0)) return out;
  // A parabola through the log magnitudes of the peak and its neighbours.
  const double l = std::log(std::max(std::abs(data[best - 1]), 1e-300));
  const double c = std::log(bestMagnitude);
  const double r = std::log(std::max(std::abs(data[best + 1]), 1e-300));
  const double denominator = l - 2 * c + r;
  // Only a downward-curving parabola has a maximum; otherwise the peak stays on its bin. With l =
  // 1, c = 2, r = 1.5 the denominator is -1.5 and the offset about 0.17, towards the larger
  // neighbour.
  const double offset = denominator < 0 ? 0.5 * (l - r) / denominator : 0;
  const double peak = c - 0.25 * (l - r) * offset;
  const double frequency = (static_cast<double>(best) + offset) / (static_cast<double>(size) * dt);
  out.PeriodS = 1.0 / frequency;
  // A real sine splits evenly between positive and negative frequencies, so its peak is amplitude
  // × gain / 2; this undoes both factors.
  out.Amplitude = 2 * std::exp(peak) / gain;
  return out;
}

double Oscillation(const std::vector<double>& corrections) {
  int64_t moves = 0, reversals = 0;
  double last = 0;
  for (const double c : corrections) {
    // Zeros are skipped without clearing last, so a reversal across a pause still counts: 1, 0,
    // -1, -2, 1 has 3 moves and 2 reversals.
    if (c == 0) continue;
    if (last != 0) {
      ++moves;
      if ((c > 0) != (last > 0)) ++reversals;
    }
    last = c;
  }
  return moves > 0 ? static_cast<double>(reversals) / static_cast<double>(moves) : 0;
}

TAnalysis Analyse(const std::vector<TSample>& samples, double scale, double declinationDeg) {
  TAnalysis out;
  out.Count = static_cast<int64_t>(samples.size());
  out.Scale = scale > 0 ? scale : 0;
  if (samples.empty()) return out;
  const size_t n = samples.size();
  std::vector<double> minutes(n), ra(n), dec(n), corrections(n);
  double sumRa = 0, sumDec = 0, peakRa = 0, peakDec = 0;
  for (size_t i = 0; i < n; ++i) {
    const TSample& s = samples[i];
    // Minutes on the x axis make the fitted slope a drift per minute directly.
    minutes[i] = s.TimeS / 60.0;
    ra[i] = s.Ra;
    dec[i] = s.Dec;
    corrections[i] = s.RaCorrection;
    sumRa += s.Ra * s.Ra;
    sumDec += s.Dec * s.Dec;
    peakRa = std::max(peakRa, std::abs(s.Ra));
    peakDec = std::max(peakDec, std::abs(s.Dec));
  }
  const double count = static_cast<double>(n);
  auto fill = [&](TAxisFigures& axis, double sum, double peak, const std::vector<double>& y) {
    axis.RmsPx = std::sqrt(sum / count);
    axis.PeakPx = peak;
    axis.DriftPxPerMin = LeastSquares(minutes, y).Slope;
    axis.RmsArcsec = axis.RmsPx * out.Scale;
    axis.PeakArcsec = axis.PeakPx * out.Scale;
    axis.DriftArcsecPerMin = axis.DriftPxPerMin * out.Scale;
  };
  fill(out.Ra, sumRa, peakRa, ra);
  fill(out.Dec, sumDec, peakDec, dec);
  out.RmsTotalPx = std::sqrt((sumRa + sumDec) / count);
  out.RmsTotalArcsec = out.RmsTotalPx * out.Scale;
  // Without a scale the model's ″ are pixels: the estimate reads the pixel drift so.
  const double decDrift = out.Scale > 0 ? out.Dec.DriftArcsecPerMin : out.Dec.DriftPxPerMin;
  out.PolarErrorArcmin = PolarErrorFromDrift(decDrift, declinationDeg);
  // n samples span n - 1 intervals: 11 samples over 20 s are 2 s apart. A single sample gives 0,
  // for which DominantPeriod returns zeros.
  const double dt = n > 1 ? (samples.back().TimeS - samples.front().TimeS) / (count - 1) : 0;
  const TPeriod period = DominantPeriod(ra, dt);
  out.PeriodS = period.PeriodS;
  out.PeriodAmplitudePx = period.Amplitude;
  out.PeriodAmplitudeArcsec = period.Amplitude * out.Scale;
  out.PeriodResolution = period.Resolution;
  out.RaOscillation = Oscillation(corrections);
  return out;
}

}  // namespace orvilen::lab
