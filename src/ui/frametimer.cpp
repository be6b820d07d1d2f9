/*
 * Turns an interval and an on/off switch, set in either order, into a running or stopped QTimer.
 */
#include "frametimer.h"

#include <limits>

namespace orvilen {

TPreciseFrameTimer::TPreciseFrameTimer(QObject* parent) : Timer_(new QTimer(parent)) {
  Timer_->setObjectName(QStringLiteral("MainTimer1"));
  Timer_->setTimerType(Qt::PreciseTimer);
}

void TPreciseFrameTimer::SetInterval(uint32_t milliseconds) {
  // An equal interval keeps the running period.
  if (milliseconds == Interval_) return;
  Interval_ = milliseconds;
  Apply();
}

void TPreciseFrameTimer::SetEnabled(bool enabled) {
  // Enabling twice keeps the running period.
  if (enabled == Enabled_) return;
  Enabled_ = enabled;
  Apply();
}

void TPreciseFrameTimer::Apply() {
  constexpr uint32_t kLongest = std::numeric_limits<int>::max();
  // The range is tested before the cast: 2147483648 does not fit an int, so it stops the timer.
  if (Enabled_ && Interval_ > 0 && Interval_ <= kLongest)
    Timer_->start(static_cast<int>(Interval_));  // starts the period afresh
  else
    Timer_->stop();
}

}  // namespace orvilen
