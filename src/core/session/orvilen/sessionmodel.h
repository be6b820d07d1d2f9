#pragma once

// A session as data: the boxes, the events, the pictures' hashes, the errors of a replay, and
// the simulation reset to a session's beginning.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/arith.h"
#include "orvilen/color.h"
#include "orvilen/controls.h"
#include "orvilen/raster.h"
#include "orvilen/simulation.h"

namespace orvilen {

// The fourteen boxes at one moment: what each last accepted and, where it differs, what is typed
// into it (nothing inside for empty text).
struct TBoxes {
  std::array<std::optional<int64_t>, kControlCount> Committed{};
  std::array<std::optional<std::optional<int64_t>>, kControlCount> Typed{};

  static TBoxes From(const TControls& controls);
  // The window's defaults, as TControlTable holds them.
  static TBoxes Defaults();
  bool operator==(const TBoxes&) const = default;
};

// What the user did that the simulation reads.
enum class TSessionAction : uint8_t {
  Start,       // «Запуск»: the boxes as they stood and the seed it drew
  Stop,        // «Стоп»
  Capture,     // the capture button, at the committed hold point
  Click,       // a click in the camera view: the same capture
  Box,         // a value the user committed into a box
  Bar,         // ScrollBar1 .. ScrollBar4 moved to a position
  Hold,        // the hold point set by the pointer over the camera view
  Background,  // the desktop's theme changed the views' clear colour or the button face
  Cancelled,   // a heavy frame was stopped midway: what it left cannot be made again
};

struct TSessionEvent {
  int64_t Frame = 0;  // frames run before it takes effect
  TSessionAction Action = TSessionAction::Stop;
  std::optional<uint32_t> Seed;              // Start; nothing when Start failed before drawing one
  TBoxes Boxes;                              // Start
  TControl Control = TControl::cxSpinEdit1;  // Box
  std::optional<int64_t> Value;              // Box; nothing for an emptied box
  TScrollBar Bar = TScrollBar::ScrollBar1;   // Bar
  int32_t Position = 0;                      // Bar
  int32_t X = 0, Y = 0;                      // Hold
  TColor Color = 0;                          // Background: the clear colour
  TColor Face = 0;                           // Background: the button face
  int64_t Line = 0;                          // the file's line it came from, 0 when made in memory
  bool operator==(const TSessionEvent& o) const;
};

// Fast hashes of the pictures after a frame, sizes and pixels, in kPictures' order.
struct TFrameSums {
  std::array<uint64_t, kPictureCount> Of{};
  bool operator==(const TFrameSums&) const = default;
};
TFrameSums PictureSums(const TSimulation& sim);
uint64_t RasterSum(const TRaster& raster);

struct TFrameCheck {
  int64_t Frame = 0;  // the frame after which the pictures were taken, from 1
  TFrameSums Sums;
  int64_t Line = 0;
  bool operator==(const TFrameCheck& o) const { return Frame == o.Frame && Sums == o.Sums; }
};

// The pictures' designed sizes, in kPictures' order.
constexpr std::array<std::array<int32_t, 2>, kPictureCount> DesignedImages() {
  std::array<std::array<int32_t, 2>, kPictureCount> sizes{};
  for (size_t i = 0; i < kPictureCount; ++i) sizes[i] = {kPictures[i].Width, kPictures[i].Height};
  return sizes;
}

// A run from its beginning: the state it began in, what the user did at which frame, how many
// frames ran, and where known the pictures' hashes after a frame.
struct TSession {
  static constexpr int kVersion = 1;
  // The version that adds the guiding lab's settings; written only for a session with it on.
  static constexpr int kLabVersion = 2;

  TBoxes Boxes = TBoxes::Defaults();  // at the beginning
  TColor Background = kDefaultActiveCaption;
  TColor Face = kDefaultButtonFace;  // the colour the images began in
  std::array<std::array<int32_t, 2>, kPictureCount> Images = DesignedImages();
  std::vector<TSessionEvent> Events;  // in order, frames never backwards
  std::vector<TFrameCheck> Checks;    // in order of their frames
  int64_t Frames = 0;
  lab::TLabSettings Lab;  // the guiding lab, off unless the session turns it on

  bool operator==(const TSession& o) const {
    return Boxes == o.Boxes && Background == o.Background && Face == o.Face && Images == o.Images &&
           Events == o.Events && Checks == o.Checks && Frames == o.Frames && Lab == o.Lab;
  }
  // The part up to `frames` frames and the first `events` events.
  TSession Truncated(int64_t frames, size_t events) const;
};

// The simulation as a session begins: nothing held, nothing recorded, the images at the
// session's sizes in its face colour, the timer off.  The boxes are the caller's to set.
void ResetToSession(const TSession& session, TSimulation& sim, TFrameTimer& timer);
// The button face changed: a picture that still shows only the old one takes the new.
void ChangeFace(TSimulation& sim, TColor from, TColor to);
// Sets a box of the table to a value or to empty.
void SetBox(TControlTable& controls, TControl control, std::optional<int64_t> value);

// A session that cannot be replayed on: its file's line, or a frame whose pictures differ.
class TSessionError : public TError {
 public:
  TSessionError(int64_t line, int64_t frame, const std::string& message)
      : TError(message), Line(line), Frame(frame) {}
  int64_t Line;   // 0 when not from a line
  int64_t Frame;  // the frame it concerns, -1 when none
};

// A replay's recorded pictures differ from the ones the frame drew.
class TSessionMismatch : public TSessionError {
 public:
  TSessionMismatch(int64_t line, int64_t frame, std::string which, std::vector<size_t> pictures)
      : TSessionError(line, frame, MismatchText(frame, which)),
        Which(std::move(which)),
        Pictures(std::move(pictures)) {}
  std::string Which;  // the pictures' names ("sky", "camera", "object view"), joined by ", "
  std::vector<size_t> Pictures;  // which differ, by their place in kPictures

 private:
  // The message in the current language; the pictures' names as Which has them.
  static std::string MismatchText(int64_t frame, const std::string& which);
};

}  // namespace orvilen
