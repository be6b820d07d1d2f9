// The guiding record: exact windowed RMS and peak, its cap, its events and drift, and how the
// simulation feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "orvilen/guiding.h"
#include "orvilen/simulation.h"

#include "simaccess.h"
#include "support.h"

namespace orvilen {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

struct TError2 {
  int32_t H, V;
  bool Lost = false;
};

struct TStatsCase {
  const char* Name;
  size_t Cap;
  std::vector<TError2> History;
  size_t N;
  int64_t Count;
  uint64_t SumSquaresH, SumSquaresV;
  uint32_t PeakH, PeakV;
  int64_t Lost = 0;
};

class StatsCases : public testing::TestWithParam<TStatsCase> {};

TEST_P(StatsCases, MatchTheExactValues) {
  const TStatsCase& c = GetParam();
  TGuidingRecord record([] { return int64_t{0}; }, c.Cap);
  int64_t frame = 0;
  for (const TError2& e : c.History) {
    record.Append(++frame, e.H, e.V, 0, 0, e.Lost);
    if (e.Lost) record.UserCapture(false, true);
  }
  const TGuidingStats s = record.Stats(c.N);
  EXPECT_EQ(s.Count, c.Count);
  EXPECT_EQ(s.Lost, c.Lost);
  EXPECT_TRUE(s.SumSquaresH == c.SumSquaresH);
  EXPECT_TRUE(s.SumSquaresV == c.SumSquaresV);
  EXPECT_EQ(s.PeakH, c.PeakH);
  EXPECT_EQ(s.PeakV, c.PeakV);
  const double count = c.Count ? static_cast<double>(c.Count) : 1.0;
  EXPECT_DOUBLE_EQ(s.RmsH, std::sqrt(static_cast<double>(c.SumSquaresH) / count));
  EXPECT_DOUBLE_EQ(s.RmsV, std::sqrt(static_cast<double>(c.SumSquaresV) / count));
  EXPECT_DOUBLE_EQ(s.RmsTotal,
                   std::sqrt((static_cast<double>(c.SumSquaresH) + c.SumSquaresV) / count));
  EXPECT_EQ(record.Size(), std::min(c.History.size(), c.Cap));
}

const uint64_t kMinSquare = uint64_t{1} << 62;
const uint64_t kMaxSquare = uint64_t{kMax32} * uint64_t{kMax32};

INSTANTIATE_TEST_SUITE_P(
    Record, StatsCases,
    testing::Values(
        TStatsCase{"Empty", 100, {}, 50, 0, 0, 0, 0, 0},
        TStatsCase{"OneFrame", 100, {{3, -4}}, 50, 1, 9, 16, 3, 4},
        TStatsCase{"LastTwoOfFour", 100, {{1, 0}, {-1, 2}, {3, -2}, {-3, 0}}, 2, 2, 18, 4, 3, 2},
        TStatsCase{
            "NBeyondTheRecord", 100, {{1, 0}, {-1, 2}, {3, -2}, {-3, 0}}, 1000, 4, 20, 8, 3, 2},
        TStatsCase{"NoneAsked", 100, {{5, 5}}, 0, 0, 0, 0, 0, 0},
        // The 9 has left the window of three: the peak is the 2 after it.
        TStatsCase{
            "PeakLeavesTheWindow", 100, {{9, -9}, {1, 0}, {-2, 1}, {1, 0}}, 3, 3, 6, 1, 2, 1},
        // A later equal error outlives an earlier one.
        TStatsCase{"EqualPeaks", 100, {{-4, 0}, {4, 0}, {0, 0}}, 2, 2, 16, 0, 4, 0},
        // Only the last three are kept; the large errors before them count nowhere.
        TStatsCase{
            "CapReached", 3, {{10, 0}, {-7, 1}, {1, 1}, {2, -2}, {0, 3}}, 50, 3, 5, 14, 2, 3},
        TStatsCase{"CapOfOne", 1, {{10, 7}, {-1, 2}}, 50, 1, 1, 4, 1, 2},
        // A frame that lost the star measured nothing: the (0, 0) the boxes show counts nowhere,
        // neither in the sums nor in the count that divides them.
        TStatsCase{"LossInTheMiddle", 100, {{4, -4}, {0, 0, true}, {2, 2}}, 3, 2, 20, 20, 4, 4, 1},
        // Whatever error a lost frame carries, it is no peak.
        TStatsCase{"LostErrorIsNoPeak", 100, {{1, 1}, {9, -9, true}, {2, 0}}, 3, 2, 5, 1, 2, 1, 1},
        // The window's first frame is the loss: what came before it stays out.
        TStatsCase{"LossOpensTheWindow", 100, {{5, 5}, {0, 0, true}, {1, -1}}, 2, 1, 1, 1, 1, 1, 1},
        TStatsCase{"OnlyLosses", 100, {{0, 0, true}, {0, 0, true}}, 50, 0, 0, 0, 0, 0, 2},
        // The cap lets go of a loss like any frame.
        TStatsCase{"LossLeavesWithTheCap", 2, {{0, 0, true}, {3, 0}, {0, 4}}, 50, 2, 9, 16, 3, 4},
        TStatsCase{"Extremes",
                   100,
                   {{kMin32, kMax32}, {kMin32, kMax32}},
                   2,
                   2,
                   2 * kMinSquare,
                   2 * kMaxSquare,
                   uint32_t{1} << 31,
                   uint32_t{kMax32}}),
    [](const testing::TestParamInfo<TStatsCase>& info) { return info.param.Name; });

// Far past the cap, with errors as large as they come: every window agrees with a recount.
TEST(Record, LongRunsAgreeWithARecountOfTheKeptFrames) {
  constexpr size_t kCap = 5000;
  TGuidingRecord record([] { return int64_t{0}; }, kCap);
  std::mt19937 generator(7);
  std::vector<TError2> all;
  for (int i = 0; i < 23456; ++i) {
    // Mostly small errors, sometimes a huge one, so that peaks rise and fall.
    const bool huge = generator() % 97 == 0;
    auto draw = [&] {
      return huge ? static_cast<int32_t>(generator()) : static_cast<int32_t>(generator() % 41) - 20;
    };
    const TError2 e{draw(), draw(), generator() % 13 == 0};
    all.push_back(e);
    record.Append(i + 1, e.H, e.V, 0, 0, e.Lost);
    if (i % 4999 != 0 && i != 23455) continue;
    for (size_t n : {size_t{1}, size_t{50}, size_t{1000}, kCap - 1, kCap, kCap + 10}) {
      const size_t shown = std::min({n, all.size(), kCap});
      TUInt128 sumH = 0, sumV = 0;
      uint32_t peakH = 0, peakV = 0;
      int64_t lost = 0;
      for (size_t k = all.size() - shown; k < all.size(); ++k) {
        if (all[k].Lost) {
          ++lost;
          continue;
        }
        sumH += static_cast<TUInt128>(int64_t{all[k].H} * all[k].H);
        sumV += static_cast<TUInt128>(int64_t{all[k].V} * all[k].V);
        peakH = std::max(peakH, static_cast<uint32_t>(std::abs(int64_t{all[k].H})));
        peakV = std::max(peakV, static_cast<uint32_t>(std::abs(int64_t{all[k].V})));
      }
      const TGuidingStats s = record.Stats(n);
      SCOPED_TRACE(testing::Message() << "after " << all.size() << " frames, n " << n);
      EXPECT_EQ(s.Count, static_cast<int64_t>(shown) - lost);
      EXPECT_EQ(s.Lost, lost);
      EXPECT_TRUE(s.SumSquaresH == sumH);
      EXPECT_TRUE(s.SumSquaresV == sumV);
      EXPECT_EQ(s.PeakH, peakH);
      EXPECT_EQ(s.PeakV, peakV);
    }
  }
  EXPECT_EQ(record.Size(), kCap);
  EXPECT_EQ(record.Appended(), 23456);
  // The storage stays within twice the cap, whatever the number of frames.
  EXPECT_LE(record.Bytes(), 2 * kCap * (sizeof(TGuidedFrame) + 3 * sizeof(TUInt128) + 32));
}

// The frame appends on its own thread while the window reads: every snapshot is one consistent
// state, its statistics those of its own frames.
TEST(Record, SnapshotsWhileAnotherThreadAppendsAreConsistent) {
  TGuidingRecord record([] { return int64_t{0}; }, 300);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 200000; ++i) {
      record.Append(i, i % 11 - 5, i % 7 - 3, 0, 0, false);
      if (i % 50000 == 25000) record.ForgetFrames();
    }
    done = true;
  });
  TGuidingSnapshot snapshot;
  int checked = 0;
  while (!done || checked == 0) {
    record.Snapshot(100, snapshot);
    ++checked;
    uint64_t sumH = 0;
    uint32_t peakV = 0;
    for (size_t k = 0; k < snapshot.Frames.size(); ++k) {
      const TGuidedFrame& f = snapshot.Frames[k];
      if (k > 0 && f.Frame != snapshot.Frames[k - 1].Frame + 1) {
        ADD_FAILURE() << "frames " << snapshot.Frames[k - 1].Frame << " and " << f.Frame;
        break;
      }
      sumH += static_cast<uint64_t>(int64_t{f.ErrorH} * f.ErrorH);
      peakV = std::max(peakV, static_cast<uint32_t>(std::abs(f.ErrorV)));
    }
    const bool consistent = snapshot.Stats.Count == static_cast<int64_t>(snapshot.Frames.size()) &&
                            snapshot.Stats.SumSquaresH == sumH && snapshot.Stats.PeakV == peakV;
    if (!consistent) {
      ADD_FAILURE() << "the statistics are not those of the snapshot's " << snapshot.Frames.size()
                    << " frames";
      break;
    }
  }
  writer.join();
  EXPECT_EQ(record.Appended(), 25000);  // since the last ForgetFrames, at 175 000
}

class Events : public testing::Test {
 protected:
  int64_t Now = 1000;
  TGuidingRecord Record{[this] { return Now; }};

  std::vector<TGuidedFrame> Rows() const { return Record.Frames(); }
};

TEST_F(Events, CapturesLossesDriftAndTime) {
  Now = 5000;
  Record.Clear();
  Record.UserCapture(false, true);
  Now = 5020;
  Record.Append(1, 2, -1, 102, 49, false);  // the camera stood at (100, 50)
  Now = 5040;
  Record.Append(2, 1, 1, 103, 50, false);
  Record.UserCapture(true, true);  // a new star while guiding: the drift counts from here
  Record.Append(3, -1, 0, 102, 50, false);
  Record.Append(4, 0, 0, 102, 50, true, 30);  // the star is gone: no size to keep
  Record.UserCapture(false, true);
  Record.Append(5, 3, 3, 105, 53, false);
  Record.UserCapture(true, false);  // captured on black: guiding ends at the last frame
  const std::vector<TGuidedFrame> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  const struct {
    int64_t Frame, TimeUs, DriftH, DriftV;
    uint8_t Events;
  } expected[] = {
      {1, 20, 2, -1, kCaptured}, {2, 40, 3, 0, kNoEvent},          {3, 40, -1, 0, kRecaptured},
      {4, 40, -1, 0, kLost},     {5, 40, 3, 3, kCaptured | kLost},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Frame, expected[i].Frame);
    EXPECT_EQ(rows[i].TimeUs, expected[i].TimeUs);
    EXPECT_EQ(rows[i].DriftH, expected[i].DriftH);
    EXPECT_EQ(rows[i].DriftV, expected[i].DriftV);
    EXPECT_EQ(rows[i].Events, expected[i].Events);
  }
  EXPECT_EQ(rows[0].ErrorH, 2);
  EXPECT_EQ(rows[0].ErrorV, -1);
  EXPECT_EQ(rows[0].CameraH, 102);
  EXPECT_EQ(rows[0].CameraV, 49);
  // Only the frame that lost the star has no error; the one released afterwards keeps its own.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].Found, i != 3) << i;
  EXPECT_EQ(rows[3].StarPixels, 0);
}

// What the graph says when no star is held: none yet, or the frame that lost it.
TEST_F(Events, TheSnapshotSaysWhetherAStarIsHeldAndWhereItWasLost) {
  TGuidingSnapshot s;
  auto state = [&] {
    Record.Snapshot(50, s);
    return std::pair{s.Holding, s.LostFrame};
  };
  using TState = std::pair<bool, int64_t>;
  EXPECT_EQ(state(), TState(false, 0));
  Record.UserCapture(false, true);
  EXPECT_EQ(state(), TState(true, 0));
  Record.Append(1, 1, 0, 0, 0, false);
  Record.Append(2, 0, 0, 0, 0, true);
  EXPECT_EQ(state(), TState(false, 2));
  Record.ForgetFrames();  // the loss is still the last word
  EXPECT_EQ(state(), TState(false, 2));
  Record.UserCapture(false, true);
  Record.Append(3, 0, 0, 0, 0, false);
  Record.UserCapture(true, false);  // let go on black: guiding ended at the last frame
  EXPECT_EQ(state(), TState(false, 3));
  Record.UserCapture(false, true);
  Record.Clear();  // Start: the star stays held, the numbers begin again
  EXPECT_EQ(state(), TState(true, 0));
  Record.Append(1, 0, 0, 0, 0, true);
  Record.Clear();
  EXPECT_EQ(state(), TState(false, 0));
  Record.Append(1, 0, 0, 0, 0, false);  // a frame guided on a star held before the record knew
  EXPECT_EQ(state(), TState(true, 0));
}

TEST_F(Events, OnlyChangesMoveTheVersion) {
  const uint64_t start = Record.Version();
  Record.UserCapture(false, false);  // nothing held, nothing captured
  EXPECT_EQ(Record.Version(), start);
  Record.Append(1, 0, 0, 0, 0, false);
  const uint64_t appended = Record.Version();
  EXPECT_NE(appended, start);
  TGuidingSnapshot snapshot;
  Record.Snapshot(50, snapshot);
  EXPECT_EQ(snapshot.Version, appended);
  EXPECT_EQ(snapshot.Frames.size(), 1u);
  Record.Clear();
  EXPECT_NE(Record.Version(), appended);
  EXPECT_EQ(Record.Size(), 0u);
  EXPECT_EQ(Record.Stats(50).Count, 0);
}

TEST_F(Events, SnapshotHoldsTheLastNOldestFirst) {
  for (int i = 1; i <= 10; ++i) Record.Append(i, i, -i, 0, 0, false);
  TGuidingSnapshot snapshot;
  Record.Snapshot(4, snapshot);
  ASSERT_EQ(snapshot.Frames.size(), 4u);
  EXPECT_EQ(snapshot.Frames.front().Frame, 7);
  EXPECT_EQ(snapshot.Frames.back().ErrorV, -10);
  EXPECT_EQ(snapshot.Stats.Count, 4);
  EXPECT_EQ(snapshot.Stats.PeakH, 10u);
}

TEST_F(Events, EmptyingKeepsTheTimeThePendingCaptureAndTheDrift) {
  Now = 100;
  Record.Clear();
  Record.UserCapture(false, true);
  Record.ForgetFrames();  // before the first frame: the capture still marks it
  Now = 130;
  Record.Append(1, 1, 0, 11, 0, false);  // the camera stood at 10
  Record.ForgetFrames();
  Record.Append(2, 1, 0, 12, 0, false);
  const std::vector<TGuidedFrame> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TimeUs, 30);
  EXPECT_EQ(rows[0].DriftH, 2);
  EXPECT_EQ(Record.Stats(50).SumSquaresH, TUInt128{1});
  Record.Clear();
  Record.Append(1, 0, 0, 0, 0, false);
  EXPECT_EQ(Record.Frames()[0].Events, kNoEvent);
}

TEST_F(Events, MarksLieOnTheFramesTheyActOnAndAreKeptLikeThem) {
  TGuidingRecord record([this] { return Now; }, 4);
  Now = 0;
  record.Clear();
  record.Mark(TMarkKind::Start, 1);
  Now = 10;
  record.UserCapture(false, true, 0);
  record.Append(1, 1, 1, 0, 0, false);
  // A bar dragged within one frame is one mark, with where it ended.
  record.Mark(TMarkKind::Camera, 2, "camera_h", "10");
  record.Mark(TMarkKind::Camera, 2, "camera_h", "14");
  record.Mark(TMarkKind::Setting, 2, "star_speed", "3");
  record.Append(2, 0, 0, 0, 0, true);  // lost
  record.Mark(TMarkKind::Stop, 3);
  record.Mark(TMarkKind::Stop, 3);  // stopped already: no second mark
  std::vector<TGuidingMark> marks = record.Marks();
  ASSERT_EQ(marks.size(), 4u);  // the cap: the Start has gone
  EXPECT_EQ(marks[0].Kind, TMarkKind::Camera);
  EXPECT_EQ(marks[0].Value, "14");
  EXPECT_EQ(marks[1].Name, "star_speed");
  EXPECT_EQ(marks[2].Kind, TMarkKind::Loss);
  EXPECT_EQ(marks[2].Frame, 2);
  EXPECT_EQ(marks[3].Kind, TMarkKind::Stop);

  // A failed capture while guiding is a loss at the last frame; one that holds while a star is
  // held is a recapture on the next.
  record.UserCapture(false, true, 5);
  record.Append(6, 0, 0, 0, 0, false);
  record.UserCapture(true, true, 6);
  record.UserCapture(true, false, 6);
  marks = record.Marks();
  EXPECT_EQ(marks[1].Kind, TMarkKind::Capture);
  EXPECT_EQ(marks[1].Frame, 6);
  EXPECT_EQ(marks[2].Kind, TMarkKind::Recapture);
  EXPECT_EQ(marks[2].Frame, 7);
  EXPECT_EQ(marks[3].Kind, TMarkKind::Loss);
  EXPECT_EQ(marks[3].Frame, 6);
  record.Clear();
  EXPECT_TRUE(record.Marks().empty());
}

TEST_F(Events, ASnapshotOfTheHistoryHasItsOwnFramesFiguresAndMarks) {
  for (int i = 1; i <= 20; ++i) {
    if (i == 8) Record.Mark(TMarkKind::Setting, 8, "stars", "5");
    Record.Append(i, i, -i, 0, 0, i == 12);
    if (i == 12) Record.UserCapture(false, true, 12);
  }
  Record.Mark(TMarkKind::Stop, 21);
  TGuidingSnapshot snapshot;
  Record.Snapshot(5, snapshot, 10);  // frames 6 .. 10
  ASSERT_EQ(snapshot.Frames.size(), 5u);
  EXPECT_EQ(snapshot.Frames.front().Frame, 6);
  EXPECT_EQ(snapshot.End, 10u);
  EXPECT_EQ(snapshot.Stats.Count, 5);
  EXPECT_EQ(snapshot.Stats.PeakH, 10u);  // of the frames shown, not of the last ones
  EXPECT_TRUE(snapshot.Stats.SumSquaresH == TUInt128{36 + 49 + 64 + 81 + 100});
  ASSERT_EQ(snapshot.Marks.size(), 1u);
  EXPECT_EQ(snapshot.Marks[0].Name, "stars");
  Record.Snapshot(10, snapshot, 14);  // 5 .. 14: the loss at 12 and the capture at 13
  EXPECT_EQ(snapshot.Stats.Lost, 1);
  EXPECT_EQ(snapshot.Marks.size(), 3u);
  Record.Snapshot(3, snapshot);  // the end: the Stop after the last frame too
  EXPECT_EQ(snapshot.Marks.size(), 1u);
  EXPECT_EQ(snapshot.Marks.back().Kind, TMarkKind::Stop);
  // The figures between two marks, from the frames alone.
  const TGuidingStats between = StatsOf(Record.Frames(), 8, 13);
  EXPECT_EQ(between.Count, 4);
  EXPECT_EQ(between.Lost, 1);
  EXPECT_EQ(between.PeakV, 11u);
}

TEST_F(Events, EmptyingCanBeTakenBackUntilTheNextStart) {
  for (int i = 1; i <= 6; ++i) Record.Append(i, i, 0, 0, 0, false);
  Record.Mark(TMarkKind::Setting, 4, "stars", "5");
  EXPECT_FALSE(Record.CanUndoForget());
  Record.ForgetFrames();
  EXPECT_TRUE(Record.CanUndoForget());
  Record.Append(7, 7, 0, 0, 0, false);
  Record.Mark(TMarkKind::Stop, 8);
  EXPECT_TRUE(Record.UndoForget());
  EXPECT_FALSE(Record.UndoForget());
  const std::vector<TGuidedFrame> rows = Rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.front().Frame, 1);
  EXPECT_EQ(rows.back().Frame, 7);
  EXPECT_EQ(Record.Marks().size(), 2u);
  const TGuidingStats s = Record.Stats(100);
  EXPECT_TRUE(s.SumSquaresH == TUInt128{1 + 4 + 9 + 16 + 25 + 36 + 49});
  EXPECT_EQ(s.PeakH, 7u);
  // Within the cap: the oldest forgotten frames give way.
  TGuidingRecord small([] { return int64_t{0}; }, 3);
  for (int i = 1; i <= 3; ++i) small.Append(i, i, 0, 0, 0, false);
  small.ForgetFrames();
  small.Append(4, 4, 0, 0, 0, false);
  small.Append(5, 5, 0, 0, 0, false);
  ASSERT_TRUE(small.UndoForget());
  EXPECT_EQ(small.Frames().front().Frame, 3);
  EXPECT_EQ(small.Stats(3).PeakH, 5u);
  // A new run ends the chance.
  Record.ForgetFrames();
  Record.Clear();
  EXPECT_FALSE(Record.UndoForget());
}

// Start clears the record on the user-interface thread while a frame on the worker may append:
// every frame lands wholly before the clear or wholly after it, with its time counted from the
// Start it belongs to.  The clear's clock read gives the writer the time of two appends, so that
// a clear that is not one step lets a frame in between even on one core; and each round waits
// for frames after the clear.
TEST(Record, AClearWhileAnotherThreadAppendsIsOneStep) {
  const std::thread::id clearing = std::this_thread::get_id();
  std::atomic<int64_t> now{0};
  std::atomic<int64_t> appended{0};
  TGuidingRecord record([&] {
    if (std::this_thread::get_id() == clearing) {
      const int64_t seen = appended.load();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (appended.load() < seen + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(1));  // a yield may not switch
    }
    return now.fetch_add(1, std::memory_order_relaxed);
  });
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; !done.load(std::memory_order_relaxed); ++i) {
      record.Append(i, 1, 1, 100 + i % 3, 50, false);
      appended.fetch_add(1);
    }
  });
  int checked = 0;
  for (int round = 0; round < 500; ++round) {
    record.Clear();
    const int64_t cleared = appended.load();
    for (int wait = 0; appended.load() < cleared + 2 && wait < 100000; ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(1));
    const std::vector<TGuidedFrame> rows = record.Frames();
    bool ordered = true;
    for (size_t k = 0; k < rows.size() && ordered; ++k) {
      ordered = rows[k].TimeUs >= 0 && (k == 0 || rows[k].TimeUs > rows[k - 1].TimeUs);
      if (!ordered)
        ADD_FAILURE() << "round " << round << ": frame " << k << " at " << rows[k].TimeUs
                      << " us after " << (k ? rows[k - 1].TimeUs : 0);
    }
    if (!ordered) break;
    checked += !rows.empty();
  }
  done = true;
  writer.join();
  EXPECT_EQ(checked, 500);  // the writer did land frames after every clear
}

// --- The simulation feeds it.

class Feed : public testing::Test {
 protected:
  TControlTable Controls;
  TRecordingTimer Timer;
  int64_t Now = 0;
  TSimulation Sim{Controls, Timer, [] { return 1u; }, [this] { return Now; }};

  // A black 240 x 160 sky and the 120 x 70 field at (10, 10): sky pixel (x + 9, y + 9) is frame
  // pixel (x, y).  The star is painted in frame coordinates.
  void SetUp() override {
    Sim.SkyImage.SetSize(240, 160, clBlack);
    Set(TControl::camera_pos_h, 10);
    Set(TControl::camera_pos_v, 10);
    Set(TControl::camera_h, 120);
    Set(TControl::camera_v, 70);
  }
  void Set(TControl c, int64_t v) { Controls.SetValue(c, v); }
  void Star(int32_t left, int32_t top) {
    Sim.SkyImage.Clear(clBlack);
    Sim.SkyImage.FillRect({left + 9, top + 9, left + 15, top + 15}, Grey(200));
  }
  void CaptureAt(int32_t x, int32_t y) {
    Set(TControl::hold_h, x);
    Set(TControl::hold_v, y);
    Sim.CaptureAtHoldPoint();
  }
  // The frame's steps that guiding sees, without redrawing the painted sky.
  void Frame() {
    ++TSimulationTestAccess::FrameNumber(Sim);
    Sim.GuideStep();
  }
};

TEST_F(Feed, GuidedFramesAppendWhatTheBoxesShowAndALossEndsIt) {
  Frame();  // nothing held: nothing recorded
  EXPECT_EQ(Sim.Guiding.Size(), 0u);
  Star(20, 20);
  CaptureAt(22, 22);
  ASSERT_TRUE(Sim.StarHolded());
  Now = 7;
  Star(22, 19);
  Frame();
  Frame();
  Sim.SkyImage.Clear(clBlack);
  Frame();  // lost
  Frame();  // nothing held any more
  const std::vector<TGuidedFrame> rows = Sim.Guiding.Frames();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Frame, 2);
  EXPECT_EQ(rows[0].TimeUs, 7);
  EXPECT_EQ(rows[0].ErrorH, 2);
  EXPECT_EQ(rows[0].ErrorV, -1);
  EXPECT_EQ(rows[0].CameraH, 12);
  EXPECT_EQ(rows[0].CameraV, 9);
  EXPECT_EQ(rows[0].Events, kCaptured);
  EXPECT_EQ(rows[0].StarPixels, 36);  // the 6 x 6 star
  EXPECT_EQ(rows[1].ErrorH, 0);
  EXPECT_EQ(rows[1].DriftH, 2);
  EXPECT_EQ(rows[1].DriftV, -1);
  EXPECT_EQ(rows[2].Events, kLost);
  EXPECT_FALSE(rows[2].Found);
  EXPECT_EQ(Controls.CommittedValue(TControl::GidErrorH), rows[2].ErrorH);
  EXPECT_EQ(Controls.CommittedValue(TControl::GidErrorV), rows[2].ErrorV);
}

TEST_F(Feed, AFailingStepRecordsNothing) {
  // The field lies wholly left of the sky, so the capture takes the whole white frame and the
  // correction takes the camera below 32 bits.
  Set(TControl::camera_pos_h, kMin32 + 2);
  TSimulationTestAccess::StarHolded(Sim) = true;
  TSimulationTestAccess::HoldedStar(Sim).X = 5;
  TSimulationTestAccess::HoldedStar(Sim).Y = 7;
  TSimulationTestAccess::HoldedStar(Sim).Pixels.assign(6, std::vector<TColor>(6, Grey(200)));
  EXPECT_EQ(ErrorOf([&] { Frame(); }), kIntegerOverflow);
  EXPECT_EQ(Sim.Guiding.Size(), 0u);
}

TEST_F(Feed, StartClearsTheRecordAndTheFrameNumbers) {
  Star(20, 20);
  CaptureAt(22, 22);
  Frame();
  Frame();
  ASSERT_EQ(Sim.Guiding.Size(), 2u);
  Set(TControl::cxSpinEdit3, 240);
  Set(TControl::cxSpinEdit4, 160);
  Set(TControl::cxSpinEdit2, 0);
  Sim.Start();
  EXPECT_EQ(Sim.Guiding.Size(), 0u);
  EXPECT_EQ(Sim.FrameNumber(), 0);
  Sim.Frame();
  EXPECT_EQ(Sim.FrameNumber(), 1);
}

TEST_F(Feed, StartStopAndCapturesAreMarkedWhereTheyAct) {
  Set(TControl::cxSpinEdit3, 240);
  Set(TControl::cxSpinEdit4, 160);
  Set(TControl::cxSpinEdit2, 0);
  Sim.Start();
  Star(20, 20);
  Frame();
  CaptureAt(22, 22);
  Frame();
  Sim.Stop();
  const std::vector<TGuidingMark> marks = Sim.Guiding.Marks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].Kind, TMarkKind::Start);
  EXPECT_EQ(marks[0].Frame, 1);
  EXPECT_EQ(marks[1].Kind, TMarkKind::Capture);
  EXPECT_EQ(marks[1].Frame, 2);
  EXPECT_EQ(marks[2].Kind, TMarkKind::Stop);
  EXPECT_EQ(marks[2].Frame, 3);
}

TEST_F(Feed, AFailedStartKeepsTheRecord) {
  Star(20, 20);
  CaptureAt(22, 22);
  Frame();
  Set(TControl::cxSpinEdit3, 0);  // no sky to draw on
  EXPECT_NE(ErrorOf([&] { Sim.Start(); }), "<no error>");
  EXPECT_EQ(Sim.Guiding.Size(), 1u);
}

}  // namespace
}  // namespace orvilen
