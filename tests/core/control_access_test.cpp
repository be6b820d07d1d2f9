// Which boxes each operation reads and writes, and in which order: a read that fails ends the
// operation there, so the order decides what stays done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "orvilen/simulation.h"
#include "simaccess.h"

namespace orvilen {
namespace {

// A control table that behaves like its base and also records each read and write in the order of
// the calls. The simulation works on it through the virtual functions, and the tests then compare
// the recorded events.
class TAccessLog : public TControlTable {
 public:
  struct TEvent {
    char Kind;  // 'C' committed read, 'E' editing read, 'S' set
    TControl Control;
    // Empty when a read found no value; a write always stores one.
    std::optional<int64_t> Value;
  };
  // Mutable because the read functions are const and still have to record.
  mutable std::vector<TEvent> Events;

  std::optional<int64_t> CommittedValue(TControl c) const override {
    // The base is asked first because the event keeps its answer, and a read that yields nothing
    // is recorded too.
    const auto v = TControlTable::CommittedValue(c);
    Events.push_back({'C', c, v});
    return v;
  }
  std::optional<int64_t> EditingValue(TControl c) const override {
    const auto v = TControlTable::EditingValue(c);
    Events.push_back({'E', c, v});
    return v;
  }
  void SetValue(TControl c, int64_t v) override {
    // Records the value the caller asked for, before the base table handles it.
    Events.push_back({'S', c, v});
    TControlTable::SetValue(c, v);
  }

  // Committed and editing reads are mixed here and repeats are kept; ReadAs tells the two kinds
  // apart.
  std::vector<std::string> Reads() const {
    std::vector<std::string> names;
    for (const auto& e : Events)
      if (e.Kind != 'S') names.emplace_back(ControlName(e.Control));
    return names;
  }
  // Each box once, in the order of its first read.
  std::vector<std::string> FirstReads() const {
    // When this list equals Reads(), no box was read twice, which several tests rely on.
    std::vector<std::string> names;
    for (const auto& n : Reads())
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    return names;
  }
  std::vector<std::pair<std::string, int64_t>> Writes() const {
    std::vector<std::pair<std::string, int64_t>> writes;
    // Dereferencing is fine because SetValue fills Value for each 'S' event.
    for (const auto& e : Events)
      if (e.Kind == 'S') writes.emplace_back(ControlName(e.Control), *e.Value);
    return writes;
  }
  bool ReadAs(char kind, TControl c) const {
    return std::any_of(Events.begin(), Events.end(),
                       [&](const TEvent& e) { return e.Kind == kind && e.Control == c; });
  }
};

using TNames = std::vector<std::string>;
using TWrites = std::vector<std::pair<std::string, int64_t>>;

// Log and Timer are declared before Sim because members are initialised in that order and Sim is
// built from both.
class Access : public testing::Test {
 protected:
  TAccessLog Log;
  TRecordingTimer Timer;
  TSimulation Sim{Log, Timer, [] { return 99u; }};

  Access() {
    // The qualified call skips the recording override, so this setup leaves no events and each
    // test starts with an empty log.
    Log.TControlTable::SetValue(TControl::cxSpinEdit3, 60);
    Log.TControlTable::SetValue(TControl::cxSpinEdit4, 40);
    Log.TControlTable::SetValue(TControl::cxSpinEdit2, 4);
    Log.TControlTable::SetValue(TControl::camera_h, 24);
    Log.TControlTable::SetValue(TControl::camera_v, 18);
  }
};

// Compares first reads only, so a box may be read again during Start. The sky size must be read as
// an editing value, the other four boxes never.
TEST_F(Access, StartReadsTheRateTheSkyTheCameraAndTheCountInThatOrder) {
  Sim.Start();
  EXPECT_EQ(Log.FirstReads(), (TNames{"cxSpinEdit1", "cxSpinEdit3", "cxSpinEdit4", "camera_h",
                                      "camera_v", "cxSpinEdit2"}));
  EXPECT_TRUE(Log.ReadAs('E', TControl::cxSpinEdit3));
  EXPECT_TRUE(Log.ReadAs('E', TControl::cxSpinEdit4));
  for (TControl c :
       {TControl::cxSpinEdit1, TControl::camera_h, TControl::camera_v, TControl::cxSpinEdit2})
    EXPECT_FALSE(Log.ReadAs('E', c)) << ControlName(c);
  EXPECT_TRUE(Log.Writes().empty());
}

// Step by step, each box once: the camera's field for the sky, the speed and the flicker, the
// hold point for the marker; the camera image's field reads the position again from the frame's
// copy, not from the box.
TEST_F(Access, AFrameReadsStepByStepEachBoxOnceAndWritesNothingWhileNothingIsHeld) {
  Sim.Start();
  // Drops the reads made by Start, so that only those of the frame are counted.
  Log.Events.clear();
  Sim.Frame();
  const TNames reads = Log.Reads();
  // An ASSERT, because the iterator ranges below need the eight entries to exist.
  ASSERT_EQ(reads.size(), 8u);
  EXPECT_EQ(reads, Log.FirstReads());
  // The order among the four camera boxes is left open, so they are sorted before comparing; the
  // four after them must come in the exact order.
  TNames sky(reads.begin(), reads.begin() + 4);
  std::sort(sky.begin(), sky.end());
  EXPECT_EQ(sky, (TNames{"camera_h", "camera_pos_h", "camera_pos_v", "camera_v"}));
  EXPECT_EQ(TNames(reads.begin() + 4, reads.end()),
            (TNames{"cxSpinEdit5", "cxSpinEdit6", "hold_h", "hold_v"}));
  EXPECT_TRUE(Log.Writes().empty());
}

// Start has not run, so there is no star field yet, but both boxes must still be read.
TEST_F(Access, MovingNoStarsStillReadsSpeedAndFlicker) {
  Sim.MoveStars();
  EXPECT_EQ(Log.Reads(), (TNames{"cxSpinEdit5", "cxSpinEdit6"}));
}

TEST_F(Access, TheGuidingStepTouchesNoBoxWhileNothingIsHeld) {
  Sim.GuideStep();
  EXPECT_TRUE(Log.Events.empty());
}

// The hold is set by hand over an all-black sky with a 4 by 4 template of zeros, so the step has
// no object to find and must let go.
TEST_F(Access, ALostObjectWritesTheCameraBackAndAZeroError) {
  Sim.SkyImage.SetSize(60, 40, clBlack);
  TSimulationTestAccess::StarHolded(Sim) = true;
  TSimulationTestAccess::HoldedStar(Sim).X = 5;
  TSimulationTestAccess::HoldedStar(Sim).Y = 5;
  TSimulationTestAccess::HoldedStar(Sim).Pixels.assign(4, std::vector<TColor>(4, 0));
  Sim.GuideStep();
  EXPECT_FALSE(Sim.StarHolded());
  EXPECT_EQ(
      Log.Writes(),
      (TWrites{{"camera_pos_h", 1}, {"camera_pos_v", 1}, {"GidErrorH", 0}, {"GidErrorV", 0}}));
  // The camera box is read before it is written back, and only once.
  const auto firstSet = std::find_if(Log.Events.begin(), Log.Events.end(),
                                     [](const auto& e) { return e.Kind == 'S'; });
  // Searches only the events before the first write, so a read that came after it would not count.
  EXPECT_TRUE(std::any_of(Log.Events.begin(), firstSet, [](const auto& e) {
    return e.Kind == 'C' && e.Control == TControl::camera_pos_h;
  }));
  EXPECT_EQ(Log.Reads(), Log.FirstReads());
}

// Only the first two reads are fixed; what is read after them is left open.
TEST_F(Access, TheCaptureButtonReadsTheHoldPointAndWritesNothing) {
  Sim.SkyImage.SetSize(60, 40, clBlack);
  Sim.CaptureAtHoldPoint();
  const TNames first = Log.FirstReads();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(TNames(first.begin(), first.begin() + 2), (TNames{"hold_h", "hold_v"}));
  EXPECT_TRUE(Log.Writes().empty());
}

TEST_F(Access, AScrollBarWritesOnlyItsBox) {
  Sim.ScrollBarChange(TScrollBar::ScrollBar2, 100);
  // Position 100 takes the camera as far down as it fits: sky height 40 less camera height 18 is
  // 22.
  EXPECT_EQ(Log.Writes(), (TWrites{{"camera_pos_v", 40 - 18}}));
  Log.Events.clear();
  Sim.ScrollBarChange(TScrollBar::ScrollBar3, 50);
  // Position 50 is halfway along the camera width of 24, hence 12.
  EXPECT_EQ(Log.Writes(), (TWrites{{"hold_h", 12}}));
}

// The sky size is fixed at Start: the boxes changed later do not reach the star field.
TEST(SkySize, IsTheOneFixedAtStart) {
  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 3u; });
  controls.SetValue(TControl::cxSpinEdit3, 60);
  controls.SetValue(TControl::cxSpinEdit4, 40);
  controls.SetValue(TControl::cxSpinEdit2, 10);
  controls.SetValue(TControl::camera_h, 24);
  controls.SetValue(TControl::camera_v, 18);
  controls.SetValue(TControl::cxSpinEdit5, 3);
  sim.Start();
  // Both boxes now ask for a smaller sky, 20 by 10, so a field that followed them could not pass
  // the checks below.
  controls.SetValue(TControl::cxSpinEdit3, 20);
  controls.SetValue(TControl::cxSpinEdit4, 10);
  // Runs long enough for the stars to come to rest in the far corner, which must be 60, 40 as read
  // at Start.
  for (int i = 0; i < 200; ++i) sim.Frame();
  EXPECT_EQ(sim.SkyWidth(), 60);
  EXPECT_EQ(sim.SkyImage.Width(), 60);
  for (const auto& s : sim.Stars()) {
    EXPECT_EQ(s.X, 60);
    EXPECT_EQ(s.Y, 40);
  }
}

}  // namespace
}  // namespace orvilen
