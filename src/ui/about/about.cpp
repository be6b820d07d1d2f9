#include "about.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <cmath>

#include "appearance.h"
#include "ui_about.h"

namespace orvilen {

namespace {

constexpr int kClientWidth = 327;
// How far from the window's middle a line's centre may stand at its designed place: the places
// were drawn for a face of other widths.
constexpr double kNearMiddle = 3;

}  // namespace

TAbout::TAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Ui_(std::make_unique<Ui::About>()) {
  setFont(FormFont());
  Ui_->setupUi(this);
  // The version as --version names it.
  Ui_->Label2->setText(QStringLiteral("Версия %1").arg(QStringLiteral(ORVILEN_VERSION)));
  // The project's address where the build names one; no line rather than a dead one.
  const QString address = QStringLiteral(ORVILEN_HOMEPAGE);
  if (address.isEmpty())
    Ui_->Label4->hide();
  else
    Ui_->Label4->setText(QStringLiteral("Сайт: %1").arg(address));
  setFixedSize(kClientWidth, 102);
  for (QLabel* label : {Ui_->Label1, Ui_->Label2, Ui_->Label3, Ui_->Label4})
    Designed_.emplace_back(label, label->geometry());
  PlaceLines();
  // Also when it goes by Escape, which hides the window without closing it.
  setAttribute(Qt::WA_DeleteOnClose);
}

TAbout::~TAbout() = default;

void TAbout::PlaceLines() {
  for (const auto& [label, designed] : Designed_) {
    label->adjustSize();
    const int width = label->width();
    int x = designed.x();
    if (std::abs(x + width / 2.0 - kClientWidth / 2.0) > kNearMiddle)
      x = (kClientWidth - width) / 2;
    label->move(x, designed.y());
  }
}

void TAbout::changeEvent(QEvent* event) {
  // Another font gives the lines other widths.
  if (event->type() == QEvent::FontChange) PlaceLines();
  QDialog::changeEvent(event);
}

void TAbout::FormClose(QObject*) {
  setAttribute(Qt::WA_DeleteOnClose);
}

void TAbout::closeEvent(QCloseEvent* event) {
  FormClose(this);
  QDialog::closeEvent(event);
}

void TAbout::showEvent(QShowEvent* event) {
  if (!Shown_ && !event->spontaneous()) {
    Shown_ = true;
    CentreOnDesktop(this);
  }
  QDialog::showEvent(event);
}

}  // namespace orvilen
