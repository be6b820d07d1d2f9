// The guiding graph's scales and the placing of its event labels, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "graphaxes.h"

namespace orvilen {
namespace {

TEST(GraphScale, NiceValuesStepsAndDecimals) {
  const struct {
    double Value, Nice;
  } nice[] = {{0, 1},    {-3, 1},    {0.13, 0.2}, {0.2, 0.2}, {0.3, 0.5},        {0.5, 0.5},
              {0.51, 1}, {1, 1},     {1.2, 2},    {2, 2},     {2.4, 5},          {7, 10},
              {10, 10},  {12.5, 20}, {50, 50},    {51, 100},  {1234567, 2000000}};
  for (const auto& c : nice) EXPECT_DOUBLE_EQ(NiceCeil(c.Value), c.Nice) << c.Value;

  const struct {
    double Span;
    int Ticks;
    double Least, Step;
    int Decimals;
  } steps[] = {
      {2, 8, 0, 0.5, 1},     // ±1 pixel
      {10, 8, 0, 2, 0},      // ±5
      {100, 5, 0, 20, 0},    // ±50
      {99, 8, 1, 20, 0},     // a hundred frames
      {3, 8, 1, 1, 0},       // frames are whole
      {999, 1, 1, 1000, 0},  // one tick's room
      {2, 20, 0, 0.1, 1},   {0.4, 8, 0, 0.05, 2},
  };
  for (const auto& c : steps) {
    const double step = TickStep(c.Span, c.Ticks, c.Least);
    EXPECT_DOUBLE_EQ(step, c.Step) << c.Span << " in " << c.Ticks;
    EXPECT_EQ(StepDecimals(step), c.Decimals) << step;
  }
}

TGuidedFrame Error(int32_t h, int32_t v, bool found = true) {
  TGuidedFrame f;
  f.ErrorH = h;
  f.ErrorV = v;
  f.Found = found;
  return f;
}

TEST(GraphScale, TheTargetIsScaledToTheBulkOfTheErrors) {
  std::vector<TGuidedFrame> calm;
  for (int i = 0; i < 40; ++i) calm.push_back(Error(i % 3 - 1, -(i % 2)));
  std::vector<TGuidedFrame> outlier = calm;
  outlier.push_back(Error(-45, 3));
  std::vector<TGuidedFrame> lost = calm;
  lost.push_back(Error(300, 300, false));       // no error at all: the boxes' value, never counted
  std::vector<TGuidedFrame> mostlyLost = calm;  // more lost than found: the percentile sees none
  for (int i = 0; i < 60; ++i) mostlyLost.push_back(Error(300 + i, -300, false));
  const struct {
    const char* Name;
    std::vector<TGuidedFrame> Frames;
    double Rms, Range;
    int64_t Beyond;
  } cases[] = {
      {"none", {}, 0, 1, 0},
      {"within a pixel", calm, 0.9, 2, 0},
      {"one outlier", outlier, 7.1, 10, 1},
      {"a wide circle", calm, 4.5, 5, 0},
      {"a lost frame", lost, 0.9, 2, 0},
      {"mostly lost frames", mostlyLost, 0.9, 2, 0},
      // Of two frames either may be the truth: both fit.
      {"two frames", {Error(1, 0), Error(0, 9)}, 6.4, 20, 0},
      {"three frames", {Error(1, 0), Error(0, -2), Error(30, 0)}, 17.4, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const double range = TargetRange(c.Frames, c.Rms);
    EXPECT_EQ(range, c.Range);
    EXPECT_EQ(BeyondTarget(c.Frames, range, range), c.Beyond);
  }
  // A plot wider than high shows more across: what lies there is not beyond.
  const std::vector<TGuidedFrame> wide{Error(9, 0), Error(0, 9), Error(1, 1)};
  EXPECT_EQ(BeyondTarget(wide, 10, 5), 1);
}

TEST(EventLabels, TakeTheLowestFreeRowAndNeverMeet) {
  // Wide labels of 30 on lines 10 apart, with room for two rows over [0, 200].
  const std::vector<TLabelWish> crowd{{10, 30}, {20, 30},  {60, 30}, {70, 30},
                                      {75, 30}, {150, 30}, {195, 30}};
  const std::vector<TLabelPlace> places = PlaceLabels(crowd, 0, 200, 2, 2);
  struct TExpected {
    int Row;
    double Left;
  };
  // The newest are placed first.
  const TExpected expected[] = {
      {-1, 0},   // row 0 has the line of 20 through it, row 1 the label of 20
      {1, 22},   // the label of 70 takes row 0 here; the line of 70 stops below row 1
      {-1, 0},   // its line would cross the label of 70 in every row
      {0, 38},   // left of its line: on the right it would meet the label of 75
      {0, 77},   //
      {0, 118},  // left: on the right it would meet the label of 195
      {0, 163},  // the newest, left of its line at the edge
  };
  ASSERT_EQ(places.size(), crowd.size());
  for (size_t i = 0; i < crowd.size(); ++i) {
    SCOPED_TRACE(crowd[i].X);
    EXPECT_EQ(places[i].Row, expected[i].Row);
    if (expected[i].Row >= 0) {
      EXPECT_DOUBLE_EQ(places[i].Left, expected[i].Left);
    }
  }
  // With one row, the older labels find no room.
  const std::vector<TLabelPlace> one = PlaceLabels(crowd, 0, 200, 1, 2);
  for (size_t i = 0; i < crowd.size(); ++i) EXPECT_EQ(one[i].Row, i < 3 ? -1 : 0) << i;
  // No room at all: no label, and nothing placed out of bounds.
  for (const TLabelPlace& p : PlaceLabels(std::vector<TLabelWish>{{5, 300}}, 0, 200, 2, 2))
    EXPECT_EQ(p.Row, -1);
}

}  // namespace
}  // namespace orvilen
