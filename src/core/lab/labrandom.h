#pragma once

// The lab's own generator, apart from the simulation's: the designed sequence of stars is the
// same whether the lab is on or off.  SplitMix64, so that one seed gives one sequence on every
// machine, and normal draws by Box–Muller from it (the library's distributions differ between
// standard libraries).

#include <cmath>
#include <cstdint>

namespace orvilen::lab {

class TLabRandom {
 public:
  // Seeded from the session's seed; the constant keeps the two sequences apart.
  void Reseed(uint32_t seed) {
    State_ = (uint64_t{seed} << 32) ^ 0x6c61626f7276696cULL;
    HasSpare_ = false;
  }
  uint64_t Next() {
    uint64_t z = (State_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Standard normal.
  double Normal() {
    if (HasSpare_) {
      HasSpare_ = false;
      return Spare_;
    }
    const double u = 1.0 - Uniform();  // in (0, 1]: the log is finite
    const double v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    constexpr double kTwoPi = 6.28318530717958647692;
    Spare_ = r * std::sin(kTwoPi * v);
    HasSpare_ = true;
    return r * std::cos(kTwoPi * v);
  }

 private:
  uint64_t State_ = 0;
  double Spare_ = 0;
  bool HasSpare_ = false;
};

}  // namespace orvilen::lab
