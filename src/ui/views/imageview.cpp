#include "imageview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace orvilen {

namespace {

// The manual zoom steps, in percent.
constexpr std::array<double, 27> kZoomSteps = {
    1,   2,   3,   5,   8,   10,  15,  20,  25,   100.0 / 3, 50,   200.0 / 3, 75,  100,
    125, 150, 200, 300, 400, 500, 600, 800, 1000, 1200,      1600, 2400,      3200};

// The top-left of a top-level window in device-independent pixels of the desktop, with the
// fraction that Qt's own geometry rounds away; only the X11 platform tells it.
std::optional<QPointF> ExactOrigin(const QWindow* window) {
  // The offscreen platform answers for X11 too, with no connection that serves.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !window || !window->screen()) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
  if (!geometry) return std::nullopt;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
      &std::free);
  if (!at) return std::nullopt;
  // Qt scales the desktop about each screen's top-left, which keeps its place.
  const QPointF screen = window->screen()->geometry().topLeft();
  return screen + (QPointF(at->dst_x, at->dst_y) - screen) / window->devicePixelRatio();
}

// A pointer event's position in its window, as exact as the window system gave it, for an event
// that `receiver` got.  Qt rounds the position it hands to a child widget to whole
// device-independent pixels, which at a scale factor above 1 names a neighbour of the device
// pixel under the pointer; the position in the window keeps the fraction.  The move that Qt sends
// as the pointer passes from one widget of the window to another carries no position in the
// window, and there the exact global one less the window's place stands for it.  An event made
// for the widget alone has neither, and then its own position stands.
QPointF WindowPosition(const QSinglePointEvent* event, const QWidget* receiver, QPointF scene) {
  const QPointF at = QPointF(receiver->mapTo(receiver->window(), QPoint(0, 0)));
  const QPointF own = event->position();
  const auto agrees = [&](QPointF inWindow) {
    return std::abs(inWindow.x() - at.x() - own.x()) <= 0.5 &&
           std::abs(inWindow.y() - at.y() - own.y()) <= 0.5;
  };
  if (agrees(scene)) return scene;
  const QWidget* window = receiver->window();
  const std::optional<QPointF> origin = ExactOrigin(window->windowHandle());
  const QPointF fromGlobal =
      event->globalPosition() - (origin ? *origin : QPointF(window->mapToGlobal(QPoint(0, 0))));
  if (agrees(fromGlobal)) return fromGlobal;
  return at + own;
}

}  // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Background_ = palette().color(QPalette::Active, QPalette::Highlight);
  viewport()->setMouseTracking(true);
  // The viewport's last device column and row reach the frame or a scroll bar (TakePointer).
  setMouseTracking(true);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
  }
  // Every pixel of the client area is painted here.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
}

TImageView::~TImageView() {
  if (Gate_) Gate_->SetBeforeLend(nullptr);
}

void TImageView::SetGate(TRasterGate* gate) {
  if (Gate_) Gate_->SetBeforeLend(nullptr);
  Gate_ = gate;
  // What the view was asked to show goes on showing while the raster is lent.
  Ahead_.reset();
  if (Gate_)
    Gate_->SetBeforeLend([this] {
      UpdatePicture();
      PlanAhead();
    });
  UpdateView();
}

const TRaster* TImageView::Raster() const {
  return Gate_ ? Gate_->Readable() : nullptr;
}

bool TImageView::Held() const {
  return Gate_ && Gate_->Lent();
}

void TImageView::UpdateView() {
  if (LayoutStale()) Arrange(AutoFit_);
  PixelsAsked_ = true;
  if (Held()) return viewport()->update();
  // Made now rather than at the paint, so that only what it made anew is painted again: a frame
  // at the default size changes a few per cent of the sky and the camera image.
  UpdatePicture();
}

void TImageView::Refresh() {
  if (Held()) return viewport()->update();
  const TRaster* raster = Raster();
  if (!raster || raster->Width() != ImageWidth_ || raster->Height() != ImageHeight_)
    return UpdateView();
  PixelsAsked_ = true;
  viewport()->update();
}

bool TImageView::AutoFit() const {
  return AutoFit_;
}

void TImageView::setAutoFit(bool on) {
  AutoFit_ = on;
}

double TImageView::Zoom() const {
  return Zoom_;
}

void TImageView::SetZoom(double zoom) {
  if (!(zoom > 0)) return;
  Zoom_ = zoom;
  Relayout(false);
}

double TImageView::NextZoomIn(double zoom) {
  for (double step : kZoomSteps)
    if (step > zoom * (1 + 1e-9)) return step;
  return std::max(zoom, kZoomSteps.back());
}

double TImageView::NextZoomOut(double zoom) {
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < zoom * (1 - 1e-9)) return *it;
  return std::min(zoom, kZoomSteps.front());
}

QColor TImageView::Background() const {
  return Background_;
}

void TImageView::SetBackground(const QColor& color) {
  Background_ = color;
  viewport()->update();
}

TViewAxes TImageView::Axes() const {
  const double scale = viewport()->devicePixelRatioF();
  const QPoint place = ViewportPlace();
  return {TViewAxis::Make(ImageWidth_, Zoom_, viewport()->width(), horizontalScrollBar()->value(),
                          scale, place.x()),
          TViewAxis::Make(ImageHeight_, Zoom_, viewport()->height(), verticalScrollBar()->value(),
                          scale, place.y()),
          scale};
}

TViewAxes TImageView::ScreenAxes() const {
  return (Held() || BuildWanted_) && Picture_.Made() ? Picture_.Axes() : Axes();
}

QPoint TImageView::ClientToImage(QPointF client) {
  // The picked pixels belong to the picture on screen: bring it up to date unless held.
  if (!Held()) UpdatePicture();
  const TViewAxes axes = ScreenAxes();
  const QPoint device = ClientDevicePixel(client);
  if (!Picture_.Made()) return {axes.X.ToImage(device.x()), axes.Y.ToImage(device.y())};
  return Picture_.ImagePixel(device.x(), device.y());
}

int TImageView::ClientToImageX(int x) const {
  return ScreenAxes().X.ToImage(ClientDevicePixel(QPointF(x, 0)).x());
}

int TImageView::ClientToImageY(int y) const {
  return ScreenAxes().Y.ToImage(ClientDevicePixel(QPointF(0, y)).y());
}

QPoint TImageView::ViewportPlace() const {
  return viewport()->mapTo(window(), QPoint(0, 0));
}

QPoint TImageView::ClientDevicePixel(QPointF client) const {
  // The pointer's position is a device pixel of the window over the scale; the viewport's
  // device pixels start where its place in the window rounds to.
  const double scale = viewport()->devicePixelRatioF();
  const QPoint place = ViewportPlace();
  return {DevicePixel(place.x() + client.x(), scale) - DeviceOrigin(place.x(), scale),
          DevicePixel(place.y() + client.y(), scale) - DeviceOrigin(place.y(), scale)};
}

QSize TImageView::FullClientSize() const {
  return contentsRect().size();
}

void TImageView::Relayout(bool fit) {
  Arrange(fit);
  viewport()->update();
}

bool TImageView::LayoutStale() const {
  // A frame leaves the layout as it was unless the image's size, the view's or the mode changed.
  if (Held() || !LaidOut_ || AutoFit_ != LaidOutFit_ || FullClientSize() != LaidOutFor_)
    return true;
  const TRaster* raster = Raster();
  const bool hasImage = raster && !raster->Empty() && raster->Height() > 0;
  return (hasImage ? raster->Width() : 0) != ImageWidth_ ||
         (hasImage ? raster->Height() : 0) != ImageHeight_;
}

bool TImageView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter: {
      const auto* enter = static_cast<const QEnterEvent*>(event);
      Entered_ = true;
      EnteredScene_ = enter->scenePosition();
      EnteredGlobal_ = enter->globalPosition();
      break;
    }
    case QEvent::Leave:
      Entered_ = false;
      break;
    default:
      break;
  }
  const bool done = QAbstractScrollArea::viewportEvent(event);
  // Only the first move after the entry can carry the entry's position.
  if (event->type() == QEvent::MouseMove) Entered_ = false;
  return done;
}

bool TImageView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == horizontalScrollBar() || watched == verticalScrollBar()) &&
      TakePointer(static_cast<QWidget*>(watched), event))
    return true;
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TImageView::OverPicture(QPointF client) const {
  const double scale = viewport()->devicePixelRatioF();
  // The viewport paints the device pixels from its place in the window, rounded, to its far
  // edge, rounded; that is one fewer than its size rounded where both round up.
  const QPoint at = viewport()->mapTo(window(), QPoint(0, 0));
  const auto painted = [scale](int from, int size) {
    return DeviceOrigin(from + size, scale) - DeviceOrigin(from, scale);
  };
  const QPoint device = ClientDevicePixel(client);
  return device.x() >= 0 && device.y() >= 0 && device.x() < painted(at.x(), viewport()->width()) &&
         device.y() < painted(at.y(), viewport()->height());
}

bool TImageView::TakePointer(const QWidget* receiver, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ContextMenu) {
    if (!MenuTaken_) return false;
    MenuTaken_ = false;
    event->accept();
    return true;
  }
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (!press && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
      type != QEvent::Wheel)
    return false;
  if (press) MenuTaken_ = false;
  auto* pointer = static_cast<QSinglePointEvent*>(event);
  const QPointF scene = WindowPosition(pointer, receiver, pointer->scenePosition());
  const QPointF client = scene - QPointF(viewport()->mapTo(window(), QPoint(0, 0)));
  // A button pressed over the picture keeps the pointer the view's until all are released.
  if (!(PointerTaken_ && !press) && !OverPicture(client)) return false;
  if (type == QEvent::Wheel) {
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    QWheelEvent own(client, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                    wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                    wheel->source(), wheel->pointingDevice());
    wheelEvent(&own);
    event->setAccepted(own.isAccepted());
    return true;
  }
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  QMouseEvent own(type, client, scene, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                  mouse->modifiers(), mouse->pointingDevice());
  if (press) {
    PointerTaken_ = true;
    // As a press on the viewport would: a scroll bar takes no focus of its own.
    if ((focusPolicy() & Qt::ClickFocus) && !hasFocus()) setFocus(Qt::MouseFocusReason);
    MenuTaken_ =
        mouse->button() == Qt::RightButton && contextMenuPolicy() == Qt::DefaultContextMenu;
  }
  if (type == QEvent::MouseButtonPress)
    mousePressEvent(&own);
  else if (type == QEvent::MouseButtonDblClick)
    mouseDoubleClickEvent(&own);
  else if (type == QEvent::MouseButtonRelease)
    mouseReleaseEvent(&own);
  else
    mouseMoveEvent(&own);
  if (mouse->buttons() == Qt::NoButton) PointerTaken_ = false;
  event->accept();
  return true;
}

bool TImageView::event(QEvent* event) {
  if (TakePointer(this, event)) return true;
  // On the frame too: the scroll area passes a pointer's request there on to the parent.
  if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::DefaultContextMenu) {
    event->accept();
    return true;
  }
  const bool done = QAbstractScrollArea::event(event);
  if (event->type() == QEvent::Paint && hasFocus() && frameWidth() > 0) {
    // The focus mark: the frame drawn over in the selection colour, the client area untouched.
    // The clear colour is the selection's own: the frame's inner pixel is in the selected
    // text's colour, so that the mark shows against the picture too.
    QPainter painter(this);
    const QColor mark = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inner = palette().color(QPalette::Active, QPalette::HighlightedText);
    const int w = frameWidth();
    auto ring = [&painter](const QRect& r, int width, const QColor& colour) {
      painter.fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
      painter.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
      painter.fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
      painter.fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width),
                       colour);
    };
    ring(frameRect(), w >= 2 ? w - 1 : w, mark);
    if (w >= 2) ring(frameRect().adjusted(w - 1, w - 1, 1 - w, 1 - w), 1, inner);
  }
  return done;
}

void TImageView::changeEvent(QEvent* event) {
  // The scroll bars' sizes follow the style and the font.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) LaidOut_ = false;
  QAbstractScrollArea::changeEvent(event);
}

void TImageView::Arrange(bool fit) {
  if (InLayout_) return;
  InLayout_ = true;
  // A held view keeps the image size it knew: the raster may be changing on another thread.
  if (const TRaster* raster = Raster()) {
    const bool hasImage = !raster->Empty() && raster->Height() > 0;
    ImageWidth_ = hasImage ? raster->Width() : 0;
    ImageHeight_ = hasImage ? raster->Height() : 0;
  } else if (!Held()) {
    ImageWidth_ = ImageHeight_ = 0;
  }
  const TViewLayout::TArranged arranged = LayoutInputs(fit).Arrange(ImageWidth_, ImageHeight_);
  LaidOutFor_ = FullClientSize();
  Zoom_ = arranged.Zoom;
  const int clientW = arranged.Client.width();
  const int clientH = arranged.Client.height();
  // The bars are switched here, at once, rather than by the base class after the next event:
  // the mapping and the zoom about a point need the client size that goes with the zoom.
  setHorizontalScrollBarPolicy(arranged.NeedH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(arranged.NeedV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, arranged.ScrollMaxH);
  horizontalScrollBar()->setPageStep(std::max(1, clientW));
  horizontalScrollBar()->setSingleStep(std::max(1, clientW / 20));
  verticalScrollBar()->setRange(0, arranged.ScrollMaxV);
  verticalScrollBar()->setPageStep(std::max(1, clientH));
  verticalScrollBar()->setSingleStep(std::max(1, clientH / 20));
  PixelsAsked_ = true;
  LaidOut_ = true;
  LaidOutFit_ = fit;
  InLayout_ = false;
}

TViewLayout TImageView::LayoutInputs(bool fit) const {
  TViewLayout layout;
  layout.Full = FullClientSize();
  layout.BarWidth = verticalScrollBar()->sizeHint().width();
  layout.BarHeight = horizontalScrollBar()->sizeHint().height();
  layout.Zoom = Zoom_;
  layout.Fit = fit;
  return layout;
}

void TImageView::PlanAhead() {
  Ahead_.reset();
  const TRaster* raster = Raster();
  if (!raster) return;
  TPictureAhead::TPlan plan;
  plan.Raster = raster;
  plan.Current = &Picture_;
  plan.Layout = LayoutInputs(AutoFit_);
  // As LayoutStale() tells it once the raster is back, but for the image's size.
  plan.Stale = !LaidOut_ || AutoFit_ != LaidOutFit_ || FullClientSize() != LaidOutFor_;
  plan.ImageWidth = ImageWidth_;
  plan.ImageHeight = ImageHeight_;
  plan.Axes = Axes();
  plan.Place = ViewportPlace();
  plan.Scroll = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
  Ahead_ = std::make_shared<TPictureAhead>(plan);
}

std::shared_ptr<TPictureAhead> TImageView::Ahead() const {
  return Held() ? Ahead_ : nullptr;
}

bool TImageView::AdoptAhead() {
  const std::shared_ptr<TPictureAhead> ahead = std::move(Ahead_);
  Ahead_.reset();
  if (!ahead->Made() || !ahead->Picture().Shows(Raster(), Axes())) return false;
  Picture_ = std::move(ahead->Picture());
  return true;
}

void TImageView::resizeEvent(QResizeEvent*) {
  // Scroll bars coming and going resize the client too; only a new size of the view refits.
  const bool viewResized = FullClientSize() != LaidOutFor_;
  Relayout(AutoFit_ && viewResized);
}

void TImageView::scrollContentsBy(int, int) {
  PixelsAsked_ = true;
  viewport()->update();
}

bool TImageView::CanScroll() const {
  return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void TImageView::ZoomAt(QPoint client, double zoom) {
  if (ImageWidth_ <= 0 || zoom == Zoom_) return;
  const TViewAxes old = Axes();
  const TViewAxis& oldX = old.X;
  const TViewAxis& oldY = old.Y;
  // The pointed-at spot in image coordinates, from the pixel centre under the pointer.
  const double u = (client.x() - oldX.Offset + oldX.Scroll + 0.5) * oldX.Image / oldX.Shown;
  const double v = (client.y() - oldY.Offset + oldY.Scroll + 0.5) * oldY.Image / oldY.Shown;
  Zoom_ = zoom;
  Relayout(false);
  const TViewAxes now = Axes();
  const TViewAxis& newX = now.X;
  const TViewAxis& newY = now.Y;
  if (newX.Shown > newX.Client)
    horizontalScrollBar()->setValue(
        static_cast<int>(std::lround(u * newX.Shown / newX.Image - 0.5 - client.x())));
  if (newY.Shown > newY.Client)
    verticalScrollBar()->setValue(
        static_cast<int>(std::lround(v * newY.Shown / newY.Image - 0.5 - client.y())));
}

namespace {
// The client pixel a position lies in; rounding would name the next one for its right half.
QPoint Floored(QPointF position) {
  return {static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
}

}  // namespace

QPointF TImageView::ClientPosition(const QSinglePointEvent* event) const {
  QPointF scene = event->scenePosition();
  if (event->type() == QEvent::MouseMove && Entered_ && scene == EnteredScene_ &&
      event->globalPosition() == EnteredGlobal_) {
    // The move that comes with the pointer's entry has the entry's position, which the X11
    // platform works out from the exact global position less the window's place rounded to
    // whole pixels: half a pixel off, one device pixel at a scale factor of 2, where the window
    // lies on an odd device pixel.  The window's exact place mends it.
    if (const std::optional<QPointF> origin = ExactOrigin(window()->windowHandle()))
      scene = event->globalPosition() - *origin;
  }
  return WindowPosition(event, viewport(), scene) -
         QPointF(viewport()->mapTo(viewport()->window(), QPoint(0, 0)));
}

void TImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    LeftDown_ = true;
    Dragging_ = false;
    DoublePress_ = false;
    PressPos_ = Floored(ClientPosition(event));
    PressScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
  }
  event->accept();
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF client = ClientPosition(event);
  const QPoint pos = Floored(client);
  if (LeftDown_ && (event->buttons() & Qt::LeftButton)) {
    if (!Dragging_ && CanScroll() &&
        (pos - PressPos_).manhattanLength() >= QApplication::startDragDistance())
      Dragging_ = true;
    if (Dragging_) {
      horizontalScrollBar()->setValue(PressScroll_.x() - (pos.x() - PressPos_.x()));
      verticalScrollBar()->setValue(PressScroll_.y() - (pos.y() - PressPos_.y()));
    }
  }
  emit MouseMoved(event->modifiers(), client);
  event->accept();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF client = ClientPosition(event);
  const QPoint pos = Floored(client);
  const bool over = OverPicture(client);
  event->accept();
  if (event->button() == Qt::LeftButton) {
    const bool click = LeftDown_ && !Dragging_ && !DoublePress_ && over;
    LeftDown_ = false;
    Dragging_ = false;
    if (!click) return;
    // The click's handler may open a modal box, during which anything can happen to the view.
    QPointer<TImageView> self(this);
    emit Clicked();
    if (self && !AutoFit_) ZoomAt(pos, NextZoomIn(Zoom_));
  } else if (event->button() == Qt::RightButton && over && !AutoFit_) {
    ZoomAt(pos, NextZoomOut(Zoom_));
  }
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Still a press that can drag; kept here so that it does not reach the parents.
  mousePressEvent(event);
  if (event->button() == Qt::LeftButton) DoublePress_ = true;
}

void TImageView::keyPressEvent(QKeyEvent* event) {
  // The wheel's zoom from the keyboard, about the middle of the view.
  const int key = event->key();
  if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
    const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
    ZoomAt(middle, key == Qt::Key_Minus ? NextZoomOut(Zoom_) : NextZoomIn(Zoom_));
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TImageView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (!hasFocus() || delta == 0) {
    event->ignore();
    return;
  }
  const QPoint pos = Floored(ClientPosition(event));
  ZoomAt(pos, delta > 0 ? NextZoomIn(Zoom_) : NextZoomOut(Zoom_));
  event->accept();
}

void TImageView::contextMenuEvent(QContextMenuEvent* event) {
  // The right button zooms out on its release; a parent's menu would take that release.
  event->accept();
}

void TImageView::UpdatePicture(const QRegion* painting) {
  // The first update asked for the raster's pixels after a lend takes the picture made meanwhile,
  // where it is the one due.
  const bool adopted = Ahead_ && PixelsAsked_ && AdoptAhead();
  // The pixels stay asked for, for the update that takes the picture made elsewhere.
  BuildWanted_ = !adopted && BuildElsewhere_ &&
                 Picture_.HeavyBuild(Raster(), Axes(), PixelsAsked_) && BuildElsewhere_();
  if (BuildWanted_) return;
  TViewPicture::TMade made = Picture_.Update(Raster(), Axes(), PixelsAsked_);
  made.Whole |= adopted;
  PixelsAsked_ = false;
  // What changed on screen is painted again, unless the paint under way paints it anyway.  One
  // rectangle: the window system copies each rectangle of a region to the screen on its own.
  const QRect changed = made.Whole            ? viewport()->rect()
                        : made.Part.isEmpty() ? QRect()
                                              : Picture_.OnClient(made.Part, ViewportPlace());
  if (!changed.isEmpty() && !(painting && painting->contains(changed))) viewport()->update(changed);
}

void TImageView::paintEvent(QPaintEvent* event) {
  // Held, the view shows the picture it kept, where it was.
  if (!Held()) UpdatePicture(&event->region());
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  QRect image;
  const QImage& picture = Picture_.Image();
  if (!picture.isNull()) {
    const TViewAxes& axes = Picture_.Axes();
    const double scale = axes.Scale;
    // Put where the mapping has it: at a whole device pixel of the window, counted from the
    // viewport's rounded place, so that the painter's own rounding cannot go either way.
    const QPoint place = ViewportPlace();
    const QRectF at((DeviceOrigin(place.x(), scale) + axes.X.DeviceOffset) / scale - place.x(),
                    (DeviceOrigin(place.y(), scale) + axes.Y.DeviceOffset) / scale - place.y(),
                    picture.width() / scale, picture.height() / scale);
    // The free area is filled up to the picture's outer edge and the picture drawn over it, so
    // that no device pixel between them is left unpainted at a fractional scale.
    image =
        QRect(QPoint(static_cast<int>(std::ceil(at.left())), static_cast<int>(std::ceil(at.top()))),
              QPoint(static_cast<int>(std::floor(at.right())) - 1,
                     static_cast<int>(std::floor(at.bottom())) - 1)) &
        client;
    FillFree(painter, client, image);
    painter.drawImage(at.topLeft(), picture);
    return;
  }
  FillFree(painter, client, QRect());
}

void TImageView::FillFree(QPainter& painter, const QRect& client, const QRect& image) const {
  QLinearGradient gradient(0, 0, 0, std::max(1, client.height() - 1));
  gradient.setColorAt(0, Background_);
  gradient.setColorAt(1, QColor(0, 0, 255));
  const QBrush brush(gradient);
  if (image.isEmpty()) {
    painter.fillRect(client, brush);
    return;
  }
  painter.fillRect(QRect(0, 0, client.width(), image.top()), brush);
  painter.fillRect(
      QRect(0, image.bottom() + 1, client.width(), client.height() - image.bottom() - 1), brush);
  painter.fillRect(QRect(0, image.top(), image.left(), image.height()), brush);
  painter.fillRect(
      QRect(image.right() + 1, image.top(), client.width() - image.right() - 1, image.height()),
      brush);
}

}  // namespace orvilen
