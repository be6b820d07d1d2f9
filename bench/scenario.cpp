#include "scenario.h"

namespace orvilen::bench {
bool StarPixel(TSimulation& sim, TPoint* at) {
  sim.GrabCameraFrame();
  const TRaster& frame = sim.CaptureFrame;
  // Frame pixel (1, 1) is the field's corner on the sky, where the outline runs.
  const TColor outline = frame.Pixel(1, 1);
  int64_t best = -1;
  for (int32_t y = 3; y + 3 < frame.Height(); ++y)
    for (int32_t x = 3; x + 3 < frame.Width(); ++x) {
      const TColor c = frame.Pixel(x, y);
      if (c == clBlack || c == clWhite || c == outline) continue;
      if (frame.Pixel(x - 1, y) != c || frame.Pixel(x + 1, y) != c || frame.Pixel(x, y - 1) != c ||
          frame.Pixel(x, y + 1) != c)
        continue;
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
  Sim.FormCreate();
  Sim.Start();
  if (scenario.Growth) {
    // The re-capture looks at the middle of the whole frame, so the last star, whose colour the
    // outline takes, covers the middle and touches the outline's top row: every capture then
    // grows from it over the whole frame, frame after frame.
    TStar& star = Sim.Stars.back();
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
  if (!Sim.StarHolded) {
    *why = "the held star was lost";
    return false;
  }
  if (Scenario.Growth &&
      (Sim.HoldedStar.Pixels.size() != static_cast<size_t>(Scenario.CameraHeight) + 1 ||
       Sim.HoldedStar.Pixels[0].size() != static_cast<size_t>(Scenario.CameraWidth) + 1)) {
    *why = "the capture no longer grows over the whole frame";
    return false;
  }
  if (!Scenario.Growth &&
      Sim.HoldedStar.Pixels.size() * 4 > static_cast<size_t>(Scenario.CameraHeight)) {
    *why = "the held object is not a single star";
    return false;
  }
  return true;
}

}  // namespace orvilen::bench
