#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "about.h"
#include "appearance.h"
#include "mainform.h"

namespace orvilen {
namespace {

// How the application came up from its command line, before the program's own start-up.
Qt::LayoutDirection gDirectionAtStart = Qt::LayoutDirectionAuto;

// A translation that, as the Arabic and Hebrew ones do, turns the layout right to left.
class TRightToLeftTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    if (QLatin1String(context) == QLatin1String("QGuiApplication") &&
        QLatin1String(source) == QLatin1String("QT_LAYOUT_DIRECTION"))
      return QStringLiteral("RTL");
    return QTranslator::translate(context, source, disambiguation, n);
  }
  bool isEmpty() const override { return false; }
};

// The places of a few controls that a mirrored window would move: the first button at the
// strip's left, the object and camera groups at the right, the first label and its box.
void ExpectDesignedPlaces(const TMainForm& form, const char* when) {
  const struct {
    const char* Name;
    QPoint Place;
  } cases[] = {
      {"cxButton1", {8, 16}},    {"GroupBox6", {698, 15}}, {"GroupBox4", {657, 15}},
      {"GroupBox1", {2, 15}},    {"Label1", {16, 52}},     {"cxSpinEdit1", {106, 44}},
      {"ScrollBar3", {516, 52}}, {"camera", {2, 15}},
  };
  for (const auto& c : cases) {
    const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.Name));
    ASSERT_NE(widget, nullptr) << c.Name;
    EXPECT_EQ(widget->pos(), c.Place) << c.Name << ", " << when;
    EXPECT_EQ(widget->layoutDirection(), Qt::LeftToRight) << c.Name << ", " << when;
  }
}

class Direction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gDirectionAtStart, Qt::RightToLeft) << "the test's application was not reversed";
    KeepLeftToRight();
    Form = std::make_unique<TMainForm>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  // Lets the posted layout and direction events run.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  std::unique_ptr<TMainForm> Form;
};

TEST_F(Direction, TheReverseOptionLeavesTheWindowAsDesignedAndTheOtherOptionsWork) {
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  ExpectDesignedPlaces(*Form, "at start");
  // The options given beside -reverse took effect.
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

TEST_F(Direction, ALaterTurnOrARightToLeftTranslationIsTurnedBack) {
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  Settle();
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  ExpectDesignedPlaces(*Form, "after a turn");

  TRightToLeftTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  Settle();
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  ExpectDesignedPlaces(*Form, "after a right-to-left translation");

  // Windows made afterwards, the error box and the About window, come up left to right too.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Орвилен"), QStringLiteral("x."),
                  QMessageBox::Ok, Form.get());
  EXPECT_EQ(box.layoutDirection(), Qt::LeftToRight);
  TAbout about(Form.get());
  EXPECT_EQ(about.layoutDirection(), Qt::LeftToRight);
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace orvilen

int main(int argc, char** argv) {
  // Qt's own options, as a user would give them; -reverse is the one the window must withstand.
  std::vector<char*> args(argv, argv + argc);
  char reverse[] = "-reverse", platform[] = "-platform", style[] = "-style", fusion[] = "fusion";
  // The offscreen platform with the options ctest gives it (a screen that holds the window).
  const char* environment = std::getenv("QT_QPA_PLATFORM");
  std::string offscreen = environment && std::string_view(environment).starts_with("offscreen")
                              ? environment
                              : "offscreen";
  args.insert(args.begin() + 1, {reverse, platform, offscreen.data(), style, fusion});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication application(count, args.data());
  orvilen::gDirectionAtStart = QGuiApplication::layoutDirection();
  ::testing::InitGoogleTest(&count, args.data());
  return RUN_ALL_TESTS();
}
