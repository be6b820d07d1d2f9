// Sizes past what the machine holds are refused with "Out of memory" before anything is asked
// of the allocator, and the run is as usable afterwards as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "orvilen/arith.h"
#include "orvilen/memory.h"
#include "orvilen/simulation.h"

#include "support.h"

namespace orvilen {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A machine with a given amount left, whatever this one has.
uint64_t gAvailable = 0;
uint64_t FakeAvailable() {
  return gAvailable;
}

struct TMemoryGuard {
  uint64_t SavedLimit = AllocationLimit();
  ~TMemoryGuard() {
    SetAllocationLimit(SavedLimit);
    SetMemoryProbe(nullptr);
  }
  void Available(uint64_t bytes) {
    gAvailable = bytes;
    SetMemoryProbe(FakeAvailable);
  }
};

class Memory : public testing::Test {
 protected:
  TMemoryGuard Guard;
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim{Controls, Timer, [] { return 777u; }};

  // A Start and three frames with the window's defaults.
  void ExpectSaneRunWorks() {
    const TControlTable defaults;
    for (int i = 0; i < kControlCount; ++i) {
      const auto control = static_cast<TControl>(i);
      if (auto value = defaults.CommittedValue(control))
        Controls.SetValue(control, *value);
      else
        Controls.SetEmpty(control);
    }
    EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), "<no error>");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ErrorOf([&] { Sim.Frame(); }), "<no error>");
    EXPECT_EQ(Sim.SkyImage.Width(), 1000);
    EXPECT_EQ(Sim.SkyImage.Height(), 800);
    EXPECT_EQ(Sim.CameraImage.Width(), 640);
    EXPECT_EQ(Sim.CameraImage.Height(), 480);
    EXPECT_EQ(Sim.Stars.size(), 50u);
    EXPECT_TRUE(Timer.Enabled());
  }
};

struct THugeCase {
  const char* Name;
  TControl First, Second;
  int64_t FirstValue, SecondValue;
};

// Each one far past the 24 GiB machine this runs on, and past any desktop.
const THugeCase kHugeCases[] = {
    {"sky 200000 x 200000", TControl::cxSpinEdit3, TControl::cxSpinEdit4, 200000, 200000},
    {"camera 100000 x 100000", TControl::camera_h, TControl::camera_v, 100000, 100000},
    {"sky 2147483647 x 2147483647", TControl::cxSpinEdit3, TControl::cxSpinEdit4, 2147483647,
     2147483647},
    {"camera 2147483647 x 2", TControl::camera_h, TControl::camera_v, 2147483647, 2},
};

TEST_F(Memory, HugeImagesAreRefusedOnThisMachineAndTheNextStartWorks) {
  for (const THugeCase& c : kHugeCases) {
    SCOPED_TRACE(c.Name);
    ExpectSaneRunWorks();
    const TRaster sky = Sim.SkyImage, camera = Sim.CameraImage;
    const TStars stars = Sim.Stars;
    Timer.SetEnabled(false);
    Controls.SetValue(c.First, c.FirstValue);
    Controls.SetValue(c.Second, c.SecondValue);
    EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
    // The failing resize left the images as they were; the field and the timer are untouched.
    EXPECT_EQ(Sim.SkyImage.Width(), sky.Width());
    EXPECT_EQ(Sim.SkyImage.Height(), sky.Height());
    EXPECT_EQ(Sim.CameraImage.Width(), camera.Width());
    EXPECT_EQ(Sim.CameraImage.Height(), camera.Height());
    EXPECT_EQ(Sim.Stars, stars);
    EXPECT_FALSE(Timer.Enabled());
    ExpectSaneRunWorks();
  }
}

TEST_F(Memory, TheLargestStarFieldIsRefusedWhenTheMachineCannotHoldIt) {
  ExpectSaneRunWorks();
  const TStars before = Sim.Stars;
  Guard.Available(1 * kGiB);
  Controls.SetValue(TControl::cxSpinEdit2, 134217727);  // 2 GiB of stars
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  EXPECT_EQ(Sim.Stars, before);
  Controls.SetValue(TControl::cxSpinEdit2, 134217728);
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kRangeCheckError);
  ExpectSaneRunWorks();
}

// Images that each fit the per-block limit must not together exhaust the machine: the check
// looks at what is left now, with the blocks already held counted out.
TEST_F(Memory, AnImageThatFitsTheLimitButNotWhatIsLeftIsRefused) {
  SetAllocationLimit(64 * kGiB);
  Guard.Available(MemoryReserve() + 1 * kGiB);
  Controls.SetValue(TControl::cxSpinEdit3, 20000);
  Controls.SetValue(TControl::cxSpinEdit4, 20000);  // 1.5 GiB
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  Controls.SetValue(TControl::cxSpinEdit3, 1000);
  Controls.SetValue(TControl::cxSpinEdit4, 800);
  Controls.SetValue(TControl::camera_h, 30000);
  Controls.SetValue(TControl::camera_v, 10000);  // 1.1 GiB
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  ExpectSaneRunWorks();
}

TEST(MemoryCheck, RefusesPastTheLimitOrPastWhatIsLeftBeyondTheReserve) {
  TMemoryGuard guard;
  SetAllocationLimit(4 * kGiB);
  guard.Available(MemoryReserve() + 1 * kGiB);
  EXPECT_EQ(ErrorOf([] { CheckAllocation(1 * kGiB); }), "<no error>");
  EXPECT_EQ(ErrorOf([] { CheckAllocation(1 * kGiB + 1); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([] { CheckAllocation(4 * kGiB + 1); }), kOutOfMemory);
  // Growing a held block needs only the growth.
  EXPECT_EQ(ErrorOf([] { CheckGrowth(3 * kGiB, 2 * kGiB); }), "<no error>");
  EXPECT_EQ(ErrorOf([] { CheckGrowth(3 * kGiB, 1 * kGiB); }), kOutOfMemory);
  EXPECT_EQ(ErrorOf([] { CheckGrowth(5 * kGiB, 5 * kGiB); }), kOutOfMemory);
  // With nothing left, small blocks still pass: the reserve is there for them.
  guard.Available(0);
  EXPECT_EQ(ErrorOf([] { CheckAllocation(1 * kMiB); }), "<no error>");
  EXPECT_EQ(ErrorOf([] { CheckAllocation(64 * kMiB); }), kOutOfMemory);
}

TEST(MemoryCheck, ReadsWhatTheMachineHasLeft) {
  const uint64_t available = AvailableMemory();
  ASSERT_NE(available, UINT64_MAX) << "neither /proc/meminfo nor the control group was readable";
  EXPECT_GT(available, 0u);
  // Half the machine is the limit, so what is left cannot be more than twice that.
  EXPECT_LE(available, 2 * AllocationLimit() + kMiB);
}

TEST(MemoryCheck, HeapFootprintCountsTheHeaderAndTheRounding) {
  EXPECT_EQ(HeapFootprint(0), 32u);
  EXPECT_EQ(HeapFootprint(8), 32u);
  EXPECT_EQ(HeapFootprint(24), 32u);
  EXPECT_EQ(HeapFootprint(25), 48u);
  EXPECT_EQ(HeapFootprint(4000), 4016u);
  EXPECT_EQ(HeapFootprint(UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace orvilen
