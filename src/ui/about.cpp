/*
 * Shows a fixed-size dialog built from its generated form, centred when the program first shows
 * it. Qt deletes it once closed, so it must be created with new and not used afterwards.
 */
#include "about.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>

#include "appearance.h"
#include "ui_about.h"

namespace orvilen {

TAbout::TAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Ui_(std::make_unique<Ui::About>()) {
  setFont(FormFont());
  Ui_->setupUi(this);
  setFixedSize(327, 102);
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
  // Also when it goes by Escape, which hides the window without closing it.
  setAttribute(Qt::WA_DeleteOnClose);
}

TAbout::~TAbout() = default;

void TAbout::FormClose(QObject*) {
  setAttribute(Qt::WA_DeleteOnClose);
}

void TAbout::closeEvent(QCloseEvent* event) {
  FormClose(this);
  QDialog::closeEvent(event);
}

void TAbout::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, as when a minimised window is restored,
  // and must not move it.
  if (!Shown_ && !event->spontaneous()) {
    Shown_ = true;
    CentreOnDesktop(this);
  }
  QDialog::showEvent(event);
}

}  // namespace orvilen
