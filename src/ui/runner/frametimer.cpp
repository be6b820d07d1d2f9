/*
 * Turns a single-shot timer into a steady beat: each wake asks the schedule whether a tick is due,
 * arms the timer for the next deadline and then emits the tick. A tick reported as dropped can be
 * given once more through TickAgain.
 */
#include "frametimer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvilen {

void TFrameSchedule::Start(TTime now, TSpan interval) {
  Interval_ = interval;
  Next_ = now + interval;
}

bool TFrameSchedule::Take(TTime now) {
  if (Interval_ <= TSpan::zero() || now < Next_) return false;  // not started
  const TSpan late = now - Next_;
  // With a 10 ms interval and a deadline at 100, a wake at 104 leaves the next at 110; one at 125
  // is 25 late, so 10 * (2 + 1) moves it to 130.
  if (late < std::max(Interval_, kStall)) {
    Next_ += Interval_;
  } else {
    // The first deadline after now on the same beat.
    Next_ += Interval_ * (late / Interval_ + 1);
  }
  return true;
}

void TFrameSchedule::Again(TTime deadline, TTime now) {
  // A next deadline already reached is due anyway and stays. Otherwise, with deadlines 100 and 110
  // and now at 104, it goes back to 100, and Take then moves on to 110 again.
  if (Next_ > now) Next_ = std::min(Next_, deadline);
}

std::chrono::milliseconds TFrameSchedule::Wait(TTime now) const {
  if (now >= Next_) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(Next_ - now);
}

TPreciseFrameTimer::TPreciseFrameTimer(TClock clock)
    : Timer_(new QTimer(this)), Clock_(std::move(clock)) {
  if (!Clock_) Clock_ = [] { return std::chrono::steady_clock::now(); };
  Timer_->setObjectName(QStringLiteral("MainTimer1"));
  Timer_->setTimerType(Qt::PreciseTimer);
  Timer_->setSingleShot(true);
  connect(Timer_, &QTimer::timeout, this, &TPreciseFrameTimer::Wake);
}

void TPreciseFrameTimer::SetInterval(uint32_t milliseconds) {
  // An equal interval keeps the running period.
  if (milliseconds == Interval_) return;
  Interval_ = milliseconds;
  Apply();
}

void TPreciseFrameTimer::SetEnabled(bool enabled) {
  if (enabled == Enabled_) return;
  Enabled_ = enabled;
  Apply();
}

void TPreciseFrameTimer::Apply() {
  constexpr uint32_t kLongest = std::numeric_limits<int>::max();
  // A dropped tick's deadline belongs to the old period and must not be put into the new one.
  Dropped_.reset();
  if (Enabled_ && Interval_ > 0 && Interval_ <= kLongest) {
    // The period starts afresh.
    const auto now = Clock_();
    Schedule_.Start(now, std::chrono::milliseconds(Interval_));
    Arm(now);
  } else {
    Timer_->stop();
  }
}

void TPreciseFrameTimer::Arm(TFrameSchedule::TTime now) {
  Timer_->start(Schedule_.Wait(now));
}

void TPreciseFrameTimer::Wake() {
  const auto now = Clock_();
  // A wake before the deadline gives no tick and only waits out the rest.
  if (!Schedule_.Take(now)) {
    Arm(now);
    return;
  }
  Arm(now);
  Dropped_.reset();
  emit Tick();
}

void TPreciseFrameTimer::TickDropped() {
  if (Timer_->isActive()) Dropped_ = Schedule_.Last();
}

void TPreciseFrameTimer::TickAgain() {
  if (!Dropped_ || !Timer_->isActive()) return;
  const auto now = Clock_();
  // The exchange empties Dropped_, so a second call does not repeat the tick.
  Schedule_.Again(*std::exchange(Dropped_, std::nullopt), now);
  Arm(now);
}

}  // namespace orvilen
