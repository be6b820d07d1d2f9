/*
 * Decides from the arguments alone whether the window opens or the program prints a text and
 * exits. ReadCommandLine only fills a TCommandLine; its caller prints the texts and returns the
 * exit code. The parser takes its own messages from Qt's translations, so LoadQtTranslation must
 * run first for them to come out in Russian.
 */
#include "start.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orvilen {

namespace {

// The options that QGuiApplication and QApplication take from the command line themselves.
constexpr const char* kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger", "name"};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

QString ProgramVersion() {
  return QStringLiteral(ORVILEN_VERSION);
}

TCommandLine ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's own options are written with one dash, as Qt documents them.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Орвилен — имитатор автогидирования телескопа: синтетическое звёздное небо, "
                     "камера гида и удержание захваченной звезды."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  // The value name makes the parser take the next word too: in "-platform offscreen" the second
  // word would otherwise count as a positional argument and be refused below.
  for (const char* name : kQtOptionsWithValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  TCommandLine line;
  const QString program = QStringLiteral("orvilen");
  const QString tryHelp = QStringLiteral("Справка по параметрам: «%1 --help».\n").arg(program);
  // parse() reports an unknown option or a missing value by returning false, where process() would
  // print and end the program itself.
  if (!parser.parse(arguments)) {
    line.OpenWindow = false;
    line.ExitCode = 2;
    // Both texts go into one arg() call, so a "%1" typed by the user is not replaced in turn.
    line.Errors = QStringLiteral("%1: %2\n").arg(program, parser.errorText()) + tryHelp;
    return line;
  }
  // Qt's own options are its business: --help-all says what --help says.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    // Help is tested before the version, so it wins when both are given; ExitCode stays 0.
    line.OpenWindow = false;
    line.Output = parser.helpText();
    return line;
  }
  if (parser.isSet(version)) {
    line.OpenWindow = false;
    line.Output = QStringLiteral("%1 %2\n").arg(program, ProgramVersion());
    return line;
  }
  // The program's name is not among the positional arguments. One extra word is enough to refuse,
  // and only the first is named.
  if (!parser.positionalArguments().isEmpty()) {
    line.OpenWindow = false;
    line.ExitCode = 2;
    line.Errors = QStringLiteral("%1: лишний аргумент «%2»: программа не открывает файлов.\n")
                      .arg(program, parser.positionalArguments().constFirst()) +
                  tryHelp;
  }
  return line;
}

QTranslator* LoadQtTranslation(QCoreApplication& application) {
  // The program's own texts are Russian whatever the desktop's language, and so are Qt's.
  auto* translator = new QTranslator(&application);
  // Installation is tried only after a successful load. On failure the translator is deleted at
  // once instead of staying with the application until it ends.
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace orvilen
