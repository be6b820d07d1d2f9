// Whole frames of the simulation, and the floors: the bytes a frame must write, by the fastest
// ways of writing them on one core and on the threads the frame itself uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orvilen/kernels.h"
#include "orvilen/parallel.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

// `whole`: every frame drawn whole, as if nothing were kept from the frame before.
void RunFrames(benchmark::State& state, TScenario scenario, bool whole) {
  TRun run;
  std::string why;
  if (!run.Setup(scenario, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    if (whole) run.Sim.ForgetKeptPixels();
    run.Sim.Frame();
    benchmark::DoNotOptimize(std::as_const(run.Sim.CameraImage).Bits());
    benchmark::ClobberMemory();
  }
  if (!run.StillHeld(&why)) state.SkipWithError(why.c_str());
  state.counters["sky_px"] = static_cast<double>(scenario.SkyWidth) * scenario.SkyHeight;
  state.counters["threads"] = TParallel::Threads();
}

void Frame(benchmark::State& state, TScenario scenario) {
  RunFrames(state, scenario, false);
}
void FrameWhole(benchmark::State& state, TScenario scenario) {
  RunFrames(state, scenario, true);
}

// How the floor writes its bytes: through the cache with the compiler's own loops (std::fill,
// std::memcpy) or with the processor's string stores (rep stos, rep movs); or around the cache
// with the program's own streamed kernels, 128 bits (Stream) or 256 bits (Stream256) at a time.
enum class TWrite { Fill, RepStos, Stream, Stream256 };

// The streamed ways are the kernels the frame itself streams with.
const kernels::TKernels* StreamKernels(TWrite how) {
  const kernels::TVariant variant =
      how == TWrite::Stream256 ? kernels::TVariant::Avx2 : kernels::TVariant::Sse2;
  return kernels::Supported(variant) ? &kernels::Of(variant) : nullptr;
}

void FillWords(TWrite how, uint32_t* to, size_t count, uint32_t value) {
#if defined(__x86_64__)
  if (how == TWrite::RepStos) {
    asm volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return;
  }
#endif
  if (how == TWrite::Stream || how == TWrite::Stream256) {
    StreamKernels(how)->StreamFill(to, count, value);
    kernels::StreamFence();
    return;
  }
  std::fill(to, to + count, value);
}

void CopyWords(TWrite how, uint32_t* to, const uint32_t* from, size_t count) {
#if defined(__x86_64__)
  if (how == TWrite::RepStos) {
    size_t bytes = count * sizeof(uint32_t);
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory");
    return;
  }
#endif
  if (how == TWrite::Stream || how == TWrite::Stream256) {
    StreamKernels(how)->StreamCopy(to, from, count);
    kernels::StreamFence();
    return;
  }
  std::memcpy(to, from, count * sizeof(uint32_t));
}

// The sky written once, the camera image and the capture frame each written once row by row out
// of the sky, as a frame must at the least.  On several threads, in row bands as the frame's own
// work goes, with as many threads as the frame uses for a picture of the size.
void FloorWith(benchmark::State& state, TScenario scenario, TWrite skyWay, TWrite copyWay,
               bool parallel) {
  for (const TWrite how : {skyWay, copyWay})
    if ((how == TWrite::Stream || how == TWrite::Stream256) && StreamKernels(how) == nullptr) {
      state.SkipWithError("no such streamed stores on this processor");
      return;
    }
  const size_t skyWidth = static_cast<size_t>(scenario.SkyWidth);
  const size_t width = static_cast<size_t>(scenario.CameraWidth);
  const size_t height = static_cast<size_t>(scenario.CameraHeight);
  std::vector<uint32_t> sky(skyWidth * static_cast<size_t>(scenario.SkyHeight));
  std::vector<uint32_t> camera(width * height), frame(width * height);
  uint32_t value = 0xFF000000u;
  auto rows = [&](int32_t rowCount, int64_t rowWidth, auto body) {
    if (parallel)
      TParallel::RunBands(rowCount, rowCount * rowWidth, body);
    else
      body(0, rowCount);
  };
  for (auto _ : state) {
    rows(scenario.SkyHeight, scenario.SkyWidth, [&](int32_t first, int32_t end) {
      FillWords(skyWay, &sky[static_cast<size_t>(first) * skyWidth],
                static_cast<size_t>(end - first) * skyWidth, value);
    });
    ++value;
    for (std::vector<uint32_t>* to : {&camera, &frame})
      rows(scenario.CameraHeight - 1, scenario.CameraWidth, [&](int32_t first, int32_t end) {
        for (size_t y = static_cast<size_t>(first) + 1; y < static_cast<size_t>(end) + 1; ++y)
          CopyWords(copyWay, &(*to)[y * width + 1], &sky[y * skyWidth + 1], width - 1);
      });
    benchmark::DoNotOptimize(sky.data());
    benchmark::DoNotOptimize(camera.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  if (parallel)
    state.counters["threads"] =
        int64_t{scenario.SkyWidth} * scenario.SkyHeight >= TParallel::kMinPixels
            ? TParallel::Threads()
            : 1;
}

void Floor(benchmark::State& state, TScenario scenario, TWrite how) {
  FloorWith(state, scenario, how, how, false);
}
// The sky one way, the two copies out of it another: the fastest way for each picture.
void FloorMixed(benchmark::State& state, TScenario scenario, TWrite skyWay, TWrite copyWay) {
  FloorWith(state, scenario, skyWay, copyWay, false);
}
// Streamed at a size whose pictures fit in the cache: what going around it would cost there.
void FloorStreamed(benchmark::State& state, TScenario scenario) {
  FloorWith(state, scenario, TWrite::Stream, TWrite::Stream, false);
}
void FloorParallel(benchmark::State& state, TScenario scenario, TWrite how) {
  FloorWith(state, scenario, how, how, true);
}

BENCHMARK_CAPTURE(Frame, default, kDefault)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, large, kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, growth, kGrowth)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FrameWhole, default, kDefault)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FrameWhole, large, kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The report takes the fastest of each size's floors as the floor.  The default size's pictures
// fit in the cache, where the frame keeps them for the views that read them next: its floor is
// written through the cache, each picture the fastest way.  The large size's goes around it too.
BENCHMARK_CAPTURE(Floor, default_fill, kDefault, TWrite::Fill)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_fill, kLarge, TWrite::Fill)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(Floor, default_repstos, kDefault, TWrite::RepStos)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FloorMixed, default_fill_repstos, kDefault, TWrite::Fill, TWrite::RepStos)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FloorMixed, default_repstos_fill, kDefault, TWrite::RepStos, TWrite::Fill)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_repstos, kLarge, TWrite::RepStos)->Unit(benchmark::kMicrosecond);
// Shown beside the default's floor, not taken for it.
BENCHMARK_CAPTURE(FloorStreamed, default, kDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_stream, kLarge, TWrite::Stream)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_stream256, kLarge, TWrite::Stream256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FloorParallel, large_stream, kLarge, TWrite::Stream)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FloorParallel, large_stream256, kLarge, TWrite::Stream256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FloorParallel, large_repstos, kLarge, TWrite::RepStos)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
#endif
BENCHMARK_CAPTURE(FloorParallel, large_fill, kLarge, TWrite::Fill)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvilen::bench
