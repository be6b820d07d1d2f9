#include "orvilen/stars.h"

#include <algorithm>
#include <new>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/memory.h"
#include "orvilen/threads.h"

namespace orvilen {
namespace {

// A few microseconds of stars between two points where a frame may end.
constexpr size_t kStarsPerCancelPoint = 4096;

// A field given up part way is freed on a thread of its own: giving a gigabyte back to the system
// takes a tenth of a second, which a Stop would otherwise wait for.  Where no thread can be made
// it is freed here.
void FreeApart(TStars&& field) {
  if (field.capacity() * sizeof(TStar) < (size_t{64} << 20)) return;
  try {
    MakeThread([doomed = std::move(field)]() mutable { TStars().swap(doomed); }).detach();
  } catch (...) {
  }
}

}  // namespace

void GenerateStars(TStars& stars, int32_t count, TRandom& random, int32_t width, int32_t height) {
  if (count < 0 || count > kMaxStars) throw TError(kRangeCheckError);
  CheckAllocation(static_cast<uint64_t>(count) * sizeof(TStar));
  const auto size = static_cast<size_t>(count);
  TStars field;
  try {
    field.reserve(size);
  } catch (const std::bad_alloc&) {
    throw TError(kOutOfMemory);
  }
  const int32_t columns = Sub32(width, 1);
  const int32_t rows = Sub32(height, 1);
  const int32_t radii = width / 100;
  // The field grows a part at a time within its reserve, so that clearing two gigabytes before
  // the draws is no stretch without a cancel point either.
  try {
    for (size_t index = 0; index < size;) {
      CancelPoint();
      const size_t end = std::min(size, index + kStarsPerCancelPoint);
      field.resize(end);
      for (; index < end; ++index) {
        TStar& star = field[index];
        star.X = Add32(random.RandomBelow(columns), 1);
        star.Y = Add32(random.RandomBelow(rows), 1);
        star.Radius = Add32(random.RandomBelow(radii), 1);
        star.Brightness = static_cast<uint8_t>(random.RandomBelow(254) + 1);
      }
    }
  } catch (...) {
    FreeApart(std::move(field));
    throw;
  }
  stars.swap(field);
}

void MoveStars(TStars& stars, int32_t speed, int32_t flicker, TRandom& random, int32_t width,
               int32_t height) {
  const int64_t drift = RoundHalfEven(speed / 2.0);
  const int64_t rise = flicker / 2;
  size_t index = 0;
  for (TStar& star : stars) {
    if (index++ % kStarsPerCancelPoint == 0) CancelPoint();
    star.X = Add32(star.X + drift, -static_cast<int64_t>(random.RandomBelow(speed)));
    star.Y = Add32(star.Y + drift, -static_cast<int64_t>(random.RandomBelow(speed)));
    star.Brightness = static_cast<uint8_t>(Clamp(
        Add32(star.Brightness + rise, -static_cast<int64_t>(random.RandomBelow(flicker))), 1, 255));
    star.X = Clamp(star.X, 1, width);
    star.Y = Clamp(star.Y, 1, height);
  }
}

}  // namespace orvilen
