#include "orvilen/keptsky.h"

#include <algorithm>
#include <array>

#include "rects.h"

namespace orvilen {

using rects::AddClipped;
using rects::AddMoved;
using rects::AddOutline;
using rects::Area;
using rects::Clipped;
using rects::DiskRect;
using rects::IsEmpty;

namespace {

TRect Field(const TRaster& sky) {
  return {1, 1, sky.Width(), sky.Height()};
}

}  // namespace

bool TKeptSky::DrawDisks(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks) {
  // What the raster holds is known only if nothing but the last Draw changed it since.
  const bool holds = Holds(sky) && Background_ == background;
  Valid_ = false;  // until this sky is whole
  From_ = sky.Version();
  if (holds && RedrawChanges(sky, background, disks)) return true;
  sky.ClearFillAndEllipses(background, Field(sky), clBlack, disks);
  PixelsDrawn_ += int64_t{sky.Width()} * sky.Height();
  return false;
}

// The sky's old disks and outline and its new disks, drawn again where they lie, when that is
// cheaper than the whole sky: at the default size the disks cover a few per cent of it.
bool TKeptSky::RedrawChanges(TRaster& sky, TColor background,
                             const std::vector<TEllipseBox>& disks) {
  const int32_t width = sky.Width();
  const int32_t height = sky.Height();
  std::vector<TRect>& rects = Changes_;
  rects.clear();
  // A star that kept its place changes only its own box, once.
  const std::vector<TEllipseBox>& was = Disks_;
  for (size_t i = 0; i < std::max(was.size(), disks.size()); ++i) {
    const TRect old = i < was.size() ? DiskRect(was[i], width, height) : TRect{};
    TRect now = i < disks.size() ? DiskRect(disks[i], width, height) : TRect{};
    if (i < was.size() && i < disks.size()) {
      const TEllipseBox &a = was[i], &b = disks[i];
      if (a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2) now = TRect{};
    }
    AddMoved(rects, old, now);
  }
  const size_t disksEnd = rects.size();
  AddOutline(rects, Outline_, width, height);  // counted in the cost, drawn later
  // Each rectangle is drawn with every disk looked at once, besides its pixels.
  int64_t cost = static_cast<int64_t>(rects.size()) * static_cast<int64_t>(disks.size());
  for (const TRect& r : rects) cost += Area(r);
  if (cost * 4 > int64_t{width} * height) return false;
  rects.resize(disksEnd);
  for (const TRect& r : rects) {
    sky.ClearFillAndEllipsesIn(r, background, Field(sky), clBlack, disks);
    PixelsDrawn_ += Area(r);
  }
  return true;
}

// The old outline's pixels are made again once the new one is known, and only if it moved.
void TKeptSky::RedrawOldOutline(TRaster& sky, TColor background,
                                const std::vector<TEllipseBox>& disks) {
  const size_t first = Changes_.size();
  AddOutline(Changes_, Outline_, sky.Width(), sky.Height());
  for (size_t i = first; i < Changes_.size(); ++i) {
    sky.ClearFillAndEllipsesIn(Changes_[i], background, Field(sky), clBlack, disks);
    PixelsDrawn_ += Area(Changes_[i]);
  }
}

void TKeptSky::Keep(TRaster& sky, TColor background, const std::vector<TEllipseBox>& disks,
                    const TRect& outline, TColor outlineColor, bool partly) {
  const int32_t width = sky.Width();
  const int32_t height = sky.Height();
  if (partly) {
    // Where the old and the new outline cross, the new one is drawn again over the old.
    if (!(outline == Outline_)) {
      const size_t first = Changes_.size();
      RedrawOldOutline(sky, background, disks);
      // Only where the old sides lie has the new outline been drawn over: there it is drawn
      // again, a few pixels where the sides cross, a side where it stayed in place.
      const TRect& o = outline;
      const std::array<TRect, 4> sides = {
          Clipped(o.Left, o.Top, o.Right, int64_t{o.Top} + 1, width, height),
          Clipped(o.Left, int64_t{o.Bottom} - 1, o.Right, o.Bottom, width, height),
          Clipped(o.Left, o.Top, int64_t{o.Left} + 1, o.Bottom, width, height),
          Clipped(int64_t{o.Right} - 1, o.Top, o.Right, o.Bottom, width, height)};
      const bool framed = o.Left < o.Right && o.Top < o.Bottom;  // as FrameRect draws it
      for (const TRect& side : sides)
        for (size_t i = first; framed && i < Changes_.size() && !IsEmpty(side); ++i) {
          const TRect& old = Changes_[i];
          const TRect both = Clipped(std::max(side.Left, old.Left), std::max(side.Top, old.Top),
                                     std::min(side.Right, old.Right),
                                     std::min(side.Bottom, old.Bottom), width, height);
          if (!IsEmpty(both)) sky.FillRect(both, outlineColor);
        }
    }
    // The copies take the outline again where it moved or took another colour.
    if (!(outline == Outline_) || outlineColor != OutlineColor_)
      AddOutline(Changes_, outline, width, height);
    sky.NoteChanges(From_, Changes_);
  }
  Disks_.assign(disks.begin(), disks.end());
  // Room for the next sky's changes now, so that the skies after the first allocate nothing.
  Changes_.reserve(2 * disks.size() + 8);
  sky.ReserveChanges(Changes_.capacity());
  Lit_.reserve(disks.size() + 6);
  Lit_.clear();
  AddClipped(Lit_, Clipped(0, 0, width, 1, width, height));
  AddClipped(Lit_, Clipped(0, 0, 1, height, width, height));
  for (const TEllipseBox& disk : disks) AddClipped(Lit_, DiskRect(disk, width, height));
  AddOutline(Lit_, outline, width, height);
  Outline_ = outline;
  OutlineColor_ = outlineColor;
  Background_ = background;
  Version_ = sky.Version();
  Valid_ = true;
}

}  // namespace orvilen
