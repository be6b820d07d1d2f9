#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace orvilen {

// The program's version, as the build names it.
QString ProgramVersion();

// What the command line asks for.  It is read before the window system is touched, so that
// --help and --version answer without a display.
struct TCommandLine {
  bool OpenWindow = true;
  int ExitCode = 0;  // when the window is not opened
  QString Output;    // for standard output
  QString Errors;    // for standard error
};

// Reads the arguments as QCoreApplication::arguments() gives them, the program's name first.
// Qt's own window-system options (-platform, -style, -reverse, ...) pass through to the
// QApplication made afterwards.
TCommandLine ReadCommandLine(const QStringList& arguments);

// The window speaks Russian whatever the desktop's locale.  Called before any application object
// is made: the core's texts become Russian (orvilen/i18n.h), and the environment names a Russian
// time locale, from which Qt takes the dates of its dialogs once, when it first needs them (from
// its own data: the C library's Russian locale need not be installed).
void PrepareRussianWindow();
// Called once the window's application is made: gives the environment its time locale back and
// sets the C library's locale from it again, which Qt's application set from the Russian name.
void RussianWindowMade();

// Installs Qt's own Russian texts (dialogs, context menus, messages) into the application, which
// owns the translator; null when no translation is installed on this system.  Our own catalogue
// of the texts Qt's lacks (translations/) is installed after it, owned by the returned one.
QTranslator* LoadQtTranslation(QCoreApplication& application);

}  // namespace orvilen
