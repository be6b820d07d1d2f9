/*
 * Drives a TSessionPlayer against the live window. Play puts the window into the session's
 * starting state, then Step applies the events that are due and runs one frame at a time, and End
 * hands the replayed part to the recorder. Steps come from the frame timer through TakeTick, or
 * from zero-delay single shots where no tick may come. A frame that goes to the worker holds
 * further steps back until WorkerFrameEnded. Player_ being set is what marks a replay as active.
 */
#include "sessionplayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <fstream>

#include "guard.h"
#include "mainform.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/sessionfile.h"
#include "sessionrecorder.h"
#include "spinedit.h"
#include "ui_mainform.h"

namespace orvilen {

TWindowPlayer::TWindowPlayer(TMainForm& form, TWindowRecorder& recorder)
    : QObject(&form), Form_(form), Recorder_(recorder) {}

TWindowPlayer::~TWindowPlayer() = default;

bool TWindowPlayer::Open(const QString& path) {
  const std::string name = path.toStdString();
  std::ifstream in(name, std::ios::binary);
  try {
    if (!in) throw TError(name + ": файл не открывается");
    // ReadSession returns before Play is entered, so a file that does not parse leaves the window
    // and a replay already running as they were.
    Play(ReadSession(in, name));
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("Сеанс не открыт: %1").arg(QString::fromStdString(e.what())));
    return false;
  }
}

void TWindowPlayer::Play(TSession session) {
  // Ends the old replay before the pause below, because End switches the recorder on again.
  if (Active()) End();
  Recorder_.SetPaused(true);
  Session_ = std::make_unique<TSession>(std::move(session));
  Player_ = std::make_unique<TSessionPlayer>(*Session_);
  WaitsForWorker_ = false;
  {
    const TWindowRecorder::TProgramSet mark(Recorder_);
    for (int i = 0; i < kControlCount; ++i)
      Form_.Box(static_cast<TControl>(i))
          ->SetValue(Session_->Boxes.Committed[static_cast<size_t>(i)]);
  }
  ResetToSession(*Session_, Form_.Simulation_, Form_.Timer_);
  // The lab's settings are the session's for its Start, as the headless replay has them; they
  // stay after it, for the record that goes on from it.
  Form_.Simulation_.Lab.Settings = Session_->Lab;
  Form_.Face_ = Session_->Face;
  Form_.UpdateViews();
  qApp->installEventFilter(this);
  // The first step cannot rely on a tick: the timer may be off until the session's Start has been
  // applied.
  QTimer::singleShot(0, this, [this] { Step(); });
}

TSession TWindowPlayer::SoFar() const {
  if (!Active()) return Recorder_.Session();
  return Session_->Truncated(Player_->FramesRun(), Player_->EventsApplied());
}

bool TWindowPlayer::TakeTick() {
  if (!Active()) return false;
  Step();
  // True even when Step returned at once, so that the window runs no frame of its own on this
  // tick.
  return true;
}

void TWindowPlayer::Step() {
  // A tick that comes while an error box of the replay's input is open waits for the next.
  if (!Active() || InStep_ || WaitsForWorker_) return;
  InStep_ = true;
  // Clears InStep_ on each way out. It lives outside the try, so the flag is still set while the
  // catch blocks run.
  struct TLeave {
    bool& Flag;
    ~TLeave() { Flag = false; }
  } leave{InStep_};
  try {
    // While this is set UserStop does nothing, so a replayed Stop is not taken for the user's. An
    // exception skips the reset below, hence the resets in the catch blocks.
    Applying_ = true;
    Player_->ApplyDue(*this);
    Applying_ = false;
    if (!Active()) return;
    if (!Player_->FrameDue()) {
      // End comes before the click: by then the recorder is no longer paused, and UserStop finds
      // no replay to end.
      End();
      // The recorded run ends here; what follows is the user's, from «Запуск».
      if (Form_.Timer_.Enabled())
        Guarded(TEventKind::Handler, [this] { Form_.cxButton2Click(Form_.Ui_->cxButton2); });
      return;
    }
    if (!Form_.Timer_.Enabled())
      throw TSessionError(0, Player_->FramesRun() + 1, "the run is stopped where a frame follows");
    if (Form_.Runner_->Tick()) {
      if (Form_.Runner_->Running())
        WaitsForWorker_ = true;
      else
        FrameDone();
    } else {
      // FrameEnded was not called, so the same frame stays due and the next tick tries it again.
      Form_.Timer_.TickDropped();
    }
  } catch (const TSessionMismatch& e) {
    Applying_ = false;
    Fail(MismatchText(e));
  } catch (const TSessionError& e) {
    Applying_ = false;
    Fail(QStringLiteral("Сеанс нельзя повторить дальше кадра %1: %2")
             .arg(Player_ ? Player_->FramesRun() : 0)
             .arg(QString::fromStdString(e.what())));
  }
}

void TWindowPlayer::WorkerFrameEnded() {
  // A worker frame that the replay did not start, such as one still running when Play was called,
  // must not count as a replayed one.
  if (!Active() || !WaitsForWorker_) return;
  WaitsForWorker_ = false;
  if (Form_.Runner_->LastWorkerFrameCancelled()) {
    End();  // Stop cut the frame short: what it left is no recorded run
    return;
  }
  // This call does not come through Step, so a mismatch has to be caught here as well.
  try {
    FrameDone();
  } catch (const TSessionMismatch& e) {
    Fail(MismatchText(e));
  }
}

// Both callers catch the mismatch this may throw. The next step is posted, not called: inside
// Step, InStep_ is still set and a direct call would return at once.
void TWindowPlayer::FrameDone() {
  Player_->FrameEnded(*this);
  // The events after the last frame, or after a Stop, wait for no tick.
  if (Player_->Done() || !Form_.Timer_.Enabled() || !Player_->FrameDue())
    QTimer::singleShot(0, this, [this] { Step(); });
}

void TWindowPlayer::UserStop() {
  if (Active() && !Applying_) End();
}

QString TWindowPlayer::MismatchText(const TSessionMismatch& mismatch) {
  // Which may name several pictures: one with "object" and "sky" in it gives «неба, объекта», in
  // the order of the tests below.
  QStringList parts;
  if (mismatch.Which.find("sky") != std::string::npos) parts << QStringLiteral("неба");
  if (mismatch.Which.find("camera") != std::string::npos) parts << QStringLiteral("камеры");
  if (mismatch.Which.find("object") != std::string::npos) parts << QStringLiteral("объекта");
  return QStringLiteral(
             "Повтор сеанса разошёлся с записью на кадре %1: изображение %2 не то, "
             "что записано. Повтор остановлен")
      .arg(mismatch.Frame)
      .arg(parts.join(QStringLiteral(", ")));
}

void TWindowPlayer::Fail(const QString& message) {
  // The run stops: it must not go on as though it were the recorded one.
  Form_.Simulation_.Stop();
  End();
  // The box opens from the event loop, once Step has unwound and cleared InStep_. The message is
  // captured by value because the parameter is gone by then.
  QTimer::singleShot(0, qApp, [message] { ReportError(message); });
}

void TWindowPlayer::End() {
  if (!Active()) return;
  qApp->removeEventFilter(this);
  // Must be taken before the resets below. A replay ended after 40 of 100 frames leaves a record
  // of 40.
  TSession replayed = Session_->Truncated(Player_->FramesRun(), Player_->EventsApplied());
  Player_.reset();
  Session_.reset();
  // A seed that no Start has drawn would otherwise go to the user's next Start.
  Recorder_.SetReplaySeed(std::nullopt);
  // Adopted before the pause is lifted, so that new input is added after the replayed part.
  Recorder_.Adopt(std::move(replayed));
  Recorder_.SetPaused(false);
  // Emitted last: a slot already sees Active() false and the recorder running.
  emit Finished();
}

TFrameSums TWindowPlayer::Sums() {
  return PictureSums(Form_.Simulation_);
}

void TWindowPlayer::Apply(const TSessionEvent& e) {
  TMainForm& f = Form_;
  const TWindowRecorder::TProgramSet mark(Recorder_);
  auto handler = [&](const std::function<void()>& run, bool showImages = false) {
    if (showImages)
      Guarded(TEventKind::Handler, run, [&f] { f.UpdateViews(); });
    else
      Guarded(TEventKind::Handler, run);
  };
  switch (e.Action) {
    case TSessionAction::Start: {
      bool typed = false;
      for (int i = 0; i < kControlCount; ++i) {
        f.Box(static_cast<TControl>(i))->SetValue(e.Boxes.Committed[static_cast<size_t>(i)]);
        typed = typed || e.Boxes.Typed[static_cast<size_t>(i)].has_value();
      }
      // Set before the click, since DrawSeed hands it out once in place of the counter.
      Recorder_.SetReplaySeed(e.Seed);
      if (!typed) {
        handler([&f] { f.cxButton1Click(f.Ui_->cxButton1); }, true);
        break;
      }
      // What was typed and not committed is what Start read: the run reads it from a table.
      TControlTable table;
      for (int i = 0; i < kControlCount; ++i) {
        const auto control = static_cast<TControl>(i);
        SetBox(table, control, e.Boxes.Committed[static_cast<size_t>(i)]);
        // A box committed at 5 with 50 typed shows 5 in the window, while the table holds both.
        if (const auto& t = e.Boxes.Typed[static_cast<size_t>(i)]) table.Type(control, *t);
      }
      f.Route_.RouteTo(table);
      handler([&f] { f.cxButton1Click(f.Ui_->cxButton1); }, true);
      // The table is local to this case, so the route goes back to the form before it is
      // destroyed.
      f.Route_.RouteTo(f);
      break;
    }
    case TSessionAction::Stop:
      handler([&f] { f.cxButton2Click(f.Ui_->cxButton2); });
      break;
    case TSessionAction::Capture:
      handler([&f] { f.cxButton7Click(f.Ui_->cxButton7); });
      break;
    case TSessionAction::Click:
      handler([&f] { f.cameraClick(f.Ui_->camera); });
      break;
    case TSessionAction::Box:
      f.Box(e.Control)->SetValue(e.Value);
      // Marked by hand, because the recorder's BoxCommitted returns early during a replay.
      MarkCommit(f.Simulation_.Guiding, f.Simulation_.FrameNumber, e.Control, f);
      break;
    case TSessionAction::Bar:
      handler([&f, &e] {
        f.Simulation_.ScrollBarChange(e.Bar, e.Position);
        // In the same guarded call as the change, so a change that throws leaves no mark.
        MarkCommit(f.Simulation_.Guiding, f.Simulation_.FrameNumber,
                   BarControl(static_cast<int>(e.Bar)), f);
      });
      break;
    case TSessionAction::Hold:
      f.SetValue(TControl::hold_h, e.X);
      f.SetValue(TControl::hold_v, e.Y);
      break;
    case TSessionAction::Background:
      f.Simulation_.Background = e.Color;
      // Needs the old face as well as the new one, so Face_ is updated only afterwards.
      ChangeFace(f.Simulation_, f.Face_, e.Face);
      f.Face_ = e.Face;
      f.UpdateViews();
      break;
    case TSessionAction::Cancelled:
      break;
  }
}

bool TWindowPlayer::eventFilter(QObject* watched, QEvent* event) {
  // The window is the replay's: only «Стоп» takes the user's input.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride: {
      auto* widget = qobject_cast<QWidget*>(watched);
      // Objects that are not widgets pass, and so do other windows, so an error box can still be
      // answered.
      if (!widget || widget->window() != &Form_) break;
      QWidget* stop = Form_.Ui_->cxButton2;
      if (widget == stop || stop->isAncestorOf(widget)) break;
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orvilen
