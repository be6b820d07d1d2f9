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
  const auto place = Lab.BeginFrame(FrameNumber_, CameraPlace(Run_), Stars_);
  if (!place) return;
  Run_.SetValue(TControl::camera_pos_h, (*place)[0]);
  Run_.SetValue(TControl::camera_pos_v, (*place)[1]);
}

void TSimulation::LabCaptured() {
  const auto rows = static_cast<int64_t>(HoldedStar_.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar_.Pixels[0].size()) : 0;
  Lab.Captured({HoldedStar_.X, HoldedStar_.Y}, columns, rows, CaptureFrame_.Width(),
               CaptureFrame_.Height(), CameraPlace(Run_), Stars_);
}

void TSimulation::LabGuideStep(int32_t x0, int32_t y0) {
  // The guider follows the star: the next frame looks for it where this one found it, and the
  // error is its offset from the capture's place.
  if (!StarHolded_) {
    HoldedStar_.X = x0;
    HoldedStar_.Y = y0;
  }
  const lab::TLabStep step = Lab.Guided(FrameNumber_, StarHolded_, {HoldedStar_.X, HoldedStar_.Y});
  Run_.SetValue(TControl::camera_pos_h, step.CameraH);
  Run_.SetValue(TControl::camera_pos_v, step.CameraV);
  Run_.SetValue(TControl::GidErrorH, step.ErrorH);
  Run_.SetValue(TControl::GidErrorV, step.ErrorV);
  Guiding.Append(FrameNumber_, step.ErrorH, step.ErrorV, step.CameraH, step.CameraV, !StarHolded_,
                 StarPixels(HoldedStar_.Pixels));
  if (step.HasTruth) Guiding.SetLastTruth(step.TrueH, step.TrueV);
  if (!GuidingOnly_) DrawHoldedView();
}

}  // namespace orvilen
