#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "orvilen/arith.h"
#include "orvilen/controls.h"
#include "orvilen/memory.h"

namespace orvilen {

// The message a call fails with, so that a table can name the expected one; "<no error>" when it
// succeeds, and a marked text when it throws something other than the program's error.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const TError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("<not a TError> ") + e.what();
  }
  return "<no error>";
}

// Lowers the allocation limit for one test and restores it however the test ends.
struct TLimitGuard {
  uint64_t Saved = AllocationLimit();
  explicit TLimitGuard(uint64_t limit) { SetAllocationLimit(limit); }
  ~TLimitGuard() { SetAllocationLimit(Saved); }
};

// A small sky of 25 moving stars with the camera and the hold point inside it: the field of the
// long random runs that compare pixels kept between frames with pixels made whole.
inline void SetSmallField(TControlTable& controls) {
  controls.SetValue(TControl::cxSpinEdit2, 25);
  controls.SetValue(TControl::cxSpinEdit3, 260);
  controls.SetValue(TControl::cxSpinEdit4, 180);
  controls.SetValue(TControl::cxSpinEdit5, 2);
  controls.SetValue(TControl::camera_h, 120);
  controls.SetValue(TControl::camera_v, 90);
  controls.SetValue(TControl::camera_pos_h, 40);
  controls.SetValue(TControl::camera_pos_v, 30);
  controls.SetValue(TControl::hold_h, 60);
  controls.SetValue(TControl::hold_v, 45);
}

}  // namespace orvilen
