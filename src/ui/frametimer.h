#pragma once

#include <QTimer>
#include <cstdint>

#include "orvilen/controls.h"

namespace orvilen {

// The frame clock over a precise QTimer.  Qt drops the ticks that fall due while the one thread
// is busy instead of making them up.  An interval of 0, or one longer than QTimer can count,
// leaves the clock enabled without ticks.
class TPreciseFrameTimer : public TFrameTimer {
 public:
  explicit TPreciseFrameTimer(QObject* parent);

  void SetInterval(uint32_t milliseconds) override;
  uint32_t Interval() const override { return Interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return Enabled_; }

  // The timer whose timeout is the frame tick; not running while there are no ticks.
  QTimer* Timer() const { return Timer_; }

 private:
  void Apply();

  QTimer* Timer_;
  uint32_t Interval_ = 0;
  bool Enabled_ = false;
};

}  // namespace orvilen
