#pragma once

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>
#include <QRect>
#include <QWidget>

namespace orvilen {

// What the window shows of `widget` after the paints asked for so far, in device pixels: only
// what was asked for is painted again, over what was there.  The offscreen platform keeps the
// window's pixels in an image; null elsewhere.
inline QImage OnScreen(QWidget* widget) {
  QBackingStore* store = widget->window()->backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return {};
  const QImage& window = *static_cast<QImage*>(device);
  const double scale = window.devicePixelRatio();
  const QPointF at = QPointF(widget->mapTo(widget->window(), QPoint(0, 0))) * scale;
  const QSizeF size = QSizeF(widget->size()) * scale;
  return window.copy(QRectF(at, size).toAlignedRect()).convertToFormat(QImage::Format_RGB32);
}

}  // namespace orvilen
