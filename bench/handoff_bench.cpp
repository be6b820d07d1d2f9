// Heavy frames in the real window, offscreen: for fields from light to hours a frame, how the
// frame runs, how soon Stop and the window's close are answered in the middle of it, and the
// longest the event loop waited meanwhile; how long the event loop waits during the heaviest
// Start and how soon Stop ends it; then what handing a frame to the worker costs.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "framerunner.h"
#include "mainform.h"
#include "modes.h"
#include "orvilen/stars.h"

namespace orvilen::bench {
namespace {

struct TField {
  const char* Name;
  int64_t Stars, SkyWidth, SkyHeight;
  bool RunWhole;  // whether a whole frame is timed too (not for those of minutes or hours)
};

// The fields of the table the window was measured with before frames could leave its thread.
const TField kFields[] = {
    {"100000 stars, default sky", 100000, 1000, 800, true},
    {"1000000 stars", 1000000, 1000, 800, true},
    {"10000000 stars", 10000000, 1000, 800, true},
    {"134217727 stars", 134217727, 1000, 800, false},
    {"sky 200000 x 3232, 200000 stars", 200000, 200000, 3232, false},
};

double Seconds(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

std::unique_ptr<TMainForm> StartedForm(const TField& field) {
  auto form = std::make_unique<TMainForm>();
  form->show();
  QCoreApplication::processEvents();
  form->SetValue(TControl::cxSpinEdit1, 1);  // ticks come from here only
  form->SetValue(TControl::cxSpinEdit2, field.Stars);
  form->SetValue(TControl::cxSpinEdit3, field.SkyWidth);
  form->SetValue(TControl::cxSpinEdit4, field.SkyHeight);
  Click(*form, "cxButton1");
  // A heavy Start runs on the worker.
  while (form->FrameRunner().Running())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return form;
}

// Runs the event loop while the form's frame runs on the worker, for `milliseconds` or until it
// ends; the longest wait of a 5 ms timer meanwhile, in seconds.
double RunAlongside(TMainForm& form, int milliseconds) {
  QElapsedTimer clock, since;
  clock.start();
  since.start();
  double worst = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    worst = std::max(worst, Seconds(since));
    since.restart();
  });
  beat.start(5);
  while (form.FrameRunner().Running() && clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return std::max(worst - 0.005, 0.0);
}

// Runs the event loop until the form's frame on the worker has ended; the seconds until its
// results were in the boxes, and until the views had painted them, from `clock`'s start.
struct TEnd {
  double Ended = 0, Painted = 0;
};
TEnd WaitForEnd(TMainForm& form, const QElapsedTimer& clock) {
  TEnd end;
  const QMetaObject::Connection ended = QObject::connect(
      &form.FrameRunner(), &TFrameRunner::WorkerFrameEnded, [&] { end.Ended = Seconds(clock); });
  while (form.FrameRunner().Running())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  QObject::disconnect(ended);
  QCoreApplication::processEvents();  // the views' paint
  end.Painted = Seconds(clock);
  return end;
}

// One field's line.
void MeasureField(const TField& field, const char* separator) {
  std::unique_ptr<TMainForm> form = StartedForm(field);
  TFrameRunner& runner = form->FrameRunner();
  const bool worker = runner.NextFrameHeavy();
  const uint64_t work = form->Simulation().FrameWork();
  double whole = -1;
  if (field.RunWhole) {
    QElapsedTimer clock;
    clock.start();
    form->FrameTick();
    whole = WaitForEnd(*form, clock).Painted;
  }
  // Stop and close in the middle of a frame; a frame in the tick cannot be interrupted, so there
  // the worst wait is the whole frame.
  double stop = whole, painted = whole, close = whole, gap = whole, end = -1;
  if (worker) {
    form->FrameTick();
    gap = RunAlongside(*form, whole > 0 ? static_cast<int>(whole * 500) : 300);
    QElapsedTimer clock;
    clock.start();
    Click(*form, "cxButton2");
    const TEnd stopped = WaitForEnd(*form, clock);
    stop = stopped.Ended;
    painted = stopped.Painted;

    form->FrameTick();
    RunAlongside(*form, whole > 0 ? static_cast<int>(whole * 500) : 300);
    clock.restart();
    form->close();
    close = Seconds(clock);
    form.reset();  // and the program's state is gone: what ending the program waits for
    end = Seconds(clock);
  }
  std::printf(
      "%s{\"field\": \"%s\", \"estimated_work\": %llu, \"runs_on\": \"%s\", "
      "\"whole_frame_s\": %.4f, \"stop_answered_s\": %.4f, \"stopped_frame_painted_s\": %.4f, "
      "\"close_answered_s\": %.4f, \"window_gone_s\": %.4f, \"longest_event_wait_s\": %.4f}",
      separator, field.Name, static_cast<unsigned long long>(work), worker ? "worker" : "tick",
      whole, stop, painted, close, end, gap);
  std::fflush(stdout);
}

// The heaviest Start: the longest the event loop waited while it ran for `milliseconds`, and how
// soon Stop ended it then.
void MeasureStart(int milliseconds) {
  auto form = std::make_unique<TMainForm>();
  form->show();
  QCoreApplication::processEvents();
  form->SetValue(TControl::cxSpinEdit1, 1);
  form->SetValue(TControl::cxSpinEdit2, kMaxStars);
  Click(*form, "cxButton1");
  const bool worker = form->FrameRunner().Running();
  const double gap = worker ? RunAlongside(*form, milliseconds) : -1;
  QElapsedTimer clock;
  clock.start();
  Click(*form, "cxButton2");
  const TEnd stopped = WaitForEnd(*form, clock);
  std::printf(
      "], \"start\": {\"stars\": %lld, \"runs_on\": \"%s\", \"longest_event_wait_s\": %.4f, "
      "\"stop_answered_s\": %.4f, \"stopped_start_painted_s\": %.4f}",
      static_cast<long long>(kMaxStars), worker ? "worker" : "tick", gap, stopped.Ended,
      stopped.Painted);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The same heavy frame, just past the line, in the tick and on the worker, each with the views'
// paint that follows it.
void MeasureHandoff() {
  const TField field{"handoff", 50, 4200, 4000, true};
  std::unique_ptr<TMainForm> form = StartedForm(field);
  std::vector<double> here, there;
  for (int i = 0; i < 31; ++i) {
    QElapsedTimer clock;
    clock.start();
    form->FrameRunner().RunHere();
    QCoreApplication::processEvents();  // the views' paint, as after every tick
    here.push_back(Seconds(clock));
    clock.restart();
    form->FrameTick();
    there.push_back(WaitForEnd(*form, clock).Painted);
  }
  const double tick = Median(here), worker = Median(there);
  std::printf(
      ", \"handoff\": {\"work\": %llu, \"frame_in_tick_s\": %.5f, \"frame_on_worker_s\": %.5f, "
      "\"handoff_s\": %.5f}}\n",
      static_cast<unsigned long long>(form->Simulation().FrameWork()), tick, worker, worker - tick);
}

}  // namespace

int RunHandoff() {
  std::printf("{\"what\": \"handoff\", \"cores\": %u, \"fields\": [",
              std::max(1u, static_cast<unsigned>(QThread::idealThreadCount())));
  const char* separator = "";
  for (const TField& field : kFields) {
    MeasureField(field, separator);
    separator = ", ";
  }
  MeasureStart(500);
  MeasureHandoff();
  return 0;
}

}  // namespace orvilen::bench
