// What sends a Start to the worker, and the timer record that such a Start drives there.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvilen/controlroute.h"
#include "orvilen/controls.h"
#include "orvilen/heavywork.h"
#include "orvilen/simulation.h"
#include "orvilen/stars.h"

namespace orvilen {
namespace {

TEST(StartWork, TellsHeavyStartsFromLightOnes) {
  struct TCase {
    const char* What;
    std::optional<int64_t> Stars, SkyWidth, SkyHeight;
    bool Heavy;
  };
  const TCase cases[] = {
      {"the defaults", 50, 1000, 800, false},
      {"a million stars", 1000000, 1000, 800, true},
      {"the most stars", kMaxStars, 1000, 800, true},
      {"a sky of 4200 x 4000", 50, 4200, 4000, true},
      {"two sizes of 2^31 - 1", 50, INT32_MAX, INT32_MAX, true},
      // What Start cannot read or use counts nothing: it fails before it gets that far.
      {"an empty star box", std::nullopt, 1000, 800, false},
      {"a negative count", -1000000000, 1000, 800, false},
      {"a count past 32 bits", int64_t{1} << 40, 1000, 800, false},
      {"an empty sky box", 50, std::nullopt, 100000000, false},
  };
  for (const TCase& c : cases) {
    TControlTable controls;
    auto set = [&](TControl control, std::optional<int64_t> value) {
      if (value)
        controls.SetValue(control, *value);
      else
        controls.SetEmpty(control);
    };
    set(TControl::cxSpinEdit2, c.Stars);
    set(TControl::cxSpinEdit3, c.SkyWidth);
    set(TControl::cxSpinEdit4, c.SkyHeight);
    EXPECT_EQ(HeavyStart(StartWork(controls)), c.Heavy) << c.What;
  }
}

// Start reads the sky size as typed: the typed size is what it will resize to.
TEST(StartWork, ReadsTheSkySizeAsStartDoes) {
  TControlTable controls;
  const uint64_t committed = StartWork(controls);
  controls.Type(TControl::cxSpinEdit3, 50000);
  EXPECT_GT(StartWork(controls), committed);
  EXPECT_TRUE(HeavyStart(StartWork(controls)));
}

TEST(TimerRecord, AnswersFromItsOwnStateAndReplaysTheCallsInOrder) {
  TRecordingTimer live;
  live.SetInterval(20);
  live.SetEnabled(true);
  TTimerRecord record;
  record.Take(live);
  EXPECT_EQ(record.Interval(), 20u);
  EXPECT_TRUE(record.Enabled());
  record.SetEnabled(false);
  record.SetInterval(40);
  record.SetEnabled(true);
  EXPECT_EQ(record.Interval(), 40u);
  // Nothing reaches the live timer before the replay.
  EXPECT_EQ(live.Interval(), 20u);
  EXPECT_TRUE(live.Enabled());
  EXPECT_EQ(live.Restarts, 0);
  record.Replay(live);
  // Disabled before the new interval: the running period was not restarted by it.
  EXPECT_EQ(live.Interval(), 40u);
  EXPECT_TRUE(live.Enabled());
  EXPECT_EQ(live.Restarts, 0);
  // The calls are made once.
  live.SetEnabled(false);
  record.Replay(live);
  EXPECT_FALSE(live.Enabled());
}

// A job's copy: the Start it runs drives the simulation's record of the timer, whose calls reach
// the window's timer when the copy is published, after the boxes' sets; a dropped job's never do.
TEST(TimerRecord, IsTheJobsTimerUntilItsCopyIsPublishedOrForgotten) {
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit1, 25);
  TRecordingTimer live;
  TSimulation sim(controls, live, [] { return 1u; });
  sim.CopyIn();
  sim.Start();
  EXPECT_FALSE(live.Enabled());
  EXPECT_EQ(live.Interval(), 0u);
  sim.PublishOut();
  EXPECT_TRUE(live.Enabled());
  EXPECT_EQ(live.Interval(), 40u);
  // Operations outside a job's copy drive the window's timer at once.
  sim.Stop();
  EXPECT_FALSE(live.Enabled());
  sim.CopyIn();
  sim.Start();
  sim.ForgetCopy();
  EXPECT_FALSE(live.Enabled());
  sim.Start();
  EXPECT_TRUE(live.Enabled());
}

// A frame on the worker reads the boxes as they stood when it began; its sets are written back
// once, in order, and the next frame's copy starts with none of them.
TEST(ControlSnapshot, WritesEachSetBackOnceInOrder) {
  struct TLog : TControlTable {
    std::vector<std::pair<TControl, int64_t>> Sets;
    void SetValue(TControl control, int64_t value) override {
      Sets.emplace_back(control, value);
      TControlTable::SetValue(control, value);
    }
  } live;
  live.Type(TControl::cxSpinEdit3, 320);
  TControlSnapshot snapshot;
  snapshot.Take(live);
  EXPECT_EQ(snapshot.EditingValue(TControl::cxSpinEdit3), 320);
  EXPECT_EQ(snapshot.CommittedValue(TControl::cxSpinEdit3), 1000);
  snapshot.SetValue(TControl::camera_pos_h, 5);
  snapshot.SetValue(TControl::GidErrorH, -2);
  snapshot.SetValue(TControl::camera_pos_h, 6);
  EXPECT_TRUE(live.Sets.empty());
  EXPECT_EQ(live.CommittedValue(TControl::camera_pos_h), 1);
  EXPECT_EQ(snapshot.CommittedValue(TControl::camera_pos_h), 6);
  snapshot.WriteBack(live);
  const std::vector<std::pair<TControl, int64_t>> first = {
      {TControl::camera_pos_h, 5}, {TControl::GidErrorH, -2}, {TControl::camera_pos_h, 6}};
  EXPECT_EQ(live.Sets, first);
  // The next frame: a set of its own, and none of the last frame's again.
  live.Sets.clear();
  snapshot.WriteBack(live);
  EXPECT_TRUE(live.Sets.empty());
  snapshot.Take(live);
  EXPECT_EQ(snapshot.CommittedValue(TControl::camera_pos_h), 6);
  snapshot.SetValue(TControl::hold_h, 9);
  snapshot.WriteBack(live);
  const std::vector<std::pair<TControl, int64_t>> second = {{TControl::hold_h, 9}};
  EXPECT_EQ(live.Sets, second);
}

// While a job borrows a route, nothing switches it, nor lends it again; it is given back to where
// it led before, a replay's table of typed values as well as the window's boxes.
TEST(ControlRoute, IsNotSwitchedWhileLentAndReturnsWhereItLed) {
  TControlTable live, typed, snapshot;
  typed.Type(TControl::cxSpinEdit3, 320);
  TControlRoute route(live);
  route.RouteTo(typed);
  route.Lend(snapshot);
  EXPECT_THROW(route.RouteTo(live), TRouteSwitched);
  EXPECT_THROW(route.Lend(live), TRouteSwitched);
  EXPECT_EQ(&route.To(), &snapshot);
  route.Return();
  EXPECT_EQ(route.EditingValue(TControl::cxSpinEdit3), 320);
  route.RouteTo(live);
  EXPECT_EQ(route.EditingValue(TControl::cxSpinEdit3), 1000);
}

}  // namespace
}  // namespace orvilen
