// The display: the sky and camera views painted in fit mode each frame, and the frames a second
// the real window delivers at a requested rate.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "imageview.h"
#include "mainform.h"
#include "modes.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// The sky and camera views at the window's designed sizes, in fit mode, shown offscreen.
class TViews {
 public:
  explicit TViews(TSimulation& sim) {
    Window_.resize(TSimulation::kSkyViewWidth,
                   TSimulation::kSkyViewHeight + TSimulation::kCameraViewHeight + 8);
    Sky_ = new TImageView(&Window_);
    Sky_->setGeometry(0, 0, TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight);
    Camera_ = new TImageView(&Window_);
    Camera_->setGeometry(0, TSimulation::kSkyViewHeight + 8, TSimulation::kCameraViewWidth,
                         TSimulation::kCameraViewHeight);
    for (TImageView* view : {Sky_, Camera_}) view->setAutoFit(true);
    Sky_->SetRaster(&sim.SkyImage);
    Camera_->SetRaster(&sim.CameraImage);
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
  QWidget Window_;
  TImageView* Sky_ = nullptr;
  TImageView* Camera_ = nullptr;
};

// The views' painting per frame; the frame itself is not timed.
void Display(benchmark::State& state, TScenario scenario) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  TViews views(run.Sim);
  views.Paint();
  for (auto _ : state) {
    state.PauseTiming();
    run.Sim.Frame();
    state.ResumeTiming();
    views.Paint();
  }
}

BENCHMARK_CAPTURE(Display, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Display, large, kLarge)->Unit(benchmark::kMicrosecond);

// Holds the star under the middle of the camera field, as a click on it would.
bool CaptureStar(TMainForm& form) {
  TPoint at;
  if (!StarPixel(form.Simulation(), &at)) return false;
  form.SetValue(TControl::hold_h, at.X);
  form.SetValue(TControl::hold_v, at.Y);
  Click(form, "cxButton7");
  return form.Simulation().StarHolded;
}

}  // namespace

void Click(TMainForm& form, const char* name) {
  if (auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

void RunEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

int RunDelivered(double seconds) {
  TMainForm form;
  form.show();
  QCoreApplication::processEvents();
  long ticks = 0;
  QObject::connect(form.FrameTimer().Timer(), &QTimer::timeout, [&ticks] { ++ticks; });
  std::printf("{\"what\": \"window\", \"seconds\": %.1f, \"delivered\": [", seconds);
  const char* separator = "";
  for (const int rate : {50, 200, 1000}) {
    form.SetValue(TControl::cxSpinEdit1, rate);
    Click(form, "cxButton1");
    RunEvents(500);  // the first frames, and the views' first layout
    ticks = 0;
    QElapsedTimer clock;
    clock.start();
    RunEvents(static_cast<int>(seconds * 1000));
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long counted = ticks;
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
  QObject::connect(form.FrameTimer().Timer(), &QTimer::timeout, [&] {
    ++frames;
    if (form.Simulation().StarHolded) ++heldFrames;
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
    if (!form.Simulation().StarHolded) CaptureStar(form);
  }
  const long last = PeakKilobytes();
  Click(form, "cxButton2");
  PrintPeakMemory("window", frames, heldFrames, first, last);
  return 0;
}

}  // namespace orvilen::bench
