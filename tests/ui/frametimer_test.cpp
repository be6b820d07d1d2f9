// The frame clock: its deadlines keep to the beat through late wakes, a stall drops the ticks it
// missed, and the QTimer is armed for the next deadline before each tick.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>
#include <vector>

#include "frametimer.h"

namespace orvilen {
namespace {

using namespace std::chrono_literals;
using TTime = TFrameSchedule::TTime;
using TSpan = TFrameSchedule::TSpan;

const TTime kZero{};

// Runs a schedule as the event loop would: every wake comes `late` after the whole milliseconds
// the schedule asked to wait, and every tick costs `cost`, after which the next wait is asked.
struct TLoop {
  long Ticks = 0;
  long Wakes = 0;
  std::vector<TSpan> TickTimes;

  void Run(TFrameSchedule& schedule, TSpan interval, TSpan cost, TSpan late, TSpan length,
           TSpan stallAt = {}, TSpan stall = {}) {
    TTime now = kZero;
    schedule.Start(now, interval);
    bool stalled = false;
    while (now - kZero < length) {
      now += schedule.Wait(now) + late;
      ++Wakes;
      if (!schedule.Take(now)) continue;
      ++Ticks;
      TickTimes.push_back(now - kZero);
      now += cost;
      if (!stalled && stall > TSpan{} && now - kZero >= stallAt) {
        now += stall;
        stalled = true;
      }
    }
  }
};

TEST(FrameSchedule, DeliversTheAskedRateThoughEveryWakeIsLate) {
  // Waits are rounded up to whole milliseconds and the system wakes a little after them: at 1 ms
  // a clock that restarted its period at each wake would lose about one tick in twelve.
  const struct {
    TSpan Interval, Cost, Late;
  } cases[] = {
      {1ms, 200us, 83us}, {1ms, 0us, 83us},   {1ms, 600us, 300us},
      {5ms, 200us, 83us}, {20ms, 3ms, 150us}, {7ms, 6500us, 90us},
  };
  for (const auto& c : cases) {
    TFrameSchedule schedule;
    TLoop loop;
    loop.Run(schedule, c.Interval, c.Cost, c.Late, 4s);
    const long asked = static_cast<long>(4s / c.Interval);
    EXPECT_NEAR(loop.Ticks, asked, 2) << c.Interval.count() << " " << c.Cost.count();
    // A wake is never spent on a deadline not yet reached: no more wake-ups than before.
    EXPECT_EQ(loop.Wakes, loop.Ticks) << c.Interval.count() << " " << c.Cost.count();
  }
}

TEST(FrameSchedule, AStallDropsTheTicksItMissedAndKeepsTheBeat) {
  const struct {
    TSpan Interval, Stall;
  } cases[] = {{1ms, 50ms}, {1ms, 2500us}, {20ms, 130ms}, {20ms, 25ms}};
  for (const auto& c : cases) {
    TFrameSchedule schedule;
    TLoop loop;
    loop.Run(schedule, c.Interval, 100us, 50us, 1s, 300ms, c.Stall);
    // The stall's end runs one tick, and the next waits for its place on the beat: no burst.
    // Making up a late wake puts two ticks in one interval at most, stall or not.
    for (size_t i = 2; i < loop.TickTimes.size(); ++i)
      EXPECT_GE(loop.TickTimes[i] - loop.TickTimes[i - 2], c.Interval)
          << c.Interval.count() << " tick " << i;
    // The missed ticks are gone, not made up: about a stall's worth fewer than asked.
    const long asked = static_cast<long>(1s / c.Interval);
    const long missed = static_cast<long>(c.Stall / c.Interval);
    EXPECT_NEAR(loop.Ticks, asked - missed, 2) << c.Interval.count() << " " << c.Stall.count();
  }
}

TEST(FrameSchedule, LateWakesAreMadeUpByTheNextTickComingSooner) {
  TFrameSchedule schedule;
  schedule.Start(kZero, 1ms);
  EXPECT_EQ(schedule.Wait(kZero), 1ms);
  EXPECT_FALSE(schedule.Take(kZero + 999us));
  EXPECT_EQ(schedule.Wait(kZero + 999us), 1ms);  // rounded up: never woken before the deadline
  // A millisecond and more late, under a stall: the next deadline is due at once.
  ASSERT_TRUE(schedule.Take(kZero + 2050us));
  EXPECT_EQ(schedule.Next(), kZero + 2ms);
  EXPECT_EQ(schedule.Wait(kZero + 2100us), 0ms);
  ASSERT_TRUE(schedule.Take(kZero + 2100us));
  EXPECT_EQ(schedule.Next(), kZero + 3ms);
  // The stall from there on: the next deadline is the first on the beat after the wake.
  ASSERT_TRUE(schedule.Take(kZero + 5300us));
  EXPECT_EQ(schedule.Next(), kZero + 6ms);
  EXPECT_EQ(schedule.Wait(kZero + 5400us), 1ms);
}

TEST(FrameSchedule, ATickDroppedBehindALongFrameFallsDueAgainOnce) {
  TFrameSchedule schedule;
  schedule.Start(kZero, 20ms);
  EXPECT_EQ(schedule.Last(), kZero);
  ASSERT_TRUE(schedule.Take(kZero + 20ms));  // dropped: the frame from 0 ms still runs
  EXPECT_EQ(schedule.Last(), kZero + 20ms);
  // The frame ends at 23 ms: the dropped tick is due at once, and the beat stays at 40 ms.
  schedule.Again(kZero + 20ms, kZero + 23ms);
  EXPECT_EQ(schedule.Wait(kZero + 23ms), 0ms);
  ASSERT_TRUE(schedule.Take(kZero + 23ms));
  EXPECT_EQ(schedule.Next(), kZero + 40ms);
  EXPECT_FALSE(schedule.Take(kZero + 24ms));
  // Ending after the next deadline has passed: that one is due anyway, and only it.
  ASSERT_TRUE(schedule.Take(kZero + 40ms));
  schedule.Again(kZero + 40ms, kZero + 61ms);
  ASSERT_TRUE(schedule.Take(kZero + 61ms));
  EXPECT_EQ(schedule.Next(), kZero + 80ms);
  EXPECT_FALSE(schedule.Take(kZero + 62ms));
  // The same at 1 ms, where a frame ends within the making-up of a late wake.
  schedule.Start(kZero, 1ms);
  ASSERT_TRUE(schedule.Take(kZero + 1ms));
  schedule.Again(kZero + 1ms, kZero + 2500us);
  ASSERT_TRUE(schedule.Take(kZero + 2500us));
  EXPECT_FALSE(schedule.Take(kZero + 2600us));
}

// A clock the test moves by hand.
struct TFakeClock {
  TTime Now{};
  TPreciseFrameTimer::TClock Function() {
    return [this] { return Now; };
  }
};

TEST(FrameTimer, ArmsTheQTimerForTheNextDeadlineBeforeEachTick) {
  TFakeClock clock;
  TPreciseFrameTimer timer(clock.Function());
  timer.SetInterval(20);
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.Timer()->isActive());
  EXPECT_TRUE(timer.Timer()->isSingleShot());
  EXPECT_EQ(timer.Timer()->interval(), 20);

  std::vector<int> armedAtTick;
  QObject::connect(&timer, &TPreciseFrameTimer::Tick, [&] {
    armedAtTick.push_back(timer.Timer()->isActive() ? timer.Timer()->interval() : -1);
  });
  auto wake = [&](TSpan at) {
    clock.Now = kZero + at;
    QMetaObject::invokeMethod(timer.Timer(), "timeout", Qt::DirectConnection);
  };
  wake(20900us);  // late: the next deadline stays at 40 ms
  wake(30ms);     // early, as a foreign clock might: no tick, the rest of the wait
  EXPECT_EQ(timer.Timer()->interval(), 10);
  wake(41500us);  // due, and 60 ms is 18.5 ms away
  wake(95ms);     // after a stall: one tick, then 100 ms
  EXPECT_EQ(armedAtTick, (std::vector<int>{20, 19, 5}));
  // A new interval starts the beat afresh from now.
  clock.Now = kZero + 96ms;
  timer.SetInterval(1);
  EXPECT_EQ(timer.Timer()->interval(), 1);
  wake(97ms);
  EXPECT_EQ(armedAtTick.back(), 1);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Timer()->isActive());
}

TEST(FrameTimer, ATickDroppedByTheRunningFrameComesAgainWhenItEnds) {
  TFakeClock clock;
  TPreciseFrameTimer timer(clock.Function());
  timer.SetInterval(20);
  timer.SetEnabled(true);
  bool running = false;
  int ticks = 0;
  QObject::connect(&timer, &TPreciseFrameTimer::Tick, [&] {
    ++ticks;
    if (running) timer.TickDropped();
  });
  auto wake = [&](TSpan at) {
    clock.Now = kZero + at;
    QMetaObject::invokeMethod(timer.Timer(), "timeout", Qt::DirectConnection);
  };
  // A frame that dropped no tick leaves the beat alone.
  wake(20ms);
  clock.Now = kZero + 25ms;
  timer.TickAgain();
  EXPECT_EQ(timer.Timer()->interval(), 20);
  // The tick at 40 ms is dropped; the frame ends at 43 ms and the next tick comes at once, once.
  running = true;
  wake(40ms);
  running = false;
  clock.Now = kZero + 43ms;
  timer.TickAgain();
  EXPECT_EQ(timer.Timer()->interval(), 0);
  wake(43ms);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(timer.Timer()->interval(), 17);
  timer.TickAgain();
  EXPECT_EQ(timer.Timer()->interval(), 17);
  // Stopped meanwhile: no tick comes again.
  running = true;
  wake(60ms);
  timer.SetEnabled(false);
  timer.TickAgain();
  EXPECT_FALSE(timer.Timer()->isActive());
}

TEST(FrameTimer, IntervalsThatQTimerCannotCountLeaveItEnabledWithoutTicks) {
  const struct {
    uint32_t Interval;
    bool Ticks;
  } cases[] = {{20, true},
               {1, true},
               {0, false},
               {uint32_t(INT_MAX), true},
               {uint32_t(INT_MAX) + 1u, false},
               {0xFFFFFFFFu, false}};
  for (const auto& c : cases) {
    TPreciseFrameTimer timer;
    EXPECT_EQ(timer.Timer()->timerType(), Qt::PreciseTimer);
    timer.SetInterval(c.Interval);
    EXPECT_FALSE(timer.Timer()->isActive()) << c.Interval;
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled()) << c.Interval;
    EXPECT_EQ(timer.Interval(), c.Interval);
    EXPECT_EQ(timer.Timer()->isActive(), c.Ticks) << c.Interval;
    if (c.Ticks) {
      EXPECT_EQ(uint32_t(timer.Timer()->interval()), c.Interval);
    }
    // A new interval while enabled takes over at once; Stop halts every tick.
    timer.SetInterval(40);
    EXPECT_TRUE(timer.Timer()->isActive());
    EXPECT_EQ(timer.Timer()->interval(), 40);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(timer.Timer()->isActive());
  }
}

}  // namespace
}  // namespace orvilen
