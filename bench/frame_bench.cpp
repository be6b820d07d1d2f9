// Whole frames of the simulation, and the floors: the bytes a frame must write, by the fastest
// ways of writing them on one core and on the threads the frame itself uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// How the floor writes its bytes: the sky's fill and the two copies of the camera's field.
// Stream256 is Stream with 256-bit stores, where the processor has them.
enum class TWrite { Fill, RepStos, Stream, Stream256 };

#if defined(__x86_64__)
__attribute__((target("avx2"))) void FillStream256(uint32_t* to, size_t count, uint32_t value) {
  while (count > 0 && reinterpret_cast<uintptr_t>(to) % 32 != 0) *to++ = value, --count;
  const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
  for (; count >= 8; to += 8, count -= 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
  while (count > 0) *to++ = value, --count;
  _mm_sfence();
}

__attribute__((target("avx2"))) void CopyStream256(uint32_t* to, const uint32_t* from,
                                                   size_t count) {
  while (count > 0 && reinterpret_cast<uintptr_t>(to) % 32 != 0) *to++ = *from++, --count;
  for (; count >= 8; to += 8, from += 8, count -= 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  while (count > 0) *to++ = *from++, --count;
  _mm_sfence();
}
#endif

void FillWords(TWrite how, uint32_t* to, size_t count, uint32_t value) {
#if defined(__x86_64__)
  if (how == TWrite::Stream256) return FillStream256(to, count, value);
  if (how == TWrite::RepStos) {
    asm volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return;
  }
  if (how == TWrite::Stream) {
    // Stores that bypass the cache, so no line is read before it is written.
    while (count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0) *to++ = value, --count;
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; count >= 4; to += 4, count -= 4) _mm_stream_si128(reinterpret_cast<__m128i*>(to), v);
    while (count > 0) *to++ = value, --count;
    _mm_sfence();
    return;
  }
#endif
  std::fill(to, to + count, value);
}

void CopyWords(TWrite how, uint32_t* to, const uint32_t* from, size_t count) {
#if defined(__x86_64__)
  if (how == TWrite::Stream256) return CopyStream256(to, from, count);
  if (how == TWrite::RepStos) {
    size_t bytes = count * sizeof(uint32_t);
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory");
    return;
  }
  if (how == TWrite::Stream) {
    while (count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0) *to++ = *from++, --count;
    for (; count >= 4; to += 4, from += 4, count -= 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    while (count > 0) *to++ = *from++, --count;
    _mm_sfence();
    return;
  }
#endif
  std::memcpy(to, from, count * sizeof(uint32_t));
}

// The sky written once, the camera image and the capture frame each written once row by row out
// of the sky, as a frame must at the least.  On several threads, in row bands as the frame's own
// work goes, with as many threads as the frame uses for a picture of the size.
void FloorWith(benchmark::State& state, TScenario scenario, TWrite how, bool parallel) {
#if defined(__x86_64__)
  if (how == TWrite::Stream256 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no 256-bit stores on this processor");
    return;
  }
#endif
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
      FillWords(how, &sky[static_cast<size_t>(first) * skyWidth],
                static_cast<size_t>(end - first) * skyWidth, value);
    });
    ++value;
    for (std::vector<uint32_t>* to : {&camera, &frame})
      rows(scenario.CameraHeight - 1, scenario.CameraWidth, [&](int32_t first, int32_t end) {
        for (size_t y = static_cast<size_t>(first) + 1; y < static_cast<size_t>(end) + 1; ++y)
          CopyWords(how, &(*to)[y * width + 1], &sky[y * skyWidth + 1], width - 1);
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
  FloorWith(state, scenario, how, false);
}
void FloorParallel(benchmark::State& state, TScenario scenario, TWrite how) {
  FloorWith(state, scenario, how, true);
}

BENCHMARK_CAPTURE(Frame, default, kDefault)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, large, kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, growth, kGrowth)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FrameWhole, default, kDefault)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(FrameWhole, large, kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The report takes the fastest of each size's floors as the floor.
BENCHMARK_CAPTURE(Floor, default_fill, kDefault, TWrite::Fill)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_fill, kLarge, TWrite::Fill)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(Floor, default_repstos, kDefault, TWrite::RepStos)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, large_repstos, kLarge, TWrite::RepStos)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Floor, default_stream, kDefault, TWrite::Stream)->Unit(benchmark::kMicrosecond);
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
