#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "../core/simaccess.h"
#include "boxwatch.h"
#include "formfixture.h"
#include "imageview.h"
#include "onscreen.h"
#include "orvilen/arith.h"
#include "splitter.h"

namespace orvilen {
namespace {

using MainForm = FormTest;

// Counts the paints a widget receives.
class TPaintCount : public QObject {
 public:
  explicit TPaintCount(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The boxes paint what lies under them themselves, so that the values a frame writes repaint
// the boxes alone and not the groups around them.  The window must look exactly as it does with
// the groups painted under the boxes, also after changes that alter how the groups look, and
// where a box lies partly over its neighbour.
TEST_F(MainForm, BoxesLookAsIfTheirGroupsWerePaintedUnderThem) {
  auto* group = Find<QGroupBox>("GroupBox7");
  auto* outer = Find<QGroupBox>("GroupBox3");
  const QList<TSpinEdit*> boxes = Form->findChildren<TSpinEdit*>();
  const std::function<void()> changes[] = {
      [] {},
      [&] {
        QPalette palette = Form->palette();
        palette.setColor(QPalette::Window, QColor(200, 180, 150));
        Form->setPalette(palette);
      },
      [&] { Form->resize(Form->width() + 37, Form->height() + 23); },
      [&] { group->setEnabled(false); },
      [&] { outer->setTitle(QStringLiteral("Камера и гидирование")); },
  };
  int value = 0;
  for (const auto& change : changes) {
    change();
    QCoreApplication::processEvents();
    const TPaintCount groupPaints(group);
    for (int i = 0; i < 3; ++i) {
      ++value;
      for (TControl control : {TControl::GidErrorH, TControl::GidErrorV, TControl::camera_pos_h,
                               TControl::camera_pos_v})
        Form->SetValue(control, value * 7 - 20);
      QCoreApplication::processEvents();
    }
    // At a fractional scale the boxes leave their edges to the groups.
    const qreal scale = Form->devicePixelRatioF();
    if (scale == std::floor(scale)) {
      EXPECT_EQ(groupPaints.Paints, 0);
    }
    const QImage own = OnScreen(Form.get());
    ASSERT_FALSE(own.isNull());
    for (TSpinEdit* box : boxes) box->SetOwnBackdrop(false);
    Form->repaint();
    EXPECT_EQ(own, OnScreen(Form.get()));
    for (TSpinEdit* box : boxes) box->SetOwnBackdrop(true);
    QCoreApplication::processEvents();
  }
}

TEST_F(MainForm, DesignedPlacesAndSizesAt96Dpi) {
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Орвилен"));
  EXPECT_EQ(Form->size(), QSize(844, 581));
  const struct {
    const char* Name;
    QRect Place;  // in the parent, width and height; a height of 0 is not checked
  } cases[] = {
      {"GroupBox3", {0, 0, 844, 414}},    {"GroupBox2", {0, 414, 844, 167}},
      {"GroupBox1", {2, 15, 647, 397}},   {"ImageEnView1", {2, 15, 643, 380}},
      {"cxSplitter1", {649, 15, 8, 397}}, {"GroupBox4", {657, 15, 185, 397}},
      {"camera", {2, 15, 181, 183}},      {"cxSplitter2", {2, 198, 181, 8}},
      {"GroupBox5", {2, 206, 181, 189}},  {"GroupBox6", {698, 15, 144, 150}},
      {"HoldedView", {2, 15, 140, 133}},  {"GroupBox7", {516, 92, 123, 63}},
      {"cxButton1", {8, 16, 133, 25}},    {"cxButton7", {504, 16, 133, 25}},
      {"ScrollBar3", {516, 52, 159, 17}}, {"ScrollBar2", {18, 166, 159, 17}},
      {"Button1", {4, 146, 15, 17}},      {"cxSpinEdit5", {282, 50, 41, 0}},
      {"GidErrorV", {50, 40, 67, 0}},     {"camera_pos_v", {56, 144, 67, 0}},
  };
  for (const auto& c : cases) {
    const QWidget* widget = Find<QWidget>(c.Name);
    if (!widget) continue;
    QRect actual = widget->geometry();
    if (c.Place.height() == 0) actual.setHeight(0);
    EXPECT_EQ(actual, c.Place) << c.Name;
  }
  // Each label ends before the box it names, in the window's font.
  const std::pair<const char*, const char*> labelled[] = {
      {"Label1", "cxSpinEdit1"}, {"Label2", "cxSpinEdit2"},  {"Label5", "cxSpinEdit5"},
      {"Label6", "cxSpinEdit6"}, {"label20", "hold_h"},      {"label21", "hold_v"},
      {"Label7", "camera_h"},    {"Label9", "camera_pos_h"}, {"Label10", "camera_pos_v"},
      {"Label11", "GidErrorH"},
  };
  for (const auto& [label, box] : labelled) {
    const auto* text = Find<QLabel>(label);
    const auto* next = Find<QWidget>(box);
    if (text && next) {
      EXPECT_LT(text->geometry().right(), next->x()) << label;
    }
  }
}

// Every box of the form as loaded against the core's table of designs: its value at start, and
// no limit but the ends of 64 bits, which it keeps when stepped past them.
TEST_F(MainForm, EveryBoxStartsAndIsLimitedAsTheTableDesignsIt) {
  for (const TControlDesign& design : ControlDesigns()) {
    SCOPED_TRACE(design.Name);
    TSpinEdit* box = Find<TSpinEdit>(std::string(design.Name).c_str());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, Box(design.Control));
    EXPECT_EQ(box->Value(), design.Default);
    EXPECT_EQ(box->text(), design.Default ? QString::number(*design.Default) : QString());
    const int64_t least = std::numeric_limits<int64_t>::min();
    const int64_t greatest = std::numeric_limits<int64_t>::max();
    box->SetValue(least);
    box->stepBy(-1);
    EXPECT_EQ(box->Value(), least);
    box->SetValue(greatest);
    box->stepBy(1);
    EXPECT_EQ(box->Value(), greatest);
  }
  EXPECT_EQ(Form->findChildren<TSpinEdit*>().size(), kControlCount);
}

TEST_F(MainForm, BoxesBarsAndViewsStartAsDesigned) {
  for (const char* name : {"ScrollBar1", "ScrollBar2", "ScrollBar3", "ScrollBar4"}) {
    const auto* bar = Find<QScrollBar>(name);
    EXPECT_EQ(bar->orientation(), Qt::Horizontal) << name;
    EXPECT_EQ(bar->minimum(), 1) << name;
    EXPECT_EQ(bar->maximum(), 100) << name;
    EXPECT_EQ(bar->value(), 1) << name;
    EXPECT_EQ(bar->singleStep(), 1) << name;
    EXPECT_EQ(bar->pageStep(), 1) << name;
  }
  EXPECT_TRUE(Find<TImageView>("ImageEnView1")->AutoFit());
  EXPECT_TRUE(Find<TImageView>("camera")->AutoFit());
  EXPECT_FALSE(Find<TImageView>("HoldedView")->AutoFit());
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_FALSE(Sim().StarHolded());
  // Until the first Start each image is its view's client area in the button face colour.
  const auto* sky = Find<TImageView>("ImageEnView1");
  EXPECT_EQ(Sim().SkyImage.Width(), sky->contentsRect().width());
  EXPECT_EQ(Sim().SkyImage.Height(), sky->contentsRect().height());
  const QColor button = Form->palette().color(QPalette::Button);
  EXPECT_EQ(Sim().ObjectImage.Pixel(0, 0),
            TColor(button.red() | button.green() << 8 | button.blue() << 16));
  EXPECT_EQ(Sim().ObjectImage.Width(), Find<TImageView>("HoldedView")->contentsRect().width());
}

TEST_F(MainForm, TabWalksTheControlStripBeforeTheViewArea) {
  const char* order[] = {
      "cxSpinEdit1", "cxButton1",    "cxButton2",  "cxSpinEdit2",  "cxSpinEdit3", "cxSpinEdit4",
      "cxSpinEdit5", "cxSpinEdit6",  "cxButton3",  "cxButton4",    "cxButton7",   "ScrollBar3",
      "ScrollBar4",  "hold_h",       "hold_v",     "HoldedView",   "GidErrorH",   "GidErrorV",
      "Button1",     "ImageEnView1", "camera",     "cxButton6",    "cxButton5",   "camera_h",
      "camera_v",    "camera_pos_h", "ScrollBar1", "camera_pos_v", "ScrollBar2",  "cxSplitter1",
      "cxSplitter2", "cxSpinEdit1"};
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), order[0]);
  for (size_t i = 1; i < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), order[i]) << "step " << i;
  }
}

TEST_F(MainForm, AFocusedScrollBarShowsItsFocusInBothPalettes) {
  QApplication::setActiveWindow(Form.get());
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  for (const QPalette& palette : {light, dark})
    for (const char* name : {"ScrollBar1", "ScrollBar2", "ScrollBar3", "ScrollBar4"}) {
      SCOPED_TRACE(name);
      QApplication::setPalette(palette);
      auto* bar = Find<QScrollBar>(name);
      ASSERT_NE(bar, nullptr);
      Find<QWidget>("cxSpinEdit1")->setFocus();
      const QColor mark = bar->palette().color(QPalette::Active, QPalette::Highlight);
      EXPECT_NE(bar->grab().toImage().pixelColor(0, 0), mark);
      bar->setFocus();
      ASSERT_TRUE(bar->hasFocus());
      const QImage focused = bar->grab().toImage();
      EXPECT_EQ(focused.pixelColor(0, 0), mark);
      EXPECT_EQ(focused.pixelColor(focused.width() - 1, focused.height() - 1), mark);
    }
  QApplication::setPalette(light);
}

// The bars drive the boxes through the simulation's mappings.
TEST_F(MainForm, ScrollBarsSetTheirBoxesFromTheMapping) {
  const std::optional<int64_t> none;
  const struct {
    const char* Bar;
    std::optional<int64_t> SkyWidth, SkyHeight, CameraWidth, CameraHeight;
    int Position;
    TControl Set;
    int64_t Expected;
  } cases[] = {
      {"ScrollBar1", 1000, 800, 640, 480, 1, TControl::camera_pos_h, 4},
      {"ScrollBar1", 1000, 800, 640, 480, 100, TControl::camera_pos_h, 360},
      {"ScrollBar2", 1000, 800, 640, 480, 1, TControl::camera_pos_v, 3},
      {"ScrollBar2", 1000, 800, 640, 480, 100, TControl::camera_pos_v, 320},
      {"ScrollBar3", 1000, 800, 640, 480, 1, TControl::hold_h, 6},
      {"ScrollBar3", 1000, 800, 640, 480, 100, TControl::hold_h, 640},
      {"ScrollBar4", 1000, 800, 640, 480, 1, TControl::hold_v, 5},
      {"ScrollBar4", 1000, 800, 640, 480, 100, TControl::hold_v, 480},
      // Halves go to the even neighbour.
      {"ScrollBar3", 1000, 800, 650, 480, 1, TControl::hold_h, 6},
      {"ScrollBar3", 1000, 800, 650, 480, 3, TControl::hold_h, 20},
      {"ScrollBar4", 1000, 800, 640, 450, 1, TControl::hold_v, 4},
      // A sky narrower than the camera, an empty sky box, a sky box changed since Start.
      {"ScrollBar1", 500, 800, 640, 480, 1, TControl::camera_pos_h, -1},
      {"ScrollBar1", 500, 800, 640, 480, 100, TControl::camera_pos_h, -140},
      {"ScrollBar1", none, 800, 640, 480, 100, TControl::camera_pos_h, -640},
      {"ScrollBar1", 2000, 800, 640, 480, 100, TControl::camera_pos_h, 1360},
      {"ScrollBar2", 800, none, 640, 480, 100, TControl::camera_pos_v, -480},
  };
  for (const auto& c : cases) {
    Box(TControl::cxSpinEdit3)->SetValue(c.SkyWidth);
    Box(TControl::cxSpinEdit4)->SetValue(c.SkyHeight);
    Box(TControl::camera_h)->SetValue(c.CameraWidth);
    Box(TControl::camera_v)->SetValue(c.CameraHeight);
    auto* bar = Find<QScrollBar>(c.Bar);
    // The bar only reports a change: step off the target first when it stands there.
    if (bar->value() == c.Position) bar->setValue(c.Position == 1 ? 2 : 1);
    Box(c.Set)->SetValue(12345);
    bar->setValue(c.Position);
    EXPECT_EQ(Box(c.Set)->Value(), c.Expected) << c.Bar << " at " << c.Position;
  }
}

TEST_F(MainForm, BarsOnlyWriteAndFollowTheKeyboard) {
  auto* bar = Find<QScrollBar>("ScrollBar3");
  QSignalSpy changes(bar, &QScrollBar::valueChanged);
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Home);  // already at 1: nothing happens
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 1);
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 13);  // 12.8
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 6);  // back at 1, mapped, not 1
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 640);
  QTest::keyClick(bar, Qt::Key_PageDown);  // a page is one step
  EXPECT_EQ(bar->value(), 100);
  QTest::keyClick(bar, Qt::Key_PageUp);
  EXPECT_EQ(bar->value(), 99);
  // A box changed by the program does not move its bar; the next move overwrites the box.
  Box(TControl::hold_h)->SetValue(300);
  EXPECT_EQ(bar->value(), 99);
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 627);  // 98 * 640 / 100 = 627.2
}

TEST_F(MainForm, AnEmptyCameraBoxFailsTheBarInOneBoxAndTheWindowGoesOn) {
  Box(TControl::camera_h)->SetValue(std::nullopt);
  TBoxWatch watch;
  Find<QScrollBar>("ScrollBar3")->setValue(50);
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Title, QStringLiteral("Орвилен"));
  EXPECT_EQ(watch.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Double)"));
  EXPECT_EQ(watch.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 1);
  // ScrollBar1 reads the same box and fails the same way; camera_v is still there.
  Find<QScrollBar>("ScrollBar1")->setValue(50);
  EXPECT_EQ(watch.Seen.size(), 2u);
  EXPECT_EQ(Box(TControl::camera_pos_h)->Value(), 1);
  Find<QScrollBar>("ScrollBar4")->setValue(50);
  EXPECT_EQ(watch.Seen.size(), 2u);
  EXPECT_EQ(Box(TControl::hold_v)->Value(), 240);
  // After the box the window has the keyboard again: the user puts the value right.
  TBoxWatch::Flush();
  EXPECT_EQ(QApplication::activeWindow(), Form.get());
  Type(TControl::camera_h, QStringLiteral("320"));
  QTest::keyClick(Box(TControl::camera_h), Qt::Key_Tab);
  EXPECT_EQ(Box(TControl::camera_h)->Value(), 320);
  Find<QScrollBar>("ScrollBar3")->setValue(100);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 320);
  EXPECT_EQ(watch.Seen.size(), 2u);
}

TEST_F(MainForm, DraggingABarIntoAnErrorShowsOneBoxAndEndsTheDrag) {
  Box(TControl::camera_h)->SetValue(std::nullopt);
  auto* bar = Find<QScrollBar>("ScrollBar3");
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.pageStep = bar->pageStep();
  option.singleStep = bar->singleStep();
  const QPoint thumb =
      bar->style()
          ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
          .center();
  TBoxWatch watch;
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
  for (int dx = 10; dx <= 60; dx += 10) QTest::mouseMove(bar, thumb + QPoint(dx, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(60, 0));
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Double)"));
  EXPECT_FALSE(bar->isSliderDown());
  EXPECT_EQ(Box(TControl::hold_h)->Value(), 1);
}

TEST_F(MainForm, AMessageEndingInALetterIsShownWithAPeriod) {
  Type(TControl::cxSpinEdit1, QStringLiteral("0"));
  QTest::keyClick(Box(TControl::cxSpinEdit1), Qt::Key_Tab);  // committed
  ASSERT_EQ(Box(TControl::cxSpinEdit1)->Value(), 0);
  TBoxWatch watch;
  Click("cxButton1");
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("Floating point division by zero."));
  // Start ended at its first step.
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_EQ(Sim().SkyWidth(), 0);
}

TEST_F(MainForm, EnterStartsWithTheTypedSkySizeButTheCommittedFrameRate) {
  // A rate typed but not committed is not used.
  Type(TControl::cxSpinEdit1, QStringLiteral("10"));
  QTest::keyClick(Box(TControl::cxSpinEdit1), Qt::Key_Return);
  EXPECT_TRUE(Form->FrameTimer().Enabled());
  EXPECT_EQ(Form->FrameTimer().Interval(), 20u);
  EXPECT_EQ(QApplication::focusWidget(), Box(TControl::cxSpinEdit1));
  EXPECT_EQ(Box(TControl::cxSpinEdit1)->Value(), 50);
  EXPECT_EQ(Box(TControl::cxSpinEdit1)->ValueText(), QStringLiteral("50"));

  // Leaving the box commits the rate; a sky width being typed counts at the next Enter.
  Type(TControl::cxSpinEdit3, QStringLiteral("1200"));
  EXPECT_EQ(Box(TControl::cxSpinEdit1)->Value(), 10);
  QTest::keyClick(Box(TControl::cxSpinEdit3), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Form->FrameTimer().Interval(), 100u);
  EXPECT_EQ(Sim().SkyWidth(), 1200);
  EXPECT_EQ(Sim().SkyHeight(), 800);
  EXPECT_EQ(Sim().SkyImage.Width(), 1200);
  EXPECT_EQ(Sim().CameraImage.Width(), 640);
  EXPECT_EQ(Sim().Stars().size(), 50u);
  // The box keeps the focus and its text as typed, still uncommitted.
  EXPECT_EQ(QApplication::focusWidget(), Box(TControl::cxSpinEdit3));
  EXPECT_EQ(Box(TControl::cxSpinEdit3)->Value(), 1000);
  EXPECT_EQ(Box(TControl::cxSpinEdit3)->EditingValue(), 1200);
}

TEST_F(MainForm, EnterOnAPushButtonPressesThatButtonElsewhereStart) {
  auto* stop = Find<QAbstractButton>("cxButton2");
  auto* start = Find<QAbstractButton>("cxButton1");
  QSignalSpy stops(stop, &QAbstractButton::clicked);
  QSignalSpy starts(start, &QAbstractButton::clicked);
  auto* bar = Find<QScrollBar>("ScrollBar1");
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Return);  // on a bar: the default button
  EXPECT_EQ(starts.count(), 1);
  EXPECT_TRUE(Form->FrameTimer().Enabled());
  stop->setFocus();
  QTest::keyClick(stop, Qt::Key_Return);
  EXPECT_EQ(stops.count(), 1);
  EXPECT_EQ(starts.count(), 1);
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  start->setFocus();
  QTest::keyClick(start, Qt::Key_Space);
  EXPECT_EQ(starts.count(), 2);
  EXPECT_TRUE(Form->FrameTimer().Enabled());
  stop->setFocus();
  QTest::keyClick(stop, Qt::Key_Space);
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  auto* view = Find<TImageView>("camera");
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(starts.count(), 3);
}

TEST_F(MainForm, TheTimerRunsFramesIntoTheViews) {
  Click("cxButton1");
  ASSERT_TRUE(Form->FrameTimer().Enabled());
  QSignalSpy ticks(&Form->FrameTimer(), &TPreciseFrameTimer::Tick);
  ASSERT_TRUE(ticks.wait(5000));
  Click("cxButton2");
  // The frame cleared the sky to black from (1, 1) and left column 0 in the clear colour.
  EXPECT_EQ(Sim().SkyImage.Pixel(0, 0), Sim().Background());
  int black = 0;
  for (int x = 1; x < Sim().SkyImage.Width(); x += 7)
    if (Sim().SkyImage.Pixel(x, 700) == clBlack) ++black;
  EXPECT_GT(black, 100);
  // The views show the images they were given, refitted to the new sizes.
  const auto* sky = Find<TImageView>("ImageEnView1");
  EXPECT_EQ(sky->Raster(), &Sim().SkyImage);
  EXPECT_DOUBLE_EQ(sky->Zoom(), 100.0 * std::min(sky->viewport()->width() / 1000.0,
                                                 sky->viewport()->height() / 800.0));
}

TEST_F(MainForm, AFrameErrorAtEveryTickShowsOneBox) {
  Click("cxButton1");
  Click("cxButton2");
  TSimulationTestAccess::Stars(Sim()) = {
      {500, 400, 3, 99}};  // none of the random ones over the pixel read below
  Box(TControl::cxSpinEdit5)->SetValue(std::nullopt);
  TBoxWatch watch;
  for (int i = 0; i < 3; ++i) {
    Form->FrameTick();
    TBoxWatch::Flush();
  }
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
  // The frame drew the sky before the failing move.
  EXPECT_EQ(Sim().SkyImage.Pixel(1, 700), clBlack);
  // Once a frame has run again, the failure is news again.
  Box(TControl::cxSpinEdit5)->SetValue(5);
  Form->FrameTick();
  Box(TControl::cxSpinEdit5)->SetValue(std::nullopt);
  Form->FrameTick();
  TBoxWatch::Flush();
  EXPECT_EQ(watch.Seen.size(), 2u);
}

// A still star, alone in the sky, drawn into the views by one frame.
class Capture : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Box(TControl::cxSpinEdit5)->SetValue(0);
    Box(TControl::cxSpinEdit6)->SetValue(0);
    Click("cxButton1");
    Click("cxButton2");  // frames only when the test says so
    TSimulationTestAccess::Stars(Sim()) = {{300, 200, 10, 200}};
    Form->FrameTick();
    Camera = Find<TImageView>("camera");
    ASSERT_EQ(Sim().CameraImage.Pixel(300, 200), Grey(200));
  }

  // The client point of the camera view that shows the image pixel nearest to (x, y).
  QPoint ClientPointOf(int x, int y) const {
    QPoint best;
    int bestDistance = INT_MAX;
    for (int cx = 0; cx < Camera->viewport()->width(); ++cx)
      for (int cy = 0; cy < Camera->viewport()->height(); ++cy) {
        const int d =
            std::abs(Camera->ClientToImageX(cx) - x) + std::abs(Camera->ClientToImageY(cy) - y);
        if (d < bestDistance) bestDistance = d, best = {cx, cy};
      }
    return best;
  }

  TImageView* Camera = nullptr;
};

TEST_F(Capture, AClickOnAStarCapturesItAndTheFramesFollowIt) {
  const QPoint star = ClientPointOf(300, 200);
  QTest::mouseMove(Camera->viewport(), star);
  EXPECT_EQ(Box(TControl::hold_h)->Value(), Camera->ClientToImageX(star.x()));
  EXPECT_EQ(Box(TControl::hold_v)->Value(), Camera->ClientToImageY(star.y()));
  QTest::mouseClick(Camera->viewport(), Qt::LeftButton, {}, star);
  ASSERT_TRUE(Sim().StarHolded());
  const TPoint held{Sim().HoldedStar().X, Sim().HoldedStar().Y};

  // The star drifts; the next frame finds it, reports the error and moves the camera.
  TSimulationTestAccess::Stars(Sim())[0].X += 7;
  TSimulationTestAccess::Stars(Sim())[0].Y -= 3;
  Form->FrameTick();
  EXPECT_EQ(Box(TControl::GidErrorH)->Value(), 7);
  EXPECT_EQ(Box(TControl::GidErrorV)->Value(), -3);
  EXPECT_EQ(Box(TControl::camera_pos_h)->Value(), 8);
  EXPECT_EQ(Box(TControl::camera_pos_v)->Value(), -2);
  EXPECT_EQ(Sim().HoldedStar().X, held.X);
  EXPECT_EQ(Sim().HoldedStar().Y, held.Y);
  // The object view shows the template.
  EXPECT_EQ(Sim().ObjectImage.Width(), static_cast<int>(Sim().HoldedStar().Pixels[0].size()) - 1);
  // The camera followed: the star is where it was captured, the error is gone.
  Form->FrameTick();
  EXPECT_EQ(Box(TControl::GidErrorH)->Value(), 0);
  EXPECT_EQ(Box(TControl::GidErrorV)->Value(), 0);
  EXPECT_EQ(Box(TControl::camera_pos_h)->Value(), 8);
  EXPECT_EQ(Box(TControl::camera_pos_v)->Value(), -2);
}

TEST_F(Capture, ThePointerSetsTheHoldPointAlsoOverTheMargins) {
  // The fitted 640 x 480 image leaves margins above and below it in the camera view.
  QTest::mouseMove(Camera->viewport(), QPoint(Camera->viewport()->width() / 2, 1));
  EXPECT_LT(Box(TControl::hold_v)->Value().value_or(0), 0);
  QTest::mouseMove(Camera->viewport(),
                   QPoint(Camera->viewport()->width() - 1, Camera->viewport()->height() - 2));
  EXPECT_GE(Box(TControl::hold_v)->Value().value_or(0), 480);
  EXPECT_GE(Box(TControl::hold_h)->Value().value_or(0), 630);  // the last client column
  EXPECT_LT(Box(TControl::hold_h)->Value().value_or(0), 640);
  // The marker follows the hold point at the next frame, not before.
  const QPoint inside = ClientPointOf(400, 300);
  QTest::mouseMove(Camera->viewport(), inside);
  const auto h = static_cast<int32_t>(Box(TControl::hold_h)->Value().value_or(0));
  const auto v = static_cast<int32_t>(Box(TControl::hold_v)->Value().value_or(0));
  EXPECT_EQ(Sim().CameraImage.Pixel(h - 20, v), clBlack);
  Form->FrameTick();
  EXPECT_EQ(Sim().CameraImage.Pixel(h - 20, v), clBlue);
  // A click on black sky captures nothing.
  QTest::mouseClick(Camera->viewport(), Qt::LeftButton, {}, ClientPointOf(100, 400));
  EXPECT_FALSE(Sim().StarHolded());
}

TEST_F(Capture, InManualModeALeftClickCapturesThenZoomsARightClickOnlyZoomsOut) {
  Click("cxButton5");
  const double fitted = Camera->Zoom();
  const QPoint star = ClientPointOf(300, 200);
  QTest::mouseMove(Camera->viewport(), star);
  QTest::mouseClick(Camera->viewport(), Qt::LeftButton, {}, star);
  EXPECT_TRUE(Sim().StarHolded());
  EXPECT_GT(Camera->Zoom(), fitted);
  // Over black sky a capture would let the star go; the right click runs none.
  const double zoomed = Camera->Zoom();
  const QPoint black(2, Camera->viewport()->height() / 2);
  QTest::mouseMove(Camera->viewport(), black);
  QTest::mouseClick(Camera->viewport(), Qt::RightButton, {}, black);
  EXPECT_TRUE(Sim().StarHolded());
  EXPECT_LT(Camera->Zoom(), zoomed);
}

TEST_F(Capture, AClickOnTheViewAreasOwnCaptionCapturesOthersDoNot) {
  Box(TControl::hold_h)->SetValue(300);
  Box(TControl::hold_v)->SetValue(200);
  // The sky group's caption passes its click up to the view area; it does not count.
  QTest::mouseClick(Find<QGroupBox>("GroupBox1"), Qt::LeftButton, {}, QPoint(80, 5));
  EXPECT_FALSE(Sim().StarHolded());
  QTest::mouseClick(Find<QGroupBox>("GroupBox3"), Qt::LeftButton, {}, QPoint(200, 5));
  EXPECT_TRUE(Sim().StarHolded());
}

TEST_F(Capture, TheCaptureButtonCapturesAtTheHoldPoint) {
  Box(TControl::hold_h)->SetValue(300);
  Box(TControl::hold_v)->SetValue(200);
  Click("cxButton7");
  EXPECT_TRUE(Sim().StarHolded());
}

TEST_F(MainForm, FitButtonsOnlySwitchTheModeUntilTheNextUpdate) {
  Click("cxButton1");
  Click("cxButton2");
  auto* sky = Find<TImageView>("ImageEnView1");
  const double fitted = sky->Zoom();
  Click("cxButton4");
  EXPECT_FALSE(sky->AutoFit());
  // In manual mode a click zooms in about the point.
  QTest::mouseClick(sky->viewport(), Qt::LeftButton, {}, sky->viewport()->rect().center());
  const double zoomed = sky->Zoom();
  EXPECT_GT(zoomed, fitted);
  EXPECT_FALSE(Sim().StarHolded());
  // "Все" changes the flag only; the next frame fits again.
  Click("cxButton3");
  EXPECT_TRUE(sky->AutoFit());
  EXPECT_DOUBLE_EQ(sky->Zoom(), zoomed);
  Form->FrameTick();
  EXPECT_DOUBLE_EQ(sky->Zoom(), fitted);

  auto* camera = Find<TImageView>("camera");
  Click("cxButton5");
  EXPECT_FALSE(camera->AutoFit());
  EXPECT_TRUE(sky->AutoFit());
  Click("cxButton6");
  EXPECT_TRUE(camera->AutoFit());
}

TEST_F(MainForm, ClosingTheCameraGroupLeavesTheRunGoing) {
  Box(TControl::cxSpinEdit5)->SetValue(0);
  Box(TControl::cxSpinEdit6)->SetValue(0);
  Click("cxButton1");
  Click("cxButton2");
  auto* splitter = Find<TSplitter>("cxSplitter1");
  auto* group = Find<QWidget>("GroupBox4");
  QTest::mouseClick(splitter, Qt::LeftButton, {}, splitter->GripRect().center());
  EXPECT_FALSE(group->isVisible());
  TSimulationTestAccess::Stars(Sim()) = {{300, 200, 10, 200}};
  Box(TControl::hold_h)->SetValue(300);
  Box(TControl::hold_v)->SetValue(200);
  Form->FrameTick();
  Click("cxButton7");
  ASSERT_TRUE(Sim().StarHolded());
  TSimulationTestAccess::Stars(Sim())[0].X += 4;
  Form->FrameTick();
  EXPECT_EQ(Box(TControl::GidErrorH)->Value(), 4);
  QTest::mouseClick(splitter, Qt::LeftButton, {}, splitter->GripRect().center());
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(group->width(), 185);
}

}  // namespace
}  // namespace orvilen
