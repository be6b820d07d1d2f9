// Sessions: a run recorded as it is driven replays to the same pictures and the same guiding
// record; the file gives back what was written; bad files fail with their line, and nothing
// else.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <streambuf>

#include "orvilen/session.h"
#include "orvilen/sessionfile.h"
#include "support.h"

namespace orvilen {
namespace {

// A simulation driven the way the window drives it, recording as the window records.
struct TDriven {
  // Sim is built from references to Controls and Timer, and its two callbacks read members through
  // this, so those members stay declared above it: C++ initialises members in declaration order.
  TControlTable Controls;
  TRecordingTimer Timer;
  uint32_t NextSeed = 0x1234567u;
  std::optional<uint32_t> Drawn;
  int64_t Ms = 0;
  // The first callback hands out seeds and leaves each one in Drawn, which is how Start below
  // learns whether a seed was drawn. The product wraps modulo 2^32, and the multiplier is odd, so
  // different NextSeed values give different seeds. The second callback is the clock, moved only
  // by Frame.
  TSimulation Sim{Controls, Timer, [this] { return *(Drawn = NextSeed++ * 2654435761u); },
                  [this] { return Ms; }};
  TSessionRecorder Recorder;

  // The recorder begins after the small field is set, so it is handed the boxes the run really
  // begins with.
  TDriven() {
    SetSmallField(Controls);
    Recorder.Begin(Sim, Controls, kDefaultButtonFace);
  }
  // Swallows TError only, so an action that fails is still recorded by the caller and the drive
  // goes on. Any other exception gets out and fails the test.
  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const TError&) {
    }
  }
  void Start() {
    // Boxes are copied before Sim.Start runs, so the event holds what Start was given, whatever
    // Start then does to the controls.
    const TBoxes boxes = TBoxes::From(Controls);
    // Cleared first, or a Start that draws nothing would be recorded with the seed of an earlier
    // one.
    Drawn.reset();
    Guard([&] { Sim.Start(); });
    Recorder.NoteStart(boxes, Drawn);
  }
  // Each of fields is a callable that fills in part of the event; with none, only the action is
  // set. The event is noted after apply has run, and also when apply threw a TError.
  void Event(TSessionAction action, auto&& apply, auto&&... fields) {
    TSessionEvent e;
    e.Action = action;
    (fields(e), ...);
    Guard(apply);
    Recorder.Note(e);
  }
  int64_t Guided = 0;  // frames that guided, over every Start
  // The hold is read before the frame runs, because the frame itself may change it. The clock
  // moves first too, so the first frame sees 20 ms and the second 40. FrameEnded is outside the
  // guard: a frame that fails is still handed to the recorder.
  void Frame() {
    Guided += Sim.StarHolded();
    Ms += 20;
    Guard([&] { Sim.Frame(); });
    Recorder.FrameEnded(Sim);
  }
};

// A star's pixel in the camera image: grey, neither black nor white, away from the edges.
std::optional<TPoint> GreyPixel(const TRaster& image, std::mt19937& rng) {
  std::vector<TPoint> found;
  // Leaves out a border of three pixels: in an image 10 wide, x runs from 3 to 6. An image less
  // than 7 wide or high gives no candidates.
  for (int32_t y = 3; y + 3 < image.Height(); ++y)
    for (int32_t x = 3; x + 3 < image.Width(); ++x) {
      const TColor c = image.Pixel(x, y);
      const uint32_t r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
      if (r == g && g == b && r != 0 && r != 255) found.push_back({x, y});
    }
  // An empty list must return here, since the remainder by a size of zero below is undefined.
  if (found.empty()) return std::nullopt;
  return found[rng() % found.size()];
}

// A random mix of everything the user can do, with frames between; a capture aimed at a star.
TSession DriveRandomly(uint32_t seed, std::vector<TGuidedFrame>* guided,
                       int64_t* guidedTotal = nullptr) {
  // All choices come from this one generator, so a seed always gives the same drive. Adding or
  // reordering a draw changes every run that follows from it.
  std::mt19937 rng(seed);
  TDriven d;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  d.Start();
  for (int step = 0; step < 200; ++step) {
    // Of 24 equally likely values, 0 to 6 are user actions and the other 17 ask for a frame, so
    // roughly 140 of the 200 steps do.
    switch (pick(24)) {
      case 0:
        d.Start();
        break;
      case 1:
        d.Event(TSessionAction::Stop, [&] { d.Sim.Stop(); });
        break;
      case 2:
      case 3: {
        // Aimed as a user aims: at a grey pixel the camera view shows.
        std::optional<TPoint> at = GreyPixel(d.Sim.CameraImage, rng);
        if (!at) break;
        // Setting both hold boxes is one recorded event. It has to come before the click, which is
        // given no point of its own.
        d.Event(
            TSessionAction::Hold,
            [&] {
              d.Controls.SetValue(TControl::hold_h, at->X);
              d.Controls.SetValue(TControl::hold_v, at->Y);
            },
            [&](TSessionEvent& e) { e.X = at->X, e.Y = at->Y; });
        d.Event(TSessionAction::Click, [&] { d.Sim.CaptureAtHoldPoint(); });
        break;
      }
      case 4: {
        // Bar and position are drawn in separate statements, which fixes the order of the draws.
        // Positions run from 1 to 100.
        const auto bar = static_cast<TScrollBar>(pick(4));
        const int32_t position = 1 + pick(100);
        d.Event(
            TSessionAction::Bar, [&] { d.Sim.ScrollBarChange(bar, position); },
            [&](TSessionEvent& e) { e.Bar = bar, e.Position = position; });
        break;
      }
      case 5: {
        // Speed, flicker, the camera's place, and now and then an empty box.
        const TControl boxes[] = {TControl::cxSpinEdit5, TControl::cxSpinEdit6,
                                  TControl::camera_pos_h, TControl::cxSpinEdit3};
        const TControl control = boxes[pick(4)];
        // One time in ten the box is emptied. Otherwise camera_pos_h gets 0 to 59 and the others 0
        // to 3.
        std::optional<int64_t> value =
            pick(10) == 0
                ? std::nullopt
                : std::optional<int64_t>(pick(control == TControl::camera_pos_h ? 60 : 4));
        // Lifts this box to 200 to 203; an emptied box stays empty.
        if (control == TControl::cxSpinEdit3 && value) *value += 200;
        d.Event(
            TSessionAction::Box, [&] { SetBox(d.Controls, control, value); },
            [&](TSessionEvent& e) { e.Control = control, e.Value = value; });
        break;
      }
      // No event is noted for the typing. It reaches the recording only through the boxes copied
      // at the next Start.
      case 6:
        // Typed into the sky's width but not committed: Start reads it.
        d.Controls.Type(TControl::cxSpinEdit4, 150 + pick(50));
        break;
      default:
        // Frames are driven only while the timer runs, as replay refuses a frame in a stopped run.
        // With the timer off the step does nothing.
        if (d.Timer.Enabled()) d.Frame();
        break;
    }
  }
  if (guided) *guided = d.Sim.Guiding.Frames();
  if (guidedTotal) *guidedTotal = d.Guided;
  return d.Recorder.Session();
}

void ExpectSameRecord(const std::vector<TGuidedFrame>& a, const std::vector<TGuidedFrame>& b) {
  // Stops this helper on a length mismatch, before the loop could index past the end of b. The
  // calling test still carries on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Frame, b[i].Frame) << i;
    EXPECT_EQ(a[i].ErrorH, b[i].ErrorH) << i;
    EXPECT_EQ(a[i].ErrorV, b[i].ErrorV) << i;
    EXPECT_EQ(a[i].CameraH, b[i].CameraH) << i;
    EXPECT_EQ(a[i].CameraV, b[i].CameraV) << i;
    EXPECT_EQ(a[i].Events, b[i].Events) << i;
  }
}

TEST(Session, RandomRunsReplayToTheSamePicturesThroughTheFile) {
  int64_t guidedFrames = 0, starts = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<TGuidedFrame> guided;
    int64_t guidedTotal = 0;
    const TSession recorded = DriveRandomly(seed, &guided, &guidedTotal);
    ASSERT_GT(recorded.Frames, 0);
    // One set of hashes per frame, failed frames included, so the replay below has something to
    // compare at each of them.
    ASSERT_EQ(static_cast<int64_t>(recorded.Checks.size()), recorded.Frames);
    const std::string text = SessionText(recorded);
    std::istringstream in(text);
    const TSession read = ReadSession(in, "run.jsonl");
    EXPECT_EQ(read, recorded);
    EXPECT_EQ(SessionText(read), text);

    // Replays the session read back from text, not the one in memory, so a value lost in the file
    // would show up here.
    TSessionRun run(read);
    ASSERT_NO_THROW(run.RunAll());  // every frame's hashes checked
    EXPECT_TRUE(run.Player.Done());
    EXPECT_EQ(run.Player.FramesRun(), recorded.Frames);
    ExpectSameRecord(run.Sim.Guiding.Frames(), guided);
    guidedFrames += guidedTotal;
    for (const auto& e : recorded.Events) starts += e.Action == TSessionAction::Start;
  }
  // The runs did guide and start again, or the comparison above says little.
  EXPECT_GT(guidedFrames, 50);
  // Each of the 12 drives opens with a Start, so passing 20 takes at least nine more from the
  // random steps.
  EXPECT_GT(starts, 20);
}

TEST(Session, AChangedPictureIsFoundAtItsFrame) {
  TSession session = DriveRandomly(3, nullptr);
  ASSERT_GT(session.Checks.size(), 5u);
  // Flipping the lowest bit is enough to make this one hash differ while the rest of the session
  // stays valid.
  session.Checks[4].Sums.Of[1] ^= 1;  // the camera
  std::istringstream in(SessionText(session));
  const TSession read = ReadSession(in, "run.jsonl");
  TSessionRun run(read);
  try {
    run.RunAll();
    FAIL() << "no mismatch";
  } catch (const TSessionMismatch& e) {
    EXPECT_EQ(e.Frame, session.Checks[4].Frame);
    EXPECT_EQ(e.Which, "camera");
    EXPECT_GT(e.Line, 1);
    // The frame that mismatched counts as run: its hashes are compared after it is done.
    EXPECT_EQ(run.Player.FramesRun(), session.Checks[4].Frame);
  }
}

TEST(Session, AFailingFrameIsReportedOnceAsTheWindowDoes) {
  TSession session;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Seed = 7;
  start.Boxes = TBoxes::Defaults();
  // Too big for 32 bits, whose signed limit is 2147483647, so every frame fails. RunAll must still
  // finish all three, with one report for the repeated message.
  start.Boxes.Committed[static_cast<size_t>(TControl::camera_pos_h)] = 5000000000;
  session.Events.push_back(start);
  session.Frames = 3;
  TSessionRun run(session);
  run.RunAll();
  EXPECT_EQ(run.FailedFrames, 3);
  ASSERT_EQ(run.Reports.size(), 1u);
  EXPECT_EQ(run.Reports[0].Frame, 1);
  EXPECT_EQ(run.Reports[0].Message, "Range check error.");
}

TEST(Session, FramesWhileStoppedOrASeedNotHeldStopTheReplay) {
  TSession session;
  // One frame is asked for and there is no Start event, so the run was never started.
  session.Frames = 1;
  EXPECT_NE(ErrorOf([&] { TSessionRun(session).RunAll(); }).find("while the run is stopped"),
            std::string::npos);
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = TBoxes::Defaults();
  session.Events.push_back(start);  // a Start that drew, with no seed in the file
  EXPECT_NE(ErrorOf([&] { TSessionRun(session).RunAll(); }).find("seed"), std::string::npos);
}

// A stream of one endless line, counting what was taken from it.
class TEndlessLine : public std::streambuf {
 public:
  size_t Served = 0;

 protected:
  // Called when the buffer is used up; it refills it and never signals the end, so only a cap in
  // the reader can stop the reading. The returned character must match the first one in the
  // buffer.
  int_type underflow() override {
    Served += sizeof Buffer_;
    std::fill(std::begin(Buffer_), std::end(Buffer_), 'x');
    setg(Buffer_, Buffer_, Buffer_ + sizeof Buffer_);
    return 'x';
  }

 private:
  char Buffer_[4096];
};

TEST(SessionFile, AnEndlessLineIsRefusedAtTheCap) {
  TEndlessLine endless;
  std::istream in(&endless);
  const std::string error = ErrorOf([&] { ReadSession(in, "big.jsonl"); });
  EXPECT_EQ(error, "big.jsonl:1: the line is longer than 1048576 bytes");
  // Served grows by whole buffers of 4096. With the cap at 1048576, or 256 buffers, 257 may be
  // served but not 258.
  EXPECT_LT(endless.Served, kSessionLineCap + 8192);
}

struct TBadFile {
  const char* Name;
  std::string Text;
  const char* Error;  // what the message ends with
};

// Takes the first line, newline included, from what the writer makes of an empty session, so the
// bad lines below follow a header the reader accepts.
std::string Header() {
  std::string text = SessionText(TSession());
  return text.substr(0, text.find('\n') + 1);
}

std::vector<TBadFile> BadFiles() {
  const std::string h = Header();
  // Builds a valid Start line from the header's own boxes. The 8 is the length of "boxes": with
  // its quotes and colon. The cut ends just before the header's last brace, so boxes must remain
  // the header's last key.
  const std::string start =
      R"({"f":0,"action":"start","seed":1,"boxes":)" +
      h.substr(h.find("\"boxes\":") + 8, h.rfind('}') - h.find("\"boxes\":") - 8) + "}\n";
  return {
      {"empty", "", ":1: the file is empty"},
      {"not json", "hello\n", ":1: not JSON"},
      {"json but no object", "[1,2]\n", ":1: not a JSON object"},
      {"no version", "{\"boxes\":{}}\n", ":1: not a session file: its first line has no version"},
      {"another version", "{\"orvilen_session\":3}\n",
       ":1: session version 3, this program reads versions 1 and 2"},
      {"truncated: no end", h + start,
       ":2: the file is cut short: its last line, with the "
       "number of frames, is missing"},
      {"truncated inside a line", h + start.substr(0, 20),
       ":2: the line is cut short: the file "
       "ends inside it"},
      {"unknown action", h + "{\"f\":0,\"action\":\"jump\"}\n{\"end\":0}\n",
       ":2: unknown action \"jump\""},
      {"unknown key", h + "{\"f\":0,\"action\":\"stop\",\"x\":1}\n{\"end\":0}\n",
       ":2: unknown key \"x\""},
      {"position beyond 32 bits",
       h + "{\"f\":0,\"action\":\"bar\",\"bar\":1,\"position\":2147483648}\n{\"end\":0}\n",
       ":2: \"position\" is out of range (-2147483648 .. 2147483647)"},
      {"seed beyond 32 bits",
       h + "{\"f\":0,\"action\":\"start\",\"seed\":4294967296,\"boxes\":{}}\n{\"end\":0}\n",
       ":2: \"seed\" is out of range (0 .. 4294967295)"},
      {"box value beyond 64 bits",
       h + "{\"f\":0,\"action\":\"box\",\"box\":\"camera_h\",\"value\":18446744073709551615}\n"
           "{\"end\":0}\n",
       ":2: \"value\" is out of range"},
      {"a fraction", h + "{\"f\":0.5,\"action\":\"stop\"}\n{\"end\":0}\n",
       ":2: \"f\" is not a whole number"},
      {"unknown box", h + "{\"f\":0,\"action\":\"box\",\"box\":\"cxSpinEdit9\",\"value\":1}\n",
       ":2: unknown box \"cxSpinEdit9\""},
      {"frames backwards",
       h + "{\"f\":3,\"action\":\"stop\"}\n{\"f\":2,\"action\":\"stop\"}\n{\"end\":3}\n",
       ":3: frame 2 comes after frame 3"},
      {"end before the last frame", h + "{\"f\":3,\"action\":\"stop\"}\n{\"end\":2}\n",
       ":3: the run ends before its last line's frame"},
      {"a line after the end", h + "{\"end\":0}\n{\"f\":0,\"action\":\"stop\"}\n",
       ":3: a line after the last one"},
      {"a bad hash", h + "{\"f\":1,\"sums\":{\"sky\":\"12\",\"camera\":\"0\",\"object\":\"0\"}}\n",
       ":2: the sky hash is not 16 hexadecimal digits"},
      {"hashes twice",
       h + "{\"f\":1,\"sums\":{\"sky\":\"0000000000000000\",\"camera\":\"0000000000000000\","
           "\"object\":\"0000000000000000\"}}\n{\"f\":1,\"sums\":{\"sky\":\"0000000000000000\","
           "\"camera\":\"0000000000000000\",\"object\":\"0000000000000000\"}}\n",
       ":3: a second set of hashes for frame 1"},
      {"an image too large",
       "{\"orvilen_session\":1,\"background\":0,\"face\":0,\"images\":"
       "[[1,1],[1,1],[40000,1]],\"boxes\":{}}\n",
       ":1: \"images\" is out of range (0 .. 32768)"},
      {"an empty line", h + "\n{\"end\":0}\n", ":2: an empty line"},
  };
}

TEST(SessionFile, BadFilesFailWithTheirLine) {
  for (const TBadFile& bad : BadFiles()) {
    SCOPED_TRACE(bad.Name);
    std::istringstream in(bad.Text);
    const std::string error = ErrorOf([&] { ReadSession(in, "s.jsonl"); });
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(error.rfind("s.jsonl:", 0), 0u) << error;
    EXPECT_NE(error.find(bad.Error), std::string::npos) << error;
  }
  // The same lines in good order read.
  std::istringstream good(Header() + "{\"f\":0,\"action\":\"stop\"}\n{\"end\":0}\n");
  // Shows that the header and a stop line are accepted, so the failures above come from what each
  // entry changes.
  EXPECT_EQ(ReadSession(good, "s.jsonl").Events.size(), 1u);
}

// A file written before a box existed does not name it: the header and a Start read it as the
// window's default, so the replay runs as the run did then.
TEST(SessionFile, ABoxTheFileDoesNotNameTakesItsDefault) {
  TSession session;
  session.Boxes.Committed[static_cast<size_t>(TControl::cxSpinEdit3)] = 300;
  session.Boxes.Committed[static_cast<size_t>(TControl::GidErrorH)] = 7;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Seed = 3;
  start.Boxes = session.Boxes;
  session.Events.push_back(start);
  session.Frames = 2;
  std::string text = SessionText(session);
  // As an older writer would have left it: no camera_v, no GidErrorH.
  for (const std::string& gone :
       {std::string("\"camera_v\":480,"), std::string("\"GidErrorH\":7,")})
    for (size_t at; (at = text.find(gone)) != std::string::npos;) text.erase(at, gone.size());
  // Had the writer's format or the written value changed, the erasing would have matched nothing
  // and the test would prove nothing; these two checks catch that.
  ASSERT_EQ(text.find("camera_v"), std::string::npos);
  ASSERT_EQ(text.find("GidErrorH"), std::string::npos);
  std::istringstream in(text);
  const TSession read = ReadSession(in, "old.jsonl");
  TSession expected = session;
  // Both the header and the Start lost the two boxes, so both are expected to fall back: GidErrorH
  // to empty, not the 7 that was set, and camera_v to 480.
  for (TBoxes* boxes : {&expected.Boxes, &expected.Events[0].Boxes}) {
    boxes->Committed[static_cast<size_t>(TControl::GidErrorH)] = std::nullopt;
    boxes->Committed[static_cast<size_t>(TControl::camera_v)] = 480;
  }
  EXPECT_EQ(read, expected);
  TSessionRun run(read);
  EXPECT_NO_THROW(run.RunAll());
  // The box still named in the file keeps its value of 300 beside the defaults.
  EXPECT_EQ(run.Sim.SkyWidth(), 300);
}

}  // namespace
}  // namespace orvilen
