#pragma once

#include <QDialog>
#include <QRect>
#include <memory>
#include <utility>
#include <vector>

class QLabel;

namespace Ui {
class About;
}

namespace orvilen {

// Names the program and its version.  Each opening makes a new one, which is destroyed when it
// closes.
class TAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TAbout(QWidget* owner);
  ~TAbout() override;

  // Closing frees the window.
  void FormClose(QObject* sender);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Each line at its designed place where its text stands about the middle there, else centred.
  void PlaceLines();

  std::unique_ptr<Ui::About> Ui_;
  std::vector<std::pair<QLabel*, QRect>> Designed_;
  bool Shown_ = false;
};

}  // namespace orvilen
