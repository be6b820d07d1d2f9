#include "framerunner.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "guard.h"
#include "imageview.h"

namespace orvilen {
namespace {

// Posted by the worker as its last act; the runner joins it before anything else, so all the
// frame did is seen by the user-interface thread from then on.
const QEvent::Type kWorkerDone = static_cast<QEvent::Type>(QEvent::registerEventType());

// The input that changes what the window does; paints, resizes, the desktop's ping and the
// window's close are not among them.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      return true;
    default:
      return false;
  }
}

bool IsMouse(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

}  // namespace

TFrameRunner::TFrameRunner(TParts parts, QObject* parent)
    : QObject(parent), Parts_(std::move(parts)) {
  TitleTimer_.setSingleShot(true);
  TitleTimer_.setInterval(kTitleAfter);
  connect(&TitleTimer_, &QTimer::timeout, this, [this] {
    if (!Running_ || !Parts_.Window) return;
    Title_ = Parts_.Window->windowTitle();
    TitleChanged_ = true;
    Parts_.Window->setWindowTitle(BusyTitle(Title_));
  });
}

TFrameRunner::~TFrameRunner() {
  CancelAndWait();
}

QString TFrameRunner::BusyTitle(const QString& title) {
  return title + QStringLiteral(" — Кадр рисуется… (Стоп — прервать)");
}

bool TFrameRunner::NextFrameHeavy() const {
  return Parts_.Simulation->FrameWork() >= kHeavyWork;
}

void TFrameRunner::Tick() {
  // Ticks that fall due meanwhile are dropped, as behind any long frame; so are those in a modal
  // loop that the waiting input opened (an error box, the About window): a new frame would hold
  // back the rest of that input, a Stop among it too.
  if (Running_ || Replaying_) return;
  if (NextFrameHeavy())
    RunOnWorker();
  else
    RunHere();
}

void TFrameRunner::RunHere() {
  Guarded(TEventKind::Tick, Parts_.Frame, Parts_.ShowImages);
}

void TFrameRunner::RunOnWorker() {
  Snapshot_.Take(*Parts_.Live);
  Parts_.Route->RouteTo(Snapshot_);
  // The views paint their last picture now, before the worker may touch a pixel.
  for (TImageView* view : Parts_.Views) {
    view->SetHeld(true);
    view->setCursor(Qt::BusyCursor);
  }
  Token_ = std::make_unique<TCancelToken>();
  Error_ = nullptr;
  StopPressed_ = false;
  Running_ = true;
  qApp->installEventFilter(this);
  TitleTimer_.start();
  // Made here, not on the worker: the application's event filters read it before the join.
  auto* done = new QEvent(kWorkerDone);
  Worker_ = std::thread([this, token = Token_.get(), done] {
    {
      TCancelScope scope(*token);
      try {
        Parts_.Frame();
      } catch (...) {
        Error_ = std::current_exception();
      }
    }
    QCoreApplication::postEvent(this, done);
  });
}

void TFrameRunner::Cancel() {
  if (Running_) Token_->Cancel();
}

void TFrameRunner::customEvent(QEvent*) {
  // The only event posted here is the worker's; it is not read before the join.
  if (Running_) Finish();
}

void TFrameRunner::EndWorkerFrame() {
  Worker_.join();
  Running_ = false;
  qApp->removeEventFilter(this);
  TitleTimer_.stop();
  if (TitleChanged_ && Parts_.Window) Parts_.Window->setWindowTitle(Title_);
  TitleChanged_ = false;
  Parts_.Route->RouteTo(*Parts_.Live);
  ++WorkerFrames_;
}

void TFrameRunner::Finish() {
  EndWorkerFrame();
  std::exception_ptr error = std::exchange(Error_, nullptr);
  LastCancelled_ = false;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const TCancelled&) {
      LastCancelled_ = true;
    } catch (...) {
    }
  }
  // As a frame in the tick: its sets, then its error, with the views shown in any case.
  Guarded(
      TEventKind::Tick,
      [&] {
        Snapshot_.WriteBack(*Parts_.Live);
        if (error) std::rethrow_exception(error);
      },
      [&] {
        for (TImageView* view : Parts_.Views) {
          view->SetHeld(false);
          view->unsetCursor();
        }
        Parts_.ShowImages();
      });
  emit WorkerFrameEnded();
  Replay();
}

void TFrameRunner::CancelAndWait() {
  if (!Running_) return;
  Token_->Cancel();
  EndWorkerFrame();
  Snapshot_.Take(*Parts_.Live);  // forgets the frame's sets
  for (TImageView* view : Parts_.Views) {
    view->SetHeld(false);
    view->unsetCursor();
  }
  Waiting_.clear();
}

void TFrameRunner::Defer(std::function<void()> handler) {
  Waiting_.push_back(std::move(handler));
}

void TFrameRunner::Replay() {
  // In the order it came; a handler that throws reports it in its own guard.
  Replaying_ = true;
  while (!Waiting_.empty()) {
    std::function<void()> next = std::move(Waiting_.front());
    Waiting_.pop_front();
    next();
  }
  Replaying_ = false;
}

bool TFrameRunner::Waits(QObject* watched, QEvent* event) {
  if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != Parts_.Window) return false;  // error boxes, the About window
  auto isStop = [this](const QWidget* w) {
    return w && Parts_.Stop && (w == Parts_.Stop || Parts_.Stop->isAncestorOf(w));
  };
  if (IsMouse(event->type())) {
    const bool onStop = isStop(widget);
    // A press on Stop goes through, and so does the rest of that click wherever it goes.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
      StopPressed_ = onStop;
    if (onStop || StopPressed_) {
      if (event->type() == QEvent::MouseButtonRelease) StopPressed_ = false;
      return false;
    }
    return true;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // The keys that press Stop while it has the focus, also on their way up to the window.
      return !isStop(QApplication::focusWidget());
    case QEvent::Shortcut:
      return !isStop(widget);
    default:
      return true;  // focus changes wait with the input that caused them
  }
}

bool TFrameRunner::eventFilter(QObject* watched, QEvent* event) {
  if (!Running_ || !Waits(watched, event)) return QObject::eventFilter(watched, event);
  QPointer<QObject> receiver(watched);
  std::shared_ptr<QEvent> copy(event->clone());
  Waiting_.push_back([receiver, copy] {
    if (receiver) QCoreApplication::sendEvent(receiver, copy.get());
  });
  return true;
}

}  // namespace orvilen
