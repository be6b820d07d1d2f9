#include "appearance.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <array>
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
  TFramePlacer(QWidget& window, QSize frame, QRect available)
      : QObject(&window), Window_(window), Frame_(frame), Available_(available) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && Window_.isVisible()) {
      const QSize frame = Window_.frameGeometry().size();
      if (frame != Frame_) Window_.move(PlaceOnScreen(frame, Available_));
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& Window_;
  QSize Frame_;
  QRect Available_;
};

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

void CentreOnDesktop(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize frame = window->frameGeometry().size();
  // Qt keeps the frame's corner where it is moved, also once a frame is added.
  window->move(PlaceOnScreen(frame, available));
  QWindow* handle = window->windowHandle();
  if (handle && !handle->isExposed())
    handle->installEventFilter(new TFramePlacer(*window, frame, available));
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
