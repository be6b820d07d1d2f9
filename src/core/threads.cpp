/*
 * Starts a thread or throws a TError with the system's message; a shared counter can make the next
 * starts fail likewise.
 */
#include "orvilen/threads.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "orvilen/arith.h"

namespace orvilen {
namespace {

std::atomic<int> gFailures{0};

}  // namespace

std::thread MakeThread(std::function<void()> body) {
  try {
    int left = gFailures.load();
    // A failed exchange reloads left, so racing callers each use up a different failure.
    while (left > 0 && !gFailures.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    throw TError("Thread creation error: " + e.code().message());
  }
}

void FailNextThreads(int count) {
  gFailures.store(count);
}

}  // namespace orvilen
