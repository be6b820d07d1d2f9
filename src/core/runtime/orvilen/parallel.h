#pragma once

#include <cstdint>
#include <type_traits>

namespace orvilen {

// Row bands of large pictures drawn on several cores.  One pool of workers is started on first
// use and lives until the program ends; RunBands hands out the bands, works on them itself too,
// and returns once every band is done, so nothing drawn is shared past the call.  The first
// exception a band throws is thrown again on the calling thread after the join.  A call made
// while another is running (from a band, or from a second thread) runs its bands in order on
// its own thread: the result is the same, only slower.
// A callable passed down without copying or allocating: it refers to one that outlives the call.
template <typename... TArgs>
class TCallRef {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TCallRef>>>
  TCallRef(F&& f)  // NOLINT: made implicitly from any callable, as std::function is
      : Object_(const_cast<void*>(static_cast<const void*>(&f))),
        Call_([](void* object, TArgs... args) {
          (*static_cast<std::remove_reference_t<F>*>(object))(args...);
        }) {}
  void operator()(TArgs... args) const { Call_(Object_, args...); }

 private:
  void* Object_;
  void (*Call_)(void*, TArgs...);
};

class TParallel {
 public:
  // The threads a parallel call uses, the caller's included; 1 on a machine of one core.
  static int Threads();
  // How many row ranges RunBands makes of a job of `rows` rows and `pixels` pixels on this
  // thread now, and where range `index` of them starts (range `bands` starts at `rows`).
  static int Bands(int32_t rows, int64_t pixels);
  static int32_t BandStart(int32_t rows, int bands, int index);
  // At most `threads` from now on (at least 1), so that a test can draw the same picture on one
  // core and on several; returns the limit before.
  static int LimitThreads(int threads);
  // Makes the workers now, if no call has yet, and fails with TError ("Thread creation error:
  // ...") when they could not be made.  The calls themselves never fail for it: without workers
  // they run their bands in order, with the same result.
  static void Prepare();

  // Pictures below this many pixels are drawn on one core: waking the workers would cost more
  // than it saves.
  static constexpr int64_t kMinPixels = int64_t{1} << 20;

  // body(first, end) for consecutive row ranges that together cover [0, rows), in any order and
  // at the same time; `pixels` is the job's size.  A small job is one call on this thread.
  static void RunBands(int32_t rows, int64_t pixels, TCallRef<int32_t, int32_t> body);
  // The same, with each band's index among the Bands(rows, pixels) of this call, 0 for the one
  // call of a small job: for a body that keeps scratch for each band, made before the call.
  static void RunIndexedBands(int32_t rows, int64_t pixels, TCallRef<int, int32_t, int32_t> body);
};

}  // namespace orvilen
