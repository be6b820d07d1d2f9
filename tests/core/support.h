#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "orvilen/arith.h"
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

}  // namespace orvilen
