#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace orvilen {

// Ends a frame that was asked to stop, at a point where a failure could end it too.  It is no
// TError: a cancelled frame shows no message.
class TCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Frame cancelled"; }
};

// The request to stop one frame.  Any thread may cancel; the frame sees it at its next cancel
// point.  Nothing is published through the flag, so relaxed order is enough.
class TCancelToken {
 public:
  void Cancel() noexcept { Cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const noexcept { return Cancelled_.load(std::memory_order_relaxed); }
  // Cancels itself at the given cancel point, counted from 1; 0 never.  Lets a test end a frame
  // at each of its stopping points in turn.
  void CancelAtPoint(uint64_t point) noexcept { PointsLeft_.store(point); }

  // Throws TCancelled once the token is cancelled.
  void Poll() const {
    if (Cancelled_.load(std::memory_order_relaxed)) throw TCancelled();
    if (PointsLeft_.load(std::memory_order_relaxed) != 0 &&
        PointsLeft_.fetch_sub(1, std::memory_order_relaxed) == 1) {
      Cancelled_.store(true, std::memory_order_relaxed);
      throw TCancelled();
    }
  }

 private:
  mutable std::atomic<bool> Cancelled_{false};
  mutable std::atomic<uint64_t> PointsLeft_{0};
};

namespace detail {
inline thread_local constinit const TCancelToken* gCancelToken = nullptr;
}

// While it lives, the cancel points of this thread answer to `token`.  Scopes nest.
class TCancelScope {
 public:
  explicit TCancelScope(const TCancelToken& token) noexcept : Previous_(detail::gCancelToken) {
    detail::gCancelToken = &token;
  }
  ~TCancelScope() { detail::gCancelToken = Previous_; }
  TCancelScope(const TCancelScope&) = delete;
  TCancelScope& operator=(const TCancelScope&) = delete;

 private:
  const TCancelToken* Previous_;
};

// The token of this thread's scope, or nullptr: a loop that hands its work to other threads
// takes it along and opens a scope there.
inline const TCancelToken* CurrentCancelToken() noexcept {
  return detail::gCancelToken;
}

// A point where a frame may end: throws TCancelled when this thread's token was cancelled.
// Outside any scope (Start, the handlers, the tests of single steps) it does nothing.
inline void CancelPoint() {
  if (const TCancelToken* token = detail::gCancelToken) token->Poll();
}

}  // namespace orvilen
