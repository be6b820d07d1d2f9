// The display: the sky and camera views painted in fit mode each frame, and the frames a second
// the real window delivers at a requested rate.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageview.h"
#include "mainform.h"
#include "modes.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// The sky and camera views at the window's designed sizes, in fit mode, shown offscreen.
class TViews {
 public:
  explicit TViews(TSimulation& sim) : SkyGate_(sim.SkyImage), CameraGate_(sim.CameraImage) {
    Window_.resize(TSimulation::kSkyViewWidth,
                   TSimulation::kSkyViewHeight + TSimulation::kCameraViewHeight + 8);
    Sky_ = new TImageView(&Window_);
    Sky_->setGeometry(0, 0, TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight);
    Camera_ = new TImageView(&Window_);
    Camera_->setGeometry(0, TSimulation::kSkyViewHeight + 8, TSimulation::kCameraViewWidth,
                         TSimulation::kCameraViewHeight);
    for (TImageView* view : {Sky_, Camera_}) view->setAutoFit(true);
    Sky_->SetGate(&SkyGate_);
    Camera_->SetGate(&CameraGate_);
    Window_.show();
    QCoreApplication::processEvents();
  }
  // What the window does after a frame, with the paint that follows it done at once.
  void Paint() {
    Sky_->UpdateView();
    Camera_->UpdateView();
    Sky_->viewport()->repaint();
    Camera_->viewport()->repaint();
  }

 private:
  TRasterGate SkyGate_;
  TRasterGate CameraGate_;
  QWidget Window_;
  TImageView* Sky_ = nullptr;
  TImageView* Camera_ = nullptr;
};

// The former fitted view, kept as the yardstick of the shrink: the whole raster wrapped, each
// screen pixel the brightest of its block channel by channel (a blend of up to three pixels, at
// device-independent resolution), scalar over the columns, SSE2 over the rows.
class TChannelMaxView : public QWidget {
 public:
  TChannelMaxView(const TRaster& raster, QWidget* parent) : QWidget(parent), Raster_(raster) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int w = Raster_.Width(), h = Raster_.Height();
    const double zoom = std::min(double(width()) / w, double(height()) / h);
    const int shownW = static_cast<int>(std::ceil(w * zoom - 1e-6));
    const int shownH = static_cast<int>(std::ceil(h * zoom - 1e-6));
    const QPoint at((width() - shownW) / 2, (height() - shownH) / 2);
    const QImage source(reinterpret_cast<const uchar*>(Raster_.Bits()), w, h, w * 4,
                        QImage::Format_RGB32);
    Build(source, shownW, shownH);
    painter.drawImage(at, Shown_);
    QLinearGradient gradient(0, 0, 0, std::max(1, height() - 1));
    gradient.setColorAt(0, QColor(0x99, 0xB4, 0xD1));
    gradient.setColorAt(1, QColor(0, 0, 255));
    const QBrush brush(gradient);
    painter.fillRect(QRect(0, 0, width(), at.y()), brush);
    painter.fillRect(QRect(0, at.y() + shownH, width(), height() - at.y() - shownH), brush);
    painter.fillRect(QRect(0, at.y(), at.x(), shownH), brush);
    painter.fillRect(QRect(at.x() + shownW, at.y(), width() - at.x() - shownW, shownH), brush);
  }

 private:
  static uint32_t MaxChannels(uint32_t a, uint32_t b) {
    return 0xFF000000u | std::max(a & 0xFF0000u, b & 0xFF0000u) |
           std::max(a & 0xFF00u, b & 0xFF00u) | std::max(a & 0xFFu, b & 0xFFu);
  }
  static void MaxPixels(uint32_t* acc, const uint32_t* next, size_t count) {
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
      auto* a = reinterpret_cast<__m128i*>(acc + k);
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + k));
      _mm_storeu_si128(a, _mm_max_epu8(_mm_loadu_si128(a), b));
    }
#endif
    for (; k < count; ++k) acc[k] = MaxChannels(acc[k], next[k]);
  }

  void Build(const QImage& source, int width, int height) {
    const int w = source.width(), h = source.height();
    if (Shown_.size() != QSize(width, height)) Shown_ = QImage(width, height, QImage::Format_RGB32);
    const auto first = [](int d, int image, int shown) {
      return static_cast<int>(static_cast<int64_t>(d) * image / shown);
    };
    Columns_.resize(static_cast<size_t>(width) + 1);
    for (int i = 0; i <= width; ++i) Columns_[i] = first(i, w, width);
    RowMax_.resize(static_cast<size_t>(w));
    for (int j = 0; j < height; ++j) {
      const int r0 = first(j, h, height);
      const int r1 = std::max(r0 + 1, first(j + 1, h, height));
      const auto* row = reinterpret_cast<const uint32_t*>(source.constScanLine(r0));
      if (r1 - r0 > 1) {
        std::memcpy(RowMax_.data(), row, static_cast<size_t>(w) * 4);
        for (int r = r0 + 1; r < r1; ++r)
          MaxPixels(RowMax_.data(), reinterpret_cast<const uint32_t*>(source.constScanLine(r)),
                    static_cast<size_t>(w));
        row = RowMax_.data();
      }
      auto* out = reinterpret_cast<uint32_t*>(Shown_.scanLine(j));
      for (int i = 0; i < width; ++i) {
        const int c0 = Columns_[i];
        const int c1 = std::max(c0 + 1, Columns_[i + 1]);
        uint32_t pixel = row[c0];
        for (int c = c0 + 1; c < c1; ++c) pixel = MaxChannels(pixel, row[c]);
        out[i] = pixel;
      }
    }
  }

  const TRaster& Raster_;
  QImage Shown_;
  std::vector<int> Columns_;
  std::vector<uint32_t> RowMax_;
};

// The two views painted the former way, at the same places.
class TChannelMaxViews {
 public:
  explicit TChannelMaxViews(TSimulation& sim) {
    Window_.resize(TSimulation::kSkyViewWidth,
                   TSimulation::kSkyViewHeight + TSimulation::kCameraViewHeight + 8);
    Sky_ = new TChannelMaxView(sim.SkyImage, &Window_);
    Sky_->setGeometry(0, 0, TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight);
    Camera_ = new TChannelMaxView(sim.CameraImage, &Window_);
    Camera_->setGeometry(0, TSimulation::kSkyViewHeight + 8, TSimulation::kCameraViewWidth,
                         TSimulation::kCameraViewHeight);
    Window_.show();
    QCoreApplication::processEvents();
  }
  void Paint() {
    Sky_->repaint();
    Camera_->repaint();
  }

 private:
  QWidget Window_;
  TChannelMaxView* Sky_ = nullptr;
  TChannelMaxView* Camera_ = nullptr;
};

// The views' painting per frame; the frame itself is not timed.
template <typename Views>
void DisplayWith(benchmark::State& state, TScenario scenario) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  Views views(run.Sim);
  views.Paint();
  for (auto _ : state) {
    state.PauseTiming();
    run.Sim.Frame();
    state.ResumeTiming();
    views.Paint();
  }
}

void Display(benchmark::State& state, TScenario scenario) {
  DisplayWith<TViews>(state, scenario);
}
void DisplayChannelMax(benchmark::State& state, TScenario scenario) {
  DisplayWith<TChannelMaxViews>(state, scenario);
}

BENCHMARK_CAPTURE(Display, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Display, large, kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayChannelMax, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DisplayChannelMax, large, kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace

void Click(TMainForm& form, const char* name) {
  if (auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

void RunEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Holds the star under the middle of the camera field, as a click on it would.
bool CaptureStar(TMainForm& form) {
  TPoint at;
  if (!StarPixel(form.Simulation(), &at)) return false;
  form.SetValue(TControl::hold_h, at.X);
  form.SetValue(TControl::hold_v, at.Y);
  Click(form, "cxButton7");
  return form.Simulation().StarHolded();
}

int RunDelivered(double seconds) {
  TMainForm form;
  form.show();
  QCoreApplication::processEvents();
  std::printf("{\"what\": \"window\", \"seconds\": %.1f, \"delivered\": [", seconds);
  const char* separator = "";
  for (const int rate : {50, 200, 1000}) {
    form.SetValue(TControl::cxSpinEdit1, rate);
    Click(form, "cxButton1");
    RunEvents(500);  // the first frames, and the views' first layout
    // Frames that ran, not ticks: a tick that runs no frame delivers nothing.
    const int64_t first = form.Simulation().FrameNumber();
    QElapsedTimer clock;
    clock.start();
    RunEvents(static_cast<int>(seconds * 1000));
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long counted = static_cast<long>(form.Simulation().FrameNumber() - first);
    Click(form, "cxButton2");
    std::printf("%s{\"requested_fps\": %d, \"frames\": %ld, \"delivered_fps\": %.2f}", separator,
                rate, counted, static_cast<double>(counted) / elapsed);
    separator = ", ";
  }
  std::printf("]}\n");
  return 0;
}

int RunWindowMemory(double seconds) {
  TMainForm form;
  form.show();
  QCoreApplication::processEvents();
  long frames = 0, heldFrames = 0;
  QObject::connect(&form.FrameTimer(), &TPreciseFrameTimer::Tick, [&] {
    ++frames;
    if (form.Simulation().StarHolded()) ++heldFrames;
  });
  Click(form, "cxButton1");
  while (frames < 1) RunEvents(5);
  // A star under the middle of the field, caught again whenever it is lost, as a user would.
  CaptureStar(form);
  RunEvents(50);
  const long first = PeakKilobytes();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < static_cast<qint64>(seconds * 1000)) {
    RunEvents(100);
    if (!form.Simulation().StarHolded()) CaptureStar(form);
  }
  const long last = PeakKilobytes();
  Click(form, "cxButton2");
  PrintPeakMemory("window", frames, heldFrames, first, last);
  return 0;
}

}  // namespace orvilen::bench
