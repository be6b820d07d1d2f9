#include "inputhold.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <utility>

namespace orvilen {
namespace {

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
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
      return true;
    default:
      return false;
  }
}

bool IsMouse(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

bool IsPress(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

// A mouse event at `local`, made afresh from the values: a clone would share its points with the
// device, which Qt goes on updating.
std::shared_ptr<QMouseEvent> MouseAt(const QMouseEvent& event, QPointF local) {
  return std::make_shared<QMouseEvent>(event.type(), local, event.scenePosition(),
                                       event.globalPosition(), event.button(), event.buttons(),
                                       event.modifiers(), event.pointingDevice());
}

// The widget that a press of the window gives the focus to, as Qt gives it: the first one up
// from `target` that takes the focus that way, unless one on the way has it already.
QWidget* FocusOfPress(QWidget* target, Qt::FocusPolicy policy, const QWidget* focus) {
  for (QWidget* w = target; w; w = w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & policy) == policy) return w;
    if (w->isWindow()) break;
    QWidget* proxy = w->focusProxy() ? w->focusProxy() : w;
    if (proxy == focus) break;
  }
  return nullptr;
}

QWidget* DeepestProxy(QWidget* widget) {
  while (widget && widget->focusProxy()) widget = widget->focusProxy();
  return widget;
}

// Where Tab (forward) or Backtab takes the focus from `from`, as Qt's own walk of the focus chain
// does; `from` itself when nothing else takes it.
QWidget* TabFrom(QWidget* window, QWidget* from, bool forward) {
  const Qt::FocusPolicy flag =
      QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls
          ? Qt::TabFocus
          : Qt::StrongFocus;
  QWidget* start = from ? from : window;
  QWidget* found = start;
  for (QWidget* test = start->nextInFocusChain(); test && test != start;
       test = test->nextInFocusChain()) {
    QWidget* proxy = test->focusProxy() ? DeepestProxy(test) : nullptr;
    const bool takes = ((proxy ? proxy : test)->focusPolicy() & flag) == flag;
    const bool composite =
        proxy && (forward ? proxy->isAncestorOf(test) : test->isAncestorOf(proxy));
    if (takes && !composite && test->isVisibleTo(window) && test->isEnabled() &&
        test->window() == window && proxy != start) {
      found = test;
      if (forward) break;
    }
  }
  return DeepestProxy(found);
}

// A wheel turn sent as the window sends it: up from the widget under the pointer until one takes
// it.  Qt does this only for the window's own events.
void SendWheel(QWidget* target, QPointF local, const QWheelEvent& event) {
  for (QWidget* w = target; w; w = w->parentWidget()) {
    QWheelEvent moved(local, event.globalPosition(), event.pixelDelta(), event.angleDelta(),
                      event.buttons(), event.modifiers(), event.phase(), event.inverted(),
                      event.source(), event.pointingDevice());
    QCoreApplication::sendEvent(w, &moved);
    if (moved.isAccepted() || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation)) return;
    local += w->pos();
  }
}

}  // namespace

TInputHold::TInputHold(TParts parts, QObject* parent)
    : QObject(parent), Parts_(std::move(parts)), Close_(Parts_.Window, [this] { CloseAsked(); }) {
  // Whatever modal window is up, the one the waiting input opened or the error box of a job
  // that ended, the desktop's close ends the program.
  Close_.Watch(true);
}

TInputHold::~TInputHold() {
  Watch(false);
}

void TInputHold::Watch(bool on) {
  if (on == Watching_ || !qApp) return;
  Watching_ = on;
  if (on)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

bool TInputHold::IsPassThrough(const QWidget* widget) const {
  return widget && Parts_.PassThrough &&
         (widget == Parts_.PassThrough || Parts_.PassThrough->isAncestorOf(widget));
}

void TInputHold::Begin() {
  QWidget* window = Parts_.Window;
  Holding_ = true;
  FocusAtBegin_ = window->focusWidget();
  if (GrabbedAfterReplay_) GrabbedAfterReplay_->releaseMouse();
  GrabbedAfterReplay_ = nullptr;
  // Input still waiting from the last hold goes on with the focus and the click it left.
  if (Steps_.empty()) {
    Focus_ = FocusAtBegin_;
    PassPressed_ = false;
    PressTarget_ = nullptr;
    QWidget* holder = Parts_.PressHolder ? Parts_.PressHolder() : nullptr;
    if (holder && holder->window() == window) {
      if (IsPassThrough(holder))
        PassPressed_ = true;
      else
        PressTarget_ = holder;
    }
  }
  Watch(true);
}

void TInputHold::Defer(std::function<void()> step) {
  Steps_.push_back(std::move(step));
  // A step made again found a job running with no hold (none should): what follows waits for
  // it too, instead of being made again and again until the job ends.
  if (Replaying_ && !Holding_) Begin();
}

void TInputHold::Drop() {
  Holding_ = false;
  Steps_.clear();
  PressTarget_ = nullptr;
  PassPressed_ = false;
  if (!GrabbedAfterReplay_) Watch(false);
}

void TInputHold::Release() {
  if (!Holding_ && Steps_.empty()) return;
  // The focus that went elsewhere at once comes back unseen, for the steps to move it in order.
  Restoring_ = true;
  if (FocusAtBegin_ && Parts_.Window->focusWidget() != FocusAtBegin_)
    FocusAtBegin_->setFocus(Qt::OtherFocusReason);
  Restoring_ = false;
  Holding_ = false;
  Watch(false);
  PressedAtReplay_ = nullptr;
  Replaying_ = true;
  while (!Holding_ && !Steps_.empty()) {
    std::function<void()> next = std::move(Steps_.front());
    Steps_.pop_front();
    next();
    // What the last one posted (a layout opened, closed or dragged, a resize, a queued report)
    // is done by the next one, as between two events of the event loop.
    QCoreApplication::sendPostedEvents();
  }
  Replaying_ = false;
  if (Holding_) return;
  // A replayed press whose button is still held: the widget keeps the pointer until it is let
  // go, as the window gives a press.
  if (PressedAtReplay_ && QGuiApplication::mouseButtons() != Qt::NoButton) {
    GrabbedAfterReplay_ = PressedAtReplay_;
    GrabbedAfterReplay_->grabMouse();
    Watch(true);
  }
  PressedAtReplay_ = nullptr;
}

void TInputHold::CloseAsked() {
  Steps_.clear();
  QTimer::singleShot(0, Parts_.Window, [window = Parts_.Window] {
    // A few at most: the one a step opened, and an error box over it.
    for (int i = 0; i < 8; ++i) {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == window) break;
      modal->close();
    }
    window->close();
  });
}

void TInputHold::Activate() {
  QWidget* window = Parts_.Window;
  // After a modal window that a step opened, the window is not active yet: its focused widget
  // would not see the focus move, nor QApplication name it.
  if (window->isVisible() && !QApplication::activeModalWidget() &&
      !QApplication::activePopupWidget() && QApplication::activeWindow() != window)
    QApplication::setActiveWindow(window);
}

bool TInputHold::PassesMouse(QEvent* event, bool onPassThrough) {
  // A press on the pass-through goes through, and so does the rest of that click wherever it
  // goes.
  if (IsPress(event->type())) PassPressed_ = onPassThrough;
  if (onPassThrough || PassPressed_) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
      PassPressed_ = false;
    return true;
  }
  return false;
}

void TInputHold::HoldWindowMouse(QMouseEvent* event) {
  QWidget* window = Parts_.Window;
  const QEvent::Type type = event->type();
  const QPointF at = event->position();
  QWidget* focus = nullptr;
  QWidget* target = PressTarget_;
  if (!target) {
    target = window->childAt(at.toPoint());
    if (!target) target = window;
    if (IsPress(type)) {
      PressTarget_ = target;
      focus = FocusOfPress(target, Qt::ClickFocus, Focus_);
      if (focus) Focus_ = focus;
    }
  }
  const bool ends = type == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton;
  if (ends) PressTarget_ = nullptr;
  auto copy = MouseAt(*event, target->mapFrom(window, at));
  Steps_.push_back(
      [this, target = QPointer<QWidget>(target), focus = QPointer<QWidget>(focus), copy, ends] {
        if (!target) return;  // gone meanwhile
        Activate();
        if (IsPress(copy->type())) {
          PressedAtReplay_ = target;
          // The focus a click gives, as the window gives it to a click that comes at once.
          if (focus) focus->setFocus(Qt::MouseFocusReason);
        }
        if (ends) PressedAtReplay_ = nullptr;
        QCoreApplication::sendEvent(target, copy.get());
      });
}

void TInputHold::HoldWindowWheel(QWheelEvent* event) {
  QWidget* window = Parts_.Window;
  const QPointF at = event->position();
  QWidget* target = window->childAt(at.toPoint());
  if (!target) target = window;
  QWidget* focus = FocusOfPress(target, Qt::WheelFocus, Focus_);
  if (focus) Focus_ = focus;
  auto copy = std::shared_ptr<QWheelEvent>(static_cast<QWheelEvent*>(event->clone()));
  const QPointF local = target->mapFrom(window, at);
  Steps_.push_back(
      [this, target = QPointer<QWidget>(target), focus = QPointer<QWidget>(focus), copy, local] {
        if (!target) return;
        Activate();
        if (focus) focus->setFocus(Qt::MouseFocusReason);
        SendWheel(target, local, *copy);
      });
}

void TInputHold::HoldWindowKey(QEvent* event) {
  QWidget* window = Parts_.Window;
  QWidget* target = Focus_ && Focus_->window() == window ? Focus_.data() : window;
  std::shared_ptr<QEvent> copy(event->clone());
  Steps_.push_back([this, target = QPointer<QWidget>(target), copy] {
    if (!target) return;
    Activate();
    // The key acts from its widget: Tab, for one, moves on from the focused widget.
    if (target != Parts_.Window && Parts_.Window->focusWidget() != target &&
        target->focusPolicy() != Qt::NoFocus)
      target->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(target, copy.get());
  });
  if (event->type() != QEvent::KeyPress) return;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return;
  if (key->key() == Qt::Key_Backtab ||
      (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
    Focus_ = TabFrom(window, target, false);
  else if (key->key() == Qt::Key_Tab)
    Focus_ = TabFrom(window, target, true);
}

bool TInputHold::Hold(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (!IsInput(type)) return false;
  QWidget* window = Parts_.Window;
  const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
  if (watched == window->windowHandle()) {
    // The window's own input: to the widget under the pointer or holding the click, keys to the
    // focus that the input before them leaves.
    if (IsMouse(type)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool onPass =
          !PressTarget_ && IsPassThrough(window->childAt(mouse->position().toPoint()));
      if (PassesMouse(event, onPass)) return false;
      HoldWindowMouse(mouse);
      return true;
    }
    if (type == QEvent::Wheel) {
      HoldWindowWheel(static_cast<QWheelEvent*>(event));
      return true;
    }
    if (key) {
      if (IsPassThrough(Focus_)) {
        // Space or Enter on Stop, which has the focus as the waiting input leaves it.
        std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(Focus_, copy.get());
        return true;
      }
      HoldWindowKey(event);
      return true;
    }
    // Touch, tablet, drops: to the window again, which hands them on then.
    std::shared_ptr<QEvent> copy(event->clone());
    Steps_.push_back([this, copy] {
      Activate();
      if (QWindow* handle = Parts_.Window->windowHandle())
        QCoreApplication::sendEvent(handle, copy.get());
    });
    return true;
  }
  // What is sent to a widget itself: focus changes, shortcuts, text of an input method, events
  // made by the program or by tests.
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != window) return false;  // error boxes, the About window, the graph
  if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // A menu takes the focus for a moment and gives it back; the window comes and goes.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    if (type == QEvent::FocusIn && !Restoring_ && widget != Focus_) {
      Focus_ = widget;
      Steps_.push_back([this, widget = QPointer<QWidget>(widget), reason] {
        Activate();
        if (widget) widget->setFocus(reason);
      });
    }
    return true;
  }
  if (IsMouse(type)) {
    if (PassesMouse(event, IsPassThrough(widget))) return false;
    auto copy =
        MouseAt(*static_cast<QMouseEvent*>(event), static_cast<QMouseEvent*>(event)->position());
    Steps_.push_back([this, receiver = QPointer<QWidget>(widget), copy] {
      if (!receiver) return;
      Activate();
      QCoreApplication::sendEvent(receiver, copy.get());
    });
    return true;
  }
  if ((key || type == QEvent::Shortcut) && IsPassThrough(widget)) return false;
  std::shared_ptr<QEvent> copy(event->clone());
  Steps_.push_back([this, receiver = QPointer<QWidget>(widget), copy] {
    if (!receiver) return;
    Activate();
    QCoreApplication::sendEvent(receiver, copy.get());
  });
  return true;
}

bool TInputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!Holding_) {
    if (GrabbedAfterReplay_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
      // Let go once this release has reached the widget.
      QTimer::singleShot(0, this, [this, grabbed = GrabbedAfterReplay_] {
        if (grabbed) grabbed->releaseMouse();
        if (!Holding_) Watch(false);
      });
      GrabbedAfterReplay_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
  }
  if (Hold(watched, event)) return true;
  return QObject::eventFilter(watched, event);
}

}  // namespace orvilen
