#pragma once

// The guiding lab: a mount that errs, a guider with choices and the truth beside the
// measurement, for the simulation to run through.  Off (the default) it is never asked anything
// but Start, and the designed run is what it was.  On, the simulation asks it, every frame,
// where the camera truly points (a sub-pixel place: the designed field is drawn at its rounded
// value) and, every guided frame, what the mount does with the measured error.
//
// Units: pixels of the camera image, on the camera's axes, for places and errors; the mount's
// own model is in arc-seconds on (RA, Dec), turned by the camera's angle and divided by the
// scale (1 ″ a pixel when none is set).  Time: frame n's image is taken at n × the frame's time,
// the exposure when set, else 1 / the frame rate that Start read.
//
// Its generator is its own, seeded from the seed of Start: the simulation's is untouched.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lab/analysis.h"
#include "lab/guider.h"
#include "lab/mount.h"
#include "lab/optics.h"
#include "orvilen/stars.h"

namespace orvilen::lab {

struct TLabSettings {
  bool On = false;
  TOptics Optics;
  TMountSettings Mount;
  TGuiderSettings Guider;
  double ExposureS = 0;  // the frame's time; 0: from the frame rate
  bool operator==(const TLabSettings&) const = default;
};

// One guided frame as only a simulator knows it.
struct TLabFrame {
  int64_t Frame = 0;
  double TimeS = 0;
  bool Found = false;
  // The star's offset from its place at the capture, measured (whole pixels) and true.
  int32_t MeasuredH = 0, MeasuredV = 0;
  bool HasTruth = false;
  double TrueH = 0, TrueV = 0;
  // Sent to the mount, on (RA, Dec) in pixels, and what the axes moved of it.
  double CorrectionRa = 0, CorrectionDec = 0;
  double MovedRa = 0, MovedDec = 0;
  // Where the camera truly pointed for the frame's image (sky pixels, its top-left).
  double PointingH = 0, PointingV = 0;
};

// The RMS of the measured error, of the true one and of the measurement's own error (measured −
// true), over the frames that found the star and know the truth.
struct TTruthFigures {
  int64_t Count = 0;
  double MeasuredH = 0, MeasuredV = 0, MeasuredTotal = 0;
  double TrueH = 0, TrueV = 0, TrueTotal = 0;
  double ErrorH = 0, ErrorV = 0, ErrorTotal = 0;
};

// What a guided frame leaves in the boxes.
struct TLabStep {
  int32_t ErrorH = 0, ErrorV = 0;
  int32_t CameraH = 0, CameraV = 0;
  bool HasTruth = false;
  double TrueH = 0, TrueV = 0;
};

class TLab {
 public:
  static constexpr size_t kKeptFrames = 100000;

  // What the next Start takes: a run keeps the settings of its Start, so they may be changed
  // between any two frames (on the thread that runs them).
  TLabSettings Settings;
  // Whether the run since the last Start has the lab on.
  bool On() const { return Run_.On; }
  const TLabSettings& RunSettings() const { return Run_; }

  // A new run: the seed that Start drew and the frame interval it set, in milliseconds.
  void Start(uint32_t seed, double intervalMs);
  double FrameSeconds() const { return FrameSeconds_; }

  // Frame `frame` begins, before its sky is drawn from `stars`.  `committed` is the camera's
  // place in the boxes (nothing when it cannot be read); a place other than the one the lab
  // left there is the user's move, and the pointing moves with it.  Returns the place to draw
  // the field at, the rounded pointing; nothing when the boxes are left as they are.  Throws
  // TError ("Range check error") for a place beyond 32 bits.
  std::optional<std::array<int32_t, 2>> BeginFrame(int64_t frame,
                                                   std::optional<std::array<int32_t, 2>> committed,
                                                   const TStars& stars);
  // A capture by the user took the star whose box has its top-left at `lock` and is cols x rows,
  // from a frame of frameW x frameH cut at `camera` on the sky.
  void Captured(std::array<int32_t, 2> lock, int64_t columns, int64_t rows, int32_t frameW,
                int32_t frameH, std::optional<std::array<int32_t, 2>> camera, const TStars& stars);
  // The guide step of frame `frame` found the star at `found` (its box's top-left), or lost it.
  // Runs the guider and the mount and returns what the boxes show.  Throws TError on a place
  // or an error beyond 32 bits.
  TLabStep Guided(int64_t frame, bool found, std::array<int32_t, 2> foundAt);

  // The frames guided since Start, oldest first (the last kKeptFrames at least).
  const std::vector<TLabFrame>& Frames() const { return Frames_; }
  TTruthFigures Truth() const;
  // The analysis over the measured offsets (or the true ones) of the frames that found the
  // star, on the mount's axes; of those numbered `first` to `last` (the frames a graph shows).
  TAnalysis Analysis(bool truth = false, int64_t first = INT64_MIN, int64_t last = INT64_MAX) const;

 private:
  double ModelScale() const { return Run_.Optics.ModelScale(); }

  TLabSettings Run_;
  TMountErrors Mount_;
  TAxisGuider Ra_, Dec_;
  TBacklash Backlash_;
  TCameraAngle Angle_;
  double FrameSeconds_ = 0;
  // The pointing: where the boxes put the camera, plus the mount's error, plus what guiding
  // moved; sky pixels.
  std::array<double, 2> Base_{}, Error_{}, Corrections_{};
  std::array<double, 2> ImagePointing_{};  // of the frame being run
  std::optional<std::array<int32_t, 2>> Written_;
  struct TCentre {
    int32_t X = 0, Y = 0;
  };
  std::vector<TCentre> Drawn_;  // the stars' centres in the frame's sky
  // The held star: its index, its place relative to the true pointing at the capture, and the
  // capture frame's scale (a field of w pixels is drawn on w − 1).
  std::optional<size_t> Held_;
  std::array<double, 2> Reference_{}, FrameScale_{1, 1};
  std::array<int32_t, 2> Lock_{};
  std::vector<TLabFrame> Frames_;
};

}  // namespace orvilen::lab
