// Frames that draw only what guiding reads give the guiding, the boxes, the generator and the
// failures of frames drawn whole: random sessions, with the user acting between frames, run both
// ways and compared.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orvilen/guidingcsv.h"
#include "orvilen/session.h"
#include "simaccess.h"

namespace orvilen {
namespace {

// The settings a random session starts from.
struct TSetting {
  const char* Name;
  int64_t SkyWidth, SkyHeight, Stars, Speed, Flicker, CameraWidth, CameraHeight;
  // The camera's field from its top-left: 0 the sky's corner, 1 the far corner (a field at the
  // sky's right and bottom edges), 2 half off the sky, 3 the window's designed place.
  int Place;
  // Whether its runs hold a star for a while: they must, or they compare little.  A field cut
  // by the sky's right or bottom edge is stretched onto the capture frame, where a point aimed
  // at in the camera image seldom finds its star.
  bool Guides;
};

const TSetting kSettings[] = {
    {"defaults", 1000, 800, 50, 5, 20, 640, 480, 3, true},
    {"still", 1000, 800, 50, 0, 20, 640, 480, 3, true},
    {"fast stars", 1000, 800, 80, 40, 100, 300, 200, 3, true},
    {"far corner", 600, 400, 120, 2, 20, 200, 150, 1, true},
    {"half off", 500, 400, 150, 3, 10, 200, 160, 2, false},
    {"top-left corner", 400, 300, 100, 1, 0, 120, 100, 0, true},
    {"camera larger than the sky", 200, 150, 40, 3, 30, 260, 200, 3, false},
    {"tiny sky", 30, 20, 10, 2, 50, 25, 16, 3, false},
    {"no stars", 300, 200, 0, 5, 20, 100, 80, 3, false},
};

void PrintTo(const TSetting& setting, std::ostream* out) {
  *out << setting.Name;
}

int64_t CameraCorner(int place, int64_t sky, int64_t camera) {
  switch (place) {
    case 0:
      return 0;
    case 1:
      return sky - camera;
    case 2:
      return sky - camera / 2;
    default:
      return 1;
  }
}

struct TOutcome {
  std::string Csv;
  std::vector<TSessionRun::TReport> Reports;
  int64_t FailedFrames = 0, FramesRun = 0;
  TBoxes Boxes;
  TStars Stars;
  uint32_t NextRandom = 0;
  bool Held = false;
  THoldedStar Star;
  TGuidingStats Stats;
};

// In the order of the frames, after the events of its own frame.
void Add(TSession& session, const TSessionEvent& e) {
  const auto at = std::upper_bound(
      session.Events.begin(), session.Events.end(), e.Frame,
      [](int64_t frame, const TSessionEvent& other) { return frame < other.Frame; });
  session.Events.insert(at, e);
}

TOutcome OutcomeOf(TSessionRun& run) {
  TOutcome o;
  std::ostringstream csv;
  WriteGuidingCsv(csv, run.Sim.Guiding.Frames(),
                  GuidingSettings(run.Controls, run.Sim.SkyWidth(), run.Sim.SkyHeight()));
  o.Csv = csv.str();
  o.Reports = run.Reports;
  o.FailedFrames = run.FailedFrames;
  o.FramesRun = run.Player.FramesRun();
  o.Boxes = TBoxes::From(run.Controls);
  o.Stars = run.Sim.Stars();
  o.NextRandom = static_cast<uint32_t>(TSimulationTestAccess::Random(run.Sim).RandomBelow(1 << 30));
  o.Held = run.Sim.StarHolded();
  o.Star = run.Sim.HoldedStar();
  o.Stats = run.Sim.Guiding.Stats(run.Sim.Guiding.Frames().size());
  return o;
}

// What a user does between two frames, chosen at random: captures (at a star of the camera
// image, or at a random point, by button or click), the camera moved by a box or a bar, the
// speed or the camera's size changed, a box emptied and filled again (frames fail meanwhile),
// the camera sent out of 32 bits, the theme changed, Start again.
void Act(std::mt19937& rng, TSessionRun& run, TSession& session, const TSetting& setting) {
  const int64_t frame = run.Player.FramesRun();
  auto event = [&](TSessionAction action) {
    TSessionEvent e;
    e.Frame = frame;
    e.Action = action;
    return e;
  };
  auto box = [&](TControl control, std::optional<int64_t> value) {
    TSessionEvent e = event(TSessionAction::Box);
    e.Control = control;
    e.Value = value;
    Add(session, e);
  };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // A box set now and given its value back `frames` frames later.
  auto awhile = [&](TControl control, std::optional<int64_t> value, int frames) {
    TSessionEvent back = event(TSessionAction::Box);
    back.Frame = frame + frames;
    back.Control = control;
    back.Value = run.Controls.CommittedValue(control);
    box(control, value);
    Add(session, back);
  };
  switch (pick(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      TSessionEvent hold = event(TSessionAction::Hold);
      const auto aim = AimAtStar(run.Sim.CameraImage);
      if (aim && pick(4) != 0) {
        hold.X = aim->X, hold.Y = aim->Y;
      } else {
        hold.X = pick(static_cast<int>(setting.CameraWidth) + 20) - 10;
        hold.Y = pick(static_cast<int>(setting.CameraHeight) + 20) - 10;
      }
      Add(session, hold);
      Add(session, event(pick(2) == 0 ? TSessionAction::Capture : TSessionAction::Click));
      break;
    }
    case 6:
    case 7:
    case 8: {
      const TControl c = pick(2) == 0 ? TControl::camera_pos_h : TControl::camera_pos_v;
      box(c, run.Controls.CommittedValue(c).value_or(1) + pick(41) - 20);
      break;
    }
    case 9:
    case 10: {
      TSessionEvent bar = event(TSessionAction::Bar);
      bar.Bar = static_cast<TScrollBar>(pick(4));
      bar.Position = pick(100) + 1;
      Add(session, bar);
      break;
    }
    case 11:
      box(TControl::cxSpinEdit5,
          std::vector<int64_t>{0, 1, 2, 7, 30}[static_cast<size_t>(pick(5))]);
      break;
    case 12: {
      const TControl c = pick(2) == 0 ? TControl::camera_h : TControl::camera_v;
      box(c, run.Controls.CommittedValue(c).value_or(100) + pick(21) - 10);
      break;
    }
    case 13: {
      // Emptied for a few frames, then given back.
      const TControl c =
          std::vector<TControl>{TControl::hold_h,       TControl::hold_v,   TControl::camera_pos_h,
                                TControl::camera_pos_v, TControl::camera_h, TControl::cxSpinEdit5,
                                TControl::cxSpinEdit6}[static_cast<size_t>(pick(7))];
      awhile(c, std::nullopt, 1 + pick(3));
      break;
    }
    case 14: {
      // Out of 32 bits on the way: the frames fail until the box comes back.
      const TControl c = pick(2) == 0 ? TControl::hold_h : TControl::camera_pos_h;
      const int64_t far =
          pick(2) == 0 ? int64_t{0x7fffffff} - pick(60) : int64_t{-0x7fffffff} + pick(60);
      awhile(c, far, 1 + pick(2));
      break;
    }
    case 15: {
      TSessionEvent theme = event(TSessionAction::Background);
      theme.Color = static_cast<TColor>(rng() & 0xffffff);
      theme.Face = static_cast<TColor>(rng() & 0xffffff);
      Add(session, theme);
      break;
    }
    case 16: {
      TSessionEvent start = event(TSessionAction::Start);
      start.Boxes = TBoxes::From(run.Controls);
      start.Seed = rng();
      Add(session, start);
      break;
    }
    default:
      box(TControl::cxSpinEdit6, pick(60));
      break;
  }
}

// The pixels a run's pictures have drawn so far (TRaster::PixelsDrawn), counted frame by frame
// so that a picture made anew, which starts its count again, adds what it drew since.
struct TWork {
  // What the frame just run drew.
  uint64_t Drawn(const TSimulation& sim) {
    const TRaster* pictures[] = {&sim.SkyImage, &sim.CameraImage, &sim.CaptureFrame(),
                                 &sim.ObjectImage};
    uint64_t frame = 0;
    for (size_t i = 0; i < std::size(pictures); ++i) {
      const uint64_t now = pictures[i]->PixelsDrawn();
      frame += now >= Last[i] ? now - Last[i] : now;
      Last[i] = now;
    }
    return frame;
  }
  void After(const TSimulation& sim) {
    const uint64_t frame = Drawn(sim);
    Total += frame;
    Most = std::max(Most, frame);
    ++Frames;
  }
  // Counts from here on.
  void Prime(const TSimulation& sim) { Drawn(sim); }
  uint64_t Last[4] = {};
  uint64_t Total = 0, Most = 0;
  int64_t Frames = 0;
};

// The session is made as the full run goes, since the captures aim at what its camera shows;
// the other run then replays it drawing only what guiding reads.
// Returns the frames guided.
int64_t Compare(const TSetting& setting, uint32_t seed) {
  SCOPED_TRACE(std::string(setting.Name) + ", seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  TSession session;
  auto set = [&](TControl c, int64_t v) { session.Boxes.Committed[static_cast<size_t>(c)] = v; };
  set(TControl::cxSpinEdit2, setting.Stars);
  set(TControl::cxSpinEdit3, setting.SkyWidth);
  set(TControl::cxSpinEdit4, setting.SkyHeight);
  set(TControl::cxSpinEdit5, setting.Speed);
  set(TControl::cxSpinEdit6, setting.Flicker);
  set(TControl::camera_h, setting.CameraWidth);
  set(TControl::camera_v, setting.CameraHeight);
  set(TControl::camera_pos_h, CameraCorner(setting.Place, setting.SkyWidth, setting.CameraWidth));
  set(TControl::camera_pos_v, CameraCorner(setting.Place, setting.SkyHeight, setting.CameraHeight));
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = session.Boxes;
  start.Seed = seed;
  session.Events.push_back(start);
  session.Frames = 240;

  // What guiding read at every frame: the capture frame.
  std::vector<uint64_t> captureFrames;
  TWork fullWork, fastWork;
  TSessionRun full(session);
  full.Player.EndWhenStopped = true;
  full.RunAll(
      [&] {
        // A capture soon after Start, then now and then something else.
        if (full.Player.FramesRun() == 2 || rng() % 12 == 0) Act(rng, full, session, setting);
      },
      [&] {
        captureFrames.push_back(RasterSum(full.Sim.CaptureFrame()));
        fullWork.After(full.Sim);
      });

  TSessionRun fast(session);
  fast.Player.EndWhenStopped = true;
  fast.Sim.DrawOnlyWhatGuidingReads(true);
  size_t frame = 0;
  fast.RunAll({}, [&] {
    ASSERT_LT(frame, captureFrames.size());
    EXPECT_EQ(RasterSum(fast.Sim.CaptureFrame()), captureFrames[frame]) << "frame " << frame + 1;
    fastWork.After(fast.Sim);
    ++frame;
  });
  // Drawing less is the point: a filter that lets through more than it should gives the same
  // pictures and only shows here.
  EXPECT_LE(fastWork.Total, fullWork.Total);
  EXPECT_EQ(full.Player.EventsApplied(), fast.Player.EventsApplied());

  const TOutcome a = OutcomeOf(full), b = OutcomeOf(fast);
  EXPECT_EQ(a.Csv, b.Csv);
  EXPECT_EQ(a.Reports.size(), b.Reports.size());
  for (size_t i = 0; i < std::min(a.Reports.size(), b.Reports.size()); ++i) {
    EXPECT_EQ(a.Reports[i].Frame, b.Reports[i].Frame) << i;
    EXPECT_EQ(a.Reports[i].Message, b.Reports[i].Message) << i;
  }
  EXPECT_EQ(a.FailedFrames, b.FailedFrames);
  EXPECT_EQ(a.FramesRun, b.FramesRun);
  EXPECT_TRUE(a.Boxes == b.Boxes);
  EXPECT_TRUE(a.Stars == b.Stars);
  EXPECT_EQ(a.NextRandom, b.NextRandom);
  EXPECT_EQ(a.Held, b.Held);
  EXPECT_EQ(a.Star.X, b.Star.X);
  EXPECT_EQ(a.Star.Y, b.Star.Y);
  EXPECT_EQ(a.Star.Pixels, b.Star.Pixels);
  EXPECT_EQ(a.Stats.Count, b.Stats.Count);
  EXPECT_EQ(a.Stats.Lost, b.Stats.Lost);
  EXPECT_EQ(a.Stats.RmsTotal, b.Stats.RmsTotal);
  return a.Stats.Count;
}

// The work a frame does, counted by the sky's pixels drawn: drawing only what guiding reads never
// draws more of the sky than drawing every picture, and while the capture frame is drawn straight
// from the disks, none of it; a capture frame copied from the drawn sky leaves the outputs as
// they are and fails here.
TEST(GuidingOnlyWork, DrawsLessOfTheSkyThanTheFullFrames) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TSession session;
    session.Boxes.Committed[static_cast<size_t>(TControl::cxSpinEdit5)] = 1;
    TSessionEvent start;
    start.Action = TSessionAction::Start;
    start.Boxes = session.Boxes;
    start.Seed = seed;
    session.Events.push_back(start);
    session.Frames = 3;
    TSessionRun aim(session);
    aim.RunAll();
    const auto at = AimAtStar(aim.Sim.CameraImage);
    ASSERT_TRUE(at.has_value());
    TSessionEvent hold;
    hold.Frame = 3;
    hold.Action = TSessionAction::Hold;
    hold.X = at->X;
    hold.Y = at->Y;
    session.Events.push_back(hold);
    TSessionEvent capture;
    capture.Frame = 3;
    capture.Action = TSessionAction::Capture;
    session.Events.push_back(capture);
    session.Frames = 60;
    int64_t drawn[2] = {0, 0};
    int64_t guided = 0;
    for (const bool fast : {false, true}) {
      TSessionRun run(session);
      run.Sim.DrawOnlyWhatGuidingReads(fast);
      int64_t before = 0;
      run.RunAll({}, [&] {
        if (run.Player.FramesRun() == 10) before = run.Sim.SkyPixelsDrawn();
        guided += fast && run.Sim.StarHolded();
      });
      drawn[fast] = run.Sim.SkyPixelsDrawn() - before;  // the last 50 frames
    }
    EXPECT_GT(guided, 40);
    EXPECT_LE(drawn[1], drawn[0]);
    EXPECT_EQ(drawn[1], 0);
    EXPECT_GT(drawn[0], 0);
  }
}

class GuidingOnly : public testing::TestWithParam<TSetting> {};

TEST_P(GuidingOnly, GuidesAndFailsAsFramesDrawnWhole) {
  int64_t guided = 0;
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) guided += Compare(GetParam(), seed);
  if (GetParam().Guides) {
    EXPECT_GT(guided, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, GuidingOnly, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<TSetting>& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// At the designed defaults, with a star held, a frame that draws only what guiding reads draws
// little more than the stars that moved in the capture frame and its outline (about 5 000 pixels
// a frame here, 8 000 at the most): a fortieth of the camera's pixels on average, a twentieth at
// the most.  A capture frame copied from the drawn sky leaves every output as it was and draws
// about three times that; one drawn whole, the camera's pixels every frame.
TEST(GuidingOnlyWork, AHeldStarAtTheDefaultsCostsAFewStarsAFrame) {
  TSession session;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Seed = 2;
  start.Boxes = session.Boxes;
  session.Events.push_back(start);
  session.Frames = 2000;
  TSessionRun run(session);
  run.Sim.DrawOnlyWhatGuidingReads(true);
  TWork work;
  run.RunAll(
      [&] {
        if (run.Player.FramesRun() != 3) return;
        // The capture of orvilen-run --capture-at 3, at the star it aims at.
        TSessionRun aim(session);
        for (int i = 0; i < 3; ++i) {
          aim.Player.ApplyDue(aim);
          aim.Frame();
          aim.Player.FrameEnded(aim);
        }
        const auto at = AimAtStar(aim.Sim.CameraImage);
        ASSERT_TRUE(at.has_value());
        TSessionEvent hold;
        hold.Frame = 3;
        hold.Action = TSessionAction::Hold;
        hold.X = at->X, hold.Y = at->Y;
        Add(session, hold);
        TSessionEvent capture = hold;
        capture.Action = TSessionAction::Capture;
        Add(session, capture);
      },
      [&] {
        // From the tenth frame on, the capture's first frames behind.
        if (run.Player.FramesRun() <= 10) return work.Prime(run.Sim);
        work.After(run.Sim);
      });
  ASSERT_TRUE(run.Sim.StarHolded());
  const uint64_t camera = 640 * 480;
  EXPECT_LE(work.Most, camera / 20);
  EXPECT_LE(work.Total / static_cast<uint64_t>(work.Frames), camera / 40)
      << work.Frames << " frames";
}

// One still star just off or just on each edge of the camera's field on the sky: the capture
// frame is the full frame's.  The outline covers the field's own edge rows and columns, so a star
// that reaches one pixel further in is what shows a field cut short; a field cut by the sky's
// edges is stretched onto the capture frame, which reads the sky's last column and row.
TEST(GuidingOnlyEdges, CaptureFrameOfAStarAtTheFieldsEdges) {
  struct TField {
    int32_t Left, Top, Width, Height;
  };
  const int32_t sky[2] = {400, 300};
  const TField fields[] = {{100, 80, 200, 150}, {250, 200, 200, 150}, {-50, -40, 120, 90}};
  constexpr int32_t kRadius = 3;
  for (const TField& f : fields) {
    const int32_t left = std::max(f.Left, 0), top = std::max(f.Top, 0);
    const int32_t right = std::min(f.Left + f.Width, sky[0]);
    const int32_t bottom = std::min(f.Top + f.Height, sky[1]);
    // Star centres around each side, so that the box [x - r, x + r) reaches in, meets the side
    // by a pixel or two, or stops short.
    std::vector<TPoint> centres;
    const int32_t middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    for (int32_t d = -kRadius - 1; d <= kRadius + 1; ++d) {
      centres.push_back({left + d, middleY});
      centres.push_back({right + d, middleY});
      centres.push_back({middleX, top + d});
      centres.push_back({middleX, bottom + d});
    }
    for (const TPoint& at : centres) {
      SCOPED_TRACE(testing::Message()
                   << "field at " << f.Left << " " << f.Top << ", star at " << at.X << " " << at.Y);
      uint64_t sums[2] = {};
      for (int fast = 0; fast < 2; ++fast) {
        TControlTable controls;
        TRecordingTimer timer;
        TSimulation sim(controls, timer, [] { return 5u; });
        controls.SetValue(TControl::cxSpinEdit2, 2);
        controls.SetValue(TControl::cxSpinEdit3, sky[0]);
        controls.SetValue(TControl::cxSpinEdit4, sky[1]);
        controls.SetValue(TControl::cxSpinEdit5, 0);
        controls.SetValue(TControl::cxSpinEdit6, 0);
        controls.SetValue(TControl::camera_h, f.Width);
        controls.SetValue(TControl::camera_v, f.Height);
        controls.SetValue(TControl::camera_pos_h, f.Left);
        controls.SetValue(TControl::camera_pos_v, f.Top);
        sim.DrawOnlyWhatGuidingReads(fast == 1);
        sim.Start();
        // A star far off the field first, then the one at the edge.
        TSimulationTestAccess::Stars(sim)[0] = {f.Left + f.Width / 2 < 200 ? 390 : 10,
                                                290 - kRadius, kRadius, 90};
        TSimulationTestAccess::Stars(sim)[1] = {at.X, at.Y, kRadius, 200};
        sim.Frame();
        sim.Frame();
        sim.GrabCameraFrame();
        sums[fast] = RasterSum(sim.CaptureFrame());
      }
      EXPECT_EQ(sums[0], sums[1]);
    }
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// orvilen-run draws only what guiding reads unless a picture is asked for: its files and
// messages are those of --draw-all, which draws every picture.
TEST(GuidingOnlyRunner, WritesWhatFramesDrawnWholeWrite) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("orvilen-guiding-only-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const char* cases[] = {
      "--capture-at 3",  // aims at a star: pictures drawn up to the capture
      "--capture-at 3 --speed 0 --seed 9",
      "--capture-at 0 --hold 320 240 --seed 4",
      "--capture-at 5 --speed 30 --flicker 100 --seed 2",
      "--capture-at 2 --camera-x 360 --camera-y 320 --seed 5",  // the field at the far corner
      "--capture-at 2 --camera-x -200 --camera-y -100 --seed 6",
      "--capture-at 4 --sky-width 300 --sky-height 200 --camera-width 120 --camera-height 90 "
      "--stars 200 --speed 2 --seed 7",
      "--capture-at 1 --camera-x 99999999999",  // every frame fails
      "--capture-at 2 --camera-width 0",        // Start fails
      "--frames 50",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    std::string outputs[2][4];
    int exits[2];
    for (int whole = 0; whole < 2; ++whole) {
      const std::string base = (dir / (whole ? "whole" : "fast")).string();
      const std::string command = std::string(ORVILEN_RUN_PATH) + " --frames 300 " + options +
                                  (whole ? " --draw-all" : "") + " --no-fps --csv " + base +
                                  ".csv --summary " + base + ".txt --save-session " + base +
                                  ".jsonl 2>" + base + ".err";
      const int status = std::system(command.c_str());
      exits[whole] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      for (int i = 0; i < 4; ++i)
        outputs[whole][i] = Slurp(base + std::array{".csv", ".txt", ".jsonl", ".err"}[i]);
    }
    EXPECT_EQ(exits[0], exits[1]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outputs[0][i], outputs[1][i]) << i;
    EXPECT_FALSE(outputs[0][1].empty());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvilen
