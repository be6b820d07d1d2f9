#pragma once

// What orvilen-run's files share: its exit codes, its options, the run with its bookkeeping, what
// the run ended at, and its outputs.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "labopts.h"
#include "orvilen/controls.h"
#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/runfigures.h"
#include "orvilen/session.h"
#include "output.h"
#include "texts.h"

namespace orvilen::run {

// The exit statuses, as the head of main.cpp says them.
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

// A whole number in digits, as every text shows it.
std::string Decimal(int64_t v);

// A run made from the options: the window's defaults with the values given, Start at once with
// the seed, and a capture after the given frame at the hold point, or at the star nearest the
// camera image's middle when no point is given.
TSession SessionFromOptions(const TOptions& o);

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

// Notes SIGINT or SIGTERM for the run, which stops before its next frame.
extern "C" void OnSignal(int signal);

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
                        Numeric(Controls, TControl::hold_v), Sim.StarHolded()});
    if (!Sim.StarHolded())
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

struct TRunEnd {
  int64_t Frames = 0;  // frames that ran
  int64_t Asked = 0;   // frames the session or the options asked for
  int Signal = 0;      // what interrupted it, 0 when nothing did
  double Seconds = 0;
};

// The summary of the run, as --format asks: text, or JSON on one line.
std::string SummaryText(const TRunnerRun& run, const TRunFigures& f, const TOptions& o,
                        const TRunEnd& end);

// The settings line: everything that made the run, so that the CSV alone can make it again.
std::vector<TGuidingSetting> CsvSettings(const TOptions& o, const TSession& session, bool replay);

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
TOutputs PlanOutputs(const TOptions& o, const CLI::App& app);

// Runs the session the options name or make, writing the outputs; the exit status.
int Run(const TOptions& o, TOutputs& outs);

// A box takes any 64-bit number, as in the window; a value beyond what its reader takes fails
// where the frame reads it, with the window's message.
std::string Range(const TControlDesign&);

// The values of the options, checked: each in its range, given in words when it is not.
void CheckValues(TOptions& o, const CLI::App& app, const std::vector<CLI::Option*>& made);

}  // namespace orvilen::run
