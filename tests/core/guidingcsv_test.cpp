// The guiding record's CSV: its exact text, a reading of it that gives back what was written, and
// the settings line.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/guidingcsv.h"

namespace orvilen {
namespace {

// Checks the CSV writer and reader both against fixed text and against each other. Frames built by
// Row pass through Csv into a string, Read parses a string back, and Same compares the result with
// what went in. The kFrames rows are shared by the exact-text, round-trip and refused-setting
// tests, so a change to one of them must also be made in the literal text. The last test writes no
// CSV: it checks the settings list built from a control table.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

std::string Csv(const std::vector<TGuidedFrame>& frames,
                const std::vector<TGuidingSetting>& settings) {
  std::ostringstream out;
  WriteGuidingCsv(out, frames, settings);
  return out.str();
}

TGuidingCsv Read(const std::string& text) {
  std::istringstream in(text);
  return ReadGuidingCsv(in);
}

// The arguments are positional and nearly all integers, so two swapped ones still compile. Their
// order also differs from the columns: star pixels come last here, but before the event in the
// text.
TGuidedFrame Row(int64_t frame, int64_t timeUs, int32_t errorH, int32_t errorV, int32_t cameraH,
                 int32_t cameraV, int64_t driftH, int64_t driftV, uint8_t events, bool found,
                 int64_t starPixels) {
  TGuidedFrame row;
  row.Frame = frame;
  row.TimeUs = timeUs;
  row.ErrorH = errorH;
  row.ErrorV = errorV;
  row.CameraH = cameraH;
  row.CameraV = cameraV;
  row.DriftH = driftH;
  row.DriftV = driftV;
  row.Events = events;
  row.Found = found;
  row.StarPixels = starPixels;
  return row;
}

// Covers the same fields that Row sets. A field added to one and not the other could be lost in
// the round trip without a failure.
bool Same(const TGuidedFrame& a, const TGuidedFrame& b) {
  return a.Frame == b.Frame && a.TimeUs == b.TimeUs && a.ErrorH == b.ErrorH &&
         a.ErrorV == b.ErrorV && a.CameraH == b.CameraH && a.CameraV == b.CameraV &&
         a.DriftH == b.DriftH && a.DriftV == b.DriftV && a.Events == b.Events &&
         a.Found == b.Found && a.StarPixels == b.StarPixels;
}

// Frame numbers may skip, as from 3 to 9. The last row carries the extremes of both integer
// widths, and is found although its events include kLost: a blank error follows from Found, not
// from the event.
const std::vector<TGuidedFrame> kFrames{
    Row(1, 0, 2, -1, 102, 49, 2, -1, kCaptured, true, 36),
    Row(2, 1003, 0, 0, 102, 49, 2, -1, kNoEvent, true, 36),
    // Lost: no error and no star, though the boxes show (0, 0).
    Row(3, 2017, 0, 0, 102, 49, 2, -1, kLost, false, 0),
    Row(9, 180250, kMin32, kMax32, kMin32, kMax32, kMin64, kMax64, kRecaptured | kLost, true,
        kMax64),
};

TEST(GuidingCsv, TextOfAFewFrames) {
  // An empty setting keeps its equals sign, a frame without events ends in a bare comma, and two
  // events are joined by a plus.
  EXPECT_EQ(Csv(kFrames, {{"frame_rate", "1000"}, {"stars", ""}}),
            "# settings: frame_rate=1000 stars=\n"
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n"
            "1,0,2,-1,102,49,2,-1,36,captured\n"
            "2,1003,0,0,102,49,2,-1,36,\n"
            "3,2017,,,102,49,2,-1,,lost\n"
            "9,180250,-2147483648,2147483647,-2147483648,2147483647,-9223372036854775808,"
            "9223372036854775807,9223372036854775807,recaptured+lost\n");
  EXPECT_EQ(Csv({}, {}),
            "# settings:\n"
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n");
}

TEST(GuidingCsv, ReadingGivesBackWhatWasWritten) {
  // Enough frames to pass the writer's buffer several times.
  std::vector<TGuidedFrame> many = kFrames;
  // Every hundredth loses the star, with the (0, 0) that the record keeps then.
  for (int i = 10; i < 20000; ++i) {
    // The file leaves a lost frame's error and star pixels blank, so only zeros can come back
    // equal. For example, i = 13 gives errors 3 and -3 with 31 star pixels, while i = 100 gives a
    // lost row.
    const bool found = i % 100 != 0;
    many.push_back(Row(i, i * 997, found ? i % 7 - 3 : 0, found ? -(i % 5) : 0, 100 + i, 50, i, -i,
                       found ? kNoEvent : kLost, found, found ? 30 + i % 4 : 0));
  }
  // The value "a=b" shows that a setting splits at its first equals sign only.
  const std::vector<TGuidingSetting> settings{
      {"frame_rate", "50"}, {"sky_width", "1000"}, {"flicker", ""}, {"name", "a=b"}};
  const TGuidingCsv csv = Read(Csv(many, settings));
  EXPECT_EQ(csv.Settings, settings);
  // Must stop the test on a mismatch, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(csv.Frames.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i)
    if (!Same(csv.Frames[i], many[i])) {
      ADD_FAILURE() << "frame " << i << " reads back otherwise";
      break;
    }
  // Line ends written on another system read the same.
  std::string crlf;
  // A carriage return left on the line would stick to the last field, turning "captured" into an
  // unknown event.
  for (const char c : Csv(kFrames, settings))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Read(crlf).Frames.size(), kFrames.size());
  // A file that starts at its header has no settings.
  EXPECT_TRUE(Read("frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,"
                   "event\n1,0,1,1,0,0,0,0,4,\n")
                  .Settings.empty());
}

TEST(GuidingCsv, TextOfAnotherFormIsRefusedWithItsLine) {
  const std::string header =
      "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n";
  const struct {
    const char* Why;
    std::string Text;
    const char* Line;
  } cases[] = {
      {"empty", "", "line 1:"},
      {"the old header", "frame,time_ms,error_h,error_v,camera_h,camera_v,event\n", "line 1:"},
      {"settings after the first line", header + "# settings: a=1\n", "line 2:"},
      {"a setting without a value mark", "# settings: frame_rate\n" + header, "line 1:"},
      {"too few fields", header + "1,0,1,1,0,0,0,0,4\n", "line 2:"},
      {"too many fields", header + "1,0,1,1,0,0,0,0,4,,\n", "line 2:"},
      {"a word for a number", header + "1,0,one,1,0,0,0,0,4,\n", "line 2:"},
      {"a number with a tail", header + "1,0,1x,1,0,0,0,0,4,\n", "line 2:"},
      {"an error beyond 32 bits", header + "1,0,2147483648,1,0,0,0,0,4,\n", "line 2:"},
      {"half an error", header + "1,0,,1,0,0,0,0,4,\n", "line 2:"},
      {"star pixels on a lost frame", header + "1,0,,,0,0,0,0,4,lost\n", "line 2:"},
      {"an unknown event", header + "1,0,1,1,0,0,0,0,4,found\n", "line 2:"},
      {"an event twice", header + "1,0,1,1,0,0,0,0,4,lost+lost\n", "line 2:"},
      {"an empty event", header + "1,0,1,1,0,0,0,0,4,captured+\n", "line 2:"},
      {"a blank line", header + "1,0,1,1,0,0,0,0,4,\n\n", "line 3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    try {
      Read(c.Text);
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Line), std::string::npos) << e.what();
    }
  }
}

TEST(GuidingCsv, ASettingTheLineCannotHoldIsRefused) {
  // Spaces separate settings and the first equals sign ends a key, so these would read back as
  // something else. An empty key is refused, though an empty value is allowed.
  for (const TGuidingSetting& bad : std::vector<TGuidingSetting>{
           {"", "1"}, {"frame rate", "1"}, {"a=b", "1"}, {"name", "two words"}, {"name", "a\nb"}}) {
    SCOPED_TRACE(bad.Key + "=" + bad.Value);
    std::ostringstream out;
    EXPECT_THROW(WriteGuidingCsv(out, kFrames, std::vector<TGuidingSetting>{bad}),
                 std::invalid_argument);
    // Holds only if every setting is checked before the first character goes out.
    EXPECT_TRUE(out.str().empty());  // nothing half written
  }
}

TEST(GuidingCsv, SettingsComeFromTheBoxesAndTheSkyOfTheLastStart) {
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit1, 1000);
  controls.SetValue(TControl::cxSpinEdit3, 5);  // typed since Start: not the sky's size
  controls.SetEmpty(TControl::cxSpinEdit6);
  // Boxes the test leaves alone show the table's starting values, such as 50 stars and a 640 x 480
  // camera, so changing those defaults fails here. The emptied box gives an empty value, not a
  // zero, and the order of the list counts too.
  const std::vector<TGuidingSetting> expected{
      {"frame_rate", "1000"}, {"stars", "50"}, {"sky_width", "1000"},   {"sky_height", "800"},
      {"star_speed", "5"},    {"flicker", ""}, {"camera_width", "640"}, {"camera_height", "480"}};
  EXPECT_EQ(GuidingSettings(controls, 1000, 800), expected);
}

}  // namespace
}  // namespace orvilen
