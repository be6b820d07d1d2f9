// An error that comes back at every frame of a running timer: one box at a time, a box that is
// not repeated while the same failure goes on, and a window that still takes the user's input
// and recovers as soon as the value is put right.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "../core/simaccess.h"
#include "boxwatch.h"
#include "formfixture.h"
#include "orvilen/arith.h"

namespace orvilen {
namespace {

constexpr int64_t kNearMax32 = std::numeric_limits<int32_t>::max() - 100;

class ErrorPressure : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // A still star, captured and followed.
    Box(TControl::cxSpinEdit5)->SetValue(0);
    Box(TControl::cxSpinEdit6)->SetValue(0);
    Click("cxButton1");
    Click("cxButton2");
    TSimulationTestAccess::Stars(Sim()) = {{300, 200, 10, 200}};
    Form->FrameTick();
    Box(TControl::hold_h)->SetValue(300);
    Box(TControl::hold_v)->SetValue(200);
    Click("cxButton7");
    ASSERT_TRUE(Sim().StarHolded());
    Ticks = std::make_unique<QSignalSpy>(&Form->FrameTimer(), &TPreciseFrameTimer::Tick);
    // Every tick, also those inside a box's own loop, notes how many boxes are open.
    QObject::connect(&Form->FrameTimer(), &TPreciseFrameTimer::Tick, Form.get(),
                     [this] { MostOpen = std::max(MostOpen, TBoxWatch::OpenBoxes()); });
  }

  // Waits for `count` more ticks of the running frame timer.
  bool WaitForTicks(int count) {
    const auto until = Ticks->count() + count;
    return QTest::qWaitFor([&] { return Ticks->count() >= until; }, 20000);
  }

  std::unique_ptr<QSignalSpy> Ticks;
  int MostOpen = 0;
};

TEST_F(ErrorPressure, AnOverflowAtEveryFrameWhileGuidingShowsOneBoxAndTheWindowStaysUsable) {
  TBoxWatch watch;
  int ticksWhileOpen = 0;
  // The user reads the box for a while, during which the frames keep failing behind it.
  watch.OnBox = [&](QMessageBox*) {
    const auto before = Ticks->count();
    WaitForTicks(25);
    ticksWhileOpen = static_cast<int>(Ticks->count() - before);
  };
  Box(TControl::camera_pos_h)->SetValue(kNearMax32);  // the camera's field sums overflow
  ASSERT_FALSE(Form->CommittedValue(TControl::GidErrorH).has_value());
  Click("cxButton1");
  ASSERT_TRUE(Form->FrameTimer().Enabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 20000));
  ASSERT_TRUE(WaitForTicks(25));

  EXPECT_GE(ticksWhileOpen, 25);
  EXPECT_EQ(MostOpen, 1);
  ASSERT_EQ(watch.Seen.size(), 1u) << "the same failure at every frame was shown again";
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("Integer overflow."));
  EXPECT_EQ(watch.Seen[0].Title, kApplicationTitle);
  EXPECT_EQ(TBoxWatch::OpenBoxes(), 0);

  // The window takes input while the failure goes on: typing commits and Stop stops.
  Type(TControl::cxSpinEdit2, QStringLiteral("7"));
  Click("cxButton2");
  EXPECT_EQ(Form->CommittedValue(TControl::cxSpinEdit2), 7);
  EXPECT_FALSE(Form->FrameTimer().Enabled());

  // Put right by the user, the run draws its frames again.
  Type(TControl::camera_pos_h, QStringLiteral("1"));
  Click("cxButton1");
  EXPECT_EQ(Sim().Stars().size(), 7u);
  ASSERT_TRUE(WaitForTicks(5));
  EXPECT_EQ(watch.Seen.size(), 1u);
  // Whole frames again: the guiding step at their end has written its error.
  EXPECT_TRUE(Form->CommittedValue(TControl::GidErrorH).has_value());

  // The same failure after good frames is news again, once.
  watch.OnBox = nullptr;
  Box(TControl::camera_pos_h)->SetValue(kNearMax32);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Seen.size() >= 2; }, 20000));
  ASSERT_TRUE(WaitForTicks(10));
  EXPECT_EQ(watch.Seen.size(), 2u);
  EXPECT_EQ(MostOpen, 1);
  Click("cxButton2");
}

// Errors of the user's own handlers are never held back, but even a burst of them while a
// frame error's box is open adds no second box.
TEST_F(ErrorPressure, HandlerErrorsDuringAFrameErrorsBoxOpenNoSecondBox) {
  TBoxWatch watch;
  int openAfterBurst = -1;
  watch.OnBox = [&](QMessageBox*) {
    if (openAfterBurst >= 0) return;
    Box(TControl::camera_h)->SetValue(std::nullopt);
    auto* bar = Find<QScrollBar>("ScrollBar3");
    for (int i = 0; i < 20; ++i) bar->setValue(1 + i % 50);  // each change fails in its handler
    WaitForTicks(5);
    openAfterBurst = TBoxWatch::OpenBoxes();
    Box(TControl::camera_h)->SetValue(640);
  };
  Box(TControl::camera_pos_h)->SetValue(kNearMax32);
  Click("cxButton1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty() && openAfterBurst >= 0; }, 20000));
  Click("cxButton2");
  EXPECT_EQ(openAfterBurst, 1);
  EXPECT_EQ(MostOpen, 1);
  ASSERT_EQ(watch.Seen.size(), 1u);
  // Afterwards a handler error has its box of its own.
  Box(TControl::camera_h)->SetValue(std::nullopt);
  Find<QScrollBar>("ScrollBar3")->setValue(77);
  ASSERT_EQ(watch.Seen.size(), 2u);
  EXPECT_EQ(watch.Seen[1].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Double)"));
}

}  // namespace
}  // namespace orvilen
