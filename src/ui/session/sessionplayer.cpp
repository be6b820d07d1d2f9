#include "sessionplayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <array>
#include <fstream>

#include "guard.h"
#include "mainform.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/sessionfile.h"
#include "sessionrecorder.h"
#include "spinedit.h"

namespace orvilen {

TWindowPlayer::TWindowPlayer(TMainForm& form, TWindowRecorder& recorder)
    : QObject(&form), Form_(form), Recorder_(recorder) {}

TWindowPlayer::~TWindowPlayer() = default;

bool TWindowPlayer::Open(const QString& path) {
  const std::string name = path.toStdString();
  std::ifstream in(name, std::ios::binary);
  try {
    if (!in) throw TError(name + ": файл не открывается");
    Play(ReadSession(in, name));
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("Сеанс не открыт: %1").arg(QString::fromStdString(e.what())));
    return false;
  }
}

void TWindowPlayer::Play(TSession session) {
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
  Form_.ResetToSession(*Session_);
  // The lab's settings are the session's for its Start, as the headless replay has them; they
  // stay after it, for the record that goes on from it.
  Form_.Simulation().Lab.Settings = Session_->Lab;
  qApp->installEventFilter(this);
  QTimer::singleShot(0, this, [this] { Step(); });
}

TSession TWindowPlayer::SoFar() const {
  if (!Active()) return Recorder_.Session();
  return Session_->Truncated(Player_->FramesRun(), Player_->EventsApplied());
}

bool TWindowPlayer::TakeTick() {
  if (!Active()) return false;
  Step();
  return true;
}

void TWindowPlayer::Step() {
  // A tick that comes while an error box of the replay's input is open waits for the next; so
  // does one while the worker runs what the replay started.
  if (!Active() || InStep_ || WaitsForWorker_) return;
  InStep_ = true;
  struct TLeave {
    bool& Flag;
    ~TLeave() { Flag = false; }
  } leave{InStep_};
  try {
    Applying_ = true;
    const TSessionStep step = Player_->Step(*this);
    Applying_ = false;
    if (!Active()) return;
    switch (step) {
      case TSessionStep::Waits:
        WaitsForWorker_ = true;
        break;
      case TSessionStep::Ran:
        // The events after the last frame, or after a Stop, wait for no tick.
        if (Player_->Done() || !TimerOn() || !Player_->FrameDue())
          QTimer::singleShot(0, this, [this] { Step(); });
        break;
      case TSessionStep::Dropped:
        break;
      case TSessionStep::Stopped:
      case TSessionStep::Ended:
        End();
        // The recorded run ends here; what follows is the user's, from «Запуск».
        if (TimerOn()) Handler([this] { Form_.cxButton2Click(&Form_); });
        break;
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

void TWindowPlayer::WorkerJobEnded() {
  RouteHome();
  if (!Active() || !WaitsForWorker_) return;
  WaitsForWorker_ = false;
  if (Form_.FrameRunner().LastWorkerFrameCancelled()) {
    End();  // Stop cut the job short: what it left is no recorded run
    return;
  }
  try {
    Player_->WorkEnded(*this);
  } catch (const TSessionMismatch& e) {
    Fail(MismatchText(e));
    return;
  }
  // After a Start the events of its frame follow at once, as after a light one; after a frame,
  // as after one that ran here.
  if (!Form_.FrameRunner().LastWorkerJobWasFrame() || Player_->Done() || !TimerOn() ||
      !Player_->FrameDue())
    QTimer::singleShot(0, this, [this] { Step(); });
}

void TWindowPlayer::RouteHome() {
  if (!Typed_ || Form_.FrameRunner().Running()) return;
  Form_.RouteControlsHome();
  Typed_.reset();
}

void TWindowPlayer::UserStop() {
  if (Active() && !Applying_) End();
}

QString TWindowPlayer::MismatchText(const TSessionMismatch& mismatch) {
  // The pictures as the message names them, in kPictures' order.
  static const std::array<QString, kPictureCount> kNamed = {
      QStringLiteral("неба"), QStringLiteral("камеры"), QStringLiteral("объекта")};
  QStringList parts;
  for (const size_t picture : mismatch.Pictures) parts << kNamed[picture];
  return QStringLiteral(
             "Повтор сеанса разошёлся с записью на кадре %1: изображение %2 не то, "
             "что записано. Повтор остановлен")
      .arg(mismatch.Frame)
      .arg(parts.join(QStringLiteral(", ")));
}

void TWindowPlayer::Fail(const QString& message) {
  // The run stops: it must not go on as though it were the recorded one.
  Form_.Simulation().Stop();
  End();
  QTimer::singleShot(0, qApp, [message] { ReportError(message); });
}

void TWindowPlayer::End() {
  if (!Active()) return;
  qApp->removeEventFilter(this);
  TSession replayed = Session_->Truncated(Player_->FramesRun(), Player_->EventsApplied());
  Player_.reset();
  Session_.reset();
  WaitsForWorker_ = false;
  Recorder_.SetReplaySeed(std::nullopt);
  Recorder_.Adopt(std::move(replayed));
  Recorder_.SetPaused(false);
  emit Finished();
}

TFrameSums TWindowPlayer::Sums() {
  return PictureSums(Form_.Simulation());
}

bool TWindowPlayer::TimerOn() const {
  return Form_.FrameTimer().Enabled();
}

bool TWindowPlayer::Working() const {
  return Form_.FrameRunner().Running();
}

bool TWindowPlayer::RunFrame() {
  if (Form_.FrameRunner().Tick()) return true;
  Form_.FrameTimer().TickDropped();
  return false;
}

void TWindowPlayer::Handler(const std::function<void()>& run, bool showImages) {
  const TWindowRecorder::TProgramSet mark(Recorder_);
  if (showImages)
    Guarded(TEventKind::Handler, run, [this] { Form_.UpdateViews(); });
  else
    Guarded(TEventKind::Handler, run);
}

void TWindowPlayer::Start(const TBoxes& boxes, std::optional<uint32_t> seed) {
  TMainForm& f = Form_;
  bool typed = false;
  {
    const TWindowRecorder::TProgramSet mark(Recorder_);
    for (int i = 0; i < kControlCount; ++i) {
      f.Box(static_cast<TControl>(i))->SetValue(boxes.Committed[static_cast<size_t>(i)]);
      typed = typed || boxes.Typed[static_cast<size_t>(i)].has_value();
    }
  }
  Recorder_.SetReplaySeed(seed);
  if (typed) {
    // What was typed and not committed is what Start read: the run reads it from a table, the
    // estimate of its weight and the worker's copy of the boxes too.
    Typed_.emplace();
    for (int i = 0; i < kControlCount; ++i) {
      const auto control = static_cast<TControl>(i);
      SetBox(*Typed_, control, boxes.Committed[static_cast<size_t>(i)]);
      if (const auto& t = boxes.Typed[static_cast<size_t>(i)]) Typed_->Type(control, *t);
    }
    f.RouteControls(*Typed_);
  }
  Handler([&f] { f.cxButton1Click(&f); }, true);
  RouteHome();
}

void TWindowPlayer::Stop() {
  Handler([this] { Form_.cxButton2Click(&Form_); });
}

void TWindowPlayer::Capture(bool click) {
  if (click)
    Handler([this] { Form_.cameraClick(&Form_); });
  else
    Handler([this] { Form_.cxButton7Click(&Form_); });
}

void TWindowPlayer::CommitBox(TControl control, std::optional<int64_t> value) {
  const TWindowRecorder::TProgramSet mark(Recorder_);
  Form_.Box(control)->SetValue(value);
  MarkCommit(Form_.Simulation().Guiding, Form_.Simulation().FrameNumber(), control, Form_);
}

void TWindowPlayer::MoveBar(TScrollBar bar, int32_t position) {
  Handler([this, bar, position] {
    TSimulation& sim = Form_.Simulation();
    sim.ScrollBarChange(bar, position);
    MarkCommit(sim.Guiding, sim.FrameNumber(), BarControl(static_cast<int>(bar)), Form_);
  });
}

void TWindowPlayer::SetHold(int32_t x, int32_t y) {
  const TWindowRecorder::TProgramSet mark(Recorder_);
  Form_.SetValue(TControl::hold_h, x);
  Form_.SetValue(TControl::hold_v, y);
}

void TWindowPlayer::ChangeColours(TColor background, TColor face) {
  const TWindowRecorder::TProgramSet mark(Recorder_);
  Form_.ReplayColours(background, face);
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
      if (!widget || widget->window() != &Form_) break;
      QWidget* stop = Form_.StopButton();
      if (widget == stop || stop->isAncestorOf(widget)) break;
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orvilen
