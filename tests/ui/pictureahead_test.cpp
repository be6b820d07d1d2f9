// After a heavy frame or Start the views show the pictures the worker made after its job: the
// same as the window makes of the rasters itself, and none of them made on the window's thread.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "heavyframe.h"
#include "imageview.h"
#include "orvilen/rastergate.h"
#include "viewpicture.h"

namespace orvilen {
namespace {

// Pictures made, whole or in part, on the window's thread and elsewhere.
std::thread::id WindowThread;
std::atomic<int> MadeHere{0};
std::atomic<int> MadeElsewhere{0};
// The same for whole pictures of one raster.
std::atomic<const TRaster*> Watched{nullptr};
std::atomic<int> WatchedHere{0};
std::atomic<int> WatchedElsewhere{0};

void CountMade(bool whole, const TRaster& raster) {
  const bool here = std::this_thread::get_id() == WindowThread;
  (here ? MadeHere : MadeElsewhere).fetch_add(1);
  if (whole && &raster == Watched.load()) (here ? WatchedHere : WatchedElsewhere).fetch_add(1);
}

class PictureAhead : public HeavyFrame {
 protected:
  void SetUp() override {
    HeavyFrame::SetUp();
    WindowThread = std::this_thread::get_id();
    TViewPicture::SetMadeHook(&CountMade);
  }
  void TearDown() override {
    TViewPicture::SetMadeHook(nullptr);
    HeavyFrame::TearDown();
  }

  static void ResetCounts() {
    MadeHere = 0;
    MadeElsewhere = 0;
    WatchedHere = 0;
    WatchedElsewhere = 0;
  }

  static QImage Shown(TImageView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // What a view of the same size, mode, zoom and scroll shows of `raster`, made here.
  static QImage MadeHereOf(const TImageView* view, const TRaster& raster) {
    TRasterGate gate(raster);
    TImageView reference;
    reference.setAutoFit(view->AutoFit());
    reference.SetBackground(view->Background());
    reference.resize(view->size());
    reference.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&reference));
    reference.SetGate(&gate);
    if (!view->AutoFit()) {
      reference.SetZoom(view->Zoom());
      reference.horizontalScrollBar()->setValue(view->horizontalScrollBar()->value());
      reference.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
    }
    const QImage shown = Shown(&reference);
    reference.SetGate(nullptr);
    return shown;
  }

  // Every view shows what the window would have made of its raster.
  void ExpectViewsAsMadeHere() {
    const TRaster* rasters[] = {&Sim().SkyImage, &Sim().CameraImage, &Sim().ObjectImage};
    const std::vector<TImageView*> views = Views();
    for (size_t i = 0; i < views.size(); ++i) {
      ASSERT_FALSE(views[i]->Held());
      EXPECT_EQ(Shown(views[i]), MadeHereOf(views[i], *rasters[i]))
          << views[i]->objectName().toStdString();
    }
  }

  // The running job's end, after `meanwhile`: every view shows what the window would have made,
  // while the window made no picture itself.
  void ExpectEndShownAsMadeOnTheWorker(const std::function<void()>& meanwhile = {}) {
    ASSERT_TRUE(Runner().Running());
    ResetCounts();  // what the lend made, here, was for the last frame
    if (meanwhile) meanwhile();
    ASSERT_TRUE(WaitForFrameEnd());
    for (TImageView* view : Views()) Shown(view);
    EXPECT_EQ(MadeHere, 0);
    EXPECT_GE(MadeElsewhere, 1);
    ExpectViewsAsMadeHere();
  }
};

// The sky view fits a sky of a new size: its layout, too, is foreseen on the worker.
TEST_F(PictureAhead, AHeavyStartsPicturesAreMadeOnTheWorker) {
  SetBox(TControl::cxSpinEdit2, 3000);
  SetBox(TControl::cxSpinEdit3, 4200);
  SetBox(TControl::cxSpinEdit4, 4000);
  SetBox(TControl::cxSpinEdit1, 1);
  Click("cxButton1");
  ExpectEndShownAsMadeOnTheWorker();
}

TEST_F(PictureAhead, AHeavyFramesPicturesAreMadeOnTheWorker) {
  StartWide(3000);
  Click("cxButton2");  // no tick of the timer's own from here on
  ASSERT_TRUE(Runner().NextFrameHeavy());
  Form->FrameTick();
  ExpectEndShownAsMadeOnTheWorker();
  EXPECT_FALSE(Runner().LastWorkerFrameCancelled());
}

// What a stopped frame left is shown too: a sky the frame drew only in part, with no note of it.
TEST_F(PictureAhead, AStoppedFramesPicturesAreMadeOnTheWorker) {
  StartEndless();
  Form->FrameTick();
  ExpectEndShownAsMadeOnTheWorker([this] {
    QTest::qWait(50);
    Click("cxButton2");
  });
  EXPECT_TRUE(Runner().LastWorkerFrameCancelled());
}

// A view resized while the job runs has another layout than the one foreseen: it makes its
// picture itself, for its new size.
TEST_F(PictureAhead, AViewResizedMeanwhileShowsItsNewLayout) {
  StartEndless();
  TImageView* sky = Views()[0];
  const QSize before = sky->size();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  Form->resize(Form->width() + 120, Form->height() + 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sky->size() != before; }, 5000));
  ASSERT_TRUE(Runner().Running());
  ResetCounts();
  Watched = &Sim().SkyImage;
  Click("cxButton2");
  ASSERT_TRUE(WaitForFrameEnd());
  // The picture made after the frame was for the old size: the new one is made on the worker too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Runner().Running() && !sky->BuildWanted(); }));
  Shown(sky);
  EXPECT_EQ(WatchedHere, 0);
  EXPECT_GE(WatchedElsewhere, 1);
  ExpectViewsAsMadeHere();
}

// A resize over a sky so wide that its whole picture takes the window's thread a while, the run
// stopped, as when the window or a splitter is dragged: the picture is made on the worker, as
// after a heavy frame, while the view shows the one it had; the window's thread makes none.
TEST_F(PictureAhead, AResizeOverAWideSkyHasItsPictureMadeOnTheWorker) {
  StartWide(10);
  Click("cxButton2");
  ASSERT_FALSE(Runner().Running());
  TImageView* sky = Views()[0];
  for (TImageView* view : Views()) Shown(view);
  ResetCounts();
  Watched = &Sim().SkyImage;
  for (int step = 1; step <= 3; ++step) {
    const QSize before = sky->size();
    Form->resize(Form->width() + 40, Form->height() + 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sky->size() != before; }, 5000));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return WatchedElsewhere > 0 && !Runner().Running() && !sky->BuildWanted(); }, 20000));
  Shown(sky);
  EXPECT_EQ(WatchedHere, 0);
  ExpectViewsAsMadeHere();
  Watched = nullptr;
}

}  // namespace
}  // namespace orvilen
