#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace orvilen {

// Exact sums of squares of 32-bit errors over up to the record's cap of frames.
__extension__ typedef unsigned __int128 TUInt128;

// Microseconds of a monotonic clock; the record takes the time of every frame from it.  At a
// thousand frames a second a millisecond clock would give most frames the time of the one before.
using TMicrosecondClock = std::function<int64_t()>;

// The steady clock of the machine, in microseconds.
int64_t SteadyMicroseconds();

// What happened to guiding at a recorded frame; a frame may carry more than one.
enum TGuidingEvent : uint8_t {
  kNoEvent = 0,
  kCaptured = 1,    // the first guided frame after a capture by the user
  kRecaptured = 2,  // the same, when the user captured while guiding
  kLost = 4,        // guiding ended here
};

// One guided frame: the error the boxes show, the camera position after the correction, the
// camera's drift since the capture (that position minus the one before the first correction) and
// the size of the star found.  A frame that lost the star measured no error: the boxes' (0, 0)
// is kept for the record, but no statistic counts it.
struct TGuidedFrame {
  int64_t Frame = 0;   // frames since Start, the first is 1
  int64_t TimeUs = 0;  // since Start
  int32_t ErrorH = 0, ErrorV = 0;
  int32_t CameraH = 0, CameraV = 0;
  int64_t DriftH = 0, DriftV = 0;
  uint8_t Events = kNoEvent;
  bool Found = true;       // the star was found again, so the error is measured
  int64_t StarPixels = 0;  // lit pixels of the star's template; 0 when it was lost
  // The guiding lab's truth: the star's true offset from its place at the capture, in pixels.
  bool HasTruth = false;
  double TrueH = 0, TrueV = 0;
};

// What a mark on the record stands for: an action of the user, or what guiding did.
enum class TMarkKind : uint8_t {
  Start,      // «Запуск»: the run begins
  Stop,       // «Стоп»
  Setting,    // the user committed a box or moved a hold-point bar
  Camera,     // the user moved the camera: its bar or its position box
  Capture,    // a capture by the user that holds a star
  Recapture,  // the same, while a star was held
  Loss,       // guiding ended
};

// A mark on the record: where it lies and what it says.  `Frame` is the first frame it acts on
// (the next one for an action of the user, the lost frame for a loss), so a mark and the frames
// from it on can be taken apart, whether or not that frame was guided.
struct TGuidingMark {
  int64_t Frame = 0;
  int64_t TimeUs = 0;  // since Start
  TMarkKind Kind = TMarkKind::Start;
  std::string Name;   // Setting, Camera: the setting's key, as the CSV names it ("star_speed")
  std::string Value;  // its new value; empty for an emptied box
  bool operator==(const TGuidingMark&) const = default;
};

// The lit pixels of a held star's template: the star's size as the frame found it.
int64_t StarPixels(const std::vector<std::vector<uint32_t>>& pixels);

// RMS and peak of the error over the last frames of the record, leaving out those that lost the
// star.
struct TGuidingStats {
  int64_t Count = 0;  // frames counted: those of the last N (or of all kept) that found the star
  int64_t Lost = 0;   // frames of the last N that lost it
  TUInt128 SumSquaresH = 0, SumSquaresV = 0;
  uint32_t PeakH = 0, PeakV = 0;  // largest |error|; 2^31 fits
  double RmsH = 0, RmsV = 0, RmsTotal = 0;
};

// The last N frames with their statistics, as a window draws them.
struct TGuidingSnapshot {
  std::vector<TGuidedFrame> Frames;  // oldest first
  TGuidingStats Stats;
  size_t Kept = 0;  // frames in the record
  uint64_t Version = 0;
  // Whether a star is held, and when none is, the frame that lost the last one (0: none since
  // Start, or it was let go before a frame guided on it).
  bool Holding = false;
  int64_t LostFrame = 0;
  // The marks from the first frame shown on, oldest first; with `End` at the record's end, also
  // those after the last frame (a Stop, a setting waiting for the next frame).
  std::vector<TGuidingMark> Marks;
  // Frames between the last shown and the record's end: 0 while the view follows the new ones.
  size_t End = 0;
};

// A ring of plain values that grows by doubling up to what it is asked to hold, so that a record
// that never guides costs nothing and a long night costs no more than its cap.
template <typename T>
class TRing {
 public:
  size_t Size() const { return Size_; }
  bool Empty() const { return Size_ == 0; }
  T& operator[](size_t i) { return Items_[(Head_ + i) & (Items_.size() - 1)]; }
  const T& operator[](size_t i) const { return Items_[(Head_ + i) & (Items_.size() - 1)]; }
  T& Front() { return (*this)[0]; }
  T& Back() { return (*this)[Size_ - 1]; }
  void PushBack(const T& value) {
    if (Size_ == Items_.size()) Grow();
    Items_[(Head_ + Size_) & (Items_.size() - 1)] = value;
    ++Size_;
  }
  void PopFront() {
    Head_ = (Head_ + 1) & (Items_.size() - 1);
    --Size_;
  }
  void PopBack() { --Size_; }
  void Clear() {
    Head_ = 0;
    Size_ = 0;
  }
  size_t Capacity() const { return Items_.size(); }

 private:
  void Grow() {
    std::vector<T> items(Items_.empty() ? 16 : Items_.size() * 2);
    for (size_t i = 0; i < Size_; ++i) items[i] = (*this)[i];
    Items_.swap(items);
    Head_ = 0;
  }

  std::vector<T> Items_;  // a power of two long
  size_t Head_ = 0, Size_ = 0;
};

// The history of guided frames of the run, kept to its last `cap` frames.  The simulation appends
// from the thread that runs the frame while a window reads it: every operation takes one lock,
// held for a few dozen instructions by an append.
class TGuidingRecord {
 public:
  static constexpr size_t kDefaultCap = 100000;

  explicit TGuidingRecord(TMicrosecondClock clock = SteadyMicroseconds, size_t cap = kDefaultCap);

  // A new run: lets go of the frames, the pending capture and the drift's reference and takes
  // the time of Start, all at once: a frame appended meanwhile lands before or after all of it.
  void Clear();
  // Lets go of the frames kept and nothing else: the time still counts from Start, and a
  // capture waiting for its first frame still marks it.
  void ForgetFrames();
  // A capture by the user after `frames` frames of the run.  A successful one marks the next
  // guided frame and measures the drift from there; a failed one while guiding ends guiding at
  // the last recorded frame.  Both are marks.
  void UserCapture(bool wasHolding, bool nowHolding, int64_t frames = -1);
  // Puts a mark at the record's end, timed now.  A Setting or Camera mark of the same name at
  // the same frame as the last mark replaces it, so that a bar dragged across the sky leaves one
  // mark a frame, with where it ended.  At most as many marks as frames are kept, the oldest let
  // go first.
  void Mark(TMarkKind kind, int64_t frame, std::string name = {}, std::string value = {});
  // Every kept mark, oldest first.
  std::vector<TGuidingMark> Marks() const;
  // Marks ever put on the record, including those a Clear or the cap has let go: the newest
  // MarksMade() - n of Marks() are those put since a reader saw n.
  int64_t MarksMade() const;
  // «Очистить» taken back: the frames and marks that the last ForgetFrames let go come back
  // before those recorded since, within the cap.  False when there is nothing to bring back:
  // no ForgetFrames since the last Clear, or it was taken back already.
  bool UndoForget();
  bool CanUndoForget() const;
  // Holds what a file holds instead: its frames and marks as they were written, the last `Cap`
  // of each.
  void Load(std::span<const TGuidedFrame> frames, std::span<const TGuidingMark> marks);
  // The guide step of frame `frame` ran: the error it wrote, the camera position after it,
  // whether the object was lost and the lit pixels of the template it found.
  void Append(int64_t frame, int32_t errorH, int32_t errorV, int32_t cameraH, int32_t cameraV,
              bool lost, int64_t starPixels = 0);
  // The guiding lab's truth for the frame appended last; nothing when the record is empty.
  void SetLastTruth(double trueH, double trueV);

  size_t Size() const;
  size_t Cap() const { return Cap_; }
  // Frames appended since the last Clear, including those the cap has let go.
  int64_t Appended() const;
  // Changes with every change of the record: a reader redraws only when it moved.
  uint64_t Version() const { return Version_.load(std::memory_order_acquire); }

  TGuidingStats Stats(size_t n) const;
  // The last n frames and their statistics into `out`, reusing its storage; with `through`, the
  // last n of those numbered up to it.
  void Snapshot(size_t n, TGuidingSnapshot& out, int64_t through = INT64_MAX) const;
  // Every kept frame, oldest first.
  std::vector<TGuidedFrame> Frames() const;
  // The memory the record holds, in bytes.
  size_t Bytes() const;

 private:
  // Sums of squares and the count of frames that found the star, up to and including a frame;
  // the sums modulo 2^128: the difference of two is exact for any window the cap allows.
  struct TPrefix {
    TUInt128 H = 0, V = 0;
    int64_t Found = 0;
  };
  static uint32_t Abs32(int32_t e) {
    return e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
  }
  // A frame whose |error| exceeds that of every later frame, by its index since the last Clear;
  // the peak of any last N frames is the first of them inside it.
  struct TPeak {
    int64_t Index = 0;
    uint32_t Magnitude = 0;
  };
  static void PushPeak(TRing<TPeak>& peaks, int64_t index, int32_t error);
  static void DropPeaks(TRing<TPeak>& peaks, int64_t first);
  static uint32_t PeakFrom(const TRing<TPeak>& peaks, int64_t first);
  TGuidingStats StatsLocked(size_t n) const;
  TGuidingStats StatsLocked(size_t from, size_t to) const;
  void ForgetFramesLocked();
  void AppendLocked(const TGuidedFrame& row);
  void MarkLocked(TGuidingMark mark);

  TMicrosecondClock Clock_;
  size_t Cap_;
  mutable std::mutex Mutex_;
  std::atomic<uint64_t> Version_{0};
  int64_t StartUs_ = 0;
  TRing<TGuidedFrame> Frames_;
  TRing<TPrefix> Prefix_;  // Prefix_[i] covers frames up to Frames_[i]
  TPrefix Before_;         // the sums up to the frame before Frames_[0]
  TRing<TPeak> PeaksH_, PeaksV_;
  int64_t Base_ = 0;  // index of Frames_[0] since the last Clear
  uint8_t Pending_ = kNoEvent;
  bool Holding_ = false;
  int64_t LostFrame_ = 0;
  bool HasReference_ = false;
  int64_t ReferenceH_ = 0, ReferenceV_ = 0;
  TRing<TGuidingMark> Marks_;
  int64_t MarksMade_ = 0;
  // What the last ForgetFrames let go, until it is taken back or the run ends.
  std::vector<TGuidedFrame> ForgottenFrames_;
  std::vector<TGuidingMark> ForgottenMarks_;
  bool CanUndo_ = false;
};

// Figures of the frames in [from, to) by frame number, counted as the record counts them: the
// frames that lost the star in none.
TGuidingStats StatsOf(std::span<const TGuidedFrame> frames, int64_t from, int64_t to);
// The RMS of the sums and count in `stats`.
void FinishStats(TGuidingStats& stats);

}  // namespace orvilen
