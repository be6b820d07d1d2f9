// A frame and the views' paint after it, as the window does at every tick: the frame, the three
// views' updates, and their paint, done at once here where the window's event loop would run it.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "imageview.h"
#include "mainform.h"
#include "modes.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// The sky, camera and object views at the window's designed sizes, fit mode for the first two as
// the window starts, shown offscreen.
class TWindowViews {
 public:
  explicit TWindowViews(TSimulation& sim)
      : Gates_{TRasterGate(sim.SkyImage), TRasterGate(sim.CameraImage),
               TRasterGate(sim.ObjectImage)} {
    Window_.resize(TSimulation::kSkyViewWidth + TSimulation::kObjectViewWidth + 8,
                   TSimulation::kSkyViewHeight + TSimulation::kCameraViewHeight + 8);
    const std::array<QRect, 3> places{{
        {0, 0, TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight},
        {0, TSimulation::kSkyViewHeight + 8, TSimulation::kCameraViewWidth,
         TSimulation::kCameraViewHeight},
        {TSimulation::kSkyViewWidth + 8, 0, TSimulation::kObjectViewWidth,
         TSimulation::kObjectViewHeight},
    }};
    for (size_t i = 0; i < places.size(); ++i) {
      Views_[i] = new TImageView(&Window_);
      Views_[i]->setGeometry(places[i]);
      Views_[i]->setAutoFit(i < 2);
      Views_[i]->SetGate(&Gates_[i]);
    }
    Window_.show();
    QCoreApplication::processEvents();
  }
  void UpdateAndPaint() {
    for (TImageView* view : Views_) view->UpdateView();
    for (TImageView* view : Views_) view->viewport()->repaint();
  }

 private:
  std::array<TRasterGate, 3> Gates_;
  QWidget Window_;
  std::array<TImageView*, 3> Views_{};
};

void FrameAndDisplay(benchmark::State& state, TScenario scenario) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  TWindowViews views(run.Sim);
  views.UpdateAndPaint();
  for (auto _ : state) {
    run.Sim.Frame();
    views.UpdateAndPaint();
  }
  if (!run.StillHeld(&why)) state.SkipWithError(why.c_str());
}

BENCHMARK_CAPTURE(FrameAndDisplay, default, kDefault)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FrameAndDisplay, large, kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime();

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int RunWindowLoad(double seconds) {
  std::printf("{\"what\": \"window load\", \"seconds\": %.1f, \"runs\": [", seconds);
  const char* separator = "";
  struct TLoad {
    TScenario Scenario;
    bool Guiding;
  };
  for (const TLoad& load : {TLoad{kDefault, false}, TLoad{kDefault, true}, TLoad{kLarge, true}}) {
    const TScenario& scenario = load.Scenario;
    TMainForm form;
    form.show();
    QCoreApplication::processEvents();
    form.SetValue(TControl::cxSpinEdit1, 50);
    form.SetValue(TControl::cxSpinEdit2, scenario.Stars);
    form.SetValue(TControl::cxSpinEdit3, scenario.SkyWidth);
    form.SetValue(TControl::cxSpinEdit4, scenario.SkyHeight);
    form.SetValue(TControl::camera_h, scenario.CameraWidth);
    form.SetValue(TControl::camera_v, scenario.CameraHeight);
    // The simulation is read only between frames: a heavy one runs on the worker, and the ticks
    // that come meanwhile are dropped, so the frames are counted by the simulation's own number.
    auto idle = [&form]() -> TSimulation& {
      while (form.FrameRunner().Running()) Wait(1);
      return form.Simulation();
    };
    if (auto* start = form.findChild<QAbstractButton*>(QStringLiteral("cxButton1"))) start->click();
    Wait(500);
    // A star under the camera's middle held, caught again when lost, as a user would.
    auto hold = [&form, &idle] {
      TPoint at;
      if (!StarPixel(idle(), &at, 3)) return;
      form.SetValue(TControl::hold_h, at.X);
      form.SetValue(TControl::hold_v, at.Y);
      form.Simulation().CaptureAtHoldPoint();
    };
    if (load.Guiding) hold();
    Wait(200);
    const int64_t firstFrame = idle().FrameNumber();
    long heldChecks = 0, held = 0;
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000)) {
      Wait(100);
      ++heldChecks;
      const bool holding = idle().StarHolded();
      if (holding) ++held;
      if (load.Guiding && !holding) hold();
    }
    const int64_t frames = idle().FrameNumber() - firstFrame;
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double used = ProcessCpuSeconds() - cpu;
    if (auto* stop = form.findChild<QAbstractButton*>(QStringLiteral("cxButton2"))) stop->click();
    idle();
    std::printf(
        "%s{\"scenario\": \"%s\", \"guiding\": %s, \"requested_fps\": 50, "
        "\"delivered_fps\": %.2f, \"cpu_percent\": %.1f, \"held_share\": %.2f}",
        separator, scenario.Name, load.Guiding ? "true" : "false",
        static_cast<double>(frames) / elapsed, 100.0 * used / elapsed,
        heldChecks ? static_cast<double>(held) / heldChecks : 0.0);
    separator = ", ";
    std::fflush(stdout);
  }
  std::printf("]}\n");
  return 0;
}

}  // namespace orvilen::bench
