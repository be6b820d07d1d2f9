// The guiding record's CSV: its exact text, a reading of it that gives back what was written, and
// the settings line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orvilen/guidingcsv.h"
#include "support.h"

namespace orvilen {
namespace {

// Runs the guiding CSV writer and reader against each other and against literal text, all in
// string streams but for two tests that hand a real file to gnuplot. Small builders make frames
// and marks, the writer turns them into text, and that text is compared byte for byte or read back
// and compared field by field. The constant frames are shared by many of the tests and stay
// unchanged, so a test that needs others copies them first. The later tests follow a committed box
// from the control table through the record's marks and the settings list, whose names have to fit
// the same CSV lines.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Passes neither marks nor columns, so what it returns is the writer's plain form: settings line,
// ten-column header, rows. The lab-run test relies on this when it compares a write with default
// columns against it.
std::string Csv(const std::vector<TGuidedFrame>& frames,
                const std::vector<TGuidingSetting>& settings) {
  std::ostringstream out;
  WriteGuidingCsv(out, frames, settings);
  return out.str();
}

// Lets the reader's exception through, which the refusal tests depend on.
TGuidingCsv Read(const std::string& text) {
  std::istringstream in(text);
  return ReadGuidingCsv(in);
}

// The arguments do not follow the CSV's order: events and found come before starPixels, while the
// line ends with star_pixels and then event. The truth fields are left as the type sets them;
// WithTruth fills them in.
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

// Compares the ten columns and Found but not HasTruth, TrueH or TrueV. A test of frames with truth
// has to check those three itself, as the lab-run test does after calling this.
bool Same(const TGuidedFrame& a, const TGuidedFrame& b) {
  return a.Frame == b.Frame && a.TimeUs == b.TimeUs && a.ErrorH == b.ErrorH &&
         a.ErrorV == b.ErrorV && a.CameraH == b.CameraH && a.CameraV == b.CameraV &&
         a.DriftH == b.DriftH && a.DriftV == b.DriftV && a.Events == b.Events &&
         a.Found == b.Found && a.StarPixels == b.StarPixels;
}

// The frame numbers jump from 3 to 9, which gives the mark tests a gap to place a mark in. The
// last row holds the limits of its 32-bit and 64-bit fields, and two events at once. It is lost
// and found together: its error is still written, so Found decides whether the cells are blank,
// not the lost event.
const std::vector<TGuidedFrame> kFrames{
    Row(1, 0, 2, -1, 102, 49, 2, -1, kCaptured, true, 36),
    Row(2, 1003, 0, 0, 102, 49, 2, -1, kNoEvent, true, 36),
    // Lost: no error and no star, though the boxes show (0, 0).
    Row(3, 2017, 0, 0, 102, 49, 2, -1, kLost, false, 0),
    Row(9, 180250, kMin32, kMax32, kMin32, kMax32, kMin64, kMax64, kRecaptured | kLost, true,
        kMax64),
};

TEST(GuidingCsv, TextOfAFewFrames) {
  // An empty setting keeps its equals sign, as in stars=, and a frame without an event keeps its
  // last comma, so the count of fields stays ten. Frame 3 was not found: its two errors and its
  // star pixels are blank rather than 0, which sets it apart from frame 2, whose error really is
  // (0, 0).
  EXPECT_EQ(Csv(kFrames, {{"frame_rate", "1000"}, {"stars", ""}}),
            "# settings: frame_rate=1000 stars=\n"
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n"
            "1,0,2,-1,102,49,2,-1,36,captured\n"
            "2,1003,0,0,102,49,2,-1,36,\n"
            "3,2017,,,102,49,2,-1,,lost\n"
            "9,180250,-2147483648,2147483647,-2147483648,2147483647,-9223372036854775808,"
            "9223372036854775807,9223372036854775807,recaptured+lost\n");
  // With nothing to write, both heading lines still appear, and the settings line has no space
  // after its colon.
  EXPECT_EQ(Csv({}, {}),
            "# settings:\n"
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n");
}

TEST(GuidingCsv, ReadingGivesBackWhatWasWritten) {
  // Enough frames to pass the writer's buffer several times.
  std::vector<TGuidedFrame> many = kFrames;
  // Every hundredth loses the star, with the (0, 0) that the record keeps then.
  for (int i = 10; i < 20000; ++i) {
    // A lost frame must be built with zero error and zero star pixels, since its blank cells
    // cannot carry other values back. Frame 100 is lost this way.
    const bool found = i % 100 != 0;
    // The values vary from row to row so that a shifted or dropped cell shows up. Frame 23, for
    // example, gets the error (-1, -3), camera_h 123 and 33 star pixels.
    many.push_back(Row(i, i * 997, found ? i % 7 - 3 : 0, found ? -(i % 5) : 0, 100 + i, 50, i, -i,
                       found ? kNoEvent : kLost, found, found ? 30 + i % 4 : 0));
  }
  // The value a=b holds the separator itself: the first equals sign ends the key and the rest
  // belongs to the value. flicker checks that an empty value is not dropped on reading.
  const std::vector<TGuidingSetting> settings{
      {"frame_rate", "50"}, {"sky_width", "1000"}, {"flicker", ""}, {"name", "a=b"}};
  const TGuidingCsv csv = Read(Csv(many, settings));
  EXPECT_EQ(csv.Settings, settings);
  // Has to stop the test on a mismatch, because the loop below indexes the read frames by the
  // written count.
  ASSERT_EQ(csv.Frames.size(), many.size());
  for (size_t i = 0; i < many.size(); ++i)
    if (!Same(csv.Frames[i], many[i])) {
      // Stops at the first difference, since one slipped row could otherwise report thousands of
      // failures.
      ADD_FAILURE() << "frame " << i << " reads back otherwise";
      break;
    }
  // Line ends written on another system read the same.
  std::string crlf;
  // A string stream does no translation of line ends, so the reader itself meets the carriage
  // return. It stands right after the last cell, where it could be taken for part of the event's
  // name.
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
      {"a mark before the header", "# mark: frame=1 time_us=0 kind=start\n" + header, "line 1:"},
      {"a comment that is no mark", header + "# note: a\n", "line 2:"},
      {"a mark of no kind", header + "# mark: frame=1 time_us=0 kind=pause\n", "line 2:"},
      {"a mark without its time", header + "# mark: frame=1 kind=start\n", "line 2:"},
      {"a mark's field twice", header + "# mark: frame=1 frame=2 time_us=0 kind=stop\n", "line 2:"},
      {"a setting without a name",
       header + "1,0,1,1,0,0,0,0,4,\n# mark: frame=2 time_us=0 kind=setting value=3\n", "line 3:"},
      {"a name on a stop", header + "# mark: frame=1 time_us=0 kind=stop name=a value=1\n",
       "line 2:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    try {
      Read(c.Text);
      // Reached when Read returns normally. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      // Looks for the line number alone and leaves the rest of the message's wording free.
      EXPECT_NE(std::string(e.what()).find(c.Line), std::string::npos) << e.what();
    }
  }
}

// Name and value default to empty, which suits the kinds that carry neither: start, stop, capture,
// recapture and loss.
TGuidingMark MarkAt(int64_t frame, int64_t timeUs, TMarkKind kind, std::string name = {},
                    std::string value = {}) {
  TGuidingMark mark;
  mark.Frame = frame;
  mark.TimeUs = timeUs;
  mark.Kind = kind;
  mark.Name = std::move(name);
  mark.Value = std::move(value);
  return mark;
}

TEST(GuidingCsv, MarksGoBetweenTheFramesAsCommentsAndReadBack) {
  const std::vector<TGuidingMark> marks{
      MarkAt(1, 0, TMarkKind::Start),
      MarkAt(1, 10, TMarkKind::Capture),
      MarkAt(3, 1500, TMarkKind::Setting, "star_speed", "7"),
      // Noted after the setting, though it lies on an earlier frame: written in frame order.
      MarkAt(2, 1600, TMarkKind::Camera, "camera_h", "120"),
      MarkAt(3, 2017, TMarkKind::Loss),
      MarkAt(4, 2100, TMarkKind::Setting, "flicker", ""),
      MarkAt(10, 190000, TMarkKind::Stop),
  };
  std::ostringstream out;
  WriteGuidingCsv(out, kFrames, std::vector<TGuidingSetting>{}, marks);
  // A mark stands before the first row whose frame number is not below its own. The one on frame 4
  // therefore comes before row 9, and the one on frame 10 after the last row. Frame number decides
  // and not time: the camera mark at 1600 precedes the setting at 1500. Marks on the same frame
  // keep the order they were given in.
  EXPECT_EQ(out.str(),
            "# settings:\n"
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event\n"
            "# mark: frame=1 time_us=0 kind=start\n"
            "# mark: frame=1 time_us=10 kind=capture\n"
            "1,0,2,-1,102,49,2,-1,36,captured\n"
            "# mark: frame=2 time_us=1600 kind=camera name=camera_h value=120\n"
            "2,1003,0,0,102,49,2,-1,36,\n"
            "# mark: frame=3 time_us=1500 kind=setting name=star_speed value=7\n"
            "# mark: frame=3 time_us=2017 kind=loss\n"
            "3,2017,,,102,49,2,-1,,lost\n"
            "# mark: frame=4 time_us=2100 kind=setting name=flicker value=\n"
            "9,180250,-2147483648,2147483647,-2147483648,2147483647,-9223372036854775808,"
            "9223372036854775807,9223372036854775807,recaptured+lost\n"
            "# mark: frame=10 time_us=190000 kind=stop\n");
  const TGuidingCsv csv = Read(out.str());
  EXPECT_EQ(csv.Frames.size(), kFrames.size());
  ASSERT_EQ(csv.Marks.size(), marks.size());
  // Maps a place in the file to a place in marks. The file's third mark, index 2, is the camera
  // mark, which was noted fourth, index 3; the setting noted before it moves to index 3. The rest
  // keep their places.
  const size_t order[] = {0, 1, 3, 2, 4, 5, 6};
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(csv.Marks[i], marks[order[i]]) << i;

  // A file of a version before marks: its captures and losses are its marks.
  const TGuidingCsv old = Read(Csv(kFrames, {}));
  // Each mark takes its frame and time from the row that has the event. Row 2 has none and gives
  // no mark, while row 9 has two and gives two at the same frame and time, the recapture before
  // the loss as in the event cell.
  const std::vector<TGuidingMark> fromEvents{
      MarkAt(1, 0, TMarkKind::Capture), MarkAt(3, 2017, TMarkKind::Loss),
      MarkAt(9, 180250, TMarkKind::Recapture), MarkAt(9, 180250, TMarkKind::Loss)};
  EXPECT_EQ(old.Marks, fromEvents);

  // A mark the line cannot hold writes nothing.
  for (const TGuidingMark& bad :
       {MarkAt(1, 0, TMarkKind::Setting, "", "1"), MarkAt(1, 0, TMarkKind::Setting, "a b", "1"),
        MarkAt(1, 0, TMarkKind::Camera, "camera_h", "1 2"),
        MarkAt(1, 0, TMarkKind::Stop, "x", "")}) {
    std::ostringstream refused;
    EXPECT_THROW(WriteGuidingCsv(refused, kFrames, std::vector<TGuidingSetting>{},
                                 std::vector<TGuidingMark>{bad}),
                 std::invalid_argument);
    // The marks have to be checked before the first byte goes out. If each were checked as its
    // turn came, the settings line and the header would already be in the stream.
    EXPECT_TRUE(refused.str().empty());
  }
}

// The marks are comments to the tools that read the file by its columns' names.
TEST(GuidingCsv, GnuplotReadsTheColumnsByNameOverTheMarks) {
  if (std::system("gnuplot --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed";
  const TScratchDir dir;
  const std::string path = (dir / "guiding-marks.csv").string();
  {
    // The inner block closes the stream, and so flushes it, before gnuplot opens the path. Without
    // the block the file could still be partly in the buffer.
    std::ofstream out(path);
    WriteGuidingCsv(out, kFrames, std::vector<TGuidingSetting>{{"frame_rate", "50"}},
                    std::vector<TGuidingMark>{MarkAt(1, 0, TMarkKind::Start),
                                              MarkAt(2, 5, TMarkKind::Camera, "camera_h", "9"),
                                              MarkAt(10, 9, TMarkKind::Stop)});
  }
  // The shell takes the single-quoted part as one argument, and the double quotes inside it reach
  // gnuplot as its own string marks. gnuplot's print writes to standard error by default, so 2>&1
  // is needed for the figures to arrive in the pipe, and it brings error messages along too. frame
  // is the x column here, which makes STATS_sum_x the sum of the frame numbers.
  const std::string command =
      "gnuplot -e 'set datafile separator \",\"; stats \"" + path +
      "\" using \"frame\":\"camera_h\" nooutput; print STATS_records, STATS_sum_x' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  for (char buffer[256]; std::fgets(buffer, sizeof buffer, pipe);) said += buffer;
  // pclose waits for the command and returns its status, so it has to come after the output is
  // read to its end. What gnuplot said is shown if the status is not 0.
  EXPECT_EQ(pclose(pipe), 0) << said;
  EXPECT_EQ(said, "4 15.0\n");  // every frame row, and only those: 1 + 2 + 3 + 9
}

// Takes the row by value, so a shared constant frame can be passed in and stays as it was.
TGuidedFrame WithTruth(TGuidedFrame row, double trueH, double trueV) {
  row.HasTruth = true;
  row.TrueH = trueH;
  row.TrueV = trueV;
  return row;
}

// A lab run's file: the ten columns first as ever, then the truth and the arc-seconds; the
// narrow file stays as it was (TextOfAFewFrames).
TEST(GuidingCsv, ALabRunAddsTheTruthAndTheArcsecondsAfterTheTenColumns) {
  // Between them the rows cover the ways cells go blank: with truth, found but without truth, and
  // lost. The last has an error and a truth that are both negative, to check the sign of their
  // difference.
  const std::vector<TGuidedFrame> frames{
      WithTruth(Row(1, 0, 2, -1, 102, 49, 2, -1, kCaptured, true, 36), 1.75, -0.5),
      Row(2, 1000, 1, 0, 102, 49, 2, -1, kNoEvent, true, 36),  // found, truth unknown
      Row(3, 2000, 0, 0, 102, 49, 2, -1, kLost, false, 0),
      WithTruth(Row(4, 3000, -3, 0, 101, 49, 1, -1, kNoEvent, true, 36), -2.9, 0.1),
  };
  const std::vector<TGuidingSetting> settings{{"frame_rate", "50"}};
  // The first member of columns asks for the truth and the second is the scale in arc-seconds a
  // pixel, where 0 leaves the arc-second columns out.
  auto write = [&](TGuidingCsvColumns columns) {
    std::ostringstream out;
    WriteGuidingCsv(out, frames, settings, {}, columns);
    return out.str();
  };
  const std::string base =
      "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event";
  // Each figure worked here by hand: error − true, and × 1.5 ″ a pixel.
  EXPECT_EQ(write({true, 0}), "# settings: frame_rate=50\n" + base +
                                  ",true_h,true_v,measurement_error_h,measurement_error_v\n"
                                  "1,0,2,-1,102,49,2,-1,36,captured,1.75,-0.5,0.2500,-0.5000\n"
                                  "2,1000,1,0,102,49,2,-1,36,,,,,\n"
                                  "3,2000,,,102,49,2,-1,,lost,,,,\n"
                                  "4,3000,-3,0,101,49,1,-1,36,,-2.9,0.1,-0.1000,-0.1000\n");
  // The scale is added to the end of the settings line, where the reader will look for it. Frame 2
  // has no truth but was found, so its arc-seconds are given: 1 × 1.5 = 1.5000. The lost frame
  // leaves both cells blank.
  EXPECT_EQ(write({false, 1.5}), "# settings: frame_rate=50 scale=1.5\n" + base +
                                     ",error_h_arcsec,error_v_arcsec\n"
                                     "1,0,2,-1,102,49,2,-1,36,captured,3.0000,-1.5000\n"
                                     "2,1000,1,0,102,49,2,-1,36,,1.5000,0.0000\n"
                                     "3,2000,,,102,49,2,-1,,lost,,\n"
                                     "4,3000,-3,0,101,49,1,-1,36,,-4.5000,0.0000\n");
  const std::string both = write({true, 1.5});
  // With truth and scale together a third group appears, the truth and the measurement error in
  // arc-seconds, which makes twenty columns. For frame 1, 1.75 × 1.5 = 2.6250 and (2 − 1.75) × 1.5
  // = 0.3750. Frame 2 fills just the two error cells among the added ten, and frame 3 none of
  // them.
  EXPECT_EQ(both, "# settings: frame_rate=50 scale=1.5\n" + base +
                      ",true_h,true_v,measurement_error_h,measurement_error_v"
                      ",error_h_arcsec,error_v_arcsec"
                      ",true_h_arcsec,true_v_arcsec,measurement_error_h_arcsec,"
                      "measurement_error_v_arcsec\n"
                      "1,0,2,-1,102,49,2,-1,36,captured,1.75,-0.5,0.2500,-0.5000,3.0000,-1.5000,"
                      "2.6250,-0.7500,0.3750,-0.7500\n"
                      "2,1000,1,0,102,49,2,-1,36,,,,,,1.5000,0.0000,,,,\n"
                      "3,2000,,,102,49,2,-1,,lost,,,,,,,,,,\n"
                      "4,3000,-3,0,101,49,1,-1,36,,-2.9,0.1,-0.1000,-0.1000,-4.5000,0.0000,"
                      "-4.3500,0.1500,-0.1500,-0.1500\n");
  // Without either, the designed file.
  EXPECT_EQ(write({}), Csv(frames, settings));

  // Read back: the truth exactly, the columns and the scale; the derived figures follow.
  const TGuidingCsv csv = Read(both);
  // Whether there is truth can be told from the header, but the scale's value stands only in the
  // settings line.
  EXPECT_EQ(csv.Columns, (TGuidingCsvColumns{true, 1.5}));
  ASSERT_EQ(csv.Frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Same(csv.Frames[i], frames[i]));
    // Compared apart because Same leaves the truth out. The equality is exact, with no tolerance,
    // also for -2.9 and 0.1, which have no exact binary form.
    EXPECT_EQ(csv.Frames[i].HasTruth, frames[i].HasTruth);
    EXPECT_EQ(csv.Frames[i].TrueH, frames[i].TrueH);
    EXPECT_EQ(csv.Frames[i].TrueV, frames[i].TrueV);
  }
  // An awkward double comes back to the last bit.
  std::ostringstream exact;
  // 0.1 + 0.2 is not the double nearest 0.3 and takes 17 significant digits to tell apart from it.
  // The four decimals used for the derived figures would lose it, so the truth columns need a
  // fuller form.
  WriteGuidingCsv(exact, std::vector{WithTruth(kFrames[0], 0.1 + 0.2, -1.0 / 3)},
                  std::vector<TGuidingSetting>{}, {}, {true, 0});
  EXPECT_EQ(Read(exact.str()).Frames.at(0).TrueH, 0.1 + 0.2);
  EXPECT_EQ(Read(exact.str()).Frames.at(0).TrueV, -1.0 / 3);
  EXPECT_EQ(Read(Csv(frames, settings)).Columns, TGuidingCsvColumns{});

  // The streaming parts give the same file.
  std::ostringstream streamed;
  // The head goes out once, then the rows in as many parts as wanted. The columns are passed again
  // to each call and must be the same, or the rows would not fit the header already written.
  WriteGuidingCsvHead(streamed, settings, {true, 1.5});
  WriteGuidingCsvFrames(streamed, std::span(frames).first(2), {}, {true, 1.5});
  WriteGuidingCsvFrames(streamed, std::span(frames).subspan(2), {}, {true, 1.5});
  EXPECT_EQ(streamed.str(), both);

  // A wide file of another form is refused with its line.
  const std::string truthHeader = base + ",true_h,true_v,measurement_error_h,measurement_error_v\n";
  // Apart from the first case, each row has as many fields as its header names, fourteen for the
  // truth and twelve for the arc-seconds, so it cannot be refused merely for its count. The last
  // text has no settings line, and so nowhere to take a scale from.
  for (const auto& [why, text] : std::vector<std::pair<const char*, std::string>>{
           {"ten fields under the wide header", truthHeader + "1,0,1,1,0,0,0,0,4,\n"},
           {"a word for the truth", truthHeader + "1,0,1,1,0,0,0,0,4,,x,1,0,0\n"},
           {"truth on a lost frame", truthHeader + "1,0,,,0,0,0,0,,lost,1,1,,\n"},
           {"half a truth", truthHeader + "1,0,1,1,0,0,0,0,4,,1,,,\n"},
           {"arc-seconds without a scale",
            base + ",error_h_arcsec,error_v_arcsec\n1,0,1,1,0,0,0,0,4,,1,1\n"},
       }) {
    SCOPED_TRACE(why);
    EXPECT_THROW(Read(text), std::runtime_error);
  }
}

// pandas and gnuplot read the wide file by the names of its columns as they read the narrow one.
TEST(GuidingCsv, GnuplotReadsTheWideColumnsByName) {
  if (std::system("gnuplot --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed";
  const TScratchDir dir;
  const std::string path = (dir / "guiding-wide.csv").string();
  {
    std::ofstream out(path);
    // Truth and scale are both asked for because true_h_arcsec is written only when the two are
    // there. Using the second frame twice repeats its frame number, which the writer accepts.
    WriteGuidingCsv(out,
                    std::vector{WithTruth(kFrames[0], 1.5, 0), WithTruth(kFrames[1], -0.25, 0),
                                WithTruth(kFrames[1], 0.5, 0)},
                    std::vector<TGuidingSetting>{}, {}, {true, 2});
  }
  const std::string command = "gnuplot -e 'set datafile separator \",\"; stats \"" + path +
                              "\" using \"camera_h\":\"true_h_arcsec\" nooutput; print "
                              "STATS_records, STATS_sum_x, STATS_sum_y' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  for (char buffer[256]; std::fgets(buffer, sizeof buffer, pipe);) said += buffer;
  EXPECT_EQ(pclose(pipe), 0) << said;
  EXPECT_EQ(said, "3 306.0 3.5\n");  // 3 × 102; (1.5 − 0.25 + 0.5) × 2
}

TEST(GuidingCsv, ACommitIsASettingOrACameraMarkOnTheNextFrame) {
  // A clock that stands at 0 makes the marks' times predictable.
  TGuidingRecord record([] { return int64_t{0}; });
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit5, 7);
  controls.SetValue(TControl::camera_pos_h, 120);
  controls.SetEmpty(TControl::hold_v);
  // Frame 4 is given and the mark lands on frame 5, the first one the new value can affect. The
  // mark's value is read from the table at the commit, so the boxes are set beforehand. An empty
  // box is noted with an empty value, as hold_v shows.
  MarkCommit(record, 4, TControl::cxSpinEdit5, controls);
  MarkCommit(record, 4, BarControl(0), controls);
  MarkCommit(record, 5, BarControl(3), controls);
  const std::vector<TGuidingMark> expected{MarkAt(5, 0, TMarkKind::Setting, "star_speed", "7"),
                                           MarkAt(5, 0, TMarkKind::Camera, "camera_h", "120"),
                                           MarkAt(6, 0, TMarkKind::Setting, "hold_v", "")};
  EXPECT_EQ(record.Marks(), expected);
}

TEST(GuidingCsv, ASettingTheLineCannotHoldIsRefused) {
  // Spaces part the settings and the first equals sign ends a key, so neither may stand in a key.
  // A value may hold an equals sign, but a space would start another setting and a line break
  // would end the line.
  for (const TGuidingSetting& bad : std::vector<TGuidingSetting>{
           {"", "1"}, {"frame rate", "1"}, {"a=b", "1"}, {"name", "two words"}, {"name", "a\nb"}}) {
    SCOPED_TRACE(bad.Key + "=" + bad.Value);
    std::ostringstream out;
    EXPECT_THROW(WriteGuidingCsv(out, kFrames, std::vector<TGuidingSetting>{bad}),
                 std::invalid_argument);
    EXPECT_TRUE(out.str().empty());  // nothing half written
  }
}

TEST(GuidingCsv, SettingsComeFromTheBoxesAndTheSkyOfTheLastStart) {
  TControlTable controls;
  controls.SetValue(TControl::cxSpinEdit1, 1000);
  // The expected sky is 1000 by 800 from the arguments of GuidingSettings, and this 5 must not
  // appear in its place. The boxes not set here show the table's starting values, such as 50
  // stars.
  controls.SetValue(TControl::cxSpinEdit3, 5);  // typed since Start: not the sky's size
  controls.SetEmpty(TControl::cxSpinEdit6);
  const std::vector<TGuidingSetting> expected{
      {"frame_rate", "1000"}, {"stars", "50"}, {"sky_width", "1000"},   {"sky_height", "800"},
      {"star_speed", "5"},    {"flicker", ""}, {"camera_width", "640"}, {"camera_height", "480"}};
  EXPECT_EQ(GuidingSettings(controls, 1000, 800), expected);
}

// A box of the table is named wherever the run names boxes: a key for the settings line and a
// mark, both fit for the CSV and each its own; a setting in the window's settings line; the
// camera's place as a Camera mark; an option of orvilen-run for every box a run is made from.
TEST(GuidingCsv, EveryBoxOfTheTableHasItsNamesInTheCsv) {
  // Letters, digits and underscores leave no room for the comma, space or equals sign that divide
  // the CSV's lines. The cast matters because isalnum is undefined for a negative char.
  auto key = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
  };
  std::set<std::string_view> settingKeys, markNames, options;
  std::vector<std::string> settings;
  for (const TControlDesign& d : ControlDesigns()) {
    SCOPED_TRACE(d.Name);
    EXPECT_TRUE(key(d.SettingKey)) << d.SettingKey;
    EXPECT_TRUE(key(d.MarkName)) << d.MarkName;
    // insert reports false for a name already in the set, so two boxes sharing one fail here under
    // the name of the second.
    EXPECT_TRUE(settingKeys.insert(d.SettingKey).second) << d.SettingKey;
    EXPECT_TRUE(markNames.insert(d.MarkName).second) << d.MarkName;
    EXPECT_EQ(MarkName(d.Control), d.MarkName);
    const bool madeFrom = d.Role == TControlRole::Setting || d.Role == TControlRole::CameraPlace;
    // Checks both directions: a box a run is made from has an option, and a box of another role
    // has none.
    EXPECT_EQ(!d.Option.empty(), madeFrom) << d.Option;
    if (!d.Option.empty()) {
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for the prefix.
      EXPECT_EQ(d.Option.rfind("--", 0), 0u) << d.Option;
      EXPECT_TRUE(options.insert(d.Option).second) << d.Option;
      EXPECT_NE(std::string_view(d.Meaning), "");
    }
    // Collected in the table's order, to be held against the settings list after the loop.
    if (d.Role == TControlRole::Setting) settings.emplace_back(d.SettingKey);

    // A fresh record for each box, so that its list holds this one mark. The commit on frame 0
    // gives a mark on frame 1.
    TGuidingRecord record([] { return int64_t{0}; });
    TControlTable controls;
    controls.SetValue(d.Control, 77);
    MarkCommit(record, 0, d.Control, controls);
    const TMarkKind kind =
        d.Role == TControlRole::CameraPlace ? TMarkKind::Camera : TMarkKind::Setting;
    EXPECT_EQ(record.Marks(),
              std::vector<TGuidingMark>{MarkAt(1, 0, kind, std::string(d.MarkName), "77")});
  }
  std::vector<std::string> written;
  for (const TGuidingSetting& s : GuidingSettings(TControlTable(), 1000, 800))
    written.push_back(s.Key);
  // Compares order as well as content: the settings line names exactly the boxes of the Setting
  // role, in the table's order. A box added to the table but not to that line fails here.
  EXPECT_EQ(written, settings);
}

}  // namespace
}  // namespace orvilen
