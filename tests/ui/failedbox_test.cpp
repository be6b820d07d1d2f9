// The box a designed error message came from: the message stays word for word, the box is
// marked (a red frame, its tooltip saying why) until it holds another value, and while the
// frames run the title says that they stand still and why.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "boxwatch.h"
#include "formfixture.h"
#include "guard.h"

namespace orvilen {
namespace {

class FailedBox : public FormTest {
 protected:
  void Commit(TControl control, const QString& text) {
    // The error box took the activation; the box gets the focus in the active window only.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Type(control, text);
    Find<QWidget>("cxButton2")->setFocus();  // the box commits as it loses the focus
  }
};

// Whether the box's edge is painted in the failure's red.
bool FramedRed(TSpinEdit* box) {
  const QImage picture = box->grab().toImage();
  const QColor edge = picture.pixelColor(picture.width() / 2, 1);
  return edge.red() > 180 && edge.green() < 60 && edge.blue() < 60;
}

TEST_F(FailedBox, AnEmptiedBoxIsMarkedAndTheTitleSaysTheFramesStandUntilItHoldsANumber) {
  TBoxWatch watch;
  Click("cxButton1");
  QSignalSpy ticks(&Form->FrameTimer(), &TPreciseFrameTimer::Tick);
  ASSERT_TRUE(ticks.wait(5000));
  TSpinEdit* camera = Box(TControl::camera_h);
  const QString tip = camera->toolTip();
  EXPECT_FALSE(FramedRed(camera));
  Commit(TControl::camera_h, QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 5000));
  EXPECT_EQ(watch.Seen[0].Text,
            QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
  EXPECT_TRUE(camera->MarkedFailed());
  EXPECT_TRUE(FramedRed(camera));
  EXPECT_TRUE(camera->toolTip().contains(QStringLiteral("поле «Камера, h» пусто")))
      << camera->toolTip().toStdString();
  EXPECT_TRUE(camera->toolTip().endsWith(tip));
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Орвилен — кадры стоят: поле «Камера, h» пусто"));
  // No other box is blamed.
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    EXPECT_EQ(Box(control)->MarkedFailed(), control == TControl::camera_h) << i;
  }

  Commit(TControl::camera_h, QStringLiteral("640"));
  EXPECT_FALSE(camera->MarkedFailed());
  EXPECT_FALSE(FramedRed(camera));
  EXPECT_EQ(camera->toolTip(), tip);
  EXPECT_EQ(Form->windowTitle(), kApplicationTitle);
  ASSERT_TRUE(ticks.wait(5000));
  TBoxWatch::Flush();
  EXPECT_EQ(watch.Seen.size(), 1u);
}

TEST_F(FailedBox, StartNamesTheBoxItFailedOn) {
  const struct {
    TControl Control;
    const char* Text;
    const char* Message;
    const char* Why;
  } cases[] = {
      {TControl::cxSpinEdit2, "", "Could not convert variant of type (Null) into type (Integer)",
       "поле «Количество звёзд» пусто"},
      {TControl::cxSpinEdit3, "0", "Range check error.",
       "число в поле «Размер неба, h» не подходит"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const std::optional<int64_t> before = Box(c.Control)->Value();
    TBoxWatch watch;
    Commit(c.Control, QString::fromUtf8(c.Text));
    Click("cxButton1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 5000));
    EXPECT_EQ(watch.Seen[0].Text, QString::fromUtf8(c.Message));
    EXPECT_TRUE(Box(c.Control)->MarkedFailed());
    EXPECT_TRUE(Box(c.Control)->toolTip().contains(QString::fromUtf8(c.Why)))
        << Box(c.Control)->toolTip().toStdString();
    Box(c.Control)->SetValue(before);
    EXPECT_FALSE(Box(c.Control)->MarkedFailed());
  }
}

}  // namespace
}  // namespace orvilen
