#include "orvilen/controls.h"

#include "orvilen/arith.h"

namespace orvilen {

namespace {

constexpr std::optional<int64_t> kEmpty;

constexpr std::array<TControlDesign, kControlCount> kDesigns = {{
    {TControl::cxSpinEdit1, "cxSpinEdit1", 50},
    {TControl::cxSpinEdit2, "cxSpinEdit2", 50},
    {TControl::cxSpinEdit3, "cxSpinEdit3", 1000},
    {TControl::cxSpinEdit4, "cxSpinEdit4", 800},
    {TControl::cxSpinEdit5, "cxSpinEdit5", 5},
    {TControl::cxSpinEdit6, "cxSpinEdit6", 20},
    {TControl::camera_h, "camera_h", 640},
    {TControl::camera_v, "camera_v", 480},
    {TControl::camera_pos_h, "camera_pos_h", 1},
    {TControl::camera_pos_v, "camera_pos_v", 1},
    {TControl::hold_h, "hold_h", 1},
    {TControl::hold_v, "hold_v", 1},
    {TControl::GidErrorH, "GidErrorH", kEmpty},
    {TControl::GidErrorV, "GidErrorV", kEmpty},
}};

constexpr bool InTControlOrder() {
  for (size_t i = 0; i < kDesigns.size(); ++i)
    if (static_cast<size_t>(kDesigns[i].Control) != i) return false;
  return true;
}
static_assert(InTControlOrder(), "the designs are indexed by TControl");

}  // namespace

const std::array<TControlDesign, kControlCount>& ControlDesigns() {
  return kDesigns;
}

const TControlDesign& ControlDesign(TControl control) {
  return kDesigns[static_cast<size_t>(control)];
}

std::string_view ControlName(TControl control) {
  return ControlDesign(control).Name;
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

int32_t Numeric(const TControls& controls, TControl control) {
  return Narrow32(controls.CommittedValue(control).value_or(0));
}

double CommittedAsDouble(const TControls& controls, TControl control) {
  return AsInteger(controls.CommittedValue(control), kNullToDouble);
}

TControlTable::TControlTable() {
  for (const TControlDesign& design : kDesigns)
    Committed_[static_cast<size_t>(design.Control)] = design.Default;
}

void TControlSnapshot::Take(const TControls& live) {
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    Committed_[Index(control)] = live.CommittedValue(control);
    Editing_[Index(control)] = live.EditingValue(control);
  }
  Live_ = nullptr;
  Sets_.clear();
}

void TControlSnapshot::Follow(const TControls& live) {
  Committed_.fill(std::nullopt);
  Editing_.fill(std::nullopt);
  Live_ = &live;
  Sets_.clear();
}

std::optional<int64_t> TControlSnapshot::CommittedValue(TControl control) const {
  auto& copied = Committed_[Index(control)];
  if (!copied) copied = Live_ ? Live_->CommittedValue(control) : std::nullopt;
  return *copied;
}

std::optional<int64_t> TControlSnapshot::EditingValue(TControl control) const {
  auto& copied = Editing_[Index(control)];
  if (!copied) copied = Live_ ? Live_->EditingValue(control) : std::nullopt;
  return *copied;
}

void TControlSnapshot::SetValue(TControl control, int64_t value) {
  // A set commits: the box is no longer being edited.
  Committed_[Index(control)] = Editing_[Index(control)] = std::optional<int64_t>(value);
  Sets_.emplace_back(control, value);
}

void TControlSnapshot::WriteBack(TControls& live) {
  // Kept, not moved away: a frame's sets take no memory once the first frame has made room.
  for (const auto& [control, value] : Sets_) live.SetValue(control, value);
  Sets_.clear();
}

}  // namespace orvilen
