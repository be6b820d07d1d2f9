/*
 * Turns one axis's measured error into a correction and maps algorithms to their text names.
 * Correction records the error in a short window, applies the chosen rule, clips the result and
 * keeps it, so the outcome depends on the calls before it. It must therefore be called once per
 * measured frame, in frame order.
 */
#include "lab/guider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvilen::lab {

namespace {

struct TAlgorithmName {
  TGuideAlgorithm Algorithm;
  const char* Name;
};
constexpr TAlgorithmName kNames[] = {
    {TGuideAlgorithm::Designed, "designed"},
    {TGuideAlgorithm::Hysteresis, "hysteresis"},
    {TGuideAlgorithm::ResistSwitch, "resist"},
    {TGuideAlgorithm::LowPass, "lowpass"},
};

int Sign(double v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

}  // namespace

const char* AlgorithmName(TGuideAlgorithm algorithm) {
  for (const TAlgorithmName& n : kNames)
    if (n.Algorithm == algorithm) return n.Name;
  return "designed";
}

// On an unknown name out keeps its old value.
bool AlgorithmFromName(const char* name, TGuideAlgorithm& out) {
  for (const TAlgorithmName& n : kNames)
    if (std::strcmp(n.Name, name) == 0) {
      out = n.Algorithm;
      return true;
    }
  return false;
}

double TAxisGuider::Clipped(double c) const {
  const double max = Settings_.MaxMovePx;
  if (max > 0 && std::abs(c) > max) return c > 0 ? max : -max;
  return c;
}

double TAxisGuider::Correction(double error) {
  // Returns before the history is touched, so no error is recorded while guiding is off.
  if (Settings_.GuidingOff) return 0;
  const double a = Settings_.AggressivenessPct / 100.0;
  const auto window = static_cast<size_t>(
      Settings_.Algorithm == TGuideAlgorithm::LowPass        ? std::max(1, Settings_.LowPassFrames)
      : Settings_.Algorithm == TGuideAlgorithm::ResistSwitch ? std::max(1, Settings_.ResistFrames)
                                                             : 1);
  Recent_.push_back(error);
  if (Recent_.size() > window) Recent_.erase(Recent_.begin());
  double c = 0;
  switch (Settings_.Algorithm) {
    case TGuideAlgorithm::Designed:
      c = error;
      break;
    case TGuideAlgorithm::Hysteresis: {
      const double h = Settings_.HysteresisPct / 100.0;
      // With a = 0.8, h = 0.1, an error of 2 and a last correction of 1, this gives 0.8 × (1.8 +
      // 0.1) = 1.52.
      c = std::abs(error) < Settings_.MinMovePx ? 0 : a * ((1 - h) * error + h * Last_);
      break;
    }
    case TGuideAlgorithm::ResistSwitch: {
      const int direction = Sign(error);
      bool allowed = std::abs(error) >= Settings_.MinMovePx;
      // The first correction has no earlier direction to turn against, so the minimum move alone
      // decides it.
      if (allowed && LastDirection_ != 0 && direction != LastDirection_) {
        // A reversal: only when the whole window has pointed the new way.
        allowed = Recent_.size() == window;
        for (const double e : Recent_) allowed = allowed && Sign(e) == direction;
      }
      c = allowed ? a * error : 0;
      break;
    }
    case TGuideAlgorithm::LowPass: {
      double sum = 0;
      for (const double e : Recent_) sum += e;
      c = a * sum / static_cast<double>(Recent_.size());
      break;
    }
  }
  c = Clipped(c);
  // Last_ takes the clipped value, zeros included, while LastDirection_ outlives zeros so that a
  // reversal after a pause is still recognised.
  Last_ = c;
  if (c != 0) LastDirection_ = Sign(c);
  return c;
}

}  // namespace orvilen::lab
