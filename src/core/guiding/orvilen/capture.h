#pragma once

#include <cstdint>
#include <vector>

#include "orvilen/color.h"
#include "orvilen/raster.h"

namespace orvilen {

// The held object: the top-left of its box in camera-image pixels and its pixel template.
struct THoldedStar {
  int32_t X = 0;
  int32_t Y = 0;
  // Row r, cell c stands for camera pixel (X + c, Y + r): the object colour there, else 0.
  std::vector<std::vector<TColor>> Pixels;
};

// Whether the edge from p1 to p2 (p1 the top or left end) holds a pixel of colour c.  A vertical
// edge when both lie in one column, else a horizontal one along row p1.Y.
bool EdgeHasColor(const TRaster& frame, TPoint p1, TPoint p2, TColor c);

// The inclusive box grown around `seed` for colour c: every edge that holds c moves out by one
// pixel per pass, Left and Top down to 0, Right and Bottom up to the frame's width and height,
// until a pass moves no edge.
TRect GrowBox(const TRaster& frame, TPoint seed, TColor c);

// Empties the template, then reads the colour at the seed.  Black, or a seed outside the frame,
// finds nothing: false, with X and Y untouched.  Otherwise grows the box, fills the template and
// sets X and Y to the box's top-left; true.
bool ExtractObject(const TRaster& frame, TPoint seed, THoldedStar& held);

}  // namespace orvilen
