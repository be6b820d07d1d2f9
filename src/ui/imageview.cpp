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
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace orvilen {

namespace {

// The manual zoom steps, in percent.
constexpr std::array<double, 27> kZoomSteps = {
    1,   2,   3,   5,   8,   10,  15,  20,  25,   100.0 / 3, 50,   200.0 / 3, 75,  100,
    125, 150, 200, 300, 400, 500, 600, 800, 1000, 1200,      1600, 2400,      3200};

// A pixel's rank for the reduction: max(R, G, B) in the top byte, then the colour itself, so
// that the greater key is the brighter pixel by the rule in the header.
inline uint32_t Key(uint32_t pixel) {
  const uint32_t top = std::max({pixel >> 16 & 0xFFu, pixel >> 8 & 0xFFu, pixel & 0xFFu});
  return top << 24 | (pixel & 0xFFFFFFu);
}

inline uint32_t KeyColour(uint32_t key) {
  return 0xFF000000u | (key & 0xFFFFFFu);
}

// Folds one source row into the columns' best keys: keys[k] and rows[k] take Key(source[k]) and
// `row` where it is greater, or always for the first row of a block.  Ties keep the upper row.
void FoldRowScalar(const uint32_t* source, size_t count, uint32_t* keys, int32_t* rows, int32_t row,
                   bool first, size_t k) {
  for (; k < count; ++k) {
    const uint32_t key = Key(source[k]);
    if (first || key > keys[k]) {
      keys[k] = key;
      rows[k] = row;
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Baseline x86-64: SSE2 has no unsigned 32-bit compare, so the keys are compared with their sign
// bit flipped.
void FoldRowSse2(const uint32_t* source, size_t count, uint32_t* keys, int32_t* rows, int32_t row,
                 bool first) {
  const __m128i low = _mm_set1_epi32(0xFFFFFF);
  const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i r = _mm_set1_epi32(row);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    __m128i top = _mm_max_epu8(p, _mm_srli_epi32(p, 8));
    top = _mm_max_epu8(top, _mm_srli_epi32(p, 16));
    const __m128i key = _mm_or_si128(_mm_slli_epi32(top, 24), _mm_and_si128(p, low));
    auto* keyAt = reinterpret_cast<__m128i*>(keys + k);
    auto* rowAt = reinterpret_cast<__m128i*>(rows + k);
    if (first) {
      _mm_storeu_si128(keyAt, key);
      _mm_storeu_si128(rowAt, r);
      continue;
    }
    const __m128i old = _mm_loadu_si128(keyAt);
    const __m128i greater = _mm_cmpgt_epi32(_mm_xor_si128(key, sign), _mm_xor_si128(old, sign));
    _mm_storeu_si128(keyAt,
                     _mm_or_si128(_mm_and_si128(greater, key), _mm_andnot_si128(greater, old)));
    const __m128i oldRow = _mm_loadu_si128(rowAt);
    _mm_storeu_si128(rowAt,
                     _mm_or_si128(_mm_and_si128(greater, r), _mm_andnot_si128(greater, oldRow)));
  }
  FoldRowScalar(source, count, keys, rows, row, first, k);
}

__attribute__((target("avx2"))) void FoldRowAvx2(const uint32_t* source, size_t count,
                                                 uint32_t* keys, int32_t* rows, int32_t row,
                                                 bool first) {
  const __m256i low = _mm256_set1_epi32(0xFFFFFF);
  const __m256i r = _mm256_set1_epi32(row);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k));
    __m256i top = _mm256_max_epu8(p, _mm256_srli_epi32(p, 8));
    top = _mm256_max_epu8(top, _mm256_srli_epi32(p, 16));
    const __m256i key = _mm256_or_si256(_mm256_slli_epi32(top, 24), _mm256_and_si256(p, low));
    auto* keyAt = reinterpret_cast<__m256i*>(keys + k);
    auto* rowAt = reinterpret_cast<__m256i*>(rows + k);
    if (first) {
      _mm256_storeu_si256(keyAt, key);
      _mm256_storeu_si256(rowAt, r);
      continue;
    }
    const __m256i old = _mm256_loadu_si256(keyAt);
    const __m256i best = _mm256_max_epu32(old, key);
    // Where the best is still the old key the row stays: ties keep the upper row.
    const __m256i kept = _mm256_cmpeq_epi32(best, old);
    _mm256_storeu_si256(keyAt, best);
    _mm256_storeu_si256(rowAt, _mm256_blendv_epi8(r, _mm256_loadu_si256(rowAt), kept));
  }
  FoldRowScalar(source, count, keys, rows, row, first, k);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

void FoldRow(const uint32_t* source, size_t count, uint32_t* keys, int32_t* rows, int32_t row,
             bool first) {
#if defined(__x86_64__) || defined(__i386__)
  if (kHasAvx2) return FoldRowAvx2(source, count, keys, rows, row, first);
  return FoldRowSse2(source, count, keys, rows, row, first);
#else
  FoldRowScalar(source, count, keys, rows, row, first, 0);
#endif
}

// The largest zoomed size, in either kind of pixel, that the mapping's sums keep within int.
constexpr int kMaxShown = std::numeric_limits<int>::max() / 4;

// Source columns folded at a time, so that the buffers stay small however wide the image.
constexpr int kChunk = 4096;
// Blocks up to this wide are folded in a fixed number of steps.
constexpr int kNarrow = 4;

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
  Layout(AutoFit_);
  ShownStale_ = true;
  viewport()->update();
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
  InLayout_ = false;
  viewport()->update();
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

void TImageView::EnsureShown() {
  const TAxis x = AxisX();
  const TAxis y = AxisY();
  const double scale = Scale();
  if (!RasterMatches()) {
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
  if (ShownStale_ || !ShownValid_ || ShownScale_ != scale || !same(x, ShownX_) ||
      !same(y, ShownY_) || Shown_.isNull())
    BuildShown(x, y);
}

void TImageView::BuildShown(const TAxis& x, const TAxis& y) {
  const int width = x.Visible();
  const int height = y.Visible();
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

  if (x.DeviceShown < x.Image || y.DeviceShown < y.Image) return BuildReduced(width, height);

  // Each device pixel shows one image pixel as it is.
  int previousFirst = -1;
  for (int j = 0; j < height; ++j) {
    const int first = RowFirst_[j];
    auto* out = reinterpret_cast<uint32_t*>(Shown_.scanLine(j));
    if (first == previousFirst) {
      std::memcpy(out, Shown_.constScanLine(j - 1), static_cast<size_t>(width) * 4);
      continue;
    }
    previousFirst = first;
    const uint32_t* row = Raster_->Row(first);
    if (x.DeviceShown == x.Image) {
      std::memcpy(out, row + ColumnFirst_[0], static_cast<size_t>(width) * 4);
      continue;
    }
    for (int i = 0; i < width; ++i) out[i] = row[ColumnFirst_[i]];
  }
}

void TImageView::BuildReduced(int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * height;
  PickColumn_.resize(pixels);
  PickRow_.resize(pixels);
  // Room for a narrow block's fixed steps past the chunk's end.
  Keys_.resize(kChunk + kNarrow);
  KeyRows_.resize(kChunk + kNarrow);
  const int columnsFrom = ColumnFirst_[0];
  const int columnsTo = ColumnFirst_[width];
  int previousFirst = -1;
  int previousEnd = -1;
  for (int j = 0; j < height; ++j) {
    const int first = RowFirst_[j];
    const int end = std::max(first + 1, RowFirst_[j + 1]);
    auto* out = reinterpret_cast<uint32_t*>(Shown_.scanLine(j));
    int32_t* pickColumn = PickColumn_.data() + static_cast<size_t>(j) * width;
    int32_t* pickRow = PickRow_.data() + static_cast<size_t>(j) * width;
    if (first == previousFirst && end == previousEnd) {
      std::memcpy(out, Shown_.constScanLine(j - 1), static_cast<size_t>(width) * 4);
      std::memcpy(pickColumn, pickColumn - width, static_cast<size_t>(width) * 4);
      std::memcpy(pickRow, pickRow - width, static_cast<size_t>(width) * 4);
      continue;
    }
    previousFirst = first;
    previousEnd = end;
    // The best of each source column over the block's rows, a chunk of columns at a time, then
    // the best of each block's columns; ties keep the left column.
    // A block starts at its first column and row, the pick when all of it is black (key 0).
    const int* blocks = ColumnFirst_.data();
    uint32_t* const keys = Keys_.data();
    int32_t* const keyRows = KeyRows_.data();
    int i = 0;
    uint32_t best = 0;
    int32_t bestColumn = blocks[0], bestRow = first;
    for (int from = columnsFrom; from < columnsTo && i < width; from += kChunk) {
      const int to = std::min(columnsTo, from + kChunk);
      const size_t count = static_cast<size_t>(to - from);
      for (int r = first; r < end; ++r)
        FoldRow(Raster_->Row(r) + from, count, keys, keyRows, r, r == first);
      const uint32_t* chunkKeys = keys - from;
      const int32_t* chunkRows = keyRows - from;
      while (i < width) {
        const int blockEnd = std::max(blocks[i] + 1, blocks[i + 1]);
        if (blocks[i] >= from && blockEnd <= to && blockEnd - blocks[i] <= kNarrow) {
          // A narrow block whole in the chunk: a fixed number of steps, without branches, since
          // loops of two or three turns mispredict their ends.
          const int c0 = blocks[i];
          uint32_t narrowBest = chunkKeys[c0];
          int32_t column = c0;
          for (int t = 1; t < kNarrow; ++t) {
            const int c = c0 + t;
            const uint32_t key = c < blockEnd ? chunkKeys[c] : 0;
            const bool take = key > narrowBest;
            narrowBest = take ? key : narrowBest;
            column = take ? c : column;
          }
          out[i] = KeyColour(narrowBest);
          pickColumn[i] = column;
          pickRow[i] = chunkRows[column];
          ++i;
          continue;
        }
        const int c1 = std::min(to, blockEnd);
        for (int c = std::max(from, blocks[i]); c < c1; ++c) {
          const uint32_t key = chunkKeys[c];
          if (key > best) {
            best = key;
            bestColumn = c;
            bestRow = chunkRows[c];
          }
        }
        if (blockEnd > to) break;  // the block goes on in the next chunk
        out[i] = KeyColour(best);
        pickColumn[i] = bestColumn;
        pickRow[i] = bestRow;
        ++i;
        best = 0;
        bestColumn = blocks[i];
        bestRow = first;
      }
    }
  }
}

void TImageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  // Held, the view shows the picture it kept, where it was.
  if (!Held_) EnsureShown();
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
