#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "orvilen/cancel.h"
#include "orvilen/controls.h"
#include "orvilen/rastergate.h"
#include "orvilen/simulation.h"

class QWidget;

namespace orvilen {

class TImageView;

// The boxes the simulation reads and sets: the window's own, or while a frame runs on the worker
// the snapshot that frame took.  Switched only while no frame runs.
class TControlRoute : public TControls {
 public:
  explicit TControlRoute(TControls& live) : To_(&live) {}
  std::optional<int64_t> CommittedValue(TControl control) const override {
    return To_->CommittedValue(control);
  }
  std::optional<int64_t> EditingValue(TControl control) const override {
    return To_->EditingValue(control);
  }
  void SetValue(TControl control, int64_t value) override { To_->SetValue(control, value); }
  void RouteTo(TControls& to) { To_ = &to; }

 private:
  TControls* To_;
};

// How the window runs its frames.  A light frame runs in the tick on the user-interface thread,
// as it always did.  A frame expected to be heavy runs on a worker thread while the window goes
// on answering: it reads the boxes as they stood when it began, the views show the last picture
// meanwhile, and what the user does to the window waits and is replayed in order after the
// frame, except Stop and the window's close.  When the frame ends, finished, failed or stopped,
// its sets are written to the boxes in order, its error is reported as a tick's error, and the
// views show its images.
class TFrameRunner : public QObject {
  Q_OBJECT

 public:
  struct TParts {
    TSimulation* Simulation = nullptr;
    TControlRoute* Route = nullptr;
    TControls* Live = nullptr;         // the window's boxes
    QWidget* Window = nullptr;         // whose input waits, whose title tells of a long frame
    QWidget* Stop = nullptr;           // the button whose input never waits
    std::vector<TImageView*> Views;    // busy while a frame runs on the worker
    std::vector<TRasterGate*> Gates;   // the views' rasters, lent to the worker's frame
    std::function<void()> Frame;       // the tick's handler: one frame of the simulation
    std::function<void()> ShowImages;  // the views' update after a frame
  };
  explicit TFrameRunner(TParts parts, QObject* parent = nullptr);
  ~TFrameRunner() override;

  // The one entry point of the timer's tick.  A tick while a frame runs is dropped: false.
  bool Tick();
  // Stop: the running frame ends at its next cancel point, with no message.
  void Cancel();
  // The window closes: the running frame is stopped and waited for; nothing of it is written
  // back and the input that waited is dropped.
  void CancelAndWait();

  bool Running() const { return Running_; }
  // The frame in the tick, whatever its weight: what the worker's hand-off is measured against.
  void RunHere();
  // A handler that has to wait for the running frame, run after it in the order of the input.
  void Defer(std::function<void()> handler);

  // Frames from this much work on (pixels written and stars moved, about) go to the worker:
  // some 3 ms of a frame drawn row by row, up to 20 ms of one drawn star by star, which costs
  // more a star than the estimate says.  The default settings come to a sixth of it.  The
  // estimate, not the last frame's time, decides, so that the same settings always run the same
  // way.
  static constexpr uint64_t kHeavyWork = uint64_t{1} << 23;
  static constexpr std::chrono::milliseconds kTitleAfter{1000};
  // What the window's title says while a frame has run longer than kTitleAfter.
  static QString BusyTitle(const QString& title);

  // For tests and the benchmark: frames run on the worker so far, and whether the last of them
  // was stopped.
  uint64_t WorkerFrames() const { return WorkerFrames_; }
  bool LastWorkerFrameCancelled() const { return LastCancelled_; }
  // Whether the next tick's frame would go to the worker.
  bool NextFrameHeavy() const;

 signals:
  // A frame of the worker has ended and its results are in the boxes and the views.
  void WorkerFrameEnded();

 protected:
  void customEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunOnWorker();
  void Finish();
  // Joins the worker and undoes what the frame's start did to the window.
  void EndWorkerFrame();
  void Replay();
  bool Waits(QObject* watched, QEvent* event);
  // The window's own input that waited, sent as the window sends it: to the widget under the
  // pointer or holding the click, with the focus a click gives; keys to the focused widget.
  void ReplayToWindow(QEvent* event);

  TParts Parts_;
  TControlSnapshot Snapshot_;
  std::unique_ptr<TCancelToken> Token_;  // one a frame: a token cannot be un-cancelled
  std::thread Worker_;
  std::vector<TRasterGate::TLease> Leases_;  // while the worker may draw into the rasters
  std::exception_ptr Error_;
  bool Running_ = false;
  bool Replaying_ = false;
  bool LastCancelled_ = false;
  uint64_t WorkerFrames_ = 0;
  // What waits for the frame, in the order it came: input events and deferred handlers.
  std::deque<std::function<void()>> Waiting_;
  bool StopPressed_ = false;           // a press on Stop went through: its release and moves do too
  QPointer<QWidget> PressedAtReplay_;  // the widget a replayed press went to
  QPointer<QWidget> GrabbedAfterReplay_;  // holds the pointer until the live release
  QTimer TitleTimer_;
  QString Title_;
  bool TitleChanged_ = false;
};

}  // namespace orvilen
