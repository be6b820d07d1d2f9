// A thread that the system cannot make is an error like any other: reported with the system's
// reason, with nothing left running or unjoined.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/parallel.h"
#include "orvilen/threads.h"

namespace orvilen {
namespace {

constexpr const char* kNoThread = "Thread creation error: Resource temporarily unavailable";

TEST(Threads, AThreadThatCannotBeMadeIsAnErrorAndTheNextOneIsMade) {
  bool ran = false;
  FailNextThreads(1);
  try {
    MakeThread([&] { ran = true; }).join();
    ADD_FAILURE() << "made";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), kNoThread);
  }
  EXPECT_FALSE(ran);
  MakeThread([&] { ran = true; }).join();
  EXPECT_TRUE(ran);
}

// The band pool of a fresh process whose second worker cannot be made: the one made is stopped
// and joined (no joinable thread is destroyed), Prepare says why, and the bands still cover every
// row, in order on the caller.
TEST(Threads, ABandPoolThatCannotBeMadeLeavesTheBandsToTheCaller) {
  if (TParallel::Threads() < 3) GTEST_SKIP() << "fewer than two workers to make";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FailNextThreads(1, 1);
        int code = 0;
        try {
          TParallel::Prepare();
          code = 1;
        } catch (const TError& e) {
          if (std::string(e.what()) != kNoThread) code = 2;
        }
        std::vector<std::atomic<int>> seen(64);
        TParallel::RunBands(64, int64_t{1} << 30, [&](int32_t first, int32_t end) {
          for (int32_t y = first; y < end; ++y) seen[static_cast<size_t>(y)].fetch_add(1);
        });
        for (const auto& row : seen)
          if (row.load() != 1) code = 3;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvilen
