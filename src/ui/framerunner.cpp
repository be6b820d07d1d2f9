#include "framerunner.h"

#include <memory>
#include <utility>

#include "imageview.h"
#include "orvilen/cancel.h"
#include "orvilen/heavywork.h"

namespace orvilen {
namespace {

std::vector<QWidget*> Widgets(const std::vector<TImageView*>& views) {
  return {views.begin(), views.end()};
}

}  // namespace

TFrameRunner::TFrameRunner(TParts parts, QObject* parent)
    : QObject(parent),
      Parts_(std::move(parts)),
      Input_(Parts_.Input),
      Busy_(Parts_.Input.Window, Widgets(Parts_.Views)),
      Worker_([this](std::exception_ptr error) { Ended(error); }) {}

TFrameRunner::~TFrameRunner() {
  CancelAndWait();
}

bool TFrameRunner::NextFrameHeavy() const {
  return HeavyFrame(Parts_.Simulation->FrameWork());
}

bool TFrameRunner::Tick() {
  // Ticks that fall due meanwhile are dropped, as behind any long frame; so are those in a modal
  // loop that the waiting input opened (an error box, the About window): a new frame would hold
  // back the rest of that input, a Stop among it too.
  if (Running() || Input_.Replaying()) return false;
  if (!NextFrameHeavy()) {
    RunHere();
    return true;
  }
  Guarded(TEventKind::Tick, [this] { RunOnWorker(Parts_.Frame, TEventKind::Tick); });
  return true;
}

void TFrameRunner::RunHere() {
  Guarded(TEventKind::Tick, Parts_.Frame, Parts_.ShowImages);
}

void TFrameRunner::Start() {
  TSimulation* simulation = Parts_.Simulation;
  // Through the route: a replay's Start reads what was typed from its table.
  if (!HeavyStart(StartWork(*Parts_.Route))) return simulation->Start();
  RunOnWorker([simulation] { simulation->Start(); }, TEventKind::Handler);
}

void TFrameRunner::LendRasters(bool lent) {
  if (!lent) {
    Leases_.clear();
    return;
  }
  // Each lend lets its view take the pixels it has not shown yet, before the worker may touch one.
  for (TRasterGate* gate : Parts_.Gates) Leases_.push_back(gate->Lend());
}

void TFrameRunner::RunOnWorker(std::function<void()> job, TEventKind kind) {
  // The job reads the simulation's copy of the boxes, made here; the boxes stay where they lead
  // until it has ended and published its sets.
  Parts_.Simulation->CopyIn();
  TimerRecord_.Take(*Parts_.LiveTimer);
  Parts_.Route->Lend(Parts_.Route->To());
  Parts_.TimerRoute->Lend(TimerRecord_);
  try {
    LendRasters(true);
  } catch (...) {
    Restore();
    throw;
  }
  // The views' next pictures are made on the worker too, after the job however it ended, so that
  // the window need not make them at its end: on a wide sky that is a reduction of all of it.
  std::vector<std::shared_ptr<TPictureAhead>> aheads;
  for (TImageView* view : Parts_.Views)
    if (std::shared_ptr<TPictureAhead> ahead = view->Ahead()) aheads.push_back(std::move(ahead));
  Closing_.store(false, std::memory_order_relaxed);
  auto withPictures = [this, job = std::move(job), aheads = std::move(aheads)] {
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // A Stop ends the job, not the pictures of what it left; a window that closes needs none.
    const TCancelToken unstopped;
    const TCancelScope scope(unstopped);
    for (const std::shared_ptr<TPictureAhead>& ahead : aheads)
      if (!Closing_.load(std::memory_order_relaxed)) ahead->Make();
    if (error) std::rethrow_exception(error);
  };
  try {
    Worker_.Run(std::move(withPictures));
  } catch (...) {
    Restore();
    throw;
  }
  Kind_ = kind;
  Busy_.Show();
  Input_.Begin();
}

void TFrameRunner::Restore() {
  Parts_.Simulation->ForgetCopy();
  Parts_.Route->Return();
  Parts_.TimerRoute->Return();
  Busy_.Hide();
  LendRasters(false);
}

void TFrameRunner::Cancel() {
  Worker_.Cancel();
}

void TFrameRunner::Ended(std::exception_ptr error) {
  Parts_.Route->Return();
  Parts_.TimerRoute->Return();
  Busy_.Hide();
  if (Kind_ == TEventKind::Tick) ++WorkerFrames_;
  LastCancelled_ = false;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const TCancelled&) {
      LastCancelled_ = true;
    } catch (...) {
    }
  }
  // As where it would have run: its sets and its timer calls, then its error, with the views
  // shown in any case.
  Guarded(
      Kind_,
      [&] {
        Parts_.Simulation->PublishOut();
        TimerRecord_.Replay(*Parts_.LiveTimer);
        if (error) std::rethrow_exception(error);
      },
      [&] {
        LendRasters(false);
        Parts_.ShowImages();
      });
  emit WorkerFrameEnded();
  Input_.Release();
}

void TFrameRunner::CancelAndWait() {
  if (Running()) {
    Closing_.store(true, std::memory_order_relaxed);
    Worker_.CancelAndWait();
    TimerRecord_.Take(*Parts_.LiveTimer);  // forgets the job's timer calls
    Restore();                             // and its sets
  }
  // Also what a modal window that the waiting input opened still holds back.
  Input_.Drop();
}

void TFrameRunner::Defer(std::function<void()> handler) {
  Input_.Defer(std::move(handler));
}

}  // namespace orvilen
