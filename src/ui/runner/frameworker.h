#pragma once

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "orvilen/cancel.h"

namespace orvilen {

// One job at a time on a thread of its own, which ends it at its cancel points when asked.  The
// job's end is told on the user-interface thread, once the thread has been joined, so that all
// the job did is seen there from then on.
//
// A std::thread rather than QtConcurrent or a QThread: the pool behind QtConcurrent never runs a
// task whose thread it could not make (the window would wait for it for ever), and QThread only
// warns on the console; std::thread says so with the system's reason, which the window reports.
// The hand-back is a signal of the worker's thread, queued by Qt to this object's.
class TFrameWorker : public QObject {
  Q_OBJECT

 public:
  // What the job threw, TCancelled when it was stopped; null when it ended well.
  using TEnded = std::function<void(std::exception_ptr error)>;
  explicit TFrameWorker(TEnded ended, QObject* parent = nullptr);
  ~TFrameWorker() override;

  // Starts `job`.  Fails with TError when the thread cannot be made, and then nothing runs.
  void Run(std::function<void()> job);
  // The job ends at its next cancel point.
  void Cancel();
  // Stops the job and waits for its thread; its end is not told.
  void CancelAndWait();
  bool Running() const { return Running_; }

 signals:
  // Emitted on the job's thread as its last act.
  void Finished(quint64 job);

 private:
  void Ended(quint64 job);

  TEnded Ended_;
  std::unique_ptr<TCancelToken> Token_;  // one a job: a token cannot be un-cancelled
  std::thread Thread_;
  std::exception_ptr Error_;  // written by the job's thread, read after the join
  bool Running_ = false;
  quint64 Job_ = 0;
};

}  // namespace orvilen
