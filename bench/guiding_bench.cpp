// The guiding record: its append against a whole frame, and its memory over a million guided
// frames; with the window built, the frames a second the window delivers with the guiding graph
// open against closed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "modes.h"
#include "orvilen/guiding.h"

#if defined(ORVILEN_BENCH_UI)
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "guidinggraph.h"
#include "mainform.h"
#endif

namespace orvilen::bench {
namespace {

// Errors as guiding gives them: mostly a pixel or two, now and then a jump.
std::array<int32_t, 4096> Errors() {
  std::array<int32_t, 4096> errors{};
  std::mt19937 generator(11);
  for (int32_t& e : errors)
    e = generator() % 64 == 0 ? static_cast<int32_t>(generator() % 41) - 20
                              : static_cast<int32_t>(generator() % 5) - 2;
  return errors;
}

// One append to a record that is full, so that every append also lets the oldest frame go; the
// clock is the machine's, as in the program.
void GuidingAppend(benchmark::State& state) {
  const std::array<int32_t, 4096> errors = Errors();
  TGuidingRecord record;
  int64_t frame = 0;
  for (size_t i = 0; i < record.Cap(); ++i, ++frame)
    record.Append(frame, errors[i % 4096], errors[(i + 7) % 4096], 0, 0, false);
  for (auto _ : state) {
    const size_t i = static_cast<size_t>(frame);
    record.Append(frame, errors[i % 4096], errors[(i + 7) % 4096], 100, 100, false);
    ++frame;
    benchmark::ClobberMemory();
  }
  if (record.Size() != record.Cap()) state.SkipWithError("the record is not at its cap");
}

BENCHMARK(GuidingAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

int RunGuidingMemory(long frames) {
  const std::array<int32_t, 4096> errors = Errors();
  TGuidingRecord record;
  const long first = PeakKilobytes();
  size_t largest = 0;
  for (long i = 0; i < frames; ++i) {
    const auto k = static_cast<size_t>(i);
    record.Append(i + 1, errors[k % 4096], errors[(k + 7) % 4096], 0, 0, i % 5000 == 4999);
    if (i % 65536 == 0) largest = std::max(largest, record.Bytes());
  }
  largest = std::max(largest, record.Bytes());
  const long last = PeakKilobytes();
  std::printf(
      "{\"what\": \"guiding record\", \"guided_frames\": %ld, \"kept\": %zu, \"cap\": %zu, "
      "\"record_bytes_max\": %zu, \"vmhwm_first_kb\": %ld, \"vmhwm_last_kb\": %ld}\n",
      frames, record.Size(), record.Cap(), largest, first, last);
  return 0;
}

#if defined(ORVILEN_BENCH_UI)
namespace {

// One redraw of the open graph after a new frame: the snapshot, the series and the paint, at
// the strip's length `state.range(0)`.
void GraphRedraw(benchmark::State& state) {
  const std::array<int32_t, 4096> errors = Errors();
  TGuidingRecord record;
  int64_t frame = 0;
  auto append = [&] {
    const auto i = static_cast<size_t>(frame);
    record.Append(frame, errors[i % 4096], errors[(i + 7) % 4096], 0, 0, false);
    ++frame;
  };
  // Every length with a full record behind it, up to all that the record keeps.
  while (frame < std::max<int64_t>(5000, state.range(0) + 1000)) append();
  TGuidingGraph graph(record);
  auto* length = graph.findChild<QComboBox*>(QStringLiteral("LengthBox"));
  length->setCurrentIndex(length->findData(static_cast<int>(state.range(0))));
  graph.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    append();
    graph.Refresh();
    graph.repaint();
  }
}

BENCHMARK(GraphRedraw)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int RunDeliveredWithGraph(double seconds) {
  TMainForm form;
  form.show();
  QCoreApplication::processEvents();
  long ticks = 0;
  QObject::connect(&form.FrameTimer(), &TPreciseFrameTimer::Tick, [&ticks] { ++ticks; });
  form.SetValue(TControl::cxSpinEdit1, 1000);
  Click(form, "cxButton1");
  RunEvents(300);
  CaptureStar(form);
  // Closed and open in turn, as closed-open-open-closed, several times: a drift of the machine's
  // speed falls on both alike, and the median of each leaves out a round that another program
  // disturbed.  A first second of frames warms the window up and is not counted.
  RunEvents(1000);
  constexpr int kRounds = 12;
  std::vector<double> fps[2];
  long guided[2] = {};
  int interval = 0;
  const int length = qEnvironmentVariableIntValue("ORVILEN_BENCH_GRAPH_LENGTH");
  for (int round = 0; round < kRounds; ++round) {
    const bool open = round % 4 == 1 || round % 4 == 2;
    if (open) {
      form.ShowGuidingGraph();
      if (length > 0) {
        auto* box = form.GuidingGraph()->findChild<QComboBox*>(QStringLiteral("LengthBox"));
        box->setCurrentIndex(box->findData(length));
      }
    } else if (form.GuidingGraph())
      form.GuidingGraph()->close();
    RunEvents(200);
    const int64_t appendedBefore = form.Simulation().Guiding.Appended();
    ticks = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000)) {
      RunEvents(100);
      if (!form.Simulation().StarHolded()) CaptureStar(form);
    }
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    fps[open].push_back(static_cast<double>(ticks) / elapsed);
    if (open) interval = form.GuidingGraph()->RefreshInterval();
    guided[open] += form.Simulation().Guiding.Appended() - appendedBefore;
  }
  Click(form, "cxButton2");
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  const double closed = median(fps[0]), open = median(fps[1]);
  std::printf(
      "{\"what\": \"guiding graph\", \"seconds\": %.1f, \"requested_fps\": 1000, "
      "\"closed_fps\": %.2f, \"open_fps\": %.2f, \"guided_closed\": %ld, \"guided_open\": %ld, "
      "\"redraw_interval_ms\": %d, \"open_over_closed\": %.3f}\n",
      seconds, closed, open, guided[0], guided[1], interval, open / closed);
  return 0;
}
#endif

}  // namespace orvilen::bench
