#include "orvilen/arith.h"

#include <cmath>
#include <limits>

namespace orvilen {

int32_t Add32(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum) || sum < std::numeric_limits<int32_t>::min() ||
      sum > std::numeric_limits<int32_t>::max())
    throw TError(kIntegerOverflow);
  return static_cast<int32_t>(sum);
}

int32_t Sub32(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference) ||
      difference < std::numeric_limits<int32_t>::min() ||
      difference > std::numeric_limits<int32_t>::max())
    throw TError(kIntegerOverflow);
  return static_cast<int32_t>(difference);
}

int32_t Narrow32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw TError(kRangeCheckError);
  return static_cast<int32_t>(value);
}

int64_t RoundHalfEven(double value) {
  // nearbyint rounds halves to even in the default rounding mode, which nothing here changes.
  const double rounded = std::nearbyint(value);
  // 2^63 itself does not fit; every double below it that is integral does.
  if (!(rounded >= -0x1p63 && rounded < 0x1p63)) throw TError(kRangeCheckError);
  return static_cast<int64_t>(rounded);
}

double DivideDouble(double a, double b) {
  if (b == 0.0) throw TError(kDivisionByZero);
  return a / b;
}

}  // namespace orvilen
