#pragma once

#include <cstdint>
#include <string>

#include "orvilen/controls.h"
#include "orvilen/simulation.h"

namespace orvilen::bench {

// The sizes of one measured frame.
struct TScenario {
  const char* Name;
  int32_t SkyWidth, SkyHeight, Stars;
  int32_t CameraWidth, CameraHeight;
  // The hold point on the camera-field outline, so that every capture grows over the whole
  // capture frame.
  bool Growth;
};

inline constexpr TScenario kDefault{"default", 1000, 800, 50, 640, 480, false};
inline constexpr TScenario kLarge{"large", 8000, 6000, 2000, 2000, 1500, false};
inline constexpr TScenario kGrowth{"growth", 1000, 800, 50, 640, 480, true};

// A pixel inside a star disk of the capture frame just grabbed (the pixels up to `reach` away
// along its row and column of the same grey), away from the frame's edges and not of the camera
// outline's colour, nearest to the frame's middle.  False when there is none.  A larger reach
// picks a larger star, which jittering stars do not shake off at once.
bool StarPixel(TSimulation& sim, TPoint* at, int32_t reach = 1);

// A started run with a star held: fixed clock, speed 0 so that the held star stays put, the
// default flicker.  Setup returns false with the reason when no star could be held.
class TRun {
 public:
  TRun() : Sim(Controls, Timer, [] { return 0x2468ACEu; }) {}
  bool Setup(const TScenario& scenario, std::string* why);
  // Whether the held object is still the one set up: held, and for growth the whole frame.
  bool StillHeld(std::string* why) const;

  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim;
  TScenario Scenario{};
};

}  // namespace orvilen::bench
