/*
 * Reads control values as 32-bit integers or doubles, where null is either an error or 0, and
 * keeps two stores of such values: a table with starting values and a snapshot. Take fills the
 * snapshot from live controls, SetValue changes only the snapshot and notes the set, and WriteBack
 * replays the noted sets on live controls in the order they were made.
 */
#include "orvilen/controls.h"

#include "orvilen/arith.h"

namespace orvilen {

std::string_view ControlName(TControl control) {
  // Indexed by the enumerator's number, so the names must stand in the order of TControl.
  static constexpr std::string_view kNames[kControlCount] = {
      "cxSpinEdit1", "cxSpinEdit2", "cxSpinEdit3", "cxSpinEdit4",  "cxSpinEdit5",
      "cxSpinEdit6", "camera_h",    "camera_v",    "camera_pos_h", "camera_pos_v",
      "hold_h",      "hold_v",      "GidErrorH",   "GidErrorV"};
  return kNames[static_cast<size_t>(control)];
}

namespace {

int32_t AsInteger(const std::optional<int64_t>& value, const char* nullMessage) {
  if (!value) throw TError(nullMessage);
  return Narrow32(*value);
}

}  // namespace

int32_t Committed(const TControls& controls, TControl control) {
  return AsInteger(controls.CommittedValue(control), kNullToInteger);
}

int32_t Editing(const TControls& controls, TControl control) {
  return AsInteger(controls.EditingValue(control), kNullToInteger);
}

// Null counts as 0 here, where Committed throws TError.
int32_t Numeric(const TControls& controls, TControl control) {
  return Narrow32(controls.CommittedValue(control).value_or(0));
}

double CommittedAsDouble(const TControls& controls, TControl control) {
  return AsInteger(controls.CommittedValue(control), kNullToDouble);
}

TControlTable::TControlTable() {
  // The last two entries start null: Committed throws for them until a value is there.
  Committed_ = {50, 50, 1000, 800, 5, 20, 640, 480, 1, 1, 1, 1, std::nullopt, std::nullopt};
}

void TControlSnapshot::Take(const TControls& live) {
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    Committed_[Index(control)] = live.CommittedValue(control);
    Editing_[Index(control)] = live.EditingValue(control);
  }
  Sets_.clear();
}

void TControlSnapshot::SetValue(TControl control, int64_t value) {
  // A set commits: the box is no longer being edited.
  Committed_[Index(control)] = Editing_[Index(control)] = value;
  Sets_.emplace_back(control, value);
}

void TControlSnapshot::WriteBack(TControls& live) {
  // Moved out before the replay: if a live SetValue throws, the remaining sets are dropped and a
  // later WriteBack does not repeat them.
  const auto sets = std::move(Sets_);
  Sets_.clear();
  for (const auto& [control, value] : sets) live.SetValue(control, value);
}

}  // namespace orvilen
