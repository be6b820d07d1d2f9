/*
 * Writes a guiding record as CSV and reads it back. The text is a settings line, a header, then
 * frame rows with mark lines among them; the header alone tells which optional columns follow.
 * Writers check settings and marks before output, so that a token never contains the separators
 * ReadSettings splits on. The reader goes line by line, matches the header against the forms
 * Header can make, and throws with the line number on what it cannot read.
 */
#include "orvilen/guidingcsv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orvilen {

namespace {

constexpr std::string_view kSettingsMark = "# settings:";
// Fields are found by position: the order here, in WriteGuidingCsvFrames and in ReadFrame must
// agree, and FieldCount must give their number.
constexpr std::string_view kHeader =
    "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event";
constexpr std::string_view kTruthColumns = ",true_h,true_v,measurement_error_h,measurement_error_v";
constexpr std::string_view kArcsecColumns = ",error_h_arcsec,error_v_arcsec";
constexpr std::string_view kTruthArcsecColumns =
    ",true_h_arcsec,true_v_arcsec,measurement_error_h_arcsec,measurement_error_v_arcsec";
constexpr std::string_view kScaleKey = "scale";
// The order is also the order of writing: a frame both recaptured and lost reads
// "recaptured+lost".
constexpr std::array<std::pair<TGuidingEvent, std::string_view>, 3> kEventNames{
    {{kCaptured, "captured"}, {kRecaptured, "recaptured"}, {kLost, "lost"}}};
constexpr std::string_view kMarkMark = "# mark:";
constexpr std::string_view kStartNote = "# start ";
constexpr std::string_view kInterruptedNote = "# interrupted ";
// Used in both directions, by MarkKindName for writing and by ReadMark for reading, so a kind
// needs its entry here to survive a round trip.
constexpr std::array<std::pair<TMarkKind, std::string_view>, 7> kMarkKinds{
    {{TMarkKind::Start, "start"},
     {TMarkKind::Stop, "stop"},
     {TMarkKind::Setting, "setting"},
     {TMarkKind::Camera, "camera"},
     {TMarkKind::Capture, "capture"},
     {TMarkKind::Recapture, "recapture"},
     {TMarkKind::Loss, "loss"}}};

// The kinds that carry a name and a value; the others have neither.
bool Named(TMarkKind kind) {
  return kind == TMarkKind::Setting || kind == TMarkKind::Camera;
}

bool KeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Refuses what would not read back: an empty key, a key with other than letters, digits and '_',
// or whitespace in the value. An empty value passes, and so does one with '=', as ReadSettings
// splits at the first.
void Check(const TGuidingSetting& setting) {
  bool good = !setting.Key.empty();
  for (const char c : setting.Key) good = good && KeyChar(c);
  for (const char c : setting.Value) good = good && !Space(c);
  if (!good)
    throw std::invalid_argument("a guiding setting the CSV cannot hold: \"" + setting.Key + "=" +
                                setting.Value + "\"");
}

// A null value becomes empty text, which keeps it distinct from 0.
std::string Value(const TControls& controls, TControl control) {
  const std::optional<int64_t> value = controls.CommittedValue(control);
  return value ? std::to_string(*value) : std::string();
}

std::string Header(TGuidingCsvColumns columns) {
  std::string text(kHeader);
  if (columns.Truth) text += kTruthColumns;
  if (columns.Scale > 0) {
    text += kArcsecColumns;
    if (columns.Truth) text += kTruthArcsecColumns;
  }
  return text;
}

// Must match Header: 10 plain columns, 4 for the truth, 2 for arc-seconds and 4 more when both are
// there, so 10, 14, 12 or 20.
size_t FieldCount(TGuidingCsvColumns columns) {
  return 10 + (columns.Truth ? 4 : 0) + (columns.Scale > 0 ? (columns.Truth ? 6 : 2) : 0);
}

// The shortest text that reads back as the same double.
void AppendExact(std::string& text, double value) {
  std::array<char, 32> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  text.append(digits.data(), end);
}

// To 0.0001, without a "-0.0000".
void AppendRounded(std::string& text, double value) {
  // A value such as -0.00003 would round to zero but keep its sign.
  if (std::abs(value) < 0.00005) value = 0;
  std::array<char, 48> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                 std::chars_format::fixed, 4)
                       .ptr;
  text.append(digits.data(), end);
}

// Never returns, so callers may go on as if the bad case were gone.
[[noreturn]] void Malformed(size_t line, const std::string& why) {
  throw std::runtime_error("guiding CSV, line " + std::to_string(line) + ": " + why);
}

template <typename T>
T Number(std::string_view field, size_t line, const char* name) {
  T value{};
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be the number: "12x", " 12", "+12" and an empty field are refused, as is
  // a value too large for T.
  if (field.empty() || error != std::errc() || end != field.data() + field.size())
    Malformed(line, std::string("bad ") + name + " \"" + std::string(field) + "\"");
  return value;
}

// Keeps empty parts, which the field count relies on: "1,,3" gives three parts, "1," two and empty
// text one.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Splits at spaces, skipping runs of them, and then at the first '='. "a=5 b= c=x=y" gives a with
// 5, b with empty text and c with "x=y". ReadMark uses it too, as marks have the same form.
std::vector<TGuidingSetting> ReadSettings(std::string_view text, size_t line) {
  std::vector<TGuidingSetting> settings;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(at, end - at);
    const size_t equals = token.find('=');
    if (equals == std::string_view::npos) Malformed(line, "a setting without '='");
    settings.push_back(
        {std::string(token.substr(0, equals)), std::string(token.substr(equals + 1))});
    at = end;
  }
  return settings;
}

TGuidedFrame ReadFrame(std::string_view text, size_t line, TGuidingCsvColumns columns) {
  const std::vector<std::string_view> f = Split(text, ',');
  const size_t count = FieldCount(columns);
  if (f.size() != count)
    Malformed(line, std::to_string(f.size()) + " fields, not " + std::to_string(count));
  TGuidedFrame row;
  row.Frame = Number<int64_t>(f[0], line, "frame");
  row.TimeUs = Number<int64_t>(f[1], line, "time");
  // Both errors empty means a frame that found nothing. If just one is filled the frame counts as
  // found, and Number then refuses the empty one.
  row.Found = !f[2].empty() || !f[3].empty();
  if (row.Found) {
    row.ErrorH = Number<int32_t>(f[2], line, "error_h");
    row.ErrorV = Number<int32_t>(f[3], line, "error_v");
  }
  row.CameraH = Number<int32_t>(f[4], line, "camera_h");
  row.CameraV = Number<int32_t>(f[5], line, "camera_v");
  row.DriftH = Number<int64_t>(f[6], line, "drift_h");
  row.DriftV = Number<int64_t>(f[7], line, "drift_v");
  if (row.Found)
    row.StarPixels = Number<int64_t>(f[8], line, "star_pixels");
  else if (!f[8].empty())
    Malformed(line, "star pixels on a frame without an error");
  if (!f[9].empty()) {
    for (const std::string_view name : Split(f[9], '+')) {
      uint8_t flag = kNoEvent;
      for (const auto& [event, known] : kEventNames)
        if (name == known) flag = event;
      // An unknown name leaves the flag at kNoEvent; a known one already in Events is a repeat.
      // Both are refused, and so is the empty part of "lost+".
      if (flag == kNoEvent || (row.Events & flag))
        Malformed(line, "bad event \"" + std::string(name) + "\"");
      row.Events |= flag;
    }
  }
  // Both empty means no truth for this frame; one alone is refused by Number.
  if (columns.Truth && (!f[10].empty() || !f[11].empty())) {
    if (!row.Found) Malformed(line, "a true offset on a frame without an error");
    row.HasTruth = true;
    row.TrueH = Number<double>(f[10], line, "true_h");
    row.TrueV = Number<double>(f[11], line, "true_v");
  }
  // The other columns follow from these and the scale; they are checked as numbers only.
  for (size_t i = columns.Truth ? 12 : 10; i < f.size(); ++i)
    if (!f[i].empty()) Number<double>(f[i], line, "derived figure");
  return row;
}

// Named kinds follow the rules of a setting. For the others a name or value is refused, because
// AppendMark would leave it out and it would be lost.
void CheckMark(const TGuidingMark& mark) {
  bool good = true;
  if (Named(mark.Kind)) {
    good = !mark.Name.empty();
    for (const char c : mark.Name) good = good && KeyChar(c);
    for (const char c : mark.Value) good = good && !Space(c);
  } else {
    good = mark.Name.empty() && mark.Value.empty();
  }
  if (!good)
    throw std::invalid_argument("a guiding mark the CSV cannot hold: \"" + mark.Name + "=" +
                                mark.Value + "\"");
}

// Gives a line such as "# mark: frame=13 time_us=500 kind=setting name=gain value=7". The caller
// must have passed the mark through CheckMark.
void AppendMark(std::string& text, const TGuidingMark& mark) {
  text += kMarkMark;
  text += " frame=" + std::to_string(mark.Frame);
  text += " time_us=" + std::to_string(mark.TimeUs);
  text += " kind=";
  text += MarkKindName(mark.Kind);
  if (Named(mark.Kind)) text += " name=" + mark.Name + " value=" + mark.Value;
  text += '\n';
}

// Takes the fields in whatever order they come, each at most once. Frame, time and kind are
// required; an unknown key is refused.
TGuidingMark ReadMark(std::string_view text, size_t line) {
  TGuidingMark mark;
  bool frame = false, time = false, kind = false, name = false, value = false;
  for (const TGuidingSetting& field : ReadSettings(text, line)) {
    auto once = [&](bool& seen) {
      if (seen) Malformed(line, "a mark's \"" + field.Key + "\" twice");
      seen = true;
    };
    if (field.Key == "frame") {
      once(frame);
      mark.Frame = Number<int64_t>(field.Value, line, "mark frame");
    } else if (field.Key == "time_us") {
      once(time);
      mark.TimeUs = Number<int64_t>(field.Value, line, "mark time");
    } else if (field.Key == "kind") {
      once(kind);
      bool known = false;
      for (const auto& [k, word] : kMarkKinds)
        if (field.Value == word) mark.Kind = k, known = true;
      if (!known) Malformed(line, "bad mark kind \"" + field.Value + "\"");
    } else if (field.Key == "name") {
      once(name);
      mark.Name = field.Value;
    } else if (field.Key == "value") {
      once(value);
      mark.Value = field.Value;
    } else {
      Malformed(line, "a mark's unknown \"" + field.Key + "\"");
    }
  }
  if (!frame || !time || !kind) Malformed(line, "a mark without its frame, time or kind");
  // Tested after the loop, since the kind may come after the name. A setting or camera mark needs
  // both fields; its value may be empty, its name may not.
  if (Named(mark.Kind) != (name && value) || (name && mark.Name.empty()))
    Malformed(line, "a mark's name and value do not fit its kind");
  return mark;
}

// The captures and losses of a file written before marks, from its frames' events.
std::vector<TGuidingMark> MarksFromEvents(std::span<const TGuidedFrame> frames) {
  std::vector<TGuidingMark> marks;
  for (const TGuidedFrame& f : frames) {
    // A frame with several events gives several marks, with the capture ahead of the loss.
    for (const auto& [event, kind] :
         {std::pair{kCaptured, TMarkKind::Capture}, std::pair{kRecaptured, TMarkKind::Recapture},
          std::pair{kLost, TMarkKind::Loss}}) {
      if (!(f.Events & event)) continue;
      TGuidingMark mark;
      mark.Frame = f.Frame;
      mark.TimeUs = f.TimeUs;
      mark.Kind = kind;
      marks.push_back(mark);
    }
  }
  return marks;
}

// Which of the header's forms `text` is, the scale from the settings (-1 where the arc-second
// columns have none); nothing for a line that is no header.
std::optional<TGuidingCsvColumns> HeaderForm(std::string_view text,
                                             std::span<const TGuidingSetting> settings) {
  double scale = -1;
  for (const TGuidingSetting& s : settings) {
    if (s.Key != kScaleKey) continue;
    double value = 0;
    const auto [end, error] =
        std::from_chars(s.Value.data(), s.Value.data() + s.Value.size(), value);
    // A scale that is not wholly a positive finite number is passed over, leaving -1. If several
    // are good, the last counts.
    if (error == std::errc() && end == s.Value.data() + s.Value.size() && value > 0 &&
        std::isfinite(value))
      scale = value;
  }
  for (const bool truth : {false, true})
    for (const bool arcsec : {false, true}) {
      // The 1.0 only makes Header add the arc-second columns; on a match the scale from the
      // settings takes its place. Without those columns Scale stays 0, even if the settings name
      // one.
      TGuidingCsvColumns columns{truth, arcsec ? 1.0 : 0.0};
      if (text != Header(columns)) continue;
      if (arcsec) columns.Scale = scale;
      return columns;
    }
  return std::nullopt;
}

}  // namespace

std::string_view MarkName(TControl control) {
  return ControlDesign(control).MarkName;
}

// Call it after the commit, as it reads the committed value. With frames guided so far, the value
// first acts on frame frames + 1: after 12 frames the mark says 13.
void MarkCommit(TGuidingRecord& record, int64_t frames, TControl control,
                const TControls& controls) {
  const std::optional<int64_t> value = controls.CommittedValue(control);
  const bool camera = ControlDesign(control).Role == TControlRole::CameraPlace;
  record.Mark(camera ? TMarkKind::Camera : TMarkKind::Setting, frames + 1,
              std::string(MarkName(control)), value ? std::to_string(*value) : std::string());
}

TControl BarControl(int bar) {
  // Counts on from camera_pos_h, so the four bar controls must be neighbours in TControl, in bar
  // order. A number out of range goes to the nearest bar: -1 to 0, 7 to 3.
  return static_cast<TControl>(static_cast<int>(TControl::camera_pos_h) + std::clamp(bar, 0, 3));
}

std::string_view MarkKindName(TMarkKind kind) {
  for (const auto& [k, word] : kMarkKinds)
    if (k == kind) return word;
  // A kind that has no entry in the table is written as a start.
  return "start";
}

// One entry for each design whose role is Setting, in the order of ControlDesigns.
std::vector<TGuidingSetting> GuidingSettings(const TControls& controls, int32_t skyWidth,
                                             int32_t skyHeight) {
  std::vector<TGuidingSetting> settings;
  for (const TControlDesign& design : ControlDesigns()) {
    if (design.Role != TControlRole::Setting) continue;
    // The sky as the last Start made it, which a fit may have made other than its boxes.
    std::string value = design.Control == TControl::cxSpinEdit3   ? std::to_string(skyWidth)
                        : design.Control == TControl::cxSpinEdit4 ? std::to_string(skyHeight)
                                                                  : Value(controls, design.Control);
    settings.push_back({std::string(design.SettingKey), std::move(value)});
  }
  return settings;
}

void WriteGuidingCsvHead(std::ostream& out, std::span<const TGuidingSetting> settings,
                         TGuidingCsvColumns columns) {
  // All are checked before output, so a refused setting leaves the stream untouched.
  for (const TGuidingSetting& setting : settings) Check(setting);
  std::string text(kSettingsMark);
  bool scaleNamed = false;
  for (const TGuidingSetting& setting : settings) {
    text += ' ' + setting.Key + '=' + setting.Value;
    scaleNamed = scaleNamed || setting.Key == kScaleKey;
  }
  // The reader refuses arc-second columns without a scale, so it is added when the settings do not
  // name it. It is written exactly, so that it reads back as the same double.
  if (columns.Scale > 0 && !scaleNamed) {
    text += ' ';
    text += kScaleKey;
    text += '=';
    AppendExact(text, columns.Scale);
  }
  text += '\n';
  text += Header(columns);
  text += '\n';
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Marks must come sorted by frame, as the loop stops at the first one beyond the current row.
// Returns how many were written: with frames 1 to 3 and marks for 2 and 4, the first goes before
// row 2 and the result is 1. The caller writes the rest.
size_t WriteGuidingCsvFrames(std::ostream& out, std::span<const TGuidedFrame> frames,
                             std::span<const TGuidingMark> marks, TGuidingCsvColumns columns) {
  for (const TGuidingMark& mark : marks) CheckMark(mark);
  std::string text;
  // Written in pieces, so that a long record never needs a second copy of itself as text.
  // A field that a frame does not have stays empty.
  auto field = [&text](int64_t value, bool present = true) {
    if (present) {
      std::array<char, 24> digits;
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
      text.append(digits.data(), end);
    }
    text += ',';
  };
  size_t nextMark = 0;
  for (const TGuidedFrame& f : frames) {
    // Each mark before the first frame it acts on.
    while (nextMark < marks.size() && marks[nextMark].Frame <= f.Frame)
      AppendMark(text, marks[nextMark++]);
    for (const int64_t value : {f.Frame, f.TimeUs}) field(value);
    field(f.ErrorH, f.Found);
    field(f.ErrorV, f.Found);
    for (const int64_t value : {int64_t{f.CameraH}, int64_t{f.CameraV}, f.DriftH, f.DriftV})
      field(value);
    field(f.StarPixels, f.Found);
    // Empty before the first event and "+" after it, so a frame with no event has an empty field.
    const char* separator = "";
    for (const auto& [event, name] : kEventNames) {
      if (!(f.Events & event)) continue;
      text += separator;
      text += name;
      separator = "+";
    }
    if (columns.Wide()) {
      const bool truth = f.Found && f.HasTruth;
      // The comma goes before a value here, because the event field ends without one. A missing
      // figure still writes its comma, which keeps the row at FieldCount fields.
      auto figures = [&](std::initializer_list<double> values, bool present, bool exact) {
        for (const double value : values) {
          text += ',';
          if (present) exact ? AppendExact(text, value) : AppendRounded(text, value);
        }
      };
      const double errorH = f.ErrorH, errorV = f.ErrorV;
      if (columns.Truth) {
        // ReadFrame takes the true offsets back from these two, so they are exact. The other
        // figures follow from them and may be rounded.
        figures({f.TrueH, f.TrueV}, truth, true);
        figures({errorH - f.TrueH, errorV - f.TrueV}, truth, false);
      }
      // The scale multiplies an offset into arc-seconds: an error of 2 at scale 1.5 is written as
      // 3.0000.
      if (const double k = columns.Scale; k > 0) {
        figures({errorH * k, errorV * k}, f.Found, false);
        if (columns.Truth)
          figures({f.TrueH * k, f.TrueV * k, (errorH - f.TrueH) * k, (errorV - f.TrueV) * k}, truth,
                  false);
      }
    }
    text += '\n';
    // A piece goes out once it reaches 65536 bytes, always after a whole row.
    if (text.size() >= 1 << 16) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return nextMark;
}

// For marks after the last written frame, which have no row to go before.
void WriteGuidingCsvMarks(std::ostream& out, std::span<const TGuidingMark> marks) {
  for (const TGuidingMark& mark : marks) CheckMark(mark);
  std::string text;
  for (const TGuidingMark& mark : marks) AppendMark(text, mark);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The stable sort keeps marks of one frame in the order they were made, so the later of two values
// for a setting stays later.
void SortMarks(std::vector<TGuidingMark>& marks) {
  // In the order of their frames; a loss noted after a setting of the next frame goes first.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TGuidingMark& a, const TGuidingMark& b) { return a.Frame < b.Frame; });
}

void WriteGuidingCsv(std::ostream& out, std::span<const TGuidedFrame> frames,
                     std::span<const TGuidingSetting> settings, std::span<const TGuidingMark> marks,
                     TGuidingCsvColumns columns) {
  for (const TGuidingMark& mark : marks) CheckMark(mark);  // before anything is written
  std::vector<TGuidingMark> sorted(marks.begin(), marks.end());
  SortMarks(sorted);
  WriteGuidingCsvHead(out, settings, columns);
  const size_t written = WriteGuidingCsvFrames(out, frames, sorted, columns);
  // The marks beyond the last frame, such as a setting changed after it.
  WriteGuidingCsvMarks(out, std::span(sorted).subspan(written));
}

// The header must be the first line, or the second after a settings line; marks and frames are
// accepted only after it. Something else before it throws.
TGuidingCsv ReadGuidingCsv(std::istream& in) {
  TGuidingCsv csv;
  std::string line;
  size_t number = 0;
  bool header = false, marks = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written on another system
    const std::string_view text = line;
    // Tested before the frame case, which would refuse a mark line for its field count. A blank
    // line after the header is refused in that way too.
    if (header && text.starts_with(kMarkMark)) {
      csv.Marks.push_back(ReadMark(text.substr(kMarkMark.size()), number));
      marks = true;
    } else if (header) {
      // orvilen-run's notes of a later Start and of an interrupted run are comments to a
      // spreadsheet; any other line is a frame's, or refused as one.
      if (!text.starts_with(kStartNote) && !text.starts_with(kInterruptedNote))
        csv.Frames.push_back(ReadFrame(text, number, csv.Columns));
    } else if (number == 1 && text.starts_with(kSettingsMark)) {
      // Read before the header, because HeaderForm looks for the scale among these settings.
      csv.Settings = ReadSettings(text.substr(kSettingsMark.size()), number);
    } else if (const std::optional<TGuidingCsvColumns> form = HeaderForm(text, csv.Settings)) {
      if (form->Scale < 0) Malformed(number, "arc-second columns without a scale");
      csv.Columns = *form;
      header = true;
    } else {
      Malformed(number, "not the guiding CSV's header");
    }
  }
  if (!header) Malformed(number + 1, "no header");
  // Done only if no mark line was seen; otherwise captures and losses would appear twice.
  if (!marks) csv.Marks = MarksFromEvents(csv.Frames);
  return csv;
}

}  // namespace orvilen
