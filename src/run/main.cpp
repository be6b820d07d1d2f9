// orvilen-run: replays a session file, or runs one made from options, frames back to back, and
// writes the guiding CSV, a summary and on request the session.  Exit 0 when it ran, 1 when a
// step failed as it would have in the window, 2 for bad options or a bad file, 3 when an output
// could not be written, 130 and 143 when SIGINT or SIGTERM ended it.
#include <signal.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cliwords.h"
#include "lab/labsummary.h"
#include "labopts.h"
#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/i18n.h"
#include "orvilen/runfigures.h"
#include "orvilen/session.h"
#include "orvilen/sessionfile.h"
#include "output.h"
#include "texts.h"

using namespace orvilen;
using namespace orvilen::run;

namespace {

constexpr int kRan = 0, kFailed = 1, kBadInput = 2, kWriteFailed = 3;
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// What a bad option or value says, before anything runs.
class TBadOption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptions {
  std::string Session;
  // By box, for those of the table that have an option.
  std::array<std::string, kControlCount> BoxText;
  std::array<std::optional<int64_t>, kControlCount> Box;
  std::string SeedText, FramesText = "1000", CaptureText;
  std::vector<std::string> HoldText;
  std::optional<uint32_t> Seed;
  int64_t Frames = 1000;
  std::optional<int64_t> CaptureAt;
  std::optional<std::array<int32_t, 2>> Hold;
  std::string Csv, Summary = "-", Format = "text", SaveSession;
  bool Sums = false, NoFps = false, DrawAll = false, Progress = false, Quiet = false;
  TLabOptions Lab;
  lab::TLabSettings LabSettings;
};

std::string Decimal(int64_t v) {
  return std::to_string(v);
}

// A whole number in [low, high], or a message that gives the range in words.
int64_t Whole(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw TBadOption(Say(Tr("%1: \"%2\" is not a whole number from %3 to %4"),
                         {option, text, Decimal(low), Decimal(high)}));
  return value;
}

// A run made from the options: the window's defaults with the values given, Start at once with
// the seed, and a capture after the given frame at the hold point, or at the star nearest the
// camera image's middle when no point is given.
TSession SessionFromOptions(const TOptions& o) {
  TSession session;
  for (size_t i = 0; i < o.Box.size(); ++i)
    if (o.Box[i]) session.Boxes.Committed[i] = *o.Box[i];
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = session.Boxes;
  start.Seed = o.Seed.value_or(1);
  session.Events.push_back(start);
  session.Frames = o.Frames;
  session.Lab = o.LabSettings;
  return session;
}

// --- What the run did, beyond what the guiding record keeps.

struct TStartNote {
  int64_t Frame = 0;  // the frames that ran before it
  std::optional<uint32_t> Seed;
  bool Ran = false;  // the run went on from it
};

struct TCaptureNote {
  int64_t Frame = 0;
  int32_t X = 0, Y = 0;
  bool Held = false;
};

volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnSignal(int signal) {
  gSignal = signal;
}

struct TInterrupted {};

// The session's run with the runner's bookkeeping: every Start and capture as it is applied.
class TRunnerRun : public TSessionRun {
 public:
  using TSessionRun::TSessionRun;
  void Start(const TBoxes& boxes, std::optional<uint32_t> seed) override {
    // A Start lets go of the record's marks: those of the runs before it are taken first.
    TakeMarks(Marks_);
    TSessionRun::Start(boxes, seed);
    Starts.push_back({Player.FramesRun(), seed, Timer.Enabled()});
    StartClockUs = ClockUs();
    Follower.Rebase(Sim.Guiding);
  }
  void Capture(bool click) override {
    TSessionRun::Capture(click);
    Captures.push_back({Player.FramesRun(), Numeric(Controls, TControl::hold_h),
                        Numeric(Controls, TControl::hold_v), Sim.StarHolded});
    if (!Sim.StarHolded)
      Warnings.push_back(Say(
          Tr("the capture after frame %1 at %2 %3 finds no star"),
          {Decimal(Player.FramesRun()), Decimal(Captures.back().X), Decimal(Captures.back().Y)}));
  }

  // How many of the marks taken lie before the last Start, once: those of the runs before it.
  size_t TakeMarksBeforeStart() { return std::exchange(BeforeStart_, 0); }
  // Whether the record holds marks not yet taken.
  bool MarksWaiting() const { return !Marks_.empty() || Sim.Guiding.MarksMade() != MarksTaken_; }
  // Moves the marks made since the last call to the end of `out`, in the session's numbering and
  // on its clock, as the rows are.
  void TakeMarks(std::vector<TGuidingMark>& out) {
    if (&out != &Marks_ && !Marks_.empty()) {
      out.insert(out.end(), std::make_move_iterator(Marks_.begin()),
                 std::make_move_iterator(Marks_.end()));
      Marks_.clear();
      // Sorted by their frames, these stay ahead of the later run's: its marks come from the
      // frame after theirs on.
      BeforeStart_ = out.size();
    }
    const int64_t after = Starts.empty() ? 0 : Starts.back().Frame;
    const int64_t made = Sim.Guiding.MarksMade();
    if (made == MarksTaken_) return;
    const std::vector<TGuidingMark> all = Sim.Guiding.Marks();
    const size_t fresh = std::min(static_cast<size_t>(made - MarksTaken_), all.size());
    for (size_t i = all.size() - fresh; i < all.size(); ++i) {
      TGuidingMark mark = all[i];
      mark.Frame += after;
      mark.TimeUs += StartClockUs;
      out.push_back(std::move(mark));
    }
    MarksTaken_ = made;
  }

  std::vector<TStartNote> Starts;
  std::vector<TCaptureNote> Captures;
  std::vector<std::string> Warnings;
  TRecordFollower Follower;
  int64_t StartClockUs = 0;

 private:
  std::vector<TGuidingMark> Marks_;  // taken at a Start, for the next TakeMarks
  size_t BeforeStart_ = 0;
  int64_t MarksTaken_ = 0;  // the record's MarksMade() when they were last taken
};

// --- Progress on standard error.

class TProgress {
 public:
  TProgress(bool on, bool bar, int64_t total) : On_(on), Bar_(bar), Total_(total) {}

  void Frame(int64_t done) {
    if (!On_ || (done & 63) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - Began_).count();
    if (since < 1.0 ||
        now - Last_ < (Bar_ ? std::chrono::milliseconds(200) : std::chrono::seconds(1)))
      return;
    Last_ = now;
    const double rate = static_cast<double>(done) / since;
    const double left = rate > 0 ? static_cast<double>(Total_ - done) / rate : 0;
    char figures[160];
    std::snprintf(figures, sizeof figures, "%" PRId64 "/%" PRId64, done, Total_);
    char speed[64], time[64];
    std::snprintf(speed, sizeof speed, "%.0f", rate);
    const auto seconds = static_cast<int64_t>(left + 0.5);
    std::snprintf(time, sizeof time, "%" PRId64 ":%02d", seconds / 60,
                  static_cast<int>(seconds % 60));
    std::string line = Say(Tr("%1 frames, %2 frames a second, %3 left"), {figures, speed, time});
    if (Bar_) {
      constexpr int kWidth = 30;
      const int filled =
          Total_ > 0
              ? static_cast<int>(static_cast<double>(done) / static_cast<double>(Total_) * kWidth)
              : 0;
      std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                        std::string(static_cast<size_t>(kWidth - filled), '.') + "] ";
      line = "\r" + bar + line + "\033[K";
    } else {
      line = "orvilen-run: " + line + "\n";
    }
    Shown_ = true;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  }
  void Finish() {
    if (Shown_ && Bar_) {
      const char clear[] = "\r\033[K";
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, clear, sizeof clear - 1);
    }
    Shown_ = false;
  }

 private:
  bool On_, Bar_;
  int64_t Total_;
  bool Shown_ = false;
  std::chrono::steady_clock::time_point Began_ = std::chrono::steady_clock::now(), Last_{};
};

// --- The texts.

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

nlohmann::ordered_json OrNull(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json OrNull(const std::optional<uint32_t>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

struct TRunEnd {
  int64_t Frames = 0;  // frames that ran
  int64_t Asked = 0;   // frames the session or the options asked for
  int Signal = 0;      // what interrupted it, 0 when nothing did
  double Seconds = 0;
};

std::string SummaryText(const TRunnerRun& run, const TRunFigures& f, const TOptions& o,
                        const TRunEnd& end) {
  int64_t failedCaptures = 0;
  for (const auto& c : run.Captures) failedCaptures += c.Held ? 0 : 1;
  const double fps = end.Seconds > 0 ? static_cast<double>(end.Frames) / end.Seconds : 0;
  if (o.Format == "json") {
    nlohmann::ordered_json j;
    j["program"] = "orvilen-run";
    j["version"] = ORVILEN_VERSION;
    j["frames"] = end.Frames;
    j["frames_asked"] = end.Asked;
    j["interrupted"] = end.Signal != 0;
    j["covers"] = {{"first_frame", f.Frames ? nlohmann::ordered_json(f.FirstFrame) : nullptr},
                   {"last_frame", f.Frames ? nlohmann::ordered_json(f.LastFrame) : nullptr},
                   {"starts", run.Starts.size()}};
    j["frames_guided"] = f.Found;
    j["frames_recorded"] = f.Frames;
    j["rms_h"] = OrNull(f.RmsH());
    j["rms_v"] = OrNull(f.RmsV());
    j["rms_total"] = OrNull(f.RmsTotal());
    j["peak_h"] = OrNull(f.MaxH());
    j["peak_v"] = OrNull(f.MaxV());
    j["lost_at"] = f.LostAt;
    nlohmann::ordered_json starts = nlohmann::ordered_json::array();
    for (const auto& s : run.Starts)
      starts.push_back({{"frame", s.Frame},
                        {"seed", s.Seed ? nlohmann::ordered_json(*s.Seed) : nullptr},
                        {"ran", s.Ran}});
    j["starts"] = starts;
    nlohmann::ordered_json captures = nlohmann::ordered_json::array();
    for (const auto& c : run.Captures)
      captures.push_back({{"frame", c.Frame}, {"x", c.X}, {"y", c.Y}, {"held", c.Held}});
    j["captures"] = captures;
    j["captures_found_nothing"] = failedCaptures;
    j["failed_frames"] = run.FailedFrames;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& r : run.Reports)
      errors.push_back({{"frame", r.Frame}, {"message", r.Message}});
    j["errors"] = errors;
    AddLabSummary(run.Sim.Lab, j);
    return j.dump() + "\n";
  }
  const std::string none = "—";
  auto px = [&](const std::optional<double>& v) {
    return v ? Say(Tr("%1 px"), {Number(*v)}) : none;
  };
  auto peak = [&](const std::optional<uint32_t>& v) {
    return v ? Say(Tr("%1 px"), {std::to_string(*v)}) : none;
  };
  std::string text;
  text += Say(Tr("frames: %1"), {Decimal(end.Frames)});
  if (end.Signal != 0) text += Say(Tr(" of %1, interrupted"), {Decimal(end.Asked)});
  text += "\n";
  if (f.Frames)
    text += Say(Tr("covers: frames %1 to %2, every Start (%3)\n"),
                {Decimal(f.FirstFrame), Decimal(f.LastFrame), Decimal(int64_t(run.Starts.size()))});
  else
    text += Say(Tr("covers: no guided frame, every Start (%1)\n"),
                {Decimal(int64_t(run.Starts.size()))});
  text += Say(Tr("frames guided: %1\n"), {Decimal(f.Found)});
  text += Say(Tr("rms h: %1\n"), {px(f.RmsH())});
  text += Say(Tr("rms v: %1\n"), {px(f.RmsV())});
  text += Say(Tr("rms total: %1\n"), {px(f.RmsTotal())});
  text += Say(Tr("peak h: %1\n"), {peak(f.MaxH())});
  text += Say(Tr("peak v: %1\n"), {peak(f.MaxV())});
  std::string lost;
  for (int64_t frame : f.LostAt) lost += " " + Decimal(frame);
  text += Say(Tr("lost at frame:%1\n"), {lost.empty() ? std::string(" ") + Tr("none") : lost});
  if (failedCaptures > 0)
    text += Say(Tr("captures that found nothing: %1\n"), {Decimal(failedCaptures)});
  text += Say(Tr("failed frames: %1\n"), {Decimal(run.FailedFrames)});
  text += LabSummaryText(run.Sim.Lab);
  if (!o.NoFps) text += Say(Tr("frames per second: %1\n"), {Number(fps)});
  return text;
}

// The settings line: everything that made the run, so that the CSV alone can make it again.
std::vector<TGuidingSetting> CsvSettings(const TOptions& o, const TSession& session, bool replay) {
  std::vector<TGuidingSetting> s;
  s.push_back({"program", "orvilen-run"});
  s.push_back({"version", ORVILEN_VERSION});
  if (replay) {
    s.push_back({"source", "session"});
  } else {
    s.push_back({"source", "options"});
  }
  const TSessionEvent* start = nullptr;
  for (const auto& e : session.Events)
    if (e.Action == TSessionAction::Start) {
      start = &e;
      break;
    }
  s.push_back({"seed", start && start->Seed ? std::to_string(*start->Seed) : std::string()});
  const TBoxes& boxes = start ? start->Boxes : session.Boxes;
  for (const TControlDesign& design : ControlDesigns()) {
    const auto& value = boxes.Committed[static_cast<size_t>(design.Control)];
    s.push_back({std::string(design.SettingKey), value ? std::to_string(*value) : std::string()});
  }
  if (!replay) {
    s.push_back({"capture_at", o.CaptureAt ? std::to_string(*o.CaptureAt) : "none"});
    s.push_back({"hold", !o.CaptureAt ? "none"
                         : o.Hold
                             ? std::to_string((*o.Hold)[0]) + "," + std::to_string((*o.Hold)[1])
                             : "star"});
  } else {
    int64_t starts = 0;
    for (const auto& e : session.Events) starts += e.Action == TSessionAction::Start ? 1 : 0;
    s.push_back({"starts", std::to_string(starts)});
    s.push_back({"events", std::to_string(session.Events.size())});
  }
  s.push_back({"frames", std::to_string(session.Frames)});
  return s;
}

// --- The run.

struct TOutputs {
  std::unique_ptr<TOutput> Csv, Session, Summary;
  std::vector<TOutput*> All() const {
    std::vector<TOutput*> all;
    for (const auto* p : {&Csv, &Session, &Summary})
      if (*p) all.push_back(p->get());
    return all;
  }
};

// The outputs named, checked before anything runs: a bad name, the same file twice, or the
// session read given as an output are bad options.
TOutputs PlanOutputs(const TOptions& o, const CLI::App& app) {
  TOutputs outs;
  if (app.count("--csv")) outs.Csv = std::make_unique<TOutput>("--csv", o.Csv);
  if (app.count("--save-session"))
    outs.Session = std::make_unique<TOutput>("--save-session", o.SaveSession);
  if (o.Summary != "none") outs.Summary = std::make_unique<TOutput>("--summary", o.Summary);
  const auto all = outs.All();
  const TFileIdentity standard = IdentityOf("/dev/fd/1");
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->InPlace()) continue;
    // Standard output's own file, renamed over while another output writes to it, would lose
    // what standard output gets.
    if (standard.Exists && all[i]->Identity() == standard)
      for (const TOutput* other : all)
        if (other->IsStandardOutput())
          throw TBadOption(
              Say(Tr("%1 and %2 name the same file"), {other->Option(), all[i]->Option()}));
    if (!o.Session.empty() && all[i]->Identity() == IdentityOf(o.Session))
      throw TBadOption(Say(Tr("%1: %2 is the session being read"), {all[i]->Option(), o.Session}));
    for (size_t k = 0; k < i; ++k)
      if (!all[k]->InPlace() && all[k]->Identity() == all[i]->Identity())
        throw TBadOption(
            Say(Tr("%1 and %2 name the same file"), {all[k]->Option(), all[i]->Option()}));
  }
  return outs;
}

int Run(const TOptions& o, TOutputs& outs) {
  TSession session;
  const bool replay = !o.Session.empty();
  if (replay) {
    std::ifstream in(o.Session, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "orvilen-run: %s\n",
                   Say(Tr("%1: cannot be opened"), {o.Session}).c_str());
      return kBadInput;
    }
    session = ReadSession(in, o.Session);
  } else {
    session = SessionFromOptions(o);
  }
  const int64_t asked = session.Frames;
  TRunnerRun run(session);
  run.Player.EndWhenStopped = !replay;
  bool captured = !o.CaptureAt || replay;
  // With no picture asked for, frames draw only what guiding reads; a capture that aims at a star
  // reads the camera image, so it is drawn until then.
  const bool picturesRead = o.DrawAll || o.Sums || !session.Checks.empty();
  const bool aims = !captured && !o.Hold;
  run.Sim.DrawOnlyWhatGuidingReads(!picturesRead && !aims);

  if (outs.Csv) {
    outs.Csv->Open();
    WriteGuidingCsvHead(outs.Csv->Stream(), CsvSettings(o, session, replay),
                        lab::LabCsvColumns(session.Lab));
  }
  TRunFigures figures;
  std::vector<TGuidedFrame> rows;
  size_t startsWritten = 0;
  // The record's marks in the session's numbering, taken as they come and written among the
  // rows before the first frame each acts on.
  std::vector<TGuidingMark> marks;
  auto takeMarks = [&] {
    if (!outs.Csv) return;
    run.TakeMarks(marks);
    SortMarks(marks);
  };
  // Writes the rows waiting, each after the marks before it; how many marks it wrote.
  auto writeRows = [&]() -> size_t {
    if (!outs.Csv || rows.empty()) return 0;
    const size_t written =
        WriteGuidingCsvFrames(outs.Csv->Stream(), rows, marks, lab::LabCsvColumns(session.Lab));
    marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(written));
    rows.clear();
    if (!outs.Csv->Stream()) outs.Csv->Commit();  // throws the write's error
    return written;
  };
  auto follow = [&] {
    if (outs.Csv && run.MarksWaiting()) takeMarks();
    const auto& fresh = run.Follower.Take(run.Sim.Guiding);
    for (size_t i = 0; i < fresh.size(); ++i) {
      TGuidedFrame f = fresh[i];
      // In the session's numbering and on its clock: a later Start does not count from 1 again.
      f.Frame = run.Player.FramesRun() - static_cast<int64_t>(fresh.size() - 1 - i);
      f.TimeUs += run.StartClockUs;
      figures.Add(f);
      if (!outs.Csv) continue;
      if (startsWritten < run.Starts.size()) {
        // What the runs before this Start marked, their Stop say, goes before its line: those
        // the rows waiting do not take.
        size_t before = run.TakeMarksBeforeStart();
        before -= std::min(before, writeRows());
        const auto earlier =
            marks.begin() + static_cast<std::ptrdiff_t>(std::min(before, marks.size()));
        WriteGuidingCsvMarks(outs.Csv->Stream(), std::span(marks.begin(), earlier));
        marks.erase(marks.begin(), earlier);
        // Part of the file's form, like its header: never translated.
        outs.Csv->Stream() << "# start " << run.Starts.size() << " after frame "
                           << run.Starts.back().Frame << "\n";
        startsWritten = run.Starts.size();
      }
      rows.push_back(f);
      if (rows.size() >= 4096) writeRows();
    }
  };
  // What the run adds to the session: a capture when it falls due, the frames' hashes.
  auto before = [&] {
    if (gSignal != 0) throw TInterrupted();
    if (!captured && run.Player.FramesRun() == *o.CaptureAt) {
      captured = true;
      TSessionEvent hold;
      hold.Frame = *o.CaptureAt;
      hold.Action = TSessionAction::Hold;
      if (o.Hold) {
        hold.X = (*o.Hold)[0], hold.Y = (*o.Hold)[1];
      } else if (const auto at = AimAtStar(run.Sim.CameraImage)) {
        hold.X = at->X, hold.Y = at->Y;
      } else {
        hold.X = Numeric(run.Controls, TControl::hold_h);
        hold.Y = Numeric(run.Controls, TControl::hold_v);
        run.Warnings.push_back(
            Say(Tr("no star shows in the camera image after frame %1; the capture is at the hold "
                   "point %2 %3"),
                {Decimal(*o.CaptureAt), Decimal(hold.X), Decimal(hold.Y)}));
      }
      session.Events.push_back(hold);
      TSessionEvent capture;
      capture.Frame = *o.CaptureAt;
      capture.Action = TSessionAction::Capture;
      session.Events.push_back(capture);
      run.Sim.DrawOnlyWhatGuidingReads(!picturesRead);
    }
  };
  std::vector<TFrameCheck> sums;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  TProgress progress(!o.Quiet && (o.Progress || terminal), terminal, asked);
  const auto began = std::chrono::steady_clock::now();
  int signal = 0;
  try {
    run.RunAll(before, [&] {
      follow();
      // Hashes of at most as many frames as a session may hold: later frames replay unchecked.
      if (o.Sums && sums.size() < kSessionCheckCap)
        sums.push_back({run.Player.FramesRun(), PictureSums(run.Sim), 0});
      progress.Frame(run.Player.FramesRun());
    });
    follow();  // a capture after the last frame guides nothing, but a Start may have cleared
  } catch (const TInterrupted&) {
    signal = gSignal;
  } catch (const TSessionMismatch& e) {
    progress.Finish();
    std::fprintf(stderr, "orvilen-run: %s:%lld: %s\n", o.Session.c_str(),
                 static_cast<long long>(e.Line), e.what());
    return kBadInput;
  } catch (const TSessionError& e) {
    progress.Finish();
    // A step that failed first is the cause: a Start that failed leaves the run stopped where
    // the file goes on.
    for (const auto& report : run.Reports)
      std::fprintf(stderr, "orvilen-run: %s\n",
                   Say(Tr("frame %1: %2"), {Decimal(report.Frame), report.Message}).c_str());
    std::fprintf(stderr, "orvilen-run: %s%s\n", replay ? (o.Session + ": ").c_str() : "", e.what());
    return run.Reports.empty() ? kBadInput : kFailed;
  }
  progress.Finish();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  for (const auto& report : run.Reports)
    std::fprintf(stderr, "orvilen-run: %s\n",
                 Say(Tr("frame %1: %2"), {Decimal(report.Frame), report.Message}).c_str());
  for (const auto& warning : run.Warnings)
    std::fprintf(stderr, "orvilen-run: %s\n", Say(Tr("warning: %1"), {warning}).c_str());
  if (signal != 0)
    std::fprintf(stderr, "orvilen-run: %s\n",
                 Say(Tr("interrupted after frame %1 of %2"),
                     {Decimal(run.Player.FramesRun()), Decimal(asked)})
                     .c_str());

  TRunEnd end{run.Player.FramesRun(), asked, signal, seconds};
  if (outs.Csv) {
    writeRows();
    takeMarks();
    WriteGuidingCsvMarks(outs.Csv->Stream(), marks);  // those after the last guided frame
    if (signal != 0) outs.Csv->Stream() << "# interrupted after frame " << end.Frames << "\n";
    outs.Csv->Commit();
  }
  if (outs.Session) {
    // The session as it ran: the frames that ran and the events applied, so that it replays
    // whatever failed or stopped it.
    if (o.Sums) session.Checks = std::move(sums);
    const TSession ran = session.Truncated(end.Frames, run.Player.EventsApplied());
    outs.Session->Open();
    WriteSession(outs.Session->Stream(), ran);
    outs.Session->Commit();
  }
  if (outs.Summary) {
    outs.Summary->Open();
    outs.Summary->Stream() << SummaryText(run, figures, o, end);
    outs.Summary->Commit();
  }
  if (signal != 0) return 128 + signal;
  return run.Reports.empty() ? kRan : kFailed;
}

// A box takes any 64-bit number, as in the window; a value beyond what its reader takes fails
// where the frame reads it, with the window's message.
std::string Range(const TControlDesign&) {
  return Tr("a whole number (64 bits)");
}

// The values of the options, checked: each in its range, given in words when it is not.
void CheckValues(TOptions& o, const CLI::App& app, const std::vector<CLI::Option*>& made) {
  if (!o.Session.empty())
    for (const CLI::Option* option : made)
      if (option->count() > 0)
        throw TBadOption(Say(Tr("%1: a session replays as it was recorded, without run options"),
                             {option->get_name()}));
  for (const TControlDesign& d : ControlDesigns()) {
    const std::string option(d.Option);
    if (option.empty() || app.count(option) == 0) continue;
    const size_t i = static_cast<size_t>(d.Control);
    o.Box[i] = Whole(option, o.BoxText[i], kMin64, kMax64);
  }
  if (app.count("--seed"))
    o.Seed =
        static_cast<uint32_t>(Whole("--seed", o.SeedText, 0, std::numeric_limits<uint32_t>::max()));
  o.Frames = Whole("--frames", o.FramesText, 0, kMax64);
  if (app.count("--capture-at")) o.CaptureAt = Whole("--capture-at", o.CaptureText, 0, o.Frames);
  if (!o.HoldText.empty()) {
    if (!o.CaptureAt) throw TBadOption(Tr("--hold needs --capture-at"));
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(),
                      hi = std::numeric_limits<int32_t>::max();
    o.Hold = std::array<int32_t, 2>{static_cast<int32_t>(Whole("--hold", o.HoldText[0], lo, hi)),
                                    static_cast<int32_t>(Whole("--hold", o.HoldText[1], lo, hi))};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The locale's language for every text below, CLI11's own among them.
  StartTranslation();
  CLI::App app{Tr("Replays an Orvilen session, or runs one from options, without the window.")};
  app.formatter(std::make_shared<TCliFormatter>());
  app.failure_message([](const CLI::App* from, const CLI::Error& e) {
    return std::string("orvilen-run: ") + CliErrorText(*from, e) + "\n" +
           Tr("Run with --help for the options.") + "\n";
  });
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
  app.set_version_flag("--version", std::string("orvilen-run ") + ORVILEN_VERSION,
                       Tr("Display program version information and exit"));
  app.footer(
      Tr("Exit status: 0 the run ran; 1 a step failed as it would in the window (its message and "
         "frame on standard error); 2 bad options or a bad session file; 3 an output could not be "
         "written; 130 and 143 interrupted by SIGINT or SIGTERM (the outputs hold what ran)."));
  TOptions o;
  app.add_option("session", o.Session, Tr("A session file to replay"))
      ->check(CLI::ExistingFile)
      ->type_name("SESSION");
  std::vector<CLI::Option*> made;
  // An option for every box of the table that has one, in the table's order.
  for (const TControlDesign& d : ControlDesigns()) {
    if (d.Option.empty()) continue;
    const std::string help =
        Say(Tr("%1; %2 (default %3)"),
            {Tr(d.Meaning), Range(d), d.Default ? Decimal(*d.Default) : Tr("empty")});
    made.push_back(
        app.add_option(std::string(d.Option), o.BoxText[static_cast<size_t>(d.Control)], help)
            ->type_name("N"));
  }
  made.push_back(app.add_option("--seed", o.SeedText,
                                Tr("The seed Start draws, a whole number from 0 to 4294967295 "
                                   "(default 1)"))
                     ->type_name("N"));
  made.push_back(app.add_option("--frames", o.FramesText,
                                Tr("Frames to run, from 0 to 9223372036854775807 (default 1000)"))
                     ->type_name("N"));
  made.push_back(app.add_option("--capture-at", o.CaptureText,
                                Tr("Capture after this frame, from 0 (before the first) to the "
                                   "number of frames (after the last)"))
                     ->type_name("F"));
  made.push_back(app.add_option("--hold", o.HoldText,
                                Tr("The capture's hold point X Y in the camera image, pixels "
                                   "(«hold_h», «hold_v»; default: the star nearest its middle)"))
                     ->expected(2)
                     ->type_name("X Y"));
  AddLabOptions(app, o.Lab, made);
  app.add_option("--csv", o.Csv,
                 Tr("Write the guiding CSV of every frame of every Start here (- for standard "
                    "output)"))
      ->type_name("FILE");
  app.add_option("--summary", o.Summary,
                 Tr("Write the summary here (default -, standard output; none for none)"))
      ->type_name("FILE");
  app.add_option("--format", o.Format, Tr("The summary as text or json"))
      ->check(CLI::IsMember({"text", "json"}));
  app.add_option("--save-session", o.SaveSession, Tr("Write the session, to open in the window"))
      ->type_name("FILE");
  app.add_flag("--sums", o.Sums,
               Tr("Record the pictures' hashes of every frame (up to 1048576 frames) in the "
                  "saved session"));
  app.add_flag("--no-fps", o.NoFps, Tr("Leave the frames per second out of the text summary"));
  app.add_flag("--draw-all", o.DrawAll,
               Tr("Draw every picture of every frame, as the window does, even when none is "
                  "asked for (slower; the outputs are the same)"));
  auto* progress = app.add_flag("--progress", o.Progress,
                                Tr("Show progress on standard error even when it is not a "
                                   "terminal (runs over a second)"));
  app.add_flag("--quiet", o.Quiet, Tr("Show no progress"))->excludes(progress);
  TOutputs outs;
  try {
    app.parse(argc, argv);
    CheckValues(o, app, made);
    outs = PlanOutputs(o, app);
    o.LabSettings = LabSettingsFromOptions(o.Lab, app);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);  // its message, through the failure message above
    return kBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvilen-run: %s\n%s\n", e.what(), Tr("Run with --help for the options."));
    return kBadInput;
  }
  // A write to a closed pipe is a failed write, reported, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;  // a second one ends it at once
  sigemptyset(&action.sa_mask);
  // A signal ignored when the run began (a background job's SIGINT) stays ignored.
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction was {};
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  try {
    return Run(o, outs);
  } catch (const TWriteFailed& e) {
    for (TOutput* out : outs.All()) out->Abandon();
    std::fprintf(stderr, "orvilen-run: %s\n", e.what());
    return kWriteFailed;
  } catch (const std::exception& e) {
    for (TOutput* out : outs.All()) out->Abandon();
    std::fprintf(stderr, "orvilen-run: %s\n", e.what());
    return kBadInput;
  }
}
