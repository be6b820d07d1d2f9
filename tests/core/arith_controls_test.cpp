// Guarded arithmetic and the reads of the boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "orvilen/arith.h"
#include "orvilen/controls.h"

#include "support.h"

namespace orvilen {
namespace {

// Checks that 32-bit sums, narrowing, rounding and division either give the expected number or
// fail with one particular error, and that reads of a control table follow similar rules for empty
// and oversized values. A call expected to fail runs inside ErrorOf, whose result is compared with
// an error constant. Each control test builds its own TControlTable, so nothing carries over
// between tests, but within one the order of the calls matters: a read sees the state that the
// calls before it left.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
// Both limits are held in 64 bits, so that kMax32 + 1 and kMin32 - 1 below are real values instead
// of overflowing.
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();

// One sum or difference. Result is not looked at when Overflows is set, so the 0 in those rows
// means nothing.
struct TSumCase {
  int64_t A, B;
  bool Adds;       // Add32 or Sub32
  int64_t Result;  // when it fits
  bool Overflows;
};

TEST(GuardedArithmetic, SumsFailAtTheEdgesOf32Bits) {
  // Only the result has to fit, not the operands: kMax32 + 10 is out of range itself, yet adding
  // -10 gives kMax32. Subtracting kMin32 adds 2147483648, so from 0 it overflows, while from -1 it
  // lands exactly on kMax32.
  const TSumCase cases[] = {
      {kMax32, 0, true, kMax32, false},  {kMax32, 1, true, 0, true},
      {kMin32, 0, true, kMin32, false},  {kMin32, -1, true, 0, true},
      {kMax32, kMin32, true, -1, false}, {kMax32, kMax32, true, 0, true},
      {-1, 1, true, 0, false},           {kMin32, 1, false, 0, true},
      {0, kMin32, false, 0, true},       {-1, kMin32, false, kMax32, false},
      {kMax32, -1, false, 0, true},      {kMin32, -kMax32, false, -1, false},
      {5, 7, false, -2, false},          {kMax32 + 10, -10, true, kMax32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << (c.Adds ? " + " : " - ") << c.B);
    if (c.Overflows) {
      EXPECT_EQ(ErrorOf([&] { c.Adds ? Add32(c.A, c.B) : Sub32(c.A, c.B); }), kIntegerOverflow);
    } else {
      EXPECT_EQ(c.Adds ? Add32(c.A, c.B) : Sub32(c.A, c.B), c.Result);
    }
  }
}

TEST(GuardedArithmetic, NarrowingOutside32BitsIsARangeCheckError) {
  EXPECT_EQ(Narrow32(kMax32), kMax32);
  EXPECT_EQ(Narrow32(kMin32), kMin32);
  EXPECT_EQ(Narrow32(-7), -7);
  // The nearest values outside come first. The low 32 bits of 2^40 are all zero, so a plain cast
  // would quietly give 0 there.
  for (int64_t v : {kMax32 + 1, kMin32 - 1, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min(), int64_t{1} << 40}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ErrorOf([&] { Narrow32(v); }), kRangeCheckError);
  }
}

struct TRoundCase {
  double Value;
  int64_t Rounded;
};

class RoundHalfEvenTest : public testing::TestWithParam<TRoundCase> {};

TEST_P(RoundHalfEvenTest, GoesToNearestAndHalvesToEven) {
  EXPECT_EQ(RoundHalfEven(GetParam().Value), GetParam().Rounded);
}

INSTANTIATE_TEST_SUITE_P(Values, RoundHalfEvenTest,
                         testing::ValuesIn(std::vector<TRoundCase>{
                             {2.5, 2},
                             {3.5, 4},
                             {-2.5, -2},
                             {0.5, 0},
                             {1.5, 2},
                             {-0.5, 0},
                             {-1.5, -2},
                             {62.5, 62},
                             {19.5, 20},
                             {4.5, 4},
                             {6.5, 6},
                             {3.6, 4},
                             {-1.4, -1},
                             {0.49999999999999994, 0},  // floor(x + 0.5) would give 1
                             {4503599627370497.0,
                              4503599627370497},  // 2^52 + 1: adding 0.5 would round away
                             {-1000.0, -1000},
                             {0.0, 0},
                             {-0.0, 0},
                             {9.2233720368547748e18, 9223372036854774784},
                             {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
                         }));

TEST(GuardedArithmetic, RoundingOutside64BitsIsARangeCheckError) {
  // 2^63 is the first double too large, although -2^63 is accepted above. NaN compares false with
  // everything, so a check that only asks whether the value is too small or too large would let it
  // through.
  for (double v :
       {9223372036854775808.0, 1e19, -1e19, std::nan(""), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ErrorOf([&] { RoundHalfEven(v); }), kRangeCheckError);
  }
}

TEST(GuardedArithmetic, DivisionByZeroFails) {
  EXPECT_DOUBLE_EQ(DivideDouble(1000, 3), 1000.0 / 3.0);
  EXPECT_DOUBLE_EQ(DivideDouble(1000, -2000), -0.5);
  EXPECT_EQ(ErrorOf([] { DivideDouble(1000, 0); }), kDivisionByZero);
  // Negative zero equals zero, so it has to fail too; an unguarded division would give infinity.
  EXPECT_EQ(ErrorOf([] { DivideDouble(-5, -0.0); }), kDivisionByZero);
}

TEST(ControlTable, StartsWithTheWindowDefaults) {
  const TControlTable table;
  for (const TControlDesign& d : ControlDesigns()) {
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(table.CommittedValue(d.Control), d.Default);
    EXPECT_EQ(table.EditingValue(d.Control), d.Default);
  }
}

TEST(ControlTable, NamesAreTheWindowsObjectNames) {
  // Listed in the order of TControl's values, since the loop casts the index to the enum. With
  // fewer names than kControlCount the remaining entries would be null pointers.
  const char* names[kControlCount] = {"cxSpinEdit1",  "cxSpinEdit2",  "cxSpinEdit3", "cxSpinEdit4",
                                      "cxSpinEdit5",  "cxSpinEdit6",  "camera_h",    "camera_v",
                                      "camera_pos_h", "camera_pos_v", "hold_h",      "hold_v",
                                      "GidErrorH",    "GidErrorV"};
  for (int i = 0; i < kControlCount; ++i) {
    EXPECT_EQ(ControlName(static_cast<TControl>(i)), names[i]);
  }
}

TEST(ControlReads, CommittedReadsFailOnEmptyAndOnNumbersBeyond32Bits) {
  TControlTable table;
  table.SetValue(TControl::camera_pos_h, kMin32);
  EXPECT_EQ(Committed(table, TControl::camera_pos_h), kMin32);
  // The table accepts a number beyond 32 bits; the failure comes from the read.
  table.SetValue(TControl::camera_pos_h, kMax32 + 1);
  EXPECT_EQ(ErrorOf([&] { Committed(table, TControl::camera_pos_h); }), kRangeCheckError);
  table.SetValue(TControl::camera_pos_h, kMin32 - 1);
  EXPECT_EQ(ErrorOf([&] { Committed(table, TControl::camera_pos_h); }), kRangeCheckError);
  table.SetEmpty(TControl::camera_pos_h);
  EXPECT_EQ(ErrorOf([&] { Committed(table, TControl::camera_pos_h); }), kNullToInteger);
  // GidErrorH was never set here: it is empty in a new table.
  EXPECT_EQ(ErrorOf([&] { Committed(table, TControl::GidErrorH); }), kNullToInteger);
}

TEST(ControlReads, EditingReadsTakeTheTypedTextAndCommittedOnesIgnoreIt) {
  TControlTable table;
  table.Type(TControl::cxSpinEdit3, 30);
  EXPECT_EQ(Editing(table, TControl::cxSpinEdit3), 30);
  EXPECT_EQ(Committed(table, TControl::cxSpinEdit3), 1000);
  // Typed text that is empty counts as empty, so the editing read fails and does not fall back to
  // the committed 1000.
  table.Type(TControl::cxSpinEdit3, std::nullopt);
  EXPECT_EQ(ErrorOf([&] { Editing(table, TControl::cxSpinEdit3); }), kNullToInteger);
  EXPECT_EQ(Committed(table, TControl::cxSpinEdit3), 1000);
  table.Type(TControl::cxSpinEdit3, int64_t{1} << 35);
  EXPECT_EQ(ErrorOf([&] { Editing(table, TControl::cxSpinEdit3); }), kRangeCheckError);
  // Dropping the typed text makes the editing read give the committed value again.
  table.StopTyping(TControl::cxSpinEdit3);
  EXPECT_EQ(Editing(table, TControl::cxSpinEdit3), 1000);
}

TEST(ControlReads, NumericReadGivesZeroForAnEmptyBox) {
  TControlTable table;
  EXPECT_EQ(Numeric(table, TControl::cxSpinEdit3), 1000);
  table.SetValue(TControl::cxSpinEdit3, -12);
  EXPECT_EQ(Numeric(table, TControl::cxSpinEdit3), -12);
  table.SetEmpty(TControl::cxSpinEdit3);
  // The same empty box makes Committed fail.
  EXPECT_EQ(Numeric(table, TControl::cxSpinEdit3), 0);
}

TEST(ControlReads, DoubleReadFailsWithTheDoubleConversionMessage) {
  TControlTable table;
  EXPECT_EQ(CommittedAsDouble(table, TControl::camera_h), 640.0);
  table.SetValue(TControl::camera_h, kMax32 + 1);
  // A double could hold this number exactly, but the 32-bit limit applies to this read as well.
  EXPECT_EQ(ErrorOf([&] { CommittedAsDouble(table, TControl::camera_h); }), kRangeCheckError);
  table.SetEmpty(TControl::camera_h);
  EXPECT_EQ(ErrorOf([&] { CommittedAsDouble(table, TControl::camera_h); }), kNullToDouble);
}

}  // namespace
}  // namespace orvilen
