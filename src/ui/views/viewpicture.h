#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "orvilen/raster.h"

namespace orvilen {

// One axis of a view's display: the image's size, the zoomed size, the client size, the scroll
// and the margin in device-independent pixels as the layout and the scroll bars use them, and
// the same in device pixels for the picture and the pointer.
struct TViewAxis {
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

  // `image` pixels at `zoom` per cent on a client of `client` pixels, scrolled by `scroll` where
  // the zoomed image is the larger (clamped), centred where it is the smaller, at `scale` device
  // pixels per pixel, the client at `place` in its window: the device pixels it covers there are
  // the ones painted, which at a fractional scale may be one fewer or more than its size scaled.
  static TViewAxis Make(int image, double zoom, int client, int scroll, double scale,
                        int place = 0);
  // The zoomed size of `image` pixels, rounded up so that a fitted axis fills the client exactly
  // and points past the image map at or past its size.
  static int ShownSize(int image, double zoom);

  // The displayed part, in device pixels of the client: [DeviceOffset, DeviceOffset + Visible).
  int Visible() const;
  // The source column or row of device coordinate d of the zoomed image.
  int Source(int d) const;
  // The column or row for device pixel d of the client: over the displayed part the first of
  // the block shown there, elsewhere the linear continuation, truncated toward zero.
  int ToImage(int d) const;
  // Whether a picture made for one axis shows what one made for the other would.
  bool SameDisplay(const TViewAxis& other) const;
};

// Both axes and the scale they were made at.
struct TViewAxes {
  TViewAxis X;
  TViewAxis Y;
  double Scale = 1;
};

// What a view's layout depends on besides the image's size, and the layout it makes of them: a
// plain function, so that a worker can tell the layout a view will have for an image of a new size.
struct TViewLayout {
  QSize Full;         // the client area without scroll bars
  int BarWidth = 0;   // of the vertical scroll bar
  int BarHeight = 0;  // of the horizontal one
  double Zoom = 100;  // kept unless the image is fitted
  bool Fit = false;

  struct TArranged {
    double Zoom = 100;
    bool NeedH = false;
    bool NeedV = false;
    QSize Client;  // without the scroll bars that are needed
    int ScrollMaxH = 0;
    int ScrollMaxV = 0;
  };
  // For an image of width x height (0 x 0: none): the zoom, the scroll bars and their ranges.
  TArranged Arrange(int width, int height) const;
};

// The device pixel that a position in pixels at `scale` lies in.
int DevicePixel(double position, double scale);
// The first device pixel of a widget at `place` pixels in its window, at `scale`: where the
// painter puts it, the place scaled and rounded half up.  A widget's device pixels count from
// there, for the pointer and for the picture alike.
int DeviceOrigin(int place, double scale);

// The picture a view shows: the visible part of a raster at the view's zoom, in device pixels.
// An enlargement repeats pixels.  A reduction shows in each device pixel exactly one image pixel
// of the block it covers, so that a star of a pixel or two never drops out and a point on it
// always names a pixel of it: the one with the highest max(R, G, B); among those the one with the
// highest colour value 0xRRGGBB; among equal colours the leftmost, then the topmost.  The picture
// keeps which pixel each device pixel shows (the picks), and where the raster notes what changed
// since the version it was made from, it makes again only the device pixels whose blocks meet
// that.  No widget: it reads the raster only while a call runs.
class TViewPicture {
 public:
  // What a call made anew, in device pixels of the picture: nothing, all of it, or `Part`.
  struct TMade {
    bool Whole = false;
    QRect Part;
  };

  // The picture of `raster` (none, or one of another size than the axes': no picture) for
  // `axes`.  Made whole when the axes changed or nothing was made yet; otherwise, when `pixels`
  // asks for the raster's current pixels and its version is not the one shown, only what it
  // notes as changed, or all where it notes nothing.
  TMade Update(const TRaster* raster, const TViewAxes& axes, bool pixels);
  // The picture of `raster` made whole for `axes`; the raster's size must be the axes'.
  void Build(const TRaster& raster, const TViewAxes& axes);
  // Whether Update(raster, axes, true) would make nothing: this picture shows the raster's
  // current pixels for these axes.
  bool Shows(const TRaster* raster, const TViewAxes& axes) const;
  // Whether Update(raster, axes, pixels) would make the whole picture anew from more image pixels
  // than the window's thread goes through without a pause (kBuildElsewhere): a resize of the view
  // over a very wide sky, say.  Such a picture is better made where the frames are.
  static constexpr int64_t kBuildElsewhere = int64_t{1} << 23;
  bool HeavyBuild(const TRaster* raster, const TViewAxes& axes, bool pixels) const;

  // For tests: told of every picture made, whole or in part, and of which raster, on the thread
  // that makes it.
  using TMadeHook = void (*)(bool whole, const TRaster& raster);
  static void SetMadeHook(TMadeHook hook) { MadeHook_.store(hook, std::memory_order_relaxed); }

  // The device pixels of the visible part, with the device pixel ratio of the axes' scale.
  const QImage& Image() const { return Image_; }
  // The axes the picture was made for; valid once Update or Build ran.
  const TViewAxes& Axes() const { return Axes_; }
  bool Made() const { return Made_; }

  // The image pixel shown at device pixel (dx, dy) of the client: over the picture the pick,
  // elsewhere each axis's linear continuation.
  QPoint ImagePixel(int dx, int dy) const;
  // The client rectangle, in device-independent pixels, that covers device columns
  // [left, right) and rows [top, bottom) of the picture, for a client at `place` in its window.
  QRect OnClient(const QRect& device, QPoint place) const;

 private:
  static void NoteMade(bool whole, const TRaster& raster) {
    if (TMadeHook hook = MadeHook_.load(std::memory_order_relaxed)) hook(whole, raster);
  }
  void MakeChanged(const TRaster& raster, const std::vector<TRect>& changes, QRect& made);
  void MakePart(const TRaster& raster, int left, int right, int top, int bottom);
  void MakeReduced(const TRaster& raster, int left, int right, int top, int bottom);
  // The device column, of the picture, that shows source column c.
  int DeviceOf(int c) const;

  // Scratch of one band of rows of a reduction, kept since a frame that changed a little makes
  // many small parts.
  struct TScratch {
    std::vector<uint32_t> Keys;
    std::vector<int32_t> Rows;
    std::vector<uint64_t> Lit;
    std::vector<uint32_t> Best;
  };

  QImage Image_;
  TViewAxes Axes_;
  bool Made_ = false;
  uint64_t Version_ = 0;  // the raster's version the picture was made from
  // For a reduced picture, the image pixel each device pixel shows, row by row.
  std::vector<int32_t> PickColumn_;
  std::vector<int32_t> PickRow_;
  // The source column or row where each device column or row's block starts, one past the
  // last.
  std::vector<int> ColumnFirst_;
  std::vector<int> RowFirst_;
  std::vector<int> DeviceOf_;  // the device column of each visible source column
  bool DeviceOfTabled_ = false;
  std::vector<TScratch> Scratch_;  // by band

  static inline std::atomic<TMadeHook> MadeHook_{nullptr};
};

// A view's next picture, made on a worker while the view's raster is lent to it, so that the
// window need not make it when the raster comes back.  Planned on the window's thread just before
// the lend, from the view's layout and its picture then; Make, on the worker after its job, takes
// the layout that the view will have for the raster's size then and brings a copy of the picture
// up to date for it.  The view adopts it where its layout did turn out so.  The view's picture is
// only read meanwhile, and neither the view nor the raster goes before the job has ended.
class TPictureAhead {
 public:
  struct TPlan {
    const TRaster* Raster = nullptr;
    const TViewPicture* Current = nullptr;
    TViewLayout Layout;  // for a layout made anew
    bool Stale = false;  // whether the view lays out anew whatever the image's size
    int ImageWidth = 0;  // the image size the view's layout is for
    int ImageHeight = 0;
    TViewAxes Axes;  // the view's axes as laid out now
    QPoint Place;    // the client's place in its window
    QPoint Scroll;   // the scroll bars' values
  };
  explicit TPictureAhead(TPlan plan) : Plan_(plan) {}

  // The axes that the view will show the raster with as it is now.
  TViewAxes NextAxes() const;
  // On the worker; never throws: a picture it could not make is made on the window's thread.
  void Make() noexcept;
  bool Made() const { return Made_; }
  TViewPicture& Picture() { return Next_; }

 private:
  TPlan Plan_;
  TViewPicture Next_;
  bool Made_ = false;
};

}  // namespace orvilen
