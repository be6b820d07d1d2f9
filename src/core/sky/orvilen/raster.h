#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/kernels.h"

namespace orvilen {

struct TCopyPlan;

// One ellipse of a ClearFillAndEllipses call: the box as Ellipse takes it, and the colour.
struct TEllipseBox {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TColor Color = 0;
};

// A picture of Width x Height pixels stored as 32-bit words in Qt's RGB32 layout (0xffRRGGBB),
// row after row without padding, so that a view can show it without copying.  Drawing calls take
// and pixel reads return TColor.  Every rectangle is half-open, everything is clipped to the
// raster, and drawing outside it is no error.  Colours are stored exactly.
class TRaster {
 public:
  TRaster() = default;
  TRaster(int32_t width, int32_t height, TColor fill) { SetSize(width, height, fill); }

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  bool Empty() const { return Width_ == 0; }
  const uint32_t* Bits() const { return Pixels_.data(); }
  const uint32_t* Row(int32_t y) const { return RowAt(y); }
  // Pixels to write: asking for them counts as a change, whether or not they are written.
  uint32_t* WritableBits() {
    Touch();
    return Pixels_.data();
  }
  uint32_t* WritableRow(int32_t y) {
    Touch();
    return RowAt(y);
  }

  // Changes with every call that may change a pixel or the size, and is never the same for two
  // different contents: a drawing that kept what it drew compares it to know whether the picture
  // still holds exactly that.  A copy of a raster takes its version with its pixels.
  uint64_t Version() const { return Version_; }

  // The pixels the drawing calls have covered since the raster was made: each call counts the
  // pixels of the area it draws on (a row engine's clip, a copy's rows, a fill's rectangle),
  // whatever their colour was.  Writes through WritableRow and WritableBits are not counted.
  // What a frame costs in memory traffic, for the tests that bound the work a frame does.
  uint64_t PixelsDrawn() const { return Drawn_; }

  // A drawing that knows where it changed the picture notes it: from version `from` to the
  // current one only the pixels in `rects` and `more` changed.  Any later change voids the note,
  // since it moves the version, so a view that showed version `from` may look at those alone.
  void NoteChanges(uint64_t from, std::span<const TRect> rects, std::span<const TRect> more = {}) {
    Changes_.assign(rects.begin(), rects.end());
    Changes_.insert(Changes_.end(), more.begin(), more.end());
    ChangesFrom_ = from;
    ChangesTo_ = Version_;
  }
  // Room for a note of `count` rectangles, so that a frame's note need not allocate.
  void ReserveChanges(size_t count) { Changes_.reserve(count); }
  // The rectangles changed since `version`, or nullptr when that is not known.
  const std::vector<TRect>* ChangesSince(uint64_t version) const {
    return ChangesTo_ == Version_ && ChangesFrom_ == version ? &Changes_ : nullptr;
  }

  // New size with every pixel set to fill.  A size below 1 on either axis leaves no pixels.
  // Storage is reused when it is large enough, so a scratch raster costs nothing after its first
  // use.  Fails with "Out of memory" before asking for a block the machine cannot hold.
  void SetSize(int32_t width, int32_t height, TColor fill);

  // Resamples the content to the new size by nearest pixel, without filtering.  A size below 1
  // on either axis, the same size, or a raster with no pixels keeps the raster as it is: the
  // views' images are made with pixels and never lose them.
  void Resize(int32_t width, int32_t height);

  void Clear(TColor color);
  // Whether every pixel is `color`: a picture that shows nothing but it.
  bool ShowsOnly(TColor color) const;

  // kInvalidColor outside the raster.
  TColor Pixel(int32_t x, int32_t y) const {
    if (!Contains(x, y)) return kInvalidColor;
    return FromPixel(Pixels_[static_cast<size_t>(y) * Width_ + x]);
  }
  // Nothing outside the raster.
  void SetPixel(int32_t x, int32_t y, TColor color) {
    Touch();
    if (!Contains(x, y)) return;
    Pixels_[static_cast<size_t>(y) * Width_ + x] = ToPixel(color);
    ++Drawn_;
  }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < Width_ && y < Height_;
  }

  void FillRect(const TRect& rect, TColor color);

  // A one-pixel border along the inside of the rectangle: its first and last rows and columns.
  void FrameRect(const TRect& rect, TColor color);

  // The solid ellipse inscribed in the box from (x1, y1) to (x2, y2), right and bottom excluded.
  void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color);

  // Clear(clear), FillRect(rect, fill) and then Ellipse for each box in order, with exactly their
  // pixels, but done row by row, so that each row is written to memory once: a large picture of
  // many ellipses then costs little more than a clear.  The lists this keeps stay small: beyond
  // kRowByRowBoxes boxes or kRowByRowRows rows it makes the calls one by one instead.
  void ClearFillAndEllipses(TColor clear, const TRect& rect, TColor fill,
                            const std::vector<TEllipseBox>& boxes);
  static constexpr size_t kRowByRowBoxes = size_t{1} << 16;
  static constexpr int32_t kRowByRowRows = int32_t{1} << 20;

  // A move to `from` and a line to `to` with a pen of the given width.  Width 1 strokes the
  // Bresenham pixels from `from` up to but not including `to`.  A wider pen stamps a
  // width x width square centred on every pixel of the line, both ends included, so its ends are
  // square and reach width / 2 past the end points.
  void Line(TPoint from, TPoint to, TColor color, int32_t width);

  // The pixels of `clip` made as ClearFillAndEllipses(clear, rect, fill, boxes) makes them, and
  // no others: what a frame redraws where it changed.
  void ClearFillAndEllipsesIn(const TRect& clip, TColor clear, const TRect& rect, TColor fill,
                              const std::vector<TEllipseBox>& boxes);

  // Copies `sourceRect` of `source` into `destRect` of this raster, scaling by nearest pixel:
  // destination column dL + i takes source column sL + floor(i * sourceWidth / destWidth), and
  // likewise for rows.  So destination (dL, dT) takes the source's top-left pixel, a shrinking
  // copy of W columns into W - 1 drops the last source column, and an enlarging copy repeats
  // pixels.  Source pixels outside the source raster are not read and the destination pixels
  // that would take them keep their colour.  Empty or inverted rectangles copy nothing.
  void CopyRect(const TRect& destRect, const TRaster& source, const TRect& sourceRect);

  // The pixels of each of `clips` that Clear(clear) and then CopyRect(destRect, source,
  // sourceRect) make, as they make them, and no others: what a kept copy makes again where it
  // changed.  One plan of the copy serves every clip.
  void ClearAndCopyRectIn(std::span<const TRect> clips, TColor clear, const TRect& destRect,
                          const TRaster& source, const TRect& sourceRect);

  // Clear(clear) and then CopyRect, with exactly their pixels; when the source lies inside its
  // raster the copy writes all of destRect, so only the pixels around it are cleared.
  void ClearAndCopyRect(TColor clear, const TRect& destRect, const TRaster& source,
                        const TRect& sourceRect);

 private:
  static uint64_t NewVersion();
  void Touch() { Version_ = NewVersion(); }
  uint32_t* RowAt(int32_t y) { return Pixels_.data() + static_cast<size_t>(y) * Width_; }
  const uint32_t* RowAt(int32_t y) const {
    return Pixels_.data() + static_cast<size_t>(y) * Width_;
  }

  uint64_t Area() const { return static_cast<uint64_t>(Width_) * static_cast<uint64_t>(Height_); }

  uint64_t Version_ = NewVersion();
  uint64_t Drawn_ = 0;
  uint64_t ChangesFrom_ = 0, ChangesTo_ = 0;  // versions start at 1: no note at first
  std::vector<TRect> Changes_;
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  std::vector<uint32_t> Pixels_;
  // Scratch of ClearFillAndEllipses, kept so that a frame allocates nothing: the visible ellipses,
  // their order by first row, where each row's ellipses start in that order, and for each band
  // of rows the ellipses on its current row.
  struct TVisibleEllipse {
    int64_t X1, Y1, W, H;
    int32_t FirstRow, EndRow;
    uint32_t Pixel;
    const int16_t* Runs;  // a circle's run starts by row from its top or bottom, or nullptr
  };
  struct TActive {
    int32_t Index;
    bool Known;          // whether HalfWidth holds the half-width of a row drawn before
    uint64_t HalfWidth;  // from which the next row's is found in a few steps
  };
  struct TBandLists {
    int32_t First = 0;  // the band's first row
    std::vector<TActive> Active, Merged;
    std::vector<uint32_t> Row;  // where a row of a very large picture is made before it goes out
    // For such a row: the ellipses' runs on it, and which of its cache lines they (or the fill's
    // edges) touch; only those are made in Row, the others are streamed out from a register.
    std::vector<kernels::TSpan> Spans;
    std::vector<uint64_t> Lines;
  };
  // The table's run starts of a circle of diameter w, or nullptr for other ellipses.
  const int16_t* CircleRuns(int64_t w, int64_t h);
  void CopyRows(const kernels::TKernels& k, const TCopyPlan& plan, const TRaster& source,
                int64_t first, int64_t end);
  // How DrawRows writes a row: in place, its block of rows filled first and the ellipses drawn
  // over it in the cache; or, for a picture far larger than the cache, made where its ellipses
  // lie and streamed out around the cache.
  enum class TRowMode { InPlace, Streamed };
  void DrawRows(const kernels::TKernels& k, TRowMode mode, int32_t first, int32_t end,
                uint32_t clearPixel, uint32_t fillPixel, int32_t fillLeft, int32_t fillTop,
                int32_t fillRight, int32_t fillBottom, size_t next, TBandLists& lists);
  // The run starts of circles up to kTableDiameter across, by diameter, each worked out once:
  // a star keeps its radius for life, so a sky needs the same few again every frame.
  static constexpr int32_t kTableDiameter = 512;
  std::vector<int16_t> CircleRuns_;
  std::vector<int32_t> CircleOffsets_;  // where each diameter's starts begin; -1 until made
  std::vector<TVisibleEllipse> Visible_;
  std::vector<int32_t> ByFirstRow_;
  std::vector<int32_t> RowStarts_;
  std::vector<TBandLists> Bands_;
};

}  // namespace orvilen
