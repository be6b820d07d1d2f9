#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace orvilen {

// What a test saw of an error box.
struct TSeenBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
};

// Watches for message boxes while a test runs: each box that opens is recorded, handed to
// OnBox while it is still open, and then closed with its OK button, as a user would.
class TBoxWatch {
 public:
  TBoxWatch() {
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
    Timer_.start(5);
  }

  std::vector<TSeenBox> Seen;
  std::function<void(QMessageBox*)> OnBox;

  // Lets the boxes that are due open (and be closed by the watch): a frame's error box opens
  // once its tick is over.
  static void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // Boxes open at this moment.
  static int OpenBoxes() {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++open;
    return open;
  }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
      box->setProperty("seen", true);
      Seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
      QPointer<QMessageBox> alive(box);
      if (OnBox) OnBox(box);
      if (alive && alive->button(QMessageBox::Ok)) alive->button(QMessageBox::Ok)->click();
    }
  }

  QTimer Timer_;
};

}  // namespace orvilen
