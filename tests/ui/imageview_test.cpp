#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "imageview.h"
#include "orvilen/parallel.h"
#include "viewrasters.h"
#include "viewscreen.h"

namespace orvilen {
namespace {

// Red falls with the column and green with the row, so every pixel of a raster up to 256 x 256
// is unique and the brightest pixel of any block is its top-left one.
TRaster Gradient(int width, int height) {
  // Blue stays at 0x40, the mark PaintedImageRect() looks for: pixel (1, 2) is 0x40FDFE. Neither
  // side may exceed 256, for at x = 256 the term 255 - x is -1 and its set bits would spill into
  // green and blue.
  TRaster raster(width, height, clBlack);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      raster.SetPixel(x, y, 0x400000u | TColor(255 - y) << 8 | TColor(255 - x));
  return raster;
}

QRgb AsRgb(TColor color) {
  return ToPixel(color);
}

// Where a painted Gradient() raster shows: its pixels have blue 0x40, the free area's gradient
// far more.  Fails unless they form one solid rectangle.
QRect PaintedImageRect(const QImage& shown) {
  // The box grows to enclose each marked pixel, so its area equals the count only if there is no
  // hole and no stray pixel. With no marked pixel the check holds as 0 == 0 and the result is a
  // null rectangle, so a caller that needs a picture must check its size too.
  QRect box;
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (qBlue(shown.pixel(x, y)) == 0x40) {
        box |= QRect(x, y, 1, 1);
        ++count;
      }
  EXPECT_EQ(count, box.width() * box.height()) << "the image is no solid rectangle";
  return box;
}

// Holds one view for a whole test, also where a test loops over cases, so mode, zoom and scroll
// position carry over from case to case unless they are set again.
class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View = std::make_unique<TImageView>();
    // A fixed colour makes the free area predictable: its blue runs from 0xD1 up to 0xFF, far from
    // the blue of the test rasters, which is how the tests tell picture from background.
    View->SetBackground(QColor(0x99, 0xB4, 0xD1));
  }

  // The view's size for a client area of `client` without scroll bars.
  void Resize(QSize client) {
    // resize() sets the outer size, so the frame is added once for each side. Waiting for exposure
    // makes sure the layout is done before a test reads sizes.
    const int frame = 2 * View->frameWidth();
    View->resize(client + QSize(frame, frame));
    View->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
  }

  // Shows the view empty with a client area of exactly `client`.
  void Show(QSize client) {
    // Without a raster there is nothing to scroll. Bars left over from the previous case would
    // take room from the viewport, and the size check below would fail.
    View->SetGate(nullptr);
    Resize(client);
    ASSERT_EQ(View->viewport()->size(), client);
  }

  // A view of Raster in one mode, zoom and scroll position.
  struct TViewCase {
    const char* name;
    QSize image;
    QSize client;
    bool fit;
    // Per cent, used in manual mode only; the fit cases leave it at 0.
    double zoom;
    // In scroll bar units, which are pixels of the zoomed image. QScrollBar clamps the value to
    // its range, so {10000, 10000} means the far end.
    QPoint scroll;
  };
  void ShowCase(const TViewCase& c) {
    // Each step rests on the one before: the mode must stand when the gate arrives, as that is
    // when the fit happens, and the zoom sets the scroll ranges, so a position set earlier would
    // be clamped to the wrong range.
    View->setAutoFit(c.fit);
    Show(c.client);
    View->SetGate(&Gate);
    if (!c.fit) View->SetZoom(c.zoom);
    View->horizontalScrollBar()->setValue(c.scroll.x());
    View->verticalScrollBar()->setValue(c.scroll.y());
  }

  void Focus() {
    // A widget has the keyboard focus only while its window is the active one, so the activation
    // is awaited before setFocus().
    View->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(View.get()));
    View->setFocus();
    ASSERT_TRUE(View->hasFocus());
  }

  QImage Painted() const {
    // grab() renders the widget at once, so no repaint has to be awaited. The common format lets
    // images be compared with == and pixels with opaque QRgb values.
    return View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Mouse events are sent to the window, not to the viewport, so Qt picks the receiver itself and
  // keeps sending it the moves of a held button. They therefore need window coordinates, shifted
  // by the frame.
  QPoint InWindow(QPoint client) const { return View->viewport()->mapTo(View.get(), client); }
  QWindow* Window() const { return View->windowHandle(); }

  // Tests replace the contents by assignment or SetSize(); the object stays the same, so Gate goes
  // on referring to it.
  TRaster Raster;
  TRasterGate Gate{Raster};
  // Declared last and so destroyed first, while the gate and the raster it may still use exist.
  std::unique_ptr<TImageView> View;
};

// Tests that hold at any scale factor; a ctest entry runs them again at 2.
using ImageViewScale = ImageViewTest;

TEST_F(ImageViewTest, FitModeFillsTheClientAtTheLargestEqualScale) {
  struct TCase {
    QSize image;
    QSize client;
  };
  const TCase cases[] = {
      {{250, 200}, {643, 380}},  // enlarged, height limits
      {{240, 180}, {181, 183}},  // reduced, width limits
      {{256, 100}, {140, 133}},  // reduced, width limits
      {{20, 15}, {190, 150}},    // enlarged
      {{50, 50}, {50, 50}},      // exact
  };
  View->setAutoFit(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height() << " in "
                                    << c.client.width() << "x" << c.client.height());
    Raster = Gradient(c.image.width(), c.image.height());
    Show(c.client);
    View->SetGate(&Gate);
    // For 250 x 200 in 643 x 380 the ratios are 2.572 and 1.9; the smaller gives 190 %, a picture
    // of 475 x 380 and a left margin of (643 - 475) / 2 = 84.
    const double expected = 100 * std::min(double(c.client.width()) / c.image.width(),
                                           double(c.client.height()) / c.image.height());
    EXPECT_DOUBLE_EQ(View->Zoom(), expected);
    EXPECT_FALSE(View->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(View->verticalScrollBar()->isVisible());
    EXPECT_EQ(View->viewport()->size(), c.client);

    // The image spans the limiting axis and stands centred on the other.
    const QRect image = PaintedImageRect(Painted());
    const int left = image.left(), right = c.client.width() - 1 - image.right();
    const int top = image.top(), bottom = c.client.height() - 1 - image.bottom();
    EXPECT_EQ(left, (left + right) / 2) << "the left margin is half the free width, rounded down";
    EXPECT_EQ(top, (top + bottom) / 2);
    EXPECT_TRUE((left == 0 && right == 0) || (top <= 1 && bottom <= 1));
  }
}

// What paint shows at a client point is the image pixel that ClientToImageX/Y name there.
TEST_F(ImageViewTest, PaintedPixelIsTheMappedImagePixel) {
  const TViewCase cases[] = {
      {"fit reduced", {200, 150}, {90, 70}, true, 0, {}},
      {"fit reduced odd", {201, 149}, {143, 133}, true, 0, {}},
      {"fit enlarged", {20, 15}, {190, 150}, true, 0, {}},
      {"one to one centred", {50, 40}, {100, 80}, false, 100, {}},
      {"one to one scrolled", {200, 150}, {120, 100}, false, 100, {13, 9}},
      {"third", {200, 150}, {120, 100}, false, 100.0 / 3, {}},
      {"enlarged scrolled", {60, 50}, {100, 80}, false, 300, {37, 21}},
      {"125 at the end", {200, 150}, {120, 100}, false, 125, {10000, 10000}},
  };
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In a gradient the brightest pixel of a reduced block is its first, so the first column and
    // row that ClientToImageX/Y give name the very pixel shown. With other rasters that holds only
    // where nothing is reduced.
    Raster = Gradient(c.image.width(), c.image.height());
    ShowCase(c);
    const QImage shown = Painted();
    // A grab counts device pixels, so this holds at a scale of 1 only. The loops below use grab
    // positions as client coordinates and depend on it.
    ASSERT_EQ(shown.size(), View->viewport()->size());
    const QRect image = PaintedImageRect(shown);
    // Guards against a picture that is missing or tiny, with which the loops below would compare
    // next to nothing.
    ASSERT_GE(image.width() * image.height(), shown.width() * shown.height() / 4);
    for (int y = 0; y < shown.height(); ++y) {
      const int row = View->ClientToImageY(y);
      for (int x = 0; x < shown.width(); ++x) {
        const int column = View->ClientToImageX(x);
        if (!image.contains(x, y)) continue;
        ASSERT_TRUE(Raster.Contains(column, row)) << "client " << x << "," << y;
        ASSERT_EQ(shown.pixel(x, y), AsRgb(Raster.Pixel(column, row)))
            << "client " << x << "," << y << " image " << column << "," << row;
      }
    }
    // A whole image in view starts with its first column and row, and right of it and below
    // it the mapping is at or past the image's size.
    const QRect all(0, 0, shown.width(), shown.height());
    // Free columns on both sides prove that the whole width is in view; a scrolled picture may
    // start at a later column and is left out. For 50 columns centred in 100, client 25 must name
    // column 0 and client 75 column 50.
    if (c.fit || (image.left() > 0 && image.right() < all.right())) {
      EXPECT_EQ(View->ClientToImageX(image.left()), 0);
      EXPECT_GE(View->ClientToImageX(image.right() + 1), c.image.width());
    }
    if (c.fit || (image.top() > 0 && image.bottom() < all.bottom())) {
      EXPECT_EQ(View->ClientToImageY(image.top()), 0);
      EXPECT_GE(View->ClientToImageY(image.bottom() + 1), c.image.height());
    }
  }
}

// Each device pixel shows exactly the colour of the image pixel that the pair names there,
// which lies in the block that device pixel covers.
TEST_F(ImageViewScale, PointingNamesThePixelShownThere) {
  const TViewCase cases[] = {
      {"fit reduced", {200, 150}, {90, 70}, true, 0, {}},
      {"fit reduced odd", {201, 149}, {143, 133}, true, 0, {}},
      {"fit wide", {640, 48}, {181, 183}, true, 0, {}},
      {"third scrolled", {300, 250}, {70, 60}, false, 100.0 / 3, {9, 13}},
      {"one to one", {200, 150}, {120, 100}, false, 100, {13, 9}},
      {"enlarged", {60, 50}, {100, 80}, false, 300, {37, 21}},
  };
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    Raster = Speckled(c.image.width(), c.image.height(), 7);
    ShowCase(c);
    const QImage shown = RepaintedOnScreen(View->viewport());
    ASSERT_FALSE(shown.isNull());
    const double scale = View->viewport()->devicePixelRatioF();
    int compared = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        for (const double within : {0.0, 0.99}) {
          if (qBlue(shown.pixel(x, y)) >= 0x80) continue;  // the free area
          const QPointF at = PointAt(View->viewport(), x, y, within);
          const QPoint pixel = View->ClientToImage(at);
          ASSERT_TRUE(Raster.Contains(pixel.x(), pixel.y())) << "device " << x << "," << y;
          ++compared;
          ASSERT_EQ(shown.pixel(x, y), AsRgb(Raster.Pixel(pixel.x(), pixel.y())))
              << "device " << x << "," << y << " image " << pixel.x() << "," << pixel.y();
          // The pixel lies in the block whose first column and row the axes report.
          const int column = View->ClientToImageX(static_cast<int>(std::floor(at.x())));
          const int row = View->ClientToImageY(static_cast<int>(std::floor(at.y())));
          ASSERT_GE(pixel.x(), column);
          ASSERT_GE(pixel.y(), row);
          if (View->Zoom() >= 100 && scale == 1) {
            ASSERT_EQ(pixel, QPoint(column, row));
          }
        }
    EXPECT_GE(compared, 2 * 14 * 181) << "the smallest picture of the table, twice";
  }
}

// A view inside a window, at places that lie between device pixels at a fractional scale, with
// pointer events handed to the window as the window system hands them: Qt gives each to the
// widget under its position rounded to whole pixels, so the viewport's last device column and row
// reach the frame or a scroll bar.  What the window paints there is read from its backing store.
class ImageViewScaleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every pixel its own colour, so that a pixel off shows.
    Raster.SetSize(640, 480, clBlack);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        Raster.SetPixel(x, y,
                        TColor(x & 0xFF) | TColor(y & 0xFF) << 8 |
                            TColor(0x40 | (x >> 8) | (y >> 8) << 2) << 16);
    Window.resize(260, 250);
    View = new TImageView(&Window);
    View->SetBackground(QColor(0x99, 0xB4, 0xD1));
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }

  // The window's device pixels as they went to the screen.
  QImage Screen() {
    QApplication::processEvents();
    QPaintDevice* device = Window.backingStore()->paintDevice();
    EXPECT_EQ(device->devType(), int(QInternal::Image));
    return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
  }

  // A pointer event at window device pixel (x, y), given to the window.
  void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const double scale = Window.devicePixelRatioF();
    const QPointF at(x / scale, y / scale);
    QMouseEvent event(type, at, at, Window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Window.windowHandle(), &event);
  }

  TRaster Raster;
  TRasterGate Gate{Raster};
  QWidget Window;
  TImageView* View = nullptr;
};

// Along the viewport's first and last device columns and rows, and on a grid of rows and columns
// between them, every device pixel that shows an image pixel is one the pointer names there, and
// a click there is a click on the view; with the view at four places in a row, so that at a scale
// of 1.25 or 1.75 its place lies a quarter, half and three quarters of a device pixel past a
// whole one.
TEST_F(ImageViewScaleWindow, TheLastDeviceColumnsAndRowsPointAndClick) {
  struct TCase {
    const char* name;
    QPoint place;  // of the view in the window
    double zoom;   // 0: fit
    QPoint scroll;
  };
  const TCase cases[] = {
      {"fit, even place", {10, 30}, 0, {}},
      {"fit, odd place", {11, 31}, 0, {}},
      {"one to one with bars", {11, 31}, 100, {}},
      {"one to one scrolled", {10, 31}, 100, {101, 57}},
      {"one to one at the end", {11, 30}, 100, {10000, 10000}},
      {"125 at the end", {11, 31}, 125, {10000, 10000}},
      {"a third scrolled", {11, 31}, 100.0 / 3, {7, 5}},
  };
  const double scale = Window.devicePixelRatioF();
  for (const TCase& c : cases)
    for (int shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(testing::Message() << c.name << ", shifted by " << shift);
      View->setAutoFit(c.zoom == 0);
      View->setGeometry(QRect(c.place + QPoint(shift, shift), QSize(181, 183)));
      View->SetGate(&Gate);
      if (c.zoom != 0) View->SetZoom(c.zoom);
      View->horizontalScrollBar()->setValue(c.scroll.x());
      View->verticalScrollBar()->setValue(c.scroll.y());
      const QImage screen = Screen();
      QWidget* viewport = View->viewport();
      const QPoint at = viewport->mapTo(&Window, QPoint(0, 0));
      // The device pixels the viewport covers, rounded at both ends as the painter rounds.
      const int left = static_cast<int>(std::floor(at.x() * scale + 0.5));
      const int top = static_cast<int>(std::floor(at.y() * scale + 0.5));
      const int right = static_cast<int>(std::floor((at.x() + viewport->width()) * scale + 0.5));
      const int bottom = static_cast<int>(std::floor((at.y() + viewport->height()) * scale + 0.5));
      std::vector<QPoint> rim;
      for (int d = 0; d < 3; ++d)
        for (int y = top; y < bottom; ++y) {
          rim.push_back({left + d, y});
          rim.push_back({right - 1 - d, y});
        }
      for (int d = 0; d < 3; ++d)
        for (int x = left; x < right; ++x) {
          rim.push_back({x, top + d});
          rim.push_back({x, bottom - 1 - d});
        }
      for (int y = top + 3; y < bottom - 3; y += 13)
        for (int x = left + 3; x < right - 3; ++x) rim.push_back({x, y});
      for (int x = left + 3; x < right - 3; x += 13)
        for (int y = top + 3; y < bottom - 3; ++y) rim.push_back({x, y});
      QSignalSpy moved(View, &TImageView::MouseMoved);
      int compared = 0, missed = 0;
      for (const QPoint& p : rim) {
        const QRgb shown = screen.pixel(p);
        if (qBlue(shown) < 0x40 || qBlue(shown) >= 0x50) continue;  // the free area
        moved.clear();
        Send(QEvent::MouseMove, p.x(), p.y(), Qt::NoButton, Qt::NoButton);
        ++compared;
        if (moved.count() != 1) {
          if (++missed <= 5) ADD_FAILURE() << "device " << p.x() << "," << p.y() << ": no move";
          continue;
        }
        const QPoint pixel = View->ClientToImage(moved.at(0).at(1).toPointF());
        if (!Raster.Contains(pixel.x(), pixel.y()) ||
            AsRgb(Raster.Pixel(pixel.x(), pixel.y())) != shown) {
          if (++missed <= 5)
            ADD_FAILURE() << "device " << p.x() << "," << p.y() << " names " << pixel.x() << ","
                          << pixel.y();
        }
      }
      EXPECT_EQ(missed, 0) << "of " << compared;
      EXPECT_GE(compared, 2 * 180) << "the picture reaches the rims it is compared on";

      // A click on the last device column and row is the view's, and no scroll bar's.
      const QPoint scroll(View->horizontalScrollBar()->value(), View->verticalScrollBar()->value());
      const double zoom = View->Zoom();
      QSignalSpy clicked(View, &TImageView::Clicked);
      for (const QPoint& p :
           {QPoint(right - 1, (top + bottom) / 2), QPoint((left + right) / 2, bottom - 1),
            QPoint(right - 1, bottom - 1)}) {
        SCOPED_TRACE(testing::Message() << "click at device " << p.x() << "," << p.y());
        const int before = clicked.count();
        Send(QEvent::MouseMove, p.x(), p.y(), Qt::NoButton, Qt::NoButton);
        Send(QEvent::MouseButtonPress, p.x(), p.y(), Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, p.x(), p.y(), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(clicked.count(), before + 1);
        if (c.zoom != 0) {
          // The click zoomed in: back to where it was.
          View->SetZoom(zoom);
          View->horizontalScrollBar()->setValue(scroll.x());
          View->verticalScrollBar()->setValue(scroll.y());
        }
        EXPECT_EQ(QPoint(View->horizontalScrollBar()->value(), View->verticalScrollBar()->value()),
                  scroll);
      }
    }
}

// The brightest is the highest max(R, G, B), then the highest 0xRRGGBB; the colour is shown as it
// is, never mixed from several pixels.
TEST_F(ImageViewTest, ReductionShowsTheBrightestPixelOfEachBlockAsItIs) {
  View->setAutoFit(true);
  for (const TBrightestCase& c : BrightestCases()) {
    SCOPED_TRACE(c.name);
    // 4 x 2 image of two blocks, shown 2 x 1; the right block stays black.
    Raster.SetSize(4, 2, clBlack);
    // k counts the block row by row: 0 and 1 on top, 2 and 3 below. If the chosen one is 2, the
    // view must name column 2 % 2 = 0 and row 2 / 2 = 1.
    for (int k = 0; k < 4; ++k) Raster.SetPixel(k % 2, k / 2, c.block[k]);
    Show({2, 1});
    View->SetGate(&Gate);
    ASSERT_DOUBLE_EQ(View->Zoom(), 50);
    const QImage shown = Painted();
    const TColor expected = c.block[c.chosen];
    EXPECT_EQ(shown.pixel(0, 0), AsRgb(expected));
    const QPoint pixel = View->ClientToImage({0.5, 0.5});
    EXPECT_EQ(pixel, QPoint(c.chosen % 2, c.chosen / 2));
    EXPECT_EQ(View->ClientToImage({1.5, 0.5}), QPoint(2, 0)) << "an all-black block: its first";
  }
}

TEST_F(ImageViewTest, OutsideTheImageTheMappingContinuesLinearly) {
  Raster.SetSize(50, 40, clWhite);
  Show({100, 80});
  View->SetGate(&Gate);
  // One to one, centred: 25 columns and 20 rows of margin.
  const int xs[][2] = {{0, -25}, {24, -1}, {25, 0}, {74, 49}, {75, 50}, {99, 74}, {-10, -35}};
  for (const auto& [x, column] : xs) EXPECT_EQ(View->ClientToImageX(x), column) << x;
  const int ys[][2] = {{0, -20}, {19, -1}, {20, 0}, {59, 39}, {60, 40}, {200, 180}};
  // The last row is 200, far below the 80 rows of the client: 200 - 20 = 180, with no clamping to
  // the image or the view.
  for (const auto& [y, row] : ys) EXPECT_EQ(View->ClientToImageY(y), row) << y;

  // At 200 % the margin is 30 columns; truncation goes toward zero.
  Raster.SetSize(20, 10, clWhite);
  View->UpdateView();
  View->SetZoom(200);
  // The distance from the margin is halved and cut: 27 gives -3 / 2 = -1 and 73 gives 43 / 2 = 21.
  // Client 29 lies outside the picture and still names column 0, so a result of 0 does not prove
  // that the point is on the image.
  const int zoomed[][2] = {{29, 0}, {28, -1}, {27, -1}, {26, -2}, {69, 19}, {70, 20}, {73, 21}};
  for (const auto& [x, column] : zoomed) EXPECT_EQ(View->ClientToImageX(x), column) << x;

  // Scrolled: the first column in view is added; 300 % of 60 columns scrolled by 37 starts at 12.
  Raster.SetSize(60, 50, clWhite);
  View->UpdateView();
  View->SetZoom(300);
  View->horizontalScrollBar()->setValue(37);
  EXPECT_EQ(View->ClientToImageX(0), 12);
  // The first column is cut to 12 before it is added. With the uncut 37 / 3 = 12.33 the sum would
  // come to 9 instead of 8.
  EXPECT_EQ(View->ClientToImageX(-10), 8);  // trunc(-10 / 3 + 12)
  EXPECT_EQ(View->ClientToImageX(-40), -1);
}

TEST_F(ImageViewTest, ReductionKeepsSmallStarsVisible) {
  struct TCase {
    QSize image;
    QSize client;
  };
  const TCase cases[] = {
      {{1000, 800}, {180, 180}}, {{640, 480}, {181, 183}}, {{1000, 800}, {643, 380}}};
  View->setAutoFit(true);
  for (const TCase& c : cases) {
    Show(c.client);
    for (int shift = 0; shift < 7; ++shift) {
      SCOPED_TRACE(testing::Message()
                   << c.image.width() << " into " << c.client.width() << ", star at +" << shift);
      Raster.SetSize(c.image.width(), c.image.height(), clBlack);
      // The star of 2 x 2 is smaller than a block of 1000 / 180 = 5.6 columns, so picking one
      // fixed pixel per block could miss it. Seven shifts carry it across more than a whole block,
      // through every alignment of columns that matters.
      const int x = 301 + shift, y = 203 + 2 * shift;
      Raster.FillRect({x, y, x + 2, y + 2}, Grey(200));
      View->SetGate(&Gate);
      ASSERT_LT(View->Zoom(), 100);
      const QImage shown = Painted();
      int bright = 0;
      for (int py = 0; py < shown.height(); ++py)
        for (int px = 0; px < shown.width(); ++px)
          if (shown.pixel(px, py) == AsRgb(Grey(200))) ++bright;
      EXPECT_GE(bright, 1);
    }
  }
}

TEST_F(ImageViewTest, FreeAreaIsAGradientFromTheBackgroundToBlue) {
  Raster.SetSize(10, 10, clWhite);
  Show({200, 200});
  View->SetGate(&Gate);
  const QImage shown = Painted();
  const QColor top = shown.pixelColor(0, 0);
  const QColor bottom = shown.pixelColor(199, 199);
  // Taken at column 0 because the 10 x 10 image covers the centre of this row.
  const QColor middle = shown.pixelColor(0, 100);
  // The differences of the three channels are summed, so 6 leaves about two steps of rounding for
  // each.
  EXPECT_LE(std::abs(top.red() - 0x99) + std::abs(top.green() - 0xB4) + std::abs(top.blue() - 0xD1),
            6);
  EXPECT_LE(bottom.red() + bottom.green() + (255 - bottom.blue()), 6);
  EXPECT_LT(middle.red(), top.red());
  EXPECT_GT(middle.red(), bottom.red());
  EXPECT_EQ(shown.pixel(100, 100), qRgb(255, 255, 255)) << "the image in the middle";
}

TEST_F(ImageViewTest, FitModeAppliesAtTheNextUpdateAndOnResize) {
  Raster.SetSize(400, 200, clWhite);
  Show({100, 100});
  View->SetGate(&Gate);
  EXPECT_DOUBLE_EQ(View->Zoom(), 100) << "manual at first";
  EXPECT_TRUE(View->horizontalScrollBar()->isVisible());

  View->setAutoFit(true);
  EXPECT_DOUBLE_EQ(View->Zoom(), 100) << "the flag alone changes nothing";
  View->UpdateView();
  EXPECT_DOUBLE_EQ(View->Zoom(), 25);
  EXPECT_FALSE(View->horizontalScrollBar()->isVisible());

  // 400 x 200 in 200 x 300 is limited by the width, 200 / 400 = 50 %. No UpdateView() is called
  // here: the resize alone must fit.
  Resize({200, 300});
  EXPECT_DOUBLE_EQ(View->Zoom(), 50) << "a resize refits";

  View->setAutoFit(false);
  Resize({100, 100});
  EXPECT_DOUBLE_EQ(View->Zoom(), 50) << "manual mode keeps its zoom";
  EXPECT_TRUE(View->horizontalScrollBar()->isVisible());
  // At 50 % the image is 200 x 100, as high as the client. The horizontal bar takes some of that
  // height, and so the vertical bar is needed as well.
  EXPECT_TRUE(View->verticalScrollBar()->isVisible());
}

TEST_F(ImageViewTest, RefreshShowsNewPixelsWithoutRefitting) {
  Raster.SetSize(400, 200, clBlack);
  Show({100, 100});
  View->SetGate(&Gate);
  View->setAutoFit(true);
  Raster.FillRect({0, 0, 400, 200}, clWhite);
  // Same size, so just the pixels are taken up again. A fit would have given 100 / 400 = 25 %.
  View->Refresh();
  EXPECT_DOUBLE_EQ(View->Zoom(), 100) << "not an update: no fit";
  EXPECT_EQ(Painted().pixel(50, 50), qRgb(255, 255, 255)) << "the new pixels show";
  Raster.Resize(200, 200);
  View->Refresh();
  EXPECT_DOUBLE_EQ(View->Zoom(), 50) << "a resized raster is updated in full";
}

TEST_F(ImageViewTest, ManualClicksZoomAboutThePointAfterTheClick) {
  Raster = Gradient(200, 150);
  Show({120, 100});
  View->SetGate(&Gate);
  const QPoint at(70, 40);
  double zoomAtClick = 0;
  QSignalSpy clicked(View.get(), &TImageView::Clicked);
  // The lambda runs inside the emission, so it records the zoom in force at the moment of the
  // click, before the view goes on to step it.
  QObject::connect(View.get(), &TImageView::Clicked, [&] { zoomAtClick = View->Zoom(); });

  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const double before = View->Zoom();
    const int column = View->ClientToImageX(at.x()), row = View->ClientToImageY(at.y());
    QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(at));
    EXPECT_EQ(clicked.count(), step + 1);
    EXPECT_DOUBLE_EQ(zoomAtClick, before) << "the click comes before the zoom step";
    EXPECT_DOUBLE_EQ(View->Zoom(), TImageView::NextZoomIn(before));
    EXPECT_GT(View->Zoom(), before);
    // Scroll positions are whole pixels, so the image point under the pointer may move by up to a
    // column or row.
    EXPECT_NEAR(View->ClientToImageX(at.x()), column, 1);
    EXPECT_NEAR(View->ClientToImageY(at.y()), row, 1);
  }
  // One step more than went in, so that the zoom ends below the 100 % it began with.
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    const double before = View->Zoom();
    const int column = View->ClientToImageX(at.x()), row = View->ClientToImageY(at.y());
    QTest::mouseClick(Window(), Qt::RightButton, {}, InWindow(at));
    EXPECT_DOUBLE_EQ(View->Zoom(), TImageView::NextZoomOut(before));
    // Further out the image's edge comes into view and the scroll stops there.
    if (step < 2) {
      EXPECT_NEAR(View->ClientToImageX(at.x()), column, 1);
      EXPECT_NEAR(View->ClientToImageY(at.y()), row, 1);
    }
  }
  EXPECT_EQ(clicked.count(), 3) << "a right click is no click";
  EXPECT_LT(View->Zoom(), 100);
}

TEST_F(ImageViewTest, FitModeClicksOnlyReportTheClick) {
  Raster.SetSize(200, 150, clWhite);
  View->setAutoFit(true);
  Show({120, 100});
  View->SetGate(&Gate);
  const double fitted = View->Zoom();
  QSignalSpy clicked(View.get(), &TImageView::Clicked);
  QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow({60, 50}));
  QTest::mouseClick(Window(), Qt::RightButton, {}, InWindow({60, 50}));
  EXPECT_EQ(clicked.count(), 1);
  // A double click brings the widget two presses and two releases; they may count as one click
  // only.
  QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow({60, 50}));
  EXPECT_EQ(clicked.count(), 2) << "a double click clicks once";
  EXPECT_DOUBLE_EQ(View->Zoom(), fitted);
}

TEST_F(ImageViewTest, WheelZoomsTheFocusedViewUntilTheNextFit) {
  Raster.SetSize(200, 150, clWhite);
  View->setAutoFit(true);
  Show({120, 100});
  View->SetGate(&Gate);
  const double fitted = View->Zoom();
  // Sent straight to the viewport, so the event is handled before the call returns. A delta of 120
  // is one notch of a common wheel.
  const auto wheel = [&](int delta) {
    const QPointF at(60, 50);
    QWheelEvent event(at, View->viewport()->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View->viewport(), &event);
  };
  View->clearFocus();
  ASSERT_FALSE(View->hasFocus());
  wheel(120);
  EXPECT_DOUBLE_EQ(View->Zoom(), fitted) << "without the focus the wheel is not the view's";
  Focus();
  wheel(120);
  EXPECT_DOUBLE_EQ(View->Zoom(), TImageView::NextZoomIn(fitted));
  wheel(-120);
  wheel(-120);
  // The expected value repeats the same steps in the same order, since a step out need not undo a
  // step in when the start is an arbitrary fitted zoom.
  EXPECT_DOUBLE_EQ(View->Zoom(), TImageView::NextZoomOut(
                                     TImageView::NextZoomOut(TImageView::NextZoomIn(fitted))));
  View->UpdateView();
  EXPECT_DOUBLE_EQ(View->Zoom(), fitted);
}

TEST_F(ImageViewTest, LeftDragScrollsALargeImageAndIsNoClick) {
  Raster.SetSize(200, 150, clWhite);
  Show({120, 100});
  View->SetGate(&Gate);
  View->SetZoom(200);
  View->horizontalScrollBar()->setValue(50);
  View->verticalScrollBar()->setValue(40);
  QSignalSpy clicked(View.get(), &TImageView::Clicked);
  QTest::mousePress(Window(), Qt::LeftButton, {}, InWindow({60, 50}));
  QTest::mouseMove(Window(), InWindow({40, 30}));
  QTest::mouseMove(Window(), InWindow({30, 35}));
  QTest::mouseRelease(Window(), Qt::LeftButton, {}, InWindow({30, 35}));
  // The scroll follows the pointer's net way from the press, (60, 50) to (30, 35): 50 + 30 = 80
  // and 40 + 15 = 55. The detour over (40, 30) leaves no trace.
  EXPECT_EQ(View->horizontalScrollBar()->value(), 80);
  EXPECT_EQ(View->verticalScrollBar()->value(), 55);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_DOUBLE_EQ(View->Zoom(), 200);

  // An image that fits has nothing to scroll: the same gesture is a click.
  View->setAutoFit(true);
  View->UpdateView();
  QTest::mousePress(Window(), Qt::LeftButton, {}, InWindow({60, 50}));
  QTest::mouseMove(Window(), InWindow({40, 30}));
  QTest::mouseRelease(Window(), Qt::LeftButton, {}, InWindow({40, 30}));
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ImageViewTest, PointerMovesAreReportedOverTheViewAndDuringAPress) {
  Raster.SetSize(200, 150, clWhite);
  View->setAutoFit(true);
  Show({120, 100});
  View->SetGate(&Gate);
  QSignalSpy moved(View.get(), &TImageView::MouseMoved);
  QTest::mouseMove(Window(), InWindow({10, 20}));
  ASSERT_EQ(moved.count(), 1) << "moves without a button are tracked";
  EXPECT_EQ(moved.last().at(1).toPointF(), QPointF(10, 20));

  // Held, the left button keeps the moves coming beyond the view, in client coordinates.
  QTest::mousePress(Window(), Qt::LeftButton, {}, InWindow({30, 40}));
  moved.clear();
  QTest::mouseMove(Window(), InWindow({-25, 130}));
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.last().at(1).toPointF(), QPointF(-25, 130));
  // The fit is 60 %, a picture of 120 x 90 with 5 free rows above it. Client column -25 maps to
  // about -41 and client row 130 to 125 / 0.6 = 208, beyond the 150 rows of the image.
  EXPECT_LT(View->ClientToImageX(-25), 0);
  EXPECT_GE(View->ClientToImageY(130), 150);
  QSignalSpy clicked(View.get(), &TImageView::Clicked);
  QTest::mouseRelease(Window(), Qt::LeftButton, {}, InWindow({-25, 130}));
  EXPECT_EQ(clicked.count(), 0) << "released outside the view";
}

TEST_F(ImageViewTest, ManualModeScrollBarsOnlyWhenTheImageExceedsTheView) {
  Raster.SetSize(100, 40, clWhite);
  Show({120, 100});
  View->SetGate(&Gate);
  EXPECT_FALSE(View->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(View->verticalScrollBar()->isVisible());
  View->SetZoom(150);  // 150 x 60: wider only
  EXPECT_TRUE(View->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(View->verticalScrollBar()->isVisible());
  View->SetZoom(400);
  EXPECT_TRUE(View->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(View->verticalScrollBar()->isVisible());
  // The range is the zoomed size less the visible part. The viewport is asked for its size because
  // the two bars now take room from the 120 x 100 client.
  EXPECT_EQ(View->horizontalScrollBar()->maximum(), 400 - View->viewport()->width());
  EXPECT_EQ(View->verticalScrollBar()->maximum(), 160 - View->viewport()->height());
}

// A held view paints what it showed while another thread redraws and resizes the raster; the view
// touching the raster then is a race that the thread sanitizer reports.
TEST_F(ImageViewTest, HeldViewPaintsItsLastPictureUntilReleasedAndUpdated) {
  struct TCase {
    const char* name;
    bool fit;
    double zoom;
  };
  const TCase cases[] = {{"fit reduced", true, 0}, {"one to one", false, 100}, {"300", false, 300}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Raster = Gradient(200, 150);
    View->setAutoFit(c.fit);
    Show({120, 100});
    View->SetGate(&Gate);
    if (!c.fit) View->SetZoom(c.zoom);
    const QImage before = Painted();
    const QPoint pointed = View->ClientToImage({61.5, 47.5});

    TRasterGate::TLease lease = Gate.Lend();
    EXPECT_TRUE(View->Held());
    // Writes the raster while this thread updates, refreshes, scrolls and paints the view. The
    // join comes after those calls on purpose; joined earlier, the two would no longer overlap.
    std::thread worker([&] {
      Raster.FillRect({0, 0, 200, 150}, clWhite);
      Raster.Resize(300, 250);
      Raster.FillRect({0, 0, 300, 250}, clWhite);
    });
    View->UpdateView();
    View->Refresh();
    View->horizontalScrollBar()->setValue(7);
    EXPECT_EQ(Painted(), before) << "while the raster is being drawn";
    EXPECT_EQ(View->ClientToImage({61.5, 47.5}), pointed) << "the pixel still shown there";
    worker.join();
    // The raster is now finished and white, but the lease is still out, so the old picture must
    // stay: the return decides, not the end of the drawing.
    EXPECT_EQ(Painted(), before) << "drawn, but not released";

    lease.Return();
    View->UpdateView();
    const QImage after = Painted();
    EXPECT_EQ(after.pixel(60, 50), qRgb(255, 255, 255));
    if (c.fit) {
      // 300 x 250 in 120 x 100 gives 40 % on both axes; the old size would have given 60 %.
      EXPECT_DOUBLE_EQ(View->Zoom(), 40) << "the new size is fitted";
    }
  }

  // A resize while held shows the kept picture where it was, the gradient around it.
  Raster = Gradient(200, 150);
  View->setAutoFit(true);
  Show({120, 100});
  View->SetGate(&Gate);
  const QImage before = Painted();
  TRasterGate::TLease lease = Gate.Lend();
  Raster.FillRect({0, 0, 200, 150}, clWhite);
  // A new fit would enlarge the picture from 120 x 90 to 160 x 120. While the raster is lent, the
  // kept one must neither grow nor move to the new centre.
  Resize({160, 130});
  const QImage held = Painted();
  const QRect shown = PaintedImageRect(before);
  EXPECT_EQ(PaintedImageRect(held), shown);
  EXPECT_EQ(held.copy(shown), before.copy(shown));
  lease.Return();
  View->UpdateView();
  EXPECT_EQ(Painted().pixel(80, 65), qRgb(255, 255, 255));
}

// Just before the raster is lent, the view takes the pixels it was asked to show but has not
// made yet, and shows those while the raster is away.
TEST_F(ImageViewTest, ALendTakesThePixelsAskedForButNotShownYet) {
  Raster.SetSize(100, 80, clBlack);
  Show({100, 80});
  View->SetGate(&Gate);
  ASSERT_EQ(Painted().pixel(50, 40), qRgb(0, 0, 0));
  Raster.FillRect({0, 0, 100, 80}, clWhite);
  View->Refresh();  // made at the next paint
  TRasterGate::TLease lease = Gate.Lend();
  EXPECT_EQ(View->Raster(), nullptr) << "nothing to read while lent";
  // Three colours tell the outcomes apart: black would be the picture from before the refresh,
  // grey a read of the lent raster, and white is what the view took as the lease was given.
  Raster.FillRect({0, 0, 100, 80}, Grey(7));
  EXPECT_EQ(Painted().pixel(50, 40), qRgb(255, 255, 255));
  lease.Return();
  View->UpdateView();
  EXPECT_EQ(Painted().pixel(50, 40), qRgb(7, 7, 7));
}

// The focus shows on the frame, in the selection colour, and only there: the client area is the
// same with and without it.  Tab reaches the view.
TEST_F(ImageViewTest, AFocusedViewMarksItsFrame) {
  Raster = Gradient(60, 40);
  QWidget window;
  QLineEdit before(&window);
  auto* view = new TImageView(&window);
  view->SetGate(&Gate);
  view->setGeometry(10, 40, 120, 90);
  window.resize(200, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before.setFocus();
  const QColor mark = view->palette().color(QPalette::Active, QPalette::Highlight);
  // Inside it, a pixel of the selected text's colour: the clear colour is the selection's.
  const QColor inner = view->palette().color(QPalette::Active, QPalette::HighlightedText);
  const auto frameShows = [&](const QImage& whole, const QColor& colour) {
    const int w = view->frameWidth();
    const QPoint corners[] = {{0, 0}, {whole.width() - 1, whole.height() - 1}};
    for (const QPoint& p : corners)
      if (whole.pixelColor(p) != colour) return false;
    const QColor in = w >= 2 ? inner : colour;
    return whole.pixelColor(w - 1, 45) == in && whole.pixelColor(60, w - 1) == in;
  };
  ASSERT_GT(view->frameWidth(), 0);
  const QImage plain = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage plainClient = view->viewport()->grab().toImage();
  EXPECT_FALSE(frameShows(plain, mark));

  QTest::keyClick(&before, Qt::Key_Tab);
  ASSERT_TRUE(view->hasFocus()) << "Tab stops at the view";
  const QImage focused = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(frameShows(focused, mark));
  EXPECT_EQ(view->viewport()->grab().toImage(), plainClient);

  // Focused, the arrow keys scroll a zoomed view.
  view->SetZoom(300);
  const int scrolled = view->horizontalScrollBar()->value();
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_GT(view->horizontalScrollBar()->value(), scrolled);
  view->SetZoom(100);
  // And + and - zoom as the wheel does.
  QTest::keyClick(view, Qt::Key_Plus);
  EXPECT_EQ(view->Zoom(), TImageView::NextZoomIn(100));
  QTest::keyClick(view, Qt::Key_Minus);
  QTest::keyClick(view, Qt::Key_Minus);
  EXPECT_EQ(view->Zoom(), TImageView::NextZoomOut(100));
  view->SetZoom(100);

  before.setFocus();
  EXPECT_EQ(view->grab().toImage().convertToFormat(QImage::Format_RGB32), plain);
}

// A picture large enough for several cores is the same drawn on one.
TEST_F(ImageViewTest, AReductionOnSeveralCoresEqualsItOnOne) {
  Raster = Speckled(2400, 1800, 3);
  View->setAutoFit(true);
  Show({301, 233});
  const auto shown = [&](int threads) {
    // The limit outlives this call, so the former value is kept and put back for the tests that
    // follow.
    const int before = TParallel::LimitThreads(threads);
    View->SetGate(&Gate);
    const QImage picture = Painted();
    // The pixels named are compared as well as the colours: two runs could choose different pixels
    // of equal colour and still paint the same picture.
    std::vector<QPoint> picks;
    for (int y = 0; y < picture.height(); y += 3)
      for (int x = 0; x < picture.width(); ++x) picks.push_back(View->ClientToImage(QPointF(x, y)));
    TParallel::LimitThreads(before);
    View->SetGate(nullptr);
    return std::make_pair(picture, picks);
  };
  if (TParallel::Threads() < 2) GTEST_SKIP() << "one core: nothing to compare";
  EXPECT_EQ(shown(1), shown(TParallel::Threads()));
}

// Wider than any QImage can be: the view reads the rows it shows, never the whole raster at once.
TEST_F(ImageViewTest, ShowsARasterBeyondQImageLimits) {
  // At 32 bits a pixel, one row of this width has more bits than an int can count, so QImage
  // refuses it. The check below can pass a single word as the data because a null image never
  // reads it.
  const int width = (std::numeric_limits<int>::max() / 32) + 4096;
  const uint32_t word = 0;
  ASSERT_TRUE(
      QImage(reinterpret_cast<const uchar*>(&word), width, 1, QImage::Format_RGB32).isNull())
      << "past the limit";
  Raster.SetSize(width, 2, clBlack);
  const int starX = width - 3;
  Raster.SetPixel(starX, 1, Grey(200));
  View->setAutoFit(true);
  Show({180, 100});
  View->SetGate(&Gate);
  const QImage shown = Painted();
  int bright = 0;
  for (int x = 0; x < shown.width(); ++x)
    for (int y = 0; y < shown.height(); ++y)
      if (shown.pixel(x, y) == AsRgb(Grey(200))) {
        ++bright;
        EXPECT_EQ(View->ClientToImage(QPointF(x, y)), QPoint(starX, 1));
        // The axis names the first column of the block, and a block is width / 180, about 372849
        // columns. The star's block is the last one, so it starts about that far from the end; the
        // 2 leaves room for rounding.
        EXPECT_GT(View->ClientToImageX(x), width - width / 180 - 2);
      }
  EXPECT_EQ(bright, 1) << "the star in the last column of the picture, on its one row";
  EXPECT_GE(View->ClientToImageX(180), width) << "past the picture";
}

}  // namespace
}  // namespace orvilen
