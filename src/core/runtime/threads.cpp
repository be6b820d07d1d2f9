/*
 * Starts threads, turning the system's refusal into TError; two counters under one mutex let a
 * chosen run of calls fail on purpose.
 */
#include "orvilen/threads.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "orvilen/arith.h"

namespace orvilen {
namespace {

std::mutex gMutex;
int gPass = 0;
int gFail = 0;

// Whether this thread is one that FailNextThreads asked to fail.
bool FailsNow() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPass > 0) {
    --gPass;
    return false;
  }
  if (gFail == 0) return false;
  --gFail;
  return true;
}

}  // namespace

std::thread MakeThread(std::function<void()> body) {
  try {
    // Thrown inside the try, so a staged failure becomes TError just as a real one does.
    if (FailsNow()) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    throw TError("Thread creation error: " + e.code().message());
  }
}

void FailNextThreads(int count, int after) {
  std::lock_guard<std::mutex> lock(gMutex);
  // With after 2 and count 1, two calls pass and the third fails.
  gPass = after;
  gFail = count;
}

}  // namespace orvilen
