// Frames run on a worker thread as the window runs a heavy one: the boxes read from a snapshot
// taken as the frame begins, the frame's sets written back when it ends, and the frame stopped
// at an arbitrary point by its cancel token.  Every frame that ends, whole, failed or stopped,
// must leave the boxes and the pictures exactly as the same frame run in place, stopped at the
// same point, leaves them; a frame stopped from the other thread at any moment must leave what
// a stopped frame may leave (the stars up to some one moved as in the whole frame, the rest not;
// each box as before or as the whole frame sets it); and the frame after a stopped one must draw
// what a simulation that keeps nothing between frames draws.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "../tests/core/simaccess.h"
#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/controls.h"
#include "orvilen/memory.h"
#include "orvilen/simulation.h"

using namespace orvilen;

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "worker property broken: %s\n", what);
  std::abort();
}

// How a frame ended: "" whole, "cancelled", or the program's error message.
std::string RunFrame(TSimulation& sim, const TCancelToken* token) {
  try {
    if (token) {
      TCancelScope scope(*token);
      sim.Frame();
    } else {
      sim.Frame();
    }
    return "";
  } catch (const TCancelled&) {
    return "cancelled";
  } catch (const TError& error) {
    return error.what();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "worker property broken: a foreign exception: %s\n", error.what());
    std::abort();
  }
}

// The window's way: a snapshot of the live boxes, the frame on a thread of its own, then the
// frame's sets written back in order.  `cancel`, when given, runs on this thread meanwhile.
template <typename TCancel>
std::string RunOnWorker(TSimulation& sim, TControlSnapshot& snapshot, TControlTable& live,
                        const TCancelToken& token, TCancel cancel) {
  snapshot.Take(live);
  std::string outcome;
  std::exception_ptr escaped;
  std::thread worker([&] {
    try {
      outcome = RunFrame(sim, &token);
    } catch (...) {
      escaped = std::current_exception();
    }
  });
  cancel();
  worker.join();
  if (escaped) std::rethrow_exception(escaped);
  snapshot.WriteBack(live);
  return outcome;
}

bool SameRaster(const TRaster& a, const TRaster& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const size_t words = static_cast<size_t>(a.Width()) * static_cast<size_t>(a.Height());
  return words == 0 || std::memcmp(a.Bits(), b.Bits(), words * sizeof(uint32_t)) == 0;
}

bool SameBoxes(const TControls& a, const TControls& b) {
  for (const TControlDesign& design : ControlDesigns())
    if (a.CommittedValue(design.Control) != b.CommittedValue(design.Control)) return false;
  return true;
}

void RequireSamePictures(const TSimulation& a, const TSimulation& b, const char* when) {
  if (!SameRaster(a.SkyImage, b.SkyImage) || !SameRaster(a.CameraImage, b.CameraImage) ||
      !SameRaster(a.ObjectImage, b.ObjectImage)) {
    std::fprintf(stderr, "worker property broken: the pictures differ %s\n", when);
    std::abort();
  }
}

void RequireSameRun(const TSimulation& a, const TSimulation& b, const char* when) {
  RequireSamePictures(a, b, when);
  if (!(a.Stars() == b.Stars()) || a.StarHolded() != b.StarHolded() ||
      a.HoldedStar().Pixels != b.HoldedStar().Pixels || a.HoldedStar().X != b.HoldedStar().X ||
      a.HoldedStar().Y != b.HoldedStar().Y || a.FrameNumber() != b.FrameNumber()) {
    std::fprintf(stderr, "worker property broken: the run's state differs %s\n", when);
    std::abort();
  }
}

// What a simulation that keeps nothing between frames starts from: the state of `from`.
void CopyRun(const TSimulation& from, TSimulation& to) {
  TSimulationTestAccess::CopyRun(from, to);
  TSimulationTestAccess::FrameNumber(to) = from.FrameNumber();
  TSimulationTestAccess::CaptureFrame(to) = from.CaptureFrame();
}

// Small pictures, so that a frame takes a millisecond or so; now and then a field drawn star by
// star.  Any value in the boxes the frames read, the errors among them.
void SetUpBoxes(FuzzedDataProvider& in, TControlTable& table) {
  table.SetValue(TControl::cxSpinEdit2, in.ConsumeIntegralInRange<int>(0, 7) != 0
                                            ? in.ConsumeIntegralInRange<int64_t>(0, 300)
                                            : static_cast<int64_t>(TRaster::kRowByRowBoxes) +
                                                  in.ConsumeIntegralInRange<int64_t>(-2, 400));
  table.SetValue(TControl::cxSpinEdit3, in.ConsumeIntegralInRange<int64_t>(1, 400));
  table.SetValue(TControl::cxSpinEdit4, in.ConsumeIntegralInRange<int64_t>(1, 300));
  table.SetValue(TControl::camera_h, in.ConsumeIntegralInRange<int64_t>(1, 160));
  table.SetValue(TControl::camera_v, in.ConsumeIntegralInRange<int64_t>(1, 120));
}

void Edit(FuzzedDataProvider& in, TControlTable& a, TControlTable& b) {
  const auto control = static_cast<TControl>(in.ConsumeIntegralInRange<int>(0, kControlCount - 1));
  std::optional<int64_t> value;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;  // empty
    case 1:
      value = in.PickValueInArray<int64_t>(
          {0, -1, int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{INT32_MAX} + 1, INT64_MIN});
      break;
    default:
      value = in.ConsumeIntegralInRange<int64_t>(-50, 200);
      break;
  }
  for (TControlTable* table : {&a, &b}) {
    if (value)
      table->SetValue(control, *value);
    else
      table->SetEmpty(control);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAllocationLimit(uint64_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  TControlTable workLive, refLive;
  SetUpBoxes(in, workLive);
  refLive = workLive;
  TRecordingTimer workTimer, refTimer;
  // The worker's simulation reads and sets only the snapshot, as the window routes it.
  TControlSnapshot snapshot;
  TSimulation work(snapshot, workTimer, [seed] { return seed; });
  TSimulation ref(refLive, refTimer, [seed] { return seed; });
  snapshot.Take(workLive);
  bool started = true;
  try {
    work.Start();
  } catch (const TError&) {
    started = false;
  }
  snapshot.WriteBack(workLive);
  try {
    ref.Start();
  } catch (const TError&) {
    Require(!started, "Start failed in place only");
    return 0;
  }
  Require(started, "Start failed on the snapshot only");
  if (in.ConsumeBool()) {
    const TPoint at{in.ConsumeIntegralInRange<int32_t>(0, 160),
                    in.ConsumeIntegralInRange<int32_t>(0, 120)};
    try {
      work.DrawSky();
      work.DrawCamera();
      work.CaptureAt(at);
    } catch (const TError&) {
    }
    try {
      ref.DrawSky();
      ref.DrawCamera();
      ref.CaptureAt(at);
    } catch (const TError&) {
    }
    snapshot.WriteBack(workLive);
  }

  for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
    while (in.ConsumeBool()) Edit(in, workLive, refLive);
    if (in.ConsumeIntegralInRange<int>(0, 5) != 0) {
      // Stopped at the same point, or not at all: the worker's frame and the frame in place
      // end alike.
      const uint64_t point = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint64_t>(1, 3000);
      TCancelToken workToken, refToken;
      workToken.CancelAtPoint(point);
      refToken.CancelAtPoint(point);
      const std::string worked = RunOnWorker(work, snapshot, workLive, workToken, [] {});
      const std::string inPlace = RunFrame(ref, &refToken);
      Require(worked == inPlace, "the frame ended otherwise on the worker");
      Require(SameBoxes(workLive, refLive), "the boxes differ after the worker's frame");
      RequireSameRun(work, ref, "after the worker's frame");
      continue;
    }
    // Stopped from here at some moment: the whole frame in place says what it may leave.
    const TStars before = work.Stars();
    const TControlTable boxesBefore = workLive;
    const std::string whole = RunFrame(ref, nullptr);
    TCancelToken token;
    const int spins = in.ConsumeIntegralInRange<int>(0, 20000);
    const std::string worked = RunOnWorker(work, snapshot, workLive, token, [&] {
      for (volatile int i = 0; i < spins; i = i + 1) {
      }
      token.Cancel();
    });
    if (worked != "cancelled") {
      Require(worked == whole, "a frame that was not stopped ended otherwise");
    } else {
      size_t moved = 0;
      while (moved < work.Stars().size() && work.Stars()[moved] == ref.Stars()[moved]) ++moved;
      for (size_t i = moved; i < work.Stars().size(); ++i)
        Require(work.Stars()[i] == before[i], "a stopped frame moved stars out of order");
      for (const TControlDesign& design : ControlDesigns()) {
        const auto now = workLive.CommittedValue(design.Control);
        Require(now == boxesBefore.CommittedValue(design.Control) ||
                    now == refLive.CommittedValue(design.Control),
                "a stopped frame set a box to what the whole frame does not");
      }
    }
    break;  // the two runs part here
  }

  // The next frame draws what a simulation that keeps nothing between frames draws.
  TControlTable freshLive = workLive;
  TRecordingTimer freshTimer;
  TSimulation fresh(freshLive, freshTimer, [seed] { return seed; });
  CopyRun(work, fresh);
  fresh.ForgetKeptPixels();
  TCancelToken none;
  const std::string worked = RunOnWorker(work, snapshot, workLive, none, [] {});
  const std::string drawnWhole = RunFrame(fresh, nullptr);
  Require(worked == drawnWhole, "the next frame ended otherwise than one drawn whole");
  Require(SameBoxes(workLive, freshLive), "the next frame's boxes differ from one drawn whole");
  RequireSameRun(work, fresh, "between the next frame and one drawn whole");
  return 0;
}
