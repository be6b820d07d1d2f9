#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/color.h"
#include "orvilen/controls.h"
#include "orvilen/raster.h"
#include "orvilen/simulation.h"

namespace orvilen {

// The fourteen boxes at one moment: what each last accepted and, where it differs, what is typed
// into it (nothing inside for empty text).
struct TBoxes {
  std::array<std::optional<int64_t>, kControlCount> Committed{};
  std::array<std::optional<std::optional<int64_t>>, kControlCount> Typed{};

  static TBoxes From(const TControls& controls);
  // The window's defaults, as TControlTable holds them.
  static TBoxes Defaults();
  bool operator==(const TBoxes&) const = default;
};

// What the user did that the simulation reads.
enum class TSessionAction : uint8_t {
  Start,       // «Запуск»: the boxes as they stood and the seed it drew
  Stop,        // «Стоп»
  Capture,     // the capture button, at the committed hold point
  Click,       // a click in the camera view: the same capture
  Box,         // a value the user committed into a box
  Bar,         // ScrollBar1 .. ScrollBar4 moved to a position
  Hold,        // the hold point set by the pointer over the camera view
  Background,  // the desktop's theme changed the views' clear colour or the button face
  Cancelled,   // a heavy frame was stopped midway: what it left cannot be made again
};

struct TSessionEvent {
  int64_t Frame = 0;  // frames run before it takes effect
  TSessionAction Action = TSessionAction::Stop;
  std::optional<uint32_t> Seed;              // Start; nothing when Start failed before drawing one
  TBoxes Boxes;                              // Start
  TControl Control = TControl::cxSpinEdit1;  // Box
  std::optional<int64_t> Value;              // Box; nothing for an emptied box
  TScrollBar Bar = TScrollBar::ScrollBar1;   // Bar
  int32_t Position = 0;                      // Bar
  int32_t X = 0, Y = 0;                      // Hold
  TColor Color = 0;                          // Background: the clear colour
  TColor Face = 0;                           // Background: the button face
  int64_t Line = 0;                          // the file's line it came from, 0 when made in memory
  bool operator==(const TSessionEvent& o) const;
};

// Fast hashes of the three pictures after a frame: sizes and pixels.
struct TFrameSums {
  uint64_t Sky = 0, Camera = 0, Object = 0;
  bool operator==(const TFrameSums&) const = default;
};
TFrameSums PictureSums(const TSimulation& sim);
uint64_t RasterSum(const TRaster& raster);

struct TFrameCheck {
  int64_t Frame = 0;  // the frame after which the pictures were taken, from 1
  TFrameSums Sums;
  int64_t Line = 0;
  bool operator==(const TFrameCheck& o) const { return Frame == o.Frame && Sums == o.Sums; }
};

// A run from its beginning: the state it began in, what the user did at which frame, how many
// frames ran, and where known the pictures' hashes after a frame.
struct TSession {
  static constexpr int kVersion = 1;
  // The version that adds the guiding lab's settings; written only for a session with it on.
  static constexpr int kLabVersion = 2;

  TBoxes Boxes = TBoxes::Defaults();  // at the beginning
  TColor Background = kDefaultActiveCaption;
  TColor Face = kDefaultButtonFace;  // the colour the images began in
  std::array<std::array<int32_t, 2>, 3> Images = {{
      {TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight},
      {TSimulation::kCameraViewWidth, TSimulation::kCameraViewHeight},
      {TSimulation::kObjectViewWidth, TSimulation::kObjectViewHeight},
  }};
  std::vector<TSessionEvent> Events;  // in order, frames never backwards
  std::vector<TFrameCheck> Checks;    // in order of their frames
  int64_t Frames = 0;
  lab::TLabSettings Lab;  // the guiding lab, off unless the session turns it on

  bool operator==(const TSession& o) const {
    return Boxes == o.Boxes && Background == o.Background && Face == o.Face && Images == o.Images &&
           Events == o.Events && Checks == o.Checks && Frames == o.Frames && Lab == o.Lab;
  }
  // The part up to `frames` frames and the first `events` events.
  TSession Truncated(int64_t frames, size_t events) const;
};

// The simulation as a session begins: nothing held, nothing recorded, the images at the
// session's sizes in its face colour, the timer off.  The boxes are the caller's to set.
void ResetToSession(const TSession& session, TSimulation& sim, TFrameTimer& timer);
// The button face changed: a picture that still shows only the old one takes the new.
void ChangeFace(TSimulation& sim, TColor from, TColor to);
// Sets a box of the table to a value or to empty.
void SetBox(TControlTable& controls, TControl control, std::optional<int64_t> value);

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

// A session that cannot be replayed on: its file's line, or a frame whose pictures differ.
class TSessionError : public TError {
 public:
  TSessionError(int64_t line, int64_t frame, const std::string& message)
      : TError(message), Line(line), Frame(frame) {}
  int64_t Line;   // 0 when not from a line
  int64_t Frame;  // the frame it concerns, -1 when none
};

// A replay's recorded pictures differ from the ones the frame drew.
class TSessionMismatch : public TSessionError {
 public:
  TSessionMismatch(int64_t line, int64_t frame, std::string which)
      : TSessionError(line, frame, MismatchText(frame, which)), Which(std::move(which)) {}
  std::string Which;  // "sky", "camera" or "object view", joined by ", "

 private:
  // The message in the current language; the pictures' names as Which has them.
  static std::string MismatchText(int64_t frame, const std::string& which);
};

// What a replay drives: the window's handlers or a simulation of its own.  Each call reports its
// own errors as the window would, and returns.
class TSessionActor {
 public:
  virtual ~TSessionActor() = default;
  virtual void Apply(const TSessionEvent& event) = 0;
  // The pictures as they stand, for a frame the session has hashes of.
  virtual TFrameSums Sums() = 0;
};

// Steps through a session: the events due before the next frame, then that frame, as the actor
// runs it; the frame's pictures are checked where the session holds their hashes.
class TSessionPlayer {
 public:
  // Reads the session where it is, as it grows too: it must outlive the player.
  explicit TSessionPlayer(const TSession& session) : Session_(session) {}
  explicit TSessionPlayer(TSession&&) = delete;

  // Applies the events due before the next frame, in order.
  void ApplyDue(TSessionActor& actor);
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

 private:
  const TSession& Session_;
  size_t Next_ = 0, NextCheck_ = 0;
  int64_t FramesRun_ = 0;
};

// A pixel of a star's disk in the camera image: grey, neither black nor white, the middle of the
// widest run of that grey across it in the four directions; of those the nearest to the image's
// middle.  Nothing when no star shows.
std::optional<TPoint> AimAtStar(const TRaster& camera);

// The text the window's error box shows for the exception in flight; nothing for a silent one.
std::optional<std::string> CurrentErrorText();
// "." appended when the text's last character comes after "." in character-code order.
std::string WithFinalPeriod(std::string message);

// A session replayed on a simulation of its own, frames back to back, with a clock that counts
// the frames' intervals instead of the machine's milliseconds, so that the same session gives
// the same record.
class TSessionRun : public TSessionActor {
 public:
  // Replays the session where it is: it must outlive the run.
  explicit TSessionRun(const TSession& session);
  explicit TSessionRun(TSession&&) = delete;
  void Apply(const TSessionEvent& event) override;
  TFrameSums Sums() override { return PictureSums(Sim); }
  // Runs one frame, reporting its error as the window would.
  void Frame();
  // The whole session; stops at a frame whose pictures differ (TSessionMismatch).  `before`
  // runs ahead of each step's events, and may add events that are due now; `after` after each
  // frame.
  void RunAll(const std::function<void()>& before = {}, const std::function<void()>& after = {});

  // An error the window would have shown, with the frame it came after.
  struct TReport {
    int64_t Frame = 0;
    std::string Message;
  };
  std::vector<TReport> Reports;
  // Frames that failed; the first is what a failing run reports.
  int64_t FailedFrames = 0;
  // A run made from options ends where it is stopped (a Start that failed): no frame follows,
  // as in the window.  A session's file that has frames there is wrong instead.
  bool EndWhenStopped = false;

  // The run's clock: microseconds of simulated time since the session began.
  int64_t ClockUs() const { return ClockUs_; }

  const TSession& Session;
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim;
  TSessionPlayer Player;

 private:
  void Report(const std::string& message);
  void StartClock();
  std::optional<uint32_t> Seed_;
  TColor Face_;
  int64_t ClockUs_ = 0;
  // Since the last Start: the clock then, the frames since and the rate it counts (0: the
  // timer's interval instead).
  int64_t ClockStartUs_ = 0, ClockFrames_ = 0, ClockRate_ = 0;
  std::optional<std::string> Recurring_;
};

}  // namespace orvilen
