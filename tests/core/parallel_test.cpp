// Large pictures are drawn in row bands on several cores: every pixel must come out as on one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orvilen/controls.h"
#include "orvilen/parallel.h"
#include "orvilen/raster.h"
#include "orvilen/simulation.h"
#include "simaccess.h"

namespace orvilen {
namespace {

// Runs `draw` once on one core and once on as many as the pool has, and hands both results back.
template <typename TDraw>
std::pair<TRaster, TRaster> OnOneAndOnMany(TDraw draw) {
  const int saved = TParallel::LimitThreads(1);
  TRaster one = draw();
  TParallel::LimitThreads(saved);
  TRaster many = draw();
  return {std::move(one), std::move(many)};
}

void ExpectSamePixels(const TRaster& one, const TRaster& many) {
  ASSERT_EQ(one.Width(), many.Width());
  ASSERT_EQ(one.Height(), many.Height());
  const size_t count = static_cast<size_t>(one.Width()) * static_cast<size_t>(one.Height());
  if (std::memcmp(one.Bits(), many.Bits(), count * sizeof(uint32_t)) == 0) return;
  for (size_t i = 0; i < count; ++i)
    ASSERT_EQ(one.Bits()[i], many.Bits()[i])
        << "pixel (" << i % one.Width() << ", " << i / one.Width() << ")";
}

// Above the size where the bands start, with disks across the bands' edges, flat ellipses that
// are not tabled, disks beyond the table's diameters and ones off the picture.
TEST(ParallelDrawing, SkyAndCopiesAreTheSameOnOneCoreAndOnMany) {
  constexpr int32_t w = 1700, h = 1100;
  std::vector<TEllipseBox> boxes;
  uint32_t state = 7;
  auto next = [&](int32_t lo, int32_t hi) {
    state = state * 1103515245u + 12345u;
    return lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  for (int i = 0; i < 900; ++i) {
    const int32_t x = next(-200, w + 100), y = next(-200, h + 100);
    const int32_t dx = i % 50 == 0 ? next(520, 900) : next(-60, 60);
    const int32_t dy = i % 3 == 0 ? next(-60, 60) : dx;
    boxes.push_back({x, y, x + dx, y + dy, Grey(static_cast<uint8_t>(next(1, 255)))});
  }
  const auto [skyOne, skyMany] = OnOneAndOnMany([&] {
    TRaster sky(w, h, clWhite);
    sky.ClearFillAndEllipses(Grey(200), {1, 1, w, h}, clBlack, boxes);
    return sky;
  });
  ExpectSamePixels(skyOne, skyMany);

  struct TCopy {
    TRect Dest, Source;
  };
  const TCopy copies[] = {
      {{1, 1, 1400, 1000}, {100, 50, 1500, 1051}},   // the camera's shrink by one
      {{0, 0, 1500, 1050}, {-30, -20, 1470, 1030}},  // same size, partly off the sky
      {{-5, 3, 1600, 1090}, {10, 10, 900, 700}},     // an enlargement
      {{0, 0, 1500, 1000}, {0, 0, 1700, 1100}},      // a reduction of more than one
  };
  for (const TCopy& copy : copies) {
    const auto [one, many] = OnOneAndOnMany([&] {
      TRaster camera(1500, 1050, Grey(3));
      camera.CopyRect(copy.Dest, skyOne, copy.Source);
      return camera;
    });
    ExpectSamePixels(one, many);
    const auto [clearedOne, clearedMany] = OnOneAndOnMany([&] {
      TRaster camera(1500, 1050, Grey(3));
      camera.ClearAndCopyRect(Grey(77), copy.Dest, skyOne, copy.Source);
      return camera;
    });
    ExpectSamePixels(clearedOne, clearedMany);
  }
}

// A sky of more than 32 MiB is made row by row and streamed out, only the cache lines under an
// ellipse or an edge of the fill made pixel by pixel: the same pixels as the calls it stands for,
// on one core and on many, wherever the fill's edges fall; likewise a large copy out of it.  A
// row of 3100 pixels starts at another place in its cache line from one row to the next.
TEST(ParallelDrawing, AVeryLargeSkyIsWhatClearFillRectAndEllipseDraw) {
  constexpr int32_t w = 3100, h = 2900;
  std::vector<TEllipseBox> boxes;
  for (int i = 0; i < 300; ++i) {
    const int32_t x = (i * 7919) % (w + 200) - 100, y = (i * 104729) % (h + 200) - 100;
    const int32_t r = 1 + (i * 31) % 90;
    boxes.push_back({x - r, y - r, x + r, y + r + (i % 4 == 0 ? 7 : 0),
                     Grey(static_cast<uint8_t>(1 + i % 250))});
  }
  // A pile of disks on one spot, the larger first: more runs on a stretch of a row than one
  // pass over it takes at once.
  for (int32_t r = 60; r > 0; r -= 3)
    boxes.push_back({1500 - r, 1400 - r, 1500 + r + 1, 1400 + r, Grey(static_cast<uint8_t>(r))});
  auto expectedWith = [&](const TRect& fill) {
    TRaster expected(w, h, clWhite);
    expected.Clear(Grey(200));
    expected.FillRect(fill, clBlack);
    for (const TEllipseBox& b : boxes) expected.Ellipse(b.X1, b.Y1, b.X2, b.Y2, b.Color);
    return expected;
  };
  const TRect fills[] = {
      {1, 1, w, h},                // the sky's
      {37, 5, w - 90, h - 3},      // both edges inside the rows, the rows above and below clear
      {w - 3, 0, w + 40, h},       // a strip at the right edge
      {-10, -10, w + 10, h + 10},  // all of it
      {w + 5, 1, w + 50, h},       // no column of the fill
  };
  for (const TRect& fill : fills) {
    SCOPED_TRACE(testing::Message() << "fill " << fill.Left << ", " << fill.Top << ", "
                                    << fill.Right << ", " << fill.Bottom);
    const TRaster expected = expectedWith(fill);
    const auto [one, many] = OnOneAndOnMany([&] {
      TRaster sky(w, h, clWhite);
      sky.ClearFillAndEllipses(Grey(200), fill, clBlack, boxes);
      return sky;
    });
    ExpectSamePixels(expected, one);
    ExpectSamePixels(expected, many);
  }
  const TRaster expected = expectedWith({1, 1, w, h});

  // A camera's copy of more than 8 MiB out of it also goes around the cache: every pixel as
  // nearest-pixel scaling puts it.
  const TRect dest{1, 1, 2200, 1700}, source{450, 300, 2650, 2000};
  const auto [copyOne, copyMany] = OnOneAndOnMany([&] {
    TRaster camera(2200, 1700, Grey(3));
    camera.ClearAndCopyRect(Grey(77), dest, expected, source);
    return camera;
  });
  TRaster wanted(2200, 1700, Grey(77));
  const int64_t dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
  const int64_t sw = source.Right - source.Left, sh = source.Bottom - source.Top;
  for (int64_t j = 0; j < dh; ++j)
    for (int64_t i = 0; i < dw; ++i)
      wanted.SetPixel(static_cast<int32_t>(dest.Left + i), static_cast<int32_t>(dest.Top + j),
                      expected.Pixel(static_cast<int32_t>(source.Left + i * sw / dw),
                                     static_cast<int32_t>(source.Top + j * sh / dh)));
  ExpectSamePixels(wanted, copyOne);
  ExpectSamePixels(wanted, copyMany);
}

// Whole frames of a large sky, with a held star so that the capture copies too.
TEST(ParallelDrawing, LargeFramesAreTheSameOnOneCoreAndOnMany) {
  auto run = [] {
    TControlTable controls;
    TRecordingTimer timer;
    TSimulation sim(controls, timer, [] { return 99u; });
    controls.SetValue(TControl::cxSpinEdit2, 400);
    controls.SetValue(TControl::cxSpinEdit3, 2400);
    controls.SetValue(TControl::cxSpinEdit4, 1300);
    controls.SetValue(TControl::camera_h, 1300);
    controls.SetValue(TControl::camera_v, 1000);
    controls.SetValue(TControl::camera_pos_h, 300);
    controls.SetValue(TControl::camera_pos_v, 100);
    sim.Start();
    TSimulationTestAccess::Stars(sim).back() = {900, 600, 30, 90};
    controls.SetValue(TControl::hold_h, 601);
    controls.SetValue(TControl::hold_v, 501);
    sim.Frame();
    sim.CaptureAtHoldPoint();
    for (int i = 0; i < 3; ++i) sim.Frame();
    EXPECT_TRUE(sim.StarHolded());
    std::vector<TRaster> images{sim.SkyImage, sim.CameraImage, sim.CaptureFrame(), sim.ObjectImage};
    return images;
  };
  const int saved = TParallel::LimitThreads(1);
  const std::vector<TRaster> one = run();
  TParallel::LimitThreads(saved);
  const std::vector<TRaster> many = run();
  for (size_t i = 0; i < one.size(); ++i) ExpectSamePixels(one[i], many[i]);
}

TEST(ParallelBands, CoverEveryRowOnceAndJoinBeforeReturning) {
  for (const int32_t rows : {1, 2, 7, 33, 1000, 4097}) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
    TParallel::RunBands(rows, int64_t{1} << 30, [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y) seen[static_cast<size_t>(y)].fetch_add(1);
    });
    for (int32_t y = 0; y < rows; ++y) ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << y;
  }
}

// Each band comes with its index among those Bands() counts, and the rows that index starts at:
// scratch made for band i before the call is band i's alone.
TEST(ParallelBands, EachBandComesWithItsOwnIndex) {
  for (const int64_t pixels : {int64_t{1}, int64_t{1} << 30})
    for (const int32_t rows : {1, 2, 7, 33, 1000}) {
      const int bands = TParallel::Bands(rows, pixels);
      std::vector<std::atomic<int>> calls(static_cast<size_t>(bands));
      std::atomic<bool> placed{true};
      TParallel::RunIndexedBands(rows, pixels, [&](int index, int32_t first, int32_t end) {
        if (index < 0 || index >= bands) {
          placed = false;
          return;
        }
        calls[static_cast<size_t>(index)].fetch_add(1);
        placed = placed && first == TParallel::BandStart(rows, bands, index) &&
                 end == TParallel::BandStart(rows, bands, index + 1);
      });
      EXPECT_TRUE(placed) << rows << " rows";
      for (int b = 0; b < bands; ++b)
        EXPECT_LE(calls[static_cast<size_t>(b)].load(), 1) << rows << " rows, band " << b;
    }
}

// A failing band: the caller sees the failure, after every other band has ended.
TEST(ParallelBands, AFailureInABandIsThrownOnTheCallerAfterTheJoin) {
  std::atomic<int> ended{0};
  EXPECT_THROW(TParallel::RunBands(64, int64_t{1} << 30,
                                   [&](int32_t first, int32_t) {
                                     if (first == 0) throw std::runtime_error("band");
                                     ended.fetch_add(1);
                                   }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), TParallel::Bands(64, int64_t{1} << 30) - 1);
  // The pool is free again.
  std::atomic<int> rows{0};
  TParallel::RunBands(64, int64_t{1} << 30,
                      [&](int32_t first, int32_t end) { rows.fetch_add(end - first); });
  EXPECT_EQ(rows.load(), 64);
}

// A call from inside a band, and calls from two threads at once, run in order on their own
// thread instead of waiting for the pool.
TEST(ParallelBands, NestedAndConcurrentCallsFinish) {
  std::atomic<int64_t> rows{0};
  auto job = [&] {
    TParallel::RunBands(50, int64_t{1} << 30, [&](int32_t first, int32_t end) {
      TParallel::RunBands(end - first, int64_t{1} << 30,
                          [&](int32_t a, int32_t b) { rows.fetch_add(b - a); });
    });
  };
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) job();
  });
  for (int i = 0; i < 200; ++i) job();
  other.join();
  EXPECT_EQ(rows.load(), int64_t{50} * 400);
}

}  // namespace
}  // namespace orvilen
