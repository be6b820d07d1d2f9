#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/raster.h"

namespace orvilen {

// A sky as TKeptSky::Draw makes it, told rather than drawn: on a picture of Width x Height, the
// background, the black fill from (1, 1) on, the disks in order, and the outline over them in its
// colour.  What a frame that reads only a field of the sky draws that field from.
struct TSkyDrawing {
  int32_t Width = 0, Height = 0;
  TColor Background = 0;
  const std::vector<TEllipseBox>* Disks = nullptr;
  TRect Outline;
  TColor OutlineColor = 0;
};

// What the sky image holds after the last sky drawn through it, so that the next sky is drawn
// again only where it changed.
//
// A sky of a list of disks on a background is what
//   sky.ClearFillAndEllipses(background, {1, 1, w, h}, clBlack, disks)
// followed by the camera's outline, FrameRect(outline, outlineColor), makes of it.  Draw makes
// exactly those pixels.  When the raster still holds the last sky kept here, untouched since,
// on the same background, and the stars that moved cover little of it, Draw writes only where
// the old or the new disks and outlines lie, and notes those rectangles on the raster
// (TRaster::NoteChanges), so that what copies or shows the sky may look at them alone.
// Anything else that writes the raster moves its version and so voids what is kept here; so
// does Forget.
class TKeptSky {
 public:
  // Draws the sky of `disks` on `background`, then calls drawOutline(), which either throws
  // before it draws anything or draws FrameRect(outline, outlineColor) on `sky` and returns the
  // outline.  When it throws, the sky holds the disks without any outline and nothing is kept.
  template <class DrawOutline>
  void Draw(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks,
            TColor outlineColor, DrawOutline&& drawOutline);

  // The next Draw draws the sky whole.
  void Forget() { Valid_ = false; }

  // Whether `sky` holds exactly what the last Draw made of it.
  bool Holds(const TRaster& sky) const { return Valid_ && Version_ == sky.Version(); }
  // Where the kept sky may be other than black: its cleared row 0 and column 0, its disks'
  // boxes and its outline.  Meaningful only while it Holds.
  const std::vector<TRect>& Lit() const { return Lit_; }
  // How many disks the last kept sky has: what the copies of it size their lists by.
  size_t DiskCount() const { return Disks_.size(); }
  // The pixels its Draws have drawn so far, counted by the rectangles they covered: the work a
  // frame did, for the tests that bound it.
  int64_t PixelsDrawn() const { return PixelsDrawn_; }

 private:
  // The disks drawn only where they changed, or whole; true for the first.
  bool DrawDisks(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks);
  bool RedrawChanges(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks);
  // Makes the kept outline's pixels again from the new disks.
  void RedrawOldOutline(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks);
  void Keep(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks,
            const TRect& outline, TColor outlineColor, bool partly);

  bool Valid_ = false;
  uint64_t Version_ = 0;
  TColor Background_ = 0;
  std::vector<TEllipseBox> Disks_;
  TRect Outline_;
  TColor OutlineColor_ = 0;
  std::vector<TRect> Lit_;
  // The sky's version before the Draw in progress, and the rectangles it changed.
  uint64_t From_ = 0;
  std::vector<TRect> Changes_;
  int64_t PixelsDrawn_ = 0;
};

template <class DrawOutline>
void TKeptSky::Draw(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks,
                    TColor outlineColor, DrawOutline&& drawOutline) {
  const bool partly = DrawDisks(sky, background, disks);
  TRect outline;
  try {
    outline = drawOutline();
  } catch (...) {
    if (partly) RedrawOldOutline(sky, background, disks);
    throw;
  }
  Keep(sky, background, disks, outline, outlineColor, partly);
}

}  // namespace orvilen
