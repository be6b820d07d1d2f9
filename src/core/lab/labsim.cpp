// The simulation's side of the lab: the few steps of a frame that ask it, when it is on.
#include <optional>

#include "orvilen/arith.h"
#include "orvilen/simulation.h"

namespace orvilen {

namespace {

// The camera's place in the boxes; nothing when either cannot be read, which the designed steps
// after will report as they would.
std::optional<std::array<int32_t, 2>> CameraPlace(const TControls& controls) {
  try {
    return std::array<int32_t, 2>{Committed(controls, TControl::camera_pos_h),
                                  Committed(controls, TControl::camera_pos_v)};
  } catch (const TError&) {
    return std::nullopt;
  }
}

}  // namespace

void TSimulation::LabFrameBegins() {
  const auto place = Lab.BeginFrame(FrameNumber, CameraPlace(Run_), Stars);
  if (!place) return;
  Run_.SetValue(TControl::camera_pos_h, (*place)[0]);
  Run_.SetValue(TControl::camera_pos_v, (*place)[1]);
}

void TSimulation::LabCaptured() {
  const auto rows = static_cast<int64_t>(HoldedStar.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar.Pixels[0].size()) : 0;
  Lab.Captured({HoldedStar.X, HoldedStar.Y}, columns, rows, CaptureFrame.Width(),
               CaptureFrame.Height(), CameraPlace(Run_), Stars);
}

void TSimulation::LabGuideStep(int32_t x0, int32_t y0) {
  // The guider follows the star: the next frame looks for it where this one found it, and the
  // error is its offset from the capture's place.
  if (!StarHolded) {
    HoldedStar.X = x0;
    HoldedStar.Y = y0;
  }
  const lab::TLabStep step = Lab.Guided(FrameNumber, StarHolded, {HoldedStar.X, HoldedStar.Y});
  Run_.SetValue(TControl::camera_pos_h, step.CameraH);
  Run_.SetValue(TControl::camera_pos_v, step.CameraV);
  Run_.SetValue(TControl::GidErrorH, step.ErrorH);
  Run_.SetValue(TControl::GidErrorV, step.ErrorV);
  Guiding.Append(FrameNumber, step.ErrorH, step.ErrorV, step.CameraH, step.CameraV, !StarHolded,
                 StarPixels(HoldedStar.Pixels));
  if (step.HasTruth) Guiding.SetLastTruth(step.TrueH, step.TrueV);
  if (!GuidingOnly_) DrawHoldedView();
}

}  // namespace orvilen
