#pragma once

#include <cstdint>
#include <vector>

#include "orvilen/random.h"

namespace orvilen {

struct TStar {
  int32_t X = 0;           // sky column of the disk's centre
  int32_t Y = 0;           // sky row of the disk's centre
  int32_t Radius = 0;      // 1 or more, fixed for the star's life
  uint8_t Brightness = 0;  // grey level 1 .. 255
  friend bool operator==(const TStar&, const TStar&) = default;
};

// Index order is the order of the draws and of the drawing (a later star paints over).
using TStars = std::vector<TStar>;

// The largest field that can be held: its byte size must fit 31 bits.
inline constexpr int64_t kMaxStars = 134217727;

// A new field of `count` stars on a sky of width x height.  A negative count or one above
// kMaxStars fails with "Range check error", one that cannot be allocated with "Out of memory";
// either way before any draw, and `stars` keeps its content.
void GenerateStars(TStars& stars, int32_t count, TRandom& random, int32_t width, int32_t height);

// One frame of jitter (speed) and flicker (intensity), clamped to the sky.  A sum that leaves
// 32 bits fails with "Integer overflow" before it is stored.  Allocates nothing.
void MoveStars(TStars& stars, int32_t speed, int32_t flicker, TRandom& random, int32_t width,
               int32_t height);

}  // namespace orvilen
