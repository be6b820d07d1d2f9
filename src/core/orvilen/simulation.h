#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "orvilen/capture.h"
#include "orvilen/color.h"
#include "orvilen/controls.h"
#include "orvilen/guiding.h"
#include "orvilen/random.h"
#include "orvilen/raster.h"
#include "orvilen/stars.h"

namespace orvilen {

// Reads the clock that seeds the generator at every Start.
using TClock = std::function<uint32_t()>;

// The low 32 bits of the machine's monotonic high-resolution counter.
uint32_t HighResolutionCounter();

enum class TScrollBar { ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4 };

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
  void FormCreate() { StarHolded = false; }
  // Frame interval, re-seed, sky size, image sizes, a new star field, timer on; in that order.
  void Start();
  void Stop();
  // One frame: DrawSky, MoveStars, DrawCamera, GuideStep.
  void Frame();
  // The capture button: captures at the committed hold point.
  void CaptureAtHoldPoint();
  // A scroll bar moved to `position`: sets the camera position or the hold point from it.
  void ScrollBarChange(TScrollBar bar, int32_t position);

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

  // --- State of the run.
  TStars Stars;
  THoldedStar HoldedStar;
  int32_t SkyWidth = 0;
  int32_t SkyHeight = 0;
  bool StarHolded = false;
  TRandom Random;
  // Frames since Start, this one included; the guiding record numbers its frames by it.
  int64_t FrameNumber = 0;
  // Every guided frame since Start; the guiding graph reads it, from any thread.
  TGuidingRecord Guiding;

  // --- Images: the sky view's, the camera view's and the object view's.
  TRaster SkyImage;
  TRaster CameraImage;
  TRaster ObjectImage;
  // The capture frame of the capture in progress.  Kept between captures only so that guiding
  // does not allocate every frame; every capture makes it anew, white, at the current size.  A
  // large one is given back when guiding ends and when Start makes the camera smaller than it.
  TRaster CaptureFrame;
  // The views' clear colour: the desktop's active-caption colour, handed in by the window.
  TColor Background = kDefaultActiveCaption;

  // The next sky, camera image and capture frame are drawn whole rather than only where they
  // changed; for tests and benchmarks, which compare the two.
  void ForgetKeptPixels();

 private:
  // What the sky image holds after the last DrawSky, so that the next one redraws only where the
  // stars, the outline or nothing changed: valid while the image's version is the one recorded.
  struct TKeptSky {
    bool Valid = false;
    uint64_t Version = 0;
    TColor Background = 0;
    std::vector<TEllipseBox> Disks;
    TRect Outline;
    TColor OutlineColor = 0;
  };
  // The rectangles where the last DrawSky changed the sky, from version From to version To; the
  // whole sky when not Known.
  struct TSkyChanges {
    bool Known = false;
    uint64_t From = 0, To = 0;
    std::vector<TRect> Rects;
  };
  // A copy out of the sky kept in an image: valid while the image's version is the one recorded,
  // taken from the sky at version Sky.  Where Lit is known, every pixel of the image outside its
  // rectangles and inside the copy's destination is black.
  struct TKeptCopy {
    bool Valid = false;
    uint64_t Image = 0, Sky = 0;
    TRect Source;
    TColor Clear = 0;
    bool LitKnown = false;
    std::vector<TRect> Lit;
  };

  TRect DrawCameraFrame(TColor brush);
  void DrawHoldMarker();
  void ReleaseLargeCaptureFrame();
  bool RedrawSkyChanges();
  // How RecopySkyChanges brought a copy up to date: not at all (it has to be made whole), where
  // the sky changed, or, for a copy that moved, where the old or the new copy is not black; the
  // new copy's lit rectangles are then in NewLit_.
  enum class TRecopy { Whole, Changes, Moved };
  // Brings `image`, cleared to `clear` with `source` of the sky copied into `dest`, up to date
  // by copying again only where the sky changed and in `also`, or where the old or the new copy
  // is not black; Whole when the kept copy does not match.
  TRecopy RecopySkyChanges(TKeptCopy& kept, TRaster& image, TColor clear, const TRect& dest,
                           const TRect& source, std::span<const TRect> also);
  // Records in `kept` the copy `image` now holds; its lit rectangles are worked out unless the
  // recopy left them in NewLit_.
  void KeepCopy(TKeptCopy& kept, const TRaster& image, TColor clear, const TRect& dest,
                const TRect& source, TRecopy made);
  // The pixels of `image` that a copy of the sky's `source` into `dest` may make other than
  // black: where the sky's disks, outline and cleared edge fall, and wherever the copy takes no
  // sky pixel.  False when the sky is not known that well, as after a frame that failed.
  bool CopyLit(std::vector<TRect>& lit, const TRaster& image, const TRect& dest,
               const TRect& source);

  TKeptSky KeptSky_;
  TSkyChanges SkyChanges_;
  TKeptCopy KeptCamera_, KeptCapture_;
  TPoint KeptHold_;
  std::vector<TRect> Clips_;
  std::vector<TRect> SkyLit_, NewLit_;

  // The stars' disks of the frame being drawn; kept so that a frame allocates nothing.
  std::vector<TEllipseBox> Disks_;
  TControls& Controls_;
  TFrameTimer& Timer_;
  TClock Clock_;
};

}  // namespace orvilen
