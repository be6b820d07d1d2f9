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

// How many more threads this process can make now, up to `most`: made, held until all are
// counted, and ended again.
int SpareThreads(int most);

// The threads that Qt's window system needs besides the program's first one, each waited for
// by Qt for ever if it cannot be made: the X11 event reader, the D-Bus connection (for the
// accessibility bridge) and one to paint with (PreparePaintThreads).
constexpr int kWindowThreads = 3;
// What the program says on standard error when they cannot be made.
QString NoThreadsMessage();

// Qt's raster painting splits a large fill or image copy into parts for its global thread pool
// and waits for every part; a part handed to a thread that the system could not make is never
// done, and the window then waits for ever (with few threads allowed, already while it draws its
// icon).  So the pool is given its threads here, before any painting: as many as can be made now
// up to what it would use, leaving `spare` for the program's own worker; it keeps them for the
// program's life and makes no other.  Returns the threads it got: 0 when none could be made, and
// then no window can be painted.
int PreparePaintThreads(int spare = 1);

// Installs Qt's own Russian texts (dialogs, context menus, messages) into the application, which
// owns the translator; null when no translation is installed on this system.  Our own catalogue
// of the texts Qt's lacks (translations/) is installed after it, owned by the returned one.
QTranslator* LoadQtTranslation(QCoreApplication& application);

}  // namespace orvilen
