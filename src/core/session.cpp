#include "orvilen/session.h"

#include <algorithm>
#include <limits>
#include <new>
#include <tuple>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "orvilen/cancel.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/i18n.h"

namespace orvilen {

TBoxes TBoxes::From(const TControls& controls) {
  TBoxes boxes;
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    const auto committed = controls.CommittedValue(control);
    const auto editing = controls.EditingValue(control);
    boxes.Committed[static_cast<size_t>(i)] = committed;
    if (editing != committed) boxes.Typed[static_cast<size_t>(i)] = editing;
  }
  return boxes;
}

TBoxes TBoxes::Defaults() {
  return From(TControlTable());
}

bool TSessionEvent::operator==(const TSessionEvent& o) const {
  if (Frame != o.Frame || Action != o.Action) return false;
  switch (Action) {
    case TSessionAction::Start:
      return Seed == o.Seed && Boxes == o.Boxes;
    case TSessionAction::Box:
      return Control == o.Control && Value == o.Value;
    case TSessionAction::Bar:
      return Bar == o.Bar && Position == o.Position;
    case TSessionAction::Hold:
      return X == o.X && Y == o.Y;
    case TSessionAction::Background:
      return Color == o.Color && Face == o.Face;
    default:
      return true;
  }
}

uint64_t RasterSum(const TRaster& raster) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  const int32_t size[2] = {raster.Width(), raster.Height()};
  XXH3_64bits_update(&state, size, sizeof size);
  const size_t words = static_cast<size_t>(raster.Width()) * static_cast<size_t>(raster.Height());
  if (words > 0) XXH3_64bits_update(&state, raster.Bits(), words * sizeof(uint32_t));
  return XXH3_64bits_digest(&state);
}

TFrameSums PictureSums(const TSimulation& sim) {
  return {RasterSum(sim.SkyImage), RasterSum(sim.CameraImage), RasterSum(sim.ObjectImage)};
}

TSession TSession::Truncated(int64_t frames, size_t events) const {
  TSession part = *this;
  part.Frames = std::min(frames, Frames);
  part.Events.resize(std::min(events, Events.size()));
  std::erase_if(part.Checks, [&](const TFrameCheck& c) { return c.Frame > part.Frames; });
  return part;
}

void SetBox(TControlTable& controls, TControl control, std::optional<int64_t> value) {
  if (value)
    controls.SetValue(control, *value);
  else
    controls.SetEmpty(control);
}

void ChangeFace(TSimulation& sim, TColor from, TColor to) {
  if (from == to) return;
  for (TRaster* image : {&sim.SkyImage, &sim.CameraImage, &sim.ObjectImage})
    if (image->ShowsOnly(from)) image->Clear(to);
}

void ResetToSession(const TSession& session, TSimulation& sim, TFrameTimer& timer) {
  timer.SetEnabled(false);
  sim.StarHolded = false;
  sim.HoldedStar = THoldedStar();
  sim.Stars.clear();
  sim.SkyWidth = sim.SkyHeight = 0;
  sim.FrameNumber = 0;
  sim.Guiding.Clear();
  sim.Background = session.Background;
  TRaster* images[3] = {&sim.SkyImage, &sim.CameraImage, &sim.ObjectImage};
  for (size_t i = 0; i < 3; ++i)
    images[i]->SetSize(session.Images[i][0], session.Images[i][1], session.Face);
  sim.CaptureFrame = TRaster();
  sim.ForgetKeptPixels();
}

void TSessionRecorder::Begin(const TSimulation& sim, const TControls& controls, TColor face) {
  Session_ = TSession();
  Session_.Boxes = TBoxes::From(controls);
  Session_.Background = sim.Background;
  Session_.Face = face;
  const TRaster* images[3] = {&sim.SkyImage, &sim.CameraImage, &sim.ObjectImage};
  for (size_t i = 0; i < 3; ++i) Session_.Images[i] = {images[i]->Width(), images[i]->Height()};
}

void TSessionRecorder::Note(TSessionEvent event) {
  event.Frame = Session_.Frames;
  event.Line = 0;
  Session_.Events.push_back(std::move(event));
}

void TSessionRecorder::NoteStart(const TBoxes& boxes, std::optional<uint32_t> seed) {
  TSessionEvent event;
  event.Action = TSessionAction::Start;
  event.Boxes = boxes;
  event.Seed = seed;
  Note(std::move(event));
}

void TSessionRecorder::FrameEnded(const TSimulation& sim) {
  ++Session_.Frames;
  Session_.Checks.push_back({Session_.Frames, PictureSums(sim), 0});
}

std::string TSessionMismatch::MismatchText(int64_t frame, const std::string& which) {
  std::string names;
  size_t from = 0;
  while (from <= which.size()) {
    const size_t comma = std::min(which.find(", ", from), which.size());
    if (!names.empty()) names += ", ";
    names += Tr(which.substr(from, comma - from).c_str());
    from = comma + 2;
  }
  return Subst(Tr("frame %1: the %2 differs from the recorded one"),
               {std::to_string(frame), names});
}

void TSessionPlayer::ApplyDue(TSessionActor& actor) {
  while (Next_ < Session_.Events.size() && Session_.Events[Next_].Frame <= FramesRun_) {
    const TSessionEvent& event = Session_.Events[Next_++];
    if (event.Action == TSessionAction::Cancelled)
      throw TSessionError(event.Line, event.Frame,
                          Subst(Tr("frame %1 was stopped midway when it was recorded: the run "
                                   "cannot be made again from there"),
                                {std::to_string(event.Frame)}));
    actor.Apply(event);
  }
}

bool TSessionPlayer::ChecksNextFrame() const {
  return NextCheck_ < Session_.Checks.size() && Session_.Checks[NextCheck_].Frame == FramesRun_ + 1;
}

void TSessionPlayer::FrameEnded(TSessionActor& actor) {
  const bool check = ChecksNextFrame();
  ++FramesRun_;
  if (!check) return;
  const TFrameCheck& recorded = Session_.Checks[NextCheck_++];
  const TFrameSums now = actor.Sums();
  std::string which;
  for (const auto& [a, b, name] :
       {std::tuple{now.Sky, recorded.Sums.Sky, TrLater("sky")},
        std::tuple{now.Camera, recorded.Sums.Camera, TrLater("camera")},
        std::tuple{now.Object, recorded.Sums.Object, TrLater("object view")}}) {
    if (a == b) continue;
    if (!which.empty()) which += ", ";
    which += name;
  }
  if (!which.empty()) throw TSessionMismatch(recorded.Line, recorded.Frame, which);
}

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

std::optional<std::string> CurrentErrorText() {
  try {
    throw;
  } catch (const TCancelled&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error");
  }
}

std::string WithFinalPeriod(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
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

void TSessionRun::Report(const std::string& message) {
  Reports.push_back({Player.FramesRun(), WithFinalPeriod(message)});
}

void TSessionRun::Apply(const TSessionEvent& event) {
  try {
    switch (event.Action) {
      case TSessionAction::Start:
        for (int i = 0; i < kControlCount; ++i) {
          const auto control = static_cast<TControl>(i);
          SetBox(Controls, control, event.Boxes.Committed[static_cast<size_t>(i)]);
          if (const auto& typed = event.Boxes.Typed[static_cast<size_t>(i)])
            Controls.Type(control, *typed);
          else
            Controls.StopTyping(control);
        }
        Recurring_.reset();
        Seed_ = event.Seed;
        StartClock();
        Sim.Start();
        break;
      case TSessionAction::Stop:
        Sim.Stop();
        break;
      case TSessionAction::Capture:
      case TSessionAction::Click:
        Sim.CaptureAtHoldPoint();
        break;
      case TSessionAction::Box:
        Controls.StopTyping(event.Control);
        SetBox(Controls, event.Control, event.Value);
        MarkCommit(Sim.Guiding, Sim.FrameNumber, event.Control, Controls);
        break;
      case TSessionAction::Bar:
        Sim.ScrollBarChange(event.Bar, event.Position);
        MarkCommit(Sim.Guiding, Sim.FrameNumber, BarControl(static_cast<int>(event.Bar)), Controls);
        break;
      case TSessionAction::Hold:
        Controls.SetValue(TControl::hold_h, event.X);
        Controls.SetValue(TControl::hold_v, event.Y);
        break;
      case TSessionAction::Background:
        Sim.Background = event.Color;
        Sim.DrawWholeSky();  // the face is told by the whole picture
        ChangeFace(Sim, Face_, event.Face);
        Face_ = event.Face;
        break;
      case TSessionAction::Cancelled:
        break;
    }
  } catch (const TSessionError&) {
    throw;
  } catch (...) {
    if (auto message = CurrentErrorText()) Report(*message);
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
    Player.ApplyDue(*this);
    if (!Player.FrameDue()) break;
    if (!Timer.Enabled() && EndWhenStopped) break;
    if (!Timer.Enabled())
      throw TSessionError(0, Player.FramesRun() + 1,
                          Subst(Tr("frame %1 runs while the run is stopped"),
                                {std::to_string(Player.FramesRun() + 1)}));
    Frame();
    Player.FrameEnded(*this);
    if (after) after();
  }
}

}  // namespace orvilen
