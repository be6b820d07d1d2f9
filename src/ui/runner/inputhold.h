#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

#include "closewatch.h"

class QEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace orvilen {

// The window's input while a job runs on the worker: it waits, and goes on, in the order it came,
// once the job has ended, each event to the widget it was meant for when it was made (under the
// pointer, holding the click, or with the focus as the input before it leaves the focus), however
// the job ends and whatever opens meanwhile.  The input of one widget, the Stop button, never
// waits; nor do paints, resizes, the desktop's ping, the window's close, and other windows.
//
// While input waits, the window's focus stays where it was: focus changes that happen at once (a
// press on Stop, a press sent to a widget itself) are kept as steps of their own among the input
// and made in their place.  A close that the desktop asks while a modal window is up (one the
// waiting input opened, or a job's error box) is honoured.
class TInputHold : public QObject {
  Q_OBJECT

 public:
  struct TParts {
    QWidget* Window = nullptr;       // whose input waits
    QWidget* PassThrough = nullptr;  // whose input never waits
    // The widget that holds the mouse press in progress, or nullptr: the window's drag watch,
    // so that a click begun before the hold goes on, after it, to the widget that took its press.
    std::function<QWidget*()> PressHolder;
  };
  explicit TInputHold(TParts parts, QObject* parent = nullptr);
  ~TInputHold() override;

  // From now on the window's input waits.
  void Begin();
  // What waits goes on, in order, until all of it has or a step of it began a hold again; what
  // is left then waits for that hold's release.
  void Release();
  // Forgets what waits and lets the input through again.
  void Drop();
  // A step that has to wait, made in its place among the input: a handler of the window.
  void Defer(std::function<void()> step);

  bool Holding() const { return Holding_; }
  // Whether the waiting input is being made now (a modal window it opened may be up).
  bool Replaying() const { return Replaying_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsPassThrough(const QWidget* widget) const;
  // Whether `event` to `watched` waits; when it does, its step is queued.
  bool Hold(QObject* watched, QEvent* event);
  void HoldWindowMouse(QMouseEvent* event);
  void HoldWindowWheel(QWheelEvent* event);
  void HoldWindowKey(QEvent* event);
  // Whether the mouse event goes through as part of a click on the pass-through widget.
  bool PassesMouse(QEvent* event, bool onPassThrough);
  // The window active again before its input is made, as the user had it when making it.
  void Activate();
  void Watch(bool on);
  // The desktop asked the window to close while a modal window that a step opened is up: the
  // modal windows close, the rest of the waiting input is dropped, and the window closes.
  void CloseAsked();

  TParts Parts_;
  TCloseWatch Close_;
  bool Holding_ = false;
  bool Replaying_ = false;
  bool Watching_ = false;
  std::deque<std::function<void()>> Steps_;
  QPointer<QWidget> Focus_;  // the focus as the waiting input leaves it
  QPointer<QWidget> FocusAtBegin_;
  bool Restoring_ = false;         // the focus goes back to FocusAtBegin_: no step of its own
  bool PassPressed_ = false;       // a press on the pass-through went through: the rest of it does
  QPointer<QWidget> PressTarget_;  // the widget that the waiting click's rest goes to
  QPointer<QWidget> PressedAtReplay_;     // the widget a replayed press went to
  QPointer<QWidget> GrabbedAfterReplay_;  // holds the pointer until the live release
};

}  // namespace orvilen
