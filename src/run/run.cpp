// orvilen-run's run: the session replayed frame by frame, its CSV streamed, its outputs written.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "lab/labsummary.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/runfigures.h"
#include "orvilen/sessionfile.h"
#include "runner.h"

namespace orvilen::run {

namespace {

volatile std::sig_atomic_t gSignal = 0;

struct TInterrupted {};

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

}  // namespace

extern "C" void OnSignal(int signal) {
  gSignal = signal;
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

}  // namespace orvilen::run
