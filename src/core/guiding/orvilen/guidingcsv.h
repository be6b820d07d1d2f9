#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvilen/controls.h"
#include "orvilen/guiding.h"

namespace orvilen {

// One value of the settings line: a key of letters, digits and '_', and a value without spaces.
struct TGuidingSetting {
  std::string Key, Value;
  bool operator==(const TGuidingSetting&) const = default;
};

// The values that made a run, as the settings line names them: every box of the table that is a
// setting, in the table's order, by its SettingKey (the frame rate, the stars, their speed and
// flicker and the camera's size as the boxes hold them), and the sky's size as the last Start
// fixed it.  An empty box gives an empty value.
std::vector<TGuidingSetting> GuidingSettings(const TControls& controls, int32_t skyWidth,
                                             int32_t skyHeight);

// The guided frames as text for a spreadsheet.  The first line names the settings
// ("# settings: frame_rate=50 stars=50 ..."), so that the file says what made it; spreadsheets
// and plotting tools skip it as a comment.  Then a header row and one line a frame:
//   frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event
// with the time since Start in microseconds, the error and the star's lit pixels left empty on a
// frame that lost the star, and the events ("captured", "recaptured", "lost") joined by "+".
// The marks go between the frames, each before the first frame it acts on, as comment lines
// that spreadsheets and plotting tools skip like the first:
//   # mark: frame=120 time_us=2400000 kind=setting name=star_speed value=4
// with kind one of "start", "stop", "setting", "camera", "capture", "recapture", "loss"; name and
// value only for a setting or the camera, the value empty for an emptied box.
// Throws std::invalid_argument for a setting or a mark that the lines cannot hold.
//
// A run that knows the truth (the lab's) or has a pixel scale takes a wider header, the same ten
// columns first, so that readers by column name or position keep working:
//   ...,event,true_h,true_v,measurement_error_h,measurement_error_v       (with the truth)
//   ...,error_h_arcsec,error_v_arcsec                                     (with a scale)
//   ...,true_h_arcsec,true_v_arcsec,measurement_error_h_arcsec,measurement_error_v_arcsec
//                                                                         (with both)
// the true offset in pixels as the record holds it (shortest exact form), the measurement error
// (measured − true) and the arc-second figures rounded to 0.0001; empty where the frame lost the
// star or knows no truth.  The scale, ″ a pixel, is then the settings line's "scale" key
// (after the given ones, unless they name it).  Without either, the file is the ten columns'.
struct TGuidingCsvColumns {
  bool Truth = false;
  double Scale = 0;  // ″ a pixel; 0: none
  bool Wide() const { return Truth || Scale > 0; }
  bool operator==(const TGuidingCsvColumns&) const = default;
};
void WriteGuidingCsv(std::ostream& out, std::span<const TGuidedFrame> frames,
                     std::span<const TGuidingSetting> settings,
                     std::span<const TGuidingMark> marks = {}, TGuidingCsvColumns columns = {});
// The same in parts, for a writer that streams its frames as they run: the settings line and
// the header; then the frames' lines, in as many calls as it likes, with those of `marks` (in
// the order of their frames) that come before a frame among them, returning how many of
// `marks` it wrote, so that the rest wait for a later call; and marks on their own, such as
// those after the last frame.  Lines after the header that begin with '#' and are no mark are
// notes the reader skips.
void WriteGuidingCsvHead(std::ostream& out, std::span<const TGuidingSetting> settings,
                         TGuidingCsvColumns columns = {});
size_t WriteGuidingCsvFrames(std::ostream& out, std::span<const TGuidedFrame> frames,
                             std::span<const TGuidingMark> marks = {},
                             TGuidingCsvColumns columns = {});
void WriteGuidingCsvMarks(std::ostream& out, std::span<const TGuidingMark> marks);
// Marks in the order of their frames, those of one frame as they came.
void SortMarks(std::vector<TGuidingMark>& marks);

// The name a mark gives a box, its design's MarkName: the settings line's for the settings
// ("star_speed"), the CSV columns' for the camera's place ("camera_h") and the error ("error_h").
std::string_view MarkName(TControl control);
// Marks on `record` the user's commit of `control`, with the value it holds now, where it acts:
// on the frame after `frames`.  The camera's place is a Camera mark, every other box a Setting.
void MarkCommit(TGuidingRecord& record, int64_t frames, TControl control,
                const TControls& controls);
// The box that a bar sets: ScrollBar1 .. ScrollBar4 set camera_pos_h, camera_pos_v, hold_h and
// hold_v.
TControl BarControl(int bar);
// The word a mark's kind has in the CSV ("setting").
std::string_view MarkKindName(TMarkKind kind);

// What a guiding CSV holds.
struct TGuidingCsv {
  std::vector<TGuidingSetting> Settings;
  std::vector<TGuidedFrame> Frames;
  // The file's marks; for a file written before marks, its captures and losses.
  std::vector<TGuidingMark> Marks;
  // The columns its header named; the scale from its settings line.
  TGuidingCsvColumns Columns;
};

// Reads what WriteGuidingCsv wrote.  Throws std::runtime_error naming the line for text that is
// not in that form.
TGuidingCsv ReadGuidingCsv(std::istream& in);

}  // namespace orvilen
