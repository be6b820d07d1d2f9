#pragma once

// A session replayed headless on a simulation of its own, and what it shares with the window:
// aiming at a star.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvilen/sessionplay.h"

namespace orvilen {

// A pixel of a star's disk in the camera image: grey, neither black nor white, the middle of the
// widest run of that grey across it in the four directions; of those the nearest to the image's
// middle.  Nothing when no star shows.
std::optional<TPoint> AimAtStar(const TRaster& camera);

// A session replayed on a simulation of its own, frames back to back, with a clock that counts
// the frames' intervals instead of the machine's milliseconds, so that the same session gives
// the same record.
class TSessionRun : public TSessionActor {
 public:
  // Replays the session where it is: it must outlive the run.
  explicit TSessionRun(const TSession& session);
  explicit TSessionRun(TSession&&) = delete;
  void Start(const TBoxes& boxes, std::optional<uint32_t> seed) override;
  void Stop() override;
  void Capture(bool click) override;
  void CommitBox(TControl control, std::optional<int64_t> value) override;
  void MoveBar(TScrollBar bar, int32_t position) override;
  void SetHold(int32_t x, int32_t y) override;
  void ChangeColours(TColor background, TColor face) override;
  bool RunFrame() override {
    Frame();
    return true;
  }
  bool TimerOn() const override { return Timer.Enabled(); }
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

  // The run's clock: microseconds of simulated time since the session began.
  int64_t ClockUs() const { return ClockUs_; }

  const TSession& Session;
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim;
  TSessionPlayer Player;

 private:
  // Runs an action, reporting its error as the window would.
  void Report(const std::function<void()>& action);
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
