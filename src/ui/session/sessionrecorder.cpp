#include "sessionrecorder.h"

#include <QSaveFile>
#include <algorithm>
#include <utility>

#include "mainform.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/sessionfile.h"
#include "spinedit.h"

namespace orvilen {

TWindowRecorder::TWindowRecorder(TMainForm& form) : QObject(&form), Form_(form) {
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    connect(form.Box(control), &TSpinEdit::ValueCommitted, this,
            [this, control] { BoxCommitted(control); });
  }
}

void TWindowRecorder::Begin(TColor face) {
  Recorder_.Begin(Form_.Simulation(), Form_, face);
}

uint32_t TWindowRecorder::DrawSeed() {
  const uint32_t seed =
      ReplaySeed_ ? *std::exchange(ReplaySeed_, std::nullopt) : HighResolutionCounter();
  Drawn_ = seed;
  return seed;
}

TWindowRecorder::TStartNote::TStartNote(TWindowRecorder& recorder)
    : Recorder_(recorder), Boxes_(TBoxes::From(recorder.Form_)) {
  Recorder_.Drawn_.reset();
}

TWindowRecorder::TStartNote::~TStartNote() {
  // Whether Start went through or failed: a failed one changed what it did before it failed.
  try {
    Done();
  } catch (...) {
  }
}

void TWindowRecorder::TStartNote::Done() {
  if (std::exchange(Done_, true)) return;
  if (Recorder_.Paused_) return;
  const auto& events = Recorder_.Session().Events;
  const bool first = std::none_of(events.begin(), events.end(), [](const TSessionEvent& e) {
    return e.Action == TSessionAction::Start;
  });
  Recorder_.Recorder_.NoteStart(Boxes_, Recorder_.Drawn_);
  // The session holds one set of lab settings: those its first Start took.  A replay sets them
  // before it begins.
  if (first) Recorder_.Recorder_.SetLab(Recorder_.Form_.Simulation().Lab.RunSettings());
}

void TWindowRecorder::Add(TSessionEvent event) {
  if (Paused_) return;
  Recorder_.Note(std::move(event));
}

void TWindowRecorder::Note(TSessionAction action) {
  TSessionEvent e;
  e.Action = action;
  Add(e);
}

void TWindowRecorder::NoteBar(TScrollBar bar, int32_t position) {
  TSessionEvent e;
  e.Action = TSessionAction::Bar;
  e.Bar = bar;
  e.Position = position;
  Add(e);
}

void TWindowRecorder::NoteHold(int32_t x, int32_t y) {
  if (Paused_) return;
  // The pointer moves often: a hold point right after another in the same frame replaces it.
  if (TSessionEvent* last = Recorder_.LastOfThisFrame();
      last && last->Action == TSessionAction::Hold) {
    last->X = x;
    last->Y = y;
    return;
  }
  TSessionEvent e;
  e.Action = TSessionAction::Hold;
  e.X = x;
  e.Y = y;
  Add(e);
}

void TWindowRecorder::MarkBar(TScrollBar bar) {
  if (Paused_) return;
  MarkCommit(Form_.Simulation().Guiding, Form_.Simulation().FrameNumber(),
             BarControl(static_cast<int>(bar)), Form_);
}

void TWindowRecorder::NoteColours(TColor color, TColor face) {
  TSessionEvent e;
  e.Action = TSessionAction::Background;
  e.Color = color;
  e.Face = face;
  Add(e);
}

void TWindowRecorder::BoxCommitted(TControl control) {
  if (ProgramSets_ > 0 || Paused_) return;
  auto note = [this, control] {
    TSessionEvent e;
    e.Action = TSessionAction::Box;
    e.Control = control;
    // The box as it stands where the commit takes effect: a frame that ran meanwhile has
    // written its own values back.
    e.Value = Form_.Box(control)->Value();
    Add(e);
    MarkCommit(Form_.Simulation().Guiding, Form_.Simulation().FrameNumber(), control, Form_);
  };
  // A frame on the worker read the boxes before the commit: it takes effect after that frame.
  if (Form_.FrameRunner().Running())
    Form_.FrameRunner().Defer(note);
  else
    note();
}

void TWindowRecorder::FrameEnded(bool cancelled) {
  if (Paused_) return;
  if (cancelled) {
    Note(TSessionAction::Cancelled);
    Recorder_.FrameEnded();
    return;
  }
  const TSimulation& sim = Form_.Simulation();
  int64_t pixels = 0;
  for (const TPictureDesign& picture : kPictures)
    pixels += int64_t{(sim.*picture.Image).Width()} * (sim.*picture.Image).Height();
  const auto now = std::chrono::steady_clock::now();
  // Topped up by a share of the time that passed, and never saved up beyond a second's share.
  SumsBudget_ = std::min(
      kSumsShare,
      SumsBudget_ + kSumsShare * std::chrono::duration<double>(now - SumsCheckedAt_).count());
  SumsCheckedAt_ = now;
  if (pixels <= kSummedPixels && SumsBudget_ >= 0 &&
      Recorder_.Session().Checks.size() < MaxSummedFrames_) {
    Recorder_.FrameEnded(sim);
    const auto done = std::chrono::steady_clock::now();
    SumsBudget_ -= std::chrono::duration<double>(done - now).count();
  } else {
    Recorder_.FrameEnded();
  }
}

bool TWindowRecorder::Save(const TSession& session, const QString& path, QString* error) {
  QSaveFile file(path);
  const std::string text = SessionText(session);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace orvilen
