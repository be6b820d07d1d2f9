#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvilen/guiding.h"

namespace orvilen {

// The smallest of ..., 0.2, 0.5, 1, 2, 5, 10, 20, ... that is at least `value` (1 for nothing
// positive).
double NiceCeil(double value);

// A round step between ticks (1, 2 or 5 times a power of ten, at least `least`) that puts at
// most `ticks` of them over `span`.
double TickStep(double span, int ticks, double least = 0);

// The decimals that a tick label at this step needs: none from 1 up.
int StepDecimals(double step);

// The half-width of the target plot: the errors of the frames that found the star and the RMS
// circle, with a margin, rounded up to a nice value.  The errors are taken at a high
// percentile rather than at their largest, never at the largest of three or more frames, so one
// outlier cannot collapse the rest into a dot; it then lies beyond the edge, and is counted
// there.
double TargetRange(std::span<const TGuidedFrame> frames, double rmsTotal);

// Frames of `frames` that found the star and lie outside a target plot that shows errors up to
// `rangeH` and `rangeV` either way.
int64_t BeyondTarget(std::span<const TGuidedFrame> frames, double rangeH, double rangeV);

// Where the labels of the strip chart's events go: in rows stacked above the plot, beside the
// event's line, which runs up from the plot to its label's row.  Rows count from the plot up.
struct TLabelWish {
  double X = 0;      // the event's line
  double Width = 0;  // of its text
};
struct TLabelPlace {
  int Row = -1;     // none when no row has room: the line stays, the label is left out
  double Left = 0;  // of the text
};
// Each label goes, the last given (the newest) first, to the lowest row and side where it
// touches no label placed before and crosses no line of an earlier event, and where its own line
// crosses no earlier label; text stays within [left, right].  `gap` keeps texts and lines apart.
// An event whose label finds no room keeps its line in the plot only.
std::vector<TLabelPlace> PlaceLabels(std::span<const TLabelWish> wishes, double left, double right,
                                     int rows, double gap);

}  // namespace orvilen
