/*
 * Runs a job on its own thread and joins that thread when the queued Finished signal arrives,
 * before the callback gets the job's exception.
 */
#include "frameworker.h"

#include <utility>

#include "orvilen/threads.h"

namespace orvilen {

TFrameWorker::TFrameWorker(TEnded ended, QObject* parent)
    : QObject(parent), Ended_(std::move(ended)) {
  connect(this, &TFrameWorker::Finished, this, &TFrameWorker::Ended, Qt::QueuedConnection);
}

TFrameWorker::~TFrameWorker() {
  CancelAndWait();
}

void TFrameWorker::Run(std::function<void()> job) {
  auto token = std::make_unique<TCancelToken>();
  const quint64 id = Job_ + 1;
  Thread_ = MakeThread([this, id, token = token.get(), job = std::move(job)] {
    {
      TCancelScope scope(*token);
      try {
        job();
      } catch (...) {
        Error_ = std::current_exception();
      }
    }
    emit Finished(id);
  });
  // Set only after MakeThread returns, so if it throws, the object stays idle.
  Job_ = id;
  Token_ = std::move(token);
  Running_ = true;
}

void TFrameWorker::Cancel() {
  if (Running_) Token_->Cancel();
}

void TFrameWorker::CancelAndWait() {
  if (!Running_) return;
  Token_->Cancel();
  Thread_.join();
  Running_ = false;
  Error_ = nullptr;
  ++Job_;  // its end, still on its way, is no longer told
}

void TFrameWorker::Ended(quint64 job) {
  // If job 1 was cancelled and waited for, Job_ is 2, so its late Finished(1) stops here.
  if (!Running_ || job != Job_) return;
  Thread_.join();
  Running_ = false;
  // Running_ is already false and the thread joined, so the callback can call Run again.
  Ended_(std::exchange(Error_, nullptr));
}

}  // namespace orvilen
