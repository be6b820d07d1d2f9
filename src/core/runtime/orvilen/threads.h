#pragma once

#include <functional>
#include <thread>

namespace orvilen {

// A new thread running `body`.  When the system cannot make one, fails with TError
// "Thread creation error: <the system's reason>", as any other error is reported, and nothing
// runs.
std::thread MakeThread(std::function<void()> body);

// For tests: after the next `after` threads asked of MakeThread, `count` fail as when the system
// has none left.
void FailNextThreads(int count, int after = 0);

}  // namespace orvilen
