#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "orvilen/controls.h"
#include "orvilen/guiding.h"

namespace orvilen {

// One value of the settings line: a key of letters, digits and '_', and a value without spaces.
struct TGuidingSetting {
  std::string Key, Value;
  bool operator==(const TGuidingSetting&) const = default;
};

// The values that made a run, as the settings line names them: the frame rate, the stars, their
// speed and flicker and the camera's size as the boxes hold them, and the sky's size as the last
// Start fixed it.  An empty box gives an empty value.
std::vector<TGuidingSetting> GuidingSettings(const TControls& controls, int32_t skyWidth,
                                             int32_t skyHeight);

// The guided frames as text for a spreadsheet.  The first line names the settings
// ("# settings: frame_rate=50 stars=50 ..."), so that the file says what made it; spreadsheets
// and plotting tools skip it as a comment.  Then a header row and one line a frame:
//   frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event
// with the time since Start in microseconds, the error and the star's lit pixels left empty on a
// frame that lost the star, and the events ("captured", "recaptured", "lost") joined by "+".
// Throws std::invalid_argument for a setting that the line cannot hold.
void WriteGuidingCsv(std::ostream& out, std::span<const TGuidedFrame> frames,
                     std::span<const TGuidingSetting> settings);
// The same in two parts, for a writer that streams its frames as they run: the settings line
// and the header, then the frames' lines, in as many calls as it likes.  Lines after the header
// that begin with '#' are notes the reader skips.
void WriteGuidingCsvHead(std::ostream& out, std::span<const TGuidingSetting> settings);
void WriteGuidingCsvFrames(std::ostream& out, std::span<const TGuidedFrame> frames);

// What a guiding CSV holds.
struct TGuidingCsv {
  std::vector<TGuidingSetting> Settings;
  std::vector<TGuidedFrame> Frames;
};

// Reads what WriteGuidingCsv wrote.  Throws std::runtime_error naming the line for text that is
// not in that form.
TGuidingCsv ReadGuidingCsv(std::istream& in);

}  // namespace orvilen
