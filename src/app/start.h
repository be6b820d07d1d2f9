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

// Installs Qt's own Russian texts (dialogs, context menus, messages) into the application, which
// owns the translator; null when no translation is installed on this system.
QTranslator* LoadQtTranslation(QCoreApplication& application);

}  // namespace orvilen
