#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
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

// A folder of the running test's own, gone when the test ends. The suite runs as several
// processes at once (one for each set of kernels), so a fixed name under /tmp would be written
// by one of them while another reads it.
class TScratchDir {
 public:
  TScratchDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests are named Prefix/Suite.Case/N
    Path_ = std::filesystem::temp_directory_path() /
            ("orvilen-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(Path_);
    std::filesystem::create_directories(Path_);
  }
  ~TScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(const std::string& name) const { return Path_ / name; }

 private:
  std::filesystem::path Path_;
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
