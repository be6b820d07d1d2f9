#pragma once

// «Лаборатория»: the guiding lab's own window.  It switches the lab on and sets its values,
// which the next «Запуск» takes, keeps them with QSettings (all but the switch itself: every
// start of the program begins as designed) and shows the analysis of the run so far.  The main
// window's layout does not change for it.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "lab/lab.h"

namespace orvilen {

class TLabWindow : public QWidget {
  Q_OBJECT

 public:
  // `apply` takes the settings after every change; `read` gives the lab to analyse, or null
  // while it cannot be read (a frame on the worker).
  TLabWindow(std::function<void(const lab::TLabSettings&)> apply,
             std::function<const lab::TLab*()> read, QWidget* parent = nullptr);

  lab::TLabSettings Settings() const;
  // The analysis of the run so far, as the window shows it.
  void Refresh();

 private:
  struct TNumber {
    QDoubleSpinBox* Box;
    const char* Key;
    std::function<double&(lab::TLabSettings&)> Field;
  };
  void Changed();
  void Restore();
  void Save() const;

  std::function<void(const lab::TLabSettings&)> Apply_;
  std::function<const lab::TLab*()> Read_;
  std::vector<TNumber> Numbers_;
  QCheckBox* OnBox_ = nullptr;
  QCheckBox* GuidingOffBox_ = nullptr;
  QComboBox* AlgorithmBox_ = nullptr;
  QSpinBox* ResistBox_ = nullptr;
  QSpinBox* LowPassBox_ = nullptr;
  QLabel* ScaleLabel_ = nullptr;
  QLabel* Analysis_ = nullptr;
  QTimer Refresh_;
  bool Restoring_ = false;
};

}  // namespace orvilen
