#pragma once

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include "viewpicture.h"

// What a widget shows as its window paints it, and the pointer positions that name its device
// pixels: grab() paints the widget alone from a device origin of its own, which at a fractional
// scale lies up to half a device pixel off the one the window paints it from.
namespace orvilen {

// The window's device pixels that `widget` covers: from its place in the window, rounded, to its
// far edge, rounded.
inline QRect DeviceRectOf(const QWidget* widget) {
  const double scale = widget->devicePixelRatioF();
  const QPoint place = widget->mapTo(widget->window(), QPoint(0, 0));
  const QPoint end = place + QPoint(widget->width(), widget->height());
  const QPoint from(DeviceOrigin(place.x(), scale), DeviceOrigin(place.y(), scale));
  return QRect(from,
               QPoint(DeviceOrigin(end.x(), scale), DeviceOrigin(end.y(), scale)) - QPoint(1, 1));
}

// The widget's device pixels as its window's backing store holds them once painted again.  Not
// onscreen.h's OnScreen, which reads what the paints asked so far left there: one name for both
// let the linker take either.
inline QImage RepaintedOnScreen(QWidget* widget) {
  widget->repaint();
  QApplication::processEvents();
  QPaintDevice* device = widget->window()->backingStore()->paintDevice();
  if (device->devType() != QInternal::Image) return QImage();
  QImage shown = static_cast<QImage*>(device)
                     ->copy(DeviceRectOf(widget))
                     .convertToFormat(QImage::Format_RGB32);
  shown.setDevicePixelRatio(1);
  return shown;
}

// The position in the widget of a point `within` a device pixel from the top-left of the
// widget's device pixel (x, y) of RepaintedOnScreen(), as the window system gives a pointer there:
// the window's device pixel over the scale.
inline QPointF PointAt(const QWidget* widget, int x, int y, double within) {
  const double scale = widget->devicePixelRatioF();
  const QRect device = DeviceRectOf(widget);
  const QPoint place = widget->mapTo(widget->window(), QPoint(0, 0));
  return QPointF((device.left() + x + within) / scale - place.x(),
                 (device.top() + y + within) / scale - place.y());
}

}  // namespace orvilen
