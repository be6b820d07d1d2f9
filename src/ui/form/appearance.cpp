#include "appearance.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace orvilen {

namespace {

// The labels whose room on the designed windows is tightest, with that room in pixels: the
// layout was drawn for a narrow face.
const std::array<std::pair<const char16_t*, int>, 6> kTightTexts{{
    {u"Частота кадров", 87},
    {u"Скорость звезд", 85},
    {u"Интенсивность", 85},
    {u"Ошибка гидирования", 113},
    {u"hold_h", 34},
    {u"h_abs", 33},
}};

// A window manager tells a window's frame only once the window is on the screen: the window is
// placed again then, once, if its frame has turned out other than it was.
class TFramePlacer : public QObject {
 public:
  TFramePlacer(QWidget& window, QSize frame, std::function<void(QWidget&)> place)
      : QObject(&window), Window_(window), Frame_(frame), Place_(std::move(place)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && Window_.isVisible()) {
      if (Window_.frameGeometry().size() != Frame_) Place_(Window_);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& Window_;
  QSize Frame_;
  std::function<void(QWidget&)> Place_;
};

// The window's smallest size: its own minimum, or its layout's where it sets none.
QSize MinimumOf(const QWidget& window) {
  const QSize own = window.minimumSize();
  return own.isEmpty() ? own.expandedTo(window.minimumSizeHint()) : own;
}

// What the window's frame adds to its size; nothing before a window manager framed it.
QSize MarginsOf(const QWidget& window) {
  return (window.frameGeometry().size() - window.size()).expandedTo(QSize(0, 0));
}

// Resizes the window to fit `available` (SizeOnScreen) and moves its frame to `place(frame)`;
// again at the first exposure if the frame then turns out other than it was.
void FitTo(QWidget& window, const QRect& available,
           const std::function<QPoint(const QRect& frame)>& place) {
  const QSize size =
      SizeOnScreen(window.size(), MinimumOf(window), MarginsOf(window), available.size());
  if (size != window.size()) window.resize(size);
  const QRect frame = window.frameGeometry();
  // Qt keeps the frame's corner where it is moved, also once a frame is added; a window that
  // stays where it is is not moved, which would make its client's place its frame's.
  if (const QPoint at = place(frame); at != frame.topLeft()) window.move(at);
  QWindow* handle = window.windowHandle();
  if (handle && !handle->isExposed())
    handle->installEventFilter(
        new TFramePlacer(window, frame.size(), [available, place](QWidget& shown) {
          const QSize fitted =
              SizeOnScreen(shown.size(), MinimumOf(shown), MarginsOf(shown), available.size());
          if (fitted != shown.size()) shown.resize(fitted);
          const QRect frame = shown.frameGeometry();
          if (const QPoint at = place(frame); at != frame.topLeft()) shown.move(at);
        }));
}

QScreen* ScreenOf(const QWidget& window) {
  QScreen* screen = window.screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

bool Fits(const QFont& font) {
  const QFontMetrics metrics(font);
  for (const auto& [text, room] : kTightTexts)
    if (metrics.horizontalAdvance(QString::fromUtf16(text)) > room) return false;
  return true;
}

// Turns the direction back as soon as anything turns it: a change reaches every window as an
// application direction event, and a new translation is a language change on the application.
class TLeftToRightKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationLayoutDirectionChange ||
        (event->type() == QEvent::LanguageChange && watched == qApp)) {
      if (event->type() == QEvent::LanguageChange)
        // The application takes the translation's direction after its filters have run.
        QMetaObject::invokeMethod(this, &Restore, Qt::QueuedConnection);
      else if (Restore())
        return true;  // the windows have already been told of the restored direction
    }
    return false;
  }

 private:
  static bool Restore() {
    if (QGuiApplication::layoutDirection() == Qt::LeftToRight) return false;
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    return true;
  }
};

}  // namespace

QFont FormFont() {
  static const QFont cached = [] {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
      font.setFamily(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    // A wider face is narrowed, as far as a condensed face goes, until the texts fit their
    // places; the height stays.
    for (int stretch = 100; stretch > 75 && !Fits(font); --stretch) font.setStretch(stretch - 1);
    return font;
  }();
  return cached;
}

TColor ToColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(rgb.red()) | static_cast<TColor>(rgb.green()) << 8 |
         static_cast<TColor>(rgb.blue()) << 16;
}

QPoint PlaceOnScreen(QSize frame, const QRect& available) {
  const auto along = [](int start, int length, int size) {
    return size <= length ? start + (length - size) / 2 : start;
  };
  return {along(available.x(), available.width(), frame.width()),
          along(available.y(), available.height(), frame.height())};
}

QSize SizeOnScreen(QSize size, QSize minimum, QSize margins, QSize available) {
  const QSize room = (available - margins).expandedTo(QSize(0, 0));
  return size.boundedTo(room).expandedTo(minimum);
}

QPoint KeepOnScreen(const QRect& frame, const QRect& available) {
  const auto along = [](int at, int size, int start, int length) {
    return size >= length ? start : std::clamp(at, start, start + length - size);
  };
  return {along(frame.x(), frame.width(), available.x(), available.width()),
          along(frame.y(), frame.height(), available.y(), available.height())};
}

void CentreOnDesktop(QWidget* window) {
  const QScreen* screen = ScreenOf(*window);
  if (!screen) return;
  FitTo(*window, screen->availableGeometry(),
        [available = screen->availableGeometry()](const QRect& frame) {
          return PlaceOnScreen(frame.size(), available);
        });
}

void BringOnDesktop(QWidget* window) {
  // A saved place on a screen that is gone, or far off every screen, counts on the window's own.
  const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
  if (!screen) screen = ScreenOf(*window);
  if (!screen) return;
  // A window not shown yet has no frame: with a handle, it is fitted again once it has one.
  if (!window->windowHandle()) window->winId();
  FitTo(*window, screen->availableGeometry(),
        [available = screen->availableGeometry()](const QRect& frame) {
          return KeepOnScreen(frame, available);
        });
}

void KeepLeftToRight() {
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  // One per application object.
  static QPointer<TLeftToRightKeeper> keeper;
  if (!keeper) {
    keeper = new TLeftToRightKeeper(qApp);
    qApp->installEventFilter(keeper);
  }
}

}  // namespace orvilen
