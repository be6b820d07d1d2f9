#pragma once

#include <cstdint>

#include "orvilen/simulation.h"

namespace orvilen {

// A run's state set up directly, as a test, a benchmark or a fuzz target needs a scenario that
// Start and the frames would take long to reach, or a second run that goes on from the state of
// a first.
struct TSimulationTestAccess {
  static TStars& Stars(TSimulation& sim) { return sim.Stars_; }
  static THoldedStar& HoldedStar(TSimulation& sim) { return sim.HoldedStar_; }
  static int32_t& SkyWidth(TSimulation& sim) { return sim.SkyWidth_; }
  static int32_t& SkyHeight(TSimulation& sim) { return sim.SkyHeight_; }
  static bool& StarHolded(TSimulation& sim) { return sim.StarHolded_; }
  static TRandom& Random(TSimulation& sim) { return sim.Random_; }
  static int64_t& FrameNumber(TSimulation& sim) { return sim.FrameNumber_; }
  static TRaster& CaptureFrame(TSimulation& sim) { return sim.CaptureFrame_; }

  // A second run that goes on from where `from` stands: its stars, held star, sky, generator,
  // images and background.
  static void CopyRun(const TSimulation& from, TSimulation& to) {
    to.Stars_ = from.Stars_;
    to.HoldedStar_ = from.HoldedStar_;
    to.StarHolded_ = from.StarHolded_;
    to.SkyWidth_ = from.SkyWidth_;
    to.SkyHeight_ = from.SkyHeight_;
    to.Random_ = from.Random_;
    to.SkyImage = from.SkyImage;
    to.CameraImage = from.CameraImage;
    to.ObjectImage = from.ObjectImage;
    to.SetBackground(from.Background());
  }
};

}  // namespace orvilen
