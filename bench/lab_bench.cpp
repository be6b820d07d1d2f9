// The guiding lab's cost: frames of the fast mode (only what guiding reads is drawn) with the
// lab off and on, for the frames a second of each; the reader takes the ratios.
//   still: the lab runs with every error at 0: its own cost alone, beside the designed frame
//   model: the whole mount model, so the field moves every frame as a real mount's does and the
//          pixels kept between frames save less; beside the same still designed frame
//   moving: the designed frame with the camera's place stepped by a pixel every frame, as a user
//           or the designed guiding moves it: what a moving field costs without the lab
#include <benchmark/benchmark.h>

#include <string>

#include "scenario.h"

namespace orvilen::bench {
namespace {

enum class TLab { Off, OffMoving, OnStill, On };

// On: every part of the mount's model and a guide algorithm with history, small enough that
// the held star stays held.
void LabFastFrames(benchmark::State& state, TScenario scenario, TLab lab) {
  TRun run;
  run.Sim.Lab.Settings.On = lab == TLab::OnStill || lab == TLab::On;
  if (lab == TLab::On) {
    lab::TLabSettings& s = run.Sim.Lab.Settings;
    s.On = true;
    s.Optics = {1000, 5};
    s.Mount.PeriodicError[0] = {1.5, 60, 0};
    s.Mount.PeriodicError[1] = {0.5, 30, 20};
    s.Mount.PolarErrorArcmin = 2;
    s.Mount.SeeingArcsec = 0.5;
    s.Mount.WalkArcsecPerRootS = 0.05;
    s.Mount.BumpArcsec = 1;
    s.Mount.BumpIntervalS = 30;
    s.Mount.CameraAngleDeg = 10;
    s.Mount.BacklashArcsec = 2;
    s.Mount.GuideRate = 0.5;
    s.Guider.Algorithm = lab::TGuideAlgorithm::Hysteresis;
    s.Guider.AggressivenessPct = 70;
    s.Guider.HysteresisPct = 10;
  }
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  run.Sim.DrawOnlyWhatGuidingReads(true);
  int64_t step = 0;
  for (auto _ : state) {
    if (lab == TLab::OffMoving) {
      const int64_t h = *run.Controls.CommittedValue(TControl::camera_pos_h);
      run.Controls.SetValue(TControl::camera_pos_h, h + ((step++ & 2) ? 1 : -1));
    }
    run.Sim.Frame();
    benchmark::ClobberMemory();
  }
  if (!run.StillHeld(&why)) state.SkipWithError(why.c_str());
  state.SetItemsProcessed(state.iterations());  // frames: items_per_second is frames a second
}

#define LAB_BENCH(name, scenario, lab)                        \
  BENCHMARK_CAPTURE(LabFastFrames, name, scenario, TLab::lab) \
      ->Unit(benchmark::kMicrosecond)                         \
      ->UseRealTime()
LAB_BENCH(default_off, kDefault, Off);
LAB_BENCH(default_off_moving, kDefault, OffMoving);
LAB_BENCH(default_on_still, kDefault, OnStill);
LAB_BENCH(default_on_model, kDefault, On);
LAB_BENCH(large_off, kLarge, Off);
LAB_BENCH(large_off_moving, kLarge, OffMoving);
LAB_BENCH(large_on_still, kLarge, OnStill);
LAB_BENCH(large_on_model, kLarge, On);
#undef LAB_BENCH

}  // namespace
}  // namespace orvilen::bench
