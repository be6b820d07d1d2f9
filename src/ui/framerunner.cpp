#include "framerunner.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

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

// A copy that lives on by itself.  A pointer event's clone would share its points with the
// device, which Qt goes on updating; these are made afresh from the values.
QEvent* CopyOf(const QEvent* event) {
  if (IsMouse(event->type())) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return new QMouseEvent(mouse->type(), mouse->position(), mouse->scenePosition(),
                           mouse->globalPosition(), mouse->button(), mouse->buttons(),
                           mouse->modifiers(), mouse->pointingDevice());
  }
  if (event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    return new QWheelEvent(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(),
                           wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), wheel->source(),
                           wheel->pointingDevice());
  }
  return event->clone();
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

bool TFrameRunner::Tick() {
  // Ticks that fall due meanwhile are dropped, as behind any long frame; so are those in a modal
  // loop that the waiting input opened (an error box, the About window): a new frame would hold
  // back the rest of that input, a Stop among it too.
  if (Running_ || Replaying_) return false;
  if (NextFrameHeavy())
    RunOnWorker();
  else
    RunHere();
  return true;
}

void TFrameRunner::RunHere() {
  Guarded(TEventKind::Tick, Parts_.Frame, Parts_.ShowImages);
}

void TFrameRunner::RunOnWorker() {
  Snapshot_.Take(*Parts_.Live);
  Parts_.Route->RouteTo(Snapshot_);
  // The views paint their last picture now, before the worker may touch a pixel.
  for (TRasterGate* gate : Parts_.Gates) Leases_.push_back(gate->Lend());
  for (TImageView* view : Parts_.Views) view->setCursor(Qt::BusyCursor);
  Token_ = std::make_unique<TCancelToken>();
  Error_ = nullptr;
  // A click begun before the frame goes on, after it, to the widget that took its press.
  StopPressed_ = false;
  PressedAtReplay_ = nullptr;
  if (GrabbedAfterReplay_) GrabbedAfterReplay_->releaseMouse();
  GrabbedAfterReplay_ = nullptr;
  QWidget* holder = MousePressHolder();
  if (holder && holder->window() == Parts_.Window) {
    if (Parts_.Stop && (holder == Parts_.Stop || Parts_.Stop->isAncestorOf(holder)))
      StopPressed_ = true;
    else
      PressedAtReplay_ = holder;
  }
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
        Leases_.clear();
        for (TImageView* view : Parts_.Views) view->unsetCursor();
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
  Leases_.clear();
  for (TImageView* view : Parts_.Views) view->unsetCursor();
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
    // What the last one posted (a layout opened, closed or dragged, a resize, a queued report)
    // is done by the next one, as between two events of the event loop.
    QCoreApplication::sendPostedEvents();
  }
  Replaying_ = false;
  // A replayed press whose button is still held: the widget keeps the pointer until it is let
  // go, as the window gives a press.
  if (PressedAtReplay_ && QGuiApplication::mouseButtons() != Qt::NoButton) {
    GrabbedAfterReplay_ = PressedAtReplay_;
    GrabbedAfterReplay_->grabMouse();
    qApp->installEventFilter(this);
  }
  PressedAtReplay_ = nullptr;
}

bool TFrameRunner::Waits(QObject* watched, QEvent* event) {
  if (!IsInput(event->type()) || !Parts_.Window) return false;
  auto isStop = [this](const QWidget* w) {
    return w && Parts_.Stop && (w == Parts_.Stop || Parts_.Stop->isAncestorOf(w));
  };
  // A press on Stop goes through, and so does the rest of that click wherever it goes.
  auto mouseWaits = [&](bool onStop) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
      StopPressed_ = onStop;
    if (onStop || StopPressed_) {
      if (event->type() == QEvent::MouseButtonRelease) StopPressed_ = false;
      return false;
    }
    return true;
  };
  const QEvent::Type type = event->type();
  const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
  if (watched == Parts_.Window->windowHandle()) {
    // The window's own input waits whole: replayed to the window, it reaches the widget that is
    // under the pointer or has the focus then, as it would have once the frame had ended.
    if (IsMouse(type)) {
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      return mouseWaits(isStop(Parts_.Window->childAt(at.toPoint())));
    }
    if (key) return !isStop(QApplication::focusWidget());  // Space or Enter on Stop
    return type == QEvent::Wheel;
  }
  // What is sent to a widget itself: focus changes, shortcuts, text of an input method, events
  // made by the program or by tests.
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != Parts_.Window) return false;  // error boxes, the About window
  if (IsMouse(type)) return mouseWaits(isStop(widget));
  if (key) return !isStop(QApplication::focusWidget());
  if (type == QEvent::Shortcut) return !isStop(widget);
  return true;  // focus changes wait with the input that caused them
}

bool TFrameRunner::eventFilter(QObject* watched, QEvent* event) {
  if (!Running_) {
    if (GrabbedAfterReplay_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
      // Let go once this release has reached the widget.
      QTimer::singleShot(0, this, [this, grabbed = GrabbedAfterReplay_] {
        if (grabbed) grabbed->releaseMouse();
        if (!Running_) qApp->removeEventFilter(this);
      });
      GrabbedAfterReplay_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
  }
  if (!Waits(watched, event)) return QObject::eventFilter(watched, event);
  std::shared_ptr<QEvent> copy(CopyOf(event));
  if (Parts_.Window && watched == Parts_.Window->windowHandle()) {
    Waiting_.push_back([this, copy] { ReplayToWindow(copy.get()); });
    return true;
  }
  QPointer<QObject> receiver(watched);
  Waiting_.push_back([receiver, copy] {
    if (receiver) QCoreApplication::sendEvent(receiver, copy.get());
  });
  return true;
}

void TFrameRunner::ReplayToWindow(QEvent* event) {
  QWidget* window = Parts_.Window;
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    QWidget* focus = QApplication::focusWidget();
    QCoreApplication::sendEvent(focus && focus->window() == window ? focus : window, event);
    return;
  }
  // The widget under the pointer now, or the one a press went to for the rest of that click.
  QPointF at;
  Qt::MouseButtons buttons;
  if (type == QEvent::Wheel) {
    at = static_cast<QWheelEvent*>(event)->position();
    buttons = static_cast<QWheelEvent*>(event)->buttons();
  } else {
    at = static_cast<QMouseEvent*>(event)->position();
    buttons = static_cast<QMouseEvent*>(event)->buttons();
  }
  QWidget* target = window->childAt(at.toPoint());
  if (!target) target = window;
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (press && !PressedAtReplay_) {
    PressedAtReplay_ = target;
    // The focus a click gives, as the window gives it to a click that comes at once.
    for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
  } else if (type != QEvent::Wheel && PressedAtReplay_) {
    target = PressedAtReplay_;
  }
  if (type == QEvent::MouseButtonRelease && buttons == Qt::NoButton) PressedAtReplay_ = nullptr;
  if (!target) return;  // the pressed widget is gone
  const QPointF local = target->mapFrom(window, at);
  if (type == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWheelEvent moved(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                      wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                      wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(target, &moved);
    return;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  QMouseEvent moved(type, local, mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                    mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
  QCoreApplication::sendEvent(target, &moved);
}

}  // namespace orvilen
