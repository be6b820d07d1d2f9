// Sizes past what the machine holds are refused with "Out of memory" before anything is asked
// of the allocator, and the run is as usable afterwards as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    EXPECT_EQ(Sim.Stars().size(), 50u);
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
    const TStars stars = Sim.Stars();
    Timer.SetEnabled(false);
    Controls.SetValue(c.First, c.FirstValue);
    Controls.SetValue(c.Second, c.SecondValue);
    EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
    // The failing resize left the images as they were; the field and the timer are untouched.
    EXPECT_EQ(Sim.SkyImage.Width(), sky.Width());
    EXPECT_EQ(Sim.SkyImage.Height(), sky.Height());
    EXPECT_EQ(Sim.CameraImage.Width(), camera.Width());
    EXPECT_EQ(Sim.CameraImage.Height(), camera.Height());
    EXPECT_EQ(Sim.Stars(), stars);
    EXPECT_FALSE(Timer.Enabled());
    ExpectSaneRunWorks();
  }
}

TEST_F(Memory, TheLargestStarFieldIsRefusedWhenTheMachineCannotHoldIt) {
  ExpectSaneRunWorks();
  const TStars before = Sim.Stars();
  Guard.Available(1 * kGiB);
  Controls.SetValue(TControl::cxSpinEdit2, 134217727);  // 2 GiB of stars
  EXPECT_EQ(ErrorOf([&] { Sim.Start(); }), kOutOfMemory);
  EXPECT_EQ(Sim.Stars(), before);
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

// A large capture frame goes back to the machine once no capture reuses it: when the capture
// fails (guiding ends) and when Start makes the camera smaller.
TEST(CaptureFrameMemory, ALargeFrameIsGivenBackWhenGuidingEndsOrTheCameraShrinks) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 1u; });
  auto start = [&](int32_t camera) {
    controls.SetValue(TControl::cxSpinEdit3, 3000);
    controls.SetValue(TControl::cxSpinEdit4, 3000);
    controls.SetValue(TControl::camera_h, camera);
    controls.SetValue(TControl::camera_v, camera);
    sim.Start();
    sim.SkyImage.Clear(clBlack);
    sim.SkyImage.Ellipse(480, 480, 520, 520, 0x808080);
  };
  start(3000);  // a frame of 36 MB
  sim.CaptureAt({500, 500});
  ASSERT_TRUE(sim.StarHolded());
  EXPECT_EQ(sim.CaptureFrame().Width(), 3000);
  sim.CaptureAt({1500, 1500});  // black: guiding ends
  EXPECT_FALSE(sim.StarHolded());
  EXPECT_TRUE(sim.CaptureFrame().Empty());

  sim.CaptureAt({500, 500});
  ASSERT_EQ(sim.CaptureFrame().Width(), 3000);
  start(640);
  EXPECT_TRUE(sim.CaptureFrame().Empty());
  EXPECT_TRUE(sim.StarHolded());  // Start leaves the held object alone
  sim.CaptureAt({100, 100});
  EXPECT_EQ(sim.CaptureFrame().Width(), 640);  // a small frame stays after a failed capture
}

// The group's files as each version of the control groups lays them out, in a scratch tree.
TEST(MemoryCheck, ReadsTheControlGroupLimitOfEitherVersion) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orvilen-cgroup-" + std::to_string(::getpid()));
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    uint64_t Left;
  };
  const TCase cases[] = {
      {"v2", {{"memory.max", "1073741824\n"}, {"memory.current", "73741824\n"}}, 1000000000},
      {"v2 without a limit", {{"memory.max", "max\n"}, {"memory.current", "5\n"}}, UINT64_MAX},
      {"v1",
       {{"memory/memory.limit_in_bytes", "536870912\n"},
        {"memory/memory.usage_in_bytes", "36870912\n"}},
       500000000},
      {"v1 without a limit",
       {{"memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/memory.usage_in_bytes", "1000\n"}},
       9223372036854770712u},
      {"used past the limit",
       {{"memory/memory.limit_in_bytes", "100\n"}, {"memory/memory.usage_in_bytes", "200\n"}},
       0},
      {"neither", {}, UINT64_MAX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "memory");
    for (const auto& [name, text] : c.Files) std::ofstream(root / name) << text;
    EXPECT_EQ(ControlGroupMemoryLeft(root.c_str()), c.Left);
  }
  std::filesystem::remove_all(root);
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
