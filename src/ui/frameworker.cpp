/*
 * Runs a job on its own thread and hands its end, with any exception thrown, to a callback through
 * the object's event loop.
 */
#include "frameworker.h"

#include <utility>

#include "orvilen/threads.h"

namespace orvilen {

TFrameWorker::TFrameWorker(TEnded ended, QObject* parent)
    : QObject(parent), Ended_(std::move(ended)) {}

TFrameWorker::~TFrameWorker() {
  CancelAndWait();
}

void TFrameWorker::Run(std::function<void()> job) {
  auto token = std::make_unique<TCancelToken>();
  const uint64_t id = Job_ + 1;
  Thread_ = MakeThread([this, id, token = token.get(), job = std::move(job)] {
    {
      TCancelScope scope(*token);
      try {
        job();
      } catch (...) {
        Error_ = std::current_exception();
      }
    }
    QMetaObject::invokeMethod(
        this, [this, id] { Ended(id); }, Qt::QueuedConnection);
  });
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
  // Joined before Error_ is cleared, since the job may still write it.
  Thread_.join();
  Running_ = false;
  Error_ = nullptr;
  ++Job_;  // its end, still on its way, is no longer told
}

void TFrameWorker::Ended(uint64_t job) {
  // After CancelAndWait on job 1, Job_ is 2, so the queued end of 1 is dropped.
  if (!Running_ || job != Job_) return;
  Thread_.join();
  Running_ = false;
  // Running_ is already false, so the callback may call Run again.
  Ended_(std::exchange(Error_, nullptr));
}

}  // namespace orvilen
