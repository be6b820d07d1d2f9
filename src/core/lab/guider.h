#pragma once

// Guide algorithms: from the error measured on one mount axis (pixels) to the correction sent
// to that axis.  Each axis has its own; the same algorithm and settings serve both.
//
//   designed      c = e: the whole measured error, as the designed guide step moves the camera
//   hysteresis    c = a ((1 − h) e + h c_prev), and 0 where |e| < minimum move
//   resist switch c = a e, and 0 where |e| < minimum move or where e turns against the last
//                 correction before the last n errors all point its new way
//   low-pass      c = a × the mean of the last n errors (fewer at the start)
// with a the aggressiveness and h the hysteresis as fractions.  Then, for every algorithm, the
// maximum move clips |c|.  Guiding off sends nothing.

#include <cstdint>
#include <vector>

namespace orvilen::lab {

enum class TGuideAlgorithm : uint8_t { Designed, Hysteresis, ResistSwitch, LowPass };

// The names a command line or a file uses: "designed", "hysteresis", "resist", "lowpass".
const char* AlgorithmName(TGuideAlgorithm algorithm);
bool AlgorithmFromName(const char* name, TGuideAlgorithm& out);

struct TGuiderSettings {
  TGuideAlgorithm Algorithm = TGuideAlgorithm::Designed;
  double AggressivenessPct = 100;
  double HysteresisPct = 0;
  double MinMovePx = 0;
  int32_t ResistFrames = 3;    // resist switch: errors the same way before a reversal
  int32_t LowPassFrames = 10;  // low-pass: the window
  double MaxMovePx = 0;        // 0: no limit
  bool GuidingOff = false;     // measure only
  bool operator==(const TGuiderSettings&) const = default;
};

class TAxisGuider {
 public:
  explicit TAxisGuider(const TGuiderSettings& settings = {}) : Settings_(settings) {}
  // The correction for this frame's measured error.
  double Correction(double error);

 private:
  double Clipped(double c) const;
  TGuiderSettings Settings_;
  double Last_ = 0;             // the last correction
  int LastDirection_ = 0;       // of the last non-zero correction
  std::vector<double> Recent_;  // the last errors, oldest first, up to the window
};

}  // namespace orvilen::lab
