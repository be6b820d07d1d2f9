#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvilen {

// The fourteen integer boxes of the window, named as the window names them.
enum class TControl {
  cxSpinEdit1,   // frame rate
  cxSpinEdit2,   // number of stars
  cxSpinEdit3,   // sky width
  cxSpinEdit4,   // sky height
  cxSpinEdit5,   // star speed
  cxSpinEdit6,   // flicker intensity
  camera_h,      // camera width
  camera_v,      // camera height
  camera_pos_h,  // sky column of the camera field's left edge
  camera_pos_v,  // sky row of the camera field's top edge
  hold_h,        // hold point column in the camera image
  hold_v,        // hold point row in the camera image
  GidErrorH,     // guiding error, columns
  GidErrorV,     // guiding error, rows
};
inline constexpr int kControlCount = 14;

// The box's object name, e.g. "camera_pos_h".
std::string_view ControlName(TControl control);

// What a box is to a run, which says where else it is named: a setting of the run is written
// in the guiding CSV's settings line; the camera's place is what guiding moves (its commits are
// Camera marks of the CSV); the hold point is what a capture sets; the error is what guiding
// measured.
enum class TControlRole { Setting, CameraPlace, HoldPoint, GuidingError };

// A box as the window designs it, and every name it has outside the window, so that a box added
// here is named everywhere: the value it shows when the window opens (nothing: empty).  No box
// has a limit: it takes any 64-bit number, and the operations that read it say which of them
// they can use.  The window's form, the table of boxes for tests, the session file, the guiding
// CSV, orvilen-run's options and the scripts that drive the program all read it here.
struct TControlDesign {
  TControl Control;
  std::string_view Name;
  std::optional<int64_t> Default;
  TControlRole Role;
  // The key of the box in the settings line of orvilen-run's CSV (and of the window's, for a
  // setting), e.g. "camera_x".
  std::string_view SettingKey;
  // The name of a mark that a commit of the box leaves in the CSV; for the camera's place the
  // column it moves, e.g. "camera_h".
  std::string_view MarkName;
  // orvilen-run's option that sets the box, e.g. "--camera-x", and what the box means in the
  // window, for the option's help (marked for translation); no option where the box is set
  // otherwise (the hold point by --hold) or only by the run.
  std::string_view Option;
  const char* Meaning;
};
// Every box, in TControl's order.
const std::array<TControlDesign, kControlCount>& ControlDesigns();
const TControlDesign& ControlDesign(TControl control);

// The simulation's view of the boxes.  A box holds a 64-bit number or nothing.
class TControls {
 public:
  virtual ~TControls() = default;
  // The value the box last accepted, from the user or from the program.
  virtual std::optional<int64_t> CommittedValue(TControl control) const = 0;
  // While the box has the focus and its text changed since, the number as typed (nothing when
  // the text is empty); otherwise the committed value.
  virtual std::optional<int64_t> EditingValue(TControl control) const = 0;
  // Commits a new value, which the box shows at once.
  virtual void SetValue(TControl control, int64_t value) = 0;
};

// The reads as the simulation uses them: as 32-bit integers.  An empty box fails with the
// "(Null) into type (Integer)" conversion error, a number outside 32 bits with "Range check
// error".
int32_t Committed(const TControls& controls, TControl control);
int32_t Editing(const TControls& controls, TControl control);
// The box's number, 0 when it holds none.
int32_t Numeric(const TControls& controls, TControl control);
// The committed value taken as a double: an empty box fails with "(Null) into type (Double)", a
// number outside 32 bits with "Range check error".
double CommittedAsDouble(const TControls& controls, TControl control);

// A table of boxes for tests, benchmarks and fuzzing: the defaults of the window, no focus.
class TControlTable : public TControls {
 public:
  TControlTable();
  std::optional<int64_t> CommittedValue(TControl control) const override {
    return Committed_[Index(control)];
  }
  std::optional<int64_t> EditingValue(TControl control) const override {
    const auto& typed = Editing_[Index(control)];
    return typed ? *typed : Committed_[Index(control)];
  }
  void SetValue(TControl control, int64_t value) override { Committed_[Index(control)] = value; }

  void SetEmpty(TControl control) { Committed_[Index(control)].reset(); }
  // Text typed but not committed; std::nullopt inside means the typed text is empty.
  void Type(TControl control, std::optional<int64_t> typed) { Editing_[Index(control)] = typed; }
  void StopTyping(TControl control) { Editing_[Index(control)].reset(); }

 private:
  static size_t Index(TControl control) { return static_cast<size_t>(control); }
  std::array<std::optional<int64_t>, kControlCount> Committed_;
  std::array<std::optional<std::optional<int64_t>>, kControlCount> Editing_;
};

// The boxes as one operation of the run sees them: each read once, its sets kept in the copy and,
// in order, to be written to the real boxes when it ends.  Taken whole (Take), for a job that runs
// apart from the window, or box by box as the operation first reads each (Follow).
class TControlSnapshot : public TControls {
 public:
  // Copies every box's committed and editing value now and forgets the sets of the last copy.
  void Take(const TControls& live);
  // Reads a box from `live` the first time it is asked for, then from the copy; forgets the
  // sets of the last copy.  `live` must outlive the copy's use.
  void Follow(const TControls& live);
  std::optional<int64_t> CommittedValue(TControl control) const override;
  std::optional<int64_t> EditingValue(TControl control) const override;
  void SetValue(TControl control, int64_t value) override;
  // Writes the kept sets to `live` in the order they were made, and forgets them.
  void WriteBack(TControls& live);

 private:
  static size_t Index(TControl control) { return static_cast<size_t>(control); }
  const TControls* Live_ = nullptr;
  // Outside: whether the box is copied yet.
  mutable std::array<std::optional<std::optional<int64_t>>, kControlCount> Committed_;
  mutable std::array<std::optional<std::optional<int64_t>>, kControlCount> Editing_;
  std::vector<std::pair<TControl, int64_t>> Sets_;
};

// The frame timer as the simulation drives it.  An interval of 0 is enabled without ticks.
class TFrameTimer {
 public:
  virtual ~TFrameTimer() = default;
  // An interval equal to the current one changes nothing; a different one set while enabled
  // restarts the period.
  virtual void SetInterval(uint32_t milliseconds) = 0;
  virtual uint32_t Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// A timer that only records what it was told, for tests and benchmarks.
class TRecordingTimer : public TFrameTimer {
 public:
  void SetInterval(uint32_t milliseconds) override {
    if (milliseconds != Interval_ && Enabled_) ++Restarts;
    Interval_ = milliseconds;
  }
  uint32_t Interval() const override { return Interval_; }
  void SetEnabled(bool enabled) override { Enabled_ = enabled; }
  bool Enabled() const override { return Enabled_; }
  int Restarts = 0;  // how often a running period was restarted by a new interval

 private:
  uint32_t Interval_ = 0;
  bool Enabled_ = false;
};

}  // namespace orvilen
