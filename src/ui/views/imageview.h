#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRegion>
#include <functional>
#include <memory>

#include "orvilen/raster.h"
#include "orvilen/rastergate.h"
#include "viewpicture.h"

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
// Mouse: the right button is the view's own: the context-menu request that the window system
// sends with its press is taken here, so it opens no menu of a parent (a view given a menu of its
// own through its context-menu policy shows that one).  A left press that moves by the drag
// distance while there is something to scroll becomes a drag and is no click, nor is the second
// press of a double click.  Clicks act on release over the view; the zoom steps follow a fixed list
// (NextZoomIn / NextZoomOut).  The wheel zooms only a view that has the focus (a click gives it),
// about the pointer, in either mode; in fit mode the next update fits again.  Tab reaches a view
// too, which then shows a focus mark on its frame: so the camera view can take the wheel without
// the click that would capture, and the arrow and page keys scroll a zoomed view.  The mark is on
// the frame alone; the client area is the same.
//
// Scaling: the picture (TViewPicture) is made at the screen's resolution, in device pixels, so
// at a scale factor of 2 a reduced view shows twice the detail.
//
// Pointing: a pointer position counts in the device pixel it lies in (floor(position * scale)),
// and that device pixel names the image pixel the picture shows there.  Qt hands a pointer event
// to the widget under its position rounded to whole pixels, so the viewport's last device column
// and row (at a scale above 1) go to the frame or a scroll bar; the view takes them back there.
class TImageView : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(bool autoFit READ AutoFit WRITE setAutoFit)

 public:
  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  // The gate of the raster shown; not owned, and it outlives the view or is set to another
  // first.  The view reads the raster's pixels and size only through it: while the raster is
  // lent, the view paints the picture it showed last, and a resize, scroll or zoom lays out with
  // the image size it knew but shows only once the raster is back and the view updated.  Just
  // before a lend the view takes the pixels it was asked to show and has not shown yet.  Setting
  // it updates the view; not while the raster is lent, since the worker reads the view's picture.
  void SetGate(TRasterGate* gate);
  // The raster as it may be read now: none while lent.
  const TRaster* Raster() const;
  // Whether the raster is lent, so that the view shows its last picture.
  bool Held() const;
  // While the raster is lent: the view's next picture, for whoever the raster is lent to to make
  // after its job (TPictureAhead::Make), before the raster comes back.  Planned at the lend; the
  // first update after the return takes it where the layout then is the one it was made for.
  std::shared_ptr<TPictureAhead> Ahead() const;
  // Where a whole picture too large to make on the window's thread is asked for instead (the
  // frame runner, which makes it on its worker as after a heavy frame); true when it will be.
  // Meanwhile the view shows the picture it has, where it was, and points through it.  Unset,
  // or where it answers false, the view makes every picture itself.
  void SetBuildElsewhere(std::function<bool()> ask) { BuildElsewhere_ = std::move(ask); }
  // Whether the view waits for such a picture.
  bool BuildWanted() const { return BuildWanted_; }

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
  // image the linear continuation of each axis below.  Brings the picture up to date first
  // unless held: the pixel named is the one on screen.
  QPoint ClientToImage(QPointF client);
  // One axis alone, at the device pixel at the top-left of client pixel x / y: over the displayed
  // image the first column / row of the block shown there (the pixel ClientToImage names lies in
  // that block, and is that column / row at 100 % and above); elsewhere the linear continuation,
  // truncated toward zero (negative left of / above the image, at or past the image's size right
  // of / below it).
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
  // + and - zoom as the wheel does.
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The axes of the current layout, and those of the picture on screen: the current ones, or
  // while held those the picture was made with.
  TViewAxes Axes() const;
  TViewAxes ScreenAxes() const;
  // The picture for the current layout, made again where anything changed.  Asks for the paint
  // of what it made, outside `painting`, the paint under way.
  void UpdatePicture(const QRegion* painting = nullptr);
  // A pointer event's client position, as exact as the window system gave it.
  QPointF ClientPosition(const QSinglePointEvent* event) const;
  // The viewport's device pixel that a client position lies in, counted from where the viewport's
  // painting starts in the window.
  QPoint ClientDevicePixel(QPointF client) const;
  // The viewport's top-left in the window it is painted in.
  QPoint ViewportPlace() const;
  // Whether a client position lies in a device pixel that the viewport paints.
  bool OverPicture(QPointF client) const;
  // A pointer event that Qt gave `receiver`, the frame or a scroll bar, although its device pixel
  // shows the picture: handled as the viewport's, and true; false for any other event.
  bool TakePointer(const QWidget* receiver, QEvent* event);
  // The client area without scroll bars.
  QSize FullClientSize() const;
  // Zoom, scroll ranges and margins for the current image and client size; Relayout also asks
  // for the paint, Arrange leaves that to whoever makes the picture for it.
  void Relayout(bool fit);
  void Arrange(bool fit);
  // What the layout depends on besides the image's size.
  TViewLayout LayoutInputs(bool fit) const;
  void PlanAhead();
  // Takes the picture made ahead where it shows what the view is to show now; whether it did.
  bool AdoptAhead();
  // Whether anything the layout depends on changed since it was made.
  bool LayoutStale() const;
  void ZoomAt(QPoint client, double zoom);
  bool CanScroll() const;
  // The gradient over the client area outside `image`.
  void FillFree(QPainter& painter, const QRect& client, const QRect& image) const;

  TRasterGate* Gate_ = nullptr;
  bool AutoFit_ = false;
  double Zoom_ = 100;
  QColor Background_;
  int ImageWidth_ = 0;  // the image size the layout was made for
  int ImageHeight_ = 0;
  QSize LaidOutFor_;  // the client size without scroll bars the layout was made for
  bool LaidOut_ = false;
  bool LaidOutFit_ = false;  // whether it fitted the image to the view
  bool InLayout_ = false;

  TViewPicture Picture_;
  std::shared_ptr<TPictureAhead> Ahead_;  // planned at the last lend, until the update after it
  std::function<bool()> BuildElsewhere_;
  bool BuildWanted_ = false;
  // Whether the view was asked to show the raster's current pixels since the picture was made.
  bool PixelsAsked_ = true;

  // Where the pointer entered the viewport last, until the first move after it.
  bool Entered_ = false;
  QPointF EnteredScene_;
  QPointF EnteredGlobal_;

  bool LeftDown_ = false;
  bool Dragging_ = false;
  bool DoublePress_ = false;  // the second press of a double click, which is no click of its own
  QPoint PressPos_;
  QPoint PressScroll_;
  // Buttons pressed where the frame or a scroll bar had the pointer over the picture: the moves
  // and releases that follow are the view's too.
  bool PointerTaken_ = false;
  // A right press taken so: the context-menu request that follows is the view's, not the bar's.
  bool MenuTaken_ = false;
};

}  // namespace orvilen
