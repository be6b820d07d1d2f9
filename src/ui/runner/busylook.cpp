/*
 * Shows that a job is running: the pointer over the views changes at once, the window's title only
 * if the single-shot timer fires before Hide stops it.
 */
#include "busylook.h"

#include <QWidget>

namespace orvilen {

TBusyLook::TBusyLook(QWidget* window, std::vector<QWidget*> views, QObject* parent)
    : QObject(parent), Window_(window), Views_(views.begin(), views.end()) {
  TitleTimer_.setSingleShot(true);
  TitleTimer_.setInterval(kTitleAfter);
  connect(&TitleTimer_, &QTimer::timeout, this, [this] {
    if (!Window_) return;
    // The title is read when the timer fires, not in Show, so a title set in the meantime is the
    // one Hide puts back.
    Title_ = Window_->windowTitle();
    TitleChanged_ = true;
    Window_->setWindowTitle(BusyTitle(Title_));
  });
}

QString TBusyLook::BusyTitle(const QString& title) {
  return title + QStringLiteral(" — Кадр рисуется… (Стоп — прервать)");
}

void TBusyLook::Show() {
  for (const QPointer<QWidget>& view : Views_)
    if (view) view->setCursor(Qt::BusyCursor);
  TitleTimer_.start();
}

void TBusyLook::Hide() {
  TitleTimer_.stop();
  if (TitleChanged_ && Window_) Window_->setWindowTitle(Title_);
  TitleChanged_ = false;
  for (const QPointer<QWidget>& view : Views_)
    if (view) view->unsetCursor();
}

}  // namespace orvilen
