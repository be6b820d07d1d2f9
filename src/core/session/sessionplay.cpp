/*
 * Records a run as events and picture hashes, and plays it back through an actor that does the
 * actual work. Both sides count ended frames, and that count ties an event to its place. Step
 * applies the events that are due, then runs one frame. FrameEnded counts it and compares the
 * hashes, either at once or, when the frame went to a worker, once the caller reports through
 * WorkEnded.
 */
#include "orvilen/sessionplay.h"

#include <string>
#include <utility>
#include <vector>

#include "orvilen/i18n.h"

namespace orvilen {

void TSessionRecorder::Begin(const TSimulation& sim, const TControls& controls, TColor face) {
  Session_ = TSession();
  Session_.Boxes = TBoxes::From(controls);
  Session_.Background = sim.Background();
  Session_.Face = face;
  for (size_t i = 0; i < kPictureCount; ++i)
    Session_.Images[i] = {(sim.*kPictures[i].Image).Width(), (sim.*kPictures[i].Image).Height()};
}

void TSessionRecorder::Note(TSessionEvent event) {
  // The number of frames ended so far: an event stamped 5 is played after frame 5 and before frame
  // 6.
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
  // Counted first, so the first frame's hashes carry frame 1, the lowest the file reader accepts.
  ++Session_.Frames;
  Session_.Checks.push_back({Session_.Frames, PictureSums(sim), 0});
}

std::string TSessionMismatch::MismatchText(int64_t frame, const std::string& which) {
  std::string names;
  size_t from = 0;
  // Names are translated one by one. For "a, b" the pieces start at 0 and 3; the next start, 6, is
  // past the length of 4 and ends the loop.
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
    // Tested before the event is taken, so a busy actor leaves it for a later call and the order
    // holds.
    if (actor.Working()) return false;
    const TSessionEvent& event = Session_.Events[Next_++];
    Apply(actor, event);
  }
  // The last event applied may itself have started work, and the frame must wait for that.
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
  if (!actor.TimerOn()) {
    if (EndWhenStopped) return TSessionStep::Stopped;
    throw TSessionError(
        0, FramesRun_ + 1,
        Subst(Tr("frame %1 runs while the run is stopped"), {std::to_string(FramesRun_ + 1)}));
  }
  // A dropped frame is not counted, so the next Step tries the same one again.
  if (!actor.RunFrame()) return TSessionStep::Dropped;
  if (actor.Working()) {
    // Counting and comparing wait for WorkEnded; until then Step only answers Waits.
    FrameOnWorker_ = true;
    return TSessionStep::Waits;
  }
  FrameEnded(actor);
  return TSessionStep::Ran;
}

void TSessionPlayer::WorkEnded(TSessionActor& actor) {
  // Work that was not a frame, such as a Start, adds nothing to the count. The flag is cleared
  // before FrameEnded, which may throw.
  if (!std::exchange(FrameOnWorker_, false)) return;
  FrameEnded(actor);
}

bool TSessionPlayer::ChecksNextFrame() const {
  return NextCheck_ < Session_.Checks.size() && Session_.Checks[NextCheck_].Frame == FramesRun_ + 1;
}

void TSessionPlayer::FrameEnded(TSessionActor& actor) {
  // Asked before the count goes up, because ChecksNextFrame compares with FramesRun_ + 1.
  const bool check = ChecksNextFrame();
  ++FramesRun_;
  if (!check) return;
  const TFrameCheck& recorded = Session_.Checks[NextCheck_++];
  const TFrameSums now = actor.Sums();
  std::string which;
  std::vector<size_t> pictures;
  for (size_t i = 0; i < kPictureCount; ++i) {
    // All pictures are compared before throwing, so the error names each one that differs.
    if (now.Of[i] == recorded.Sums.Of[i]) continue;
    if (!which.empty()) which += ", ";
    which += kPictures[i].Name;
    pictures.push_back(i);
  }
  if (!which.empty())
    throw TSessionMismatch(recorded.Line, recorded.Frame, which, std::move(pictures));
}

}  // namespace orvilen
