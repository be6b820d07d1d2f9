// The capture's growth over arbitrary small frames of a few colours: GrowBox and EdgeHasColor
// against a plain reference loop, and ExtractObject against the properties its result must have.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orvilen/capture.h"
#include "orvilen/color.h"
#include "orvilen/raster.h"

using namespace orvilen;

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "capture property broken: %s\n", what);
  std::abort();
}

// The frame as a plain grid, read the way the growth reads it: the invalid colour outside.
struct TGrid {
  int32_t Width;
  int32_t Height;
  std::vector<TColor> Cells;
  TColor At(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return kInvalidColor;
    return Cells[static_cast<size_t>(y * Width + x)];
  }
};

bool ReferenceEdge(const TGrid& grid, TPoint p1, TPoint p2, TColor c) {
  if (p1.X == p2.X) {
    for (int64_t y = p1.Y; y <= p2.Y; ++y)
      if (grid.At(p1.X, y) == c) return true;
    return false;
  }
  for (int64_t x = p1.X; x <= p2.X; ++x)
    if (grid.At(x, p1.Y) == c) return true;
  return false;
}

// The growth pass by pass: test all four edges, then move each one that holds the colour and is
// not at its limit; stop after a pass that moved nothing.
TRect ReferenceGrowth(const TGrid& grid, TPoint seed, TColor c) {
  TRect box{seed.X, seed.Y, seed.X, seed.Y};
  for (;;) {
    const bool top = ReferenceEdge(grid, {box.Left, box.Top}, {box.Right, box.Top}, c);
    const bool right = ReferenceEdge(grid, {box.Right, box.Top}, {box.Right, box.Bottom}, c);
    const bool bottom = ReferenceEdge(grid, {box.Left, box.Bottom}, {box.Right, box.Bottom}, c);
    const bool left = ReferenceEdge(grid, {box.Left, box.Top}, {box.Left, box.Bottom}, c);
    bool moved = false;
    if (top && box.Top > 0) box.Top -= 1, moved = true;
    if (right && box.Right < grid.Width) box.Right += 1, moved = true;
    if (bottom && box.Bottom < grid.Height) box.Bottom += 1, moved = true;
    if (left && box.Left > 0) box.Left -= 1, moved = true;
    if (!moved) return box;
  }
}

void CheckExtraction(const TRaster& frame, const TGrid& grid, TPoint seed, FuzzedDataProvider& in) {
  THoldedStar held;
  held.X = in.ConsumeIntegral<int32_t>();
  held.Y = in.ConsumeIntegral<int32_t>();
  held.Pixels.assign(in.ConsumeIntegralInRange<size_t>(0, 3), std::vector<TColor>(2, 7));
  const int32_t oldX = held.X, oldY = held.Y;
  const TColor c = grid.At(seed.X, seed.Y);
  const bool found = ExtractObject(frame, seed, held);
  // Outside the frame there is nothing to hold, as on black.
  if (c == kInvalidColor || c == clBlack) {
    Require(!found, "nothing to capture, yet something was found");
    Require(held.Pixels.empty(), "a failed capture leaves a template");
    Require(held.X == oldX && held.Y == oldY, "a failed capture moved the held position");
    return;
  }
  Require(found, "an object under the seed was not found");
  const TRect box = ReferenceGrowth(grid, seed, c);
  Require(box.Left >= 0 && box.Top >= 0, "box beyond the left or top limit");
  Require(box.Right <= grid.Width && box.Bottom <= grid.Height, "box beyond the right or bottom");
  Require(box.Left <= seed.X && seed.X <= box.Right && box.Top <= seed.Y && seed.Y <= box.Bottom,
          "box does not contain the seed");
  Require(held.X == box.Left && held.Y == box.Top, "held position is not the box's top-left");
  const auto rows = static_cast<size_t>(box.Bottom - box.Top + 1);
  const auto columns = static_cast<size_t>(box.Right - box.Left + 1);
  Require(held.Pixels.size() == rows, "template has the wrong number of rows");
  for (size_t r = 0; r < rows; ++r) {
    Require(held.Pixels[r].size() == columns, "template row has the wrong length");
    for (size_t i = 0; i < columns; ++i) {
      const TColor cell = held.Pixels[r][i];
      Require(cell == c || cell == 0, "template cell is neither the colour nor 0");
      const bool has =
          grid.At(box.Left + static_cast<int64_t>(i), box.Top + static_cast<int64_t>(r)) == c;
      Require((cell == c) == has, "template cell disagrees with the frame");
    }
  }
  // The final edges are free of the colour unless they stand at their limit.
  Require(box.Top == 0 || !ReferenceEdge(grid, {box.Left, box.Top}, {box.Right, box.Top}, c),
          "top edge still holds the colour");
  Require(box.Right == grid.Width ||
              !ReferenceEdge(grid, {box.Right, box.Top}, {box.Right, box.Bottom}, c),
          "right edge still holds the colour");
  Require(box.Bottom == grid.Height ||
              !ReferenceEdge(grid, {box.Left, box.Bottom}, {box.Right, box.Bottom}, c),
          "bottom edge still holds the colour");
  Require(box.Left == 0 || !ReferenceEdge(grid, {box.Left, box.Top}, {box.Left, box.Bottom}, c),
          "left edge still holds the colour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(1, 24);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(1, 24);
  // A few colours: black, white and greys that stars could have, and the odd arbitrary colour.
  TColor palette[4] = {clBlack, clWhite, Grey(128), Grey(in.ConsumeIntegral<uint8_t>())};
  if (in.ConsumeBool()) palette[2] = in.ConsumeIntegralInRange<TColor>(0, 0xFFFFFF);

  TRaster frame(width, height, clWhite);
  TGrid grid{width, height, std::vector<TColor>(static_cast<size_t>(width) * height, clWhite)};
  const std::vector<uint8_t> cells = in.ConsumeBytes<uint8_t>(grid.Cells.size());
  for (size_t i = 0; i < cells.size(); ++i) grid.Cells[i] = palette[cells[i] & 3];
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) frame.SetPixel(x, y, grid.At(x, y));

  // Seeds inside the frame and a little outside it.
  const TPoint seed{in.ConsumeIntegralInRange<int32_t>(-3, width + 2),
                    in.ConsumeIntegralInRange<int32_t>(-3, height + 2)};
  CheckExtraction(frame, grid, seed, in);

  // The growth for any colour, present or not, the invalid colour included.
  const TColor colours[6] = {palette[0], palette[1],    palette[2],
                             palette[3], kInvalidColor, grid.At(seed.X, seed.Y)};
  const TColor c = colours[in.ConsumeIntegralInRange<int>(0, 5)];
  Require(GrowBox(frame, seed, c) == ReferenceGrowth(grid, seed, c),
          "GrowBox differs from the reference growth");

  // Single edges, the top or left end first, anywhere around the frame.
  while (in.remaining_bytes() > 0) {
    const bool vertical = in.ConsumeBool();
    TPoint p1{in.ConsumeIntegralInRange<int32_t>(-3, width + 2),
              in.ConsumeIntegralInRange<int32_t>(-3, height + 2)};
    TPoint p2 = p1;
    if (vertical)
      p2.Y += in.ConsumeIntegralInRange<int32_t>(0, height + 4);
    else
      p2.X += in.ConsumeIntegralInRange<int32_t>(1, width + 4);
    const TColor ec = colours[in.ConsumeIntegralInRange<int>(0, 5)];
    Require(EdgeHasColor(frame, p1, p2, ec) == ReferenceEdge(grid, p1, p2, ec),
            "EdgeHasColor differs from the reference");
  }
  return 0;
}
