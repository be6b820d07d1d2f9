#pragma once

#include <QString>
#include <functional>

#include "orvilen/errortext.h"  // TAbort, the error texts

class QWidget;

namespace orvilen {

// The caption of the main window and of every error box.
inline const QString kApplicationTitle = QStringLiteral("Орвилен");

// Where an event came from.  A frame that fails the same way at every tick is reported once and
// then kept quiet until a frame succeeds or a new run starts, so that a run whose settings fail
// leaves the window usable instead of burying it under boxes.
enum class TEventKind { Handler, Tick };

// Runs `handler`, then `after` whether or not the handler failed, then reports what the handler
// threw: a handler's error at once, a tick's error as soon as the tick has returned, so that the
// frames go on while its box is open.  Nothing escapes: this is what stands between every
// handler and Qt's own code.
void Guarded(TEventKind kind, const std::function<void()>& handler,
             const std::function<void()>& after = {}) noexcept;

// The text the user sees, by the rule of the text in orvilen/errortext.h.
QString WithFinalPeriod(const QString& message);

// A new run: its first failing frame is reported even if the last run failed the same way.
void ForgetRecurringError();

// Shows a modal error box with the text as it stands (after the "." rule), titled with the
// application title; ends any mouse drag first.  While one box is open, further errors are
// dropped, so there is never more than one.  Returns whether a box was shown.
bool ReportError(const QString& message);

// Whether an error box is open at the moment, or about to open.
bool ErrorBoxOpen();

// The widget that took the mouse press in progress, or nullptr when no button is held.
QWidget* MousePressHolder();

// Makes the guard watch which widget holds the mouse, so that an error can end that widget's
// drag.  Idempotent; the main window installs it.
void InstallDragWatch();

}  // namespace orvilen
