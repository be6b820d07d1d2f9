// orvilen-bench: Google Benchmark's own flags, plus one mode of its own:
//   --memory[=FRAMES]  peak memory of a default run after its first frame and after FRAMES more
//                      frames of guiding (3000, a minute at the default 50 frames a second),
//                      printed as one line of JSON.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "scenario.h"

namespace orvilen::bench {
namespace {

// The process's peak resident size so far, in kB (VmHWM), or -1 when it cannot be read.
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int RunMemory(long frames) {
  // The default settings with a star held; the set-up holds it at speed 0, the guiding then runs
  // at the default speed, where the star jitters and the camera follows it.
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
    if (run.Sim.StarHolded) ++heldFrames;
  }
  const long last = PeakKilobytes();
  std::printf(
      "{\"frames\": %ld, \"held_frames\": %ld, \"vmhwm_first_kb\": %ld, \"vmhwm_last_kb\": %ld}\n",
      frames, heldFrames, first, last);
  return 0;
}

}  // namespace
}  // namespace orvilen::bench

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--memory", 8) == 0) {
      const long frames = argv[i][8] == '=' ? std::strtol(argv[i] + 9, nullptr, 10) : 3000;
      return orvilen::bench::RunMemory(frames);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
