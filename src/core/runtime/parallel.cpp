#include "orvilen/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/threads.h"

namespace orvilen {
namespace {

// Memory bandwidth, not arithmetic, limits a frame: beyond a handful of cores the bands only
// wait on each other.
constexpr int kMaxThreads = 8;

// Set on a thread while it works on a band: a parallel call from inside one runs in order.
thread_local bool InBand = false;

// Standard threads behind a mutex and condition variables: no runtime of its own to configure,
// and ThreadSanitizer understands every hand-over in it.
class TPool {
 public:
  // Fails with TError when one of the workers cannot be made; those made are stopped first.
  explicit TPool(int workers) {
    Workers_.reserve(static_cast<size_t>(std::max(workers, 0)));
    try {
      for (int i = 0; i < workers; ++i) Workers_.push_back(MakeThread([this] { Work(); }));
    } catch (...) {
      Quit();
      throw;
    }
  }
  ~TPool() { Quit(); }

  // False when the pool is busy with another call; the caller then does the work alone.
  bool TryRun(int tasks, TCallRef<int> task) {
    std::unique_lock<std::mutex> busy(Busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Task_ = &task;
      Tasks_ = tasks;
      Next_.store(0);
      Pending_ = tasks;
      Error_ = nullptr;
      ++Generation_;
    }
    Wake_.notify_all();
    Take(&task, tasks);
    std::unique_lock<std::mutex> lock(Mutex_);
    // Every task done, and every worker that took part out of Take, before the task goes.
    Done_.wait(lock, [this] { return Pending_ == 0 && Taking_ == 0; });
    Task_ = nullptr;
    if (Error_) std::rethrow_exception(std::exchange(Error_, nullptr));
    return true;
  }

 private:
  // Takes tasks until none is left; the last one done wakes the caller.
  void Take(const TCallRef<int>* task, int tasks) {
    InBand = true;
    for (;;) {
      const int index = Next_.fetch_add(1);
      if (index >= tasks) break;
      std::exception_ptr error;
      try {
        (*task)(index);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(Mutex_);
      if (error && !Error_) Error_ = error;
      if (--Pending_ == 0) Done_.notify_one();
    }
    InBand = false;
  }

  void Quit() {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Quit_ = true;
    }
    Wake_.notify_all();
    for (std::thread& worker : Workers_) worker.join();
    Workers_.clear();
  }

  void Work() {
    uint64_t seen = 0;
    for (;;) {
      const TCallRef<int>* task = nullptr;
      int tasks = 0;
      {
        std::unique_lock<std::mutex> lock(Mutex_);
        Wake_.wait(lock, [&] { return Quit_ || Generation_ != seen; });
        if (Quit_) return;
        seen = Generation_;
        if (!Task_) continue;
        task = Task_;
        tasks = Tasks_;
        ++Taking_;
      }
      Take(task, tasks);
      std::lock_guard<std::mutex> lock(Mutex_);
      if (--Taking_ == 0 && Pending_ == 0) Done_.notify_one();
    }
  }

  std::mutex Busy_;  // one call at a time
  std::mutex Mutex_;
  std::condition_variable Wake_, Done_;
  const TCallRef<int>* Task_ = nullptr;
  int Tasks_ = 0;
  std::atomic<int> Next_{0};
  int Pending_ = 0;
  int Taking_ = 0;  // workers inside Take
  uint64_t Generation_ = 0;
  bool Quit_ = false;
  std::exception_ptr Error_;
  std::vector<std::thread> Workers_;
};

// The cores this process may run on (taskset, cgroup cpusets), not all the machine has.
int ThreadCount() {
  static const int threads = [] {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
#endif
    return std::clamp(cores, 1, kMaxThreads);
  }();
  return threads;
}

// The pool, made once, at the first call that needs it.  When it cannot be made there is none:
// every call then runs its bands in order on its own thread, and Prepare() says why.
struct TPoolHolder {
  TPoolHolder() {
    try {
      Pool = std::make_unique<TPool>(ThreadCount() - 1);
    } catch (const std::bad_alloc&) {
      Failure = kOutOfMemory;
    } catch (const std::exception& e) {
      Failure = e.what();
    }
  }
  std::unique_ptr<TPool> Pool;
  std::string Failure;
};

TPoolHolder& Holder() {
  static TPoolHolder holder;
  return holder;
}

}  // namespace

namespace {
std::atomic<int> gLimit{kMaxThreads};
}  // namespace

int TParallel::Threads() {
  return std::min(ThreadCount(), gLimit.load());
}

int TParallel::Bands(int32_t rows, int64_t pixels) {
  if (rows <= 0) return 0;
  // A few bands a thread, so that a band crowded with disks does not hold the others up.
  const auto bands = static_cast<int>(std::min<int64_t>(rows, int64_t{Threads()} * 4));
  if (Threads() < 2 || pixels < kMinPixels || bands < 2 || InBand) return 1;
  return bands;
}

int32_t TParallel::BandStart(int32_t rows, int bands, int index) {
  return static_cast<int32_t>(int64_t{rows} * index / bands);
}

int TParallel::LimitThreads(int threads) {
  return gLimit.exchange(std::clamp(threads, 1, kMaxThreads));
}

void TParallel::RunBands(int32_t rows, int64_t pixels, TCallRef<int32_t, int32_t> body) {
  RunIndexedBands(rows, pixels, [&](int, int32_t first, int32_t end) { body(first, end); });
}

void TParallel::RunIndexedBands(int32_t rows, int64_t pixels,
                                TCallRef<int, int32_t, int32_t> body) {
  const int bands = Bands(rows, pixels);
  if (bands == 0) return;
  if (bands == 1) return body(0, 0, rows);
  // The bands answer to the caller's stop as its own loop would: each checks on its thread,
  // and the cancel is thrown again on the caller once every band has ended.
  const TCancelToken* token = CurrentCancelToken();
  auto band = [&](int index) {
    const int32_t first = BandStart(rows, bands, index);
    const int32_t end = BandStart(rows, bands, index + 1);
    if (first >= end) return;
    if (!token) return body(index, first, end);
    TCancelScope scope(*token);
    body(index, first, end);
  };
  TPool* pool = Holder().Pool.get();
  if (!pool || !pool->TryRun(bands, band))
    for (int i = 0; i < bands; ++i) band(i);
}

void TParallel::Prepare() {
  if (!Holder().Failure.empty()) throw TError(Holder().Failure);
}

}  // namespace orvilen
