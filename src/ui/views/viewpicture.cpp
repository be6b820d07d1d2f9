#include "viewpicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "orvilen/cancel.h"
#include "orvilen/kernels.h"
#include "orvilen/parallel.h"

namespace orvilen {

namespace {

// The largest zoomed size, in either kind of pixel, that the mapping's sums keep within int.
constexpr int kMaxShown = std::numeric_limits<int>::max() / 4;
// Source columns folded at a time, so that the buffers stay small however wide the image; a
// multiple of 64 for the lit mask's words.
constexpr int kChunk = 4096;
// Up to this many visible source columns, each one's device column is kept in a table.
constexpr int kTabled = 1 << 16;
// Parts up to this many source columns wide are reduced pixel by pixel.
constexpr int kNarrow = 64;

int ClampToInt(double v) {
  return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}

}  // namespace

int DevicePixel(double position, double scale) {
  // A position from the window system is a device pixel divided by the scale; the tolerance
  // keeps that pixel where the division rounded down.
  return ClampToInt(std::floor(position * scale + 1e-6));
}

int DeviceOrigin(int place, double scale) {
  return ClampToInt(std::floor(place * scale + 0.5));
}

int TViewAxis::ShownSize(int image, double zoom) {
  if (image <= 0) return 0;
  const double shown = std::ceil(image * zoom / 100 - 1e-6);
  return static_cast<int>(std::clamp(shown, 1.0, double(kMaxShown)));
}

TViewAxis TViewAxis::Make(int image, double zoom, int client, int scroll, double scale, int place) {
  TViewAxis axis;
  axis.Image = image;
  axis.Shown = ShownSize(image, zoom);
  axis.Client = client;
  if (axis.Shown > client)
    axis.Scroll = std::clamp(scroll, 0, axis.Shown - client);
  else
    axis.Offset = (client - axis.Shown) / 2;
  const auto device = [&](double v) {
    return static_cast<int>(std::clamp(std::round(v * scale), 0.0, double(kMaxShown)));
  };
  axis.Zoom = zoom * scale;
  axis.DeviceClient =
      std::clamp(DeviceOrigin(place + client, scale) - DeviceOrigin(place, scale), 0, kMaxShown);
  axis.DeviceOffset = device(axis.Offset);
  if (image > 0) {
    axis.DeviceShown = ShownSize(image, axis.Zoom);
    // A fitted axis fills the client exactly at any scale.
    if (axis.Shown == client) axis.DeviceShown = axis.DeviceClient;
    if (axis.Shown > client)
      axis.DeviceScroll =
          std::clamp(device(axis.Scroll), 0, std::max(0, axis.DeviceShown - axis.DeviceClient));
  }
  return axis;
}

int TViewAxis::Visible() const {
  return std::max(0, std::min(DeviceShown - DeviceScroll, DeviceClient - DeviceOffset));
}

int TViewAxis::Source(int d) const {
  return static_cast<int>(static_cast<int64_t>(d) * Image / DeviceShown);
}

int TViewAxis::ToImage(int d) const {
  const int a = d - DeviceOffset;
  if (Image > 0 && a >= 0 && a < Visible()) return Source(a + DeviceScroll);
  const int first = Image > 0 ? Source(DeviceScroll) : 0;
  return ClampToInt(std::trunc(a * 100.0 / Zoom + first));
}

bool TViewAxis::SameDisplay(const TViewAxis& other) const {
  return Image == other.Image && DeviceShown == other.DeviceShown &&
         DeviceScroll == other.DeviceScroll && DeviceOffset == other.DeviceOffset &&
         Visible() == other.Visible() && Zoom == other.Zoom;
}

TViewLayout::TArranged TViewLayout::Arrange(int width, int height) const {
  TArranged arranged;
  arranged.Zoom = Zoom;
  const bool hasImage = width > 0 && height > 0;
  if (Fit && hasImage) {
    const double zoom =
        100 * std::min(double(Full.width()) / width, double(Full.height()) / height);
    // A view with no room keeps a zoom that the mapping can divide by.
    arranged.Zoom = std::max(zoom, 1e-6);
  }
  const int shownW = TViewAxis::ShownSize(width, arranged.Zoom);
  const int shownH = TViewAxis::ShownSize(height, arranged.Zoom);
  bool needH = shownW > Full.width();
  bool needV = shownH > Full.height();
  if (needH && !needV) needV = shownH > Full.height() - BarHeight;
  if (needV && !needH) needH = shownW > Full.width() - BarWidth;
  arranged.NeedH = needH;
  arranged.NeedV = needV;
  arranged.Client =
      QSize(Full.width() - (needV ? BarWidth : 0), Full.height() - (needH ? BarHeight : 0));
  arranged.ScrollMaxH = needH ? shownW - arranged.Client.width() : 0;
  arranged.ScrollMaxV = needV ? shownH - arranged.Client.height() : 0;
  return arranged;
}

QPoint TViewPicture::ImagePixel(int dx, int dy) const {
  const int i = dx - Axes_.X.DeviceOffset;
  const int j = dy - Axes_.Y.DeviceOffset;
  if (!PickColumn_.empty() && i >= 0 && j >= 0 && i < Image_.width() && j < Image_.height()) {
    const size_t at = static_cast<size_t>(j) * Image_.width() + i;
    return {PickColumn_[at], PickRow_[at]};
  }
  return {Axes_.X.ToImage(dx), Axes_.Y.ToImage(dy)};
}

QRect TViewPicture::OnClient(const QRect& device, QPoint place) const {
  const double scale = Axes_.Scale;
  // From device pixels of the window, where the client's own start at its rounded place.
  const int originX = DeviceOrigin(place.x(), scale) + Axes_.X.DeviceOffset;
  const int originY = DeviceOrigin(place.y(), scale) + Axes_.Y.DeviceOffset;
  const auto from = [scale](int d) { return static_cast<int>(std::floor(d / scale + 1e-9)); };
  const auto to = [scale](int d) { return static_cast<int>(std::ceil(d / scale - 1e-9)); };
  const int x0 = from(originX + device.left()) - place.x();
  const int x1 = to(originX + device.left() + device.width()) - place.x();
  const int y0 = from(originY + device.top()) - place.y();
  const int y1 = to(originY + device.top() + device.height()) - place.y();
  return {x0, y0, x1 - x0, y1 - y0};
}

TViewPicture::TMade TViewPicture::Update(const TRaster* raster, const TViewAxes& axes,
                                         bool pixels) {
  TMade made;
  const bool matches = raster && axes.X.Image > 0 && axes.Y.Image > 0 &&
                       raster->Width() == axes.X.Image && raster->Height() == axes.Y.Image;
  if (!matches) {
    made.Whole = !Image_.isNull() || !Made_;  // a picture that goes, or the first
    Image_ = QImage();
    PickColumn_.clear();
    PickRow_.clear();
    Axes_ = axes;
    Made_ = true;
    return made;
  }
  if (!Made_ || Axes_.Scale != axes.Scale || !Axes_.X.SameDisplay(axes.X) ||
      !Axes_.Y.SameDisplay(axes.Y) || Image_.isNull()) {
    Build(*raster, axes);
    made.Whole = true;
  } else if (pixels && raster->Version() != Version_) {
    // Where the raster knows what changed since the picture was made, only that is made again.
    if (const std::vector<TRect>* changes = raster->ChangesSince(Version_)) {
      MakeChanged(*raster, *changes, made.Part);
    } else {
      Build(*raster, axes);
      made.Whole = true;
    }
  }
  return made;
}

bool TViewPicture::Shows(const TRaster* raster, const TViewAxes& axes) const {
  return Made_ && !Image_.isNull() && raster && raster->Version() == Version_ &&
         raster->Width() == axes.X.Image && raster->Height() == axes.Y.Image &&
         Axes_.Scale == axes.Scale && Axes_.X.SameDisplay(axes.X) && Axes_.Y.SameDisplay(axes.Y);
}

bool TViewPicture::HeavyBuild(const TRaster* raster, const TViewAxes& axes, bool pixels) const {
  const bool matches = raster && axes.X.Image > 0 && axes.Y.Image > 0 &&
                       raster->Width() == axes.X.Image && raster->Height() == axes.Y.Image;
  if (!matches) return false;  // nothing to make
  const bool whole = !Made_ || Axes_.Scale != axes.Scale || !Axes_.X.SameDisplay(axes.X) ||
                     !Axes_.Y.SameDisplay(axes.Y) || Image_.isNull() ||
                     (pixels && raster->Version() != Version_ && !raster->ChangesSince(Version_));
  if (!whole) return false;
  // The image pixels under the visible part, as Build folds them.
  auto spanned = [](const TViewAxis& axis) {
    const int visible = axis.Visible();
    if (visible <= 0) return int64_t{0};
    return int64_t{axis.Source(axis.DeviceScroll + visible)} - axis.Source(axis.DeviceScroll) + 1;
  };
  return spanned(axes.X) * spanned(axes.Y) >= kBuildElsewhere;
}

void TViewPicture::Build(const TRaster& raster, const TViewAxes& axes) {
  NoteMade(true, raster);
  const TViewAxis& x = axes.X;
  const TViewAxis& y = axes.Y;
  const int width = x.Visible();
  const int height = y.Visible();
  Version_ = raster.Version();
  Axes_ = axes;
  Made_ = true;
  PickColumn_.clear();
  PickRow_.clear();
  if (width <= 0 || height <= 0) {
    Image_ = QImage();
    return;
  }
  if (Image_.size() != QSize(width, height)) Image_ = QImage(width, height, QImage::Format_RGB32);
  Image_.setDevicePixelRatio(axes.Scale);

  ColumnFirst_.resize(static_cast<size_t>(width) + 1);
  for (int i = 0; i <= width; ++i) ColumnFirst_[i] = x.Source(x.DeviceScroll + i);
  RowFirst_.resize(static_cast<size_t>(height) + 1);
  for (int j = 0; j <= height; ++j) RowFirst_[j] = y.Source(y.DeviceScroll + j);
  // The last block ends at the image's edge even where the division fell short of it.
  ColumnFirst_[width] = std::max(ColumnFirst_[width], ColumnFirst_[width - 1] + 1);
  RowFirst_[height] = std::max(RowFirst_[height], RowFirst_[height - 1] + 1);

  DeviceOfTabled_ = false;
  if (x.DeviceShown < x.Image || y.DeviceShown < y.Image) {
    const size_t pixels = static_cast<size_t>(width) * height;
    PickColumn_.resize(pixels);
    PickRow_.resize(pixels);
    // Kept for the visible columns when they are few, worked out per lit column otherwise.
    const int columns = ColumnFirst_[width] - ColumnFirst_[0];
    if (x.DeviceShown < x.Image && columns <= kTabled) {
      DeviceOf_.resize(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) DeviceOf_[c] = DeviceOf(ColumnFirst_[0] + c);
      DeviceOfTabled_ = true;
    }
  }
  MakePart(raster, 0, width, 0, height);
}

int TViewPicture::DeviceOf(int c) const {
  // The last d with Source(d) <= c.
  const TViewAxis& x = Axes_.X;
  const int64_t d = ((static_cast<int64_t>(c) + 1) * x.DeviceShown - 1) / x.Image;
  return static_cast<int>(std::clamp<int64_t>(d - x.DeviceScroll, 0, Image_.width() - 1));
}

void TViewPicture::MakeChanged(const TRaster& raster, const std::vector<TRect>& changes,
                               QRect& made) {
  NoteMade(false, raster);
  Version_ = raster.Version();
  const int width = Image_.width();
  const int height = Image_.height();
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
    MakePart(raster, left, right, top, bottom);
    made |= QRect(left, top, right - left, bottom - top);
  }
}

void TViewPicture::MakePart(const TRaster& raster, int left, int right, int top, int bottom) {
  if (!PickColumn_.empty()) return MakeReduced(raster, left, right, top, bottom);
  // Each device pixel shows one image pixel as it is.
  const size_t bytes = static_cast<size_t>(right - left) * 4;
  int previousFirst = -1;
  for (int j = top; j < bottom; ++j) {
    const int first = RowFirst_[j];
    auto* out = reinterpret_cast<uint32_t*>(Image_.scanLine(j)) + left;
    if (first == previousFirst) {
      std::memcpy(out, reinterpret_cast<const uint32_t*>(Image_.constScanLine(j - 1)) + left,
                  bytes);
      continue;
    }
    previousFirst = first;
    const uint32_t* row = raster.Row(first);
    if (Axes_.X.DeviceShown == Axes_.X.Image) {
      std::memcpy(out, row + ColumnFirst_[left], bytes);
      continue;
    }
    for (int i = left; i < right; ++i) out[i - left] = row[ColumnFirst_[i]];
  }
}

void TViewPicture::MakeReduced(const TRaster& raster, int left, int right, int top, int bottom) {
  const kernels::TKernels& table = kernels::Active();
  const int width = Image_.width();
  const int* blocks = ColumnFirst_.data();
  const int columnsFrom = blocks[left];
  // The last block ends past its start even where an enlargement repeats it.
  const int columnsTo = std::max(blocks[right], blocks[right - 1] + 1);
  const bool columnsReduced = Axes_.X.DeviceShown < Axes_.X.Image;
  const bool tabled = DeviceOfTabled_;
  const int tableFrom = blocks[0];
  const int count = right - left;
  // Taken once here: scanLine() would count a detach on every call, from every band.
  uchar* const shown = Image_.bits();
  const qsizetype shownStride = Image_.bytesPerLine();
  const size_t stride = static_cast<size_t>(raster.Width());

  if (columnsTo - columnsFrom <= kNarrow) {
    // A narrow part, as a star or an outline's side makes, pixel by pixel: the chunked fold
    // costs more to set up for each row than it saves.  The same order as the fold: columns left
    // to right, each one's rows top to bottom, a pixel taken only if brighter than the best.
    for (int j = top; j < bottom; ++j) {
      const int first = RowFirst_[j];
      const int end = std::max(first + 1, RowFirst_[j + 1]);
      const uint32_t* rows = raster.Row(first);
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
            const uint32_t key = kernels::Key(rows[static_cast<size_t>(r - first) * stride + c]);
            if (key > best) {
              best = key;
              bestColumn = c;
              bestRow = r;
            }
          }
        out[i] = kernels::KeyColour(best);
        pickColumn[i] = bestColumn;
        pickRow[i] = bestRow;
      }
    }
    return;
  }

  // Bands of device rows, on several cores for a large image, each with scratch of its own.
  const int rows = bottom - top;
  const int end = std::max(RowFirst_[bottom], RowFirst_[bottom - 1] + 1);
  const int64_t work = static_cast<int64_t>(columnsTo - columnsFrom) * (end - RowFirst_[top]);
  const int bands = TParallel::Bands(rows, work);
  if (Scratch_.size() < static_cast<size_t>(std::max(bands, 1)))
    Scratch_.resize(std::max(bands, 1));
  for (TScratch& scratch : Scratch_) {
    scratch.Keys.resize(kChunk);
    scratch.Rows.resize(kChunk);
    scratch.Lit.resize(kChunk / 64);
    if (scratch.Best.size() < static_cast<size_t>(count)) scratch.Best.resize(count);
  }
  const auto band = [&](int index, int32_t bandFirst, int32_t bandEnd) {
    if (index >= std::max(bands, 1)) throw std::logic_error("a band's scratch was not made for it");
    TScratch& scratch = Scratch_[static_cast<size_t>(index)];
    uint32_t* const keys = scratch.Keys.data();
    int32_t* const keyRows = scratch.Rows.data();
    uint64_t* const lit = scratch.Lit.data();
    uint32_t* const bestKeys = scratch.Best.data();  // by device column from `left`
    int previousFirst = -1;
    int previousEnd = -1;
    for (int j = top + bandFirst; j < top + bandEnd; ++j) {
      const int first = RowFirst_[j];
      const int rowEnd = std::max(first + 1, RowFirst_[j + 1]);
      auto* out = reinterpret_cast<uint32_t*>(shown + j * shownStride);
      int32_t* pickColumn = PickColumn_.data() + static_cast<size_t>(j) * width;
      int32_t* pickRow = PickRow_.data() + static_cast<size_t>(j) * width;
      if (first == previousFirst && rowEnd == previousEnd) {
        const size_t bytes = static_cast<size_t>(count) * 4;
        std::memcpy(out + left, shown + (j - 1) * shownStride + left * 4, bytes);
        std::memcpy(pickColumn + left, pickColumn - width + left, bytes);
        std::memcpy(pickRow + left, pickRow - width + left, bytes);
        continue;
      }
      previousFirst = first;
      previousEnd = rowEnd;
      // A row folds the whole width of a block's rows: a picture made on the worker ends here
      // when the window closes.  Nothing on the window's own thread answers to a cancel.
      CancelPoint();
      // Every block starts black, showing its first column and row; then the best of each source
      // column over the block's rows, a chunk of columns at a time, and of those the lit ones
      // only, left to right, so that ties keep the left column.  A star field is mostly black.
      std::fill(out + left, out + right, kernels::KeyColour(0));
      std::fill(bestKeys, bestKeys + count, 0u);
      std::memcpy(pickColumn + left, blocks + left, static_cast<size_t>(count) * 4);
      std::fill(pickRow + left, pickRow + right, first);
      for (int from = columnsFrom; from < columnsTo; from += kChunk) {
        const int to = std::min(columnsTo, from + kChunk);
        const size_t chunk = static_cast<size_t>(to - from);
        table.FoldRows(raster.Row(first) + from, stride, first, rowEnd - first, chunk, keys,
                       keyRows, lit);
        if (!columnsReduced) {
          // One source column for one or more device columns.
          for (int i = left; i < right; ++i) {
            const int c = blocks[i] - from;
            if (c < 0 || c >= static_cast<int>(chunk)) continue;
            out[i] = kernels::KeyColour(keys[c]);
            pickRow[i] = keyRows[c];
          }
          continue;
        }
        for (size_t w = 0; w < (chunk + 63) / 64; ++w)
          for (uint64_t bits = lit[w]; bits != 0; bits &= bits - 1) {
            const int k = static_cast<int>(w * 64) + __builtin_ctzll(bits);
            const int c = from + k;
            const int i = tabled ? DeviceOf_[c - tableFrom] : DeviceOf(c);
            if (keys[k] > bestKeys[i - left]) {
              bestKeys[i - left] = keys[k];
              out[i] = kernels::KeyColour(keys[k]);
              pickColumn[i] = c;
              pickRow[i] = keyRows[k];
            }
          }
      }
    }
  };
  TParallel::RunIndexedBands(rows, work, band);
}

TViewAxes TPictureAhead::NextAxes() const {
  const TRaster& raster = *Plan_.Raster;
  // As the view's own layout takes the image's size.
  const bool hasImage = !raster.Empty() && raster.Height() > 0;
  const int width = hasImage ? raster.Width() : 0;
  const int height = hasImage ? raster.Height() : 0;
  if (!Plan_.Stale && width == Plan_.ImageWidth && height == Plan_.ImageHeight) return Plan_.Axes;
  const TViewLayout::TArranged arranged = Plan_.Layout.Arrange(width, height);
  const double scale = Plan_.Axes.Scale;
  return {
      TViewAxis::Make(width, arranged.Zoom, arranged.Client.width(),
                      std::clamp(Plan_.Scroll.x(), 0, arranged.ScrollMaxH), scale, Plan_.Place.x()),
      TViewAxis::Make(height, arranged.Zoom, arranged.Client.height(),
                      std::clamp(Plan_.Scroll.y(), 0, arranged.ScrollMaxV), scale, Plan_.Place.y()),
      scale};
}

void TPictureAhead::Make() noexcept {
  Made_ = false;
  if (!Plan_.Raster || !Plan_.Current) return;
  try {
    // From the picture shown, so that what the raster notes as changed is all that is made.
    Next_ = *Plan_.Current;
    Next_.Update(Plan_.Raster, NextAxes(), true);
    Made_ = true;
  } catch (...) {
    Next_ = TViewPicture();
  }
}

}  // namespace orvilen
