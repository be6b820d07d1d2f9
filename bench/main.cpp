// orvilen-bench: Google Benchmark's own flags, plus modes of its own that print one line of JSON:
//   --memory[=FRAMES]          peak memory of the core at the default settings after its first
//                              frames and after FRAMES more of guiding (3000: a minute at 50/s)
//   --memory-window[=SECONDS]  the same for the main window, offscreen (60 s)
//   --delivered[=SECONDS]      frames a second the main window delivers offscreen at requested
//                              rates of 50, 200 and 1000, SECONDS each (5 s)
//   --memory-guiding[=FRAMES]  the guiding record over FRAMES guided frames (a million)
//   --delivered-graph[=SECONDS] frames a second at a requested 1000 with the guiding graph open
//                              and closed, SECONDS each, six times in turn (2 s); the graph
//                              shows ORVILEN_BENCH_GRAPH_LENGTH frames (its default, 100)
//   --window-load[=SECONDS]    frames a second and CPU of the main window at 50 asked, with a
//                              star held, at the default and the large sizes, SECONDS each (10 s);
//                              offscreen, or the real window with QT_QPA_PLATFORM=xcb
//   --runner-ratio[=ROUNDS]    orvilen-run's guiding frame drawing only what guiding reads against
//                              --draw-all, the same seeds both ways in turn, ROUNDS rounds (9)
//   --handoff                  heavy frames in the window: how soon Stop and the close are
//                              answered during them, and the cost of handing one to the worker
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "modes.h"
#include "scenario.h"

#if defined(ORVILEN_BENCH_UI)
#include <QApplication>
#include <QTemporaryDir>

#include "guidinggraph.h"
#endif

namespace orvilen::bench {

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

void PrintPeakMemory(const char* what, long frames, long heldFrames, long firstKilobytes,
                     long lastKilobytes) {
  std::printf(
      "{\"what\": \"%s\", \"frames\": %ld, \"held_frames\": %ld, \"vmhwm_first_kb\": %ld, "
      "\"vmhwm_last_kb\": %ld}\n",
      what, frames, heldFrames, firstKilobytes, lastKilobytes);
}

int RunMemory(long frames) {
  // The default settings with a star held; the set-up holds it at speed 0, the guiding then runs
  // at the default speed, where the star jitters and the camera follows it.  The window's own
  // figure comes from --memory-window.
  TRun run;
  std::string why;
  if (!run.Setup(kDefault, &why)) {
    std::fprintf(stderr, "memory: %s\n", why.c_str());
    return 1;
  }
  run.Controls.SetValue(TControl::cxSpinEdit5, 5);
  const long first = PeakKilobytes();
  long heldFrames = 0;
  for (long i = 0; i < frames; ++i) {
    run.Sim.Frame();
    if (run.Sim.StarHolded()) {
      ++heldFrames;
      continue;
    }
    // A lost star is caught again, as a user would: a new capture and template.
    TPoint at;
    if (StarPixel(run.Sim, &at)) {
      run.Controls.SetValue(TControl::hold_h, at.X);
      run.Controls.SetValue(TControl::hold_v, at.Y);
      run.Sim.CaptureAtHoldPoint();
    }
  }
  const long last = PeakKilobytes();
  PrintPeakMemory("core", frames, heldFrames, first, last);
  return 0;
}

}  // namespace orvilen::bench

namespace {

// The value of `--name` or `--name=value` in `arg`, or nullptr when arg is another flag.
const char* Flag(const char* arg, const char* name, const char* fallback) {
  const size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '\0') return fallback;
  return arg[length] == '=' ? arg + length + 1 : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (const char* frames = Flag(argv[i], "--memory", "3000"))
      return orvilen::bench::RunMemory(std::strtol(frames, nullptr, 10));
  for (int i = 1; i < argc; ++i)
    if (const char* frames = Flag(argv[i], "--memory-guiding", "1000000"))
      return orvilen::bench::RunGuidingMemory(std::strtol(frames, nullptr, 10));
  for (int i = 1; i < argc; ++i)
    if (const char* rounds = Flag(argv[i], "--runner-ratio", "9"))
      return orvilen::bench::RunRunnerRatio(static_cast<int>(std::strtol(rounds, nullptr, 10)));
#if defined(ORVILEN_BENCH_UI)
  // The views and the window are measured offscreen unless a display is asked for.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The graph remembers its length: a run must not inherit one from the last, nor change the
  // user's.
  const QTemporaryDir settings;
  orvilen::TGuidingGraph::KeepSettingsIn(settings.path());
  for (int i = 1; i < argc; ++i) {
    if (const char* seconds = Flag(argv[i], "--memory-window", "60"))
      return orvilen::bench::RunWindowMemory(std::strtod(seconds, nullptr));
    if (const char* seconds = Flag(argv[i], "--delivered-graph", "2"))
      return orvilen::bench::RunDeliveredWithGraph(std::strtod(seconds, nullptr));
    if (const char* seconds = Flag(argv[i], "--delivered", "5"))
      return orvilen::bench::RunDelivered(std::strtod(seconds, nullptr));
    if (const char* seconds = Flag(argv[i], "--window-load", "10"))
      return orvilen::bench::RunWindowLoad(std::strtod(seconds, nullptr));
    if (Flag(argv[i], "--handoff", "")) return orvilen::bench::RunHandoff();
  }
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
