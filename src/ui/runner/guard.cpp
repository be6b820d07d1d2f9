#include "guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace orvilen {

namespace {

bool gBoxOpen = false;
// A frame's error waits for its box until the tick is over.
bool gReportPending = false;
// The message of the last frame error shown, while frames keep failing.
std::optional<QString> gRecurringTickError;

// Remembers the widget that took the current mouse press.  The press also travels up to the
// parents of a widget that ignores it; the first receiver is the one that holds the drag.
class TDragWatch : public QObject {
 public:
  using QObject::QObject;
  QPointer<QWidget> Pressed;
  Qt::MouseButton Button = Qt::NoButton;
  quint64 Timestamp = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      auto* widget = qobject_cast<QWidget*>(watched);
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (widget && (Pressed.isNull() || mouse->timestamp() != Timestamp)) {
        Pressed = widget;
        Button = mouse->button();
        Timestamp = mouse->timestamp();
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) Pressed.clear();
    }
    return false;
  }
};

TDragWatch* gDragWatch = nullptr;

// A drag in progress ends as if the button had been let go far away from every widget, so that
// no click and no zoom step comes of it.
void EndDrag() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (!gDragWatch || gDragWatch->Pressed.isNull()) return;
  QPointer<QWidget> pressed = gDragWatch->Pressed;
  const Qt::MouseButton button = gDragWatch->Button;
  gDragWatch->Pressed.clear();
  const QPointF nowhere(-1e6, -1e6);
  QMouseEvent release(QEvent::MouseButtonRelease, nowhere, nowhere, nowhere, button, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(pressed, &release);
}

// The text of the exception in flight; nothing for a silent one.
std::optional<QString> CurrentMessage() {
  std::optional<std::string> text = CurrentErrorText();
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

}  // namespace

QWidget* MousePressHolder() {
  return gDragWatch ? gDragWatch->Pressed.data() : nullptr;
}

void InstallDragWatch() {
  if (gDragWatch || !qApp) return;
  gDragWatch = new TDragWatch(qApp);
  qApp->installEventFilter(gDragWatch);
}

QString WithFinalPeriod(const QString& message) {
  return QString::fromStdString(WithFinalPeriod(message.toStdString()));
}

bool ErrorBoxOpen() {
  return gBoxOpen || gReportPending;
}

void ForgetRecurringError() {
  gRecurringTickError.reset();
}

bool ReportError(const QString& message) {
  EndDrag();
  if (gBoxOpen) return false;
  gBoxOpen = true;
  struct TBoxClosed {
    ~TBoxClosed() { gBoxOpen = false; }
  } closed;
  // The window the user was in gets the keyboard back afterwards.  Its activation after an
  // earlier box may still be on its way, so the last one known stands in meanwhile.
  static QPointer<QWidget> returnTo;
  if (QWidget* active = QApplication::activeWindow()) returnTo = active;
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = returnTo;
  // On the heap: the parent may go while the box is open (a run goes on behind it).
  auto* box = new QMessageBox(QMessageBox::Critical, kApplicationTitle, WithFinalPeriod(message),
                              QMessageBox::Ok, parent);
  box->setWindowModality(Qt::ApplicationModal);
  QPointer<QMessageBox> alive(box);
  box->exec();
  delete alive.data();
  // Without a window manager to hand it back, the window would stay inactive.
  if (returnTo && returnTo->isVisible() && !QApplication::activeWindow())
    returnTo->activateWindow();
  return true;
}

void Guarded(TEventKind kind, const std::function<void()>& handler,
             const std::function<void()>& after) noexcept {
  try {
    bool failed = false;
    std::optional<QString> message;
    try {
      handler();
    } catch (...) {
      failed = true;
      message = CurrentMessage();
    }
    if (after) {
      try {
        after();
      } catch (...) {
        if (!failed) {
          failed = true;
          message = CurrentMessage();
        }
      }
    }
    if (!failed) {
      if (kind == TEventKind::Tick) gRecurringTickError.reset();
      return;
    }
    if (!message) return;
    if (kind == TEventKind::Tick) {
      // The box opens after the tick has returned: a box opened inside the timer's own tick
      // would hold the timer, and the run goes on behind a box as it does behind any window.
      if (gRecurringTickError == message || ErrorBoxOpen()) return;
      gRecurringTickError = message;
      gReportPending = true;
      EndDrag();
      QMetaObject::invokeMethod(
          qApp,
          [text = *message]() noexcept {
            gReportPending = false;
            try {
              ReportError(text);
            } catch (...) {
            }
          },
          Qt::QueuedConnection);
      return;
    }
    ReportError(*message);
  } catch (...) {
    // The report itself failed (no memory for the box): the program goes on without it.
  }
}

}  // namespace orvilen
