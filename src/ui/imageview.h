#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <vector>

#include "orvilen/raster.h"

class QPainter;
class QSinglePointEvent;
class QScrollBar;

namespace orvilen {

// A view of a raster.  In fit mode every update sets the zoom so that the whole image fits the
// client area, enlarged or reduced, centred; in manual mode the user's zoom and scroll stay.  Left
// click zooms in and right click zooms out about the clicked point in manual mode, the wheel zooms
// the focused view, dragging with the left button scrolls.  The part of the client area the image
// leaves free shows a vertical gradient from the background colour to blue.
//
// Mouse: a left press that moves by the drag distance while there is something to scroll becomes
// a drag and is no click, nor is the second press of a double click.  Clicks act on release over
// the view; the zoom steps follow a fixed list (NextZoomIn / NextZoomOut).  The wheel zooms only a
// view that has the focus (a click gives it), about the pointer, in either mode; in fit mode the
// next update fits again.
//
// Scaling: the picture is made at the screen's resolution, in device pixels, so at a scale factor
// of 2 a reduced view shows twice the detail.  Device column d of the zoomed image (width D device
// pixels for an image of W columns) covers the source columns from floor(d * W / D) up to
// floor((d + 1) * W / D), at least one; rows likewise.  An enlargement repeats pixels.  A
// reduction shows in each device pixel exactly one image pixel of the block it covers, so that a
// star of a pixel or two never drops out and a point on it always names a pixel of it: the one
// with the highest max(R, G, B); among those the one with the highest colour value 0xRRGGBB (red,
// then green, then blue); among equal colours the leftmost, then the topmost.
//
// Pointing: a pointer position counts in the device pixel it lies in (floor(position * scale)).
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

  // The image pixel shown at a client point, column and row together; outside the displayed
  // image the linear continuation of each axis below.
  QPoint ClientToImage(QPointF client) const;
  // One axis alone, at the device pixel at the top-left of client pixel x / y: over the displayed
  // image the first column / row of the block shown there (the pixel ClientToImage names lies in
  // that block, and is that column / row at 100 % and above); elsewhere the linear continuation,
  // truncated toward zero (negative left of / above the image, at or past the image's size right
  // of / below it).
  int ClientToImageX(int x) const;
  int ClientToImageY(int y) const;

  // While held the view reads neither its raster's pixels nor its size, so that another thread
  // may draw into the raster: it paints the picture it showed last, and a resize, scroll or zoom
  // lays out with the image size it knew but shows only after the release.  Holding takes the
  // raster's current pixels if the view has not shown them yet, so hold before the drawing
  // starts.  Releasing does nothing by itself; the caller's UpdateView() shows the new pixels.
  void SetHeld(bool held);
  bool Held() const;

  // The colour the free client area's gradient starts from (the desktop's active caption).
  QColor Background() const;
  void SetBackground(const QColor& color);

 signals:
  // A left press and release over the view, reported before the view's own zoom step.
  void Clicked();
  // Every pointer move over the view, and while the left button pressed on the view is held,
  // wherever the pointer goes; client coordinates.
  void MouseMoved(Qt::KeyboardModifiers modifiers, QPointF client);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // One axis of the display: image size, zoomed size, client size, scroll and margin in
  // device-independent pixels as the layout and the scroll bars use them, and the same in device
  // pixels for the picture and the pointer.
  struct TAxis {
    int Image = 0;
    int Shown = 0;
    int Client = 0;
    int Scroll = 0;
    int Offset = 0;
    double Zoom = 100;  // device pixels per 100 image pixels
    int DeviceShown = 0;
    int DeviceClient = 0;
    int DeviceScroll = 0;
    int DeviceOffset = 0;
    // The displayed part, in device pixels of the client: [DeviceOffset, DeviceOffset + Visible).
    int Visible() const;
    // The source column or row of device coordinate d of the zoomed image.
    int Source(int d) const;
    // The column or row for device pixel d of the client.
    int ToImage(int d) const;
  };
  TAxis AxisX() const;
  TAxis AxisY() const;
  TAxis MakeAxis(int image, int client, const QScrollBar* bar) const;
  // The axes of the picture on screen: the current ones, or while held those it was made with.
  TAxis ShownAxisX() const;
  TAxis ShownAxisY() const;
  double Scale() const;
  int ShownSize(int image) const;

  // Whether the raster's size is the one laid out for, so that its rows can be read.
  bool RasterMatches() const;
  // Shown_ for the current layout, built again if anything changed: where the raster notes what
  // changed since the version shown, only the device pixels whose blocks meet that.  Asks for
  // the paint of what it built, outside `painting`, the paint under way.
  void EnsureShown(const QRegion* painting = nullptr);
  // The building of EnsureShown, which notes in Built_ and BuiltWhole_ what it built.
  void MakeShown();
  // The client rectangle that shows device columns [left, right) and rows [top, bottom) of the
  // picture.
  QRect OnClient(int left, int right, int top, int bottom) const;
  // A pointer event's client position, as exact as the window system gave it.
  QPointF ClientPosition(const QSinglePointEvent* event) const;
  // The client area without scroll bars.
  QSize FullClientSize() const;
  // Zoom, scroll ranges and margins for the current image and client size; Layout paints the
  // view again, Arrange leaves that to whoever builds the picture for them.
  void Layout(bool fit);
  void Arrange(bool fit);
  // Whether anything the layout depends on changed since it was made.
  bool LayoutStale() const;
  void ZoomAt(QPoint client, double zoom);
  bool CanScroll() const;
  // The displayed pixels of the visible part.
  void BuildShown(const TAxis& x, const TAxis& y);
  // The displayed pixels of the device columns and rows whose blocks meet `changes`.
  void BuildChanged(const TAxis& x, const std::vector<TRect>& changes);
  // Device columns [left, right) of rows [top, bottom) of the picture, made again.
  void BuildPart(const TAxis& x, int left, int right, int top, int bottom);
  void BuildReduced(const TAxis& x, int left, int right, int top, int bottom);
  // The device column, of a picture `width` wide, that shows source column c.
  static int DeviceOf(const TAxis& x, int width, int c);
  // The gradient over the client area outside `image`.
  void FillFree(QPainter& painter, const QRect& client, const QRect& image) const;

  const TRaster* Raster_ = nullptr;
  bool AutoFit_ = false;
  double Zoom_ = 100;
  QColor Background_;
  int ImageWidth_ = 0;  // the image size the layout was made for
  int ImageHeight_ = 0;
  QSize LaidOutFor_;  // the client size without scroll bars the layout was made for
  bool LaidOut_ = false;
  bool LaidOutFit_ = false;  // whether it fitted the image to the view
  bool InLayout_ = false;

  bool Held_ = false;
  // The picture of the visible part in device pixels, kept so that a held view can paint it
  // again, with the axes it was made for.
  QImage Shown_;
  TAxis ShownX_;
  TAxis ShownY_;
  double ShownScale_ = 1;
  bool ShownValid_ = false;
  bool ShownStale_ = true;
  uint64_t ShownVersion_ = 0;  // the raster's version the picture was made from
  // What the building under way made anew: all of the picture, or the client rectangle that
  // holds the parts it made.
  bool BuiltWhole_ = false;
  QRect Built_;
  // For a reduced picture, the image pixel each device pixel shows, row by row.
  std::vector<int32_t> PickColumn_;
  std::vector<int32_t> PickRow_;
  // Source column ranges of the displayed columns, and rows; the rows' keys and winners.
  std::vector<int> ColumnFirst_;
  std::vector<int> RowFirst_;
  std::vector<int> DeviceOf_;    // the device column of each visible source column
  bool DeviceOfTabled_ = false;  // whether DeviceOf_ holds them

  bool LeftDown_ = false;
  bool Dragging_ = false;
  bool DoublePress_ = false;  // the second press of a double click, which is no click of its own
  QPoint PressPos_;
  QPoint PressScroll_;
};

}  // namespace orvilen
