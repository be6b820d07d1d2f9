/*
 * Holds the constant table that gives each control its name, default, role and option text, and
 * reads control values through the TControls interface as 32-bit integers or doubles. A snapshot
 * stands between a computation and the live controls: it is started by Take or Follow, answers
 * reads from its own copies, and records sets in a list. The live controls see those sets only
 * when WriteBack replays them.
 */
#include "orvilen/controls.h"

#include "orvilen/arith.h"
#include "orvilen/i18n.h"

namespace orvilen {

namespace {

// Default of the two guiding error boxes, which start with no number at all rather than with 0.
constexpr std::optional<int64_t> kEmpty;

using enum TControlRole;

constexpr std::array<TControlDesign, kControlCount> kDesigns = {{
    {TControl::cxSpinEdit1, "cxSpinEdit1", 50, Setting, "frame_rate", "frame_rate", "--rate",
     TrLater("frame rate, frames a second («Частота кадров»)")},
    {TControl::cxSpinEdit2, "cxSpinEdit2", 50, Setting, "stars", "stars", "--stars",
     TrLater("number of stars («Кол-во звезд»)")},
    {TControl::cxSpinEdit3, "cxSpinEdit3", 1000, Setting, "sky_width", "sky_width", "--sky-width",
     TrLater("sky width, pixels (sky «h»)")},
    {TControl::cxSpinEdit4, "cxSpinEdit4", 800, Setting, "sky_height", "sky_height", "--sky-height",
     TrLater("sky height, pixels (sky «v»)")},
    {TControl::cxSpinEdit5, "cxSpinEdit5", 5, Setting, "star_speed", "star_speed", "--speed",
     TrLater("star speed, the largest step of a star a frame, pixels («Скорость звезд»)")},
    {TControl::cxSpinEdit6, "cxSpinEdit6", 20, Setting, "flicker", "flicker", "--flicker",
     TrLater("flicker intensity, the largest change of a star's grey a frame («Интенсивность "
             "мерцания»)")},
    {TControl::camera_h, "camera_h", 640, Setting, "camera_width", "camera_width", "--camera-width",
     TrLater("camera field width, pixels (camera «h»)")},
    {TControl::camera_v, "camera_v", 480, Setting, "camera_height", "camera_height",
     "--camera-height", TrLater("camera field height, pixels (camera «v»)")},
    {TControl::camera_pos_h, "camera_pos_h", 1, CameraPlace, "camera_x", "camera_h", "--camera-x",
     TrLater("sky column of the camera field's left edge, pixels («h_abs»)")},
    {TControl::camera_pos_v, "camera_pos_v", 1, CameraPlace, "camera_y", "camera_v", "--camera-y",
     TrLater("sky row of the camera field's top edge, pixels («v_abs»)")},
    {TControl::hold_h, "hold_h", 1, HoldPoint, "hold_h", "hold_h", "", ""},
    {TControl::hold_v, "hold_v", 1, HoldPoint, "hold_v", "hold_v", "", ""},
    {TControl::GidErrorH, "GidErrorH", kEmpty, GuidingError, "error_h", "error_h", "", ""},
    {TControl::GidErrorV, "GidErrorV", kEmpty, GuidingError, "error_v", "error_v", "", ""},
}};

// Checks at compile time that row i describes the control whose enum value is i, because
// ControlDesign indexes the table by that value without searching.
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

// An empty box throws TError with the caller's message, so integer and double reads can report the
// same failure differently.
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

// Unlike Committed, an empty box reads as 0 here and does not throw.
int32_t Numeric(const TControls& controls, TControl control) {
  return Narrow32(controls.CommittedValue(control).value_or(0));
}

// The value still goes through the 32-bit narrowing before it widens to double.
double CommittedAsDouble(const TControls& controls, TControl control) {
  return AsInteger(controls.CommittedValue(control), kNullToDouble);
}

TControlTable::TControlTable() {
  for (const TControlDesign& design : kDesigns)
    Committed_[static_cast<size_t>(design.Control)] = design.Default;
}

// Copies both values of every control at once, so later changes to the live controls don't reach
// this snapshot.
void TControlSnapshot::Take(const TControls& live) {
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    Committed_[Index(control)] = live.CommittedValue(control);
    Editing_[Index(control)] = live.EditingValue(control);
  }
  Live_ = nullptr;
  Sets_.clear();
}

// Copies nothing yet: each value is fetched on its first read and then stays fixed. The live
// object is held by pointer and must outlive those reads.
void TControlSnapshot::Follow(const TControls& live) {
  Committed_.fill(std::nullopt);
  Editing_.fill(std::nullopt);
  Live_ = &live;
  Sets_.clear();
}

std::optional<int64_t> TControlSnapshot::CommittedValue(TControl control) const {
  auto& copied = Committed_[Index(control)];
  // The outer optional tells whether the value was fetched, the inner one whether the box holds a
  // number. An empty box is therefore also remembered and not asked for again.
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
  // Order and repeats are kept: setting 5 and then 7 replays both, leaving 7 as the last value
  // set.
  Sets_.emplace_back(control, value);
}

void TControlSnapshot::WriteBack(TControls& live) {
  // Kept, not moved away: a frame's sets take no memory once the first frame has made room.
  for (const auto& [control, value] : Sets_) live.SetValue(control, value);
  // Without this, a second WriteBack would replay the same sets.
  Sets_.clear();
}

}  // namespace orvilen
