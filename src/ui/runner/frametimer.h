#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "orvilen/controls.h"

namespace orvilen {

// When the frame clock's ticks fall due: deadlines one interval apart, counted from the start, so
// that a late wake does not push the later ones back.  A wake that comes after a stall runs one
// tick and drops the ticks it missed, keeping to the same beat; none are made up back to back.
class TFrameSchedule {
 public:
  using TTime = std::chrono::steady_clock::time_point;
  using TSpan = std::chrono::nanoseconds;

  // Qt's timers wait whole milliseconds, so a wake can come up to a millisecond and the system's
  // wake-up latency after its deadline without anything having stalled.  Lateness below this
  // (or below the interval, when that is longer) is made up by the next tick coming sooner.
  static constexpr TSpan kStall = std::chrono::milliseconds(2);

  // The first deadline is one interval after `now`.
  void Start(TTime now, TSpan interval);
  // Whether a tick is due at `now`; when it is, the schedule moves on to the next deadline.
  bool Take(TTime now);
  // A tick given at `deadline` ran no frame, and what held the frames back has ended at `now`:
  // that tick falls due again, once, unless a later deadline has passed already.
  void Again(TTime deadline, TTime now);
  // The deadline of the tick given last: the start while none has been.
  TTime Last() const { return Next_ - Interval_; }
  // What to wait from `now` for the next deadline, rounded up to whole milliseconds; 0 when due.
  std::chrono::milliseconds Wait(TTime now) const;
  TTime Next() const { return Next_; }

 private:
  TTime Next_{};
  TSpan Interval_{};
};

// The frame clock over a precise QTimer, armed once a tick for the next deadline of a
// TFrameSchedule.  Qt rounds every wait up to a whole millisecond, so a tick comes up to a
// millisecond late, and a repeating QTimer that falls a whole interval behind starts afresh
// from the moment it fired: at 1 ms that dropped one tick in twelve.  An interval of 0, or one
// longer than QTimer can count, leaves the clock enabled without ticks.
class TPreciseFrameTimer : public QObject, public TFrameTimer {
  Q_OBJECT

 public:
  using TClock = std::function<TFrameSchedule::TTime()>;
  // `clock` is the steady clock unless a test gives its own.
  explicit TPreciseFrameTimer(TClock clock = {});

  void SetInterval(uint32_t milliseconds) override;
  uint32_t Interval() const override { return Interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return Enabled_; }

  // The tick just given ran no frame: the frame before it still runs.
  void TickDropped();
  // That frame has ended: the newest tick it dropped comes again at once, as a tick late after a
  // stall would, and the beat goes on from it.  Without a tick dropped, nothing changes.
  void TickAgain();

  // The timer that wakes for the next deadline; not running while there are no ticks.
  QTimer* Timer() const { return Timer_; }

 signals:
  // The frame tick.  The next deadline is armed before it, so that ticks go on in any event
  // loop the tick opens.
  void Tick();

 private:
  void Apply();
  void Wake();
  void Arm(TFrameSchedule::TTime now);

  QTimer* Timer_;
  TClock Clock_;
  TFrameSchedule Schedule_;
  uint32_t Interval_ = 0;
  bool Enabled_ = false;
  std::optional<TFrameSchedule::TTime> Dropped_;  // the deadline of the tick dropped last
};

}  // namespace orvilen
