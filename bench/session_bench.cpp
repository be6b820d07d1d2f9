// Sessions: what recording adds to a frame, what the window's hashes of the three pictures cost,
// and the headless runner's frame while a star is held, drawing every picture or only what
// guiding reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/session.h"
#include "scenario.h"

namespace orvilen::bench {
namespace {

TSessionEvent Event(TSessionAction action, int64_t frame = 0) {
  TSessionEvent e;
  e.Action = action;
  e.Frame = frame;
  return e;
}

// The recorder's work at a frame: the count, and now and then a change the user made.
void SessionRecord(benchmark::State& state) {
  TRun run;
  std::string why;
  if (!run.Setup(kDefault, &why)) return state.SkipWithError(why.c_str());
  TSessionRecorder recorder;
  recorder.Begin(run.Sim, run.Controls, kDefaultButtonFace);
  int64_t i = 0;
  for (auto _ : state) {
    if (++i % 64 == 0) recorder.Note(Event(TSessionAction::Capture));
    recorder.FrameEnded();
    benchmark::DoNotOptimize(recorder.Frames());
  }
}

// A default frame with the recorder's count after it, as the window runs it.
void FrameRecorded(benchmark::State& state) {
  TRun run;
  std::string why;
  if (!run.Setup(kDefault, &why)) return state.SkipWithError(why.c_str());
  TSessionRecorder recorder;
  recorder.Begin(run.Sim, run.Controls, kDefaultButtonFace);
  for (auto _ : state) {
    run.Sim.Frame();
    recorder.FrameEnded();
    benchmark::ClobberMemory();
  }
}

// The three pictures' hashes after a default frame, which the window records with every frame.
void SessionSums(benchmark::State& state) {
  TRun run;
  std::string why;
  if (!run.Setup(kDefault, &why)) return state.SkipWithError(why.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(PictureSums(run.Sim));
}

// One run of orvilen-run as a sweep makes it: the window's defaults (the stars drift at the
// designed speed), a capture after frame 3 at the star nearest the camera's middle, then guiding
// for the rest of kRunFrames.  `fast`: as the runner draws when no picture is asked for.
struct TRunnerCycle {
  static constexpr int64_t kRunFrames = 10000;
  static constexpr int64_t kCaptureAt = 3;

  TRunnerCycle(uint32_t seed, bool fast) {
    TSessionEvent start = Event(TSessionAction::Start);
    start.Seed = seed;
    start.Boxes = Session.Boxes;
    Session.Events.push_back(start);
    Session.Frames = kRunFrames;
    Run = std::make_unique<TSessionRun>(Session);
    while (Run->Player.FramesRun() < kCaptureAt) Step();
    if (const auto aim = AimAtStar(Run->Sim.CameraImage)) {
      TSessionEvent hold = Event(TSessionAction::Hold, kCaptureAt);
      hold.X = aim->X;
      hold.Y = aim->Y;
      Session.Events.push_back(hold);
      Session.Events.push_back(Event(TSessionAction::Capture, kCaptureAt));
    }
    Run->Sim.DrawOnlyWhatGuidingReads(fast);
  }
  // The player's step, the frame, and after the last frame the guiding CSV, as --csv writes it.
  void Step() {
    Run->Player.ApplyDue(*Run);
    Run->Frame();
    Run->Player.FrameEnded(*Run);
    if (Over()) {
      std::ostringstream csv;
      WriteGuidingCsv(csv, Run->Sim.Guiding.Frames(), GuidingSettings(Run->Controls, 1000, 800));
      Bytes += static_cast<int64_t>(csv.tellp());
    }
  }
  bool Over() const { return Run->Player.FramesRun() >= kRunFrames; }

  TSession Session;
  std::unique_ptr<TSessionRun> Run;
  int64_t Bytes = 0;
};

// Whether a seed's star stays held from the capture to the end of its run: found once a seed,
// untimed, and the same in both ways of drawing.
bool HoldsToTheEnd(uint32_t seed) {
  static std::map<uint32_t, bool> holds;
  if (!holds.count(seed)) {
    TRunnerCycle probe(seed, true);
    while (!probe.Over() && (probe.Run->Player.FramesRun() <= TRunnerCycle::kCaptureAt ||
                             probe.Run->Sim.StarHolded()))
      probe.Step();
    holds[seed] = probe.Run->Sim.StarHolded();
  }
  return holds[seed];
}

// The seed after `seed` whose star is held to the end, among the next 50; 0 when none is.
uint32_t NextHeldSeed(uint32_t seed) {
  for (int tries = 0; tries < 50; ++tries)
    if (HoldsToTheEnd(++seed)) return seed;
  return 0;
}

// orvilen-run's frame while a star is held at the window's defaults: runs of 10 000 frames one
// after the other, each from its own seed, with the Start and the frames up to the capture left
// out of the time.  Every timed frame guides a held star; a seed whose star is lost is passed
// over (untimed) for the next.
void RunnerFrames(benchmark::State& state, bool fast) {
  uint32_t seed = 0;
  std::unique_ptr<TRunnerCycle> cycle;
  auto next = [&] {
    seed = NextHeldSeed(seed);
    if (seed == 0) return false;
    cycle = std::make_unique<TRunnerCycle>(seed, fast);
    return true;
  };
  int64_t bytes = 0, guided = 0, runs = 0;
  bool ready = next();
  for (auto _ : state) {
    if (!ready) {
      state.SkipWithError("no seed of 50 holds a star for a whole run");
      break;
    }
    cycle->Step();
    guided += cycle->Run->Sim.StarHolded();
    if (cycle->Over()) {
      state.PauseTiming();
      bytes += cycle->Bytes;
      ++runs;
      ready = next();
      state.ResumeTiming();
    }
  }
  if (!ready) return;
  benchmark::DoNotOptimize(bytes);
  if (guided != static_cast<int64_t>(state.iterations()))
    return state.SkipWithError("a timed frame guided no star");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["runs"] = static_cast<double>(runs);
}

BENCHMARK(SessionRecord)->Name("SessionRecord/default")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameRecorded)->Name("FrameRecorded/default")->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionSums)->Name("SessionSums/default")->Unit(benchmark::kMicrosecond);
void RunnerFrame(benchmark::State& state) {
  RunnerFrames(state, false);
}
void RunnerFrameFast(benchmark::State& state) {
  RunnerFrames(state, true);
}

BENCHMARK(RunnerFrame)->Name("RunnerFrame/default")->Unit(benchmark::kMicrosecond);
BENCHMARK(RunnerFrameFast)->Name("RunnerFrameFast/default")->Unit(benchmark::kMicrosecond);

}  // namespace

// orvilen-run's frames while a star is held, drawing only what guiding reads against drawing
// every picture (--draw-all), in the same process: each round runs the same seeds both ways, in
// turn first, and times the frames after the capture by the wall clock; the medians of the
// rounds and their ratio in one line of JSON.
int RunRunnerRatio(int rounds) {
  constexpr int kSeedsARound = 2;
  std::vector<double> perFrame[2];  // microseconds a frame: [0] every picture, [1] fast
  uint32_t seed = 0;
  for (int round = 0; round < rounds; ++round) {
    uint32_t seeds[kSeedsARound];
    for (uint32_t& s : seeds) {
      s = seed = NextHeldSeed(seed);
      if (seed == 0) {
        std::fprintf(stderr, "runner ratio: no seed of 50 holds a star for a whole run\n");
        return 1;
      }
    }
    for (int turn = 0; turn < 2; ++turn) {
      const bool fast = (round + turn) % 2 == 0;
      double seconds = 0;
      int64_t frames = 0;
      for (const uint32_t s : seeds) {
        TRunnerCycle cycle(s, fast);
        const auto began = std::chrono::steady_clock::now();
        int64_t timed = 0;
        for (; !cycle.Over(); ++timed) {
          cycle.Step();
          if (!cycle.Run->Sim.StarHolded()) {
            std::fprintf(stderr, "runner ratio: seed %u lost its star\n", s);
            return 1;
          }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        frames += timed;
        benchmark::DoNotOptimize(cycle.Bytes);
      }
      perFrame[fast].push_back(seconds * 1e6 / static_cast<double>(frames));
    }
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  const double full = median(perFrame[0]), fast = median(perFrame[1]);
  std::vector<double> ratios;
  for (size_t i = 0; i < perFrame[0].size(); ++i) ratios.push_back(perFrame[0][i] / perFrame[1][i]);
  std::printf(
      "{\"what\": \"runner fast against --draw-all\", \"rounds\": %d, \"frames_a_round\": %lld, "
      "\"draw_all_us\": %.3f, \"fast_us\": %.3f, \"ratio_of_medians\": %.3f, "
      "\"median_ratio\": %.3f, \"lowest_ratio\": %.3f}\n",
      rounds,
      static_cast<long long>(kSeedsARound * (TRunnerCycle::kRunFrames - TRunnerCycle::kCaptureAt)),
      full, fast, full / fast, median(ratios), *std::min_element(ratios.begin(), ratios.end()));
  return 0;
}

}  // namespace orvilen::bench
