#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvilen/guiding.h"

namespace orvilen {

// The figures of a whole run, every guided frame of every Start, for a runner that outlasts the
// guiding record's window: the record keeps the last frames for the graph, this keeps only sums.
struct TRunFigures {
  int64_t Frames = 0;  // guided frames added, found or not
  int64_t Found = 0;   // of those, the ones that measured an error
  TUInt128 SumSquaresH = 0, SumSquaresV = 0;
  uint32_t PeakH = 0, PeakV = 0;
  int64_t FirstFrame = 0, LastFrame = 0;  // of the frames added, 0 when none
  std::vector<int64_t> LostAt;            // the frames that lost the star

  void Add(const TGuidedFrame& frame);
  // Nothing when no frame measured an error: nothing guided is not perfect guiding.
  std::optional<double> RmsH() const;
  std::optional<double> RmsV() const;
  std::optional<double> RmsTotal() const;
  std::optional<uint32_t> MaxH() const { return Found ? std::optional(PeakH) : std::nullopt; }
  std::optional<uint32_t> MaxV() const { return Found ? std::optional(PeakV) : std::nullopt; }
};

// Reads the frames a guiding record gained since the last look, however far its cap has let
// older ones go, as long as it is looked at before it gains more than its cap.
class TRecordFollower {
 public:
  // The record was cleared, or was meant to be (a Start that failed keeps it): frames from now
  // on are new.
  void Rebase(const TGuidingRecord& record) { Seen_ = record.Appended(); }
  // The frames appended since the last call or Rebase, oldest first.
  const std::vector<TGuidedFrame>& Take(const TGuidingRecord& record);

 private:
  int64_t Seen_ = 0;
  TGuidingSnapshot Snapshot_;
};

}  // namespace orvilen
