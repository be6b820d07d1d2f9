#include "imageview.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvilen/kernels.h"
#include "orvilen/parallel.h"

namespace orvilen {
namespace shrink = kernels;  // the reduction's kernels

namespace {

// The manual zoom steps, in percent.
constexpr std::array<double, 27> kZoomSteps = {
    1,   2,   3,   5,   8,   10,  15,  20,  25,   100.0 / 3, 50,   200.0 / 3, 75,  100,
    125, 150, 200, 300, 400, 500, 600, 800, 1000, 1200,      1600, 2400,      3200};

// The largest zoomed size, in either kind of pixel, that the mapping's sums keep within int.
constexpr int kMaxShown = std::numeric_limits<int>::max() / 4;

// Source columns folded at a time, so that the buffers stay small however wide the image; a
// multiple of 64 for the lit mask's words.
constexpr int kChunk = 4096;
// Up to this many visible source columns, each one's device column is kept in a table.
constexpr int kTabled = 1 << 16;
// Parts up to this many source columns wide are reduced pixel by pixel.
constexpr int kNarrow = 64;

}  // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Background_ = palette().color(QPalette::Active, QPalette::Highlight);
  viewport()->setMouseTracking(true);
  // Every pixel of the client area is painted here.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
}

void TImageView::SetRaster(const TRaster* raster) {
  Raster_ = raster;
  UpdateView();
}

const TRaster* TImageView::Raster() const {
  return Raster_;
}

void TImageView::UpdateView() {
  if (LayoutStale()) Arrange(AutoFit_);
  ShownStale_ = true;
  if (Held_) return viewport()->update();
  // Made now rather than at the paint, so that only what it made anew is painted again: a frame
  // at the default size changes a few per cent of the sky and the camera image.
  EnsureShown();
}

void TImageView::Refresh() {
  if (Held_) return viewport()->update();
  if (!Raster_ || Raster_->Width() != ImageWidth_ || Raster_->Height() != ImageHeight_)
    return UpdateView();
  ShownStale_ = true;
  viewport()->update();
}

void TImageView::SetHeld(bool held) {
  if (held == Held_) return;
  if (held) EnsureShown();
  Held_ = held;
}

bool TImageView::Held() const {
  return Held_;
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
  Layout(false);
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

int TImageView::ShownSize(int image) const {
  if (image <= 0) return 0;
  // Rounded up, so that a fitted axis fills the client exactly and points past the image map
  // at or past its size.
  const double shown = std::ceil(image * Zoom_ / 100 - 1e-6);
  return static_cast<int>(std::clamp(shown, 1.0, double(kMaxShown)));
}

int TImageView::TAxis::Visible() const {
  return std::max(0, std::min(DeviceShown - DeviceScroll, DeviceClient - DeviceOffset));
}

int TImageView::TAxis::Source(int d) const {
  return static_cast<int>(static_cast<int64_t>(d) * Image / DeviceShown);
}

int TImageView::TAxis::ToImage(int d) const {
  const int a = d - DeviceOffset;
  if (Image > 0 && a >= 0 && a < Visible()) return Source(a + DeviceScroll);
  const int first = Image > 0 ? Source(DeviceScroll) : 0;
  const double image = std::trunc(a * 100.0 / Zoom + first);
  return static_cast<int>(std::clamp(image, double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}

double TImageView::Scale() const {
  return viewport()->devicePixelRatioF();
}

TImageView::TAxis TImageView::MakeAxis(int image, int client, const QScrollBar* bar) const {
  TAxis axis;
  axis.Image = image;
  axis.Shown = ShownSize(image);
  axis.Client = client;
  if (axis.Shown > client)
    axis.Scroll = std::clamp(bar->value(), 0, axis.Shown - client);
  else
    axis.Offset = (client - axis.Shown) / 2;
  const double scale = Scale();
  const auto device = [&](double v) {
    return static_cast<int>(std::clamp(std::round(v * scale), 0.0, double(kMaxShown)));
  };
  axis.Zoom = Zoom_ * scale;
  axis.DeviceClient = device(client);
  axis.DeviceOffset = device(axis.Offset);
  if (image > 0) {
    const double shown = std::ceil(image * axis.Zoom / 100 - 1e-6);
    axis.DeviceShown = static_cast<int>(std::clamp(shown, 1.0, double(kMaxShown)));
    // A fitted axis fills the client exactly at any scale.
    if (axis.Shown == client) axis.DeviceShown = axis.DeviceClient;
    if (axis.Shown > client)
      axis.DeviceScroll =
          std::clamp(device(axis.Scroll), 0, std::max(0, axis.DeviceShown - axis.DeviceClient));
  }
  return axis;
}

TImageView::TAxis TImageView::AxisX() const {
  return MakeAxis(ImageWidth_, viewport()->width(), horizontalScrollBar());
}

TImageView::TAxis TImageView::AxisY() const {
  return MakeAxis(ImageHeight_, viewport()->height(), verticalScrollBar());
}

TImageView::TAxis TImageView::ShownAxisX() const {
  return Held_ && ShownValid_ ? ShownX_ : AxisX();
}

TImageView::TAxis TImageView::ShownAxisY() const {
  return Held_ && ShownValid_ ? ShownY_ : AxisY();
}

namespace {
int DevicePixel(double client, double scale) {
  // A position from the window system is a device pixel divided by the scale; the tolerance
  // keeps that pixel where the division rounded down.
  return static_cast<int>(std::clamp(std::floor(client * scale + 1e-6),
                                     double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}
}  // namespace

QPoint TImageView::ClientToImage(QPointF client) const {
  // The picked pixels belong to the picture on screen: bring it up to date unless held.
  if (!Held_) const_cast<TImageView*>(this)->EnsureShown();
  const double scale = Held_ && ShownValid_ ? ShownScale_ : Scale();
  const TAxis x = ShownAxisX();
  const TAxis y = ShownAxisY();
  const int dx = DevicePixel(client.x(), scale);
  const int dy = DevicePixel(client.y(), scale);
  const int i = dx - x.DeviceOffset;
  const int j = dy - y.DeviceOffset;
  if (ShownValid_ && !PickColumn_.empty() && i >= 0 && j >= 0 && i < Shown_.width() &&
      j < Shown_.height()) {
    const size_t at = static_cast<size_t>(j) * Shown_.width() + i;
    return {PickColumn_[at], PickRow_[at]};
  }
  return {x.ToImage(dx), y.ToImage(dy)};
}

int TImageView::ClientToImageX(int x) const {
  const double scale = Held_ && ShownValid_ ? ShownScale_ : Scale();
  return ShownAxisX().ToImage(DevicePixel(x, scale));
}

int TImageView::ClientToImageY(int y) const {
  const double scale = Held_ && ShownValid_ ? ShownScale_ : Scale();
  return ShownAxisY().ToImage(DevicePixel(y, scale));
}

bool TImageView::RasterMatches() const {
  return Raster_ && ImageWidth_ > 0 && ImageHeight_ > 0 && Raster_->Width() == ImageWidth_ &&
         Raster_->Height() == ImageHeight_;
}

QSize TImageView::FullClientSize() const {
  return contentsRect().size();
}

void TImageView::Layout(bool fit) {
  Arrange(fit);
  viewport()->update();
}

bool TImageView::LayoutStale() const {
  // A frame leaves the layout as it was unless the image's size, the view's or the mode changed.
  if (Held_ || !LaidOut_ || AutoFit_ != LaidOutFit_ || FullClientSize() != LaidOutFor_) return true;
  const bool hasImage = Raster_ && !Raster_->Empty() && Raster_->Height() > 0;
  return (hasImage ? Raster_->Width() : 0) != ImageWidth_ ||
         (hasImage ? Raster_->Height() : 0) != ImageHeight_;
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
  if (!Held_) {
    const bool hasImage = Raster_ && !Raster_->Empty() && Raster_->Height() > 0;
    ImageWidth_ = hasImage ? Raster_->Width() : 0;
    ImageHeight_ = hasImage ? Raster_->Height() : 0;
  }
  const bool hasImage = ImageWidth_ > 0 && ImageHeight_ > 0;
  const QSize full = FullClientSize();
  LaidOutFor_ = full;
  if (fit && hasImage) {
    const double zoom =
        100 * std::min(double(full.width()) / ImageWidth_, double(full.height()) / ImageHeight_);
    // A view with no room keeps a zoom that the mapping can divide by.
    Zoom_ = std::max(zoom, 1e-6);
  }
  const int shownW = ShownSize(ImageWidth_);
  const int shownH = ShownSize(ImageHeight_);
  const int barH = horizontalScrollBar()->sizeHint().height();
  const int barW = verticalScrollBar()->sizeHint().width();
  bool needH = shownW > full.width();
  bool needV = shownH > full.height();
  if (needH && !needV) needV = shownH > full.height() - barH;
  if (needV && !needH) needH = shownW > full.width() - barW;
  const int clientW = full.width() - (needV ? barW : 0);
  const int clientH = full.height() - (needH ? barH : 0);
  // The bars are switched here, at once, rather than by the base class after the next event:
  // the mapping and the zoom about a point need the client size that goes with the zoom.
  setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, needH ? shownW - clientW : 0);
  horizontalScrollBar()->setPageStep(std::max(1, clientW));
  horizontalScrollBar()->setSingleStep(std::max(1, clientW / 20));
  verticalScrollBar()->setRange(0, needV ? shownH - clientH : 0);
  verticalScrollBar()->setPageStep(std::max(1, clientH));
  verticalScrollBar()->setSingleStep(std::max(1, clientH / 20));
  ShownStale_ = true;
  LaidOut_ = true;
  LaidOutFit_ = fit;
  InLayout_ = false;
}

void TImageView::resizeEvent(QResizeEvent*) {
  // Scroll bars coming and going resize the client too; only a new size of the view refits.
  const bool viewResized = FullClientSize() != LaidOutFor_;
  Layout(AutoFit_ && viewResized);
}

void TImageView::scrollContentsBy(int, int) {
  ShownStale_ = true;
  viewport()->update();
}

bool TImageView::CanScroll() const {
  return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void TImageView::ZoomAt(QPoint client, double zoom) {
  if (ImageWidth_ <= 0 || zoom == Zoom_) return;
  const TAxis oldX = AxisX();
  const TAxis oldY = AxisY();
  // The pointed-at spot in image coordinates, from the pixel centre under the pointer.
  const double u = (client.x() - oldX.Offset + oldX.Scroll + 0.5) * oldX.Image / oldX.Shown;
  const double v = (client.y() - oldY.Offset + oldY.Scroll + 0.5) * oldY.Image / oldY.Shown;
  Zoom_ = zoom;
  Layout(false);
  const TAxis newX = AxisX();
  const TAxis newY = AxisY();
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
  // Qt rounds the position it hands to a child widget to whole device-independent pixels, which
  // at a scale factor above 1 names a neighbour of the device pixel under the pointer; the
  // position in the window keeps the fraction.  An event made for the viewport alone has no
  // position in the window, and then its own stands.
  const QPointF inWindow =
      event->scenePosition() - QPointF(viewport()->mapTo(viewport()->window(), QPoint(0, 0)));
  const QPointF own = event->position();
  if (std::abs(inWindow.x() - own.x()) <= 0.5 && std::abs(inWindow.y() - own.y()) <= 0.5)
    return inWindow;
  return own;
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
  const QPoint pos = Floored(ClientPosition(event));
  const bool over = viewport()->rect().contains(pos);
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

void TImageView::EnsureShown(const QRegion* painting) {
  BuiltWhole_ = false;
  Built_ = QRect();
  MakeShown();
  // What changed on screen is painted again, unless the paint under way paints it anyway.  One
  // rectangle: the window system copies each rectangle of a region to the screen on its own.
  const QRect changed = BuiltWhole_ ? viewport()->rect() : Built_;
  if (!changed.isEmpty() && !(painting && painting->contains(changed))) viewport()->update(changed);
}

void TImageView::MakeShown() {
  const TAxis x = AxisX();
  const TAxis y = AxisY();
  const double scale = Scale();
  if (!RasterMatches()) {
    BuiltWhole_ = !Shown_.isNull() || !ShownValid_;  // a picture that goes, or the first
    Shown_ = QImage();
    PickColumn_.clear();
    PickRow_.clear();
    ShownX_ = x;
    ShownY_ = y;
    ShownScale_ = scale;
    ShownValid_ = true;
    ShownStale_ = false;
    return;
  }
  const auto same = [](const TAxis& a, const TAxis& b) {
    return a.Image == b.Image && a.DeviceShown == b.DeviceShown &&
           a.DeviceScroll == b.DeviceScroll && a.DeviceOffset == b.DeviceOffset &&
           a.Visible() == b.Visible() && a.Zoom == b.Zoom;
  };
  // An update whose raster holds what was shown already costs nothing: the version says so.
  const bool pixelsChanged = ShownStale_ && Raster_->Version() != ShownVersion_;
  if (!ShownValid_ || ShownScale_ != scale || !same(x, ShownX_) || !same(y, ShownY_) ||
      Shown_.isNull()) {
    BuildShown(x, y);
  } else if (pixelsChanged) {
    // Where the raster knows what changed since the picture was made, only that is made again.
    const std::vector<TRect>* changes = Raster_->ChangesSince(ShownVersion_);
    if (changes)
      BuildChanged(x, *changes);
    else
      BuildShown(x, y);
  }
  ShownStale_ = false;
}

void TImageView::BuildChanged(const TAxis& x, const std::vector<TRect>& changes) {
  ShownVersion_ = Raster_->Version();
  const int width = Shown_.width();
  const int height = Shown_.height();
  // The device columns whose blocks meet [from, to): a block starts at first[i] and ends at
  // first[i + 1], or one past its start where an enlargement repeats it; both only grow.
  const auto span = [](const std::vector<int>& first, int count, int from, int to) {
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (std::max(first[mid] + 1, first[mid + 1]) > from)
        hi = mid;
      else
        lo = mid + 1;
    }
    const int begin = lo;
    hi = count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (first[mid] >= to)
        hi = mid;
      else
        lo = mid + 1;
    }
    return std::pair(begin, lo);
  };
  // Parts that overlap, as a star's old and new disks do, are made twice: merging them measured
  // no faster.
  for (const TRect& r : changes) {
    if (r.Left >= r.Right || r.Top >= r.Bottom) continue;
    const auto [left, right] = span(ColumnFirst_, width, r.Left, r.Right);
    const auto [top, bottom] = span(RowFirst_, height, r.Top, r.Bottom);
    if (left >= right || top >= bottom) continue;
    BuildPart(x, left, right, top, bottom);
    Built_ |= OnClient(left, right, top, bottom);
  }
}

QRect TImageView::OnClient(int left, int right, int top, int bottom) const {
  const double scale = ShownScale_;
  const auto from = [scale](int device) {
    return static_cast<int>(std::floor(device / scale + 1e-9));
  };
  const auto to = [scale](int device) {
    return static_cast<int>(std::ceil(device / scale - 1e-9));
  };
  const int x0 = from(ShownX_.DeviceOffset + left), x1 = to(ShownX_.DeviceOffset + right);
  const int y0 = from(ShownY_.DeviceOffset + top), y1 = to(ShownY_.DeviceOffset + bottom);
  return {x0, y0, x1 - x0, y1 - y0};
}

void TImageView::BuildShown(const TAxis& x, const TAxis& y) {
  BuiltWhole_ = true;
  const int width = x.Visible();
  const int height = y.Visible();
  ShownVersion_ = Raster_->Version();
  ShownX_ = x;
  ShownY_ = y;
  ShownScale_ = Scale();
  ShownValid_ = true;
  ShownStale_ = false;
  PickColumn_.clear();
  PickRow_.clear();
  if (width <= 0 || height <= 0) {
    Shown_ = QImage();
    return;
  }
  if (Shown_.size() != QSize(width, height)) Shown_ = QImage(width, height, QImage::Format_RGB32);
  Shown_.setDevicePixelRatio(ShownScale_);

  ColumnFirst_.resize(static_cast<size_t>(width) + 1);
  for (int i = 0; i <= width; ++i) ColumnFirst_[i] = x.Source(x.DeviceScroll + i);
  RowFirst_.resize(static_cast<size_t>(height) + 1);
  for (int j = 0; j <= height; ++j) RowFirst_[j] = y.Source(y.DeviceScroll + j);
  // The last block ends at the image's edge even where the division fell short of it.
  ColumnFirst_[width] = std::max(ColumnFirst_[width], ColumnFirst_[width - 1] + 1);
  RowFirst_[height] = std::max(RowFirst_[height], RowFirst_[height - 1] + 1);

  if (x.DeviceShown < x.Image || y.DeviceShown < y.Image) {
    const size_t pixels = static_cast<size_t>(width) * height;
    PickColumn_.resize(pixels);
    PickRow_.resize(pixels);
    // Kept for the visible columns when they are few, worked out per lit column otherwise.
    const int columns = ColumnFirst_[width] - ColumnFirst_[0];
    DeviceOfTabled_ = x.DeviceShown < x.Image && columns <= kTabled;
    if (DeviceOfTabled_) {
      DeviceOf_.resize(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) DeviceOf_[c] = DeviceOf(x, width, ColumnFirst_[0] + c);
    }
  }
  BuildPart(x, 0, width, 0, height);
}

int TImageView::DeviceOf(const TAxis& x, int width, int c) {
  // The last d with Source(d) <= c.
  const int64_t d = ((static_cast<int64_t>(c) + 1) * x.DeviceShown - 1) / x.Image;
  return static_cast<int>(std::clamp<int64_t>(d - x.DeviceScroll, 0, width - 1));
}

void TImageView::BuildPart(const TAxis& x, int left, int right, int top, int bottom) {
  if (!PickColumn_.empty()) return BuildReduced(x, left, right, top, bottom);
  // Each device pixel shows one image pixel as it is.
  const size_t bytes = static_cast<size_t>(right - left) * 4;
  int previousFirst = -1;
  for (int j = top; j < bottom; ++j) {
    const int first = RowFirst_[j];
    auto* out = reinterpret_cast<uint32_t*>(Shown_.scanLine(j)) + left;
    if (first == previousFirst) {
      std::memcpy(out, reinterpret_cast<const uint32_t*>(Shown_.constScanLine(j - 1)) + left,
                  bytes);
      continue;
    }
    previousFirst = first;
    const uint32_t* row = Raster_->Row(first);
    if (x.DeviceShown == x.Image) {
      std::memcpy(out, row + ColumnFirst_[left], bytes);
      continue;
    }
    for (int i = left; i < right; ++i) out[i - left] = row[ColumnFirst_[i]];
  }
}

void TImageView::BuildReduced(const TAxis& x, int left, int right, int top, int bottom) {
  const shrink::TKernels& kernels = shrink::Active();
  const int width = Shown_.width();
  const int* blocks = ColumnFirst_.data();
  const int tableFrom = blocks[0];
  const int columnsFrom = blocks[left];
  // The last block ends past its start even where an enlargement repeats it.
  const int columnsTo = std::max(blocks[right], blocks[right - 1] + 1);
  const bool columnsReduced = x.DeviceShown < x.Image;
  const bool tabled = DeviceOfTabled_;
  const int count = right - left;
  // Taken once here: scanLine() would count a detach on every call, from every band.
  uchar* const shown = Shown_.bits();
  const qsizetype shownStride = Shown_.bytesPerLine();

  if (columnsTo - columnsFrom <= kNarrow) {
    // A narrow part, as a star or an outline's side makes, pixel by pixel: the chunked fold
    // costs more to set up for each row than it saves.  The same order as the fold: columns left
    // to right, each one's rows top to bottom, a pixel taken only if brighter than the best.
    const size_t stride = static_cast<size_t>(Raster_->Width());
    for (int j = top; j < bottom; ++j) {
      const int first = RowFirst_[j];
      const int end = std::max(first + 1, RowFirst_[j + 1]);
      const uint32_t* rows = Raster_->Row(first);
      auto* out = reinterpret_cast<uint32_t*>(shown + j * shownStride);
      int32_t* pickColumn = PickColumn_.data() + static_cast<size_t>(j) * width;
      int32_t* pickRow = PickRow_.data() + static_cast<size_t>(j) * width;
      for (int i = left; i < right; ++i) {
        const int from = blocks[i];
        const int to = columnsReduced ? blocks[i + 1] : from + 1;
        uint32_t best = 0;
        int32_t bestColumn = from, bestRow = first;
        for (int c = from; c < to; ++c)
          for (int r = first; r < end; ++r) {
            const uint32_t key = shrink::Key(rows[static_cast<size_t>(r - first) * stride + c]);
            if (key > best) {
              best = key;
              bestColumn = c;
              bestRow = r;
            }
          }
        out[i] = shrink::KeyColour(best);
        pickColumn[i] = bestColumn;
        pickRow[i] = bestRow;
      }
    }
    return;
  }

  // Bands of device rows, on several cores for a large image; each thread has its own scratch,
  // kept, since a frame that changed a little makes many small parts.
  const auto band = [&](int32_t bandFirst, int32_t bandEnd) {
    thread_local std::vector<uint32_t> keyBuffer(kChunk);
    thread_local std::vector<int32_t> rowBuffer(kChunk);
    thread_local std::vector<uint64_t> litBuffer(kChunk / 64);
    thread_local std::vector<uint32_t> bestBuffer;
    if (bestBuffer.size() < static_cast<size_t>(count)) bestBuffer.resize(count);
    uint32_t* const keys = keyBuffer.data();
    int32_t* const keyRows = rowBuffer.data();
    uint64_t* const lit = litBuffer.data();
    uint32_t* const bestKeys = bestBuffer.data();  // by device column from `left`
    int previousFirst = -1;
    int previousEnd = -1;
    for (int j = top + bandFirst; j < top + bandEnd; ++j) {
      const int first = RowFirst_[j];
      const int end = std::max(first + 1, RowFirst_[j + 1]);
      auto* out = reinterpret_cast<uint32_t*>(shown + j * shownStride);
      int32_t* pickColumn = PickColumn_.data() + static_cast<size_t>(j) * width;
      int32_t* pickRow = PickRow_.data() + static_cast<size_t>(j) * width;
      if (first == previousFirst && end == previousEnd) {
        const size_t bytes = static_cast<size_t>(count) * 4;
        std::memcpy(out + left, shown + (j - 1) * shownStride + left * 4, bytes);
        std::memcpy(pickColumn + left, pickColumn - width + left, bytes);
        std::memcpy(pickRow + left, pickRow - width + left, bytes);
        continue;
      }
      previousFirst = first;
      previousEnd = end;
      // Every block starts black, showing its first column and row; then the best of each source
      // column over the block's rows, a chunk of columns at a time, and of those the lit ones
      // only, left to right, so that ties keep the left column.  A star field is mostly black.
      std::fill(out + left, out + right, shrink::KeyColour(0));
      std::fill(bestKeys, bestKeys + count, 0u);
      std::memcpy(pickColumn + left, blocks + left, static_cast<size_t>(count) * 4);
      std::fill(pickRow + left, pickRow + right, first);
      for (int from = columnsFrom; from < columnsTo; from += kChunk) {
        const int to = std::min(columnsTo, from + kChunk);
        const size_t chunk = static_cast<size_t>(to - from);
        kernels.FoldRows(Raster_->Row(first) + from, static_cast<size_t>(Raster_->Width()), first,
                         end - first, chunk, keys, keyRows, lit);
        if (!columnsReduced) {
          // One source column for one or more device columns.
          for (int i = left; i < right; ++i) {
            const int c = blocks[i] - from;
            if (c < 0 || c >= static_cast<int>(chunk)) continue;
            out[i] = shrink::KeyColour(keys[c]);
            pickRow[i] = keyRows[c];
          }
          continue;
        }
        for (size_t w = 0; w < (chunk + 63) / 64; ++w)
          for (uint64_t bits = lit[w]; bits != 0; bits &= bits - 1) {
            const int k = static_cast<int>(w * 64) + __builtin_ctzll(bits);
            const int c = from + k;
            const int i = tabled ? DeviceOf_[c - tableFrom] : DeviceOf(x, width, c);
            if (keys[k] > bestKeys[i - left]) {
              bestKeys[i - left] = keys[k];
              out[i] = shrink::KeyColour(keys[k]);
              pickColumn[i] = c;
              pickRow[i] = keyRows[k];
            }
          }
      }
    }
  };
  const int end = std::max(RowFirst_[bottom], RowFirst_[bottom - 1] + 1);
  TParallel::RunBands(bottom - top,
                      static_cast<int64_t>(columnsTo - columnsFrom) * (end - RowFirst_[top]), band);
}

void TImageView::paintEvent(QPaintEvent* event) {
  // Held, the view shows the picture it kept, where it was.
  if (!Held_) EnsureShown(&event->region());
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  QRect image;
  if (!Shown_.isNull()) {
    const double scale = ShownScale_;
    const QRectF at(ShownX_.DeviceOffset / scale, ShownY_.DeviceOffset / scale,
                    Shown_.width() / scale, Shown_.height() / scale);
    // The free area is filled up to the picture's outer edge and the picture drawn over it, so
    // that no device pixel between them is left unpainted at a fractional scale.
    image =
        QRect(QPoint(static_cast<int>(std::ceil(at.left())), static_cast<int>(std::ceil(at.top()))),
              QPoint(static_cast<int>(std::floor(at.right())) - 1,
                     static_cast<int>(std::floor(at.bottom())) - 1)) &
        client;
    FillFree(painter, client, image);
    painter.drawImage(at.topLeft(), Shown_);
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
