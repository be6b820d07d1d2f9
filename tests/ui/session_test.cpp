// Sessions in the window: a run driven by the user's input replays headless and in the window to
// the same pictures frame by frame and the same guiding record; a run made by orvilen-run opens
// in the window and replays to its hashes; a picture that differs stops the replay and says at
// which frame.
#include <QContextMenuEvent>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "appearance.h"
#include "boxwatch.h"
#include "formfixture.h"
#include "framerunner.h"
#include "imageview.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/sessionfile.h"
#include "sessionplayer.h"
#include "sessionrecorder.h"

namespace orvilen {
namespace {

// The guiding CSV without its time column, which counts the machine's microseconds.
// The marks as they say where and what, without the time, which differs from run to run.
std::vector<std::string> MarksWithoutTime(const std::vector<TGuidingMark>& marks) {
  std::vector<std::string> out;
  for (const TGuidingMark& m : marks)
    out.push_back(std::to_string(m.Frame) + " " + std::string(MarkKindName(m.Kind)) + " " + m.Name +
                  "=" + m.Value);
  return out;
}

std::string CsvWithoutTime(const std::vector<TGuidedFrame>& frames) {
  std::ostringstream csv;
  WriteGuidingCsv(csv, frames, {});
  std::istringstream in(csv.str());
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    out += line.substr(0, first) + line.substr(second) + "\n";
  }
  return out;
}

TSession ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return ReadSession(in, path.toStdString());
}

class SessionTest : public FormTest {
 protected:
  void Commit(TControl control, int64_t value) {
    Type(control, QString::number(value));
    QTest::keyClick(Box(control), Qt::Key_Tab);  // the focus leaves: the box commits
    ASSERT_EQ(Box(control)->Value(), value);
  }

  // The pointer over the star nearest the camera image's middle, and a click there.
  void ClickAStar() {
    auto* camera = Find<TImageView>("camera");
    const auto aim = AimAtStar(Sim().CameraImage);
    if (!aim) return;
    QWidget* viewport = camera->viewport();
    for (int y = 0; y < viewport->height(); ++y)
      for (int x = 0; x < viewport->width(); ++x) {
        if (camera->ClientToImage(QPointF(x + 0.5, y + 0.5)) != QPoint(aim->X, aim->Y)) continue;
        QTest::mouseMove(viewport, QPoint(x, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(x + 0.5, y + 0.5),
                         viewport->mapToGlobal(QPointF(x + 0.5, y + 0.5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(x, y));
        return;
      }
  }

  // Replays the file in a window of its own until it ends; whether it ran to the end.
  static bool ReplayInWindow(TMainForm& form, const QString& path) {
    QSignalSpy finished(&form.SessionPlayer(), &TWindowPlayer::Finished);
    if (!form.SessionPlayer().Open(path)) return false;
    return finished.wait(60000) || finished.count() > 0;
  }

  QTemporaryDir Dir;
};

TEST_F(SessionTest, ARandomRunReplaysHeadlessAndInTheWindow) {
  TBoxWatch watch;
  // A small field at 100 frames a second, typed in as a user would.
  for (const auto& [control, value] :
       {std::pair{TControl::cxSpinEdit1, 100}, std::pair{TControl::cxSpinEdit2, 20},
        std::pair{TControl::cxSpinEdit3, 400}, std::pair{TControl::cxSpinEdit4, 300},
        std::pair{TControl::cxSpinEdit5, 1}, std::pair{TControl::camera_h, 160},
        std::pair{TControl::camera_v, 120}, std::pair{TControl::camera_pos_h, 100},
        std::pair{TControl::camera_pos_v, 80}})
    Commit(control, value);
  std::mt19937 rng(20261225);
  Click("cxButton1");
  QTest::qWait(60);
  for (int step = 0; step < 40; ++step) {
    switch (rng() % 8) {
      case 0:
      case 1:
        ClickAStar();
        break;
      case 2: {
        auto* bar = Find<QScrollBar>(rng() % 2 ? "ScrollBar3" : "ScrollBar1");
        bar->triggerAction(rng() % 2 ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderSingleStepSub);
        break;
      }
      case 3:
        Commit(rng() % 2 ? TControl::cxSpinEdit6 : TControl::cxSpinEdit5,
               static_cast<int64_t>(rng() % 4));
        break;
      case 4:
        if (rng() % 3 == 0) {
          Click("cxButton2");
          QTest::qWait(20);
          Click("cxButton1");
        }
        break;
      default:
        break;
    }
    QTest::qWait(static_cast<int>(10 + rng() % 40));
  }
  // The last run guides for a while, so that its CSV has rows to compare.
  for (int i = 0; i < 5 && !Sim().StarHolded(); ++i) {
    ClickAStar();
    QTest::qWait(20);
  }
  QTest::qWait(100);
  Click("cxButton2");
  const QString path = Dir.filePath("window.jsonl");
  const TSession recorded = Form->SessionRecorder().Session();
  QString error;
  ASSERT_TRUE(TWindowRecorder::Save(recorded, path, &error)) << error.toStdString();
  const std::string windowCsv = CsvWithoutTime(Sim().Guiding.Frames());
  const std::vector<std::string> windowMarks = MarksWithoutTime(Sim().Guiding.Marks());
  EXPECT_TRUE(watch.Seen.empty());

  ASSERT_GT(recorded.Frames, 30);
  // Hashing takes a small share of the time: most frames have their hashes at this size.
  EXPECT_GT(static_cast<int64_t>(recorded.Checks.size()) * 2, recorded.Frames);
  int clicks = 0, bars = 0, boxes = 0, starts = 0;
  for (const auto& e : recorded.Events) {
    clicks += e.Action == TSessionAction::Click;
    bars += e.Action == TSessionAction::Bar;
    boxes += e.Action == TSessionAction::Box;
    starts += e.Action == TSessionAction::Start;
  }
  EXPECT_GT(clicks, 0);
  EXPECT_GT(bars, 0);
  EXPECT_GT(boxes, 9);
  EXPECT_GT(starts, 0);

  // Headless: every frame's hashes are checked on the way.
  const TSession read = ReadFile(path);
  EXPECT_EQ(read, recorded);
  TSessionRun run(read);
  int64_t guided = 0;  // over every capture of the run, so that the comparisons say something
  ASSERT_NO_THROW(run.RunAll({}, [&] { guided += run.Sim.StarHolded(); }));
  EXPECT_GT(guided, 5);
  EXPECT_EQ(run.Player.FramesRun(), recorded.Frames);
  EXPECT_EQ(CsvWithoutTime(run.Sim.Guiding.Frames()), windowCsv);
  // The same marks, headless: the user's actions where they took effect.
  EXPECT_EQ(MarksWithoutTime(run.Sim.Guiding.Marks()), windowMarks);
  EXPECT_GT(windowMarks.size(), 2u);

  // In another window, at the recorded rate.
  TMainForm other;
  other.show();
  ASSERT_TRUE(ReplayInWindow(other, path));
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_FALSE(other.SessionPlayer().Active());
  EXPECT_EQ(other.SessionRecorder().Session(), recorded);  // replayed to its end
  EXPECT_EQ(CsvWithoutTime(other.Simulation().Guiding.Frames()), windowCsv);
  EXPECT_EQ(MarksWithoutTime(other.Simulation().Guiding.Marks()), windowMarks);
  for (int i = 0; i < kControlCount; ++i)
    EXPECT_EQ(other.Box(static_cast<TControl>(i))->Value(), Box(static_cast<TControl>(i))->Value())
        << ControlName(static_cast<TControl>(i));
}

// A run with the lab on: the session keeps the settings its Start took, and both replays set
// them before they begin, so that the drifting, jittering field comes back to the same hashes.
TEST_F(SessionTest, ALabRunInTheWindowReplaysHeadlessAndInTheWindowWithItsSettings) {
  TBoxWatch watch;
  for (const auto& [control, value] :
       {std::pair{TControl::cxSpinEdit1, 100}, std::pair{TControl::cxSpinEdit2, 80},
        std::pair{TControl::cxSpinEdit3, 400}, std::pair{TControl::cxSpinEdit4, 300},
        std::pair{TControl::cxSpinEdit5, 0}, std::pair{TControl::camera_h, 160},
        std::pair{TControl::camera_v, 120}, std::pair{TControl::camera_pos_h, 100},
        std::pair{TControl::camera_pos_v, 80}})
    Commit(control, value);
  lab::TLabSettings settings;
  settings.On = true;
  settings.Optics = {1000, 5};
  settings.Mount.PeriodicError[0] = {2, 1.5, 0};  // 2 ″ peak over 1.5 s: sub-pixel steps
  settings.Mount.SeeingArcsec = 0.7;
  settings.Mount.PolarErrorArcmin = 30;
  settings.Guider.Algorithm = lab::TGuideAlgorithm::Hysteresis;
  settings.Guider.AggressivenessPct = 70;
  Sim().Lab.Settings = settings;
  Click("cxButton1");
  QTest::qWait(60);
  // Captures until the run has guided a while with the truth known (a star the mount takes
  // over the edge is lost, and another is taken).
  auto truths = [](const TSimulation& sim) {
    int64_t n = 0;
    for (const TGuidedFrame& f : sim.Guiding.Frames()) n += f.HasTruth;
    return n;
  };
  for (int i = 0; i < 300 && truths(Sim()) < 20; ++i) {
    if (!Sim().StarHolded()) ClickAStar();
    QTest::qWait(20);
  }
  ASSERT_GE(truths(Sim()), 20) << "held: " << Sim().StarHolded();
  // Changed after the Start: the run and the session keep the Start's.
  Sim().Lab.Settings.Mount.SeeingArcsec = 3;
  QTest::qWait(50);
  Click("cxButton2");
  const TSession recorded = Form->SessionRecorder().Session();
  EXPECT_EQ(recorded.Lab, settings);
  const QString path = Dir.filePath("lab.jsonl");
  QString error;
  ASSERT_TRUE(TWindowRecorder::Save(recorded, path, &error)) << error.toStdString();
  const std::string windowCsv = CsvWithoutTime(Sim().Guiding.Frames());
  const TSession read = ReadFile(path);
  EXPECT_EQ(read, recorded);
  ASSERT_GT(recorded.Checks.size(), 10u);

  // Headless, every recorded frame's hashes checked on the way.
  TSessionRun run(read);
  ASSERT_NO_THROW(run.RunAll({}));
  EXPECT_EQ(run.Player.FramesRun(), recorded.Frames);
  EXPECT_EQ(CsvWithoutTime(run.Sim.Guiding.Frames()), windowCsv);
  EXPECT_GE(truths(run.Sim), 20);

  // In another window whose lab is off: the replay turns it on.
  TMainForm other;
  other.show();
  EXPECT_FALSE(other.Simulation().Lab.Settings.On);
  ASSERT_TRUE(ReplayInWindow(other, path));
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_EQ(other.SessionRecorder().Session(), recorded);
  EXPECT_EQ(other.Simulation().Lab.RunSettings(), settings);
  EXPECT_EQ(CsvWithoutTime(other.Simulation().Guiding.Frames()), windowCsv);
}

TEST_F(SessionTest, ARunOfOrvilenRunReplaysInTheWindowAndADifferentPictureStopsIt) {
  const QString path = Dir.filePath("run.jsonl");
  QProcess runner;
  runner.start(QStringLiteral(ORVILEN_RUN_PATH), {"--rate",
                                                  "200",
                                                  "--stars",
                                                  "20",
                                                  "--sky-width",
                                                  "300",
                                                  "--sky-height",
                                                  "200",
                                                  "--camera-width",
                                                  "120",
                                                  "--camera-height",
                                                  "90",
                                                  "--camera-x",
                                                  "60",
                                                  "--camera-y",
                                                  "40",
                                                  "--speed",
                                                  "1",
                                                  "--seed",
                                                  "2",
                                                  "--frames",
                                                  "40",
                                                  "--capture-at",
                                                  "2",
                                                  "--sums",
                                                  "--save-session",
                                                  path,
                                                  "--summary",
                                                  "none"});
  ASSERT_TRUE(runner.waitForFinished(60000));
  ASSERT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
  const TSession made = ReadFile(path);
  ASSERT_EQ(made.Checks.size(), 40u);

  TBoxWatch watch;
  ASSERT_TRUE(ReplayInWindow(*Form, path));
  EXPECT_TRUE(watch.Seen.empty());
  // The run stops where the recorded one ended, and the record says so.
  TSession stopped = made;
  TSessionEvent stop;
  stop.Frame = made.Frames;
  stop.Action = TSessionAction::Stop;
  stopped.Events.push_back(stop);
  EXPECT_EQ(Form->SessionRecorder().Session(), stopped);
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_TRUE(Sim().StarHolded());

  // One hash changed: the replay stops at that frame and says so.
  TSession changed = made;
  changed.Checks[24].Sums.Of[2] ^= 0x10;  // the object view
  const QString bad = Dir.filePath("changed.jsonl");
  ASSERT_TRUE(TWindowRecorder::Save(changed, bad, nullptr));
  ASSERT_TRUE(ReplayInWindow(*Form, bad));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 5000));
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Text,
            QStringLiteral("Повтор сеанса разошёлся с записью на кадре 25: изображение объекта "
                           "не то, что записано. Повтор остановлен."));
  EXPECT_FALSE(Form->FrameTimer().Enabled());
  EXPECT_EQ(Form->SessionRecorder().Session().Frames, 25);

  // A file that does not read changes nothing and names its line.
  const QString broken = Dir.filePath("broken.jsonl");
  {
    std::ofstream out(broken.toStdString());
    out << "{\"orvilen_session\":7}\n";
  }
  const TSession before = Form->SessionRecorder().Session();
  EXPECT_FALSE(Form->SessionPlayer().Open(broken));
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Seen.size() == 2; }, 5000));
  ASSERT_EQ(watch.Seen.size(), 2u);
  EXPECT_TRUE(watch.Seen[1].Text.startsWith(QStringLiteral("Сеанс не открыт: ")));
  EXPECT_TRUE(watch.Seen[1].Text.contains(QStringLiteral("broken.jsonl:1: session version 7")));
  EXPECT_EQ(Form->SessionRecorder().Session(), before);
}

}  // namespace
}  // namespace orvilen

namespace orvilen {
namespace {

// Input that waits behind a heavy frame on the worker is recorded where it takes effect: after
// that frame.  The replay makes the same pictures.
TEST_F(SessionTest, InputBehindAHeavyFrameIsRecordedWhereItTakesEffect) {
  TBoxWatch watch;
  Commit(TControl::cxSpinEdit3, 4000);
  Commit(TControl::cxSpinEdit4, 3000);
  Commit(TControl::cxSpinEdit2, 400);  // a few stars in the camera's field
  Commit(TControl::cxSpinEdit5, 1);
  Commit(TControl::cxSpinEdit1, 1);  // no tick of its own while the test runs
  Click("cxButton1");
  // A Start this heavy may run on the worker too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  ASSERT_TRUE(Form->FrameRunner().NextFrameHeavy());
  for (int frame = 1; frame <= 4; ++frame) {
    if (frame == 2) {
      // Aimed between frames, at a star of frame 1's picture.
      const auto aim = AimAtStar(Sim().CameraImage);
      ASSERT_TRUE(aim.has_value());
      Commit(TControl::hold_h, aim->X);
      Commit(TControl::hold_v, aim->Y);
    }
    Form->FrameTick();
    ASSERT_TRUE(Form->FrameRunner().Running());
    // Made while the frame runs: they wait, in order, for its end.
    if (frame == 2) Click("cxButton7");
    if (frame == 3)
      Find<QScrollBar>("ScrollBar2")->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QSignalSpy ended(&Form->FrameRunner(), &TFrameRunner::WorkerFrameEnded);
    ASSERT_TRUE(ended.wait(120000));
  }
  Click("cxButton2");
  EXPECT_TRUE(watch.Seen.empty());

  const TSession recorded = Form->SessionRecorder().Session();
  ASSERT_EQ(recorded.Frames, 4);
  std::vector<std::pair<int64_t, TSessionAction>> after;
  for (const auto& e : recorded.Events)
    if (e.Action == TSessionAction::Capture || e.Action == TSessionAction::Bar)
      after.emplace_back(e.Frame, e.Action);
  const std::vector<std::pair<int64_t, TSessionAction>> expected = {{2, TSessionAction::Capture},
                                                                    {3, TSessionAction::Bar}};
  EXPECT_EQ(after, expected);
  ASSERT_GT(Sim().Guiding.Size(), 0u);  // captured after frame 2

  const QString path = Dir.filePath("heavy.jsonl");
  ASSERT_TRUE(TWindowRecorder::Save(recorded, path, nullptr));
  const TSession read = ReadFile(path);
  TSessionRun run(read);
  ASSERT_NO_THROW(run.RunAll());
  EXPECT_EQ(CsvWithoutTime(run.Sim.Guiding.Frames()), CsvWithoutTime(Sim().Guiding.Frames()));
}

// A theme that changes the clear colour and the button face mid-run is recorded: the replay
// clears with the new colour, and the picture no frame has drawn takes the new face.
TEST_F(SessionTest, ANewThemeMidRunReplaysWithItsColours) {
  Commit(TControl::cxSpinEdit1, 100);
  Commit(TControl::cxSpinEdit3, 300);
  Commit(TControl::cxSpinEdit4, 200);
  Click("cxButton1");
  QTest::qWait(60);
  QPalette palette = Form->palette();
  palette.setColor(QPalette::Button, QColor(0x20, 0x60, 0x40));
  palette.setColor(QPalette::Highlight, QColor(0x90, 0x10, 0x70));
  Form->setPalette(palette);
  QTest::qWait(60);
  Click("cxButton2");
  EXPECT_EQ(Sim().ObjectImage.Pixel(3, 3), ToColor(QColor(0x20, 0x60, 0x40)));
  EXPECT_EQ(Sim().Background(), ToColor(QColor(0x90, 0x10, 0x70)));

  const TSession recorded = Form->SessionRecorder().Session();
  const auto themed =
      std::find_if(recorded.Events.begin(), recorded.Events.end(),
                   [](const auto& e) { return e.Action == TSessionAction::Background; });
  ASSERT_NE(themed, recorded.Events.end());
  ASSERT_TRUE(std::any_of(recorded.Checks.begin(), recorded.Checks.end(),
                          [&](const TFrameCheck& c) { return c.Frame > themed->Frame; }));
  const QString path = Dir.filePath("theme.jsonl");
  ASSERT_TRUE(TWindowRecorder::Save(recorded, path, nullptr));
  const TSession read = ReadFile(path);
  TSessionRun run(read);
  ASSERT_NO_THROW(run.RunAll());
  EXPECT_EQ(run.Sim.ObjectImage.Pixel(3, 3), Sim().ObjectImage.Pixel(3, 3));
}

// A long run stops hashing its pictures once the record holds its bound of hashed frames; the
// frames after them are recorded, and replay, unchecked.
TEST_F(SessionTest, HashedFramesStopAtTheirBound) {
  Form->SessionRecorder().SetMaxSummedFrames(3);
  Commit(TControl::cxSpinEdit1, -1);  // weeks between ticks: only the test runs frames
  Click("cxButton1");
  for (int i = 0; i < 12; ++i) Form->FrameTick();
  Click("cxButton2");
  const TSession recorded = Form->SessionRecorder().Session();
  EXPECT_EQ(recorded.Checks.size(), 3u);
  EXPECT_GE(recorded.Frames, 12);
  TSessionRun run(recorded);
  EXPECT_NO_THROW(run.RunAll());
}

// What was typed into a box and not committed when Start read it replays in the window too.
TEST_F(SessionTest, TextTypedButNotCommittedAtStartReplaysInTheWindow) {
  TSession session;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Seed = 5;
  start.Boxes = session.Boxes;
  start.Boxes.Typed[static_cast<size_t>(TControl::cxSpinEdit3)] = 320;
  session.Events.push_back(start);
  session.Frames = 6;
  TSessionRun run(session);
  std::vector<TFrameCheck> checks;
  run.RunAll({}, [&] { checks.push_back({run.Player.FramesRun(), PictureSums(run.Sim), 0}); });
  ASSERT_EQ(run.Sim.SkyWidth(), 320);
  session.Checks = checks;
  const QString path = Dir.filePath("typed.jsonl");
  ASSERT_TRUE(TWindowRecorder::Save(session, path, nullptr));

  TBoxWatch watch;
  ASSERT_TRUE(ReplayInWindow(*Form, path));
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_EQ(Sim().SkyWidth(), 320);
  EXPECT_EQ(Box(TControl::cxSpinEdit3)->Value(), 1000);  // committed as it was
  EXPECT_EQ(Form->SessionRecorder().Session().Checks, checks);
}

// A session whose Start and frames are heavy, with text typed and not committed when Start read
// it, replays in the window: the replay waits for the worker's Start and frames before it looks
// at the timer or applies what follows, and the Start reads the typed value, its estimate and
// the worker's copy of the boxes too.
TEST_F(SessionTest, AHeavyStartWithTypedTextAndHeavyFramesReplayInTheWindow) {
  TSession session;
  auto at = [](TControl control) { return static_cast<size_t>(control); };
  session.Boxes.Committed[at(TControl::cxSpinEdit1)] = 100;
  session.Boxes.Committed[at(TControl::cxSpinEdit2)] = 400;
  session.Boxes.Committed[at(TControl::cxSpinEdit3)] = 4000;
  session.Boxes.Committed[at(TControl::cxSpinEdit4)] = 3000;
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Seed = 11;
  start.Boxes = session.Boxes;
  start.Boxes.Typed[at(TControl::cxSpinEdit3)] = 3900;
  session.Events.push_back(start);
  TSessionEvent box;  // applied only once the heavy frame before it has ended
  box.Frame = 1;
  box.Action = TSessionAction::Box;
  box.Control = TControl::cxSpinEdit5;
  box.Value = 2;
  session.Events.push_back(box);
  session.Frames = 3;
  TSessionRun run(session);
  std::vector<TFrameCheck> checks;
  run.RunAll({}, [&] { checks.push_back({run.Player.FramesRun(), PictureSums(run.Sim), 0}); });
  ASSERT_TRUE(run.Reports.empty());
  ASSERT_EQ(run.Sim.SkyWidth(), 3900);
  ASSERT_EQ(checks.size(), 3u);
  session.Checks = checks;
  const QString path = Dir.filePath("heavy-typed.jsonl");
  ASSERT_TRUE(TWindowRecorder::Save(session, path, nullptr));

  TBoxWatch watch;
  const uint64_t workerFrames = Form->FrameRunner().WorkerFrames();
  ASSERT_TRUE(ReplayInWindow(*Form, path));
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_EQ(Sim().SkyWidth(), 3900);
  EXPECT_EQ(Box(TControl::cxSpinEdit3)->Value(), 4000);  // committed as it was
  EXPECT_EQ(Box(TControl::cxSpinEdit5)->Value(), 2);
  EXPECT_EQ(Form->FrameRunner().WorkerFrames() - workerFrames, 3u);  // each frame was heavy
  const TSession replayed = Form->SessionRecorder().Session();
  EXPECT_EQ(replayed.Frames, 3);
  EXPECT_EQ(replayed.Checks, checks);
  EXPECT_FALSE(Form->FrameTimer().Enabled());  // the recorded run ends there
}

// The pointer's hold points within a frame are one: the last replaces the one right before it,
// but never an event of another kind, nor one before that event.
TEST_F(SessionTest, AHoldPointReplacesOnlyTheHoldPointRightBeforeIt) {
  TWindowRecorder& recorder = Form->SessionRecorder();
  recorder.Begin(0);
  recorder.NoteHold(1, 2);
  recorder.NoteHold(3, 4);  // replaces (1, 2)
  recorder.Note(TSessionAction::Capture);
  recorder.NoteHold(5, 6);  // after the capture: kept apart from it and from (3, 4)
  recorder.NoteBar(TScrollBar::ScrollBar1, 7);
  recorder.NoteHold(8, 9);
  recorder.FrameEnded();
  recorder.NoteHold(10, 11);  // another frame
  std::vector<std::tuple<int64_t, TSessionAction, int32_t, int32_t>> events;
  for (const TSessionEvent& e : recorder.Session().Events)
    events.emplace_back(e.Frame, e.Action, e.X, e.Y);
  const std::vector<std::tuple<int64_t, TSessionAction, int32_t, int32_t>> expected = {
      {0, TSessionAction::Hold, 3, 4}, {0, TSessionAction::Capture, 0, 0},
      {0, TSessionAction::Hold, 5, 6}, {0, TSessionAction::Bar, 0, 0},
      {0, TSessionAction::Hold, 8, 9}, {1, TSessionAction::Hold, 10, 11}};
  EXPECT_EQ(events, expected);
}

// The session's commands are in the window's own context menu, beside their keys.
TEST_F(SessionTest, TheWindowsContextMenuHoldsTheSessionCommands) {
  QWidget* free = Form.get();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), Form->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(free, &event);
  auto* menu = Form->findChild<QMenu*>(QStringLiteral("SessionMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Сохранить сеанс…"));
  EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Открыть сеанс…"));
  EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Лаборатория…"));
  EXPECT_EQ(menu->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  menu->close();
  QStringList keys;
  for (auto* shortcut : Form->findChildren<QShortcut*>()) keys << shortcut->key().toString();
  EXPECT_TRUE(keys.contains(QStringLiteral("Ctrl+S")));
  EXPECT_TRUE(keys.contains(QStringLiteral("Ctrl+O")));
}

}  // namespace
}  // namespace orvilen
