#pragma once

// Recording a session as it happens, and the one player that replays it through an actor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "orvilen/sessionmodel.h"

namespace orvilen {

// Fills a session as the user acts.  The frame of an event is the number of frames that ran
// before it.  Per frame it only counts, unless asked for the pictures' hashes.
class TSessionRecorder {
 public:
  void Begin(const TSimulation& sim, const TControls& controls, TColor face);
  // Goes on from a session replayed so far.
  void Adopt(TSession session) { Session_ = std::move(session); }
  void Note(TSessionEvent event);
  void NoteStart(const TBoxes& boxes, std::optional<uint32_t> seed);
  void SetLab(const lab::TLabSettings& settings) { Session_.Lab = settings; }
  // The last event when it took effect in the frames so far, else nullptr: one to amend.
  TSessionEvent* LastOfThisFrame() {
    if (Session_.Events.empty() || Session_.Events.back().Frame != Session_.Frames) return nullptr;
    return &Session_.Events.back();
  }
  void FrameEnded() { ++Session_.Frames; }
  void FrameEnded(const TSimulation& sim);
  const TSession& Session() const { return Session_; }
  int64_t Frames() const { return Session_.Frames; }

 private:
  TSession Session_;
};

// What a replay drives: the window's handlers or a simulation of its own.  Each operation is one
// action of the session, reports its own errors as the window would, and returns; the player
// alone says which is due when.
class TSessionActor {
 public:
  virtual ~TSessionActor() = default;
  // The boxes as Start read them, what was typed included, and the seed it drew.
  virtual void Start(const TBoxes& boxes, std::optional<uint32_t> seed) = 0;
  virtual void Stop() = 0;
  // The capture button (`click`: the click in the camera view, the same capture).
  virtual void Capture(bool click) = 0;
  virtual void CommitBox(TControl control, std::optional<int64_t> value) = 0;
  virtual void MoveBar(TScrollBar bar, int32_t position) = 0;
  virtual void SetHold(int32_t x, int32_t y) = 0;
  virtual void ChangeColours(TColor background, TColor face) = 0;
  // The next frame, where its weight has it run: false when it cannot run now, to be asked
  // again at the next step.
  virtual bool RunFrame() = 0;
  // Whether the frame timer is on: a frame that is due while it is off is no recorded run.
  virtual bool TimerOn() const = 0;
  // A Start or a frame still runs on the worker: nothing is applied until it has ended.
  virtual bool Working() const { return false; }
  // The pictures as they stand, for a frame the session has hashes of.
  virtual TFrameSums Sums() = 0;
};

// Where a replay's step left it.
enum class TSessionStep {
  Waits,    // a Start or a frame runs on the worker: WorkEnded, then step again
  Ran,      // a frame ran here and was checked
  Dropped,  // the frame could not run now: step again later
  Stopped,  // a frame is due while the run is stopped, and the player ends there
  Ended,    // nothing is left
};

// The one reading of a session, for the headless run and the window alike: the events due before
// the next frame, in order, then that frame, as the actor runs it; the frame's pictures are
// checked where the session holds their hashes.  Work on the worker is waited for: an event or a
// frame that follows a heavy Start or frame is not applied, nor the timer looked at, before it
// has ended.
class TSessionPlayer {
 public:
  // Reads the session where it is, as it grows too: it must outlive the player.
  explicit TSessionPlayer(const TSession& session) : Session_(session) {}
  explicit TSessionPlayer(TSession&&) = delete;

  // Applies the events due before the next frame, in order, while the actor has no work on the
  // worker; whether all of them are applied.
  bool ApplyDue(TSessionActor& actor);
  // The due events, then the next frame where one is due.  A frame due while the run is
  // stopped throws TSessionError, or with EndWhenStopped ends the player there (Stopped); a
  // frame whose pictures differ throws TSessionMismatch.
  TSessionStep Step(TSessionActor& actor);
  // The actor's work on the worker has ended, not cut short: a frame of it is counted and
  // checked.
  void WorkEnded(TSessionActor& actor);
  // Whether another frame is to run after ApplyDue.
  bool FrameDue() const { return FramesRun_ < Session_.Frames; }
  // After the actor ran the frame: counts it and checks its pictures, throwing
  // TSessionMismatch where they differ.
  void FrameEnded(TSessionActor& actor);
  bool Done() const { return !FrameDue() && Next_ == Session_.Events.size(); }
  int64_t FramesRun() const { return FramesRun_; }
  size_t EventsApplied() const { return Next_; }
  // Whether the session holds hashes of the next frame.
  bool ChecksNextFrame() const;

  // A run made from options ends where it is stopped (a Start that failed): no frame follows,
  // as in the window.  A session's file that has frames there is wrong instead.
  bool EndWhenStopped = false;

 private:
  void Apply(TSessionActor& actor, const TSessionEvent& event);

  const TSession& Session_;
  size_t Next_ = 0, NextCheck_ = 0;
  int64_t FramesRun_ = 0;
  bool FrameOnWorker_ = false;
};

}  // namespace orvilen
