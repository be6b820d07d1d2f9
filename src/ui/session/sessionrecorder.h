#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "orvilen/session.h"
#include "orvilen/simulation.h"

namespace orvilen {

class TMainForm;

// The window's record of its run: what the handlers did, each where it took effect, and the
// frames that ran, from the window's creation or from the session it last replayed.  The
// handlers call it; a replay pauses it and then hands it the part it replayed.
class TWindowRecorder : public QObject {
  Q_OBJECT

 public:
  // Frames get the pictures' hashes while the three together stay within this many pixels (a
  // few milliseconds of hashing at most), and while hashing has taken no more than a tenth of
  // the time since the record began: a frame can cost less than its hashes, and a fast rate
  // keeps only some.  A replay checks the frames that have them.
  static constexpr int64_t kSummedPixels = int64_t{16} << 20;
  static constexpr double kSumsShare = 0.1;
  // And while the record holds fewer hashed frames than this (some 40 MB of them), so that a
  // run left going for days at a fast rate does not grow without end; later frames are replayed
  // unchecked.
  static constexpr size_t kMaxSummedFrames = size_t{1} << 20;

  explicit TWindowRecorder(TMainForm& form);
  // For tests: a lower bound than kMaxSummedFrames.
  void SetMaxSummedFrames(size_t frames) { MaxSummedFrames_ = frames; }

  // The run as it stands now is where the record begins.
  void Begin(TColor face);
  // What Start's clock reads: the machine's counter, or in a replay the recorded seed.
  uint32_t DrawSeed();
  void SetReplaySeed(std::optional<uint32_t> seed) { ReplaySeed_ = seed; }

  // Start: the boxes as they stand now, noted with the seed once Start has returned or failed.
  class TStartNote {
   public:
    explicit TStartNote(TWindowRecorder& recorder);
    ~TStartNote();
    // Records the Start now rather than at the note's end: for a Start that ran on the worker,
    // once it has ended, among the input that waited for it.
    void Done();
    TStartNote(const TStartNote&) = delete;
    TStartNote& operator=(const TStartNote&) = delete;

   private:
    TWindowRecorder& Recorder_;
    TBoxes Boxes_;
    bool Done_ = false;
  };
  TStartNote NoteStart() { return TStartNote(*this); }
  void Note(TSessionAction action);
  void NoteBar(TScrollBar bar, int32_t position);
  void NoteHold(int32_t x, int32_t y);
  // A bar the user moved has set its box: a mark on the guiding record.
  void MarkBar(TScrollBar bar);
  // The desktop's theme changed the clear colour or the button face.
  void NoteColours(TColor color, TColor face);

  // The window sets a box: that is the program's, not the user's commit.
  class TProgramSet {
   public:
    explicit TProgramSet(TWindowRecorder& recorder) : Recorder_(recorder) {
      ++Recorder_.ProgramSets_;
    }
    ~TProgramSet() { --Recorder_.ProgramSets_; }
    TProgramSet(const TProgramSet&) = delete;
    TProgramSet& operator=(const TProgramSet&) = delete;

   private:
    TWindowRecorder& Recorder_;
  };

  // A frame ran to its end in the tick or on the worker; `cancelled` when Stop cut it short.
  void FrameEnded(bool cancelled = false);

  void SetPaused(bool paused) { Paused_ = paused; }
  bool Paused() const { return Paused_; }
  void Adopt(TSession session) { Recorder_.Adopt(std::move(session)); }
  const TSession& Session() const { return Recorder_.Session(); }

  // Writes the session through QSaveFile; false with the reason.
  static bool Save(const TSession& session, const QString& path, QString* error);

 private:
  void BoxCommitted(TControl control);
  void Add(TSessionEvent event);

  TMainForm& Form_;
  TSessionRecorder Recorder_;
  std::optional<uint32_t> ReplaySeed_, Drawn_;
  size_t MaxSummedFrames_ = kMaxSummedFrames;
  int ProgramSets_ = 0;
  // Hashing time still allowed, in seconds, and when it was last topped up.
  double SumsBudget_ = 0;
  std::chrono::steady_clock::time_point SumsCheckedAt_ = std::chrono::steady_clock::now();
  bool Paused_ = false;
};

}  // namespace orvilen
