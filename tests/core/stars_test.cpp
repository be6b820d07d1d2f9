// The generator and the star field: exact sequences from known seeds, ranges and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/memory.h"
#include "orvilen/random.h"
#include "orvilen/stars.h"

#include "support.h"

namespace orvilen {
namespace {

// Pins down the random generator, Clamp and the two star functions with exact values worked out
// from known seeds, then with range checks over long runs. The generator's Seed is the state that
// links them: a draw advances it by one step, so a test can compare the final seed with the
// expected number of draws. GenerateStars fills a field with four draws per star, and MoveStars
// then shifts that field with three per star. Changing the order or number of draws therefore
// breaks the exact values here, even if the stars still look right. The failure cases also check
// that the old field survives.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// A separate copy of the generator's step, so a test can count draws without using the code under
// test. Unsigned arithmetic supplies the mod 2^32.
uint32_t NextSeed(uint32_t seed) {
  return seed * 134775813u + 1u;
}

struct TDraw {
  int32_t N;
  int32_t Result;
  uint32_t SeedAfter;
};

// The draws run in order on one generator, so each SeedAfter is the start of the next row;
// inserting or moving a row means recomputing those after it. From seed 0 the first draw leaves 1,
// the second leaves 134775814, and 100 * 134775814 / 2^32 = 3.1 gives 3.
struct TSequence {
  uint32_t Seed;
  std::vector<TDraw> Draws;
};

// Worked by hand: seed' = seed * 134775813 + 1 mod 2^32, result = floor(n * seed' / 2^32).
const TSequence kSequences[] = {
    {0,
     {{10, 0, 1},
      {100, 3, 134775814},
      {0, 0, 3698175007u},
      {1000, 202, 870078620},
      {7, 1, 1172187917},
      {kMax32, 1442366880, 2884733762u}}},
    {1,
     {{10, 0, 134775814},
      {100, 86, 3698175007u},
      {0, 0, 870078620},
      {1000, 272, 1172187917},
      {7, 4, 2884733762u},
      {kMax32, 684384293, 1368768587}}},
    {12345,
     {{10, 3, 1655067934},
      {100, 28, 1242767767},
      {0, 0, 342459380},
      {1000, 553, 2377737157u},
      {7, 4, 2721613530u},
      {kMax32, 733578529, 1467157059}}},
    {0xFFFFFFFFu,
     {{10, 9, 4160191484u},
      {100, 20, 866343917},
      {0, 0, 2231304098u},
      {1000, 132, 567969323},
      {7, 6, 3754609368u},
      {kMax32, 52865820, 105731641}}},
};

TEST(RandomBelow, FollowsTheSequenceOfEachSeed) {
  for (const auto& seq : kSequences) {
    SCOPED_TRACE(testing::Message() << "seed " << seq.Seed);
    TRandom random;
    random.Seed = seq.Seed;
    for (const auto& d : seq.Draws) {
      SCOPED_TRACE(testing::Message() << "n " << d.N);
      EXPECT_EQ(random.RandomBelow(d.N), d.Result);
      EXPECT_EQ(random.Seed, d.SeedAfter);  // n = 0 advances the seed too
    }
  }
}

// The product is cut towards zero, not floored: where 10 gives 3, -10 gives -3 and not -4. The
// seed moves exactly as for the positive range.
TEST(RandomBelow, ANegativeRangeIsTheMirrorOfThePositiveOne) {
  for (const auto& seq : kSequences) {
    TRandom random;
    random.Seed = seq.Seed;
    for (const auto& d : seq.Draws) {
      SCOPED_TRACE(testing::Message() << "seed before " << random.Seed << ", n " << -d.N);
      EXPECT_EQ(random.RandomBelow(-d.N), -d.Result);
      EXPECT_EQ(random.Seed, d.SeedAfter);
    }
  }
  // The most negative argument: the seed 1298181734 advances to 2^32 - 1.
  TRandom random;
  // With the seed at 2^32 - 1 the draw is as close to the full range as it can get. 2^31 * (2^32 -
  // 1) / 2^32 is 2^31 - 0.5, cut to 2^31 - 1, so even kMin32 stops one short of itself.
  random.Seed = 1298181734;
  EXPECT_EQ(random.RandomBelow(kMin32), kMin32 + 1);
  EXPECT_EQ(random.Seed, 0xFFFFFFFFu);
  random.Seed = 1298181734;
  EXPECT_EQ(random.RandomBelow(kMax32), kMax32 - 1);
}

// The bound itself is excluded on both sides, so a range of 1 or -1 can only give 0.
TEST(RandomBelow, StaysInsideItsRange) {
  TRandom random;
  random.Seed = 777;
  for (int32_t n : {1, 2, 3, 254, 999, kMax32}) {
    for (int i = 0; i < 2000; ++i) {
      const int32_t r = random.RandomBelow(n);
      ASSERT_GE(r, 0) << n;
      ASSERT_LT(r, n) << n;
      const int32_t m = random.RandomBelow(-n);
      ASSERT_LE(m, 0) << -n;
      ASSERT_GT(m, -n) << -n;
    }
  }
}

TEST(Random, ReseedTakesTheClockReading) {
  TRandom random;
  random.Seed = 5;
  random.Reseed(0xDEADBEEFu);
  EXPECT_EQ(random.Seed, 0xDEADBEEFu);
}

// The results match applying High first and Low last: 100 with bounds 3 and 2 drops to 2, then
// rises to 3. The opposite order would return 2.
TEST(Clamp, TakesTheLowBoundWhenTheBoundsAreInverted) {
  const struct {
    int32_t Value, Low, High, Result;
  } cases[] = {
      {5, 1, 10, 5},
      {0, 1, 10, 1},
      {11, 1, 10, 10},
      {1, 1, 1, 1},
      {5, 10, 1, 10},
      {-5, 3, 2, 3},
      {100, 3, 2, 3},
      {256, 1, 255, 255},
      {kMin32, kMin32, kMax32, kMin32},
      {kMax32, kMin32, kMax32, kMax32},
      {kMin32, 1, 255, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clamp(c.Value, c.Low, c.High), c.Result)
        << "Clamp(" << c.Value << ", " << c.Low << ", " << c.High << ")";
  }
}

// The draws are offset by 1. The second one, over a range of 799, gives 799 * 134775814 / 2^32 =
// 25.07, so Y is 26; the fourth, over 254, gives 51, so Brightness is 52.
TEST(GenerateStars, FirstStarFromSeedZeroOnTheDefaultSky) {
  TRandom random;
  TStars stars;
  GenerateStars(stars, 1, random, 1000, 800);
  ASSERT_EQ(stars.size(), 1u);
  EXPECT_EQ(stars[0], (TStar{1, 26, 9, 52}));
  EXPECT_EQ(random.Seed, 870078620u);  // four draws: 1, 134775814, 3698175007, 870078620
}

TEST(GenerateStars, DrawsXYRadiusBrightnessInThatOrder) {
  TRandom random;
  random.Seed = 12345;
  TStars stars{{7, 7, 7, 7}};  // replaced wholly
  GenerateStars(stars, 3, random, 60, 40);
  const TStars expected = {{23, 12, 1, 141}, {38, 14, 1, 21}, {2, 37, 1, 82}};
  EXPECT_EQ(stars, expected);
  EXPECT_EQ(random.Seed, 1376306845u);
}

struct TSkyCase {
  int32_t Width, Height;
  std::set<int32_t> Radii;  // all of them turn up among 600 stars
};

class GenerateStarsRanges : public testing::TestWithParam<TSkyCase> {};

TEST_P(GenerateStarsRanges, EveryFieldLiesInItsRange) {
  const auto& sky = GetParam();
  TRandom random;
  random.Seed = 99;
  TStars stars;
  const int count = 600;
  GenerateStars(stars, count, random, sky.Width, sky.Height);
  ASSERT_EQ(stars.size(), static_cast<size_t>(count));
  std::set<int32_t> radii;
  for (const auto& s : stars) {
    EXPECT_GE(s.X, 1);
    EXPECT_LE(s.X, std::max(1, sky.Width - 1));
    EXPECT_GE(s.Y, 1);
    EXPECT_LE(s.Y, std::max(1, sky.Height - 1));
    EXPECT_GE(s.Brightness, 1);
    EXPECT_LE(s.Brightness, 254);
    radii.insert(s.Radius);
  }
  // Equality checks both ways: no radius outside the set, and none missing. The largest radius in
  // the table follows Width / 100 with a floor of 1, so 200 gives 2 and 99 gives 1.
  EXPECT_EQ(radii, sky.Radii);
  // Four draws per star, whatever their ranges.
  uint32_t seed = 99;
  // A range of zero or one still costs a draw, so the 1 x 1 sky uses up as many seeds as the large
  // one.
  for (int i = 0; i < 4 * count; ++i) seed = NextSeed(seed);
  EXPECT_EQ(random.Seed, seed);
}

INSTANTIATE_TEST_SUITE_P(Skies, GenerateStarsRanges,
                         testing::ValuesIn(std::vector<TSkyCase>{
                             {1000, 800, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                             {200, 30, {1, 2}},
                             {99, 50, {1}},
                             {1, 1, {1}},
                             {1, 7, {1}},
                             {2, 2, {1}},
                         }));

TEST(GenerateStars, ZeroStarsEmptiesTheFieldWithoutDrawing) {
  TRandom random;
  random.Seed = 4242;
  TStars stars{{1, 2, 3, 4}};
  GenerateStars(stars, 0, random, 1000, 800);
  EXPECT_TRUE(stars.empty());
  EXPECT_EQ(random.Seed, 4242u);
}

// The count is refused before the first draw and before the old field is touched. kMaxStars + 1 is
// the smallest count that is too large.
TEST(GenerateStars, ACountThatDoesNotFitKeepsTheFieldAndTheSeed) {
  for (int32_t count : {-1, kMin32, static_cast<int32_t>(kMaxStars + 1), kMax32}) {
    SCOPED_TRACE(count);
    TRandom random;
    random.Seed = 31;
    const TStars old{{5, 6, 2, 100}, {7, 8, 1, 200}};
    TStars stars = old;
    EXPECT_EQ(ErrorOf([&] { GenerateStars(stars, count, random, 1000, 800); }), kRangeCheckError);
    EXPECT_EQ(stars, old);
    EXPECT_EQ(random.Seed, 31u);
  }
}

TEST(GenerateStars, AFieldTooLargeToAllocateIsOutOfMemory) {
  // The limit is in bytes, so 1000 stars of four fields already exceed it. kMaxStars passes the
  // range check and must fail here for memory instead.
  const TLimitGuard limit(1000);
  for (int32_t count : {1000, static_cast<int32_t>(kMaxStars)}) {
    SCOPED_TRACE(count);
    TRandom random;
    random.Seed = 31;
    const TStars old{{5, 6, 2, 100}};
    TStars stars = old;
    EXPECT_EQ(ErrorOf([&] { GenerateStars(stars, count, random, 1000, 800); }), kOutOfMemory);
    EXPECT_EQ(stars, old);
    EXPECT_EQ(random.Seed, 31u);
  }
}

// A step is half the range minus a draw below the range, then clamped to the sky. Half of the
// speed rounds to even (5 gives 2, 7 gives 4), while half of the flicker is cut (3 gives 1). With
// speed 7 the first draw is 2, so X goes 10 + 4 - 2 = 12.
TEST(MoveStars, ExactStepsFromAKnownSeed) {
  const TStars start = {{10, 10, 1, 100}, {1, 1, 1, 1}, {60, 40, 2, 255}};
  const struct {
    int32_t Speed, Flicker;
    TStars Expected;
  } cases[] = {
      {5, 20, {{11, 11, 1, 109}, {1, 1, 1, 5}, {60, 40, 2, 255}}},
      {7, 3, {{12, 12, 1, 101}, {2, 1, 1, 1}, {60, 40, 2, 255}}},
      // Negative speed and flicker draw from the mirrored ranges.
      {-5, -20, {{9, 9, 1, 91}, {1, 2, 1, 1}, {60, 38, 2, 245}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.Speed << ", flicker " << c.Flicker);
    TRandom random;
    random.Seed = 12345;
    TStars stars = start;
    MoveStars(stars, c.Speed, c.Flicker, random, 60, 40);
    EXPECT_EQ(stars, c.Expected);
    EXPECT_EQ(random.Seed, 138982102u);  // three draws per star
  }
}

// The speed changes what the X and Y draws return but not how far they advance the seed, so the
// third draw of each star sees the same seed at any speed.
TEST(MoveStars, BrightnessDrawsDoNotDependOnTheSpeed) {
  TStars reference;
  for (int32_t speed : {0, 1, 2, 5, 7, 100}) {
    SCOPED_TRACE(speed);
    TRandom random;
    random.Seed = 2024;
    TStars stars = {{30, 20, 1, 100}, {5, 5, 1, 50}, {59, 39, 1, 200}};
    const TStars before = stars;
    MoveStars(stars, speed, 20, random, 60, 40);
    // Speeds 0 and 1 can only draw 0, and half of either rounds to 0, so the position must not
    // change.
    if (speed <= 1) {
      for (size_t i = 0; i < stars.size(); ++i) {
        EXPECT_EQ(stars[i].X, before[i].X);
        EXPECT_EQ(stars[i].Y, before[i].Y);
      }
    }
    if (reference.empty()) reference = stars;
    for (size_t i = 0; i < stars.size(); ++i) {
      EXPECT_EQ(stars[i].Brightness, reference[i].Brightness) << "star " << i;
      EXPECT_EQ(stars[i].Radius, before[i].Radius);
    }
  }
}

// Half of 3 rounds up to 2 and the draw is 0, 1 or 2, so a step is 2, 1 or 0 and never goes back.
// At about one pixel a frame, 300 frames are ample for a 50 x 30 sky.
TEST(MoveStars, SpeedThreeGathersEveryStarInTheBottomRightCorner) {
  TRandom random;
  random.Seed = 1;
  TStars stars;
  GenerateStars(stars, 40, random, 50, 30);
  for (int frame = 0; frame < 300; ++frame) MoveStars(stars, 3, 20, random, 50, 30);
  for (const auto& s : stars) {
    EXPECT_EQ(s.X, 50);
    EXPECT_EQ(s.Y, 30);
  }
}

TEST(MoveStars, WithNoStarsTheSeedStandsStill) {
  TRandom random;
  random.Seed = 8;
  TStars stars;
  MoveStars(stars, 5, 20, random, 1000, 800);
  EXPECT_EQ(random.Seed, 8u);
}

// Speed 9 gives steps from -4 to 4, but both clamp bounds are 1 here.
TEST(MoveStars, ASkyOneWideKeepsEveryStarInColumnOne) {
  TRandom random;
  random.Seed = 3;
  TStars stars;
  GenerateStars(stars, 20, random, 1, 40);
  for (int frame = 0; frame < 50; ++frame) {
    MoveStars(stars, 9, 20, random, 1, 40);
    for (const auto& s : stars) ASSERT_EQ(s.X, 1);
  }
}

struct TMotion {
  int32_t Speed, Flicker;
};

class MoveStarsRanges : public testing::TestWithParam<TMotion> {};

// Moving may reach the full width, height and a brightness of 255, each one more than
// GenerateStars hands out. The bounds are checked after every frame because a later clamp could
// hide a bad one.
TEST_P(MoveStarsRanges, StarsStayOnTheSkyAndVisible) {
  const int32_t w = 40, h = 25;
  TRandom random;
  random.Seed = 17;
  TStars stars;
  GenerateStars(stars, 60, random, w, h);
  for (int frame = 0; frame < 200; ++frame) {
    ASSERT_EQ(
        ErrorOf([&] { MoveStars(stars, GetParam().Speed, GetParam().Flicker, random, w, h); }),
        "<no error>");
    for (const auto& s : stars) {
      ASSERT_GE(s.X, 1);
      ASSERT_LE(s.X, w);
      ASSERT_GE(s.Y, 1);
      ASSERT_LE(s.Y, h);
      ASSERT_GE(s.Brightness, 1);
      ASSERT_LE(s.Brightness, 255);
    }
  }
}

// The large speeds and flickers overshoot the sky in nearly every step, so they exercise the
// clamp; the negative ones use the mirrored draws.
INSTANTIATE_TEST_SUITE_P(Motions, MoveStarsRanges,
                         testing::ValuesIn(std::vector<TMotion>{{5, 20},
                                                                {0, 0},
                                                                {100, 600},
                                                                {-1, -1},
                                                                {-2, 20},
                                                                {-5, -20},
                                                                {-7, -255},
                                                                {-100, -1000},
                                                                {-1000000, -1000000}}));

// The sum has to be checked before the clamp, which would otherwise receive a value that no longer
// fits. The failure comes at the first star, so the second is unchanged as well.
TEST(MoveStars, ASumBeyond32BitsFailsBeforeItIsStored) {
  // 649090867 advances to the seed 0, so the first draw is 0 and X + 1 - 0 leaves 32 bits.
  TRandom random;
  random.Seed = 649090867;
  const TStars old = {{kMax32, 5, 1, 100}, {3, 3, 1, 10}};
  TStars stars = old;
  EXPECT_EQ(ErrorOf([&] { MoveStars(stars, 2, 20, random, 1000, 800); }), kIntegerOverflow);
  EXPECT_EQ(stars, old);
}

}  // namespace
}  // namespace orvilen
