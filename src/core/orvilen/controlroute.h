#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvilen/controls.h"

namespace orvilen {

// The boxes the simulation reads and sets: the window's own, or while a job runs on the worker
// the snapshot that job took.  Switched only while no job runs.
class TControlRoute : public TControls {
 public:
  explicit TControlRoute(TControls& live) : To_(&live) {}
  std::optional<int64_t> CommittedValue(TControl control) const override {
    return To_->CommittedValue(control);
  }
  std::optional<int64_t> EditingValue(TControl control) const override {
    return To_->EditingValue(control);
  }
  void SetValue(TControl control, int64_t value) override { To_->SetValue(control, value); }
  void RouteTo(TControls& to) { To_ = &to; }

 private:
  TControls* To_;
};

// The frame timer as a job on the worker drives it: it starts as the window's timer stood, answers
// from its own state, and keeps every call, in order, to be made on the window's timer when the
// job has ended.
class TTimerRecord : public TFrameTimer {
 public:
  // Copies the interval and the enabled flag, and forgets the calls of the last job.
  void Take(const TFrameTimer& live) {
    Interval_ = live.Interval();
    Enabled_ = live.Enabled();
    Calls_.clear();
  }
  void SetInterval(uint32_t milliseconds) override {
    Interval_ = milliseconds;
    Calls_.push_back({TCall::Interval, milliseconds});
  }
  uint32_t Interval() const override { return Interval_; }
  void SetEnabled(bool enabled) override {
    Enabled_ = enabled;
    Calls_.push_back({TCall::Enabled, enabled ? 1u : 0u});
  }
  bool Enabled() const override { return Enabled_; }
  // Makes the kept calls on `live` in the order they came, and forgets them.
  void Replay(TFrameTimer& live) {
    const std::vector<TCall> calls = std::exchange(Calls_, {});
    for (const TCall& call : calls) {
      if (call.What == TCall::Interval)
        live.SetInterval(call.Value);
      else
        live.SetEnabled(call.Value != 0);
    }
  }

 private:
  struct TCall {
    enum { Interval, Enabled } What;
    uint32_t Value;
  };
  uint32_t Interval_ = 0;
  bool Enabled_ = false;
  std::vector<TCall> Calls_;
};

// The frame timer the simulation drives: the window's own, or while a job runs on the worker that
// job's record.  Switched only while no job runs.
class TTimerRoute : public TFrameTimer {
 public:
  explicit TTimerRoute(TFrameTimer& live) : To_(&live) {}
  void SetInterval(uint32_t milliseconds) override { To_->SetInterval(milliseconds); }
  uint32_t Interval() const override { return To_->Interval(); }
  void SetEnabled(bool enabled) override { To_->SetEnabled(enabled); }
  bool Enabled() const override { return To_->Enabled(); }
  void RouteTo(TFrameTimer& to) { To_ = &to; }

 private:
  TFrameTimer* To_;
};

}  // namespace orvilen
