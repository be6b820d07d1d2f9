// The anchor of the usual way: the same frame drawn with Qt's raster engine, QPainter on QImage,
// as a competent Qt developer would write it: one fill of the sky, disks without a stroke,
// unscaled drawImage where the copy is a blit (source column i to destination column i), only the
// border that the blit leaves filled in the camera image and the capture frame, and the capture
// frame kept from one capture to the next and read through scanLine.  It runs on the star
// field, held object and camera of a set-up TRun, and moves the stars with the core's own
// MoveStars.
//
// QPainterFrameUntuned is the first version of this anchor, kept to show what the choices above
// are worth: it fills the sky twice, strokes every disk with a pen, fills the camera image and
// the capture frame whole before copying into them with a scaled drawImage, and makes a new
// capture frame at every capture and reads it with pixel().
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <string>
#include <vector>

#include "orvilen/stars.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// Not a pixel of any RGB32 image, whose alpha is always 0xff.
constexpr QRgb kOutside = 0;

class TQtFrame {
 public:
  TQtFrame(const TRun& run, bool fair)
      : Fair_(fair),
        Scenario_(run.Scenario),
        Sky_(run.Scenario.SkyWidth, run.Scenario.SkyHeight, QImage::Format_RGB32),
        Camera_(run.Scenario.CameraWidth, run.Scenario.CameraHeight, QImage::Format_RGB32),
        Object_(TSimulation::kObjectViewWidth, TSimulation::kObjectViewHeight,
                QImage::Format_RGB32),
        Background_(QColor(0x99, 0xB4, 0xD1)),
        Stars_(run.Sim.Stars()),
        Random_(run.Sim.Random()),
        CameraLeft_(Committed(run.Controls, TControl::camera_pos_h)),
        CameraTop_(Committed(run.Controls, TControl::camera_pos_v)),
        HoldH_(Committed(run.Controls, TControl::hold_h)),
        HoldV_(Committed(run.Controls, TControl::hold_v)),
        HeldX_(run.Sim.HoldedStar().X),
        HeldY_(run.Sim.HoldedStar().Y),
        Holded_(run.Sim.StarHolded()) {
    for (const auto& row : run.Sim.HoldedStar().Pixels) {
      Template_.emplace_back();
      for (TColor cell : row) Template_.back().push_back(cell ? ToPixel(cell) : 0);
    }
  }

  void Frame() {
    DrawSky();
    orvilen::MoveStars(Stars_, 0, 20, Random_, Scenario_.SkyWidth, Scenario_.SkyHeight);
    DrawCamera();
    GuideStep();
  }
  bool Holded() const { return Holded_; }
  const QImage& Camera() const { return Camera_; }

 private:
  void DrawSky() {
    if (Fair_) return DrawSkyFair();
    Sky_.fill(Background_);
    QPainter painter(&Sky_);
    painter.fillRect(1, 1, Sky_.width() - 1, Sky_.height() - 1, Qt::black);
    QColor last = Qt::black;
    for (const TStar& star : Stars_) {
      last = QColor(star.Brightness, star.Brightness, star.Brightness);
      painter.setPen(last);
      painter.setBrush(last);
      painter.drawEllipse(QPoint(star.X, star.Y), star.Radius, star.Radius);
    }
    painter.setPen(last);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(CameraLeft_, CameraTop_, Scenario_.CameraWidth - 1,
                     Scenario_.CameraHeight - 1);
  }

  void DrawSkyFair() {
    const int w = Sky_.width(), h = Sky_.height();
    Sky_.fill(Qt::black);
    QPainter painter(&Sky_);
    painter.fillRect(0, 0, w, 1, Background_);
    painter.fillRect(0, 1, 1, h - 1, Background_);
    painter.setPen(Qt::NoPen);
    QColor last = Qt::black;
    for (const TStar& star : Stars_) {
      last = QColor(star.Brightness, star.Brightness, star.Brightness);
      painter.setBrush(last);
      painter.drawEllipse(
          QRect(star.X - star.Radius, star.Y - star.Radius, 2 * star.Radius, 2 * star.Radius));
    }
    painter.setPen(last);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(CameraLeft_, CameraTop_, Scenario_.CameraWidth - 1,
                     Scenario_.CameraHeight - 1);
  }

  // The shrinking copy of w x h sky pixels into (w - 1) x (h - 1) drops the last column and row:
  // an unscaled blit of the first (w - 1) x (h - 1).  Only a source cut at the sky's edge scales.
  void Blit(QPainter& painter, int w, int h, const QRect& source) {
    if (Fair_ && source.width() == w && source.height() == h)
      painter.drawImage(QPoint(1, 1), Sky_, QRect(source.x(), source.y(), w - 1, h - 1));
    else
      painter.drawImage(QRect(1, 1, w - 1, h - 1), Sky_, source);
  }

  // Whether the blit from `source` writes every pixel but the top row and the left column: from a
  // source inside the sky it does, and only that border needs the background.
  bool BlitCoversRest(const QRect& source) const { return Fair_ && Sky_.rect().contains(source); }
  static void FillBorder(QPainter& painter, const QImage& image, const QColor& color) {
    painter.fillRect(0, 0, image.width(), 1, color);
    painter.fillRect(0, 1, 1, image.height() - 1, color);
  }

  void DrawCamera() {
    const int w = Camera_.width(), h = Camera_.height();
    const QRect source(CameraLeft_, CameraTop_, w, h);
    const bool border = BlitCoversRest(source);
    if (!border) Camera_.fill(Background_);
    QPainter painter(&Camera_);
    if (border) FillBorder(painter, Camera_, Background_);
    Blit(painter, w, h, source);
    painter.setPen(QPen(Qt::blue, 5));
    painter.drawLine(HoldH_ - 50, HoldV_, HoldH_ - 5, HoldV_);
    painter.drawLine(HoldH_ + 50, HoldV_, HoldH_ + 5, HoldV_);
    painter.drawLine(HoldH_, HoldV_ - 50, HoldH_, HoldV_ - 5);
    painter.drawLine(HoldH_, HoldV_ + 50, HoldH_, HoldV_ + 5);
  }

  QRgb At(const QImage& image, int x, int y) const {
    if (!image.valid(x, y)) return kOutside;
    if (!Fair_) return image.pixel(x, y);
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
  }

  bool RowHas(const QImage& image, int y, int x1, int x2, QRgb c) const {
    if (Fair_) {
      if (y < 0 || y >= image.height()) return false;
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = std::max(x1, 0); x <= std::min(x2, image.width() - 1); ++x)
        if (row[x] == c) return true;
      return false;
    }
    for (int x = x1; x <= x2; ++x)
      if (At(image, x, y) == c) return true;
    return false;
  }
  bool ColumnHas(const QImage& image, int x, int y1, int y2, QRgb c) const {
    for (int y = y1; y <= y2; ++y)
      if (At(image, x, y) == c) return true;
    return false;
  }

  bool Capture(int px, int py) {
    const int w = Scenario_.CameraWidth, h = Scenario_.CameraHeight;
    if (!Fair_ || Frame_.size() != QSize(w, h)) Frame_ = QImage(w, h, QImage::Format_RGB32);
    QImage& frame = Frame_;
    {
      const int right = std::min(Sky_.width(), CameraLeft_ + w);
      const int bottom = std::min(Sky_.height(), CameraTop_ + h);
      const QRect source(CameraLeft_, CameraTop_, right - CameraLeft_, bottom - CameraTop_);
      const bool border = BlitCoversRest(source);
      if (!border) frame.fill(Qt::white);
      QPainter painter(&frame);
      if (border) FillBorder(painter, frame, Qt::white);
      Blit(painter, w, h, source);
    }
    Template_.clear();
    const QRgb c = At(frame, px, py);
    if (c == kOutside || c == qRgb(0, 0, 0)) return false;
    int left = px, top = py, right = px, bottom = py;
    for (bool moved = true; moved;) {
      const bool t = RowHas(frame, top, left, right, c);
      const bool r = ColumnHas(frame, right, top, bottom, c);
      const bool b = RowHas(frame, bottom, left, right, c);
      const bool l = ColumnHas(frame, left, top, bottom, c);
      moved = false;
      if (t && top > 0) --top, moved = true;
      if (r && right < w) ++right, moved = true;
      if (b && bottom < h) ++bottom, moved = true;
      if (l && left > 0) --left, moved = true;
    }
    Template_.assign(bottom - top + 1, std::vector<QRgb>(right - left + 1, 0));
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x)
        if (At(frame, x, y) == c) Template_[y - top][x - left] = c;
    HeldX_ = left;
    HeldY_ = top;
    return true;
  }

  void GuideStep() {
    if (!Holded_) return;
    const int x0 = HeldX_, y0 = HeldY_;
    const int rows = static_cast<int>(Template_.size());
    const int columns = rows > 0 ? static_cast<int>(Template_[0].size()) : 0;
    Holded_ = Capture(x0 + (columns - 1) / 2, y0 + (rows - 1) / 2);
    CameraLeft_ += HeldX_ - x0;
    CameraTop_ += HeldY_ - y0;
    HeldX_ = x0;
    HeldY_ = y0;
    DrawHoldedView();
  }

  void DrawHoldedView() {
    const int rows = static_cast<int>(Template_.size());
    const int columns = rows > 0 ? static_cast<int>(Template_[0].size()) : 0;
    if (rows > 1 && columns > 1 && (Object_.width() != columns - 1 || Object_.height() != rows - 1))
      Object_ = Object_.scaled(columns - 1, rows - 1);
    Object_.fill(Background_);
    {
      QPainter painter(&Object_);
      painter.fillRect(1, 1, Object_.width() - 1, Object_.height() - 1, Qt::black);
    }
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r)
        if (Object_.valid(c + 1, r + 1))
          Object_.setPixel(c + 1, r + 1, Template_[r][c] ? Template_[r][c] : qRgb(0, 0, 0));
  }

  bool Fair_;
  TScenario Scenario_;
  QImage Sky_, Camera_, Object_, Frame_;
  QColor Background_;
  TStars Stars_;
  TRandom Random_;
  int CameraLeft_, CameraTop_, HoldH_, HoldV_, HeldX_, HeldY_;
  bool Holded_;
  std::vector<std::vector<QRgb>> Template_;
};

void RunQtFrame(benchmark::State& state, TScenario scenario, bool fair) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  TQtFrame qt(run, fair);
  qt.Frame();
  for (auto _ : state) {
    qt.Frame();
    benchmark::DoNotOptimize(qt.Camera().constBits());
    benchmark::ClobberMemory();
  }
  if (!qt.Holded()) state.SkipWithError("the held star was lost");
}

void QPainterFrame(benchmark::State& state, TScenario scenario) {
  RunQtFrame(state, scenario, true);
}
void QPainterFrameUntuned(benchmark::State& state, TScenario scenario) {
  RunQtFrame(state, scenario, false);
}

BENCHMARK_CAPTURE(QPainterFrame, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QPainterFrame, large, kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QPainterFrameUntuned, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QPainterFrameUntuned, large, kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvilen::bench
