/*
 * Keeps a bounded record of guided frames and of marks for what happened between them, and
 * computes error statistics over a span of either end or middle. Append builds a row from the live
 * state and hands it to AppendLocked, which keeps the sums and peak rings; UndoForget and Load
 * pass finished rows through the same function, so a replayed record answers like a live one.
 * MarkLocked likewise takes in marks from all sources. Methods ending in Locked need Mutex_ held,
 * since the public ones take it and do not take it twice.
 */
#include "orvilen/guiding.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

namespace orvilen {

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A template cell that is 0 is background; the rest count as lit.
int64_t StarPixels(const std::vector<std::vector<uint32_t>>& pixels) {
  int64_t lit = 0;
  for (const std::vector<uint32_t>& row : pixels)
    for (const uint32_t cell : row) lit += cell != 0;
  return lit;
}

// The cap is at least 1 because AppendLocked reads Prefix_.Front() when the record is full.
// StartUs_ calls Clock_, so Clock_ must be declared before it.
TGuidingRecord::TGuidingRecord(TMicrosecondClock clock, size_t cap)
    : Clock_(std::move(clock)), Cap_(cap < 1 ? 1 : cap), StartUs_(Clock_()) {}

void TGuidingRecord::Clear() {
  std::lock_guard lock(Mutex_);
  ForgetFramesLocked();
  Marks_.Clear();
  // A new Start cannot be undone into: the rows set aside have times counted from the former
  // StartUs_.
  ForgottenFrames_ = {};
  ForgottenMarks_ = {};
  CanUndo_ = false;
  // Read under the lock, as Append reads it: no frame's time is counted from before its Start.
  StartUs_ = Clock_();
  Pending_ = kNoEvent;
  HasReference_ = false;
  // A held star stays held across Start; a loss of the last run is of frames that are gone.
  LostFrame_ = 0;
}

void TGuidingRecord::ForgetFrames() {
  std::lock_guard lock(Mutex_);
  // Kept aside, so that a «Очистить» by mistake can be taken back.
  ForgottenFrames_.resize(Frames_.Size());
  // Copied before ForgetFramesLocked empties the ring. A second call replaces the set kept by the
  // first, so one step can be taken back.
  for (size_t i = 0; i < Frames_.Size(); ++i) ForgottenFrames_[i] = Frames_[i];
  ForgottenMarks_.resize(Marks_.Size());
  for (size_t i = 0; i < Marks_.Size(); ++i) ForgottenMarks_[i] = Marks_[i];
  CanUndo_ = true;
  ForgetFramesLocked();
  Marks_.Clear();
}

// Puts the forgotten rows and marks ahead of those made since, and returns false when nothing is
// set aside. Rows keep their stored times and drifts. If both parts exceed the cap, the oldest go:
// 4 forgotten and 3 new with a cap of 5 leave the last 5.
bool TGuidingRecord::UndoForget() {
  std::lock_guard lock(Mutex_);
  if (!CanUndo_) return false;
  CanUndo_ = false;
  std::vector<TGuidedFrame> frames = std::move(ForgottenFrames_);
  // The new rows must be copied out before ForgetFramesLocked clears them.
  for (size_t i = 0; i < Frames_.Size(); ++i) frames.push_back(Frames_[i]);
  std::vector<TGuidingMark> marks = std::move(ForgottenMarks_);
  for (size_t i = 0; i < Marks_.Size(); ++i) marks.push_back(Marks_[i]);
  ForgottenFrames_ = {};
  ForgottenMarks_ = {};
  ForgetFramesLocked();
  Marks_.Clear();
  // Appended again in order, so that the sums and peaks are those of one unbroken record.
  for (const TGuidedFrame& row : frames) AppendLocked(row);
  for (TGuidingMark& mark : marks) MarkLocked(std::move(mark));
  return true;
}

// Replaces the record with finished rows, as from a file. With more rows than the cap, the last
// ones stay. StartUs_ is not touched, as the rows bring their own times.
void TGuidingRecord::Load(std::span<const TGuidedFrame> frames,
                          std::span<const TGuidingMark> marks) {
  std::lock_guard lock(Mutex_);
  ForgetFramesLocked();
  Marks_.Clear();
  ForgottenFrames_ = {};
  ForgottenMarks_ = {};
  CanUndo_ = false;
  Pending_ = kNoEvent;
  HasReference_ = false;
  for (const TGuidedFrame& row : frames) AppendLocked(row);
  for (const TGuidingMark& mark : marks) MarkLocked(mark);
  // AppendLocked does not touch the hold state, so it is set here from the last row.
  Holding_ = !frames.empty() && frames.back().Found;
  LostFrame_ = !frames.empty() && !frames.back().Found ? frames.back().Frame : 0;
}

bool TGuidingRecord::CanUndoForget() const {
  std::lock_guard lock(Mutex_);
  return CanUndo_;
}

// Resets the rows together with the sums, peaks and Base_ that are derived from them. The version
// rises here, before a caller has finished its change, but a reader that then asks for a Snapshot
// waits for the lock.
void TGuidingRecord::ForgetFramesLocked() {
  Frames_.Clear();
  Prefix_.Clear();
  Before_ = {};
  PeaksH_.Clear();
  PeaksV_.Clear();
  Base_ = 0;
  Version_.fetch_add(1, std::memory_order_release);
}

void TGuidingRecord::UserCapture(bool wasHolding, bool nowHolding, int64_t frames) {
  std::lock_guard lock(Mutex_);
  // A negative count means the caller has none: the last kept frame's number is used, or 0. This
  // reads Frames_, so it must come after the lock.
  if (frames < 0) frames = Frames_.Empty() ? 0 : Frames_.Back().Frame;
  if (nowHolding) {
    // Captures before the first guided frame are one capture.
    if (!(Pending_ & kCaptured)) Pending_ = wasHolding ? kRecaptured : kCaptured;
    HasReference_ = false;
    Holding_ = true;
    TGuidingMark mark;
    // A capture acts from the next frame on: after 12 frames its mark says 13. Unlike the pending
    // event, a mark is made for each capture, even several before one frame.
    mark.Frame = frames + 1;
    mark.TimeUs = Clock_() - StartUs_;
    mark.Kind = wasHolding ? TMarkKind::Recapture : TMarkKind::Capture;
    MarkLocked(std::move(mark));
  } else if (wasHolding) {
    // Black under the hold point: guiding ended without a guided frame to carry it.
    Pending_ = kNoEvent;
    HasReference_ = false;
    Holding_ = false;
    LostFrame_ = 0;
    TGuidingMark mark;
    // A loss belongs to the frame already guided, not to the next. This number and time serve only
    // if no frame is kept; otherwise the last frame's replace them below.
    mark.Frame = frames;
    mark.TimeUs = Clock_() - StartUs_;
    mark.Kind = TMarkKind::Loss;
    if (!Frames_.Empty()) {
      Frames_.Back().Events |= kLost;
      LostFrame_ = Frames_.Back().Frame;
      mark.Frame = LostFrame_;
      mark.TimeUs = Frames_.Back().TimeUs;
    }
    MarkLocked(std::move(mark));
  } else {
    return;
  }
  Version_.fetch_add(1, std::memory_order_release);
}

// Drops older candidates that are no larger, so magnitudes fall strictly from front to back and
// the front is the peak of the whole record. Errors 4, 9, 2, 2 leave the 9 and the later 2.
void TGuidingRecord::PushPeak(TRing<TPeak>& peaks, int64_t index, int32_t error) {
  const uint32_t magnitude = Abs32(error);
  while (!peaks.Empty() && peaks.Back().Magnitude <= magnitude) peaks.PopBack();
  peaks.PushBack({index, magnitude});
}

// Removes candidates whose frames have left the record. Indices rise along the ring, so only the
// front needs a look.
void TGuidingRecord::DropPeaks(TRing<TPeak>& peaks, int64_t first) {
  while (!peaks.Empty() && peaks.Front().Index < first) peaks.PopFront();
}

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

// Makes a row from a frame's figures, taking the pending event, the drift and the time from the
// record's state. A lost frame also ends the hold and leaves a Loss mark.
void TGuidingRecord::Append(int64_t frame, int32_t errorH, int32_t errorV, int32_t cameraH,
                            int32_t cameraV, bool lost, int64_t starPixels) {
  std::lock_guard lock(Mutex_);
  const int64_t now = Clock_();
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
  // Camera 50 with error -2 on the first frame gives a reference of 52 and drift -2; camera 53 on
  // the next gives drift 1.
  row.DriftH = cameraH - ReferenceH_;
  row.DriftV = cameraV - ReferenceV_;
  row.Events = static_cast<uint8_t>(Pending_ | (lost ? kLost : kNoEvent));
  row.Found = !lost;
  row.StarPixels = lost ? 0 : starPixels;
  Pending_ = kNoEvent;
  // A guided frame holds the star, whoever made the capture.
  Holding_ = !lost;
  if (lost) {
    // The first frame after a loss starts a new drift.
    HasReference_ = false;
    LostFrame_ = frame;
  }
  AppendLocked(row);
  if (lost) {
    TGuidingMark mark;
    mark.Frame = frame;
    mark.TimeUs = row.TimeUs;
    mark.Kind = TMarkKind::Loss;
    MarkLocked(std::move(mark));
  }
  Version_.fetch_add(1, std::memory_order_release);
}

// Stores a finished row and brings the sums and peaks up to date, without touching the clock,
// pending event or hold state. That is what lets UndoForget and Load replay old rows. The caller
// raises Version_.
void TGuidingRecord::AppendLocked(const TGuidedFrame& row) {
  const bool lost = !row.Found;
  if (Frames_.Size() == Cap_) {
    // The dropped frame's running sums become the base to subtract: squares 9, 25, 50 with the
    // first dropped still give 50 - 9 = 41 for the two left.
    Before_ = Prefix_.Front();
    Frames_.PopFront();
    Prefix_.PopFront();
    ++Base_;
    DropPeaks(PeaksH_, Base_);
    DropPeaks(PeaksV_, Base_);
  }
  const TPrefix last = Prefix_.Empty() ? Before_ : Prefix_.Back();
  // The row's place among the rows stored since the last reset, which dropping older rows does not
  // change.
  const int64_t index = Base_ + static_cast<int64_t>(Frames_.Size());
  Frames_.PushBack(row);
  if (lost) {
    // The (0, 0) of a frame that found nothing is no error: it counts nowhere.
    Prefix_.PushBack(last);
  } else {
    const auto squareH = static_cast<TUInt128>(int64_t{row.ErrorH} * row.ErrorH);
    const auto squareV = static_cast<TUInt128>(int64_t{row.ErrorV} * row.ErrorV);
    Prefix_.PushBack({last.H + squareH, last.V + squareV, last.Found + 1});
    PushPeak(PeaksH_, index, row.ErrorH);
    PushPeak(PeaksV_, index, row.ErrorV);
  }
}

void TGuidingRecord::Mark(TMarkKind kind, int64_t frame, std::string name, std::string value) {
  std::lock_guard lock(Mutex_);
  TGuidingMark mark;
  mark.Frame = frame;
  mark.TimeUs = Clock_() - StartUs_;
  mark.Kind = kind;
  mark.Name = std::move(name);
  mark.Value = std::move(value);
  MarkLocked(std::move(mark));
  // Raised even when MarkLocked folds the mark into the last one, since that changes the kept
  // value.
  Version_.fetch_add(1, std::memory_order_release);
}

void TGuidingRecord::MarkLocked(TGuidingMark mark) {
  // A second Stop while stopped stops nothing.
  if (mark.Kind == TMarkKind::Stop && !Marks_.Empty() && Marks_.Back().Kind == TMarkKind::Stop)
    return;
  // Repeated changes of one setting before the same frame become one mark with the last value: 10,
  // 11, 12 for frame 8 leave 12. Only the newest mark is compared, so changes of two settings in
  // turn stay separate.
  if (!Marks_.Empty() && (mark.Kind == TMarkKind::Setting || mark.Kind == TMarkKind::Camera)) {
    TGuidingMark& last = Marks_.Back();
    if (last.Kind == mark.Kind && last.Frame == mark.Frame && last.Name == mark.Name) {
      last.Value = std::move(mark.Value);
      last.TimeUs = mark.TimeUs;
      return;
    }
  }
  if (Marks_.Size() == Cap_) Marks_.PopFront();
  Marks_.PushBack(std::move(mark));
  // Counts additions: a merged mark does not raise it, and dropping an old one does not lower it.
  ++MarksMade_;
}

int64_t TGuidingRecord::MarksMade() const {
  std::lock_guard lock(Mutex_);
  return MarksMade_;
}

std::vector<TGuidingMark> TGuidingRecord::Marks() const {
  std::lock_guard lock(Mutex_);
  std::vector<TGuidingMark> marks(Marks_.Size());
  for (size_t i = 0; i < marks.size(); ++i) marks[i] = Marks_[i];
  return marks;
}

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

// The last n rows; an n above the size means all of them, which also keeps the subtraction from
// wrapping.
TGuidingStats TGuidingRecord::StatsLocked(size_t n) const {
  const size_t size = Frames_.Size();
  return StatsLocked(size - std::min(n, size), size);
}

// Covers positions from up to but not including to in Frames_, not frame numbers; both are
// clamped. With errors 3, 4, 5, 6 the sums are 9, 25, 50, 86, so positions 1 to 3 give 50 - 9 =
// 41.
TGuidingStats TGuidingRecord::StatsLocked(size_t from, size_t to) const {
  TGuidingStats stats;
  const size_t size = Frames_.Size();
  to = std::min(to, size);
  from = std::min(from, to);
  const size_t n = to - from;
  if (n == 0) return stats;
  const TPrefix& last = Prefix_[to - 1];
  const TPrefix& before = from == 0 ? Before_ : Prefix_[from - 1];
  stats.Count = last.Found - before.Found;
  stats.Lost = static_cast<int64_t>(n) - stats.Count;
  if (stats.Count == 0) return stats;
  stats.SumSquaresH = last.H - before.H;
  stats.SumSquaresV = last.V - before.V;
  // The rings answer only for ranges that reach the newest frame. After errors 3, 4, 5, 6 the ring
  // holds just the 6, while the peak of the first three is 5.
  if (to == size) {
    const int64_t first = Base_ + static_cast<int64_t>(from);
    stats.PeakH = PeakFrom(PeaksH_, first);
    stats.PeakV = PeakFrom(PeaksV_, first);
  } else {
    // The peaks keep only what the last frames need: a span of the history is looked through.
    for (size_t i = from; i < to; ++i) {
      const TGuidedFrame& f = Frames_[i];
      if (!f.Found) continue;
      stats.PeakH = std::max(stats.PeakH, Abs32(f.ErrorH));
      stats.PeakV = std::max(stats.PeakV, Abs32(f.ErrorV));
    }
  }
  FinishStats(stats);
  return stats;
}

// Derives the root mean squares once Count and the sums are final; with Count 0 they stay as they
// were. Two frames with sums 34 and 16 give a total of sqrt(50 / 2) = 5.
void FinishStats(TGuidingStats& stats) {
  if (stats.Count == 0) return;
  const auto count = static_cast<long double>(stats.Count);
  const auto meanH = static_cast<long double>(stats.SumSquaresH) / count;
  const auto meanV = static_cast<long double>(stats.SumSquaresV) / count;
  stats.RmsH = static_cast<double>(std::sqrt(meanH));
  stats.RmsV = static_cast<double>(std::sqrt(meanV));
  // From the exact sum, not from the two rounded roots.
  stats.RmsTotal = static_cast<double>(
      std::sqrt(static_cast<long double>(stats.SumSquaresH + stats.SumSquaresV) / count));
}

// Here from and to are frame numbers, to excluded, unlike the positions of StatsLocked. It looks
// at each row, so the rows need no order and no record.
TGuidingStats StatsOf(std::span<const TGuidedFrame> frames, int64_t from, int64_t to) {
  TGuidingStats stats;
  auto magnitude = [](int32_t e) {
    // Negated as unsigned, because the most negative int32_t has no positive counterpart:
    // -2147483648 gives 2147483648.
    return e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
  };
  for (const TGuidedFrame& f : frames) {
    if (f.Frame < from || f.Frame >= to) continue;
    if (!f.Found) {
      ++stats.Lost;
      continue;
    }
    ++stats.Count;
    stats.SumSquaresH += static_cast<TUInt128>(int64_t{f.ErrorH} * f.ErrorH);
    stats.SumSquaresV += static_cast<TUInt128>(int64_t{f.ErrorV} * f.ErrorV);
    stats.PeakH = std::max(stats.PeakH, magnitude(f.ErrorH));
    stats.PeakV = std::max(stats.PeakV, magnitude(f.ErrorV));
  }
  FinishStats(stats);
  return stats;
}

TGuidingStats TGuidingRecord::Stats(size_t n) const {
  std::lock_guard lock(Mutex_);
  return StatsLocked(n);
}

// Copies up to n frames ending at the last one numbered through or lower, with their statistics
// and marks, under one lock. Holding and LostFrame are those of now, even when the view ends
// earlier.
void TGuidingRecord::Snapshot(size_t n, TGuidingSnapshot& out, int64_t through) const {
  std::lock_guard lock(Mutex_);
  const size_t size = Frames_.Size();
  // The numbers rise along the record: the frames up to `through` are a prefix of it.
  size_t to = size;
  if (through != INT64_MAX) {
    size_t low = 0;
    while (low < to) {
      const size_t middle = low + (to - low) / 2;
      if (Frames_[middle].Frame <= through)
        low = middle + 1;
      else
        to = middle;
    }
  }
  // The number of newer frames left out. For frames 10 to 14 and through 12, to is 3 and end is 2;
  // n = 2 then shows frames 11 and 12.
  const size_t end = size - to;
  n = std::min(n, to);
  const size_t from = to - n;
  out.Frames.resize(n);
  for (size_t i = 0; i < n; ++i) out.Frames[i] = Frames_[from + i];
  out.Stats = StatsLocked(from, to);
  out.Kept = size;
  out.End = end;
  out.Version = Version_.load(std::memory_order_relaxed);
  out.Holding = Holding_;
  out.LostFrame = Holding_ ? 0 : LostFrame_;
  // The marks over the frames shown: those of the first frame's on, and, at the record's end,
  // those after the last frame too.
  const int64_t first = n ? Frames_[from].Frame : INT64_MIN;
  // Following the newest frame, marks for a frame still to come are shown as well. With no frames
  // to show both bounds are open, so the kept marks are all copied.
  const int64_t last = end == 0 || n == 0 ? INT64_MAX : Frames_[to - 1].Frame;
  out.Marks.clear();
  for (size_t i = 0; i < Marks_.Size(); ++i)
    if (Marks_[i].Frame >= first && Marks_[i].Frame <= last) out.Marks.push_back(Marks_[i]);
}

std::vector<TGuidedFrame> TGuidingRecord::Frames() const {
  std::lock_guard lock(Mutex_);
  std::vector<TGuidedFrame> frames(Frames_.Size());
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = Frames_[i];
  return frames;
}

// Counts reserved capacity, not use, and includes the rows and marks held for an undo.
size_t TGuidingRecord::Bytes() const {
  std::lock_guard lock(Mutex_);
  // The marks' names and values are short enough to sit inside their strings.
  return Frames_.Capacity() * sizeof(TGuidedFrame) + Prefix_.Capacity() * sizeof(TPrefix) +
         (PeaksH_.Capacity() + PeaksV_.Capacity()) * sizeof(TPeak) +
         Marks_.Capacity() * sizeof(TGuidingMark) +
         ForgottenFrames_.capacity() * sizeof(TGuidedFrame) +
         ForgottenMarks_.capacity() * sizeof(TGuidingMark);
}

}  // namespace orvilen
