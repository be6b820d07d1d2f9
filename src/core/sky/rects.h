#pragma once

// Lists of rectangles on a picture, as the kept sky and the kept copies out of it work them out:
// where a drawing changed, where a copy may be other than black.  Every rectangle is half-open
// and clipped to the picture; an empty one is never listed.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/raster.h"

namespace orvilen::rects {

// The part of [left, right) x [top, bottom) on a picture of w x h, or an empty rectangle.
inline TRect Clipped(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t w,
                     int32_t h) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, w);
  bottom = std::min<int64_t>(bottom, h);
  if (left >= right || top >= bottom) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom)};
}

inline bool IsEmpty(const TRect& r) {
  return r.Left >= r.Right || r.Top >= r.Bottom;
}

inline int64_t Area(const TRect& r) {
  return (int64_t{r.Right} - r.Left) * (int64_t{r.Bottom} - r.Top);
}

inline void AddClipped(std::vector<TRect>& rects, const TRect& r) {
  if (!IsEmpty(r)) rects.push_back(r);
}

// The four edges FrameRect draws of `outline`, on a picture of w x h.
inline void AddOutline(std::vector<TRect>& rects, const TRect& o, int32_t w, int32_t h) {
  if (o.Right <= o.Left || o.Bottom <= o.Top) return;
  AddClipped(rects, Clipped(o.Left, o.Top, o.Right, int64_t{o.Top} + 1, w, h));
  AddClipped(rects, Clipped(o.Left, int64_t{o.Bottom} - 1, o.Right, o.Bottom, w, h));
  AddClipped(rects, Clipped(o.Left, o.Top, int64_t{o.Left} + 1, o.Bottom, w, h));
  AddClipped(rects, Clipped(int64_t{o.Right} - 1, o.Top, o.Right, o.Bottom, w, h));
}

// Two rectangles of the same thing before and after a step (a star's box, a lit part of a copy)
// as one where that covers few more pixels than the two: they overlap, and every rectangle
// costs its own pass besides its pixels.
inline void AddMoved(std::vector<TRect>& rects, const TRect& old, const TRect& now) {
  if (IsEmpty(old) || IsEmpty(now)) {
    AddClipped(rects, old);
    AddClipped(rects, now);
    return;
  }
  constexpr int64_t kSlack = 64;
  const TRect both{std::min(old.Left, now.Left), std::min(old.Top, now.Top),
                   std::max(old.Right, now.Right), std::max(old.Bottom, now.Bottom)};
  if (Area(both) <= Area(old) + Area(now) + kSlack) {
    rects.push_back(both);
  } else {
    rects.push_back(old);
    rects.push_back(now);
  }
}

// The pixels of `a` outside `b`, in up to four rectangles.
inline void AddDifference(std::vector<TRect>& rects, const TRect& a, const TRect& b) {
  if (IsEmpty(a)) return;
  const TRect both{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                   std::min(a.Bottom, b.Bottom)};
  if (IsEmpty(both)) {
    rects.push_back(a);
    return;
  }
  AddClipped(rects, {a.Left, a.Top, a.Right, both.Top});
  AddClipped(rects, {a.Left, both.Bottom, a.Right, a.Bottom});
  AddClipped(rects, {a.Left, both.Top, both.Left, both.Bottom});
  AddClipped(rects, {both.Right, both.Top, a.Right, both.Bottom});
}

// The box an ellipse of `b` may write, on a picture of w x h.
inline TRect DiskRect(const TEllipseBox& b, int32_t w, int32_t h) {
  return Clipped(std::min(b.X1, b.X2), std::min(b.Y1, b.Y2), std::max(b.X1, b.X2),
                 std::max(b.Y1, b.Y2), w, h);
}

}  // namespace orvilen::rects
