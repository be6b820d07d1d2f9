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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvilen {

namespace {

// The manual zoom steps, in percent.
constexpr std::array<double, 27> kZoomSteps = {
    1,   2,   3,   5,   8,   10,  15,  20,  25,   100.0 / 3, 50,   200.0 / 3, 75,  100,
    125, 150, 200, 300, 400, 500, 600, 800, 1000, 1200,      1600, 2400,      3200};

// Brightest of two pixels, channel by channel.
inline uint32_t MaxChannels(uint32_t a, uint32_t b) {
  return 0xFF000000u | std::max(a & 0xFF0000u, b & 0xFF0000u) | std::max(a & 0xFF00u, b & 0xFF00u) |
         std::max(a & 0xFFu, b & 0xFFu);
}

// acc[k] = max(acc[k], next[k]) for `count` pixels, every channel on its own.
void MaxPixels(uint32_t* acc, const uint32_t* next, size_t count) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= count; k += 4) {
    auto* a = reinterpret_cast<__m128i*>(acc + k);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + k));
    _mm_storeu_si128(a, _mm_max_epu8(_mm_loadu_si128(a), b));
  }
#endif
  for (; k < count; ++k) acc[k] = MaxChannels(acc[k], next[k]);
}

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

void TImageView::SetHeld(bool held) {
  if (held == Held_) return;
  if (held) HeldPicture_ = viewport()->grab();  // painted now, before the worker starts
  Held_ = held;
  if (!held) HeldPicture_ = QPixmap();
}

void TImageView::UpdateView() {
  if (Held_) return;
  Layout(AutoFit_);
  ShownStale_ = true;
  viewport()->update();
}

void TImageView::Refresh() {
  if (Held_) return;
  if (!Raster_ || Raster_->Width() != ImageWidth_ || Raster_->Height() != ImageHeight_)
    return UpdateView();
  ShownStale_ = true;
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
  return static_cast<int>(std::clamp(shown, 1.0, double(std::numeric_limits<int>::max() / 2)));
}

int TImageView::TAxis::Visible() const {
  return std::max(0, std::min(Shown - Scroll, Client - Offset));
}

int TImageView::TAxis::Source(int d) const {
  return static_cast<int>(static_cast<int64_t>(d) * Image / Shown);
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
  return axis;
}

TImageView::TAxis TImageView::AxisX() const {
  return MakeAxis(ImageWidth_, viewport()->width(), horizontalScrollBar());
}

TImageView::TAxis TImageView::AxisY() const {
  return MakeAxis(ImageHeight_, viewport()->height(), verticalScrollBar());
}

int TImageView::ClientToImage(const TAxis& axis, int client) const {
  const int a = client - axis.Offset;
  if (axis.Image > 0 && a >= 0 && a < axis.Visible()) return axis.Source(a + axis.Scroll);
  const int first = axis.Image > 0 ? axis.Source(axis.Scroll) : 0;
  const double image = std::trunc(a * 100.0 / Zoom_ + first);
  return static_cast<int>(std::clamp(image, double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}

int TImageView::ClientToImageX(int x) const {
  return ClientToImage(AxisX(), x);
}

int TImageView::ClientToImageY(int y) const {
  return ClientToImage(AxisY(), y);
}

QImage TImageView::Wrapped() const {
  if (!Raster_ || Raster_->Empty() || Raster_->Width() != ImageWidth_ ||
      Raster_->Height() != ImageHeight_)
    return {};
  return QImage(reinterpret_cast<const uchar*>(Raster_->Bits()), ImageWidth_, ImageHeight_,
                ImageWidth_ * 4, QImage::Format_RGB32);
}

QSize TImageView::FullClientSize() const {
  return contentsRect().size();
}

void TImageView::Layout(bool fit) {
  if (InLayout_) return;
  InLayout_ = true;
  const bool hasImage = Raster_ && !Raster_->Empty() && Raster_->Height() > 0;
  ImageWidth_ = hasImage ? Raster_->Width() : 0;
  ImageHeight_ = hasImage ? Raster_->Height() : 0;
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
  InLayout_ = false;
  viewport()->update();
}

void TImageView::resizeEvent(QResizeEvent*) {
  if (Held_) return;  // laid out anew at the release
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

void TImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    LeftDown_ = true;
    Dragging_ = false;
    DoublePress_ = false;
    PressPos_ = event->position().toPoint();
    PressScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
  }
  event->accept();
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (LeftDown_ && (event->buttons() & Qt::LeftButton)) {
    if (!Dragging_ && CanScroll() &&
        (pos - PressPos_).manhattanLength() >= QApplication::startDragDistance())
      Dragging_ = true;
    if (Dragging_) {
      horizontalScrollBar()->setValue(PressScroll_.x() - (pos.x() - PressPos_.x()));
      verticalScrollBar()->setValue(PressScroll_.y() - (pos.y() - PressPos_.y()));
    }
  }
  emit MouseMoved(event->modifiers(), pos.x(), pos.y());
  event->accept();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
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
  const QPoint pos = event->position().toPoint();
  ZoomAt(pos, delta > 0 ? NextZoomIn(Zoom_) : NextZoomOut(Zoom_));
  event->accept();
}

void TImageView::BuildShown(const TAxis& x, const TAxis& y) {
  const QImage source = Wrapped();
  const int width = x.Visible();
  const int height = y.Visible();
  if (Shown_.size() != QSize(width, height)) Shown_ = QImage(width, height, QImage::Format_RGB32);
  ShownOrigin_ = {x.Scroll, y.Scroll};
  ShownStale_ = false;

  ColumnFirst_.resize(static_cast<size_t>(width) + 1);
  for (int i = 0; i <= width; ++i) ColumnFirst_[i] = x.Source(x.Scroll + i);
  RowFirst_.resize(static_cast<size_t>(height) + 1);
  for (int j = 0; j <= height; ++j) RowFirst_[j] = y.Source(y.Scroll + j);
  const int columnsFrom = ColumnFirst_[0];
  const int columnsTo = std::max(ColumnFirst_[0] + 1, ColumnFirst_[width]);
  RowMax_.resize(static_cast<size_t>(x.Image));

  int previousFirst = -1;
  int previousEnd = -1;
  for (int j = 0; j < height; ++j) {
    const int first = RowFirst_[j];
    const int end = std::max(first + 1, RowFirst_[j + 1]);
    auto* out = reinterpret_cast<uint32_t*>(Shown_.scanLine(j));
    if (first == previousFirst && end == previousEnd) {
      std::memcpy(out, Shown_.constScanLine(j - 1), static_cast<size_t>(width) * 4);
      continue;
    }
    previousFirst = first;
    previousEnd = end;
    const auto* row = reinterpret_cast<const uint32_t*>(source.constScanLine(first));
    if (end - first > 1) {
      // The rows' maxima first, then the columns'.
      uint32_t* acc = RowMax_.data() + columnsFrom;
      const size_t count = static_cast<size_t>(columnsTo - columnsFrom);
      std::memcpy(acc, row + columnsFrom, count * 4);
      for (int r = first + 1; r < end; ++r)
        MaxPixels(acc, reinterpret_cast<const uint32_t*>(source.constScanLine(r)) + columnsFrom,
                  count);
      row = RowMax_.data();
    }
    for (int i = 0; i < width; ++i) {
      const int c0 = ColumnFirst_[i];
      const int c1 = std::max(c0 + 1, ColumnFirst_[i + 1]);
      uint32_t pixel = row[c0];
      for (int c = c0 + 1; c < c1; ++c) pixel = MaxChannels(pixel, row[c]);
      out[i] = pixel;
    }
  }
}

void TImageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (Held_) {
    painter.drawPixmap(0, 0, HeldPicture_);
    return;
  }
  const QRect client = viewport()->rect();
  QRect image;
  const QImage source = Wrapped();
  if (!source.isNull()) {
    const TAxis x = AxisX();
    const TAxis y = AxisY();
    image = QRect(x.Offset, y.Offset, x.Visible(), y.Visible());
    if (x.Shown == x.Image && y.Shown == y.Image) {
      painter.drawImage(image.topLeft(), source,
                        QRect(x.Scroll, y.Scroll, image.width(), image.height()));
    } else {
      if (ShownStale_ || ShownOrigin_ != QPoint(x.Scroll, y.Scroll) ||
          Shown_.size() != image.size())
        BuildShown(x, y);
      painter.drawImage(image.topLeft(), Shown_);
    }
  }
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
