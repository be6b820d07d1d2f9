#include "scenario.h"
#include "../tests/core/simaccess.h"

#include <algorithm>

namespace orvilen::bench {
bool StarPixel(TSimulation& sim, TPoint* at, int32_t reach) {
  sim.GrabCameraFrame();
  const TRaster& frame = sim.CaptureFrame();
  // Frame pixel (1, 1) is the field's corner on the sky, where the outline runs.
  const TColor outline = frame.Pixel(1, 1);
  const int32_t margin = std::max(3, reach + 2);
  int64_t best = -1;
  for (int32_t y = margin; y + margin < frame.Height(); ++y)
    for (int32_t x = margin; x + margin < frame.Width(); ++x) {
      const TColor c = frame.Pixel(x, y);
      if (c == clBlack || c == clWhite || c == outline) continue;
      bool inside = true;
      for (int32_t d = 1; d <= reach && inside; ++d)
        inside = frame.Pixel(x - d, y) == c && frame.Pixel(x + d, y) == c &&
                 frame.Pixel(x, y - d) == c && frame.Pixel(x, y + d) == c;
      if (!inside) continue;
      const int64_t dx = x - frame.Width() / 2, dy = y - frame.Height() / 2;
      const int64_t distance = dx * dx + dy * dy;
      if (best < 0 || distance < best) best = distance, *at = {x, y};
    }
  return best >= 0;
}

bool TRun::Setup(const TScenario& scenario, std::string* why) {
  Scenario = scenario;
  Controls.SetValue(TControl::cxSpinEdit2, scenario.Stars);
  Controls.SetValue(TControl::cxSpinEdit3, scenario.SkyWidth);
  Controls.SetValue(TControl::cxSpinEdit4, scenario.SkyHeight);
  Controls.SetValue(TControl::cxSpinEdit5, 0);
  Controls.SetValue(TControl::camera_h, scenario.CameraWidth);
  Controls.SetValue(TControl::camera_v, scenario.CameraHeight);
  Sim.Start();
  if (scenario.Growth) {
    // The re-capture looks at the middle of the whole frame, so the last star, whose colour the
    // outline takes, covers the middle and touches the outline's top row: every capture then
    // grows from it over the whole frame, frame after frame.
    TStar& star = TSimulationTestAccess::Stars(Sim).back();
    const int32_t left = Committed(Controls, TControl::camera_pos_h);
    const int32_t top = Committed(Controls, TControl::camera_pos_v);
    star.Radius = scenario.CameraHeight / 4 + 2;
    star.X = left + scenario.CameraWidth / 2;
    star.Y = top + star.Radius;
  }
  Sim.Frame();
  TPoint hold{1, 1};  // on the outline
  if (!scenario.Growth && !StarPixel(Sim, &hold)) {
    *why = "no star inside the camera field";
    return false;
  }
  Controls.SetValue(TControl::hold_h, hold.X);
  Controls.SetValue(TControl::hold_v, hold.Y);
  Sim.CaptureAtHoldPoint();
  for (int i = 0; i < 3; ++i) Sim.Frame();
  return StillHeld(why);
}

bool TRun::StillHeld(std::string* why) const {
  if (!Sim.StarHolded()) {
    *why = "the held star was lost";
    return false;
  }
  if (Scenario.Growth &&
      (Sim.HoldedStar().Pixels.size() != static_cast<size_t>(Scenario.CameraHeight) + 1 ||
       Sim.HoldedStar().Pixels[0].size() != static_cast<size_t>(Scenario.CameraWidth) + 1)) {
    *why = "the capture no longer grows over the whole frame";
    return false;
  }
  if (!Scenario.Growth &&
      Sim.HoldedStar().Pixels.size() * 4 > static_cast<size_t>(Scenario.CameraHeight)) {
    *why = "the held object is not a single star";
    return false;
  }
  return true;
}

}  // namespace orvilen::bench
