// Heavy frames on the worker: the window answers meanwhile, Stop ends the frame, the frame's
// results reach the boxes and the views, and what the user did meanwhile follows in order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "../core/simaccess.h"
#include "boxwatch.h"
#include "framerunner.h"
#include "frametimer.h"
#include "heavyframe.h"
#include "imageview.h"
#include "orvilen/session.h"
#include "orvilen/stars.h"
#include "orvilen/threads.h"
#include "sessionplayer.h"
#include "splitter.h"

namespace orvilen {
namespace {

TEST_F(HeavyFrame, StopEndsTheFrameWhileTheWindowAnswersAndSaysWhy) {
  TBoxWatch boxes;
  StartEndless();
  const TStars before = Sim().Stars();
  const QString title = Form->windowTitle();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  for (TImageView* view : Views()) {
    EXPECT_TRUE(view->Held());
    EXPECT_EQ(view->cursor().shape(), Qt::BusyCursor);
  }

  // The event loop goes on: a zero-interval timer runs, and after a second the title says the
  // frame is drawn and how to stop it.
  int turns = 0;
  QTimer spin;
  QObject::connect(&spin, &QTimer::timeout, [&] { ++turns; });
  spin.start(0);
  EXPECT_TRUE(RunUntil([&] { return Form->windowTitle() == TFrameRunner::BusyTitle(title); }));
  EXPECT_TRUE(Runner().Running());
  EXPECT_GT(turns, 10);
  Form->FrameTick();  // a tick meanwhile is dropped
  EXPECT_EQ(Runner().WorkerFrames(), 0u);

  // Stop, clicked as the user does.
  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_FALSE(Runner().Running());
  EXPECT_TRUE(Runner().LastWorkerFrameCancelled());
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_EQ(Sim().Stars(), before);  // it ended in the sky's drawing, before the stars moved
  EXPECT_EQ(Form->windowTitle(), title);
  for (TImageView* view : Views()) {
    EXPECT_FALSE(view->Held());
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
  }
  TBoxWatch::Flush();
  EXPECT_TRUE(boxes.Seen.empty());  // a stopped frame says nothing
}

// What the user does during the frame waits, and follows it in order: typing into a box, a
// button, the pointer over the camera view.
TEST_F(HeavyFrame, InputDuringTheFrameFollowsItInOrder) {
  StartEndless();
  TSpinEdit* speed = Box(TControl::cxSpinEdit5);
  Type(TControl::cxSpinEdit5, "");  // focused, empty, edited
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());

  QTest::keyClicks(speed, "73");
  auto* camera = Find<TImageView>("camera");
  QTest::mouseMove(camera, QPoint(40, 30));
  auto* capture = Find<QAbstractButton>("cxButton7");
  QSignalSpy captured(capture, &QAbstractButton::clicked);
  QTest::mouseClick(capture, Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(speed->text(), QString());
  EXPECT_TRUE(captured.isEmpty());
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 1);

  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_EQ(speed->text(), QStringLiteral("73"));
  EXPECT_EQ(captured.count(), 1);
  EXPECT_NE(Box(TControl::hold_h)->Value(), 1);  // the move over the view set the hold point
  // The click took the focus from the box, after the typing: the typed number is committed.
  EXPECT_EQ(speed->Value(), 73);
}

// A click waits whole and lands on what was under the pointer when it was made, whatever moves
// there meanwhile: here the two fit buttons trade places before the frame ends.
TEST_F(HeavyFrame, AWaitingClickReachesWhatWasUnderThePointer) {
  StartEndless();
  auto* fit = Find<QAbstractButton>("cxButton3");
  auto* manual = Find<QAbstractButton>("cxButton4");
  QSignalSpy fitClicked(fit, &QAbstractButton::clicked);
  QSignalSpy manualClicked(manual, &QAbstractButton::clicked);
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  const QPoint at = fit->mapTo(Form.get(), fit->rect().center());
  QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {}, at);
  const QRect fitPlace = fit->geometry();
  fit->setGeometry(manual->geometry());
  manual->setGeometry(fitPlace);
  EXPECT_TRUE(fitClicked.isEmpty());
  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_EQ(fitClicked.count(), 1);
  EXPECT_TRUE(manualClicked.isEmpty());
}

// A drag begun before the frame goes on after it: the camera group's bar, pressed beside its grip
// before the frame and moved and let go during it, still moves by the whole drag.
TEST_F(HeavyFrame, ADragBegunBeforeTheFrameEndsAfterIt) {
  StartEndless();
  auto* bar = Find<TSplitter>("cxSplitter2");
  auto* camera = Find<QWidget>("camera");
  const int before = camera->height();
  const QPoint grip = bar->GripRect().center();
  const QPoint at = bar->mapTo(Form.get(), QPoint(grip.x() + 60, grip.y()));
  QWindow* window = Form->windowHandle();
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  QTest::mouseMove(window, at + QPoint(0, 40));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(0, 40));
  EXPECT_EQ(camera->height(), before);
  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  ASSERT_TRUE(WaitForFrameEnd());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(camera->height(), before + 40);
}

// Start clicked during the frame waits; Stop clicked after it ends the frame at once and, in its
// place after that Start, leaves the run stopped.
TEST_F(HeavyFrame, StartThenStopDuringTheFrameEndsStopped) {
  StartEndless();
  SetBox(TControl::cxSpinEdit2, 1000);  // what the waiting Start will build
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  QTest::mouseClick(Find<QWidget>("cxButton1"), Qt::LeftButton);
  EXPECT_EQ(Sim().Stars().size(), 2000000u);
  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_EQ(Sim().Stars().size(), 1000u);  // the Start ran after the frame
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_FALSE(Runner().Running());
}

// The waiting input may open a modal loop (here the About window); no frame starts in it, so the
// rest of that input, the Stop clicked after it too, is not held back by a new frame.
TEST_F(HeavyFrame, NoFrameStartsWhileTheWaitingInputRuns) {
  StartEndless();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  QTest::mouseClick(Find<QWidget>("Button1"), Qt::LeftButton);  // About, waits
  QTest::mouseClick(Find<QWidget>("cxButton2"), Qt::LeftButton);
  bool aboutSeen = false, frameInAbout = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Form.get() || aboutSeen) return;
    aboutSeen = true;
    Form->FrameTick();  // a tick inside the About window's loop
    frameInAbout = Runner().Running();
    modal->close();
  });
  watch.start(5);
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_TRUE(QTest::qWaitFor([&] { return aboutSeen && !QApplication::activeModalWidget(); }));
  EXPECT_FALSE(frameInAbout);
  EXPECT_EQ(Runner().WorkerFrames(), 1u);
  EXPECT_FALSE(Form->FrameTimer().Enabled());
}

TEST_F(HeavyFrame, ClosingTheWindowEndsTheFrame) {
  StartEndless();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  QTest::qWait(10);
  EXPECT_TRUE(Form->close());
  EXPECT_FALSE(Runner().Running());
  Form.reset();  // nothing of the frame outlives the window
}

// A frame on the worker computes what the same frame computes in the tick: the same images and
// the same values written to the same boxes, guiding included.
TEST_F(HeavyFrame, AWorkerFrameEqualsTheFrameInTheTick) {
  SetBox(TControl::cxSpinEdit5, 3);
  StartWide(3000);
  TSimulation& sim = Sim();
  sim.DrawSky();
  sim.DrawCamera();
  ASSERT_TRUE(HoldFirstCameraStar());
  ASSERT_TRUE(Runner().NextFrameHeavy());

  TControlTable controls;
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    const auto value = Form->CommittedValue(control);
    if (value)
      controls.SetValue(control, *value);
    else
      controls.SetEmpty(control);
  }
  TRecordingTimer timer;
  TSimulation tick(controls, timer);
  TSimulationTestAccess::CopyRun(sim, tick);
  tick.Frame();

  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_FALSE(Runner().LastWorkerFrameCancelled());
  EXPECT_EQ(Runner().WorkerFrames(), 1u);
  for (TControl control :
       {TControl::camera_pos_h, TControl::camera_pos_v, TControl::GidErrorH, TControl::GidErrorV})
    EXPECT_EQ(Form->CommittedValue(control), controls.CommittedValue(control))
        << ControlName(control);
  EXPECT_TRUE(Box(TControl::GidErrorH)->Value().has_value());
  EXPECT_EQ(sim.Stars(), tick.Stars());
  EXPECT_EQ(sim.HoldedStar().Pixels, tick.HoldedStar().Pixels);
  auto same = [](const TRaster& a, const TRaster& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * a.Height(), b.Bits());
  };
  EXPECT_TRUE(same(sim.SkyImage, tick.SkyImage));
  EXPECT_TRUE(same(sim.CameraImage, tick.CameraImage));
  EXPECT_TRUE(same(sim.ObjectImage, tick.ObjectImage));
}

// The tick dropped while the worker's frame ran comes as soon as the frame ends, not a whole
// interval later, and runs the next frame.
TEST_F(HeavyFrame, ATickDroppedMeanwhileComesWhenTheFrameEnds) {
  StartWide(10);
  ASSERT_TRUE(Runner().NextFrameHeavy());
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  Form->FrameTick();  // dropped
  ASSERT_TRUE(WaitForFrameEnd());
  // Armed for at once, where the beat of one a second would wait.
  EXPECT_TRUE(Form->FrameTimer().Timer()->isActive());
  EXPECT_EQ(Form->FrameTimer().Timer()->interval(), 0);
  QSignalSpy ticks(&Form->FrameTimer(), &TPreciseFrameTimer::Tick);
  ASSERT_TRUE(ticks.wait(5000));
  EXPECT_TRUE(Runner().Running() || Runner().WorkerFrames() == 2u);
  Click("cxButton2");
  EXPECT_TRUE(WaitForFrameEnd());
}

// A frame that fails on the worker is reported as a frame in the tick is, once its sets are in
// the boxes.
TEST_F(HeavyFrame, AFailedWorkerFrameShowsItsErrorAsATickDoes) {
  TBoxWatch boxes;
  StartWide(10);
  Box(TControl::cxSpinEdit6)->SetValue(std::nullopt);  // MoveStars fails at its read
  ASSERT_TRUE(Runner().NextFrameHeavy());
  Form->FrameTick();
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_FALSE(Runner().LastWorkerFrameCancelled());
  for (int i = 0; i < 200 && boxes.Seen.empty(); ++i) QTest::qWait(5);
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
}

// A heavy Start that fails while heavy frames run: the input that waited for the frame reaches its
// widgets once and in order, the Start's error box opens only after it has, no frame starts
// behind the box, and the session counts each frame once.  Under the thread sanitizer this is
// also the check that nothing reads the pictures while the worker draws them.
TEST_F(HeavyFrame, AFailedHeavyStartTellsItsErrorOnceTheWaitingInputHasGoneOn) {
  TBoxWatch boxes;
  SetBox(TControl::cxSpinEdit2, 100000);
  SetBox(TControl::cxSpinEdit3, 1000);
  SetBox(TControl::cxSpinEdit4, 800);
  SetBox(TControl::cxSpinEdit1, 1);
  StartAndWait();
  ASSERT_TRUE(Runner().NextFrameHeavy());
  auto* sky = Find<TImageView>("ImageEnView1");
  sky->setAutoFit(false);
  auto* fit = Find<QAbstractButton>("cxButton3");
  QSignalSpy fitted(fit, &QAbstractButton::clicked);
  const uint64_t framesBefore = Runner().WorkerFrames();
  const int64_t recordedBefore = Form->SessionPlayer().SoFar().Frames;

  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  // One star past the limit, committed by Tab; Start, heavy by its stars; then «Все».
  Type(TControl::cxSpinEdit2, QStringLiteral("134217728"));
  QTest::keyClick(Box(TControl::cxSpinEdit2), Qt::Key_Tab);
  Click("cxButton1");
  Click("cxButton3");
  EXPECT_EQ(fitted.count(), 0);  // all of it waits

  bool fittedAtBox = false, runningAtBox = true, frameBehindBox = true;
  boxes.OnBox = [&](QMessageBox*) {
    fittedAtBox = sky->AutoFit() && fitted.count() == 1;
    runningAtBox = Runner().Running();
    Form->FrameTick();  // a tick of the run, which goes on, while the box is up
    frameBehindBox = Runner().Running();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Seen.empty(); }, 60000));
  ASSERT_TRUE(WaitForFrameEnd());
  TBoxWatch::Flush();
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Text, QStringLiteral("Range check error."));
  EXPECT_TRUE(fittedAtBox);
  EXPECT_FALSE(runningAtBox);
  EXPECT_FALSE(frameBehindBox);
  EXPECT_EQ(fitted.count(), 1);
  EXPECT_EQ(Box(TControl::cxSpinEdit2)->text(), QStringLiteral("134217728"));
  EXPECT_EQ(Box(TControl::cxSpinEdit2)->Value(), 134217728);
  EXPECT_EQ(Sim().Stars().size(), 100000u);  // the run goes on with its own field
  EXPECT_TRUE(Form->FrameTimer().Enabled());
  // The frame that ran counted once; the Start is no frame.
  EXPECT_EQ(Runner().WorkerFrames() - framesBefore, 1u);
  EXPECT_EQ(Form->SessionPlayer().SoFar().Frames - recordedBefore, 1);

  // The run's frames go on once the box has gone.
  Form->FrameTick();
  EXPECT_TRUE(Runner().Running());
  Click("cxButton2");
  EXPECT_TRUE(WaitForFrameEnd());
}

// A heavy frame that fails at every tick is reported once, as one in the tick is, until a frame
// works again; no frame starts on the worker while its box is up.
TEST_F(HeavyFrame, AHeavyFrameFailingAtEveryTickIsReportedOnce) {
  TBoxWatch boxes;
  StartWide(10);
  ASSERT_TRUE(Runner().NextFrameHeavy());
  bool frameBehindBox = false;
  boxes.OnBox = [&](QMessageBox*) {
    Form->FrameTick();
    frameBehindBox = frameBehindBox || Runner().Running();
  };
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Form->FrameTick();
      EXPECT_TRUE(Runner().Running());
      ASSERT_TRUE(WaitForFrameEnd());
      TBoxWatch::Flush();
      ASSERT_TRUE(QTest::qWaitFor([] { return !ErrorBoxOpen(); }));
    }
  };
  Box(TControl::cxSpinEdit6)->SetValue(std::nullopt);  // MoveStars fails at its read
  frames(4);
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
  EXPECT_FALSE(frameBehindBox);
  // A frame that works ends the quiet: the failure, when it comes again, is told again.
  Box(TControl::cxSpinEdit6)->SetValue(20);
  frames(1);
  Box(TControl::cxSpinEdit6)->SetValue(std::nullopt);
  frames(3);
  EXPECT_EQ(boxes.Seen.size(), 2u);
}

// A Start too heavy for the window's thread runs on the worker: the window answers meanwhile,
// and Stop ends it at once, leaving the run as a Start that failed there leaves it.
TEST_F(HeavyFrame, StopEndsAHeavyStartAsAFailureWouldHaveEndedIt) {
  TBoxWatch boxes;
  Click("cxButton1");  // a light Start: the defaults
  Click("cxButton2");
  ASSERT_EQ(Sim().Stars().size(), 50u);
  const TStars before = Sim().Stars();
  SetBox(TControl::cxSpinEdit1, 25);
  SetBox(TControl::cxSpinEdit2, kMaxStars);
  SetBox(TControl::cxSpinEdit3, 1200);
  Click("cxButton1");
  ASSERT_TRUE(Runner().Running());
  for (TImageView* view : Views()) EXPECT_TRUE(view->Held());
  // The event loop goes on while the field is made (it takes seconds: the busy title comes).
  int turns = 0;
  QTimer spin;
  QObject::connect(&spin, &QTimer::timeout, [&] { ++turns; });
  spin.start(0);
  const QString title = Form->windowTitle();
  ASSERT_TRUE(RunUntil([&] { return Form->windowTitle() == TFrameRunner::BusyTitle(title); }));
  EXPECT_GT(turns, 10);
  ASSERT_TRUE(Runner().Running());
  Click("cxButton2");
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_TRUE(Runner().LastWorkerFrameCancelled());
  // What Start did before the field stays done; the field and the stopped timer stay.
  EXPECT_EQ(Form->FrameTimer().Interval(), 40u);
  EXPECT_EQ(Sim().SkyWidth(), 1200);
  EXPECT_EQ(Sim().SkyImage.Width(), 1200);
  EXPECT_EQ(Sim().Stars(), before);
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  for (TImageView* view : Views()) EXPECT_FALSE(view->Held());
  TBoxWatch::Flush();
  EXPECT_TRUE(boxes.Seen.empty());
}

// A worker whose thread cannot be made is reported as any other error, and the window goes on as
// it was: nothing held, nothing busy, its input going through at once, and the next frame runs.
TEST_F(HeavyFrame, AWorkerThatCannotBeMadeIsReportedAndTheWindowGoesOn) {
  TBoxWatch boxes;
  StartWide(10);
  ASSERT_TRUE(Runner().NextFrameHeavy());
  auto expectIdle = [&] {
    EXPECT_FALSE(Runner().Running());
    for (TImageView* view : Views()) {
      EXPECT_FALSE(view->Held());
      EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
    }
    Type(TControl::cxSpinEdit5, QStringLiteral("7"));
    EXPECT_EQ(Box(TControl::cxSpinEdit5)->text(), QStringLiteral("7"));
  };
  const QString noThread =
      QStringLiteral("Thread creation error: Resource temporarily unavailable.");

  FailNextThreads(1);
  Form->FrameTick();
  expectIdle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Seen.empty(); }));
  EXPECT_EQ(boxes.Seen[0].Text, noThread);

  // A Start: its error is a handler's, shown at once; the run goes on as it was.
  SetBox(TControl::cxSpinEdit2, 2000000);
  FailNextThreads(1);
  Click("cxButton1");
  expectIdle();
  ASSERT_EQ(boxes.Seen.size(), 2u);
  EXPECT_EQ(boxes.Seen[1].Text, noThread);
  EXPECT_EQ(Sim().Stars().size(), 10u);
  EXPECT_TRUE(Form->FrameTimer().Enabled());

  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_EQ(Runner().WorkerFrames(), 1u);
  EXPECT_EQ(Box(TControl::cxSpinEdit5)->Value(), 7);
}

}  // namespace
}  // namespace orvilen
