// The lab's analysis against series whose drift, period and amplitude are known.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "lab/analysis.h"
#include "lab/labrandom.h"

namespace orvilen::lab {
namespace {

// Feeds the lab's analysis functions synthetic series whose answers are known beforehand, and
// compares the results with a formula, a direct sum or a hand count. Random parts come from a
// generator reseeded inside the test, so a run repeats exactly. The tests share only the constant
// below.
constexpr double kPi = 3.14159265358979323846;

TEST(LabAnalysis, LeastSquaresFindsTheLine) {
  std::vector<double> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(i * 0.5);
    // Over these 50 points the alternation still tilts the fit by about 0.0006 and shifts the
    // intercept by about 0.007, hence the tolerances of 2e-3 and 2e-2.
    y.push_back(3 - 0.75 * i * 0.5 + (i % 2 ? 0.125 : -0.125));  // zero-mean, no slope
  }
  const TLine line = LeastSquares(x, y);
  EXPECT_NEAR(line.Slope, -0.75, 2e-3);
  EXPECT_NEAR(line.Intercept, 3, 2e-2);
  // Equal x values leave the slope undefined; the expected answer is a flat line through the mean
  // y, (1 + 2 + 3) / 3 = 2.
  const TLine flat = LeastSquares({2, 2, 2}, {1, 2, 3});
  EXPECT_EQ(flat.Slope, 0);
  EXPECT_EQ(flat.Intercept, 2);
}

TEST(LabAnalysis, FftIsTheDiscreteFourierTransform) {
  TLabRandom random;
  random.Reseed(2);
  std::vector<std::complex<double>> data(64);
  for (auto& d : data) d = {random.Normal(), random.Normal()};
  std::vector<std::complex<double>> fast = data;
  // Fft works in place, so data keeps the input for the direct sum, which fixes the exponent's
  // sign and the lack of a 1/64 factor.
  Fft(fast);
  for (size_t k = 0; k < data.size(); ++k) {
    std::complex<double> sum;
    for (size_t j = 0; j < data.size(); ++j)
      sum += data[j] * std::polar(1.0, -2 * kPi * static_cast<double>(j * k) / 64.0);
    EXPECT_NEAR(std::abs(fast[k] - sum), 0, 1e-9) << k;
  }
}

// A sine of period P and amplitude A, on a drift, with noise, over n samples dt apart: the period
// within one bin (1 / T) and the amplitude within 5 %.
TEST(LabAnalysis, TheDominantPeriodAndAmplitudeOfASineOnADrift) {
  struct TCase {
    double PeriodS, Amplitude, Dt;
    int Samples;
    double Drift, Noise, Phase;
  } cases[] = {
      {10, 4, 0.05, 900, 0, 0, 0},        // 4.5 periods
      {480, 6, 2, 1000, 0.02, 0.3, 1.0},  // a worm's period over 4.2 of them, drifting
      {37.3, 0.8, 0.1, 2000, -0.05, 0.2, 2.5},
      {120, 10, 1, 480, 0.5, 1, 0.3},  // exactly 4 periods
  };
  for (const TCase& c : cases) {
    TLabRandom random;
    random.Reseed(11);
    std::vector<double> y;
    for (int i = 0; i < c.Samples; ++i) {
      const double t = i * c.Dt;
      y.push_back(c.Amplitude * std::sin(2 * kPi * t / c.PeriodS + c.Phase) + c.Drift * t +
                  c.Noise * random.Normal());
    }
    const TPeriod p = DominantPeriod(y, c.Dt);
    const double bin = 1.0 / (c.Samples * c.Dt);
    EXPECT_DOUBLE_EQ(p.Resolution, bin);
    // Compared as frequencies, where a bin has one width: 2000 s of samples give 0.0005 Hz, so for
    // 480 s, periods from about 387 to 632 s pass.
    EXPECT_LT(std::abs(1 / p.PeriodS - 1 / c.PeriodS), bin) << c.PeriodS << " s: " << p.PeriodS;
    EXPECT_NEAR(p.Amplitude, c.Amplitude, 0.05 * c.Amplitude) << c.PeriodS << " s";
  }
  EXPECT_EQ(DominantPeriod({1, 2, 3}, 1).PeriodS, 0);
}

TEST(LabAnalysis, OscillationCountsReversalsOfNonZeroCorrections) {
  EXPECT_DOUBLE_EQ(Oscillation({1, -1, 1, -1}), 1);
  // Without the zero, 1, 2, 3, -1 remain: one reversal in three neighbouring pairs.
  EXPECT_DOUBLE_EQ(Oscillation({1, 2, 0, 3, -1}), 1.0 / 3);  // the 0 sends nothing
  EXPECT_DOUBLE_EQ(Oscillation({0, 0, 2}), 0);
}

TEST(LabAnalysis, ArcsecondFiguresArePixelFiguresTimesTheScale) {
  std::vector<TSample> samples;
  TLabRandom random;
  random.Reseed(5);
  for (int i = 0; i < 600; ++i) {
    const double t = i * 0.5;
    samples.push_back({t, 3 * std::sin(2 * kPi * t / 60) + random.Normal(),
                       -0.02 * t + random.Normal(), random.Normal()});
  }
  for (const double scale : {0.0, 0.37, 1.0, 2.6}) {
    const TAnalysis a = Analyse(samples, scale, 20);
    EXPECT_EQ(a.Scale, scale);
    // Exact equality needs the finished pixel figure multiplied once; analysing samples scaled
    // beforehand could round differently.
    EXPECT_EQ(a.Ra.RmsArcsec, a.Ra.RmsPx * scale);
    EXPECT_EQ(a.Dec.RmsArcsec, a.Dec.RmsPx * scale);
    EXPECT_EQ(a.Ra.PeakArcsec, a.Ra.PeakPx * scale);
    EXPECT_EQ(a.Dec.PeakArcsec, a.Dec.PeakPx * scale);
    EXPECT_EQ(a.Ra.DriftArcsecPerMin, a.Ra.DriftPxPerMin * scale);
    EXPECT_EQ(a.Dec.DriftArcsecPerMin, a.Dec.DriftPxPerMin * scale);
    EXPECT_EQ(a.RmsTotalArcsec, a.RmsTotalPx * scale);
    EXPECT_EQ(a.PeriodAmplitudeArcsec, a.PeriodAmplitudePx * scale);
    // The figures in pixels themselves do not depend on the scale.
    EXPECT_NEAR(a.Dec.DriftPxPerMin, -0.02 * 60, 0.05);
    // A bin of 1 / 300 Hz, carried over to periods, is about P² / T = 3600 / 300 = 12 s.
    EXPECT_NEAR(a.PeriodS, 60, 60 * 60 / 300.0);
  }
}

}  // namespace
}  // namespace orvilen::lab
