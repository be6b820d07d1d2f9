#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <string>

#include "formfixture.h"
#include "layoutreport.h"
#include "splitter.h"

namespace orvilen {
namespace {

class LayoutReport : public FormTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Path = Dir.filePath(QStringLiteral("layout.json"));
    qputenv("ORVILEN_LAYOUT_FILE", Path.toLocal8Bit());
    FormTest::SetUp();
    qunsetenv("ORVILEN_LAYOUT_FILE");
    Report = Form->findChild<TLayoutReport*>();
  }

  // The file once it holds what `done` waits for.
  QJsonObject ReadWhen(const std::function<bool(const QJsonObject&)>& done) const {
    QJsonObject read;
    (void)QTest::qWaitFor(
        [&] {
          QFile file(Path);
          if (!file.open(QIODevice::ReadOnly)) return false;
          read = QJsonDocument::fromJson(file.readAll()).object();
          return !read.isEmpty() && done(read);
        },
        5000);
    return read;
  }

  static QJsonObject Place(const QJsonObject& report, const char* name) {
    return report[QStringLiteral("widgets")][QLatin1String(name)].toObject();
  }
  static QJsonObject Control(const QJsonObject& report, TControl control) {
    const std::string name(ControlName(control));
    return report[QStringLiteral("controls")][QLatin1String(name.c_str())].toObject();
  }

  QTemporaryDir Dir;
  QString Path;
  TLayoutReport* Report = nullptr;
};

// Where the scripts will point: each named part's rectangle on the screen, in the screen's own
// pixels, as the window has it after it is shown.
TEST_F(LayoutReport, PlacesEveryNamedPartOnTheScreen) {
  ASSERT_NE(Report, nullptr);
  const double scale = Form->devicePixelRatioF();
  const QPoint origin = Form->mapToGlobal(QPoint(0, 0));
  // The window is placed once it is shown; the file follows.
  const QJsonObject report = ReadWhen([&](const QJsonObject& r) {
    const QJsonObject window = r[QStringLiteral("window")].toObject();
    return window[QStringLiteral("x")].toInt() == std::lround(origin.x() * scale) &&
           window[QStringLiteral("y")].toInt() == std::lround(origin.y() * scale);
  });
  EXPECT_EQ(report[QStringLiteral("scale")].toDouble(), scale);
  EXPECT_EQ(report[QStringLiteral("title")].toString(), Form->windowTitle());
  for (const char* name : {"GroupBox2", "ImageEnView1", "camera", "HoldedView", "cxButton1",
                           "cxButton2", "ScrollBar3", "camera_pos_v", "GidErrorV", "Button1"}) {
    SCOPED_TRACE(name);
    const auto* widget = Find<QWidget>(name);
    ASSERT_NE(widget, nullptr);
    const QJsonObject place = Place(report, name);
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(place[QStringLiteral("x")].toInt(), std::lround(at.x() * scale));
    EXPECT_EQ(place[QStringLiteral("y")].toInt(), std::lround(at.y() * scale));
    EXPECT_EQ(place[QStringLiteral("width")].toInt(), std::lround(widget->width() * scale));
    EXPECT_EQ(place[QStringLiteral("height")].toInt(), std::lround(widget->height() * scale));
    EXPECT_TRUE(place[QStringLiteral("visible")].toBool());
    // None of them lies under another or past its group.
    QJsonObject whole = place;
    whole.remove(QStringLiteral("visible"));
    whole.remove(QStringLiteral("shown"));
    EXPECT_EQ(place[QStringLiteral("shown")].toObject(), whole);
  }
  // The parts of other windows and Qt's own inner widgets are not the window's.
  EXPECT_FALSE(
      report[QStringLiteral("widgets")].toObject().contains(QStringLiteral("qt_spinbox_lineedit")));
  const QJsonObject grip = Place(report, "cxSplitter2")[QStringLiteral("grip")].toObject();
  const auto* bar = Find<TSplitter>("cxSplitter2");
  const QPoint gripAt = bar->mapToGlobal(bar->GripRect().topLeft());
  EXPECT_EQ(grip[QStringLiteral("x")].toInt(), std::lround(gripAt.x() * scale));
  EXPECT_EQ(grip[QStringLiteral("y")].toInt(), std::lround(gripAt.y() * scale));
}

// A splitter's grip closes the camera controls: the file follows, with the boxes that went
// with the group no longer visible and the bar closed; and it follows a box's edit.
TEST_F(LayoutReport, FollowsASplitterAndTheBoxes) {
  ASSERT_NE(Report, nullptr);
  ReadWhen([](const QJsonObject&) { return true; });
  auto* bar = Find<TSplitter>("cxSplitter2");
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->GripRect().center());
  ASSERT_TRUE(bar->Closed());
  const QJsonObject closed = ReadWhen([](const QJsonObject& r) {
    return Place(r, "cxSplitter2")[QStringLiteral("closed")].toBool();
  });
  EXPECT_FALSE(Place(closed, "camera_h")[QStringLiteral("visible")].toBool());
  EXPECT_TRUE(Place(closed, "camera_h")[QStringLiteral("shown")].isNull());

  Type(TControl::cxSpinEdit5, QStringLiteral("123"));
  const QJsonObject typing = ReadWhen([](const QJsonObject& r) {
    return Control(r, TControl::cxSpinEdit5)[QStringLiteral("text")].toString() == "123";
  });
  const QJsonObject box = Control(typing, TControl::cxSpinEdit5);
  EXPECT_TRUE(box[QStringLiteral("focus")].toBool());
  EXPECT_EQ(box[QStringLiteral("value")].toInteger(), 5);  // not committed yet
  EXPECT_EQ(box[QStringLiteral("default")].toInteger(), 5);
  EXPECT_TRUE(box[QStringLiteral("minimum")].isNull());

  // The ends of 64 bits arrive exact, and an empty box as null.
  Form->SetValue(TControl::camera_pos_h, std::numeric_limits<int64_t>::max());
  Form->SetValue(TControl::camera_pos_v, std::numeric_limits<int64_t>::min());
  Box(TControl::hold_h)->SetValue(std::nullopt);
  const QJsonObject set = ReadWhen([](const QJsonObject& r) {
    return Control(r, TControl::hold_h)[QStringLiteral("value")].isNull();
  });
  EXPECT_EQ(Control(set, TControl::camera_pos_h)[QStringLiteral("value")].toInteger(),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Control(set, TControl::camera_pos_v)[QStringLiteral("value")].toInteger(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Control(set, TControl::camera_pos_h)[QStringLiteral("text")].toString(),
            QStringLiteral("9223372036854775807"));
  const QJsonObject state = set[QStringLiteral("state")].toObject();
  EXPECT_FALSE(state[QStringLiteral("running")].toBool());
  EXPECT_FALSE(state[QStringLiteral("worker")].toBool());
}

TEST(LayoutReportChoice, OnlyTheEnvironmentAsksForIt) {
  qunsetenv("ORVILEN_LAYOUT_FILE");
  QWidget window;
  EXPECT_EQ(TLayoutReport::FromEnvironment(&window), nullptr);
}

}  // namespace
}  // namespace orvilen
