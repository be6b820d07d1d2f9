#include "start.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// The threads of this process, as the system counts them.
int OwnThreads() {
  return static_cast<int>(
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

int SpareThreads(int most) {
  const int before = OwnThreads();
  int made = 0;
  {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> probes;
    for (int i = 0; i < most; ++i) {
      try {
        probes.emplace_back([&] {
          std::unique_lock<std::mutex> lock(mutex);
          released.wait(lock, [&] { return release; });
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    made = static_cast<int>(probes.size());
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    released.notify_all();
    for (std::thread& probe : probes) probe.join();
  }
  // A joined thread still counts against the limit for a moment after it has ended.
  for (int i = 0; i < 100 && before > 0 && OwnThreads() > before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return made;
}

QString NoThreadsMessage() {
  return QStringLiteral(
             "orvilen: система не даёт создать потоки, без которых окно не работает "
             "(нужно ещё %1; ограничение числа процессов пользователя, ulimit -u?). "
             "Программа не запускается.\n")
      .arg(kWindowThreads);
}

int PreparePaintThreads(int spare) {
  QThreadPool* pool = QThreadPool::globalInstance();
  // As many as Qt's painting is made for: it gains little past four to eight parts.
  const int wanted =
      std::min(pool->maxThreadCount(), std::clamp(QThread::idealThreadCount() / 2, 4, 8));
  // No more than the system gives now.
  const int made = SpareThreads(wanted + spare);
  if (made == 0) return 0;
  const int threads = std::clamp(made - spare, 1, wanted);
  // The pool makes a thread only while it has fewer than its maximum: once it has them all, and
  // never lets them expire, a part waits for one of them instead of a new one.
  pool->setExpiryTimeout(-1);
  pool->setMaxThreadCount(threads);
  // Each part holds its thread until all have started, so that the pool makes every one now.
  // A thread that could not be made after all never starts its part; the parts are shared so
  // that one still queued finds them when a thread that did start takes it.
  auto started = std::make_shared<QSemaphore>();
  auto go = std::make_shared<QSemaphore>();
  for (int i = 0; i < threads; ++i)
    pool->start([started, go] {
      started->release();
      go->acquire();
    });
  int running = 0;
  while (running < threads && started->tryAcquire(1, 2000)) ++running;
  go->release(threads);
  return running;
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
