// orvilen-run with the guiding lab: its options turn the lab on and give its figures in the
// summary, its saved session replays to the same summary, and without them the summary has no
// lab line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lab/labsummary.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/session.h"
#include "support.h"

namespace orvilen {
namespace {

namespace fs = std::filesystem;

// Checks the guiding lab from outside and from inside. The fixture's tests start the runner as a
// child process and judge it by its exit code and the files it leaves in a scratch directory; they
// are built only when ORVILEN_RUN_PATH is defined. The last test needs no runner: it plays a
// session in this process and reads the summary values directly. Files are compared as whole
// texts, and one that cannot be opened reads as empty.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#if defined(ORVILEN_RUN_PATH)
class LabRunner : public ::testing::Test {
 protected:
  // std::system returns a wait status, not an exit code, so it is unpacked here; -1 stands for an
  // abnormal end and cannot match the 0 or 2 the tests expect. The shell splits args at spaces,
  // and error output is discarded.
  int Run(const std::string& args) const {
    const std::string command = std::string(ORVILEN_RUN_PATH) + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string In(const char* name) const { return (Dir / name).string(); }
  const TScratchDir Dir;
};

TEST_F(LabRunner, OptionsTurnTheLabOnAndItsSessionReplaysToTheSameSummary) {
  // Shared by the runs with and without the lab, so only the lab's options differ. The trailing
  // space lets further options be appended.
  const std::string field =
      "--rate 2 --stars 3000 --sky-width 4000 --sky-height 3000 --speed 0 --flicker 0 "
      "--camera-width 400 --camera-height 300 --camera-x 400 --camera-y 300 --capture-at 1 "
      "--frames 1200 --no-fps ";
  ASSERT_EQ(Run(field + "--focal-mm 2062.65 --pixel-um 5 --pae-arcmin 5 --guiding-off --summary " +
                In("lab.txt") + " --save-session " + In("lab.session")),
            0);
  const std::string summary = Slurp(In("lab.txt"));
  EXPECT_NE(summary.find("lab scale: 0.500000 ″/px\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("lab polar alignment error: "), std::string::npos);
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(Slurp(In("lab.session")).rfind("{\"orvilen_session\":2,", 0), 0u);
  // No lab option is given here: the lab's settings have to come out of the session file for the
  // summaries to match.
  ASSERT_EQ(Run(In("lab.session") + " --no-fps --summary " + In("replayed.txt")), 0);
  EXPECT_EQ(Slurp(In("replayed.txt")), summary);

  ASSERT_EQ(Run(field + "--summary " + In("designed.txt")), 0);
  EXPECT_EQ(Slurp(In("designed.txt")).find("lab "), std::string::npos);
  ASSERT_EQ(Run("--lab --backlash-ms 100 --frames 1"), 2);  // ms need a guide rate
}

// The streamed CSV of a lab run has the truth and the arc-seconds; without the lab, the ten
// designed columns.
TEST_F(LabRunner, TheCsvOfALabRunHoldsTheTruthAndTheArcseconds) {
  const std::string field =
      "--rate 2 --stars 3000 --sky-width 4000 --sky-height 3000 --speed 0 --flicker 0 "
      "--camera-width 400 --camera-height 300 --camera-x 400 --camera-y 300 --capture-at 1 "
      "--frames 300 --no-fps ";
  ASSERT_EQ(Run(field +
                "--focal-mm 2062.65 --pixel-um 5 --pae-arcmin 20 --seeing 0.6 "
                "--csv " +
                In("lab.csv")),
            0);
  std::ifstream in(In("lab.csv"));
  const TGuidingCsv csv = ReadGuidingCsv(in);
  EXPECT_TRUE(csv.Columns.Truth);
  EXPECT_NEAR(csv.Columns.Scale, 0.5, 1e-12);
  int64_t truths = 0;
  double moved = 0;
  for (const TGuidedFrame& f : csv.Frames) {
    truths += f.HasTruth;
    moved = std::max(moved, std::abs(f.TrueH) + std::abs(f.TrueV));
  }
  EXPECT_GT(truths, 250);
  EXPECT_GT(moved, 0.1);  // the seeing moves the star off its whole pixel
  // Each arc-second figure of the text is its pixel figure × 0.5, to the file's 0.0001.
  std::ifstream text(In("lab.csv"));
  std::string line;
  std::getline(text, line);
  // The scale is 0.5 on paper, but the text carries enough digits to show the floating-point
  // rounding just below it; the parsed value above still lies within 1e-12.
  EXPECT_NE(line.find(" scale=0.49999"), std::string::npos) << line;  // 206.265 × 5 / 2062.65
  std::getline(text, line);
  EXPECT_EQ(line.rfind("frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,"
                       "star_pixels,event,true_h,true_v,",
                       0),
            0u);
  int checked = 0;
  while (std::getline(text, line)) {
    if (line.starts_with("#")) continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // The size is tested first so that f[10] exists. Rows without a true position leave that field
    // empty, and std::stod would throw on it.
    if (f.size() < 20 || f[10].empty()) continue;
    const double trueH = std::stod(f[10]), errorH = std::stod(f[2]);
    // Columns 12, 14, 16 and 18 are derived from columns 2 and 10. With errorH 0.4 and trueH 0.1
    // they hold 0.3, 0.2, 0.05 and 0.15.
    EXPECT_NEAR(std::stod(f[12]), errorH - trueH, 0.00005) << line;
    EXPECT_NEAR(std::stod(f[14]), errorH * 0.5, 0.00005) << line;
    EXPECT_NEAR(std::stod(f[16]), trueH * 0.5, 0.00005) << line;
    EXPECT_NEAR(std::stod(f[18]), (errorH - trueH) * 0.5, 0.00005) << line;
    ++checked;
  }
  // Without this count, a file whose rows were all skipped would pass.
  EXPECT_GT(checked, 250);

  ASSERT_EQ(Run(field + "--csv " + In("designed.csv")), 0);
  std::ifstream designed(In("designed.csv"));
  std::getline(designed, line);
  EXPECT_EQ(line.find("scale"), std::string::npos);
  std::getline(designed, line);
  EXPECT_EQ(line,
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event");
}
#endif

TEST(LabSummary, EveryArcsecondFigureIsItsPixelFigureTimesTheScale) {
  TSession session;
  session.Lab.On = true;
  session.Lab.Optics = {1000, 5};
  session.Lab.Mount.PeriodicError[0] = {3, 5, 0};
  session.Lab.Mount.PolarErrorArcmin = 10;
  session.Lab.Mount.SeeingArcsec = 0.5;
  session.Lab.Guider.Algorithm = lab::TGuideAlgorithm::Hysteresis;
  session.Lab.Guider.AggressivenessPct = 60;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = session.Boxes;
  start.Seed = 3;
  session.Events.push_back(start);
  session.Frames = 200;
  TSessionRun run(session);
  bool captured = false;
  run.RunAll([&] {
    // Acts once, after the first frame, when there is an image to aim at. The flag is set before
    // the search, so a failed aim is not retried, and the hold point is set before the capture
    // that uses it.
    if (captured || run.Player.FramesRun() != 1) return;
    captured = true;
    if (const auto at = AimAtStar(run.Sim.CameraImage)) {
      run.Controls.SetValue(TControl::hold_h, at->X);
      run.Controls.SetValue(TControl::hold_v, at->Y);
      run.Sim.CaptureAtHoldPoint();
    }
  });
  ASSERT_GT(run.Sim.Lab.Frames().size(), 10u);
  const double scale = 206.265 * 5 / 1000;
  const auto values = lab::LabSummary(run.Sim.Lab);
  int twins = 0;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    const std::string& key = values[i].Key;
    const size_t px = key.rfind("_px");
    // The scale's own key contains _px too, but it is a ratio and has no twin.
    if (px == std::string::npos || key == "lab_scale_arcsec_per_px") continue;
    // Swaps the unit inside the key and keeps what follows: a_px_b becomes a_arcsec_b. The twin
    // must come directly after its pixel figure.
    const std::string twin = key.substr(0, px) + "_arcsec" + key.substr(px + 3);
    ASSERT_EQ(values[i + 1].Key, twin);
    // Exact against the program's own scale, then close to one worked out independently, 1.031325,
    // so a wrong scale cannot confirm itself.
    EXPECT_EQ(values[i + 1].Value, values[i].Value * run.Sim.Lab.Settings.Optics.Scale()) << key;
    EXPECT_NEAR(values[i + 1].Value, values[i].Value * scale,
                1e-9 * (1 + std::abs(values[i].Value)));
    ++twins;
  }
  // The loop stops before the last value and passes over keys without _px, so a lost pair shows up
  // only in this count. A new pixel figure changes the number.
  EXPECT_EQ(twins, 14);  // rms, peaks, truth, measurement, drifts and the period amplitude
}

}  // namespace
}  // namespace orvilen
