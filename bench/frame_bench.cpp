// Whole frames of the simulation, and the memory floor: the bytes a frame must write.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scenario.h"

namespace orvilen::bench {
namespace {

void Frame(benchmark::State& state, TScenario scenario) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    run.Sim.Frame();
    benchmark::DoNotOptimize(run.Sim.CameraImage.Bits());
    benchmark::ClobberMemory();
  }
  if (!run.StillHeld(&why)) state.SkipWithError(why.c_str());
  state.counters["sky_px"] = static_cast<double>(scenario.SkyWidth) * scenario.SkyHeight;
}

// The sky written once with std::fill, the camera image and the capture frame each written once
// with std::memcpy, row by row out of the sky, as a frame must at the least.
void Floor(benchmark::State& state, TScenario scenario) {
  const size_t skyWidth = static_cast<size_t>(scenario.SkyWidth);
  const size_t width = static_cast<size_t>(scenario.CameraWidth);
  const size_t height = static_cast<size_t>(scenario.CameraHeight);
  std::vector<uint32_t> sky(skyWidth * static_cast<size_t>(scenario.SkyHeight));
  std::vector<uint32_t> camera(width * height), frame(width * height);
  uint32_t value = 0xFF000000u;
  for (auto _ : state) {
    std::fill(sky.begin(), sky.end(), value++);
    for (size_t y = 1; y < height; ++y)
      std::memcpy(&camera[y * width + 1], &sky[y * skyWidth + 1], (width - 1) * sizeof(uint32_t));
    for (size_t y = 1; y < height; ++y)
      std::memcpy(&frame[y * width + 1], &sky[y * skyWidth + 1], (width - 1) * sizeof(uint32_t));
    benchmark::DoNotOptimize(sky.data());
    benchmark::DoNotOptimize(camera.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(Frame, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, large, kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, growth, kGrowth)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large, kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvilen::bench
