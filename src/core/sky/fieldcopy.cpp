#include "orvilen/fieldcopy.h"

#include <algorithm>
#include <limits>

#include "rects.h"

namespace orvilen {

using rects::AddClipped;
using rects::AddDifference;
using rects::AddMoved;
using rects::Area;
using rects::Clipped;
using rects::IsEmpty;

namespace {

// The first destination index, counted from the copy's start, whose source index is at least
// `at`, for a copy of `sourceSize` onto `destSize` by nearest pixel (floor(i * s / d)).
int64_t FirstTaking(int64_t at, int64_t sourceSize, int64_t destSize) {
  __extension__ typedef __int128 TInt128;
  if (at <= 0) return 0;
  at = std::min(at, sourceSize);
  // Sizes of a few thousand pixels, as every frame maps, need no wide division.
  constexpr int64_t kNarrow = int64_t{1} << 31;
  if (at < kNarrow && destSize < kNarrow && sourceSize < kNarrow)
    return (at * destSize + sourceSize - 1) / sourceSize;
  const TInt128 product = static_cast<TInt128>(at) * destSize;
  return static_cast<int64_t>((product + sourceSize - 1) / sourceSize);
}

// The pixels of a copy of `source` onto `dest` that take their colour from the sky rectangle
// `r`, on a picture of w x h; both rectangles of the copy are not empty.
TRect MappedOnCopy(const TRect& r, const TRect& dest, const TRect& source, int32_t w, int32_t h) {
  const int64_t sourceWidth = int64_t{source.Right} - source.Left;
  const int64_t sourceHeight = int64_t{source.Bottom} - source.Top;
  const int64_t destWidth = int64_t{dest.Right} - dest.Left;
  const int64_t destHeight = int64_t{dest.Bottom} - dest.Top;
  const int64_t left =
      dest.Left + FirstTaking(r.Left - int64_t{source.Left}, sourceWidth, destWidth);
  const int64_t right =
      dest.Left + FirstTaking(r.Right - int64_t{source.Left}, sourceWidth, destWidth);
  const int64_t top = dest.Top + FirstTaking(r.Top - int64_t{source.Top}, sourceHeight, destHeight);
  const int64_t bottom =
      dest.Top + FirstTaking(r.Bottom - int64_t{source.Top}, sourceHeight, destHeight);
  return Clipped(left, top, right, bottom, w, h);
}

}  // namespace

void TFieldCopy::Draw(TRaster& image, const TSkyCopy& copy, const TRaster& sky,
                      const TKeptSky& keptSky) {
  Drawn_ = Partly_ = false;
  // A copy's lit rectangles: the disks, the sky's cleared edge, the outline and what lies off the
  // sky; the clips of a moved copy are the old ones and the new ones, and what was drawn over.
  // Room for them before the first use, so that the copies after the first allocate nothing.
  const size_t disks = keptSky.DiskCount();
  const size_t lit = disks + 10;
  Lit_.reserve(lit);
  NewLit_.reserve(lit);
  Clips_.reserve(2 * lit + 16);
  From_ = image.Version();
  const TMade made = Recopy(image, copy, sky, keptSky);
  if (made == TMade::Whole) image.ClearAndCopyRect(copy.Clear, copy.Dest, sky, copy.Source);
  if (made == TMade::Moved) {
    Lit_.swap(NewLit_);  // worked out by the recopy
    LitOnSky_ = NewLitOnSky_;
    SkyPart_ = NewSkyPart_;
    LitKnown_ = true;
  } else {
    LitKnown_ = CopyLit(Lit_, LitOnSky_, SkyPart_, image, copy, sky, keptSky);
  }
  Sky_ = sky.Version();
  Copy_ = copy;
  Partly_ = made != TMade::Whole;
  Drawn_ = true;
}

void TFieldCopy::Keep(TRaster& image, std::span<const TRect> drawnOver) {
  if (!Drawn_) return;
  Drawn_ = false;
  if (Partly_) image.NoteChanges(From_, Clips_, drawnOver);
  image.ReserveChanges(Clips_.capacity() + drawnOver.size());
  DrawnOver_.assign(drawnOver.begin(), drawnOver.end());
  Image_ = image.Version();
  Valid_ = true;
}

TFieldCopy::TMade TFieldCopy::Recopy(TRaster& image, const TSkyCopy& copy, const TRaster& sky,
                                     const TKeptSky& keptSky) {
  const bool same =
      Valid_ && Image_ == image.Version() && Copy_.Clear == copy.Clear && Copy_.Dest == copy.Dest;
  Valid_ = false;
  if (!same) return TMade::Whole;
  Clips_.clear();
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const TRect& dest = copy.Dest;
  const TRect& source = copy.Source;
  const bool copies = !IsEmpty(source) && !IsEmpty(dest);
  const bool skyChanged = Sky_ != sky.Version();
  const std::vector<TRect>* changes = skyChanged ? sky.ChangesSince(Sky_) : nullptr;
  const bool moved = !(Copy_.Source == source && (!skyChanged || changes != nullptr));
  if (!moved) {
    // The same copy of a sky that changed in known places: those places again.  A copy that
    // writes nothing leaves only the clear, which stays.
    if (skyChanged && copies)
      for (const TRect& r : *changes)
        AddClipped(Clips_, MappedOnCopy(r, dest, source, width, height));
  } else {
    // A copy that moved, as guiding moves the camera: every pixel that was black and stays
    // black keeps its colour, and at the default size nearly all of them are.
    if (!LitKnown_ || !CopyLit(NewLit_, NewLitOnSky_, NewSkyPart_, image, copy, sky, keptSky))
      return TMade::Whole;
    // The lists name the same parts in the same order while the same disks are in the field: a
    // part that moved by a guiding step is mostly where it was, and the outline's sides on the
    // image stay put.
    const size_t was = LitOnSky_, now = NewLitOnSky_;
    for (size_t i = 0; i < std::max(was, now); ++i)
      AddMoved(Clips_, i < was ? Lit_[i] : TRect{}, i < now ? NewLit_[i] : TRect{});
    if (!IsEmpty(SkyPart_) && !IsEmpty(NewSkyPart_)) {
      // Off the sky both copies hold the clear colour: only where one takes the sky and the
      // other does not is there anything to write, a strip as wide as the step.  The camera
      // at the sky's corner, as it starts, has such a field off the sky.
      AddDifference(Clips_, SkyPart_, NewSkyPart_);
      AddDifference(Clips_, NewSkyPart_, SkyPart_);
    } else {
      Clips_.insert(Clips_.end(), Lit_.begin() + static_cast<ptrdiff_t>(was), Lit_.end());
      Clips_.insert(Clips_.end(), NewLit_.begin() + static_cast<ptrdiff_t>(now), NewLit_.end());
    }
  }
  for (const TRect& r : DrawnOver_)
    AddClipped(Clips_, Clipped(r.Left, r.Top, r.Right, r.Bottom, width, height));
  int64_t area = 0;
  for (const TRect& r : Clips_) area += Area(r);
  if (area * 2 > int64_t{width} * height) return TMade::Whole;
  // Every pixel of the image is the clear colour or the copy: both again, only inside the clips.
  image.ClearAndCopyRectIn(Clips_, copy.Clear, dest, sky, source);
  return moved ? TMade::Moved : TMade::Changes;
}

bool TFieldCopy::CopyLit(std::vector<TRect>& lit, size_t& onSkyCount, TRect& skyPart,
                         const TRaster& image, const TSkyCopy& copy, const TRaster& sky,
                         const TKeptSky& keptSky) {
  lit.clear();
  onSkyCount = 0;
  skyPart = TRect{};
  // What the kept sky drew, and nothing since.
  if (!keptSky.Holds(sky)) return false;
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const TRect& dest = copy.Dest;
  const TRect& source = copy.Source;
  const TRect inImage = Clipped(dest.Left, dest.Top, dest.Right, dest.Bottom, width, height);
  if (IsEmpty(inImage)) return true;
  if (IsEmpty(source)) {
    lit.push_back(inImage);  // the copy takes nothing: all of it keeps the clear colour
    return true;
  }
  for (const TRect& r : keptSky.Lit())
    AddClipped(lit, MappedOnCopy(r, dest, source, width, height));
  onSkyCount = lit.size();
  // Where the copy reads outside the sky, the image keeps the clear colour.
  const TRect onSky = MappedOnCopy({0, 0, sky.Width(), sky.Height()}, dest, source, width, height);
  if (IsEmpty(onSky)) {
    lit.push_back(inImage);
    return true;
  }
  skyPart = onSky;
  const TRect& d = inImage;
  AddClipped(lit, Clipped(d.Left, d.Top, d.Right, onSky.Top, width, height));
  AddClipped(lit, Clipped(d.Left, onSky.Bottom, d.Right, d.Bottom, width, height));
  AddClipped(lit, Clipped(d.Left, onSky.Top, onSky.Left, onSky.Bottom, width, height));
  AddClipped(lit, Clipped(onSky.Right, onSky.Top, d.Right, onSky.Bottom, width, height));
  return true;
}

namespace {

// Whether a copy of `source` pixels onto `dest` by nearest pixel takes source index i for every
// destination index i: floor(i * source / dest) = i up to i = dest - 1, that is while
// (dest - 1) * source < dest^2.
bool OneForOne(int64_t source, int64_t dest) {
  __extension__ typedef __int128 TInt128;
  return dest >= 1 && source >= dest &&
         static_cast<TInt128>(dest - 1) * source < static_cast<TInt128>(dest) * dest;
}

TRect Meet(const TRect& a, const TRect& b) {
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  return IsEmpty(r) ? TRect{} : r;
}

bool Fits32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

bool SameBox(const TEllipseBox& a, const TEllipseBox& b) {
  return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
}

}  // namespace

bool TFieldDraw::Draw(TRaster& image, const TSkyCopy& copy, const TSkyDrawing& sky) {
  const TRect& dest = copy.Dest;
  const TRect& source = copy.Source;
  if (image.Empty() || sky.Disks == nullptr ||
      !OneForOne(int64_t{source.Right} - source.Left, int64_t{dest.Right} - dest.Left) ||
      !OneForOne(int64_t{source.Bottom} - source.Top, int64_t{dest.Bottom} - dest.Top))
    return false;
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // Sky pixel (x, y) lands on image pixel (x + dx, y + dy), where it lies in the destination.
  const int64_t dx = int64_t{dest.Left} - source.Left;
  const int64_t dy = int64_t{dest.Top} - source.Top;
  const TRect onSky = Clipped(std::max<int64_t>(dest.Left, dx), std::max<int64_t>(dest.Top, dy),
                              std::min<int64_t>(dest.Right, dx + sky.Width),
                              std::min<int64_t>(dest.Bottom, dy + sky.Height), width, height);
  const TRect fill =
      Meet(Clipped(dx + 1, dy + 1, dx + sky.Width, dy + sky.Height, width, height), onSky);
  // The disks as they land, before anything is written: one that cannot be placed in 32 bits
  // leaves the copy to be made from the drawn sky.
  NewPlaced_.clear();
  Boxes_.clear();
  for (const TEllipseBox& d : *sky.Disks) {
    const int64_t x1 = std::min(d.X1, d.X2) + dx, x2 = std::max(d.X1, d.X2) + dx;
    const int64_t y1 = std::min(d.Y1, d.Y2) + dy, y2 = std::max(d.Y1, d.Y2) + dy;
    TPlaced placed;
    placed.Rect = Meet(Clipped(x1, y1, x2, y2, width, height), onSky);
    if (!IsEmpty(placed.Rect)) {
      if (!Fits32(x1) || !Fits32(x2) || !Fits32(y1) || !Fits32(y2)) return false;
      placed.Box = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                    static_cast<int32_t>(y2), d.Color};
      Boxes_.push_back(placed.Box);
    }
    NewPlaced_.push_back(placed);
  }
  // The outline's four sides as FrameRect draws them on the sky, where they land.
  std::array<TRect, 4> sides{};
  if (const TRect& o = sky.Outline; o.Left < o.Right && o.Top < o.Bottom) {
    const int64_t l = o.Left + dx, t = o.Top + dy, r = o.Right + dx, b = o.Bottom + dy;
    sides = {Meet(Clipped(l, t, r, t + 1, width, height), onSky),
             Meet(Clipped(l, b - 1, r, b, width, height), onSky),
             Meet(Clipped(l, t, l + 1, b, width, height), onSky),
             Meet(Clipped(r - 1, t, r, b, width, height), onSky)};
  }
  const bool kept =
      Valid_ && Image_ == image.Version() && Clear_ == copy.Clear && Background_ == sky.Background;
  Valid_ = false;
  bool partly = false;
  if (kept) {
    Changes_.clear();
    Cleared_.clear();
    // The part that takes the sky moves with a field at the sky's edge, the sky's cleared edge
    // and its fill with it: what left the part goes back to the clear colour, what came into it
    // is drawn, and so is where the fill began or ended.
    if (!(OnSky_ == onSky)) {
      AddDifference(Cleared_, OnSky_, onSky);
      AddDifference(Changes_, onSky, OnSky_);
    }
    if (!(Fill_ == fill)) {
      AddDifference(Changes_, Fill_, fill);
      AddDifference(Changes_, fill, Fill_);
    }
    for (size_t i = 0; i < std::max(Placed_.size(), NewPlaced_.size()); ++i) {
      const TPlaced was = i < Placed_.size() ? Placed_[i] : TPlaced{};
      const TPlaced now = i < NewPlaced_.size() ? NewPlaced_[i] : TPlaced{};
      TRect next = now.Rect;
      if (!IsEmpty(was.Rect) && !IsEmpty(now.Rect) && SameBox(was.Box, now.Box)) {
        // A disk that stayed as it was needs nothing: whatever lies over or under it that
        // changed is drawn again with it.  One that only took another grey, its box once.
        if (was.Box.Color == now.Box.Color) continue;
        next = TRect{};
      }
      AddMoved(Changes_, was.Rect, next);
    }
    const bool outlineMoved = sides != Sides_;
    if (outlineMoved)
      for (const TRect& side : Sides_) AddClipped(Changes_, side);
    // Each rectangle is drawn with every disk on the sky's part looked at once, besides its
    // pixels.
    int64_t cost = static_cast<int64_t>(Changes_.size()) * static_cast<int64_t>(Boxes_.size());
    for (const TRect& r : Changes_) cost += Area(r);
    for (const TRect& r : Cleared_) cost += Area(r);
    if (cost * 2 <= int64_t{width} * height) {
      partly = true;
      for (const TRect& r : Cleared_) image.FillRect(r, copy.Clear);
      // The sky is drawn only where the part takes it now; what left the part is cleared above.
      for (TRect& r : Changes_) {
        r = Meet(r, onSky);
        if (!IsEmpty(r)) image.ClearFillAndEllipsesIn(r, sky.Background, fill, clBlack, Boxes_);
      }
      if (outlineMoved || sky.OutlineColor != OutlineColor_) {
        for (const TRect& side : sides)
          if (!IsEmpty(side)) image.FillRect(side, sky.OutlineColor);
      } else {
        // The outline stayed: only where disks were drawn again over it.
        for (const TRect& side : sides)
          for (size_t i = 0; i < Changes_.size() && !IsEmpty(side); ++i)
            if (const TRect both = Meet(side, Changes_[i]); !IsEmpty(both))
              image.FillRect(both, sky.OutlineColor);
      }
    }
  }
  if (!partly) {
    DrawWhole(image, copy, sky.Background, onSky, fill);
    for (const TRect& side : sides)
      if (!IsEmpty(side)) image.FillRect(side, sky.OutlineColor);
  }
  Placed_.swap(NewPlaced_);
  Sides_ = sides;
  OutlineColor_ = sky.OutlineColor;
  Clear_ = copy.Clear;
  Background_ = sky.Background;
  OnSky_ = onSky;
  Fill_ = fill;
  Image_ = image.Version();
  Valid_ = true;
  return true;
}

void TFieldDraw::DrawWhole(TRaster& image, const TSkyCopy& copy, TColor background,
                           const TRect& onSky, const TRect& fill) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (IsEmpty(onSky)) return image.Clear(copy.Clear);
  // The sky's part as the sky draws itself, row by row over the whole image, then the clear
  // colour again around the part, where the disks may have reached.
  image.ClearFillAndEllipses(background, fill, clBlack, Boxes_);
  image.FillRect({0, 0, width, onSky.Top}, copy.Clear);
  image.FillRect({0, onSky.Bottom, width, height}, copy.Clear);
  image.FillRect({0, onSky.Top, onSky.Left, onSky.Bottom}, copy.Clear);
  image.FillRect({onSky.Right, onSky.Top, width, onSky.Bottom}, copy.Clear);
}

}  // namespace orvilen
