#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <vector>

class QWidget;

namespace orvilen {

// How the window looks while a job runs on the worker: a busy pointer over the views at once,
// and after a second a title that says the frame is drawn and how to stop it.
class TBusyLook : public QObject {
  Q_OBJECT

 public:
  TBusyLook(QWidget* window, std::vector<QWidget*> views, QObject* parent = nullptr);

  static constexpr std::chrono::milliseconds kTitleAfter{1000};
  // What the window's title says while a job has run longer than kTitleAfter.
  static QString BusyTitle(const QString& title);

  void Show();
  // The pointer and the title as they were.
  void Hide();

 private:
  QPointer<QWidget> Window_;
  std::vector<QPointer<QWidget>> Views_;
  QTimer TitleTimer_;
  QString Title_;
  bool TitleChanged_ = false;
};

}  // namespace orvilen
