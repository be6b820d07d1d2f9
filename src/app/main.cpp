// The program's main block: the application, its one working window and the message loop.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>
#include <new>

#include "appearance.h"
#include "guard.h"
#include "mainform.h"
#include "orvilen/appicon.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Qt's -reverse or a right-to-left locale would mirror the designed window.
  orvilen::KeepLeftToRight();
  QApplication::setApplicationName(QStringLiteral("orvilen"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  // The id ties the window to its desktop entry; the icon is built in.
  QApplication::setDesktopFileName(orvilen::AppId());
  QApplication::setWindowIcon(orvilen::AppIcon());

  std::unique_ptr<orvilen::TMainForm> mainForm;
  try {
    mainForm = std::make_unique<orvilen::TMainForm>();
  } catch (...) {
    // Outside every handler's guard: shown once, and the program ends.
    QString message = QStringLiteral("Unknown error");
    try {
      throw;
    } catch (const std::bad_alloc&) {
      message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    QMessageBox::critical(nullptr, orvilen::kApplicationTitle, orvilen::WithFinalPeriod(message));
    return 1;
  }
  mainForm->show();
  QApplication::exec();
  return 0;
}
