#pragma once

#include <cstdint>

namespace orvilen {

// The simulation's one pseudo-random generator: a 32-bit linear congruential sequence whose
// draws scale the seed into the range, so one seed gives one exact sequence of star fields.
class TRandom {
 public:
  uint32_t Seed = 0;

  // Advances the seed, then returns floor(n * seed / 2^32): 0 .. n - 1 for n >= 1, 0 for n = 0.
  // A negative n mirrors the range (n + 1 .. 0), so that a negative speed or flicker steps the
  // other way instead of producing numbers from nowhere.
  int32_t RandomBelow(int32_t n);

  // The seed becomes the low 32 bits of the clock reading.
  void Reseed(uint32_t clockReading) { Seed = clockReading; }
};

// The larger of low and the smaller of high and value; low when high < low.
int32_t Clamp(int32_t value, int32_t low, int32_t high);

}  // namespace orvilen
