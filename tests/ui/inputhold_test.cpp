// What the user types and clicks while a heavy frame runs reaches the widget it was meant for,
// in order, however the frame ends and whatever window opens before that input is made.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <xcb/xcb.h>

#include "boxwatch.h"
#include "heavyframe.h"
#include "inputhold.h"

namespace orvilen {
namespace {

class HeldInput : public HeavyFrame {
 protected:
  // As the desktop sends them: to the window, which hands them to the focused widget, or to the
  // widget under the pointer.
  void Keys(const char* text) const {
    for (const char* c = text; *c; ++c) QTest::keyClick(Form->windowHandle(), *c);
  }
  void Key(Qt::Key key) const { QTest::keyClick(Form->windowHandle(), key); }
  void ClickOn(QWidget* widget) const {
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(Form.get(), widget->rect().center()));
  }
  // Clicks into the box and puts the cursor at the end of its text.
  void EnterBox(TControl control) const {
    ClickOn(Box(control));
    Key(Qt::Key_End);
  }
  QWidget* Stop() const { return Find<QWidget>("cxButton2"); }
};

// Typed into the focused box, Tab, then Stop: the press on Stop takes the focus at once, and the
// keys still go to the box they were typed into.
TEST_F(HeldInput, KeysTypedBeforeStopReachTheirBox) {
  StartEndless();
  EnterBox(TControl::cxSpinEdit6);  // "20"
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  Keys("987");
  Key(Qt::Key_Tab);
  Keys("4");  // where the Tab took the focus
  ClickOn(Stop());
  ASSERT_TRUE(WaitForFrameEnd());
  TSpinEdit* flicker = Box(TControl::cxSpinEdit6);
  EXPECT_EQ(flicker->text(), QStringLiteral("20987"));
  EXPECT_EQ(flicker->Value(), 20987);  // the Tab took the focus from it
  QWidget* next = Form->focusWidget();
  EXPECT_EQ(next, Stop());  // the click came last
  EXPECT_TRUE(Runner().LastWorkerFrameCancelled());
  EXPECT_FALSE(Form->FrameTimer().Enabled());
}

// A Tab moves on through the boxes as the window's own Tab would, so that the keys after it go to
// the box that the Tab reached.
TEST_F(HeldInput, KeysAfterATabGoWhereItLeadsTo) {
  StartEndless();
  // Where the window's own Tab goes from the sky width.
  ClickOn(Box(TControl::cxSpinEdit3));
  Key(Qt::Key_Tab);
  QWidget* reached = QApplication::focusWidget();
  ClickOn(Box(TControl::cxSpinEdit3));
  ASSERT_NE(reached, QApplication::focusWidget());
  auto* box = qobject_cast<TSpinEdit*>(reached);
  if (!box && reached) box = qobject_cast<TSpinEdit*>(reached->parentWidget());
  ASSERT_NE(box, nullptr);
  const QString before = box->text();

  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  Key(Qt::Key_Tab);
  Key(Qt::Key_End);
  Keys("3");
  ClickOn(Stop());
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_EQ(box->text(), before + QLatin1Char('3'));
  EXPECT_EQ(Box(TControl::cxSpinEdit3)->text(), QStringLiteral("20000"));
}

// The About window, clicked during the frame, opens when the frame has ended; the boxes clicked
// and typed into after that click get their text once it is closed.
TEST_F(HeldInput, InputBehindTheAboutWindowIsKept) {
  StartEndless();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  ClickOn(Find<QWidget>("Button1"));
  EnterBox(TControl::cxSpinEdit2);
  Keys("5");
  EnterBox(TControl::cxSpinEdit1);
  Keys("7");
  ClickOn(Stop());
  bool aboutSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Form.get()) return;
    aboutSeen = true;
    modal->close();
  });
  watch.start(5);
  ASSERT_TRUE(WaitForFrameEnd());
  ASSERT_TRUE(QTest::qWaitFor([&] { return aboutSeen && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(Box(TControl::cxSpinEdit2)->Value(), 20000005);
  EXPECT_EQ(Box(TControl::cxSpinEdit1)->Value(), 17);
}

// The frame's own error opens its box in the middle of the waiting keys; those after it still
// reach the box they were typed into.
TEST_F(HeldInput, KeysBehindTheFramesErrorBoxAreKept) {
  TBoxWatch boxes;
  StartWide(150000);
  Box(TControl::cxSpinEdit5)->SetValue(std::nullopt);  // the frame fails after its sky
  EnterBox(TControl::cxSpinEdit6);
  ASSERT_TRUE(Runner().NextFrameHeavy());
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  Keys("987");
  ASSERT_TRUE(WaitForFrameEnd());
  EXPECT_FALSE(Runner().LastWorkerFrameCancelled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Seen.empty() && !TBoxWatch::OpenBoxes(); }));
  EXPECT_EQ(Box(TControl::cxSpinEdit6)->text(), QStringLiteral("20987"));
}

// Records the types of the events that reach a widget.
class TSeen : public QObject {
 public:
  std::vector<QEvent::Type> Types;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    Types.push_back(event->type());
    return false;
  }
};

// Drops, touches and a pen wait like the rest, and reach their widget in order after the frame.
TEST_F(HeldInput, DropsTouchesAndPensWaitLikeTheRest) {
  StartEndless();
  QWidget* box = Box(TControl::cxSpinEdit2);
  // Qt hands drops and touches only to widgets that take them.
  box->setAcceptDrops(true);
  box->setAttribute(Qt::WA_AcceptTouchEvents);
  TSeen seen;
  box->installEventFilter(&seen);
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  QMimeData data;
  QDragEnterEvent drag(QPoint(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &drag);
  QEventPoint point(1, QEventPoint::Pressed, QPointF(3, 3), box->mapToGlobal(QPointF(3, 3)));
  QTouchEvent touch(QEvent::TouchBegin, QPointingDevice::primaryPointingDevice(), Qt::NoModifier,
                    {point});
  QCoreApplication::sendEvent(box, &touch);
  QTabletEvent pen(QEvent::TabletPress, QPointingDevice::primaryPointingDevice(), QPointF(3, 3),
                   box->mapToGlobal(QPointF(3, 3)), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                   Qt::LeftButton, Qt::LeftButton);
  QCoreApplication::sendEvent(box, &pen);
  auto count = [&](QEvent::Type type) {
    return std::count(seen.Types.begin(), seen.Types.end(), type);
  };
  EXPECT_EQ(count(QEvent::DragEnter) + count(QEvent::TouchBegin) + count(QEvent::TabletPress), 0);
  ClickOn(Stop());
  ASSERT_TRUE(WaitForFrameEnd());
  std::vector<QEvent::Type> order;
  for (QEvent::Type type : seen.Types)
    if (type == QEvent::DragEnter || type == QEvent::TouchBegin || type == QEvent::TabletPress)
      order.push_back(type);
  EXPECT_EQ(order, (std::vector<QEvent::Type>{QEvent::DragEnter, QEvent::TouchBegin,
                                              QEvent::TabletPress}));
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply ? reply->atom : 0;
  std::free(reply);
  return atom;
}

// What the window manager sends when the title bar's close button is clicked.
void AskToClose(xcb_connection_t* connection, xcb_window_t window) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

// On X11, the desktop's close of the window, asked while the About window that the waiting input
// opened is up, closes both instead of being dropped.
TEST_F(HeldInput, ACloseAskedBehindAReplayedModalIsHonoured) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
    GTEST_SKIP() << "the desktop is no X11 one";
  StartEndless();
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  ClickOn(Find<QWidget>("Button1"));
  EnterBox(TControl::cxSpinEdit2);
  Keys("5");  // dropped with the window
  ClickOn(Stop());
  bool asked = false;
  int ticksSinceAsked = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Form.get()) return;
    if (!asked) {
      asked = true;
      AskToClose(x11->connection(), static_cast<xcb_window_t>(Form->winId()));
    } else if (++ticksSinceAsked == 1000) {
      modal->close();  // not honoured: the test goes on to fail rather than wait for ever
    }
  });
  watch.start(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked && !Form->isVisible(); }, 30000));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Box(TControl::cxSpinEdit2)->Value(), 2000000);
}

// The same behind the error box of a heavy frame that failed, which no waiting input opened.
TEST_F(HeldInput, ACloseAskedBehindAFailedFramesBoxIsHonoured) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
    GTEST_SKIP() << "the desktop is no X11 one";
  StartWide(10);
  ASSERT_TRUE(Runner().NextFrameHeavy());
  Box(TControl::cxSpinEdit6)->SetValue(std::nullopt);  // MoveStars fails at its read
  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  bool asked = false;
  int ticksSinceAsked = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Form.get()) return;
    if (!asked) {
      asked = true;
      AskToClose(x11->connection(), static_cast<xcb_window_t>(Form->winId()));
    } else if (++ticksSinceAsked >= 1000) {  // not honoured: each box that comes, closed
      modal->close();
    }
  });
  watch.start(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked && !Form->isVisible(); }, 30000));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A step made again because a job runs with no hold (the runner never lets that happen) begins a
// hold for what follows instead of being made again and again until the job ends.
TEST(InputHold, AStepThatHasToWaitAgainHoldsWhatFollows) {
  QWidget window;
  TInputHold hold({&window, nullptr, {}});
  hold.Begin();
  bool running = true;
  int made = 0;
  std::function<void()> step = [&] {
    ++made;
    if (running && made < 1000) hold.Defer(step);
  };
  hold.Defer(step);
  hold.Release();
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(hold.Holding());
  running = false;
  hold.Release();
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(hold.Holding());
}

}  // namespace
}  // namespace orvilen
