#include "graphaxes.h"

#include <algorithm>
#include <cmath>

namespace orvilen {

double NiceCeil(double value) {
  if (!(value > 0)) return 1;
  // From a power of ten at or below the value, so that a value of 0.3 starts at 0.1.
  double step = std::pow(10.0, std::floor(std::log10(value)));
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0})
      // The ratio, not the product, keeps 0.2 and 0.5 from rounding up past themselves.
      if (value / (m * step) <= 1 + 1e-9) return m * step;
    step *= 10;
  }
}

double TickStep(double span, int ticks, double least) {
  const double step = NiceCeil(span / std::max(ticks, 1));
  return least > 0 ? std::max(step, NiceCeil(least)) : step;
}

int StepDecimals(double step) {
  if (step >= 1) return 0;
  return static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

double TargetRange(std::span<const TGuidedFrame> frames, double rmsTotal) {
  std::vector<double> sizes;
  sizes.reserve(frames.size());
  for (const TGuidedFrame& f : frames)
    if (f.Found)
      sizes.push_back(std::max(std::abs(static_cast<double>(f.ErrorH)),
                               std::abs(static_cast<double>(f.ErrorV))));
  double errors = 0;
  if (!sizes.empty()) {
    // The 95th percentile by rank; of three frames or more, never the largest.
    const size_t n = sizes.size();
    size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    rank = std::clamp<size_t>(rank, 1, n >= 3 ? n - 1 : n);
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                     sizes.end());
    errors = sizes[rank - 1];
  }
  // A fifth beyond the errors and the circle, so that neither lies on the edge.
  return NiceCeil(std::max({1.2 * errors, 1.05 * rmsTotal, 1.0}));
}

int64_t BeyondTarget(std::span<const TGuidedFrame> frames, double rangeH, double rangeV) {
  int64_t beyond = 0;
  for (const TGuidedFrame& f : frames)
    beyond += f.Found && (std::abs(static_cast<double>(f.ErrorH)) > rangeH ||
                          std::abs(static_cast<double>(f.ErrorV)) > rangeV);
  return beyond;
}

std::vector<TLabelPlace> PlaceLabels(std::span<const TLabelWish> wishes, double left, double right,
                                     int rows, double gap) {
  struct TPlaced {
    double X, From, To;  // the line, and the text's extent with its gap
    int Row;
  };
  std::vector<TLabelPlace> places(wishes.size());
  std::vector<TPlaced> placed;
  // The newest first: when there is not room for all, the latest events keep their labels.
  for (size_t i = wishes.size(); i-- > 0;) {
    const TLabelWish& w = wishes[i];
    for (int row = 0; row < rows && places[i].Row < 0; ++row) {
      // Right of the line first, as one reads, then left of it.
      for (const double from : {w.X + gap, w.X - gap - w.Width}) {
        if (from < left || from + w.Width > right) continue;
        const double to = from + w.Width;
        const bool free = std::none_of(placed.begin(), placed.end(), [&](const TPlaced& p) {
          // A line reaches up to its own row, and every row below it.
          const bool textOverText = p.Row == row && from < p.To + gap && p.From - gap < to;
          const bool lineThroughText = p.Row >= row && p.X > from - gap && p.X < to + gap;
          const bool textOverLine = row >= p.Row && w.X > p.From - gap && w.X < p.To + gap;
          return textOverText || lineThroughText || textOverLine;
        });
        if (!free) continue;
        places[i] = {row, from};
        placed.push_back({w.X, from, to, row});
        break;
      }
    }
    // An event left without a label draws its line in the plot only, clear of every row.
  }
  return places;
}

}  // namespace orvilen
