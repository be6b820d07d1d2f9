// The lab's settings in a session: files of the first version still read and are written back
// byte for byte; a session with the lab on keeps its settings and replays exactly, in the fast
// mode too.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "orvilen/session.h"
#include "orvilen/sessionfile.h"

namespace orvilen {
namespace {

// Harmonic 1 keeps its default between two set ones, so a file that dropped the gap or moved
// harmonic 2 down would come back unequal. Each harmonic is amplitude, period, phase.
lab::TLabSettings BusyLab() {
  lab::TLabSettings s;
  s.On = true;
  s.Optics = {1000, 5};
  s.ExposureS = 0.1;
  s.Mount.PeriodicError[0] = {2, 12, 30};
  s.Mount.PeriodicError[2] = {0.5, 4, -10};
  s.Mount.PolarErrorArcmin = 8;
  s.Mount.DeclinationDeg = 35;
  s.Mount.SeeingArcsec = 0.7;
  s.Mount.WalkArcsecPerRootS = 0.1;
  s.Mount.BumpArcsec = 2;
  s.Mount.BumpIntervalS = 5;
  s.Mount.CameraAngleDeg = 12.5;
  s.Mount.BacklashArcsec = 3;
  s.Mount.GuideRate = 0.5;
  s.Guider.Algorithm = lab::TGuideAlgorithm::ResistSwitch;
  s.Guider.AggressivenessPct = 75;
  s.Guider.MinMovePx = 0.5;
  s.Guider.ResistFrames = 2;
  s.Guider.MaxMovePx = 6;
  return s;
}

// The name "s" heads every error message, which is why the expected texts below begin "s:1:".
TSession Read(const std::string& text) {
  std::istringstream in(text);
  return ReadSession(in, "s");
}

// Only a TSessionError is turned into text; any other exception escapes and fails the test. A read
// that succeeds gives a marker no expected message equals, so a missing refusal shows up as a
// mismatch.
std::string ErrorOfReading(const std::string& text) {
  try {
    Read(text);
  } catch (const TSessionError& e) {
    return e.what();
  }
  return "<no error>";
}

// A session from its Start, with a capture after frame 1 at the star nearest the camera
// image's middle, made as orvilen-run makes one.
TSession Recorded(const lab::TLabSettings& settings, int64_t frames) {
  TSession session;
  session.Lab = settings;
  // Must come before the Start event copies the boxes, or the session and its Start would disagree
  // on this value.
  session.Boxes.Committed[static_cast<size_t>(TControl::cxSpinEdit5)] = 0;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = session.Boxes;
  start.Seed = 77;
  session.Events.push_back(start);
  session.Frames = frames;
  TSessionRun run(session);
  bool captured = false;
  run.RunAll([&] {
    if (captured || run.Player.FramesRun() != 1) return;
    // Set before aiming, so there is one attempt only. If no star is found, the session keeps just
    // its Start.
    captured = true;
    const auto at = AimAtStar(run.Sim.CameraImage);
    if (!at) return;
    TSessionEvent hold;
    hold.Frame = 1;
    hold.Action = TSessionAction::Hold;
    hold.X = at->X;
    hold.Y = at->Y;
    // The hold goes in before the capture of the same frame, because the capture takes the star at
    // the hold point.
    session.Events.push_back(hold);
    TSessionEvent capture;
    capture.Frame = 1;
    capture.Action = TSessionAction::Capture;
    session.Events.push_back(capture);
  });
  return session;
}

TEST(LabSession, AFileWithoutTheLabIsTheFirstVersionByteForByte) {
  const TSession session = Recorded({}, 20);
  const std::string text = SessionText(session);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\"orvilen_session\":1,", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.find("\"lab\""), std::string::npos);
  const TSession back = Read(text);
  EXPECT_FALSE(back.Lab.On);
  EXPECT_EQ(SessionText(back), text);
}

TEST(LabSession, TheLabsSettingsGoThroughTheFileAndReplayExactly) {
  const TSession session = Recorded(BusyLab(), 400);
  const std::string text = SessionText(session);
  EXPECT_EQ(text.rfind("{\"orvilen_session\":2,", 0), 0u) << text.substr(0, 40);
  const TSession back = Read(text);
  EXPECT_EQ(back.Lab, BusyLab());
  EXPECT_EQ(back, session);
  EXPECT_EQ(SessionText(back), text);

  // The same record drawn whole and in the fast mode, from the file.
  TSessionRun whole(back), fast(back);
  // Switched before either run starts, so the two differ in drawing mode from the first frame on.
  fast.Sim.DrawOnlyWhatGuidingReads(true);
  whole.RunAll();
  fast.RunAll();
  const auto a = whole.Sim.Guiding.Frames(), b = fast.Sim.Guiding.Frames();
  // Without a lower bound, a star never captured or soon lost would leave little or nothing to
  // compare, and the loop would pass regardless.
  ASSERT_GT(a.size(), 300u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Compared exactly, without a tolerance: a replay has to repeat every figure, not come near
    // it.
    EXPECT_EQ(a[i].ErrorH, b[i].ErrorH);
    EXPECT_EQ(a[i].ErrorV, b[i].ErrorV);
    EXPECT_EQ(a[i].CameraH, b[i].CameraH);
    EXPECT_EQ(a[i].CameraV, b[i].CameraV);
    EXPECT_EQ(a[i].TrueH, b[i].TrueH);
    EXPECT_EQ(a[i].TrueV, b[i].TrueV);
  }
  // The lab moved the field: its corrections are not the designed whole errors.
  bool partial = false;
  // The designed algorithm corrects by the whole measured error, so a single frame that differs
  // shows the resist-switch settings read from the file were at work.
  for (const lab::TLabFrame& f : whole.Sim.Lab.Frames())
    partial = partial || f.CorrectionRa != f.MeasuredH;
  EXPECT_TRUE(partial);
}

TEST(LabSession, BadLabSettingsAreRefusedByName) {
  // One frame is enough, as only the header line is altered.
  const std::string text = SessionText(Recorded(BusyLab(), 1));
  const std::string header = text.substr(0, text.find('\n'));
  const std::string rest = text.substr(text.find('\n'));
  auto withLab = [&](const std::string& lab) {
    // Cuts the header from its "lab" key to the end and closes the object again; rest still begins
    // with the newline.
    return header.substr(0, header.find(",\"lab\":")) + ",\"lab\":" + lab + "}" + rest;
  };
  // Apart from the bare array, each case holds one fault, and the keys it omits raise no complaint
  // of their own. Zero resist frames lies just below the allowed range.
  const struct {
    std::string Lab, Error;
  } cases[] = {
      {"{\"on\":true,\"wind\":3}", ":1: \"lab\": unknown key \"wind\""},
      {"{\"seeing_arcsec\":\"big\"}", ":1: \"lab\": \"seeing_arcsec\" is not a number"},
      {"{\"algorithm\":\"pid\"}",
       ":1: \"lab\": \"algorithm\" is none of designed, hysteresis, resist, lowpass"},
      {"{\"pe\":[[1,2]]}", ":1: \"lab\": a harmonic is not [amplitude, period, phase]"},
      {"{\"resist_frames\":0}",
       ":1: \"lab\": \"resist_frames\" is not a whole number from 1 to 100000"},
      {"[1]", ":1: \"lab\": not an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOfReading(withLab(c.Lab)), "s" + c.Error) << c.Lab;
  const std::string noLab = header.substr(0, header.find(",\"lab\":")) + "}" + rest;
  EXPECT_EQ(ErrorOfReading(noLab), "s:1: \"lab\" is missing");
  // The first version knows no lab.
  std::string first = text;
  // The first ":2," is the version number, since the text opens with it.
  first.replace(first.find(":2,"), 3, ":1,");
  EXPECT_EQ(ErrorOfReading(first), "s:1: unknown key \"lab\"");
}

}  // namespace
}  // namespace orvilen
