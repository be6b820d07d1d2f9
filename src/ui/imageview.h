#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "orvilen/raster.h"

class QScrollBar;

namespace orvilen {

// A view of a raster, shown without copying.  In fit mode every update sets the zoom so that the
// whole image fits the client area, enlarged or reduced, centred; in manual mode the user's zoom
// and scroll stay.  Left click zooms in and right click zooms out about the clicked point in
// manual mode, the wheel zooms the focused view, dragging with the left button scrolls.  The part
// of the client area the image leaves free shows a vertical gradient from the background colour
// to blue.
//
// Mouse: a left press that moves by the drag distance while there is something to scroll becomes
// a drag and is no click, nor is the second press of a double click.  Clicks act on release over
// the view; the zoom steps follow a fixed list (NextZoomIn / NextZoomOut).  The wheel zooms only a
// view that has the focus (a click gives it), about the pointer, in either mode; in fit mode the
// next update fits again.
//
// Scaling: displayed column d of the zoomed image (width D for an image of W columns) covers the
// source columns from floor(d * W / D) up to floor((d + 1) * W / D), at least one.  A reduction
// shows the brightest of them, channel by channel, so that a star of a pixel or two never drops
// out; an enlargement repeats pixels.  Rows likewise.  The column reported for d is the first.
class TImageView : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(bool autoFit READ AutoFit WRITE setAutoFit)

 public:
  explicit TImageView(QWidget* parent = nullptr);

  // The raster shown; not owned.  Its pixels are wrapped at every update, so a resized raster
  // is picked up by the next UpdateView().  Setting it updates the view.
  void SetRaster(const TRaster* raster);
  const TRaster* Raster() const;

  // The view's update after its image was cleared, drawn on or resized: refit in fit mode,
  // rewrap the pixels, request a repaint.  Never paints at once.
  void UpdateView();

  // Shows the raster's current pixels again without counting as an update: zoom and scroll stay,
  // even in fit mode.  A raster whose size changed gets a full UpdateView().
  void Refresh();

  // While held, a worker thread draws into the raster: the view reads neither its pixels nor its
  // size and paints the picture it showed last.  Releasing does nothing by itself; the caller
  // then calls UpdateView().
  void SetHeld(bool held);
  bool Held() const { return Held_; }

  // Only the flag: the view applies fit mode at its next update.
  bool AutoFit() const;
  void setAutoFit(bool on);

  // Zoom in percent (100 = one image pixel per device-independent pixel).
  double Zoom() const;
  // A zoom set by the program, as a manual one: it lasts until the user's next zoom or the next
  // update in fit mode.  The scroll position stays where it can.
  void SetZoom(double zoom);
  // The zoom a manual step in or out from `zoom` goes to.
  static double NextZoomIn(double zoom);
  static double NextZoomOut(double zoom);

  // The image column / row shown at client x / y; outside the displayed image the linear
  // continuation, truncated toward zero (negative left of / above the image, at or past the
  // image's size right of / below it).
  int ClientToImageX(int x) const;
  int ClientToImageY(int y) const;

  // The colour the free client area's gradient starts from (the desktop's active caption).
  QColor Background() const;
  void SetBackground(const QColor& color);

 signals:
  // A left press and release over the view, reported before the view's own zoom step.
  void Clicked();
  // Every pointer move over the view, and while the left button pressed on the view is held,
  // wherever the pointer goes; client coordinates.
  void MouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // One axis of the display: image size, zoomed size, client size, scroll and margin.
  struct TAxis {
    int Image = 0;
    int Shown = 0;
    int Client = 0;
    int Scroll = 0;
    int Offset = 0;
    // The displayed part, in client coordinates: [Offset, Offset + Visible).
    int Visible() const;
    // The source column or row of zoomed coordinate d.
    int Source(int d) const;
  };
  TAxis AxisX() const;
  TAxis AxisY() const;
  TAxis MakeAxis(int image, int client, const QScrollBar* bar) const;
  int ClientToImage(const TAxis& axis, int client) const;
  int ShownSize(int image) const;

  // The raster's pixels as an image; the one place they are wrapped.
  QImage Wrapped() const;
  // The client area without scroll bars.
  QSize FullClientSize() const;
  // Zoom, scroll ranges and margins for the current image and client size.
  void Layout(bool fit);
  void ZoomAt(QPoint client, double zoom);
  bool CanScroll() const;
  // The displayed pixels of the visible part, for zooms other than 100 %.
  void BuildShown(const TAxis& x, const TAxis& y);

  const TRaster* Raster_ = nullptr;
  bool AutoFit_ = false;
  double Zoom_ = 100;
  QColor Background_;
  int ImageWidth_ = 0;  // the image size the layout was made for
  int ImageHeight_ = 0;
  QSize LaidOutFor_;  // the client size without scroll bars the layout was made for
  bool InLayout_ = false;

  QImage Shown_;
  QPoint ShownOrigin_;  // zoomed coordinates of Shown_'s top-left pixel
  bool ShownStale_ = true;
  std::vector<int> ColumnFirst_;  // source column ranges of the displayed columns, and rows
  std::vector<int> RowFirst_;
  std::vector<uint32_t> RowMax_;

  bool Held_ = false;
  QPixmap HeldPicture_;

  bool LeftDown_ = false;
  bool Dragging_ = false;
  bool DoublePress_ = false;  // the second press of a double click, which is no click of its own
  QPoint PressPos_;
  QPoint PressScroll_;
};

}  // namespace orvilen
