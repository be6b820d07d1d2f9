/*
 * Adds up guiding errors frame by frame in whole-number sums and peaks, and turns the sums into
 * root mean squares when asked, while a follower returns the frames a record has gained since its
 * previous call.
 */
#include "orvilen/runfigures.h"

#include <cmath>

namespace orvilen {

namespace {

// Negating in unsigned arithmetic also covers INT32_MIN: it gives 2147483648, where -e would
// overflow.
uint32_t Magnitude(int32_t e) {
  return e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
}

std::optional<double> Root(TUInt128 sum, int64_t count) {
  if (count == 0) return std::nullopt;
  return static_cast<double>(
      std::sqrt(static_cast<long double>(sum) / static_cast<long double>(count)));
}

}  // namespace

void TRunFigures::Add(const TGuidedFrame& frame) {
  if (Frames == 0) FirstFrame = frame.Frame;
  LastFrame = frame.Frame;
  ++Frames;
  if (frame.Events & kLost) LostAt.push_back(frame.Frame);
  // A frame without a find still counts in Frames, and in LostAt if flagged, but must not dilute
  // the averages, which divide by Found.
  if (!frame.Found) return;
  ++Found;
  const uint32_t h = Magnitude(frame.ErrorH), v = Magnitude(frame.ErrorV);
  SumSquaresH += TUInt128{h} * h;
  SumSquaresV += TUInt128{v} * v;
  if (h > PeakH) PeakH = h;
  if (v > PeakV) PeakV = v;
}

std::optional<double> TRunFigures::RmsH() const {
  return Root(SumSquaresH, Found);
}
std::optional<double> TRunFigures::RmsV() const {
  return Root(SumSquaresV, Found);
}
std::optional<double> TRunFigures::RmsTotal() const {
  return Root(SumSquaresH + SumSquaresV, Found);
}

const std::vector<TGuidedFrame>& TRecordFollower::Take(const TGuidingRecord& record) {
  const int64_t appended = record.Appended();
  // Fewer than seen: the record was cleared without a Rebase, so all it holds is new.
  const int64_t fresh = appended >= Seen_ ? appended - Seen_ : appended;
  Seen_ = appended;
  if (fresh == 0) {
    Snapshot_.Frames.clear();
    return Snapshot_.Frames;
  }
  record.Snapshot(static_cast<size_t>(fresh), Snapshot_);
  return Snapshot_.Frames;
}

}  // namespace orvilen
