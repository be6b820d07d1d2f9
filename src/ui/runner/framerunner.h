#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "busylook.h"
#include "frameworker.h"
#include "guard.h"
#include "inputhold.h"
#include "orvilen/cancel.h"
#include "orvilen/controlroute.h"
#include "orvilen/controls.h"
#include "orvilen/rastergate.h"
#include "orvilen/simulation.h"

class QWidget;

namespace orvilen {

class TImageView;

// How the window runs its frames and its Starts.  A light one runs where it is asked for, on the
// user-interface thread, as it always did.  One expected to be heavy runs on the worker while the
// window goes on answering: it reads the boxes as they stood when it began and drives a record of
// the timer, the views show the last picture meanwhile, the window looks busy, and what the user
// does to the window waits, except Stop and the window's close.  When the job ends, finished,
// failed or stopped, its sets are written to the boxes and its timer calls made on the timer, in
// order, the views show its images, the input that waited follows, and then its error is
// reported, once for a frame that fails at every tick; no heavy frame starts behind that box.
// A view's whole picture too large for the window's thread (a resize over a very wide sky) is
// made the same way, by a job that makes only the views' pictures.
class TFrameRunner : public QObject {
  Q_OBJECT

 public:
  struct TParts {
    TSimulation* Simulation = nullptr;
    TControlRoute* Route = nullptr;
    TControls* Live = nullptr;         // the window's boxes
    TInputHold::TParts Input;          // the window, Stop and the drag watch
    std::vector<TImageView*> Views;    // busy while a job runs on the worker
    std::vector<TRasterGate*> Gates;   // the views' rasters, lent to the worker's job
    std::function<void()> Frame;       // the tick's handler: one frame of the simulation
    std::function<void()> ShowImages;  // the views' update after a frame
  };
  explicit TFrameRunner(TParts parts, QObject* parent = nullptr);
  ~TFrameRunner() override;

  // The one entry point of the timer's tick.  A tick while a job runs, or while the input that
  // waited for one is made, is dropped: false.
  bool Tick();
  // Start, here or on the worker by its weight; its errors are a handler's.
  void Start();
  // Stop: the running job ends at its next cancel point, with no message.
  void Cancel();
  // The window closes: the running job is stopped and waited for; nothing of it is written back
  // and the input that waits is dropped, also where a modal window it opened is up.
  void CancelAndWait();

  bool Running() const { return Worker_.Running(); }
  // The frame in the tick, whatever its weight: what the worker's hand-off is measured against.
  void RunHere();
  // A handler that has to wait for the running job, run after it in the order of the input.
  void Defer(std::function<void()> handler);

  static QString BusyTitle(const QString& title) { return TBusyLook::BusyTitle(title); }

  // For tests and the benchmark: frames run on the worker so far, and whether the last job there
  // was stopped.
  uint64_t WorkerFrames() const { return WorkerFrames_; }
  bool LastWorkerFrameCancelled() const { return LastCancelled_; }
  // Whether the last job of the worker was a frame rather than a Start.
  bool LastWorkerJobWasFrame() const { return Kind_ == TEventKind::Tick; }
  // Whether the next tick's frame would go to the worker.
  bool NextFrameHeavy() const;

 signals:
  // A job of the worker, a frame or a Start, has ended and its results are in the boxes, the
  // timer and the views.
  void WorkerFrameEnded();

 private:
  // Runs `job` on the worker; fails with TError, leaving everything as it was, when the worker's
  // thread cannot be made.
  void RunOnWorker(std::function<void()> job, TEventKind kind);
  void Ended(std::exception_ptr error);
  // A view asks for a picture too large for the window's thread: a job of its own makes it on
  // the worker, the views' pictures ahead and nothing else, soon after.  False where it cannot
  // be, so that the view makes it itself.
  bool AskPictures();
  void MakePictures();
  // Undoes what the job's start did to the window, but for the held input.
  void Restore();
  // The views' rasters lent to the worker's job, or given back: while lent no view can read
  // them, and each paints the picture it last made.
  void LendRasters(bool lent);

  TParts Parts_;
  TInputHold Input_;
  TBusyLook Busy_;
  std::vector<TRasterGate::TLease> Leases_;  // while the worker may draw into the rasters
  // Ends the views' pictures of a job when the window closes.
  std::shared_ptr<TCancelToken> Closing_;
  bool Closed_ = false;         // the window closed: no error of a job is told
  bool PicturesAsked_ = false;  // a job for the views' pictures is on its way
  bool PicturesHere_ = false;   // no worker for them: the views make their own
  TFrameWorker Worker_;         // last: its job ends before the parts it uses go
  TEventKind Kind_ = TEventKind::Tick;
  bool LastCancelled_ = false;
  uint64_t WorkerFrames_ = 0;
};

}  // namespace orvilen
