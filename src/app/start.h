#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;
class QWidget;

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

// Where the top-left corner of a window's frame of the given size stands on the available area:
// centred on each axis where it fits, else at the area's start, so that its title bar stays on
// the screen.
QPoint PlaceOnScreen(QSize frame, const QRect& available);

// Shows a window, placed so on the screen it opens on.
void ShowOnItsScreen(QWidget& window);

}  // namespace orvilen
