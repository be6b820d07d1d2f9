#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "orvilen/controls.h"

namespace orvilen {

// A route switched while a job on the worker reads through it: a fault of the program.
class TRouteSwitched : public std::logic_error {
 public:
  TRouteSwitched() : std::logic_error("a route was switched while a job runs on the worker") {}
};

// What a route leads to: one target at a time, which the job on the worker borrows while it runs
// (Lend) and gives back as it was (Return); in between nothing switches it.
template <typename T>
class TRouteTarget {
 public:
  explicit TRouteTarget(T& to) : To_(&to) {}
  void RouteTo(T& to) {
    if (Lent_) throw TRouteSwitched();
    To_ = &to;
  }
  // For the job's time: `to`, until Return gives the route back to where it led before.
  void Lend(T& to) {
    if (Lent_) throw TRouteSwitched();
    Before_ = std::exchange(To_, &to);
    Lent_ = true;
  }
  void Return() {
    if (!Lent_) return;
    To_ = Before_;
    Lent_ = false;
  }
  bool Lent() const { return Lent_; }
  T& To() const { return *To_; }

 private:
  T* To_;
  T* Before_ = nullptr;
  bool Lent_ = false;
};

// The boxes the simulation reads and sets: the window's own (or a replay's table of what was
// typed), or while a job runs on the worker the snapshot that job took.
class TControlRoute : public TControls, public TRouteTarget<TControls> {
 public:
  explicit TControlRoute(TControls& live) : TRouteTarget(live) {}
  std::optional<int64_t> CommittedValue(TControl control) const override {
    return To().CommittedValue(control);
  }
  std::optional<int64_t> EditingValue(TControl control) const override {
    return To().EditingValue(control);
  }
  void SetValue(TControl control, int64_t value) override { To().SetValue(control, value); }
};

// The frame timer as a job on the worker drives it (the simulation's, between CopyIn and
// PublishOut): it starts as the window's timer stood, answers from its own state, and keeps every
// call, in order, to be made on the window's timer when the job has ended.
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

}  // namespace orvilen
