// The program's main block: the command line, the application, its one working window and the
// message loop.
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <utility>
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

// While the window's application is made: Qt's messages of a window system it cannot reach are
// held back, and its fatal one (which would abort) becomes a short Russian message and exit 1.
QtMessageHandler gQtHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> gHeldMessages;

void NoDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    gHeldMessages.emplace_back(type, text);
    return;
  }
  // The variable that names the display of the window system asked for.
  const char* variable =
      qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("wayland"))
          ? "WAYLAND_DISPLAY"
          : "DISPLAY";
  const QByteArray display = qgetenv(variable);
  const QString why =
      display.isEmpty()
          ? QStringLiteral("дисплей не задан (переменная %1 пуста)").arg(QLatin1String(variable))
          : QStringLiteral("нет связи с дисплеем «%1»").arg(QString::fromLocal8Bit(display));
  std::fputs(QStringLiteral("orvilen: окно не открыть: %1.\n").arg(why).toUtf8().constData(),
             stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  orvilen::PrepareRussianWindow();
  QCoreApplication::setApplicationName(QStringLiteral("orvilen"));
  QCoreApplication::setApplicationVersion(orvilen::ProgramVersion());
  int exitCode = 0;
  if (AnsweredOnTheCommandLine(argc, argv, exitCode)) return exitCode;

  // Qt waits for ever for a thread of its own that the system did not give (with a low limit of
  // processes for the user, ulimit -u): the window starts only where they can be made.
  if (orvilen::SpareThreads(orvilen::kWindowThreads) < orvilen::kWindowThreads) {
    std::fputs(orvilen::NoThreadsMessage().toUtf8().constData(), stderr);
    return 1;
  }
  gQtHandler = qInstallMessageHandler(NoDisplayHandler);
  QApplication application(argc, argv);
  qInstallMessageHandler(gQtHandler);
  for (const auto& [type, text] : gHeldMessages) qt_message_output(type, {}, text);
  gHeldMessages.clear();
  // Its D-Bus thread now, before the pool below takes what threads there are.
  QAccessible::isActive();
  // Before anything is painted: a window that Qt could not paint would wait for ever.
  if (orvilen::PreparePaintThreads() == 0) {
    std::fputs(orvilen::NoThreadsMessage().toUtf8().constData(), stderr);
    return 1;
  }
  orvilen::RussianWindowMade();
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
