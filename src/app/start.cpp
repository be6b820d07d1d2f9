#include "start.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <optional>

#include "orvilen/i18n.h"

namespace orvilen {

namespace {

// The options that QGuiApplication and QApplication take from the command line themselves, as
// --help-all shows them; a value's name is empty for a flag.
struct TQtOption {
  const char* Name;
  const char* ValueName;
  const char* Description;
};
constexpr TQtOption kQtOptions[] = {
    {"platform", "платформа", "Платформа окон Qt: xcb, wayland, offscreen и другие"},
    {"platformpluginpath", "путь", "Где искать модули платформ Qt"},
    {"platformtheme", "тема", "Тема платформы: диалоги и значки рабочего стола"},
    {"plugin", "модуль", "Дополнительный модуль Qt, например устройства ввода"},
    {"qwindowgeometry", "размеры", "Размеры и место первого окна, например 800x600+0+0"},
    {"qwindowicon", "значок", "Значок окон по умолчанию"},
    {"qwindowtitle", "заголовок", "Заголовок первого окна"},
    {"session", "сеанс", "Восстановить окна из сеанса рабочего стола"},
    {"display", "дисплей", "Дисплей X11 вместо переменной DISPLAY"},
    {"geometry", "размеры", "То же, что -qwindowgeometry"},
    {"style", "стиль", "Стиль виджетов, например Fusion"},
    {"stylesheet", "файл", "Таблица стилей виджетов из файла"},
    {"qmljsdebugger", "порт", "Отладчик QML"},
    {"name", "имя", "Имя программы для ресурсов X11"},
    {"reverse", nullptr, "Зеркалить окна справа налево (окно Орвилена остаётся как есть)"},
    {"widgetcount", nullptr, "Сообщить при выходе, сколько виджетов осталось"},
    {"nograb", nullptr, "Не захватывать мышь и клавиатуру"},
    {"dograb", nullptr, "Захватывать мышь и клавиатуру и под отладчиком"},
    {"sync", nullptr, "Синхронный обмен с сервером X11, для отладки"},
};

// The parser of the program's options; Qt's own ones shown or hidden.
void AddOptions(QCommandLineParser& parser, bool showQtOptions) {
  for (const TQtOption& qt : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(qt.Name), QString::fromUtf8(qt.Description));
    if (qt.ValueName) option.setValueName(QString::fromUtf8(qt.ValueName));
    if (!showQtOptions) option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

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
  AddOptions(parser, false);

  TCommandLine line;
  const QString program = QStringLiteral("orvilen");
  const QString tryHelp = QStringLiteral("Справка по параметрам: «%1 --help».\n").arg(program);
  if (!parser.parse(arguments)) {
    line.OpenWindow = false;
    line.ExitCode = 2;
    line.Errors = QStringLiteral("%1: %2\n").arg(program, parser.errorText()) + tryHelp;
    return line;
  }
  if (parser.isSet(help)) {
    line.OpenWindow = false;
    line.Output = parser.helpText();
    return line;
  }
  // The same help with Qt's own options, which the window's application reads.
  if (parser.isSet(QStringLiteral("help-all"))) {
    QCommandLineParser all;
    all.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    all.setApplicationDescription(parser.applicationDescription());
    all.addHelpOption();
    all.addVersionOption();
    AddOptions(all, true);
    line.OpenWindow = false;
    line.Output = all.helpText();
    return line;
  }
  if (parser.isSet(version)) {
    line.OpenWindow = false;
    line.Output = QStringLiteral("%1 %2\n").arg(program, ProgramVersion());
    return line;
  }
  if (!parser.positionalArguments().isEmpty()) {
    line.OpenWindow = false;
    line.ExitCode = 2;
    line.Errors = QStringLiteral("%1: лишний аргумент «%2»: программа не открывает файлов.\n")
                      .arg(program, parser.positionalArguments().constFirst()) +
                  tryHelp;
  }
  return line;
}

namespace {

// The time locale of the environment before PrepareRussianWindow named the Russian one.
std::optional<QByteArray> gTimeLocale;
bool gTimeLocaleSet = false;

}  // namespace

void PrepareRussianWindow() {
  StartTranslation();
  UseRussianTexts();
  // Qt reads LC_ALL before LC_TIME: a desktop that sets LC_ALL keeps its dates.
  if (!qEnvironmentVariableIsEmpty("LC_ALL") || gTimeLocaleSet) return;
  if (qEnvironmentVariableIsSet("LC_TIME")) gTimeLocale = qgetenv("LC_TIME");
  gTimeLocaleSet = true;
  qputenv("LC_TIME", "ru_RU.UTF-8");
}

void RussianWindowMade() {
  if (gTimeLocaleSet) {
    if (gTimeLocale)
      qputenv("LC_TIME", *gTimeLocale);
    else
      qunsetenv("LC_TIME");
    gTimeLocaleSet = false;
    // Where the Russian locale is not installed, the whole of Qt's setlocale failed.
    std::setlocale(LC_ALL, "");
  }
  UseRussianTexts();
}

QTranslator* LoadQtTranslation(QCoreApplication& application) {
  // The program's own texts are Russian whatever the desktop's language, and so are Qt's.
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  // Ours, built in, for what Qt's lacks; asked first, as the last one installed.
  auto* ours = new QTranslator(translator);
  if (!ours->load(QStringLiteral(":/translations/orvilen_qt_ru.qm")) ||
      !QCoreApplication::installTranslator(ours))
    delete ours;
  return translator;
}

}  // namespace orvilen
