#include "orvilen/heavywork.h"

#include <cstdint>

namespace orvilen {
namespace {

constexpr double kStarWork = 64;
constexpr double kPixelWork = 8;

// A box's number as a count: nothing for an empty box or a negative or too large number.
double Count(std::optional<int64_t> value) {
  if (!value || *value < 0 || *value > INT32_MAX) return 0;
  return static_cast<double>(*value);
}

}  // namespace

uint64_t StartWork(const TControls& controls) {
  const double sky = Count(controls.EditingValue(TControl::cxSpinEdit3)) *
                     Count(controls.EditingValue(TControl::cxSpinEdit4));
  const double camera = Count(controls.CommittedValue(TControl::camera_h)) *
                        Count(controls.CommittedValue(TControl::camera_v));
  const double stars = Count(controls.CommittedValue(TControl::cxSpinEdit2));
  const double work = stars * kStarWork + (sky + camera) * kPixelWork;
  // Two sizes of 2^31 would not fit the count.
  return work < 1e18 ? static_cast<uint64_t>(work) : uint64_t{1000000000000000000};
}

}  // namespace orvilen
