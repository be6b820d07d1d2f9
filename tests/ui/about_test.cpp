/*
 * Checks the About window by opening it through the real main window's button, and its line
 * placement on instances built directly. The button's click returns only once the modal window has
 * closed, so a test first arms a polling timer, then clicks; the timer fires inside the modal
 * loop, runs the checks there and closes the window. What the callbacks saw comes back through
 * locals they capture by reference, which are read after the click.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "about.h"
#include "appearance.h"
#include "formfixture.h"
#include "start.h"

namespace orvilen {
namespace {

// Runs `inside` once the About window is open and active, then closes it by `close`.
void WhileAboutIsOpen(const std::function<void(TAbout*)>& inside,
                      const std::function<void(TAbout*)>& close) {
  // The timer has no parent and deletes itself once it has found the window. The callbacks are
  // copied into it because this function returns before they run, so whatever they capture by
  // reference must still be alive during the click that follows.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, inside, close] {
    auto* about = qobject_cast<TAbout*>(QApplication::activeModalWidget());
    if (!about || !about->isVisible()) return;
    // Stopped before the callbacks run: one that spins the event loop, as waiting for a tick does,
    // would otherwise let this timer fire again and run the checks a second time.
    poll->stop();
    poll->deleteLater();
    inside(about);
    close(about);
  });
  poll->start(5);
}

// A line keeps its designed place where its text stands about the window's middle there, and
// is centred where it would not.
bool ExpectAboutTheMiddle(const QLabel& label, QPoint designed, int windowWidth) {
  const std::string name = label.objectName().toStdString();
  const double centre = label.x() + label.width() / 2.0;
  EXPECT_LE(std::abs(centre - windowWidth / 2.0), 3) << name;
  EXPECT_EQ(label.y(), designed.y()) << name;
  EXPECT_EQ(label.width(), label.sizeHint().width()) << name;
  // Integer division rounds an odd remainder down: in a window 327 wide, a label 100 wide is
  // centred at x = 113.
  const bool centred = label.x() == (windowWidth - label.width()) / 2;
  EXPECT_TRUE(centred || label.pos() == designed) << name << " at " << label.x();
  // A line whose centred place happens to be the designed one counts as not moved.
  return label.pos() != designed;
}

using AboutWindow = FormTest;

TEST_F(AboutWindow, ShowsItsLinesModallyWhileTheRunGoesOn) {
  // Starts the run, so that frames are due while the window is open.
  Click("cxButton1");
  bool seen = false;
  QPointer<TAbout> opened;
  WhileAboutIsOpen(
      [&](TAbout* about) {
        seen = true;
        opened = about;
        EXPECT_EQ(about->windowTitle(), QStringLiteral("О программе"));
        EXPECT_EQ(about->size(), QSize(327, 102));
        EXPECT_EQ(about->minimumSize(), about->maximumSize());
        EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(about->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(about->parent(), Form.get());
        const struct {
          const char* Name;
          QPoint Place;
          QString Text;  // empty: any text, but some
        } lines[] = {{"Label1", {138, 14}, QStringLiteral("Орвилен")},
                     // The version as --version names it.
                     {"Label2", {136, 36}, QStringLiteral("Версия %1").arg(ProgramVersion())},
                     {"Label3", {92, 56}, QStringLiteral("Разработчики Орвилена")},
                     {"Label4", {114, 74}, {}}};
        for (const auto& line : lines) {
          const auto* label = about->findChild<QLabel*>(QString::fromLatin1(line.Name));
          // A failed assertion leaves only this lambda; the closing callback still runs, so the
          // click that opened the window can return.
          ASSERT_NE(label, nullptr) << line.Name;
          // The address line only where the project has an address: no dead line.
          if (label->isHidden()) {
            EXPECT_STREQ(line.Name, "Label4");
            continue;
          }
          if (QLatin1String(line.Name) == QLatin1String("Label4")) {
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("Сайт: https://")))
                << label->text().toStdString();
          }
          ExpectAboutTheMiddle(*label, line.Place, about->width());
          if (line.Text.isEmpty())
            EXPECT_FALSE(label->text().isEmpty()) << line.Name;
          else
            EXPECT_EQ(label->text(), line.Text) << line.Name;
          EXPECT_LE(label->geometry().right(), about->width()) << line.Name;
        }
        // The main window takes no input meanwhile, and the frames go on behind.
        auto* stop = Find<QAbstractButton>("cxButton2");
        QSignalSpy stops(stop, &QAbstractButton::clicked);
        // Sent to the native window rather than to the button, so that the click passes through
        // Qt's modal blocking; one sent straight to the widget would bypass it.
        QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {},
                          stop->mapTo(Form.get(), stop->rect().center()));
        EXPECT_EQ(stops.count(), 0);
        QSignalSpy ticks(&Form->FrameTimer(), &TPreciseFrameTimer::Tick);
        EXPECT_TRUE(ticks.wait(5000));
      },
      [](TAbout* about) { about->close(); });
  Click("Button1");
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Form->FrameTimer().Enabled());
  // No event loop runs between the click and the check below, so pending deferred deletions are
  // carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(opened.isNull());
}

TEST_F(AboutWindow, LinesStandAboutTheMiddleInNarrowAndWideFaces) {
  const QPoint designed[] = {{138, 14}, {136, 36}, {92, 56}, {114, 74}};
  QFont narrow = FormFont(), wide = FormFont();
  narrow.setPixelSize(7);
  wide.setPixelSize(17);
  const struct {
    const char* Name;
    QFont Font;
    int Centred;  // how many lines at least leave their designed place
  } faces[] = {{"the window's", FormFont(), 0}, {"narrow", narrow, 4}, {"wide", wide, 4}};
  for (const auto& face : faces) {
    SCOPED_TRACE(face.Name);
    TAbout about(Form.get());
    // The window is never shown here, so the lines have to be placed anew by the time this call
    // returns.
    about.setFont(face.Font);
    int centred = 0;
    for (int i = 0; i < 4; ++i) {
      const auto* label = about.findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1));
      ASSERT_NE(label, nullptr);
      centred += ExpectAboutTheMiddle(*label, designed[i], about.width());
    }
    EXPECT_GE(centred, face.Centred);
  }
}

TEST_F(AboutWindow, EveryOpeningIsANewWindowAndNoneRemains) {
  QList<QPointer<TAbout>> opened;
  for (int i = 0; i < 12; ++i) {
    WhileAboutIsOpen([&](TAbout* about) { opened.append(about); },
                     [i](TAbout* about) {
                       // The title bar's close button, or Escape.
                       if (i % 2 == 0)
                         about->close();
                       else
                         QTest::keyClick(about, Qt::Key_Escape);
                     });
    Click("Button1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly one more window per round, which also ensures that the list is not empty when its
    // last entry is read.
    ASSERT_EQ(opened.size(), i + 1);
    EXPECT_TRUE(opened.back().isNull()) << "opening " << i;
    EXPECT_TRUE(Form->findChildren<TAbout*>().isEmpty()) << "opening " << i;
  }
  // The search under the form finds only its children; this one also catches an About window left
  // without a parent.
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TAbout*>(widget), nullptr);
}

}  // namespace
}  // namespace orvilen
