// A frame and the views' paint after it, as the window does at every tick: the frame, the three
// views' updates, and their paint, done at once here where the window's event loop would run it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>
#include <array>
#include <string>

#include "imageview.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// The sky, camera and object views at the window's designed sizes, fit mode for the first two as
// the window starts, shown offscreen.
class TWindowViews {
 public:
  explicit TWindowViews(TSimulation& sim) {
    Window_.resize(TSimulation::kSkyViewWidth + TSimulation::kObjectViewWidth + 8,
                   TSimulation::kSkyViewHeight + TSimulation::kCameraViewHeight + 8);
    const std::array<std::pair<QRect, const TRaster*>, 3> places{{
        {{0, 0, TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight}, &sim.SkyImage},
        {{0, TSimulation::kSkyViewHeight + 8, TSimulation::kCameraViewWidth,
          TSimulation::kCameraViewHeight},
         &sim.CameraImage},
        {{TSimulation::kSkyViewWidth + 8, 0, TSimulation::kObjectViewWidth,
          TSimulation::kObjectViewHeight},
         &sim.ObjectImage},
    }};
    for (size_t i = 0; i < places.size(); ++i) {
      Views_[i] = new TImageView(&Window_);
      Views_[i]->setGeometry(places[i].first);
      Views_[i]->setAutoFit(i < 2);
      Views_[i]->SetRaster(places[i].second);
    }
    Window_.show();
    QCoreApplication::processEvents();
  }
  void UpdateAndPaint() {
    for (TImageView* view : Views_) view->UpdateView();
    for (TImageView* view : Views_) view->viewport()->repaint();
  }

 private:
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

}  // namespace
}  // namespace orvilen::bench
