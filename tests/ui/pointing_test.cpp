// Pointing at a star in the camera view and capturing it, through the real window, at every zoom.
// The same tests run again at QT_SCALE_FACTOR 1.25, 1.5, 1.75 and 2 (ctest entries of their own),
// where pointer positions are fractional and the view's place may lie between device pixels.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "../core/simaccess.h"
#include "formfixture.h"
#include "imageview.h"
#include "viewscreen.h"

namespace orvilen {
namespace {

struct TZoom {
  const char* name;
  double zoom;  // 0: fit mode
};

// Stars in the camera image's coordinates, each its own grey, none touching another.
struct TStarCase {
  const char* name;
  int x, y, radius;
  uint8_t brightness;
};

const TStarCase kStars[] = {
    {"radius 1", 100, 80, 1, 200},       {"radius 2", 200, 150, 2, 190},
    {"big disk", 420, 300, 14, 180},     {"on the right edge", 639, 241, 3, 170},
    {"at the corner", 639, 479, 2, 160}, {"on the bottom edge", 300, 479, 1, 150},
};

class Pointing : public FormTest, public ::testing::WithParamInterface<TZoom> {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    if (HasFatalFailure()) return;
    Box(TControl::cxSpinEdit5)->SetValue(0);
    Box(TControl::cxSpinEdit6)->SetValue(0);
    Click("cxButton1");
    Click("cxButton2");  // frames only when the test says so
    Camera = Find<TImageView>("camera");
    ASSERT_NE(Camera, nullptr);
    const int left = Box(TControl::camera_pos_h)->Value().value_or(0);
    const int top = Box(TControl::camera_pos_v)->Value().value_or(0);
    // The hold marker away from every star.
    Box(TControl::hold_h)->SetValue(560);
    Box(TControl::hold_v)->SetValue(60);
    TSimulationTestAccess::Stars(Sim()).clear();
    for (const TStarCase& star : kStars)
      TSimulationTestAccess::Stars(Sim()).push_back(
          {left + star.x, top + star.y, star.radius, star.brightness});
    Form->FrameTick();
    for (const TStarCase& star : kStars)
      ASSERT_EQ(Sim().CameraImage.Pixel(star.x, star.y), Grey(star.brightness)) << star.name;
  }

  // Shows the star in the middle of the view at the case's zoom.
  void Show(const TStarCase& star) {
    if (GetParam().zoom == 0) return;
    Click("cxButton5");  // manual
    Camera->SetZoom(GetParam().zoom);
    const double z = GetParam().zoom / 100;
    Camera->horizontalScrollBar()->setValue(
        static_cast<int>(star.x * z - Camera->viewport()->width() / 2));
    Camera->verticalScrollBar()->setValue(
        static_cast<int>(star.y * z - Camera->viewport()->height() / 2));
  }

  // A pointer event as the window system hands it to the view: the position in the window
  // exact, the position in the view rounded to whole device-independent pixels, as Qt does.
  void Send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* viewport = Camera->viewport();
    const QPointF scene = at + QPointF(viewport->mapTo(viewport->window(), QPoint(0, 0)));
    QMouseEvent event(type, at.toPoint(), scene, viewport->mapToGlobal(at), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }

  TImageView* Camera = nullptr;
};

// Every device pixel that shows a star's grey, pointed at by its top-left corner and by a point
// just short of its bottom-right one, puts the hold point on a pixel of that grey, and the
// capture there holds the star.
TEST_P(Pointing, EveryPixelShowingAStarHoldsAndCapturesIt) {
  const bool fit = GetParam().zoom == 0;
  for (const TStarCase& star : kStars) {
    SCOPED_TRACE(star.name);
    Show(star);
    const QImage shown = RepaintedOnScreen(Camera->viewport());
    ASSERT_FALSE(shown.isNull());
    const QRgb grey = ToPixel(Grey(star.brightness));
    const auto isGrey = [&](int x, int y) {
      return shown.valid(x, y) && shown.pixel(x, y) == grey;
    };
    int pixels = 0, interior = 0, missed = 0, notCaptured = 0;
    for (int py = 0; py < shown.height(); ++py)
      for (int px = 0; px < shown.width(); ++px) {
        if (!isGrey(px, py)) continue;
        // The rims are where a block mixes star and sky; inside a big disk a sample does.
        bool inside = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) inside = inside && isGrey(px + dx, py + dy);
        if (inside && interior++ % 16 != 0) continue;
        ++pixels;
        for (const double within : {0.0, 0.99}) {
          const QPointF at = PointAt(Camera->viewport(), px, py, within);
          Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
          const int h = Box(TControl::hold_h)->Value().value_or(-1);
          const int v = Box(TControl::hold_v)->Value().value_or(-1);
          if (Sim().CameraImage.Pixel(h, v) != Grey(star.brightness)) {
            if (++missed <= 5)
              ADD_FAILURE() << "device pixel " << px << "," << py << " at " << at.x() << ","
                            << at.y() << " holds " << h << "," << v;
            continue;
          }
          TSimulationTestAccess::StarHolded(Sim()) = false;
          if (fit) {
            // The real road: a click on the view, which in fit mode does not zoom.
            Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
          } else {
            Click("cxButton7");  // a click on the view would zoom in after the capture
          }
          if (!Sim().StarHolded() && ++notCaptured <= 5)
            ADD_FAILURE() << "no capture at " << h << "," << v;
        }
      }
    EXPECT_GT(pixels, 0) << "the star shows";
    EXPECT_EQ(missed, 0) << "of " << 2 * pixels << " points";
    EXPECT_EQ(notCaptured, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Zooms, Pointing,
                         ::testing::Values(TZoom{"fit", 0}, TZoom{"half", 50}, TZoom{"one", 100},
                                           TZoom{"three", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvilen
