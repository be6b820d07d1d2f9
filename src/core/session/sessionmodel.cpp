/*
 * Holds the operations on a session's data that recording, files and playback share. Box values
 * are copied out of the controls and set back into them, pictures are reduced to hashes that a
 * later run can be compared with, and ResetToSession puts a simulation into the state a recording
 * began from.
 */
#include "orvilen/sessionmodel.h"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace orvilen {

TBoxes TBoxes::From(const TControls& controls) {
  TBoxes boxes;
  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    const auto committed = controls.CommittedValue(control);
    const auto editing = controls.EditingValue(control);
    boxes.Committed[static_cast<size_t>(i)] = committed;
    // Stored only where it differs, so an unset entry means the box shows its committed value.
    if (editing != committed) boxes.Typed[static_cast<size_t>(i)] = editing;
  }
  return boxes;
}

TBoxes TBoxes::Defaults() {
  return From(TControlTable());
}

// Compares just the fields the action uses and leaves Line out, so an event read from a file can
// equal the recorded one, whose Line is 0.
bool TSessionEvent::operator==(const TSessionEvent& o) const {
  if (Frame != o.Frame || Action != o.Action) return false;
  switch (Action) {
    case TSessionAction::Start:
      return Seed == o.Seed && Boxes == o.Boxes;
    case TSessionAction::Box:
      return Control == o.Control && Value == o.Value;
    case TSessionAction::Bar:
      return Bar == o.Bar && Position == o.Position;
    case TSessionAction::Hold:
      return X == o.X && Y == o.Y;
    case TSessionAction::Background:
      return Color == o.Color && Face == o.Face;
    default:
      return true;
  }
}

uint64_t RasterSum(const TRaster& raster) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  // Hashing the size first tells a 2 x 3 picture from a 3 x 2 one with the same pixels.
  const int32_t size[2] = {raster.Width(), raster.Height()};
  XXH3_64bits_update(&state, size, sizeof size);
  const size_t words = static_cast<size_t>(raster.Width()) * static_cast<size_t>(raster.Height());
  if (words > 0) XXH3_64bits_update(&state, raster.Bits(), words * sizeof(uint32_t));
  return XXH3_64bits_digest(&state);
}

TFrameSums PictureSums(const TSimulation& sim) {
  TFrameSums sums;
  for (size_t i = 0; i < kPictureCount; ++i) sums.Of[i] = RasterSum(sim.*kPictures[i].Image);
  return sums;
}

TSession TSession::Truncated(int64_t frames, size_t events) const {
  TSession part = *this;
  part.Frames = std::min(frames, Frames);
  // Events are cut by number and not by frame, since several may share a frame.
  part.Events.resize(std::min(events, Events.size()));
  std::erase_if(part.Checks, [&](const TFrameCheck& c) { return c.Frame > part.Frames; });
  return part;
}

void SetBox(TControlTable& controls, TControl control, std::optional<int64_t> value) {
  if (value)
    controls.SetValue(control, *value);
  else
    controls.SetEmpty(control);
}

void ChangeFace(TSimulation& sim, TColor from, TColor to) {
  if (from == to) return;
  // A picture showing anything besides the old face colour has been drawn on and is left alone.
  for (const TPictureDesign& picture : kPictures)
    if ((sim.*picture.Image).ShowsOnly(from)) (sim.*picture.Image).Clear(to);
}

void ResetToSession(const TSession& session, TSimulation& sim, TFrameTimer& timer) {
  timer.SetEnabled(false);
  sim.ResetForSession(session.Background);
  for (size_t i = 0; i < kPictureCount; ++i)
    (sim.*kPictures[i].Image).SetSize(session.Images[i][0], session.Images[i][1], session.Face);
  sim.ForgetKeptPixels();
}

}  // namespace orvilen
