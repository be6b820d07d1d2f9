// Sessions: what recording adds to a frame, what the window's hashes of the three pictures cost,
// and the headless runner's frame against Frame/default.
#include <benchmark/benchmark.h>

#include <string>

#include <sstream>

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

// orvilen-run's frame at the window's defaults with a star held, speed 0 as in Frame/default so
// that the star stays held: the player's step, the frame, and the guiding CSV written every
// thousand frames.  `fast`: as the runner draws when no picture is asked for.
void RunnerFrames(benchmark::State& state, bool fast) {
  TSession session;
  TSessionEvent start = Event(TSessionAction::Start);
  start.Seed = 1;
  session.Boxes.Committed[static_cast<size_t>(TControl::cxSpinEdit5)] = 0;
  start.Boxes = session.Boxes;
  session.Events.push_back(start);
  session.Frames = int64_t{1} << 40;
  TSessionRun run(session);
  for (int i = 0; i < 3; ++i) {
    run.Player.ApplyDue(run);
    run.Frame();
    run.Player.FrameEnded(run);
  }
  const auto aim = AimAtStar(run.Sim.CameraImage);
  if (!aim) return state.SkipWithError("no star in the camera image");
  TSessionEvent hold = Event(TSessionAction::Hold, 3);
  hold.X = aim->X;
  hold.Y = aim->Y;
  session.Events.push_back(hold);
  session.Events.push_back(Event(TSessionAction::Capture, 3));
  run.Sim.DrawOnlyWhatGuidingReads(fast);
  int64_t bytes = 0;
  for (auto _ : state) {
    run.Player.ApplyDue(run);
    run.Frame();
    run.Player.FrameEnded(run);
    if (run.Player.FramesRun() % 1000 == 0) {
      std::ostringstream csv;
      WriteGuidingCsv(csv, run.Sim.Guiding.Frames(), GuidingSettings(run.Controls, 1000, 800));
      bytes += static_cast<int64_t>(csv.tellp());
    }
  }
  benchmark::DoNotOptimize(bytes);
  if (!run.Sim.StarHolded) state.SkipWithError("the held star was lost");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
}  // namespace orvilen::bench
