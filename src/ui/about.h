#pragma once

#include <QDialog>
#include <memory>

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

 private:
  std::unique_ptr<Ui::About> Ui_;
  bool Shown_ = false;
};

}  // namespace orvilen
