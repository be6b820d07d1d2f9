#include "framerunner.h"

#include <QTimer>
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
      Worker_([this](std::exception_ptr error) { Ended(error); }) {
  for (TImageView* view : Parts_.Views) view->SetBuildElsewhere([this] { return AskPictures(); });
}

TFrameRunner::~TFrameRunner() {
  for (TImageView* view : Parts_.Views) view->SetBuildElsewhere(nullptr);
  CancelAndWait();
}

bool TFrameRunner::AskPictures() {
  if (PicturesHere_ || Closed_) return false;
  // Asked from a paint or a layout: the job starts once that is over.  One running now makes
  // the pictures after it, and its end asks again where that was not enough.
  if (!PicturesAsked_ && !Running()) {
    PicturesAsked_ = true;
    QTimer::singleShot(0, this, &TFrameRunner::MakePictures);
  }
  return true;
}

void TFrameRunner::MakePictures() {
  PicturesAsked_ = false;
  if (Running() || Closed_) return;
  if (Input_.Replaying()) {
    // Not in a modal window that the waiting input opened: a job would hold back the rest.
    PicturesAsked_ = true;
    QTimer::singleShot(50, this, &TFrameRunner::MakePictures);
    return;
  }
  bool wanted = false;
  for (TImageView* view : Parts_.Views) wanted = wanted || view->BuildWanted();
  if (!wanted) return;
  try {
    RunOnWorker([] {}, TEventKind::Handler);
  } catch (...) {
    // No thread for it: made here, as before there was a worker.
    PicturesHere_ = true;
    for (TImageView* view : Parts_.Views)
      if (view->BuildWanted()) view->UpdateView();
    PicturesHere_ = false;
  }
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
  // Nor does a heavy frame start behind an error box: its input would wait behind the box, and
  // a frame failing at every tick would only be told again once the box is gone.
  if (ErrorBoxOpen()) return false;
  // A launch that works is no frame that worked: the frame's own end tells that, so that a
  // frame failing on the worker at every tick is reported once, as one in the tick is.
  try {
    RunOnWorker(Parts_.Frame, TEventKind::Tick);
  } catch (...) {
    Guarded(TEventKind::Tick,
            [error = std::current_exception()] { std::rethrow_exception(error); });
  }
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
  // The job reads the simulation's copy of the boxes and drives its record of the timer, made
  // here; the boxes stay where they lead until it has ended and published its sets.
  Parts_.Simulation->CopyIn();
  Parts_.Route->Lend(Parts_.Route->To());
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
  auto closing = std::make_shared<TCancelToken>();
  Closed_ = false;
  auto withPictures = [job = std::move(job), aheads = std::move(aheads), closing] {
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // A Stop ends the job, not the pictures of what it left; a window that closes needs none,
    // and ends one at its next cancel point: a reduction of a wide sky takes a while.
    const TCancelScope scope(*closing);
    for (const std::shared_ptr<TPictureAhead>& ahead : aheads)
      if (!closing->Cancelled()) ahead->Make();
    if (error) std::rethrow_exception(error);
  };
  try {
    Worker_.Run(std::move(withPictures));
  } catch (...) {
    Restore();
    throw;
  }
  Closing_ = std::move(closing);
  Kind_ = kind;
  Busy_.Show();
  Input_.Begin();
}

void TFrameRunner::Restore() {
  Parts_.Simulation->ForgetCopy();
  Parts_.Route->Return();
  Busy_.Hide();
  LendRasters(false);
}

void TFrameRunner::Cancel() {
  Worker_.Cancel();
}

void TFrameRunner::Ended(std::exception_ptr error) {
  Parts_.Route->Return();
  Busy_.Hide();
  const TEventKind kind = Kind_;
  if (kind == TEventKind::Tick) ++WorkerFrames_;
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
  // shown in any case.  The error waits until the input held meanwhile has gone on: a box
  // opened before that would let the timer start a frame behind it, whose hold the release
  // would then end while that frame still runs.
  std::exception_ptr failure;
  try {
    Parts_.Simulation->PublishOut();  // the sets, then the timer calls
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) failure = error;
  try {
    LendRasters(false);
    Parts_.ShowImages();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Told while nothing runs on the worker: whoever counts the job's frame, or reads its images,
  // sees this job's and no other.
  emit WorkerFrameEnded();
  Input_.Release();
  if (Closed_) return;  // the window closed meanwhile: its program ends without a box
  Guarded(kind, [&] {
    if (failure) std::rethrow_exception(failure);
  });
}

void TFrameRunner::CancelAndWait() {
  Closed_ = true;
  if (Running()) {
    if (Closing_) Closing_->Cancel();
    Worker_.CancelAndWait();
    Restore();  // forgets the job's sets and timer calls
  }
  // Also what a modal window that the waiting input opened still holds back.
  Input_.Drop();
}

void TFrameRunner::Defer(std::function<void()> handler) {
  Input_.Defer(std::move(handler));
}

}  // namespace orvilen
