#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvilen {

// The one error type of the program.  Its message is the text the user sees, as it stands.
class TError : public std::runtime_error {
 public:
  explicit TError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kIntegerOverflow = "Integer overflow";
inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kNullToInteger =
    "Could not convert variant of type (Null) into type (Integer)";
inline constexpr const char* kNullToDouble =
    "Could not convert variant of type (Null) into type (Double)";

// 32-bit signed arithmetic that fails with "Integer overflow" instead of wrapping.
int32_t Add32(int64_t a, int64_t b);
int32_t Sub32(int64_t a, int64_t b);

// A value stored into a 32-bit field: fails with "Range check error" when it does not fit.
int32_t Narrow32(int64_t value);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).  Fails with
// "Range check error" when the result does not fit 64 bits (and for NaN).
int64_t RoundHalfEven(double value);

// a / b in double precision; b == 0 fails with "Floating point division by zero".
double DivideDouble(double a, double b);

}  // namespace orvilen
