#include "orvilen/capture.h"

#include <algorithm>
#include <new>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/memory.h"

namespace orvilen {
namespace {

// Whether pixels first .. last (inclusive, first <= last) of a line of `count` pixels hold the
// colour, given the pixel at index i as at(i).  Indices outside 0 .. count - 1 read the invalid
// colour.
template <typename TAt>
bool RunHasColor(int32_t first, int32_t last, int32_t count, TColor c, TAt at) {
  if (first < 0 || last >= count) {
    if (c == kInvalidColor) return true;
  }
  const int32_t from = std::max(first, 0);
  const int32_t to = std::min(last, count - 1);
  if (from > to || c == kInvalidColor) return false;
  const uint32_t pixel = ToPixel(c);
  for (int32_t i = from; i <= to; ++i)
    if (at(i) == pixel) return true;
  return false;
}

}  // namespace

bool EdgeHasColor(const TRaster& frame, TPoint p1, TPoint p2, TColor c) {
  if (p1.X == p2.X) {
    const int32_t x = p1.X;
    if (x < 0 || x >= frame.Width()) return c == kInvalidColor && p1.Y <= p2.Y;
    return RunHasColor(p1.Y, p2.Y, frame.Height(), c, [&](int32_t y) { return frame.Row(y)[x]; });
  }
  const int32_t y = p1.Y;
  if (y < 0 || y >= frame.Height()) return c == kInvalidColor && p1.X <= p2.X;
  const uint32_t* row = frame.Row(y);
  return RunHasColor(p1.X, p2.X, frame.Width(), c, [&](int32_t x) { return row[x]; });
}

namespace {

// One edge of the growing box as last tested: its row or column, the span of it tested and
// whether that span held the colour.
struct TEdgeTest {
  bool Done = false;
  int32_t Line = 0, First = 0, Last = 0;
  bool Has = false;
};

// Whether the edge on `line` from `first` to `last` holds the colour, given the edge's previous
// test.  The box only grows, so an edge that stayed on its line now spans the same pixels and
// maybe a few more at its ends: a hit stays a hit, and a free edge needs only its new pixels.
template <typename THas>
bool TestEdge(TEdgeTest& edge, int32_t line, int32_t first, int32_t last, THas has) {
  if (edge.Done && edge.Line == line) {
    if (!edge.Has)
      edge.Has = (first < edge.First && has(line, first, edge.First - 1)) ||
                 (last > edge.Last && has(line, edge.Last + 1, last));
  } else {
    edge.Has = has(line, first, last);
  }
  edge.Done = true;
  edge.Line = line;
  edge.First = first;
  edge.Last = last;
  return edge.Has;
}

// Moves each edge that holds the colour out by one pixel, Left and Top down to 0, Right and
// Bottom up to the frame's width and height; whether any edge moved.
bool MoveEdges(TRect& box, bool top, bool right, bool bottom, bool left, int32_t width,
               int32_t height) {
  bool moved = false;
  if (top && box.Top > 0) --box.Top, moved = true;
  if (right && box.Right < width) ++box.Right, moved = true;
  if (bottom && box.Bottom < height) ++box.Bottom, moved = true;
  if (left && box.Left > 0) --box.Left, moved = true;
  return moved;
}

}  // namespace

TRect GrowBox(const TRaster& frame, TPoint seed, TColor c) {
  const int32_t width = frame.Width();
  const int32_t height = frame.Height();
  TRect box{seed.X, seed.Y, seed.X, seed.Y};
  if (!frame.Contains(seed.X, seed.Y) || c == kInvalidColor) {
    // Edges that reach outside the frame from the start: every edge is tested whole.
    for (;;) {
      CancelPoint();
      const bool top = EdgeHasColor(frame, {box.Left, box.Top}, {box.Right, box.Top}, c);
      const bool right = EdgeHasColor(frame, {box.Right, box.Top}, {box.Right, box.Bottom}, c);
      const bool bottom = EdgeHasColor(frame, {box.Left, box.Bottom}, {box.Right, box.Bottom}, c);
      const bool left = EdgeHasColor(frame, {box.Left, box.Top}, {box.Left, box.Bottom}, c);
      if (!MoveEdges(box, top, right, bottom, left, width, height)) return box;
    }
  }
  // The box stays within columns 0 .. width and rows 0 .. height; column `width` and row
  // `height` lie outside the frame and never hold a colour of it.
  const uint32_t pixel = ToPixel(c);
  auto rowHas = [&](int32_t y, int32_t first, int32_t last) {
    if (y >= height) return false;
    const uint32_t* row = frame.Row(y);
    const int32_t end = std::min(last + 1, width);
    for (int32_t x = first; x < end; ++x)
      if (row[x] == pixel) return true;
    return false;
  };
  auto columnHas = [&](int32_t x, int32_t first, int32_t last) {
    if (x >= width) return false;
    const int32_t end = std::min(last + 1, height);
    for (int32_t y = first; y < end; ++y)
      if (frame.Row(y)[x] == pixel) return true;
    return false;
  };
  TEdgeTest topEdge, rightEdge, bottomEdge, leftEdge;
  for (;;) {
    CancelPoint();  // a box may grow across the whole frame, one pixel a pass
    const bool top = TestEdge(topEdge, box.Top, box.Left, box.Right, rowHas);
    const bool right = TestEdge(rightEdge, box.Right, box.Top, box.Bottom, columnHas);
    const bool bottom = TestEdge(bottomEdge, box.Bottom, box.Left, box.Right, rowHas);
    const bool left = TestEdge(leftEdge, box.Left, box.Top, box.Bottom, columnHas);
    if (!MoveEdges(box, top, right, bottom, left, width, height)) return box;
  }
}

bool ExtractObject(const TRaster& frame, TPoint seed, THoldedStar& held) {
  // A seed outside the frame would read the invalid colour and grow towards the frame one pixel
  // per pass; there is no object there to hold.
  const TColor c = frame.Pixel(seed.X, seed.Y);
  if (!frame.Contains(seed.X, seed.Y) || c == clBlack) {
    held.Pixels.clear();
    return false;
  }
  const TRect box = GrowBox(frame, seed, c);
  const int64_t rows = static_cast<int64_t>(box.Bottom) - box.Top + 1;
  const int64_t columns = static_cast<int64_t>(box.Right) - box.Left + 1;
  // The template is refilled in the storage of the last one: guiding then allocates nothing
  // while the object keeps its size.  Every failure leaves it empty.
  try {
    // Each row is a heap block of its own: a tall, narrow template costs far more than its cells.
    const uint64_t rowCost = sizeof(std::vector<TColor>) +
                             HeapFootprint(static_cast<uint64_t>(columns) * sizeof(TColor));
    CheckAllocation(static_cast<uint64_t>(rows) * rowCost);
    held.Pixels.resize(static_cast<size_t>(rows));
    for (std::vector<TColor>& cells : held.Pixels) {
      CancelPoint();
      cells.resize(static_cast<size_t>(columns));
    }
  } catch (const std::bad_alloc&) {
    held.Pixels.clear();
    throw TError(kOutOfMemory);
  } catch (...) {
    held.Pixels.clear();
    throw;
  }
  // Every cell is written: the colour or 0.  Column Right may be the frame's width and row Bottom
  // its height; outside the frame the cells are 0.
  const uint32_t pixel = ToPixel(c);
  const int32_t endColumn = std::min(box.Right + 1, frame.Width());
  const int32_t endRow = std::min(box.Bottom + 1, frame.Height());
  const auto inside = static_cast<size_t>(endColumn - box.Left);
  // A stop here leaves the cells partly refilled but every row of the new length.
  for (int32_t y = box.Top; y <= box.Bottom; ++y) {
    CancelPoint();
    std::vector<TColor>& cells = held.Pixels[static_cast<size_t>(y - box.Top)];
    size_t i = 0;
    if (y < endRow) {
      const uint32_t* from = frame.Row(y) + box.Left;
      TColor* to = cells.data();
      for (; i < inside; ++i) to[i] = from[i] == pixel ? c : 0;
    }
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(i), cells.end(), 0);
  }
  held.X = box.Left;
  held.Y = box.Top;
  return true;
}

}  // namespace orvilen
