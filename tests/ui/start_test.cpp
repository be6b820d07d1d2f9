#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <memory>
#include <string>

#include "appearance.h"
#include "formfixture.h"
#include "guidinggraph.h"
#include "start.h"

namespace orvilen {
namespace {

bool HasCyrillic(const QString& text) {
  static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  return text.contains(cyrillic);
}

// Qt's texts in Russian while the test runs; the other tests meet Qt untranslated, as before.
class QtInRussian : public ::testing::Test {
 protected:
  void SetUp() override {
    Translator = LoadQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(Translator, nullptr) << "qtbase_ru is not installed";
  }
  void TearDown() override {
    if (Translator) QCoreApplication::removeTranslator(Translator);
    delete Translator;
  }
  QTranslator* Translator = nullptr;
};

TEST_F(QtInRussian, DialogButtonsAndTheEditContextMenuSpeakRussian) {
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));

  // The menu of every spin box's line: undo, copy, paste and the rest.
  QLineEdit line;
  std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
  int texts = 0;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    ++texts;
    EXPECT_TRUE(HasCyrillic(action->text())) << action->text().toStdString();
  }
  EXPECT_GE(texts, 6);
}

// The commonest reasons of a failed write (a missing folder, no permission, a full disk) are
// Qt's own texts; the rarer ones come from the C library in the desktop's language.
TEST_F(QtInRussian, AWriteIntoAMissingFolderSaysWhyInRussian) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSaveFile file(dir.filePath(QStringLiteral("no-such-folder/guiding.csv")));
  ASSERT_FALSE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(file.errorString(), QStringLiteral("Файл или каталог не существует"));
}

struct TLineCase {
  const char* Name;
  QStringList Arguments;  // after the program's name
  bool OpenWindow;
  int ExitCode;
  const char* InOutput;  // empty: nothing is printed there
  const char* InErrors;
};

// Read as the program reads it, with Qt's texts in Russian.
class CommandLine : public QtInRussian, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(CommandLine, IsAnsweredOrPassedToTheWindow) {
  const TLineCase& c = GetParam();
  const TCommandLine line = ReadCommandLine(QStringList{QStringLiteral("orvilen")} + c.Arguments);
  const std::string what = c.Arguments.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(line.OpenWindow, c.OpenWindow) << what;
  EXPECT_EQ(line.ExitCode, c.ExitCode) << what;
  if (*c.InOutput)
    EXPECT_TRUE(line.Output.contains(QString::fromUtf8(c.InOutput))) << what;
  else
    EXPECT_TRUE(line.Output.isEmpty()) << what << ": " << line.Output.toStdString();
  if (*c.InErrors)
    EXPECT_TRUE(line.Errors.contains(QString::fromUtf8(c.InErrors))) << what;
  else
    EXPECT_TRUE(line.Errors.isEmpty()) << what << ": " << line.Errors.toStdString();
}

const QString kVersionLine = QStringLiteral("orvilen %1\n").arg(ProgramVersion());

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(TLineCase{"Nothing", {}, true, 0, "", ""},
                      // Qt's own options belong to the window's application.
                      TLineCase{"QtOptions",
                                {"-platform", "offscreen", "-style", "fusion", "-reverse"},
                                true,
                                0,
                                "",
                                ""},
                      TLineCase{"QtOptionsWithTwoDashes",
                                {"--platform=xcb", "-qwindowgeometry", "300x200"},
                                true,
                                0,
                                "",
                                ""},
                      TLineCase{"Help", {"--help"}, false, 0, "--version", ""},
                      TLineCase{"ShortHelp", {"-h"}, false, 0, "--help", ""},
                      // With Qt's own options, which --help leaves out.
                      TLineCase{"HelpAll", {"--help-all"}, false, 0, "--platform <", ""},
                      TLineCase{"ShortVersion", {"-v"}, false, 0, "orvilen ", ""},
                      TLineCase{"UnknownOption", {"--bogus"}, false, 2, "", "bogus"},
                      TLineCase{"UnknownShortOption", {"-x"}, false, 2, "", "«x»"},
                      TLineCase{"FileName", {"sky.png"}, false, 2, "", "sky.png"},
                      TLineCase{
                          "QtOptionWithoutItsValue", {"-platform"}, false, 2, "", "platform"}),
    [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.Name); });

TEST(ProgramVersion, IsTheBuildsThreePartVersion) {
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(ProgramVersion()).hasMatch())
      << ProgramVersion().toStdString();
  EXPECT_EQ(ReadCommandLine({QStringLiteral("orvilen"), QStringLiteral("--version")}).Output,
            kVersionLine);
}

// --help leaves Qt's options out; --help-all adds each of them, with a description.
TEST(CommandLineHelp, AllAddsQtsOwnOptions) {
  const QString help =
      ReadCommandLine({QStringLiteral("orvilen"), QStringLiteral("--help")}).Output;
  const QString all =
      ReadCommandLine({QStringLiteral("orvilen"), QStringLiteral("--help-all")}).Output;
  for (const char* option : {"--platform <", "--style <", "--reverse", "--display <"}) {
    EXPECT_FALSE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(all.contains(QLatin1String(option))) << option;
  }
  EXPECT_TRUE(all.startsWith(help.left(help.indexOf(QLatin1Char('\n')))));
}

// The program itself, with no display to open: it answers and ends instead of aborting.
TEST(ProgramWithoutADisplay, AnswersHelpVersionAndWrongOptions) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  const struct {
    QStringList Arguments;
    int ExitCode;
    QString Output;  // a part of standard output; empty: none
    bool Errors;
  } cases[] = {{{QStringLiteral("--help")}, 0, QStringLiteral("--version"), false},
               {{QStringLiteral("--version")}, 0, kVersionLine, false},
               {{QStringLiteral("--no-such-option")}, 2, {}, true},
               // The window itself: one short Russian line and status 1, not Qt's abort.
               {{}, 1, {}, true}};
  for (const auto& c : cases) {
    const std::string what = c.Arguments.join(QLatin1Char(' ')).toStdString();
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVILEN_PROGRAM), c.Arguments);
    ASSERT_TRUE(program.waitForFinished(30000)) << what;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(program.exitCode(), c.ExitCode) << what;
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    if (c.Output.isEmpty())
      EXPECT_TRUE(output.isEmpty()) << what << ": " << output.toStdString();
    else
      EXPECT_TRUE(output.contains(c.Output)) << what << ": " << output.toStdString();
    EXPECT_EQ(!errors.isEmpty(), c.Errors) << what << ": " << errors.toStdString();
    // Its messages are Russian, as the window is.
    if (c.Errors) {
      EXPECT_TRUE(HasCyrillic(errors)) << errors.toStdString();
    }
    if (c.Arguments.isEmpty()) {
      EXPECT_EQ(errors,
                QStringLiteral(
                    "orvilen: окно не открыть: дисплей не задан (переменная DISPLAY пуста).\n"));
    }
  }
}

TEST(PlaceOnScreen, CentresWhatFitsAndKeepsTheTitleBarOnTheScreen) {
  const QSize window(844, 581);
  const struct {
    QRect Available;
    QPoint Expected;
  } cases[] = {
      {{0, 0, 1920, 1080}, {538, 249}},
      // A 1920 x 1080 screen at scale 2: too low, so the top edge stands at the area's top.
      {{0, 0, 960, 540}, {58, 0}},
      // A panel above and a second screen right of the first.
      {{1920, 30, 1280, 994}, {2138, 236}},
      {{100, 50, 800, 500}, {100, 50}},
      // Exactly as large: no margin either way.
      {{-844, 0, 844, 581}, {-844, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaceOnScreen(window, c.Available), c.Expected)
        << c.Available.x() << "," << c.Available.y() << " " << c.Available.width() << "x"
        << c.Available.height();
}

TEST(SizeOnScreen, ShrinksToTheFreeAreaLessTheFrameButNotBelowTheMinimum) {
  const struct {
    QSize Size, Minimum, Margins, Available, Expected;
  } cases[] = {
      {{844, 581}, {826, 512}, {0, 0}, {1920, 1080}, {844, 581}},
      // A 1920 x 1080 screen at scale 2: lower, down to the area's height.
      {{844, 581}, {826, 512}, {0, 0}, {960, 540}, {844, 540}},
      // With a title bar of 30 and borders of 4.
      {{844, 581}, {826, 512}, {8, 34}, {960, 540}, {844, 512}},
      {{844, 581}, {826, 400}, {8, 34}, {960, 540}, {844, 506}},
      // No room for the minimum: the minimum.
      {{844, 581}, {826, 512}, {0, 0}, {400, 300}, {826, 512}},
      {{100000, 100000}, {300, 200}, {0, 0}, {1920, 1050}, {1920, 1050}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SizeOnScreen(c.Size, c.Minimum, c.Margins, c.Available), c.Expected)
        << c.Size.width() << "x" << c.Size.height() << " on " << c.Available.width() << "x"
        << c.Available.height();
}

TEST(KeepOnScreen, MovesAFrameInAsFarAsNeeded) {
  const QRect available(100, 30, 1820, 1050);
  const struct {
    QRect Frame;
    QPoint Expected;
  } cases[] = {
      {{300, 200, 900, 600}, {300, 200}},           // inside: stays
      {{1000000, 1000000, 900, 600}, {1020, 480}},  // far off: to the bottom right corner
      {{-5000, -20, 900, 600}, {100, 30}},          // above and left
      {{1500, 900, 900, 600}, {1020, 480}},         // partly off
      {{500, 500, 2500, 1400}, {100, 30}},          // larger: at the area's start
      {{500, 100, 1000, 1400}, {500, 30}},          // larger on one axis only
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeepOnScreen(c.Frame, available), c.Expected)
        << c.Frame.x() << "," << c.Frame.y() << " " << c.Frame.width() << "x" << c.Frame.height();
}

// Left to itself, Qt centres a window too large for the screen and puts its top above it; the
// window is made to fit instead, down to its minimum, and that minimum stands at the top left.
TEST(CentreOnDesktop, FitsAWindowToTheScreenDownToItsMinimum) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  QWidget window;
  window.setMinimumSize(available.width() / 2, available.height() / 2);
  window.resize(available.width() + 40, available.height() + 60);
  window.show();
  CentreOnDesktop(&window);
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height();
  QWidget large;
  large.setMinimumSize(available.width() + 40, available.height() + 60);
  large.show();
  CentreOnDesktop(&large);
  EXPECT_EQ(large.size(), large.minimumSize());
  EXPECT_EQ(large.frameGeometry().topLeft(), available.topLeft());
  QWidget small;
  small.resize(available.width() / 2, available.height() / 2);
  small.show();
  CentreOnDesktop(&small);
  EXPECT_EQ(small.size(), QSize(available.width() / 2, available.height() / 2));
  EXPECT_EQ(small.frameGeometry().center(), available.center());
}

using MainWindowPlace = FormTest;

// The main window sizes and places itself when it is first shown: whole on the screen, or, where
// even its minimum size does not fit, at that minimum with its title bar on the screen.
TEST_F(MainWindowPlace, IsWholeOnTheScreenOrHasItsTitleBarThere) {
  const QRect available = Form->screen()->availableGeometry();
  const QRect frame = Form->frameGeometry();
  EXPECT_EQ(frame.topLeft(), PlaceOnScreen(frame.size(), available));
  EXPECT_TRUE(available.contains(frame.topLeft())) << frame.x() << "," << frame.y();
  const QSize minimum = Form->minimumSizeHint().expandedTo(Form->minimumSize());
  if (available.contains(QRect(available.topLeft(), minimum + (frame.size() - Form->size())))) {
    EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height();
  } else {
    EXPECT_EQ(Form->size().boundedTo(minimum.expandedTo(available.size())), Form->size());
  }
  // As designed where the screen holds that.
  if (available.width() >= 844 + frame.width() - Form->width() &&
      available.height() >= 581 + frame.height() - Form->height()) {
    EXPECT_EQ(Form->size(), QSize(844, 581));
  }
}

// The graph's size and place, saved on another screen or edited by hand, are brought inside the
// free area of the screen it opens on.
class GraphPlace : public FormTest {
 protected:
  void SetUp() override {
    TGuidingGraph::OpenSettings()->clear();
    FormTest::SetUp();
  }
  void TearDown() override {
    if (TGuidingGraph* graph = Form->GuidingGraph()) graph->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TGuidingGraph::OpenSettings()->clear();
  }
};

TEST_F(GraphPlace, ASavedPlaceOrSizeOffTheScreenIsBroughtOntoIt) {
  const QRect available = Form->screen()->availableGeometry();
  const QRect saved[] = {
      {0, 0, 100000, 100000},
      {available.x(), available.y(), available.width() + 580, available.height() + 320},
      {1000000, 1000000, 900, 600},
      {-1000000, 200, 900, 600},
  };
  for (const QRect& place : saved) {
    SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .toStdString());
    // The bytes that Qt saves for a window at that place.
    QWidget model;
    model.setGeometry(place);
    TGuidingGraph::OpenSettings()->setValue(QStringLiteral("GuidingGraph/Geometry"),
                                            model.saveGeometry());
    QRect first;
    // Opened again, it opens where it was closed.
    for (int round = 0; round < 2; ++round) {
      QApplication::setActiveWindow(Form.get());
      QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier);
      TGuidingGraph* graph = Form->GuidingGraph();
      ASSERT_NE(graph, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
      const QRect frame = graph->frameGeometry();
      EXPECT_TRUE(available.contains(frame))
          << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      EXPECT_GE(graph->width(), graph->minimumSizeHint().width());
      EXPECT_GE(graph->height(), graph->minimumSizeHint().height());
      if (round == 0) first = frame;
      EXPECT_EQ(frame, first);
      graph->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

}  // namespace
}  // namespace orvilen
