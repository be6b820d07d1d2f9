/*
 * Runs a splitter bar in a real shown window and checks that moving it trades space between its
 * two neighbours. The fixture builds one row or column per test from the layout case, then the
 * tests send mouse and key events and compare the resulting sizes. Each size is read only after
 * the layout has been activated, because a pending relayout would leave old geometry. A last test
 * without the fixture checks how the bar finds its widget by name.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <QBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "splitter.h"

namespace orvilen {
namespace {

// A 400 x 300 window: the sibling that takes the rest (at least 50 wide or 40 high), the bar, and
// the controlled widget (100 wide or 80 high), in a row for a right-aligned bar, else a column.
struct TLayoutCase {
  const char* name;
  bool alignRight;
  int controlSize;
  int siblingLeast;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failing case would be printed as raw bytes.
void PrintTo(const TLayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitterTest : public ::testing::TestWithParam<TLayoutCase> {
 protected:
  void SetUp() override {
    const TLayoutCase& c = GetParam();
    Host = std::make_unique<QWidget>();
    Host->resize(400, 300);
    // The two layout classes are siblings, so one branch is cast to give the conditional a common
    // type.
    QBoxLayout* layout = c.alignRight ? static_cast<QBoxLayout*>(new QHBoxLayout(Host.get()))
                                      : new QVBoxLayout(Host.get());
    // With no margins or spacing, the three sizes add up exactly to the host's: 292 + 8 + 100 =
    // 400 in the row.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Sibling = new QWidget(Host.get());
    if (c.alignRight)
      Sibling->setMinimumWidth(c.siblingLeast);
    else
      Sibling->setMinimumHeight(c.siblingLeast);
    // Named before the controlled widget exists, as a designed layout does.
    Bar = new TSplitter(Host.get());
    Bar->setProperty("alignRight", c.alignRight);
    // Must equal the object name given to the controlled widget below, or the bar finds nothing to
    // size.
    Bar->setProperty("control", QStringLiteral("GroupBox4"));
    Controlled = new QWidget(Host.get());
    Controlled->setObjectName(QStringLiteral("GroupBox4"));
    if (c.alignRight)
      Controlled->setFixedWidth(c.controlSize);
    else
      Controlled->setFixedHeight(c.controlSize);
    // The order sets the positions: the controlled widget comes last, so moving the bar right or
    // down shrinks it.
    layout->addWidget(Sibling);
    layout->addWidget(Bar);
    layout->addWidget(Controlled);
    Host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
    Settle();
  }

  // Applies a pending relayout at once instead of waiting for the event loop.
  void Settle() { Host->layout()->activate(); }

  int Size(const QWidget* w) const { return GetParam().alignRight ? w->width() : w->height(); }
  // Repeats the size given to the host in SetUp; change both together.
  int HostSize() const { return GetParam().alignRight ? 400 : 300; }

  // A point on the bar, `along` pixels from its start, in window coordinates.
  QPoint OnBar(int along) const {
    const QPoint local = GetParam().alignRight ? QPoint(4, along) : QPoint(along, 4);
    return Bar->mapTo(Host.get(), local);
  }

  // Drags the bar from a point beside its grip by `travel` pixels towards the controlled widget.
  void Drag(int travel) {
    // Taken from the bar's present place, so successive drags add up. Negative travel enlarges the
    // controlled widget.
    const QPoint from = OnBar(10);
    const QPoint to = from + (GetParam().alignRight ? QPoint(travel, 0) : QPoint(0, travel));
    // Events go to the window, not the bar: window coordinates stay fixed while the bar moves
    // under the pointer.
    QTest::mousePress(Host->windowHandle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Host->windowHandle(), (from + to) / 2);
    QTest::mouseMove(Host->windowHandle(), to);
    QTest::mouseRelease(Host->windowHandle(), Qt::LeftButton, {}, to);
    Settle();
  }

  void ClickGrip() {
    const QPoint grip = Bar->mapTo(Host.get(), Bar->GripRect().center());
    QTest::mouseClick(Host->windowHandle(), Qt::LeftButton, {}, grip);
    Settle();
  }

  // Owns the layout and the three widgets through Qt's parent links, so the raw pointers below are
  // valid only while it lives.
  std::unique_ptr<QWidget> Host;
  QWidget* Sibling = nullptr;
  TSplitter* Bar = nullptr;
  QWidget* Controlled = nullptr;
};

TEST_P(SplitterTest, IsAnEightPixelBarWithASplitCursor) {
  EXPECT_EQ(Bar->Control(), Controlled);
  EXPECT_EQ(GetParam().alignRight ? Bar->width() : Bar->height(), TSplitter::kThickness);
  EXPECT_EQ(Bar->cursor().shape(), GetParam().alignRight ? Qt::SplitHCursor : Qt::SplitVCursor);
  const QRect grip = Bar->GripRect();
  EXPECT_TRUE(Bar->rect().contains(grip));
  // One pixel of slack, since QRect::center rounds down: a span of 8 pixels from 0 has its centre
  // at 3.
  EXPECT_LE(std::abs(grip.center().x() - Bar->rect().center().x()), 1);
  EXPECT_LE(std::abs(grip.center().y() - Bar->rect().center().y()), 1);
}

TEST_P(SplitterTest, DraggingSizesTheControlledWidgetAndTheSiblingTakesTheRest) {
  const int start = GetParam().controlSize;
  ASSERT_EQ(Size(Controlled), start);
  Drag(-30);
  EXPECT_EQ(Size(Controlled), start + 30);
  EXPECT_EQ(Size(Sibling), HostSize() - TSplitter::kThickness - start - 30);
  Drag(20);
  EXPECT_EQ(Size(Controlled), start + 10);

  Drag(1000);
  EXPECT_EQ(Size(Controlled), 0) << "no smaller than nothing";
  // Stops at the sibling's minimum: 400 - 8 - 50 = 342 in the row, 300 - 8 - 40 = 252 in the
  // column.
  Drag(-2000);
  EXPECT_EQ(Size(Controlled), HostSize() - TSplitter::kThickness - GetParam().siblingLeast)
      << "no larger than the sibling can give";
  EXPECT_EQ(Size(Sibling), GetParam().siblingLeast);
}

TEST_P(SplitterTest, GripClosesAndReopensAtTheFormerSize) {
  // Moves off the starting size first, so that reopening must restore the dragged size (125 in the
  // row), not the initial one.
  Drag(-25);
  const int before = Size(Controlled);
  ClickGrip();
  EXPECT_TRUE(Bar->Closed());
  EXPECT_TRUE(Controlled->isHidden());
  EXPECT_EQ(Size(Sibling), HostSize() - TSplitter::kThickness);

  Drag(-40);
  EXPECT_TRUE(Controlled->isHidden()) << "a closed bar does not drag";

  ClickGrip();
  EXPECT_FALSE(Bar->Closed());
  EXPECT_TRUE(Controlled->isVisible());
  EXPECT_EQ(Size(Controlled), before);
  EXPECT_EQ(Size(Sibling), HostSize() - TSplitter::kThickness - before);
}

TEST_P(SplitterTest, KeysMoveTheBarAndWorkTheGripWithAVisibleFocusMark) {
  const bool right = GetParam().alignRight;
  const Qt::Key towards = right ? Qt::Key_Right : Qt::Key_Down;
  const Qt::Key away = right ? Qt::Key_Left : Qt::Key_Up;
  // A widget has the keyboard focus only in the active window, so hasFocus below depends on this.
  QApplication::setActiveWindow(Host.get());
  // The bar's corner: the button face, and the selection colour once it has the focus.
  auto corner = [this] { return Bar->grab().toImage().pixelColor(0, 0); };
  Bar->clearFocus();
  const QColor face = corner();
  EXPECT_EQ(face, Bar->palette().color(QPalette::Button));
  Bar->setFocus();
  ASSERT_TRUE(Bar->hasFocus());
  EXPECT_EQ(corner(), Bar->palette().color(QPalette::Active, QPalette::Highlight))
      << "no focus mark";
  const int before = Size(Controlled);
  QTest::keyClick(Bar, towards);
  Settle();
  EXPECT_EQ(Size(Controlled), before - TSplitter::kKeyStep);
  // With Shift a key moves the bar by one pixel instead of kKeyStep; this direction enlarges the
  // controlled widget.
  QTest::keyClick(Bar, away, Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(Size(Controlled), before - TSplitter::kKeyStep + 1);
  QTest::keyClick(Bar, Qt::Key_Space);
  Settle();
  EXPECT_TRUE(Bar->Closed());
  QTest::keyClick(Bar, away);  // a closed bar does not move
  // The size checked after reopening would differ if the key press before this had been stored
  // while closed.
  QTest::keyClick(Bar, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Bar->Closed());
  EXPECT_EQ(Size(Controlled), before - TSplitter::kKeyStep + 1);
}

TEST_P(SplitterTest, APressThatLeavesTheGripIsNoClick) {
  const QPoint grip = Bar->mapTo(Host.get(), Bar->GripRect().center());
  const QPoint away = OnBar(5);
  QTest::mousePress(Host->windowHandle(), Qt::LeftButton, {}, grip);
  QTest::mouseMove(Host->windowHandle(), away);
  QTest::mouseRelease(Host->windowHandle(), Qt::LeftButton, {}, away);
  Settle();
  EXPECT_FALSE(Bar->Closed());
  EXPECT_TRUE(Controlled->isVisible());
  // The unchanged size shows that a press begun on the grip does not turn into a drag either.
  EXPECT_EQ(Size(Controlled), GetParam().controlSize);
}

const TLayoutCase kLayouts[] = {
    {"Right", true, 100, 50},
    {"Bottom", false, 80, 40},
};

// The case's name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Bars, SplitterTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitterControlTest, TheNameIsResolvedInTheParentWhenNeeded) {
  // Declared before its children, the host is destroyed after them; they detach themselves first,
  // so it never deletes these stack objects.
  QWidget host;
  TSplitter bar(&host);
  bar.setControl(QStringLiteral("later"));
  EXPECT_EQ(bar.ControlName(), QStringLiteral("later"));
  EXPECT_EQ(bar.Control(), nullptr);
  bar.ToggleClosed();
  EXPECT_FALSE(bar.Closed()) << "nothing to close yet";
  QWidget later(&host);
  later.setObjectName(QStringLiteral("later"));
  // The name was set on the bar before this widget existed, so the lookup cannot be done once in
  // setControl and kept.
  EXPECT_EQ(bar.Control(), &later);
  EXPECT_EQ(bar.property("control").toString(), QStringLiteral("later"));
}

}  // namespace
}  // namespace orvilen
