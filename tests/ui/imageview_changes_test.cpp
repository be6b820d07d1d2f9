// A view makes again only what a frame changed; its picture and the pixels it names must still
// be exactly those of a view that made everything anew.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "../core/simaccess.h"
#include "../core/support.h"
#include "imageview.h"
#include "onscreen.h"
#include "orvilen/controls.h"
#include "orvilen/simulation.h"

namespace orvilen {
namespace {

class ImageViewChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSmallField(Controls);
    Sim.Start();
    Window.resize(700, 500);
    for (int i = 0; i < 4; ++i) {
      Views[i] = new TImageView(&Window);
      Views[i]->setAutoFit(true);
      Views[i]->SetBackground(QColor(0x99, 0xB4, 0xD1));
    }
    Place(0, {150, 110});
    Place(1, {90, 70});
    for (int i = 0; i < 4; ++i) Views[i]->SetGate(&Gates[i]);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }

  // View i (0 sky, 1 camera) and its reference at the same size, side by side.
  void Place(int i, QSize size) {
    Views[i]->setGeometry(0, i * 250, size.width(), size.height());
    Views[i + 2]->setGeometry(350, i * 250, size.width(), size.height());
  }

  // The references show copies without a note of what changed, so they make everything anew.
  void CopyImages() {
    SkyCopy = Sim.SkyImage;
    SkyCopy.SetPixel(-1, -1, clBlack);
    CameraCopy = Sim.CameraImage;
    CameraCopy.SetPixel(-1, -1, clBlack);
  }

  static QImage Painted(TImageView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static std::vector<QPoint> Map(TImageView* view) {
    std::vector<QPoint> map;
    const QSize size = view->viewport()->size();
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) map.push_back(view->ClientToImage(QPointF(x, y)));
    return map;
  }

  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim{Controls, Timer, [] { return 4321u; }};
  TRaster SkyCopy, CameraCopy;
  TRasterGate Gates[4] = {TRasterGate(Sim.SkyImage), TRasterGate(Sim.CameraImage),
                          TRasterGate(SkyCopy), TRasterGate(CameraCopy)};
  QWidget Window;
  TImageView* Views[4] = {};  // sky, camera, and their references
};

// Long random runs of frames among everything that changes what a view shows: stars moving,
// camera moves and resizes, hold moves, Start at other sizes, a new clear colour, writes into the
// images, and the views' own fit and manual zoom, scroll, size and background.
TEST_F(ImageViewChanges, RandomRunsShowWhatAViewMadeAnewShows) {
  uint32_t state = 2654435761u;
  auto next = [&](int32_t lo, int32_t hi) {
    state = state * 1664525u + 1013904223u;
    return lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  const double zooms[] = {25, 50, 100.0 / 3, 75, 100, 150, 200};
  for (int step = 0; step < 700; ++step) {
    const int32_t kind = next(0, 99);
    const int32_t a = next(-40, 300), b = next(-40, 220), c = next(1, 255);
    const int v = next(0, 1);  // which view a view's own change goes to
    // A failed step leaves what it did done, as in the window.
    ErrorOf([&] {
      if (kind < 55) {
        Sim.Frame();
      } else if (kind < 58) {
        Controls.SetValue(TControl::cxSpinEdit3, a < 1 ? 1 : a);
        Controls.SetValue(TControl::cxSpinEdit4, b < 1 ? 1 : b);
        Controls.SetValue(TControl::cxSpinEdit2, c % 40);
        Sim.Start();
      } else if (kind < 63) {
        Controls.SetValue(TControl::camera_pos_h, a);
        Controls.SetValue(TControl::camera_pos_v, b);
      } else if (kind < 65) {
        Controls.SetValue(TControl::camera_h, a < 1 ? 1 : a);
        Controls.SetValue(TControl::camera_v, b < 1 ? 1 : b);
      } else if (kind < 68) {
        Controls.SetValue(TControl::hold_h, a / 2);
        Controls.SetValue(TControl::hold_v, b / 2);
      } else if (kind < 70) {
        Sim.SetBackground(Grey(static_cast<uint8_t>(c)));
      } else if (kind < 72) {
        Sim.SkyImage.SetPixel(a, b, Grey(static_cast<uint8_t>(c)));
      } else if (kind < 74) {
        if (!Sim.Stars().empty()) {
          TStar& star =
              TSimulationTestAccess::Stars(Sim)[static_cast<size_t>(c) % Sim.Stars().size()];
          star.X = a;
          star.Y = b;
          star.Radius = c % 30 + 1;
        }
      } else if (kind < 80) {
        for (TImageView* view : {Views[v], Views[v + 2]}) {
          view->setAutoFit(false);
          view->SetZoom(zooms[c % 7]);
        }
      } else if (kind < 83) {
        for (TImageView* view : {Views[v], Views[v + 2]}) view->setAutoFit(true);
      } else if (kind < 89) {
        for (TImageView* view : {Views[v], Views[v + 2]}) {
          view->horizontalScrollBar()->setValue(a);
          view->verticalScrollBar()->setValue(b);
        }
      } else if (kind < 92) {
        Place(v, {40 + c % 160, 30 + (a + 40) % 150});
      } else if (kind < 94) {
        const QColor colour = QColor::fromRgb(static_cast<QRgb>(a * 7919 + b * 31 + c));
        for (TImageView* view : {Views[v], Views[v + 2]}) view->SetBackground(colour);
      }
    });
    CopyImages();
    // The window updates after each step; a few steps show the pixels again without refitting.
    const bool refresh = kind >= 94;
    for (TImageView* view : Views) refresh ? view->Refresh() : view->UpdateView();
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(testing::Message() << (i == 0 ? "sky" : "camera") << " at step " << step);
      ASSERT_EQ(Painted(Views[i]), Painted(Views[i + 2]));
      const QImage onScreen = OnScreen(Views[i]->viewport());
      ASSERT_FALSE(onScreen.isNull());
      ASSERT_EQ(onScreen, OnScreen(Views[i + 2]->viewport()));
      ASSERT_EQ(Map(Views[i]), Map(Views[i + 2]));
    }
  }
}

// The runs above compare with views made anew only if the changes alone are made again: a pixel
// set behind the raster's back, far from what a frame changes, outlives a frame in the view.
TEST_F(ImageViewChanges, AFrameMakesAgainOnlyWhatItChanged) {
  Controls.SetValue(TControl::cxSpinEdit2, 1);
  Controls.SetValue(TControl::cxSpinEdit5, 0);
  Sim.Start();
  TSimulationTestAccess::Stars(Sim) = {{200, 150, 3, 99}};
  for (TImageView* view : {Views[0], Views[1]}) {
    view->setAutoFit(false);
    view->SetZoom(100);
  }
  Sim.Frame();
  Sim.Frame();
  for (TImageView* view : {Views[0], Views[1]}) view->UpdateView();
  const QImage sky = Painted(Views[0]), camera = Painted(Views[1]);
  auto poke = [](const TRaster& image, int32_t x, int32_t y) {
    const_cast<uint32_t*>(image.Bits())[static_cast<size_t>(y) * image.Width() + x] = 0xFF0000FFu;
  };
  poke(Sim.SkyImage, 60, 60);
  poke(Sim.CameraImage, 30, 40);
  Sim.Frame();
  for (TImageView* view : {Views[0], Views[1]}) view->UpdateView();
  EXPECT_EQ(Painted(Views[0]).pixel(60, 60), sky.pixel(60, 60)) << "sky";
  EXPECT_EQ(Painted(Views[1]).pixel(30, 40), camera.pixel(30, 40)) << "camera";
  // A write through the raster voids the note: the view is made anew.
  Sim.SkyImage.SetPixel(-1, -1, clBlack);
  Sim.CameraImage.SetPixel(-1, -1, clBlack);
  for (TImageView* view : {Views[0], Views[1]}) view->UpdateView();
  EXPECT_EQ(Painted(Views[0]).pixel(60, 60), qRgb(0, 0, 255)) << "sky";
  EXPECT_EQ(Painted(Views[1]).pixel(30, 40), qRgb(0, 0, 255)) << "camera";
}

}  // namespace
}  // namespace orvilen
