// The program's main block: the command line, the application, its one working window and the
// message loop.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "appearance.h"
#include "guard.h"
#include "mainform.h"
#include "orvilen/appicon.h"
#include "start.h"

namespace {

// --help, --version and a wrong option are answered by a core application, which needs no
// display; the arguments are copied, since the window's application reads them again.
bool AnsweredOnTheCommandLine(int argc, char* argv[], int& exitCode) {
  int readerArgc = argc;
  std::vector<char*> readerArgv(argv, argv + argc + 1);
  QCoreApplication reader(readerArgc, readerArgv.data());
  orvilen::LoadQtTranslation(reader);
  const orvilen::TCommandLine line = orvilen::ReadCommandLine(QCoreApplication::arguments());
  if (line.OpenWindow) return false;
  std::fputs(line.Output.toUtf8().constData(), stdout);
  std::fputs(line.Errors.toUtf8().constData(), stderr);
  exitCode = line.ExitCode;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("orvilen"));
  QCoreApplication::setApplicationVersion(orvilen::ProgramVersion());
  int exitCode = 0;
  if (AnsweredOnTheCommandLine(argc, argv, exitCode)) return exitCode;

  QApplication application(argc, argv);
  orvilen::LoadQtTranslation(application);
  // Qt's -reverse or a right-to-left locale would mirror the designed window.
  orvilen::KeepLeftToRight();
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
