// What a frame asks of the heap.  The global allocation functions of this test binary count while
// a TCounting is alive; everything else passes straight to malloc.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "orvilen/simulation.h"
#include "orvilen/stars.h"
#include "simaccess.h"

namespace {

bool gCounting = false;
size_t gAllocations = 0;
size_t gBytes = 0;

void* Allocate(std::size_t size, std::size_t alignment) {
  if (gCounting) {
    ++gAllocations;
    gBytes += size;
  }
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size ? size : 1);
  } else {
    p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

struct TCounting {
  TCounting() {
    gAllocations = 0;
    gBytes = 0;
    gCounting = true;
  }
  ~TCounting() { gCounting = false; }
  TCounting(const TCounting&) = delete;
  TCounting& operator=(const TCounting&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size, 0);
}
void* operator new[](std::size_t size) {
  return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace orvilen {
namespace {

TEST(Allocation, TheCounterSeesAnAllocation) {
  std::vector<int>* v = nullptr;
  {
    const TCounting counting;
    v = new std::vector<int>(100);
  }
  EXPECT_EQ(gAllocations, 2u);
  EXPECT_GE(gBytes, 400u);
  delete v;
}

TEST(Allocation, MovingTheStarsAllocatesNothing) {
  TRandom random;
  TStars stars;
  GenerateStars(stars, 1000, random, 1000, 800);
  {
    const TCounting counting;
    MoveStars(stars, 5, 20, random, 1000, 800);
  }
  EXPECT_EQ(gAllocations, 0u);

  TControlTable controls;
  TRecordingTimer timer;
  TSimulation sim(controls, timer, [] { return 5u; });
  sim.Start();
  {
    const TCounting counting;
    sim.MoveStars();
  }
  EXPECT_EQ(gAllocations, 0u);
}

class DefaultRun : public testing::Test {
 protected:
  TControlTable Controls;
  TRecordingTimer Timer;
  TSimulation Sim{Controls, Timer, [] { return 20240u; }};

  // The heap traffic of one frame.
  void CountedFrame() {
    const TCounting counting;
    Sim.Frame();
  }
  size_t TemplateRows() const { return Sim.HoldedStar().Pixels.size(); }
  size_t TemplateCells() const {
    return Sim.HoldedStar().Pixels.empty() ? 0 : Sim.HoldedStar().Pixels[0].size();
  }
};

TEST_F(DefaultRun, AFrameWithoutAnObjectAllocatesNothing) {
  Sim.Start();
  Sim.Frame();
  CountedFrame();
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gBytes, 0u);
}

TEST_F(DefaultRun, AFrameWithAHeldStarAllocatesOnlyTheTemplate) {
  Sim.Start();
  TSimulationTestAccess::Stars(Sim).back() = {300, 200, 8,
                                              128};  // drawn last, so whole, under the hold point
  Controls.SetValue(TControl::hold_h, 300);
  Controls.SetValue(TControl::hold_v, 200);
  Sim.Frame();
  Sim.CaptureAtHoldPoint();
  ASSERT_TRUE(Sim.StarHolded());
  Sim.Frame();  // the object view takes the template's size
  ASSERT_TRUE(Sim.StarHolded());

  const size_t rows = TemplateRows(), cells = TemplateCells();
  CountedFrame();
  ASSERT_TRUE(Sim.StarHolded());
  ASSERT_EQ(TemplateRows(), rows);
  ASSERT_EQ(TemplateCells(), cells);
  // The rows, the list of rows and one row to copy them from at most.
  EXPECT_LE(gAllocations, rows + 2);
  EXPECT_LE(gBytes, (rows + 1) * cells * sizeof(TColor) + rows * sizeof(std::vector<TColor>));

  // A larger star: a larger template, and the object view grows with it.
  TSimulationTestAccess::Stars(Sim).back().Radius = 12;
  Sim.Frame();  // draws the larger disk; the guiding step sees it in the same frame
  ASSERT_TRUE(Sim.StarHolded());
  const size_t bigRows = TemplateRows(), bigCells = TemplateCells();
  ASSERT_GT(bigRows, rows);
  TSimulationTestAccess::Stars(Sim).back().Radius = 16;
  CountedFrame();
  ASSERT_TRUE(Sim.StarHolded());
  const size_t newRows = TemplateRows(), newCells = TemplateCells();
  ASSERT_GT(newRows, bigRows);
  ASSERT_GT(newCells, bigCells);
  // The object view's new pixels and whatever scratch its resampling keeps are its own; what is
  // ruled out is anything of the size of the sky, the camera view or the capture frame.
  const size_t viewBytes = (newRows - 1) * (newCells - 1) * sizeof(uint32_t);
  EXPECT_LE(gBytes, (newRows + 1) * newCells * sizeof(TColor) +
                        newRows * sizeof(std::vector<TColor>) + 4 * viewBytes + 4096);
}

}  // namespace
}  // namespace orvilen
