/*
 * Keeps a bounded history of guided frames and answers error statistics over the last n of them
 * without a rescan. Append stores a row, extends running sums in Prefix_ and updates two rings of
 * peak candidates; a query then subtracts two sums and searches the rings. A user's capture waits
 * in Pending_ until the next appended frame carries it. Mutex_ guards the shared state, and
 * Version_ rises with a change so that a reader can tell its copy is old.
 */
#include "orvilen/guiding.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace orvilen {

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Counts the cells that are not 0, whatever their colour.
int64_t StarPixels(const std::vector<std::vector<uint32_t>>& pixels) {
  int64_t lit = 0;
  for (const std::vector<uint32_t>& row : pixels)
    for (const uint32_t cell : row) lit += cell != 0;
  return lit;
}

// A cap of 0 becomes 1, because Append at the cap takes Prefix_.Front(), which an empty record
// does not have. StartUs_ calls Clock_, so Clock_ must be declared before it in the class.
TGuidingRecord::TGuidingRecord(TMicrosecondClock clock, size_t cap)
    : Clock_(std::move(clock)), Cap_(cap < 1 ? 1 : cap), StartUs_(Clock_()) {}

void TGuidingRecord::Clear() {
  std::lock_guard lock(Mutex_);
  ForgetFramesLocked();
  // Read under the lock, as Append reads it: no frame's time is counted from before its Start.
  StartUs_ = Clock_();
  Pending_ = kNoEvent;
  HasReference_ = false;
  // A held star stays held across Start; a loss of the last run is of frames that are gone.
  LostFrame_ = 0;
}

void TGuidingRecord::ForgetFrames() {
  std::lock_guard lock(Mutex_);
  ForgetFramesLocked();
}

// Needs Mutex_ held. Frames_, Prefix_, Before_, the peak rings and Base_ describe one another and
// must be reset together; the pending event, the drift reference and the hold state are left
// alone.
void TGuidingRecord::ForgetFramesLocked() {
  Frames_.Clear();
  Prefix_.Clear();
  Before_ = {};
  PeaksH_.Clear();
  PeaksV_.Clear();
  Base_ = 0;
  Version_.fetch_add(1, std::memory_order_release);
}

void TGuidingRecord::UserCapture(bool wasHolding, bool nowHolding) {
  std::lock_guard lock(Mutex_);
  if (nowHolding) {
    // Captures before the first guided frame are one capture.
    if (!(Pending_ & kCaptured)) Pending_ = wasHolding ? kRecaptured : kCaptured;
    // The next appended frame sets a new reference, so its drift is counted from the new capture.
    HasReference_ = false;
    Holding_ = true;
  } else if (wasHolding) {
    // Black under the hold point: guiding ended without a guided frame to carry it.
    Pending_ = kNoEvent;
    HasReference_ = false;
    Holding_ = false;
    LostFrame_ = 0;
    // With no frame kept there is nothing to mark, and LostFrame_ stays 0. Found of the marked
    // frame is unchanged, so its error still counts in the statistics.
    if (!Frames_.Empty()) {
      Frames_.Back().Events |= kLost;
      LostFrame_ = Frames_.Back().Frame;
    }
  } else {
    return;
  }
  Version_.fetch_add(1, std::memory_order_release);
}

// Keeps magnitudes falling from front to back: an older frame with an error no larger can never
// again be the peak of the last n. Errors 3, 7, 5 leave 7 and 5; a further 6 removes the 5 and
// leaves 7 and 6.
void TGuidingRecord::PushPeak(TRing<TPeak>& peaks, int64_t index, int32_t error) {
  const uint32_t magnitude = Abs32(error);
  while (!peaks.Empty() && peaks.Back().Magnitude <= magnitude) peaks.PopBack();
  peaks.PushBack({index, magnitude});
}

void TGuidingRecord::DropPeaks(TRing<TPeak>& peaks, int64_t first) {
  while (!peaks.Empty() && peaks.Front().Index < first) peaks.PopFront();
}

// Needs a range that runs to the newest frame. With 7 at index 1 and 6 at index 3, a first of 2
// gives 6 and a first of 0 gives 7; past the last index the result is 0.
uint32_t TGuidingRecord::PeakFrom(const TRing<TPeak>& peaks, int64_t first) {
  // Indices rise along the ring: the first one at or after `first` holds the peak.
  size_t low = 0, high = peaks.Size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (peaks[middle].Index < first)
      low = middle + 1;
    else
      high = middle;
  }
  return low < peaks.Size() ? peaks[low].Magnitude : 0;
}

void TGuidingRecord::Append(int64_t frame, int32_t errorH, int32_t errorV, int32_t cameraH,
                            int32_t cameraV, bool lost, int64_t starPixels) {
  std::lock_guard lock(Mutex_);
  const int64_t now = Clock_();
  if (Frames_.Size() == Cap_) {
    // Before_ holds the sums up to and including the dropped frame. With a cap of 2 and errors 3,
    // 4, 5 the sums are 9, 25, 50; the 9 moves here, and both kept frames give 50 - 9 = 41 = 16 +
    // 25.
    Before_ = Prefix_.Front();
    Frames_.PopFront();
    Prefix_.PopFront();
    ++Base_;
    DropPeaks(PeaksH_, Base_);
    DropPeaks(PeaksV_, Base_);
  }
  if (!HasReference_) {
    // The drift counts from where the camera stood before its first correction.
    ReferenceH_ = int64_t{cameraH} - errorH;
    ReferenceV_ = int64_t{cameraV} - errorV;
    HasReference_ = true;
  }
  TGuidedFrame row;
  row.Frame = frame;
  row.TimeUs = now - StartUs_;
  row.ErrorH = errorH;
  row.ErrorV = errorV;
  row.CameraH = cameraH;
  row.CameraV = cameraV;
  // A first frame with the camera at 105 and error 5 sets the reference to 100 and has drift 5;
  // the next at 103 has drift 3.
  row.DriftH = cameraH - ReferenceH_;
  row.DriftV = cameraV - ReferenceV_;
  row.Events = static_cast<uint8_t>(Pending_ | (lost ? kLost : kNoEvent));
  row.Found = !lost;
  row.StarPixels = lost ? 0 : starPixels;
  Pending_ = kNoEvent;
  // A guided frame holds the star, whoever made the capture.
  Holding_ = !lost;
  if (lost) {
    HasReference_ = false;
    LostFrame_ = frame;
  }

  const TPrefix last = Prefix_.Empty() ? Before_ : Prefix_.Back();
  // Base_ counts the frames dropped so far, so an index stays with its frame when older ones go.
  // It is taken after the drop and before the push.
  const int64_t index = Base_ + static_cast<int64_t>(Frames_.Size());
  Frames_.PushBack(row);
  if (lost) {
    // The (0, 0) of a frame that found nothing is no error: it counts nowhere.
    Prefix_.PushBack(last);
  } else {
    const auto squareH = static_cast<TUInt128>(int64_t{errorH} * errorH);
    const auto squareV = static_cast<TUInt128>(int64_t{errorV} * errorV);
    Prefix_.PushBack({last.H + squareH, last.V + squareV, last.Found + 1});
    PushPeak(PeaksH_, index, errorH);
    PushPeak(PeaksV_, index, errorV);
  }
  Version_.fetch_add(1, std::memory_order_release);
}

// Belongs right after the Append of the same frame, as it writes to whichever row is last.
void TGuidingRecord::SetLastTruth(double trueH, double trueV) {
  std::lock_guard lock(Mutex_);
  if (Frames_.Empty()) return;
  TGuidedFrame& last = Frames_.Back();
  last.HasTruth = true;
  last.TrueH = trueH;
  last.TrueV = trueV;
  Version_.fetch_add(1, std::memory_order_release);
}

size_t TGuidingRecord::Size() const {
  std::lock_guard lock(Mutex_);
  return Frames_.Size();
}

int64_t TGuidingRecord::Appended() const {
  std::lock_guard lock(Mutex_);
  return Base_ + static_cast<int64_t>(Frames_.Size());
}

TGuidingStats TGuidingRecord::StatsLocked(size_t n) const {
  TGuidingStats stats;
  const size_t size = Frames_.Size();
  if (n > size) n = size;
  if (n == 0) return stats;
  const TPrefix& last = Prefix_[size - 1];
  // The sums just before the range: Before_ when it covers the whole record, otherwise those of
  // the frame ahead of it.
  const TPrefix& before = n == size ? Before_ : Prefix_[size - n - 1];
  stats.Count = last.Found - before.Found;
  stats.Lost = static_cast<int64_t>(n) - stats.Count;
  // Leaves before the divisions below: a range of lost frames has no mean.
  if (stats.Count == 0) return stats;
  stats.SumSquaresH = last.H - before.H;
  stats.SumSquaresV = last.V - before.V;
  const int64_t first = Base_ + static_cast<int64_t>(size - n);
  stats.PeakH = PeakFrom(PeaksH_, first);
  stats.PeakV = PeakFrom(PeaksV_, first);
  const auto count = static_cast<long double>(stats.Count);
  const auto meanH = static_cast<long double>(stats.SumSquaresH) / count;
  const auto meanV = static_cast<long double>(stats.SumSquaresV) / count;
  stats.RmsH = static_cast<double>(std::sqrt(meanH));
  stats.RmsV = static_cast<double>(std::sqrt(meanV));
  // From the exact sum, not from the two rounded roots.
  stats.RmsTotal = static_cast<double>(
      std::sqrt(static_cast<long double>(stats.SumSquaresH + stats.SumSquaresV) / count));
  return stats;
}

TGuidingStats TGuidingRecord::Stats(size_t n) const {
  std::lock_guard lock(Mutex_);
  return StatsLocked(n);
}

// Frames, statistics and version are copied under one lock, so they describe the same moment. The
// frames go out oldest first.
void TGuidingRecord::Snapshot(size_t n, TGuidingSnapshot& out) const {
  std::lock_guard lock(Mutex_);
  const size_t size = Frames_.Size();
  if (n > size) n = size;
  out.Frames.resize(n);
  for (size_t i = 0; i < n; ++i) out.Frames[i] = Frames_[size - n + i];
  out.Stats = StatsLocked(n);
  out.Kept = size;
  // Relaxed is enough, as the version is raised only with Mutex_ held.
  out.Version = Version_.load(std::memory_order_relaxed);
  out.Holding = Holding_;
  out.LostFrame = Holding_ ? 0 : LostFrame_;
}

std::vector<TGuidedFrame> TGuidingRecord::Frames() const {
  std::lock_guard lock(Mutex_);
  std::vector<TGuidedFrame> frames(Frames_.Size());
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = Frames_[i];
  return frames;
}

size_t TGuidingRecord::Bytes() const {
  std::lock_guard lock(Mutex_);
  return Frames_.Capacity() * sizeof(TGuidedFrame) + Prefix_.Capacity() * sizeof(TPrefix) +
         (PeaksH_.Capacity() + PeaksV_.Capacity()) * sizeof(TPeak);
}

}  // namespace orvilen
