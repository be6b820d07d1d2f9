/*
 * Records what a user does to a simulation as a list of events stamped with frame counts, and
 * replays that list so that the same pictures come out. The recorder fills a TSession; the player
 * walks its events and frames in order and drives an actor, which here is TSessionRun with a
 * simulation, timer and clock of its own. A replay starts by resetting the simulation; each step
 * then applies the due events, runs one frame and compares picture hashes where the session holds
 * them. Errors in the session itself are thrown to the caller, while errors of the simulated
 * actions are collected as reports.
 */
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
    // The outer optional says whether the typed text differs, the inner one what it reads as. With
    // 30 committed and the text cleared, Typed holds an optional with nothing inside; with 30
    // still showing, Typed itself stays empty.
    if (editing != committed) boxes.Typed[static_cast<size_t>(i)] = editing;
  }
  return boxes;
}

TBoxes TBoxes::Defaults() {
  return From(TControlTable());
}

// Compares only the fields the action uses, so leftovers in the others do not matter. Line is left
// out too: an event read from a file equals the same event made in memory.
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
  // The size goes into the hash first, so a 2 by 3 picture and a 3 by 2 one with the same pixels
  // in a row get different sums.
  const int32_t size[2] = {raster.Width(), raster.Height()};
  XXH3_64bits_update(&state, size, sizeof size);
  const size_t words = static_cast<size_t>(raster.Width()) * static_cast<size_t>(raster.Height());
  if (words > 0) XXH3_64bits_update(&state, raster.Bits(), words * sizeof(uint32_t));
  return XXH3_64bits_digest(&state);
}

TFrameSums PictureSums(const TSimulation& sim) {
  TFrameSums sums;
  for (size_t i = 0; i < kPictureCount; ++i) sums.Of[i] = RasterSum(sim.*kPictures[i].Image);
  return sums;
}

TSession TSession::Truncated(int64_t frames, size_t events) const {
  TSession part = *this;
  part.Frames = std::min(frames, Frames);
  part.Events.resize(std::min(events, Events.size()));
  // A check is numbered by the frame it follows, counted from 1, so cutting at 5 frames keeps
  // check 5 and drops check 6. Events are cut by count alone, whatever their frames.
  std::erase_if(part.Checks, [&](const TFrameCheck& c) { return c.Frame > part.Frames; });
  return part;
}

void SetBox(TControlTable& controls, TControl control, std::optional<int64_t> value) {
  if (value)
    controls.SetValue(control, *value);
  else
    controls.SetEmpty(control);
}

// A picture with anything else drawn on it is left alone, so the caller must pass the colour the
// pictures were last cleared to.
void ChangeFace(TSimulation& sim, TColor from, TColor to) {
  if (from == to) return;
  for (const TPictureDesign& picture : kPictures)
    if ((sim.*picture.Image).ShowsOnly(from)) (sim.*picture.Image).Clear(to);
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
  for (size_t i = 0; i < kPictureCount; ++i)
    (sim.*kPictures[i].Image).SetSize(session.Images[i][0], session.Images[i][1], session.Face);
  sim.CaptureFrame = TRaster();
  sim.ForgetKeptPixels();
}

void TSessionRecorder::Begin(const TSimulation& sim, const TControls& controls, TColor face) {
  Session_ = TSession();
  Session_.Boxes = TBoxes::From(controls);
  Session_.Background = sim.Background;
  Session_.Face = face;
  for (size_t i = 0; i < kPictureCount; ++i)
    Session_.Images[i] = {(sim.*kPictures[i].Image).Width(), (sim.*kPictures[i].Image).Height()};
}

// Overwrites whatever Frame and Line the caller set. Stamping with the running count keeps events
// in frame order, which the player relies on because it looks only at the next one.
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
  // Counted before the check is made, so the first frame's check carries number 1.
  ++Session_.Frames;
  Session_.Checks.push_back({Session_.Frames, PictureSums(sim), 0});
}

// Splits the joined names so that each is translated by itself. For "sky, camera" the first pass
// finds the comma at 3 and goes on from 5; the second finds none, takes the length 11 and moves to
// 13, which ends the loop.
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

bool TSessionPlayer::ApplyDue(TSessionActor& actor) {
  while (Next_ < Session_.Events.size() && Session_.Events[Next_].Frame <= FramesRun_) {
    // Asked again before each event, since the one just applied may have put work on the worker.
    // The final return asks once more for the same reason: the last event may be a heavy Start.
    if (actor.Working()) return false;
    // Next_ moves on before the event is applied, so an event that throws is not applied a second
    // time.
    const TSessionEvent& event = Session_.Events[Next_++];
    Apply(actor, event);
  }
  return !actor.Working();
}

void TSessionPlayer::Apply(TSessionActor& actor, const TSessionEvent& event) {
  switch (event.Action) {
    case TSessionAction::Start:
      actor.Start(event.Boxes, event.Seed);
      break;
    case TSessionAction::Stop:
      actor.Stop();
      break;
    case TSessionAction::Capture:
    case TSessionAction::Click:
      actor.Capture(event.Action == TSessionAction::Click);
      break;
    case TSessionAction::Box:
      actor.CommitBox(event.Control, event.Value);
      break;
    case TSessionAction::Bar:
      actor.MoveBar(event.Bar, event.Position);
      break;
    case TSessionAction::Hold:
      actor.SetHold(event.X, event.Y);
      break;
    case TSessionAction::Background:
      actor.ChangeColours(event.Color, event.Face);
      break;
    case TSessionAction::Cancelled:
      throw TSessionError(event.Line, event.Frame,
                          Subst(Tr("frame %1 was stopped midway when it was recorded: the run "
                                   "cannot be made again from there"),
                                {std::to_string(event.Frame)}));
  }
}

TSessionStep TSessionPlayer::Step(TSessionActor& actor) {
  if (FrameOnWorker_ || !ApplyDue(actor)) return TSessionStep::Waits;
  if (!FrameDue()) return TSessionStep::Ended;
  // Looked at only after the due events, because a Start or Stop among them may switch the timer.
  if (!actor.TimerOn()) {
    if (EndWhenStopped) return TSessionStep::Stopped;
    throw TSessionError(
        0, FramesRun_ + 1,
        Subst(Tr("frame %1 runs while the run is stopped"), {std::to_string(FramesRun_ + 1)}));
  }
  // A frame that is refused is not counted, so the next step tries the same one again. One that
  // goes to the worker is counted later, by WorkEnded.
  if (!actor.RunFrame()) return TSessionStep::Dropped;
  if (actor.Working()) {
    FrameOnWorker_ = true;
    return TSessionStep::Waits;
  }
  FrameEnded(actor);
  return TSessionStep::Ran;
}

void TSessionPlayer::WorkEnded(TSessionActor& actor) {
  // The work that ended may have been a Start; only a frame sets the flag, so only a frame is
  // counted here.
  if (!std::exchange(FrameOnWorker_, false)) return;
  FrameEnded(actor);
}

bool TSessionPlayer::ChecksNextFrame() const {
  // Only the check at NextCheck_ is compared, so checks must rise strictly by frame: one whose
  // frame has already passed would hold back those behind it.
  return NextCheck_ < Session_.Checks.size() && Session_.Checks[NextCheck_].Frame == FramesRun_ + 1;
}

void TSessionPlayer::FrameEnded(TSessionActor& actor) {
  // Must be asked before the count goes up, as it compares with FramesRun_ + 1. Both counters have
  // moved on by the time a mismatch is thrown, so the differing frame counts as run.
  const bool check = ChecksNextFrame();
  ++FramesRun_;
  if (!check) return;
  const TFrameCheck& recorded = Session_.Checks[NextCheck_++];
  const TFrameSums now = actor.Sums();
  std::string which;
  std::vector<size_t> pictures;
  for (size_t i = 0; i < kPictureCount; ++i) {
    if (now.Of[i] == recorded.Sums.Of[i]) continue;
    if (!which.empty()) which += ", ";
    which += kPictures[i].Name;
    pictures.push_back(i);
  }
  if (!which.empty())
    throw TSessionMismatch(recorded.Line, recorded.Frame, which, std::move(pictures));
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
  // The margin of 8 pixels keeps the arms, which read at most 6 pixels out, inside the image. A
  // camera 17 pixels wide and high has a single candidate, (8, 8); a smaller side gives no result.
  for (int32_t y = kReach + 2; y + kReach + 2 < camera.Height(); ++y)
    for (int32_t x = kReach + 2; x + kReach + 2 < camera.Width(); ++x) {
      const TColor c = camera.Pixel(x, y);
      if (!grey(c)) continue;
      int32_t reach = 0;
      // Grows a cross one pixel at a time while all four arms keep the centre's exact colour. A
      // pixel with no such neighbours has reach 0 and is passed over.
      while (reach < kReach && camera.Pixel(x - reach - 1, y) == c &&
             camera.Pixel(x + reach + 1, y) == c && camera.Pixel(x, y - reach - 1) == c &&
             camera.Pixel(x, y + reach + 1) == c)
        ++reach;
      if (reach == 0) continue;
      const int64_t dx = x - camera.Width() / 2, dy = y - camera.Height() / 2;
      const int64_t distance = dx * dx + dy * dy;
      // On a full tie the pixel met first stays, the scan going row by row from the top, so the
      // result is the same each time.
      if (!best || reach > bestReach || (reach == bestReach && distance < bestDistance))
        best = TPoint{x, y}, bestReach = reach, bestDistance = distance;
    }
  return best;
}

// Call only from inside a catch block: rethrowing with no exception in flight ends the program.
// Nothing is returned for a cancellation, which callers take as nothing to report. bad_alloc must
// be caught before std::exception, its base.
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
  // Compares byte values: letters and digits lie above '.', while '!' and ')' lie below and get no
  // period. The unsigned cast puts the bytes of non-ASCII UTF-8 text above it as well.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

// Both callbacks read members that are initialised after Sim, so Sim must not call them while it
// is being constructed.
TSessionRun::TSessionRun(const TSession& session)
    : Session(session),
      Sim(
          Controls, Timer,
          [this]() -> uint32_t {
            if (!Seed_)
              throw TSessionError(0, Player.FramesRun(),
                                  Tr("Start drew a seed that the session does not hold"));
            // Taking the seed empties it, so a second draw in the same Start throws instead of
            // repeating the number.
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
    // A TSessionError means the replay cannot go on and passes through to the caller; other errors
    // become reports, and the replay continues.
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
  // Set before Sim.Start, whose seed callback takes it; this also drops a seed an earlier Start
  // left undrawn. StartClock comes after the boxes because it reads the rate from them.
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
  // Counting from the Start, and multiplying before dividing, keeps rounding from adding up. At
  // rate 30 the interval is 33 ms, yet three frames give 100000 microseconds, not 99000. If the
  // timer holds another interval, that interval is added instead.
  if (ClockRate_ != 0 && Timer.Interval() == rounded)
    ClockUs_ = ClockStartUs_ + static_cast<int64_t>(static_cast<TUInt128>(ClockFrames_) * 1000000 /
                                                    static_cast<uint64_t>(ClockRate_));
  else
    ClockUs_ += int64_t{Timer.Interval()} * 1000;
  try {
    Sim.Frame();
    // A good frame forgets the last error, so the same failure after it is reported anew.
    Recurring_.reset();
  } catch (...) {
    ++FailedFrames;
    const auto message = CurrentErrorText();
    // As in the window: a frame failing as the one before it is not reported again.
    if (message && message != Recurring_) {
      // The player counts the frame only after this returns, hence the + 1. RunFrame returns true
      // even for a failed frame, so it is counted and checked like the others.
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
