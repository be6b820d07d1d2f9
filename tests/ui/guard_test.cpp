/*
 * Runs failing callbacks through Guarded and checks which message boxes come up, with what text
 * and when. TBoxWatch records each box in Seen and calls OnBox while it is open, so state that
 * exists only during a box is sampled there and asserted afterwards. A Handler error has shown its
 * box by the time Guarded returns; a Tick error shows it later from the event loop, so those tests
 * flush or wait before counting. The last Tick error is remembered across calls, and tests using
 * that kind clear it with ForgetRecurringError to keep it from the next test.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <new>
#include <stdexcept>

#include "boxwatch.h"
#include "guard.h"
#include "orvilen/arith.h"

namespace orvilen {
namespace {

// The rule itself is the core's (ErrorText.APeriodComesOnlyAfterACharacterAboveIt); the window's
// text keeps it through its conversion, letters beyond ASCII among them.
TEST(FinalPeriod, TheWindowsTextKeepsTheCoresRule) {
  for (const QString& text : {QString("Range check error"), QString("Stop!"), QString(),
                              QString("path/"), QString("Ошибка")})
    EXPECT_EQ(WithFinalPeriod(text).toStdString(), WithFinalPeriod(text.toStdString()))
        << text.toStdString();
  // Agreement alone would also hold if both overloads left Cyrillic text untouched, so one result
  // is spelled out.
  EXPECT_EQ(WithFinalPeriod(QString("Ошибка")), QString("Ошибка."));
}

// Each kind of failure a handler can raise, and the one box the user sees for it.
TEST(Guard, ReportsEachFailureInOneModalBox) {
  // The texts differ in their ending: "Range check error" gains a period, while "Bad thing (x)"
  // stays as it is, since ")" (0x29) sorts below "." (0x2E).
  const struct {
    const char* Name;
    std::function<void()> Throw;
    QString Shown;  // empty: no box at all
  } cases[] = {
      {"program error", [] { throw TError(kRangeCheckError); }, "Range check error."},
      {"conversion", [] { throw TError(kNullToDouble); }, kNullToDouble},
      {"no memory", [] { throw std::bad_alloc(); }, "Out of memory."},
      {"library error", [] { throw std::runtime_error("Bad thing (x)"); }, "Bad thing (x)"},
      {"foreign object", [] { throw 42; }, "Unknown error."},
      {"silent abort", [] { throw TAbort(); }, ""},
  };
  for (const auto& c : cases) {
    TBoxWatch watch;
    bool modal = false;
    // Modality and ErrorBoxOpen can be read only while the box is up; the flag carries them out to
    // the checks below.
    watch.OnBox = [&](QMessageBox* box) {
      modal = box->windowModality() == Qt::ApplicationModal && ErrorBoxOpen();
    };
    Guarded(TEventKind::Handler, c.Throw);
    if (c.Shown.isEmpty()) {
      EXPECT_TRUE(watch.Seen.empty()) << c.Name;
      continue;
    }
    // ASSERT, since the lines below index Seen[0].
    ASSERT_EQ(watch.Seen.size(), 1u) << c.Name;
    EXPECT_EQ(watch.Seen[0].Title, QStringLiteral("Орвилен")) << c.Name;
    EXPECT_EQ(watch.Seen[0].Text, c.Shown) << c.Name;
    EXPECT_EQ(watch.Seen[0].Icon, QMessageBox::Critical) << c.Name;
    EXPECT_EQ(watch.Seen[0].Buttons, QMessageBox::Ok) << c.Name;
    EXPECT_TRUE(modal) << c.Name;
    EXPECT_FALSE(ErrorBoxOpen()) << c.Name;
  }
}

TEST(Guard, WhatWasDoneBeforeTheFailureStaysAndTheUpdateRunsBeforeTheBox) {
  TBoxWatch watch;
  int steps = 0;
  bool updatedBeforeBox = false;
  bool updated = false;
  // Copies the flag as it stands when the box opens; checking it after Guarded returns could not
  // tell which came first.
  watch.OnBox = [&](QMessageBox*) { updatedBeforeBox = updated; };
  Guarded(
      TEventKind::Handler,
      [&] {
        ++steps;
        throw TError("Failed");
        ++steps;  // never reached
      },
      [&] { updated = true; });
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(updatedBeforeBox);
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("Failed."));
}

TEST(Guard, AnErrorWhileABoxIsOpenOpensNoSecondBox) {
  TBoxWatch watch;
  int openDuringSecondError = 0;
  bool nestedRan = false;
  // The hook runs for the box of "Fourth" too; the flag keeps it from raising the nested errors
  // again there.
  watch.OnBox = [&](QMessageBox*) {
    if (nestedRan) return;
    nestedRan = true;
    Guarded(TEventKind::Handler, [] { throw TError("Second"); });
    Guarded(TEventKind::Tick, [] { throw TError("Third"); });
    // Counted with "First" still open and after both kinds of nested error, so 1 means neither
    // added a box.
    openDuringSecondError = TBoxWatch::OpenBoxes();
  };
  Guarded(TEventKind::Handler, [] { throw TError("First"); });
  EXPECT_EQ(openDuringSecondError, 1);
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("First."));
  // The program goes on: the next error has its own box again.
  Guarded(TEventKind::Handler, [] { throw TError("Fourth"); });
  ASSERT_EQ(watch.Seen.size(), 2u);
  EXPECT_EQ(watch.Seen[1].Text, QStringLiteral("Fourth."));
}

TEST(Guard, AFrameErrorIsShownAfterItsTickAndTheTimerGoesOnMeanwhile) {
  ForgetRecurringError();
  TBoxWatch watch;
  QTimer timer;
  int ticks = 0;
  int ticksWhileOpen = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    Guarded(TEventKind::Tick, [] { throw TError("Frame failed"); });
  });
  // A QTimer does not fire again inside its own timeout slot, so three more ticks can arrive here
  // only if the box opened after the failing tick had returned. Those ticks fail as well, yet Seen
  // must still hold one box at the end.
  watch.OnBox = [&](QMessageBox*) {
    const int before = ticks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 3; }, 10000));
    ticksWhileOpen = ticks - before;
  };
  timer.start(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 10000));
  timer.stop();
  ForgetRecurringError();
  EXPECT_GE(ticksWhileOpen, 3);
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("Frame failed."));
}

TEST(Guard, AFrameErrorThatRecursIsShownOnceUntilAFrameSucceedsOrARunStarts) {
  ForgetRecurringError();
  TBoxWatch watch;
  // Flush brings up the box that the tick left pending, so each count below is taken after it was
  // shown or held back.
  auto failingTick = [] {
    Guarded(TEventKind::Tick, [] { throw TError(kNullToInteger); });
    TBoxWatch::Flush();
  };
  failingTick();
  failingTick();
  failingTick();
  EXPECT_EQ(watch.Seen.size(), 1u);
  // A different failure is news.
  Guarded(TEventKind::Tick, [] { throw TError(kRangeCheckError); });
  TBoxWatch::Flush();
  EXPECT_EQ(watch.Seen.size(), 2u);
  // So is the old one after a good frame, or after a new start.
  Guarded(TEventKind::Tick, [] {});
  failingTick();
  EXPECT_EQ(watch.Seen.size(), 3u);
  // The same error was shown just before, so the fourth box depends on this reset.
  ForgetRecurringError();
  failingTick();
  EXPECT_EQ(watch.Seen.size(), 4u);
  // Handler errors are never held back.
  Guarded(TEventKind::Handler, [] { throw TError(kNullToInteger); });
  Guarded(TEventKind::Handler, [] { throw TError(kNullToInteger); });
  // Four boxes so far plus two identical handler errors; no Flush is needed for these.
  EXPECT_EQ(watch.Seen.size(), 6u);
  ForgetRecurringError();
}

TEST(Guard, AnErrorEndsTheDragInProgress) {
  InstallDragWatch();
  QScrollBar bar(Qt::Horizontal);
  bar.setRange(1, 100);
  bar.resize(200, 20);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // The thumb's place depends on the style, so the style is asked for it, with an option filled
  // from the bar's own state.
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Horizontal;
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.pageStep = bar.pageStep();
  option.singleStep = bar.singleStep();
  const QRect thumb =
      bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
  // The press must land on the thumb: on the groove it would page the bar instead of starting a
  // drag.
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, thumb.center());
  ASSERT_TRUE(bar.isSliderDown());

  TBoxWatch watch;
  Guarded(TEventKind::Tick, [] { throw TError("Failed during a drag"); });
  // Checked before Flush, so it is the error itself that ends the drag, not the opening of its
  // box.
  EXPECT_FALSE(bar.isSliderDown());
  TBoxWatch::Flush();
  ForgetRecurringError();
  EXPECT_EQ(watch.Seen.size(), 1u);
  // The pointer moving on with the button up no longer drags the bar.
  const int value = bar.value();
  // No release was ever sent. The bar stands at its minimum with room to the right, so 60 of its
  // 200 pixels would change the value if the drag were still alive.
  QTest::mouseMove(&bar, thumb.center() + QPoint(60, 0));
  EXPECT_EQ(bar.value(), value);
}

}  // namespace
}  // namespace orvilen
