#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/keptsky.h"
#include "orvilen/raster.h"

namespace orvilen {

// A field of the sky copied into an image: what image.Clear(Clear) followed by
// image.CopyRect(Dest, sky, Source) makes of it.
struct TSkyCopy {
  TColor Clear = 0;
  TRect Dest;
  TRect Source;
};

// A copy of a field of the sky kept in an image, as the camera view and the capture frame hold
// one, so that the next copy writes again only where it can differ from the last.
//
// Draw makes the image hold exactly the pixels of the copy made whole.  When the image holds the
// copy kept here, untouched since but for what the caller drew over it and named to Keep, it
// writes only
//   - for the same field of a sky that changed only where its raster's note says (as TKeptSky
//     notes): those places;
//   - otherwise, as for a field that moved when guiding moves the camera, and while the kept sky
//     holds the sky: where the old or the new copy may be other than black (the kept sky's disks,
//     outline and cleared edge, and what lies off the sky), since every pixel that was black and
//     stays black keeps its colour;
// and, either way, what was drawn over the copy; and only when that is cheaper than the whole.
// Any other write into the image, a new size, clear colour or destination, or Forget makes the
// next copy whole.
class TFieldCopy {
 public:
  // Makes `image` hold `copy` of `sky`, whose kept state is `keptSky`.
  void Draw(TRaster& image, const TSkyCopy& copy, const TRaster& sky, const TKeptSky& keptSky);
  // Keeps the copy the last Draw made, with `drawnOver`: the rectangles the caller has drawn
  // over it since, which the next Draw makes again.  When that Draw wrote only some
  // rectangles, notes on the image that it changed there and in `drawnOver` alone.  Keeps
  // nothing unless the last Draw ended well and Keep has not followed it yet.
  void Keep(TRaster& image, std::span<const TRect> drawnOver);
  // The next Draw makes the copy whole.
  void Forget() { Valid_ = Drawn_ = false; }

  // The rectangles the last Draw wrote, or nullptr when it made the copy whole.
  const std::vector<TRect>* Recopied() const { return Partly_ ? &Clips_ : nullptr; }

 private:
  enum class TMade { Whole, Changes, Moved };
  TMade Recopy(TRaster& image, const TSkyCopy& copy, const TRaster& sky, const TKeptSky& keptSky);
  // The pixels of `image` that `copy` of `sky` may make other than black: where the sky's disks,
  // outline and cleared edge fall, and wherever the copy takes no sky pixel.  False when the sky
  // is not known that well, as after a frame that failed.
  // The first `onSky` rectangles lie where the copy takes sky pixels, `sky`, and the others where
  // it takes none (empty when it takes none at all).
  static bool CopyLit(std::vector<TRect>& lit, size_t& onSky, TRect& sky, const TRaster& image,
                      const TSkyCopy& copy, const TRaster& skyImage, const TKeptSky& keptSky);

  bool Valid_ = false;   // the image held the copy below at version Image_
  bool Drawn_ = false;   // a Draw ended well that no Keep has followed
  bool Partly_ = false;  // the last Draw wrote only Clips_
  uint64_t Image_ = 0;   // the image's version at Keep
  uint64_t From_ = 0;    // the image's version before the last Draw
  uint64_t Sky_ = 0;     // the sky's version the copy was taken from
  TSkyCopy Copy_;
  // Where Lit is known, every pixel of the image outside its rectangles and inside the copy's
  // destination is black.
  bool LitKnown_ = false;
  std::vector<TRect> Lit_, NewLit_, Clips_, DrawnOver_;
  size_t LitOnSky_ = 0, NewLitOnSky_ = 0;  // as CopyLit's onSky, for Lit_ and NewLit_
  TRect SkyPart_, NewSkyPart_;             // as CopyLit's sky
};

// A copy of a field of a sky that was never drawn, made straight from what the sky is drawn of
// (TSkyDrawing): the pixels TFieldCopy::Draw would make of `copy` from that sky once drawn.  A
// run that reads only the capture frame then draws neither the sky nor the copy out of it.
//
// Only a copy that takes its source pixels one for one, shifted, is made so: a source as large
// as the destination, or one column or row larger on an axis, as the capture frame takes the
// camera's field onto one pixel less; for any other Draw writes nothing and returns false.
// While the image holds the copy made here, untouched since, with the same clear colour and
// background, the next Draw writes only where the field's disks and outline moved or changed
// colour, and where the part of the image that takes the sky moved, when that is cheaper than
// the whole.
class TFieldDraw {
 public:
  bool Draw(TRaster& image, const TSkyCopy& copy, const TSkyDrawing& sky);
  // The next Draw makes the copy whole.
  void Forget() { Valid_ = false; }

 private:
  // A disk of the sky as it lands on the image, and the part of the image it may write.
  struct TPlaced {
    TEllipseBox Box;
    TRect Rect;  // empty when the disk misses the part of the image that takes the sky
  };
  void DrawWhole(TRaster& image, const TSkyCopy& copy, TColor background, const TRect& onSky,
                 const TRect& fill);

  bool Valid_ = false;
  uint64_t Image_ = 0;  // the image's version after the last Draw
  TColor Clear_ = 0, Background_ = 0, OutlineColor_ = 0;
  TRect OnSky_, Fill_;  // the part of the image that takes the sky, and its black fill there
  std::array<TRect, 4> Sides_{};
  std::vector<TPlaced> Placed_, NewPlaced_;
  std::vector<TEllipseBox> Boxes_;  // the placed disks that meet OnSky_, in order
  std::vector<TRect> Changes_, Cleared_;
};

}  // namespace orvilen
