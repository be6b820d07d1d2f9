#include "orvilen/fieldcopy.h"

#include <algorithm>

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

}  // namespace orvilen
