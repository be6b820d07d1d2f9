#include "orvilen/random.h"

namespace orvilen {

int32_t TRandom::RandomBelow(int32_t n) {
  Seed = Seed * 134775813u + 1u;
  if (n >= 0) return static_cast<int32_t>((static_cast<uint64_t>(n) * Seed) >> 32);
  // |n| fits 32 unsigned bits even for INT32_MIN, and the result stays within -(|n| - 1) .. 0.
  const uint64_t magnitude = static_cast<uint64_t>(-static_cast<int64_t>(n));
  return -static_cast<int32_t>((magnitude * Seed) >> 32);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  const int32_t upper = value < high ? value : high;
  return low > upper ? low : upper;
}

}  // namespace orvilen
