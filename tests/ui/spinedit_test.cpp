/*
 * Drives TSpinEdit with key, mouse, wheel and focus events in a shown dialog and checks when its
 * number changes. Text typed or stepped in the focused box is pending: EditingValue() follows it
 * while Value() keeps the committed number, and the loss of focus commits it. SetValue() and a
 * step outside an edit commit at once. The fixture starts the box at 7, the number that comes back
 * when the text is none.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <limits>
#include <memory>

#include "spinedit.h"

namespace orvilen {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A dialog with the box, a second box to take the focus, and a default button.
class SpinEditTest : public ::testing::Test {
 protected:
  // The widgets are children of the dialog and die with it, so the fixture keeps plain pointers to
  // them.
  void SetUp() override {
    Dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(Dialog.get());
    Box = new TSpinEdit(Dialog.get());
    Other = new TSpinEdit(Dialog.get());
    Button = new QPushButton(QStringLiteral("Start"), Dialog.get());
    Button->setDefault(true);
    layout->addWidget(Box);
    layout->addWidget(Other);
    layout->addWidget(Button);
    Box->SetValue(7);
    Dialog->show();
    Dialog->activateWindow();
    // A widget has the focus only in an active window, so the hasFocus() checks depend on this
    // wait. A failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
  }

  // Focus on the box and replace its text by `text`, keystroke by keystroke.
  void Type(const QString& text) {
    Box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Box->hasFocus());
    Box->selectAll();
    // Backspace deletes the selected text. With an empty `text` no key follows, which is how the
    // tests clear the box.
    QTest::keyClick(Box, Qt::Key_Backspace);
    QTest::keyClicks(Box, text);
    ASSERT_EQ(Box->text(), text);
  }

  // Commits a pending edit: setFocus() delivers the focus change before it returns, so the result
  // can be checked on the next line.
  void LeaveBox() {
    Other->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(Box->hasFocus());
  }

  std::unique_ptr<QDialog> Dialog;
  TSpinEdit* Box = nullptr;
  TSpinEdit* Other = nullptr;
  QPushButton* Button = nullptr;
};

TEST_F(SpinEditTest, TypedTextIsCommittedWhenTheFocusGoes) {
  struct TCase {
    const char* typed;
    std::optional<int64_t> committed;
    const char* shown;
  };
  const TCase cases[] = {
      {"123", 123, "123"},
      {"-45", -45, "-45"},
      {"", std::nullopt, ""},
      {"0042", 42, "42"},
      {" 9 ", 9, "9"},
      {"+5", 5, "5"},
      {"9223372036854775807", kMax, "9223372036854775807"},
      {"-9223372036854775808", kMin, "-9223372036854775808"},
      // Not a whole 64-bit number: dropped, the last number comes back.
      {"9223372036854775808", 7, "7"},
      {"12a", 7, "7"},
      {"1.5", 7, "7"},
      {"-", 7, "7"},
      {"1 2", 7, "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Back to 7 before the spy exists, so that the signal of this reset is not counted.
    Box->SetValue(7);
    QSignalSpy committed(Box, &TSpinEdit::ValueCommitted);
    Type(QString::fromLatin1(c.typed));
    EXPECT_EQ(Box->Value(), 7) << "typing alone commits nothing";
    LeaveBox();
    EXPECT_EQ(Box->Value(), c.committed);
    EXPECT_EQ(Box->text(), QString::fromLatin1(c.shown));
    // Only a changed number is announced: "0042" goes from 7 to 42 and gives one signal, "12a"
    // falls back to 7 and gives none.
    EXPECT_EQ(committed.count(), c.committed == 7 ? 0 : 1);
  }
}

TEST_F(SpinEditTest, EditingValueIsTheTypedNumberWhileTheBoxIsEdited) {
  Box->SetValue(1000);
  Box->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Box->EditingValue(), 1000) << "focus without a change";

  Type(QStringLiteral("2000"));
  EXPECT_EQ(Box->EditingValue(), 2000);
  EXPECT_EQ(Box->Value(), 1000);

  Type(QString());
  // Empty text is a value of its own, no number, unlike "x1" below, which falls back to 1000.
  EXPECT_EQ(Box->EditingValue(), std::nullopt);

  Type(QStringLiteral("x1"));
  EXPECT_EQ(Box->EditingValue(), 1000) << "no number: the committed value";

  Type(QStringLiteral("-3"));
  LeaveBox();
  EXPECT_EQ(Box->EditingValue(), -3);
  EXPECT_EQ(Box->Value(), -3);

  // Back in the box, the committed value counts until the text changes again.
  Box->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Box->EditingValue(), -3);
}

TEST_F(SpinEditTest, EnterRunsTheDefaultButtonAndLeavesTheEditAlone) {
  QSignalSpy clicked(Button, &QPushButton::clicked);
  QSignalSpy committed(Box, &TSpinEdit::ValueCommitted);
  QSignalSpy finished(Box, &QAbstractSpinBox::editingFinished);
  // QAbstractSpinBox by itself would interpret the text, select it and emit editingFinished on
  // Enter. "12x" is no number, so a commit here would show as a return to 7.
  Type(QStringLiteral("12x"));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(Box, key);
    EXPECT_EQ(clicked.count(), key == Qt::Key_Return ? 1 : 2);
    EXPECT_TRUE(Box->hasFocus());
    EXPECT_EQ(Box->text(), QStringLiteral("12x")) << "neither fixed up nor re-validated";
    EXPECT_EQ(Box->Value(), 7);
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(finished.count(), 0);
  }
  // Typing goes on where it was: Enter did not select the text.
  QTest::keyClick(Box, Qt::Key_Backspace);
  // Backspace turned "12x" into "12", so the 3 makes 123. Had the text been selected, Backspace
  // would have cleared it and left only 3.
  QTest::keyClicks(Box, QStringLiteral("3"));
  EXPECT_EQ(Box->EditingValue(), 123);
  LeaveBox();
  EXPECT_EQ(Box->Value(), 123);
}

TEST_F(SpinEditTest, StepsChangeTheTextAndCommitWithTheFocus) {
  struct TCase {
    std::optional<int64_t> start;
    Qt::Key key;
    std::optional<int64_t> result;
  };
  // The arrow keys step by 1, the page keys by 10. A step past an end stops there: kMax - 3 plus
  // 10 would overflow, so it gives kMax. Each row needs a result, since the loop dereferences it.
  const TCase cases[] = {
      {5, Qt::Key_Up, 6},
      {5, Qt::Key_Down, 4},
      {5, Qt::Key_PageUp, 15},
      {5, Qt::Key_PageDown, -5},
      {std::nullopt, Qt::Key_Up, 1},  // an empty box steps from 0
      {std::nullopt, Qt::Key_PageDown, -10},
      {kMax, Qt::Key_Up, kMax},  // the ends of the range hold
      {kMax - 3, Qt::Key_PageUp, kMax},
      {kMin, Qt::Key_Down, kMin},
      {kMin + 3, Qt::Key_PageDown, kMin},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.start ? QString::number(*c.start).toStdString() : "empty");
    SCOPED_TRACE(c.key);
    Box->SetValue(c.start);
    Box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Box, c.key);
    EXPECT_EQ(Box->text(), QString::number(*c.result));
    EXPECT_EQ(Box->EditingValue(), c.result);
    EXPECT_EQ(Box->Value(), c.start);
    LeaveBox();
    EXPECT_EQ(Box->Value(), c.result);
  }
}

TEST_F(SpinEditTest, StepsStartFromTheTypedNumber) {
  Type(QStringLiteral("40"));
  QTest::keyClick(Box, Qt::Key_Up);
  EXPECT_EQ(Box->text(), QStringLiteral("41"));
  // The 41 was never committed, as the focus has not left the box, so the step down starts from 7
  // and gives 6.
  Type(QStringLiteral("abc"));
  QTest::keyClick(Box, Qt::Key_Down);
  EXPECT_EQ(Box->text(), QStringLiteral("6")) << "no number typed: from the committed value";
}

TEST_F(SpinEditTest, SpinButtonsAndWheelStepByOne) {
  // The style decides where the buttons are, as they are no widgets. The option is filled by hand
  // because initStyleOption() is protected in QAbstractSpinBox.
  QStyleOptionSpinBox option;
  option.initFrom(Box);
  option.rect = Box->rect();
  option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                       QStyle::SC_SpinBoxEditField;
  option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  option.frame = true;
  const QRect up =
      Box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, Box);
  const QRect down =
      Box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, Box);
  ASSERT_FALSE(up.isEmpty());

  QTest::mouseClick(Box, Qt::LeftButton, {}, up.center());
  EXPECT_TRUE(Box->hasFocus()) << "a click on a button takes the focus";
  EXPECT_EQ(Box->text(), QStringLiteral("8"));
  QTest::mouseClick(Box, Qt::LeftButton, {}, down.center());
  QTest::mouseClick(Box, Qt::LeftButton, {}, down.center());
  EXPECT_EQ(Box->text(), QStringLiteral("6"));

  // Qt reports one notch of a common wheel as 120, so the text goes from 6 to 7, 8 and back to 7.
  for (int delta : {120, 120, -120}) {
    QWheelEvent wheel(QPointF(Box->rect().center()),
                      QPointF(Box->mapToGlobal(Box->rect().center())), {}, QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box, &wheel);
  }
  EXPECT_EQ(Box->text(), QStringLiteral("7"));
  EXPECT_EQ(Box->Value(), 7);
  LeaveBox();
  EXPECT_EQ(Box->Value(), 7);
}

TEST_F(SpinEditTest, AStepOutsideAnEditCommitsAtOnce) {
  // The dialog may have focused the box when it was shown. Without the focus no later loss of it
  // can commit the step, so stepBy() has to.
  LeaveBox();
  QSignalSpy committed(Box, &TSpinEdit::ValueCommitted);
  Box->stepBy(10);
  EXPECT_EQ(Box->Value(), 17);
  EXPECT_EQ(Box->text(), QStringLiteral("17"));
  EXPECT_EQ(committed.count(), 1);
}

TEST_F(SpinEditTest, SetValueIsCommittedAndShownAtOnceEvenDuringAnEdit) {
  QSignalSpy committed(Box, &TSpinEdit::ValueCommitted);
  Box->SetValue(7);
  EXPECT_EQ(committed.count(), 0) << "the same value is no change";

  Type(QStringLiteral("99"));
  Box->SetValue(360);
  EXPECT_EQ(committed.count(), 1);
  EXPECT_EQ(Box->Value(), 360);
  EXPECT_EQ(Box->text(), QStringLiteral("360"));
  EXPECT_EQ(Box->EditingValue(), 360) << "the typed text gave way";
  LeaveBox();
  EXPECT_EQ(Box->Value(), 360);
  EXPECT_EQ(committed.count(), 1);

  Box->SetValue(std::nullopt);
  EXPECT_EQ(Box->Value(), std::nullopt);
  EXPECT_EQ(Box->text(), QString());
  EXPECT_EQ(committed.count(), 2);
}

TEST_F(SpinEditTest, ValueTextPropertyReadsAndWritesTheCommittedValue) {
  // True only for a property declared in the class; setProperty() returns false when it makes a
  // dynamic one.
  EXPECT_TRUE(Box->setProperty("valueText", QStringLiteral("50")));
  EXPECT_EQ(Box->Value(), 50);
  EXPECT_EQ(Box->property("valueText").toString(), QStringLiteral("50"));
  Box->setValueText(QString());
  EXPECT_EQ(Box->Value(), std::nullopt);
  EXPECT_EQ(Box->ValueText(), QString());
  Box->setValueText(QStringLiteral("-640"));
  Box->setValueText(QStringLiteral("junk"));
  EXPECT_EQ(Box->Value(), -640) << "text that is no number changes nothing";
}

TEST_F(SpinEditTest, FitsTheDesignedWidthAndOneTextLine) {
  EXPECT_LE(Box->minimumSizeHint().width(), 41);
  EXPECT_LT(Box->sizeHint().height(), 2 * Box->fontMetrics().height());
}

}  // namespace
}  // namespace orvilen
