#include "orvilen/sessionrun.h"

#include <limits>
#include <utility>

#include "orvilen/errortext.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/i18n.h"

namespace orvilen {

std::optional<TPoint> AimAtStar(const TRaster& camera) {
  // The widest disk first, since a small one jitters out of its template at once; of those the
  // pixel nearest the middle.
  constexpr int32_t kReach = 6;
  std::optional<TPoint> best;
  int32_t bestReach = 0;
  int64_t bestDistance = 0;
  auto grey = [](TColor c) {
    const uint32_t r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    return r == g && g == b && r != 0 && r != 255;
  };
  for (int32_t y = kReach + 2; y + kReach + 2 < camera.Height(); ++y)
    for (int32_t x = kReach + 2; x + kReach + 2 < camera.Width(); ++x) {
      const TColor c = camera.Pixel(x, y);
      if (!grey(c)) continue;
      int32_t reach = 0;
      while (reach < kReach && camera.Pixel(x - reach - 1, y) == c &&
             camera.Pixel(x + reach + 1, y) == c && camera.Pixel(x, y - reach - 1) == c &&
             camera.Pixel(x, y + reach + 1) == c)
        ++reach;
      if (reach == 0) continue;
      const int64_t dx = x - camera.Width() / 2, dy = y - camera.Height() / 2;
      const int64_t distance = dx * dx + dy * dy;
      if (!best || reach > bestReach || (reach == bestReach && distance < bestDistance))
        best = TPoint{x, y}, bestReach = reach, bestDistance = distance;
    }
  return best;
}

TSessionRun::TSessionRun(const TSession& session)
    : Session(session),
      Sim(
          Controls, Timer,
          [this]() -> uint32_t {
            if (!Seed_)
              throw TSessionError(0, Player.FramesRun(),
                                  Tr("Start drew a seed that the session does not hold"));
            return *std::exchange(Seed_, std::nullopt);
          },
          [this] { return ClockUs_; }),
      Player(session),
      Face_(session.Face) {
  for (int i = 0; i < kControlCount; ++i)
    SetBox(Controls, static_cast<TControl>(i), session.Boxes.Committed[static_cast<size_t>(i)]);
  ResetToSession(session, Sim, Timer);
  Sim.Lab.Settings = session.Lab;
}

void TSessionRun::Report(const std::function<void()>& action) {
  try {
    action();
  } catch (const TSessionError&) {
    throw;
  } catch (...) {
    if (auto message = CurrentErrorText())
      Reports.push_back({Player.FramesRun(), WithFinalPeriod(*message)});
  }
}

void TSessionRun::StartClock() {
  // Start sets the timer from the rate, rounded to whole milliseconds; the clock counts the
  // rate's own period, so that a fast rate's frames do not all share one millisecond.  Where
  // the box does not read as a rate, the timer's interval is all there is.
  ClockStartUs_ = ClockUs_;
  ClockFrames_ = 0;
  const std::optional<int64_t> rate = Controls.CommittedValue(TControl::cxSpinEdit1);
  ClockRate_ = rate && *rate > 0 && *rate <= std::numeric_limits<int32_t>::max() ? *rate : 0;
}

void TSessionRun::Start(const TBoxes& boxes, std::optional<uint32_t> seed) {
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    SetBox(Controls, control, boxes.Committed[static_cast<size_t>(i)]);
    if (const auto& typed = boxes.Typed[static_cast<size_t>(i)])
      Controls.Type(control, *typed);
    else
      Controls.StopTyping(control);
  }
  Recurring_.reset();
  Seed_ = seed;
  StartClock();
  Report([this] { Sim.Start(); });
}

void TSessionRun::Stop() {
  Report([this] { Sim.Stop(); });
}

void TSessionRun::Capture(bool) {
  Report([this] { Sim.CaptureAtHoldPoint(); });
}

void TSessionRun::CommitBox(TControl control, std::optional<int64_t> value) {
  Controls.StopTyping(control);
  SetBox(Controls, control, value);
  MarkCommit(Sim.Guiding, Sim.FrameNumber, control, Controls);
}

void TSessionRun::MoveBar(TScrollBar bar, int32_t position) {
  Report([&] {
    Sim.ScrollBarChange(bar, position);
    MarkCommit(Sim.Guiding, Sim.FrameNumber, BarControl(static_cast<int>(bar)), Controls);
  });
}

void TSessionRun::SetHold(int32_t x, int32_t y) {
  Controls.SetValue(TControl::hold_h, x);
  Controls.SetValue(TControl::hold_v, y);
}

void TSessionRun::ChangeColours(TColor background, TColor face) {
  Report([&] {
    Sim.Background = background;
    Sim.DrawWholeSky();  // the face is told by the whole picture
    ChangeFace(Sim, Face_, face);
    Face_ = face;
  });
}

void TSessionRun::Frame() {
  // The window's frames are the timer's ticks: its interval is the time between them.
  const auto rounded = static_cast<uint32_t>(static_cast<uint64_t>(
      RoundHalfEven(1000.0 / static_cast<double>(ClockRate_ ? ClockRate_ : 1))));
  ++ClockFrames_;
  if (ClockRate_ != 0 && Timer.Interval() == rounded)
    ClockUs_ = ClockStartUs_ + static_cast<int64_t>(static_cast<TUInt128>(ClockFrames_) * 1000000 /
                                                    static_cast<uint64_t>(ClockRate_));
  else
    ClockUs_ += int64_t{Timer.Interval()} * 1000;
  try {
    Sim.Frame();
    Recurring_.reset();
  } catch (...) {
    ++FailedFrames;
    const auto message = CurrentErrorText();
    // As in the window: a frame failing as the one before it is not reported again.
    if (message && message != Recurring_) {
      Reports.push_back({Player.FramesRun() + 1, WithFinalPeriod(*message)});
      Recurring_ = message;
    }
  }
}

void TSessionRun::RunAll(const std::function<void()>& before, const std::function<void()>& after) {
  for (;;) {
    if (before) before();
    const TSessionStep step = Player.Step(*this);
    if (step != TSessionStep::Ran) break;  // nothing runs on a worker here
    if (after) after();
  }
}

}  // namespace orvilen
