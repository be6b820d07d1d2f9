#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lab/lab.h"
#include "orvilen/capture.h"
#include "orvilen/color.h"
#include "orvilen/controlroute.h"
#include "orvilen/controls.h"
#include "orvilen/fieldcopy.h"
#include "orvilen/guiding.h"
#include "orvilen/i18n.h"
#include "orvilen/keptsky.h"
#include "orvilen/random.h"
#include "orvilen/raster.h"
#include "orvilen/stars.h"

namespace orvilen {

// Reads the clock that seeds the generator at every Start.
using TClock = std::function<uint32_t()>;

// The low 32 bits of the machine's monotonic high-resolution counter.
uint32_t HighResolutionCounter();

enum class TScrollBar { ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4 };

struct TSimulationTestAccess;

// The run: its state, the generator and the three images, and the operations the window binds
// to its buttons and its timer.  The window owns one; all values come from and go to `controls`.
// Every operation that fails throws TError and leaves done what it did before the failure.
class TSimulation {
 public:
  // Designed sizes of the three views on the window at 96 dpi; the images start at these sizes,
  // in the button-face colour, until the window hands in the real ones.
  static constexpr int32_t kSkyViewWidth = 643, kSkyViewHeight = 380;
  static constexpr int32_t kCameraViewWidth = 181, kCameraViewHeight = 183;
  static constexpr int32_t kObjectViewWidth = 140, kObjectViewHeight = 133;

  TSimulation(TControls& controls, TFrameTimer& timer, TClock clock = HighResolutionCounter,
              TMicrosecondClock elapsed = SteadyMicroseconds);

  // --- What the window's handlers run.
  // Frame interval, re-seed, sky size, image sizes, a new star field, timer on; in that order.
  void Start();
  void Stop();
  // One frame: DrawSky, MoveStars, DrawCamera, GuideStep.
  void Frame();
  // The capture button: captures at the committed hold point.
  void CaptureAtHoldPoint();
  // A scroll bar moved to `position`: sets the camera position or the hold point from it.
  void ScrollBarChange(TScrollBar bar, int32_t position);

  // The boxes as the run reads them.  Each operation copies them in once as it begins, reads and
  // sets only the copy, and publishes its sets to the boxes, in order, as it ends, failed or not:
  // no box is read twice in a frame.  A job on the worker is copied in and published by the
  // window on its own thread, around the job (CopyIn, then PublishOut or, for a job dropped at
  // the window's close, ForgetCopy); the operations the job runs meanwhile read that copy, and
  // drive a record of the frame timer that PublishOut replays on the window's timer after the
  // boxes' sets.
  void CopyIn();
  void PublishOut();
  void ForgetCopy();

  // About how many pixels the next frame writes and stars it moves, from the images' sizes, the
  // stars' disks and the held object: what tells a heavy frame from a light one before it runs.
  uint64_t FrameWork() const;

  // --- The steps, public so that tests and benchmarks can run them one by one.
  void GenerateStars();
  void MoveStars();
  void DrawSky();
  void DrawCamera();
  void GuideStep();
  void DrawHoldedView();
  // Copies the camera's field into the capture frame, then extracts the object at p.
  void CaptureAt(TPoint p);
  void GrabCameraFrame();

  // --- State of the run, as Start, the frames, captures and guiding leave it.  Only they and
  // the operations below write it.
  const TStars& Stars() const { return Stars_; }
  const THoldedStar& HoldedStar() const { return HoldedStar_; }
  int32_t SkyWidth() const { return SkyWidth_; }
  int32_t SkyHeight() const { return SkyHeight_; }
  bool StarHolded() const { return StarHolded_; }
  const TRandom& Random() const { return Random_; }
  // Frames since Start, this one included; the guiding record numbers its frames by it.
  int64_t FrameNumber() const { return FrameNumber_; }
  // The capture frame of the capture in progress.  Kept between captures only so that guiding
  // does not allocate every frame; every capture makes it anew, white, at the current size.  A
  // large one is given back when guiding ends and when Start makes the camera smaller than it.
  const TRaster& CaptureFrame() const { return CaptureFrame_; }
  // The views' clear colour: the desktop's active-caption colour, handed in by the window.
  TColor Background() const { return Background_; }

  // The window hands in the desktop's colour, or a replay the recorded one.
  void SetBackground(TColor background) { Background_ = background; }
  // No star is held: frames guide nothing until the next capture.
  void ReleaseStar() { StarHolded_ = false; }
  // The run as a session starts it, before its first Start: no star, no sky, no frame, no
  // guided frame, no capture frame, and the session's clear colour.  The images are the
  // caller's to size.
  void ResetForSession(TColor background) {
    StarHolded_ = false;
    HoldedStar_ = THoldedStar();
    Stars_.clear();
    SkyWidth_ = SkyHeight_ = 0;
    FrameNumber_ = 0;
    Guiding.Clear();
    Background_ = background;
    CaptureFrame_ = TRaster();
  }

  // Every guided frame since Start; the guiding graph reads it, from any thread, and clears it.
  TGuidingRecord Guiding;
  // The guiding lab; off unless its settings turn it on before Start.
  lab::TLab Lab;

  // --- Images: the sky view's, the camera view's and the object view's, lent to the views and
  // sized by the window.
  TRaster SkyImage;
  TRaster CameraImage;
  TRaster ObjectImage;

  // The next sky, camera image and capture frame are drawn whole rather than only where they
  // changed; for tests and benchmarks, which compare the two.
  void ForgetKeptPixels();

  // For a run that shows no picture, as the headless runner's when no hashes are asked for:
  // frames draw only what guiding and captures read, the sky's stars on the camera's field and
  // the capture frame, and leave the camera image and the object view as they were.  Every
  // value the skipped drawing reads is still read, in the same order, so a frame fails as it
  // would, and the guiding record, the boxes and the generator come out as in a full run.  The
  // window never uses it.  Turning it off draws the next frame's pictures whole.
  void DrawOnlyWhatGuidingReads(bool on);
  bool DrawsOnlyWhatGuidingReads() const { return GuidingOnly_; }
  // Draws the stars of the last sky that such a frame left out, off the camera's field: for what
  // reads the sky whole or elsewhere.  A capture off that field and Start do it themselves.
  void DrawWholeSky();
  // The sky's pixels drawn row by row so far (TKeptSky::PixelsDrawn): the work the frames did.
  int64_t SkyPixelsDrawn() const { return KeptSky_.PixelsDrawn(); }

 private:
  TRect DrawCameraFrame(TColor brush);
  // The camera's outline on the sky, from the committed position and size.
  TRect CameraField() const;
  // The sky of a frame that draws only what guiding reads.
  void DrawSkyOnField(TColor brush);
  // The camera image's field of the sky, from the committed position and the image's size.
  TRect CameraSource() const;
  // The hold marker at the committed hold point: the point and its four strokes.
  struct THoldMarker {
    TPoint Hold;
    std::array<std::array<TPoint, 2>, 4> Strokes;
  };
  THoldMarker HoldMarker() const;
  TPoint DrawHoldMarker();
  void ReleaseLargeCaptureFrame();
  // The lab's steps (lab/labsim.cpp), run only while it is on.
  void LabFrameBegins();
  void LabCaptured();
  void LabGuideStep(int32_t x0, int32_t y0);

  // Tests, benchmarks and fuzz targets set up a run's state directly (tests/core/simaccess.h).
  friend struct TSimulationTestAccess;

  TStars Stars_;
  THoldedStar HoldedStar_;
  int32_t SkyWidth_ = 0;
  int32_t SkyHeight_ = 0;
  bool StarHolded_ = false;
  TRandom Random_;
  int64_t FrameNumber_ = 0;
  TRaster CaptureFrame_;
  TColor Background_ = kDefaultActiveCaption;

  // What the sky and the two copies out of it hold, so that a frame writes only what changed.
  TKeptSky KeptSky_;
  TFieldCopy CameraCopy_, CaptureCopy_;
  // The capture frame drawn straight from the disks of a sky that was only told.
  TFieldDraw CaptureDraw_;
  // The stars' disks of the frame being drawn; kept so that a frame allocates nothing.
  std::vector<TEllipseBox> Disks_;
  // An operation's copy of the boxes: the outermost one takes it and publishes it.
  class TCopy {
   public:
    explicit TCopy(TSimulation& sim);
    ~TCopy();
    TCopy(const TCopy&) = delete;
    TCopy& operator=(const TCopy&) = delete;

   private:
    TSimulation& Sim_;
    bool Outer_;
  };
  TControls& Controls_;
  TControlSnapshot Run_;    // the boxes as the operation in progress reads and sets them
  int Copies_ = 0;          // operations (and a job's copy) in progress, outermost first
  TFrameTimer& Timer_;      // the window's
  TTimerRecord TimerCopy_;  // what a job on the worker drives instead
  bool JobCopy_ = false;    // a job's copy is in: the timer is TimerCopy_
  TFrameTimer& Timer() { return JobCopy_ ? TimerCopy_ : Timer_; }
  TClock Clock_;
  bool GuidingOnly_ = false;
  // A sky of a frame that draws only what guiding reads, told but not drawn (pending): its disks
  // are Disks_, and DrawWholeSky draws it while the sky is still at SkyVersion_, with the outline
  // and the colours of its frame.
  bool SkyPending_ = false;
  uint64_t SkyVersion_ = 0;
  TRect SkyOutline_;
  TColor SkyBrush_ = 0, SkyBackground_ = 0;
};

// The run's pictures, in the one order that every list of them takes: the simulation's images,
// the window's views, the session's sizes and hashes, the replay's check.  A picture more is an
// entry here and its drawing.
struct TPictureDesign {
  const char* Key;        // in a session file: "sky", "camera", "object"
  const char* Name;       // in a replay's message: "sky", "camera", "object view"
  const char* View;       // the window's view of it, by object name
  int32_t Width, Height;  // that view's designed size at 96 dpi
  TRaster TSimulation::*Image;
};
inline constexpr std::array<TPictureDesign, 3> kPictures = {{
    {"sky", TrLater("sky"), "ImageEnView1", TSimulation::kSkyViewWidth, TSimulation::kSkyViewHeight,
     &TSimulation::SkyImage},
    {"camera", TrLater("camera"), "camera", TSimulation::kCameraViewWidth,
     TSimulation::kCameraViewHeight, &TSimulation::CameraImage},
    {"object", TrLater("object view"), "HoldedView", TSimulation::kObjectViewWidth,
     TSimulation::kObjectViewHeight, &TSimulation::ObjectImage},
}};
inline constexpr size_t kPictureCount = kPictures.size();

}  // namespace orvilen
