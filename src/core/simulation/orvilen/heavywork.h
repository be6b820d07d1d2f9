#pragma once

#include <cstdint>

#include "orvilen/controls.h"

namespace orvilen {

// What decides whether a frame or a Start runs on the window's thread or on a worker: an estimate
// made before it runs, in the units of TSimulation::FrameWork (pixels written and stars moved,
// about), not the time the last one took, so that the same settings always run the same way.

// Frames from this much work on go to the worker: some 3 ms of a frame drawn row by row, up to
// 20 ms of one drawn star by star, which costs more a star than the estimate says.  The default
// settings come to a sixth of it.
inline constexpr uint64_t kHeavyWork = uint64_t{1} << 23;

// A Start runs once, not at every tick, so it stays on the window's thread up to some 25 ms.
inline constexpr uint64_t kHeavyStart = kHeavyWork * 8;

// About how much work a Start with these boxes does: measured, a star made costs some 64 units
// (four draws and its store, the field's fresh memory included) and a pixel of the sky and camera
// images it sizes some 8.  The boxes are read as Start reads them; one that Start cannot read
// counts nothing, since such a Start fails before it gets that far.
uint64_t StartWork(const TControls& controls);

inline bool HeavyFrame(uint64_t frameWork) {
  return frameWork >= kHeavyWork;
}
inline bool HeavyStart(uint64_t startWork) {
  return startWork >= kHeavyStart;
}

}  // namespace orvilen
