// A run driven by arbitrary values in the fourteen boxes: Start, frames, captures, scroll-bar
// changes and edits in any order.  The only outcomes allowed are a finished step or one of the
// program's own error messages, with the state still consistent, and afterwards a Start with
// the window's defaults that works.
//
// Built as fuzz_heavy (ORVILEN_FUZZ_HEAVY), the sizes are the ones that take the long paths:
// fields drawn star by star, skies taller than the row-by-row drawing takes, disks wider than
// 2^15.  Each input then has a budget of work, counted by the frames' own estimate and, for a
// Start and a capture, by the pixels they fill and the stars they make, so that a step that costs
// far more than its estimate shows as a timeout.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/controls.h"
#include "orvilen/memory.h"
#include "orvilen/simulation.h"

using namespace orvilen;

namespace {

#ifdef ORVILEN_FUZZ_HEAVY
constexpr bool kHeavy = true;
#else
constexpr bool kHeavy = false;
#endif

// Small enough that a huge sky, camera or star count is refused at once instead of being drawn.
constexpr uint64_t kFuzzAllocationLimit = (kHeavy ? 96u : 16u) << 20;
constexpr int64_t kHeavyStars = 1024;
// The work an input may spend: some seconds of this instrumented build, which a sky of 2^20 rows
// and a frame on it take once.
constexpr uint64_t kWorkBudget = uint64_t{1} << 27;
// What a row costs beyond its pixels in this build: a tall, narrow image goes row by row, some
// microseconds a row (a Start on a sky of 6 x 1.2 million took 6 s, its frame 3 s, against 15 and
// 1.3 ms in a release build), which the frames' estimate, made for the release build, leaves out.
constexpr uint64_t kRowWork = 48;

// ORVILEN_FUZZ_TRACE=1 prints each step of an input, to turn a reproducer into a test.
const bool gTrace = std::getenv("ORVILEN_FUZZ_TRACE") != nullptr;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (!gTrace) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "run property broken: %s %s\n", what, detail);
  std::abort();
}

void Require(bool condition, const char* what) {
  if (!condition) Fail(what);
}

bool KnownMessage(const char* message) {
  for (const char* known : {kIntegerOverflow, kRangeCheckError, kDivisionByZero, kOutOfMemory,
                            kNullToInteger, kNullToDouble})
    if (std::strcmp(message, known) == 0) return true;
  return false;
}

// Runs one step; returns whether it finished.  A failure must be one of the program's messages.
template <typename TStep>
bool Attempt(TStep step) {
  try {
    step();
    Trace("    done\n");
    return true;
  } catch (const TError& error) {
    Trace("    error: %s\n", error.what());
    if (!KnownMessage(error.what())) Fail("unknown error message:", error.what());
  } catch (const std::exception& error) {
    Fail("foreign exception escaped:", error.what());
  } catch (...) {
    Fail("non-standard exception escaped");
  }
  return false;
}

// Values as a user could type them: the usual few, a small range around each box's sensible
// values, the edges of 32 and 64 bits, sizes far past any machine, and the empty box.
std::optional<int64_t> BoxValue(FuzzedDataProvider& in, TControl control);

// The shapes of the long paths, within the allocation limit.
std::optional<int64_t> HeavyValue(FuzzedDataProvider& in, TControl control) {
  constexpr int64_t kRows = int64_t{TRaster::kRowByRowRows};
  constexpr int64_t kBoxes = static_cast<int64_t>(TRaster::kRowByRowBoxes);
  switch (control) {
    case TControl::cxSpinEdit2:
      return in.ConsumeIntegralInRange<int64_t>(kBoxes - 2, kBoxes + 60000);
    case TControl::cxSpinEdit3:  // up to 3.3 million columns: disks up to 66 000 across
      return in.PickValueInArray<int64_t>({1, 2, 7, 100, 3300000, 1700000, 16384 * 100 + 300});
    case TControl::cxSpinEdit4:
      return in.PickValueInArray<int64_t>({1, 2, 5, kRows, kRows + 1, kRows + 3000});
    case TControl::camera_h:
      return in.PickValueInArray<int64_t>({1, 3, 40000, 1700000, kRows + 1});
    case TControl::camera_v:
      return in.PickValueInArray<int64_t>({1, 3, 7, kRows + 1});
    default:
      return BoxValue(in, control);
  }
}

std::optional<int64_t> BoxValue(FuzzedDataProvider& in, TControl control) {
  static constexpr int64_t kSpecial[] = {0,
                                         1,
                                         -1,
                                         2,
                                         std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::min(),
                                         int64_t{std::numeric_limits<int32_t>::max()} + 1,
                                         int64_t{std::numeric_limits<int32_t>::min()} - 1,
                                         std::numeric_limits<int32_t>::max() - 50,
                                         std::numeric_limits<int32_t>::min() + 50,
                                         std::numeric_limits<int64_t>::max(),
                                         std::numeric_limits<int64_t>::min(),
                                         134217727,
                                         134217728,
                                         100000,
                                         200000,
                                         2000,
                                         1999};
  switch (in.ConsumeIntegralInRange<int>(0, kHeavy ? 9 : 7)) {
    case 8:
    case 9:
      return HeavyValue(in, control);
    case 0:
      return std::nullopt;
    case 1: {
      const int64_t value = kSpecial[in.ConsumeIntegralInRange<size_t>(0, std::size(kSpecial) - 1)];
      // A field that is accepted but has 100000 stars only makes every frame slow, which says
      // nothing about faults; the refused sizes stay.
      if (!kHeavy && control == TControl::cxSpinEdit2 && value > kHeavyStars &&
          value <= static_cast<int64_t>(kFuzzAllocationLimit / sizeof(TStar)))
        return kHeavyStars;
      return value;
    }
    case 2:
      return in.ConsumeIntegral<int64_t>();
    default:
      break;
  }
  switch (control) {
    case TControl::cxSpinEdit1:
      return in.ConsumeIntegralInRange<int64_t>(-3, 2100);
    case TControl::cxSpinEdit2:
      return in.ConsumeIntegralInRange<int64_t>(-2, 120);
    case TControl::cxSpinEdit3:
    case TControl::cxSpinEdit4:
    case TControl::camera_h:
    case TControl::camera_v:
      return in.ConsumeIntegralInRange<int64_t>(-2, 160);
    case TControl::cxSpinEdit5:
    case TControl::cxSpinEdit6:
      return in.ConsumeIntegralInRange<int64_t>(-40, 40);
    case TControl::camera_pos_h:
    case TControl::camera_pos_v:
      return in.ConsumeIntegralInRange<int64_t>(-200, 300);
    default:
      return in.ConsumeIntegralInRange<int64_t>(-60, 200);
  }
}

void SetBox(TControlTable& table, TControl control, std::optional<int64_t> value) {
  if (value)
    Trace("  %s = %lld\n", ControlName(control).data(), static_cast<long long>(*value));
  else
    Trace("  %s = empty\n", ControlName(control).data());
  if (value)
    table.SetValue(control, *value);
  else
    table.SetEmpty(control);
}

// The window's defaults at a tenth of the size: the same paths, a hundred times faster.
void SaneValues(TControlTable& table) {
  table = TControlTable();
  table.SetValue(TControl::cxSpinEdit2, 12);
  table.SetValue(TControl::cxSpinEdit3, 100);
  table.SetValue(TControl::cxSpinEdit4, 80);
  table.SetValue(TControl::camera_h, 64);
  table.SetValue(TControl::camera_v, 48);
}

// What a Start with the boxes as they stand would fill and make: the sky (from the editing sizes,
// as Start reads them) and the camera image, each unless the allocation limit refuses it before
// it is filled, and the star field.  Past the first refused image Start does nothing more.
uint64_t StartWork(const TControlTable& table) {
  auto pixels = [](std::optional<int64_t> w, std::optional<int64_t> h) -> double {
    if (!w || !h || *w <= 0 || *h <= 0) return 0;
    return static_cast<double>(*w) * static_cast<double>(*h) +
           static_cast<double>(kRowWork) * static_cast<double>(*h);
  };
  const double limit = static_cast<double>(kFuzzAllocationLimit) / sizeof(uint32_t);
  const double sky =
      pixels(table.EditingValue(TControl::cxSpinEdit3), table.EditingValue(TControl::cxSpinEdit4));
  if (sky > limit) return 0;
  const double camera =
      pixels(table.CommittedValue(TControl::camera_h), table.CommittedValue(TControl::camera_v));
  if (camera > limit) return static_cast<uint64_t>(sky);
  const int64_t stars = table.CommittedValue(TControl::cxSpinEdit2).value_or(0);
  const double field = stars > 0 ? 16.0 * static_cast<double>(stars) : 0;
  return static_cast<uint64_t>(std::min(sky + camera + field, 1e18));
}

// The frames' own estimate, with the rows of the sky and the camera image.
uint64_t FrameCost(const TSimulation& sim) {
  return sim.FrameWork() +
         kRowWork * (static_cast<uint64_t>(sim.SkyImage.Height()) + sim.CameraImage.Height());
}

// A capture copies the camera's field into its frame and may grow its box over all of it.
uint64_t CaptureWork(const TSimulation& sim) {
  return 3 * (static_cast<uint64_t>(sim.CameraImage.Width()) + kRowWork) *
         static_cast<uint64_t>(sim.CameraImage.Height());
}

int32_t MaxOne(int64_t value) {
  return value < 1 ? 1 : static_cast<int32_t>(value);
}

void CheckTemplate(const TSimulation& sim) {
  const auto& rows = sim.HoldedStar().Pixels;
  for (const auto& row : rows) Require(row.size() == rows.front().size(), "ragged template");
}

void CheckFreshField(const TSimulation& sim) {
  const int32_t w = sim.SkyWidth(), h = sim.SkyHeight();
  for (const TStar& star : sim.Stars()) {
    Require(star.X >= 1 && star.X <= MaxOne(int64_t{w} - 1), "new star column out of range");
    Require(star.Y >= 1 && star.Y <= MaxOne(int64_t{h} - 1), "new star row out of range");
    Require(star.Radius >= 1 && star.Radius <= MaxOne(w / 100), "new star radius out of range");
    Require(star.Brightness >= 1 && star.Brightness <= 254, "new star grey out of range");
  }
}

void CheckMovedField(const TSimulation& sim, const std::vector<int32_t>& radii) {
  Require(radii.size() == sim.Stars().size(), "a frame changed the number of stars");
  for (size_t i = 0; i < sim.Stars().size(); ++i) {
    const TStar& star = sim.Stars()[i];
    Require(star.X >= 1 && star.X <= sim.SkyWidth(), "moved star column out of the sky");
    Require(star.Y >= 1 && star.Y <= sim.SkyHeight(), "moved star row out of the sky");
    Require(star.Brightness >= 1, "moved star went black");
    Require(star.Radius == radii[i], "a frame changed a radius");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAllocationLimit(kFuzzAllocationLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TControlTable table;
  SaneValues(table);
  TRecordingTimer timer;
  uint32_t clock = in.ConsumeIntegral<uint32_t>();
  TSimulation sim(table, timer, [&clock] { return clock; });
  if (kHeavy) {
    // One of the long paths as a whole, so that a Start reaches it; the boxes may then change.
    constexpr int64_t kRows = int64_t{TRaster::kRowByRowRows};
    constexpr int64_t kBoxes = static_cast<int64_t>(TRaster::kRowByRowBoxes);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 1:  // a field drawn star by star
        SetBox(table, TControl::cxSpinEdit2,
               in.ConsumeIntegralInRange<int64_t>(kBoxes + 1, 130000));
        break;
      case 2:  // a sky taller than the row-by-row drawing takes, by a little: a row costs
               // as much however many there are
        SetBox(table, TControl::cxSpinEdit3, in.ConsumeIntegralInRange<int64_t>(1, 7));
        SetBox(table, TControl::cxSpinEdit4,
               in.ConsumeIntegralInRange<int64_t>(kRows + 1, kRows + 4000));
        break;
      case 3:  // disks wider than 2^15
        SetBox(table, TControl::cxSpinEdit3, in.ConsumeIntegralInRange<int64_t>(1640000, 3300000));
        SetBox(table, TControl::cxSpinEdit4, in.ConsumeIntegralInRange<int64_t>(1, 5));
        SetBox(table, TControl::cxSpinEdit2, in.ConsumeIntegralInRange<int64_t>(1, 40));
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < kControlCount; ++i)
    if (in.ConsumeBool())
      SetBox(table, static_cast<TControl>(i), BoxValue(in, static_cast<TControl>(i)));

  uint64_t work = kHeavy ? StartWork(table) : 0;
  if (kHeavy && work <= kWorkBudget && Attempt([&] { sim.Start(); })) {
    // The long path chosen above, drawn once before the steps change it.
    work += FrameCost(sim);
    Trace("a frame of %zu stars on %d x %d\n", sim.Stars().size(), sim.SkyImage.Width(),
          sim.SkyImage.Height());
    if (work <= kWorkBudget) Attempt([&] { sim.Frame(); });
  }
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {
        const bool wasEnabled = timer.Enabled();
        clock = in.ConsumeIntegral<uint32_t>();
        Trace("Start (clock %u)\n", clock);
        if (kHeavy) {
          work += StartWork(table);
          if (work > kWorkBudget) {
            Trace("    over the budget\n");
            break;
          }
        }
        if (Attempt([&] { sim.Start(); })) {
          Require(timer.Enabled(), "Start finished without enabling the timer");
          Require(
              sim.SkyImage.Width() == sim.SkyWidth() && sim.SkyImage.Height() == sim.SkyHeight(),
              "sky image does not have the sky size");
          Require(sim.CameraImage.Width() == Committed(table, TControl::camera_h) &&
                      sim.CameraImage.Height() == Committed(table, TControl::camera_v),
                  "camera image does not have the camera size");
          Require(
              static_cast<int64_t>(sim.Stars().size()) == Committed(table, TControl::cxSpinEdit2),
              "star field does not have the number of stars");
          CheckFreshField(sim);
        } else {
          Require(timer.Enabled() == wasEnabled, "a failed Start switched the timer");
        }
        break;
      }
      case 1:
      case 2:
      case 9: {
        const int frames = in.ConsumeIntegralInRange<int>(1, 4);
        Trace("%d frame(s) of %zu stars on %d x %d\n", frames, sim.Stars().size(),
              sim.SkyImage.Width(), sim.SkyImage.Height());
        for (int f = 0; f < frames; ++f) {
          if (kHeavy) {
            work += FrameCost(sim);
            if (work > kWorkBudget) {
              Trace("    over the budget\n");
              break;
            }
          }
          std::vector<int32_t> radii;
          for (const TStar& star : sim.Stars()) radii.push_back(star.Radius);
          if (Attempt([&] { sim.Frame(); }) && sim.SkyWidth() > 0) CheckMovedField(sim, radii);
        }
        break;
      }
      case 3:
        Trace("capture at the hold point\n");
        if (kHeavy && (work += CaptureWork(sim)) > kWorkBudget) break;
        Attempt([&] { sim.CaptureAtHoldPoint(); });
        break;
      case 4: {
        const TPoint p{in.ConsumeIntegralInRange<int32_t>(-5, 200),
                       in.ConsumeIntegralInRange<int32_t>(-5, 200)};
        Trace("capture at (%d, %d)\n", p.X, p.Y);
        if (kHeavy && (work += CaptureWork(sim)) > kWorkBudget) break;
        Attempt([&] { sim.CaptureAt(p); });
        break;
      }
      case 5: {
        const auto bar = static_cast<TScrollBar>(in.ConsumeIntegralInRange<int>(0, 3));
        const int32_t position = in.ConsumeIntegralInRange<int32_t>(1, 100);
        Trace("ScrollBar%d at %d\n", static_cast<int>(bar) + 1, position);
        Attempt([&] { sim.ScrollBarChange(bar, position); });
        break;
      }
      case 6:
        Trace("Stop\n");
        Attempt([&] { sim.Stop(); });
        Require(!timer.Enabled(), "Stop left the timer on");
        break;
      case 7: {
        const auto control =
            static_cast<TControl>(in.ConsumeIntegralInRange<int>(0, kControlCount - 1));
        SetBox(table, control, BoxValue(in, control));
        break;
      }
      case 8: {
        const TControl control = in.ConsumeBool() ? TControl::cxSpinEdit3 : TControl::cxSpinEdit4;
        if (in.ConsumeBool()) {
          const std::optional<int64_t> typed = BoxValue(in, control);
          Trace("typing %lld into %s\n", static_cast<long long>(typed.value_or(-999999)),
                ControlName(control).data());
          table.Type(control, typed);
        } else {
          Trace("%s loses the focus\n", ControlName(control).data());
          table.StopTyping(control);
        }
        break;
      }
    }
    CheckTemplate(sim);
    Require(sim.ObjectImage.Width() >= 1 && sim.ObjectImage.Height() >= 1,
            "object image lost its pixels");
  }

  // Whatever happened, sane values start a run that draws its frames.
  SaneValues(table);
  Require(Attempt([&] { sim.Start(); }), "Start with sane values failed after bad input");
  Require(Attempt([&] { sim.Frame(); }), "a frame with sane values failed after bad input");
  return 0;
}
