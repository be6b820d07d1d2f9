// The picture a view shows, made and asked without any widget: the pixels each device pixel
// shows, the changes it follows, and which image pixel a device pixel names.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <random>
#include <vector>

#include "viewpicture.h"
#include "viewrasters.h"

namespace orvilen {
namespace {

// Axes of a `width` x `height` image at `zoom` per cent on a client of `client` pixels, scrolled
// by `scroll`, at `scale` device pixels per pixel.
TViewAxes AxesFor(int width, int height, double zoom, QSize client, QPoint scroll, double scale) {
  return {TViewAxis::Make(width, zoom, client.width(), scroll.x(), scale),
          TViewAxis::Make(height, zoom, client.height(), scroll.y(), scale), scale};
}

// Each device pixel of the picture shows the colour of the image pixel it names, and that pixel
// lies in the block of image pixels the device pixel covers.
void ExpectShowsWhatItNames(const TViewPicture& picture, const TRaster& raster) {
  const QImage& image = picture.Image();
  const TViewAxes& axes = picture.Axes();
  ASSERT_FALSE(image.isNull());
  for (int j = 0; j < image.height(); ++j)
    for (int i = 0; i < image.width(); ++i) {
      const int dx = axes.X.DeviceOffset + i, dy = axes.Y.DeviceOffset + j;
      const QPoint named = picture.ImagePixel(dx, dy);
      ASSERT_TRUE(raster.Contains(named.x(), named.y())) << i << "," << j;
      ASSERT_EQ(image.pixel(i, j), ToPixel(raster.Pixel(named.x(), named.y()))) << i << "," << j;
      // The block: from the first column the axis names here up to the next device pixel's.
      const int column = axes.X.ToImage(dx), row = axes.Y.ToImage(dy);
      ASSERT_GE(named.x(), column);
      ASSERT_GE(named.y(), row);
      if (i + 1 < image.width()) {
        ASSERT_LT(named.x(), std::max(column + 1, axes.X.ToImage(dx + 1)));
      }
      if (j + 1 < image.height()) {
        ASSERT_LT(named.y(), std::max(row + 1, axes.Y.ToImage(dy + 1)));
      }
    }
}

TEST(ViewPicture, ReductionShowsTheBrightestPixelOfEachBlockAndNamesIt) {
  for (const TBrightestCase& c : BrightestCases()) {
    SCOPED_TRACE(c.name);
    TRaster raster(4, 2, clBlack);
    for (int k = 0; k < 4; ++k) raster.SetPixel(2 + k % 2, k / 2, c.block[k]);
    TViewPicture picture;
    picture.Build(raster, AxesFor(4, 2, 50, {2, 1}, {}, 1));
    ASSERT_EQ(picture.Image().size(), QSize(2, 1));
    EXPECT_EQ(picture.Image().pixel(1, 0), ToPixel(c.block[c.chosen]));
    EXPECT_EQ(picture.ImagePixel(1, 0), QPoint(2 + c.chosen % 2, c.chosen / 2));
    EXPECT_EQ(picture.ImagePixel(0, 0), QPoint(0, 0)) << "the black block names its first pixel";
  }
}

// Reductions of every kind, narrow and wide, tabled and not, on one core or several.
TEST(ViewPicture, EveryDevicePixelShowsThePixelItNames) {
  struct TCase {
    const char* name;
    QSize image;
    double zoom;
    QSize client;
    QPoint scroll;
    double scale;
  };
  const TCase cases[] = {
      {"fit reduced", {200, 150}, 45, {90, 68}, {}, 1},
      {"reduced at 2", {201, 149}, 33, {70, 50}, {}, 2},
      {"reduced at 1.5", {300, 250}, 25, {70, 60}, {9, 13}, 1.5},
      {"columns only", {640, 48}, 28, {181, 183}, {}, 3},
      {"one to one at 2", {60, 50}, 100, {40, 30}, {7, 5}, 2},
      {"enlarged at 1.5", {60, 50}, 300, {100, 80}, {37, 21}, 1.5},
      {"wide, many bands", {5000, 1200}, 10, {500, 120}, {}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRaster raster = Speckled(c.image.width(), c.image.height(), 11);
    TViewPicture picture;
    picture.Build(raster,
                  AxesFor(c.image.width(), c.image.height(), c.zoom, c.client, c.scroll, c.scale));
    ExpectShowsWhatItNames(picture, raster);
  }
}

// Changes noted by the raster, made again alone, give the picture a whole build gives.
TEST(ViewPicture, FollowingTheChangesEqualsAWholeBuild) {
  struct TCase {
    const char* name;
    double zoom;
    double scale;
  };
  const TCase cases[] = {{"reduced", 30, 1},
                         {"reduced at 2", 30, 2},
                         {"one to one", 100, 1},
                         {"enlarged at 1.5", 250, 1.5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRaster raster = Speckled(400, 300, 5);
    const TViewAxes axes = AxesFor(400, 300, c.zoom, {150, 110}, {20, 30}, c.scale);
    TViewPicture followed;
    followed.Update(&raster, axes, true);
    std::mt19937 random(17);
    for (int step = 0; step < 40; ++step) {
      // A disk's box moved and a long side of an outline, as a frame changes them.
      const uint64_t from = raster.Version();
      const int x = static_cast<int>(random() % 420) - 10,
                y = static_cast<int>(random() % 320) - 10;
      const TRect rects[] = {{x, y, x + 5, y + 4}, {0, y, 400, y + 1}};
      raster.FillRect(rects[0], static_cast<TColor>(random() & 0x7F7F7F));
      raster.FillRect(rects[1], static_cast<TColor>(random() & 0x7F7F7F));
      raster.NoteChanges(from, rects);
      const TViewPicture::TMade made = followed.Update(&raster, axes, true);
      ASSERT_FALSE(made.Whole) << "step " << step << ": the changes alone";
      TViewPicture whole;
      whole.Build(raster, axes);
      ASSERT_EQ(followed.Image(), whole.Image()) << "step " << step;
      const TViewAxes& a = whole.Axes();
      for (int j = 0; j < whole.Image().height(); ++j)
        for (int i = 0; i < whole.Image().width(); ++i)
          ASSERT_EQ(followed.ImagePixel(a.X.DeviceOffset + i, a.Y.DeviceOffset + j),
                    whole.ImagePixel(a.X.DeviceOffset + i, a.Y.DeviceOffset + j))
              << "step " << step << " device " << i << "," << j;
    }
    // A write that notes nothing is followed by a whole build; one not asked for, not at all.
    raster.SetPixel(3, 3, clWhite);
    EXPECT_FALSE(followed.Update(&raster, axes, false).Whole) << "not asked for";
    EXPECT_TRUE(followed.Update(&raster, axes, true).Whole);
  }
}

// The device pixel under a pointer, at any scale, names the image pixel the picture shows in it,
// also on the last device pixel of an image pixel on the right and at the bottom; past the
// picture the axes go on linearly.
TEST(ViewPicture, ThePointedDevicePixelNamesThePixelShownThere) {
  for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
    for (const double zoom : {100.0, 28.0, 300.0}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " zoom " << zoom);
      const TRaster raster = Speckled(120, 90, 3);
      TViewPicture picture;
      // Centred where the image is the smaller, scrolled where it is the larger.
      picture.Build(raster, AxesFor(120, 90, zoom, {200, 70}, {0, 13}, scale));
      const QImage& image = picture.Image();
      const TViewAxes& axes = picture.Axes();
      for (int dy = 0; dy < axes.Y.DeviceClient; ++dy)
        for (int dx = 0; dx < axes.X.DeviceClient; ++dx) {
          // The positions the window system reports in that device pixel: its corner, and the
          // next corner less a little.
          for (const double within : {0.0, 0.999}) {
            const QPointF at((dx + within) / scale, (dy + within) / scale);
            ASSERT_EQ(DevicePixel(at.x(), scale), dx) << at.x();
            ASSERT_EQ(DevicePixel(at.y(), scale), dy) << at.y();
          }
          const int i = dx - axes.X.DeviceOffset, j = dy - axes.Y.DeviceOffset;
          const QPoint named = picture.ImagePixel(dx, dy);
          if (image.valid(i, j)) {
            ASSERT_EQ(image.pixel(i, j), ToPixel(raster.Pixel(named.x(), named.y())))
                << "device " << dx << "," << dy;
            if (zoom * scale >= 100) {
              // One image pixel over several device pixels: exactly the one repeated there.
              ASSERT_EQ(named.x(),
                        (i + axes.X.DeviceScroll) * 100 / static_cast<int>(zoom * scale));
              ASSERT_EQ(named.y(),
                        (j + axes.Y.DeviceScroll) * 100 / static_cast<int>(zoom * scale));
            }
          } else if (i >= image.width()) {
            ASSERT_GE(named.x(), 120) << "right of the picture";
          } else if (i < 0) {
            ASSERT_LE(named.x(), 0) << "left of the picture";
          }
        }
    }
  }
  // At 2 and 100 %, the positions 131.0 and 131.5 lie on device columns 262 and 263, which both
  // show column 131; 132.0 is on the next.
  const TRaster raster = Speckled(640, 480, 9);
  TViewPicture picture;
  picture.Build(raster, AxesFor(640, 480, 100, {181, 183}, {0, 0}, 2));
  EXPECT_EQ(picture.ImagePixel(DevicePixel(65.5, 2), 0).x(), 65);
  EXPECT_EQ(picture.ImagePixel(DevicePixel(131.0, 2), 0).x(), 131);
  EXPECT_EQ(picture.ImagePixel(DevicePixel(131.5, 2), 0).x(), 131);
  EXPECT_EQ(picture.ImagePixel(DevicePixel(132.0, 2), 0).x(), 132);
}

// A picture made ahead on the worker shows the raster only at the version it was made from: one
// drawn into after Make is not the picture the view may adopt.
TEST(ViewPicture, APictureMadeAheadShowsOnlyTheVersionItWasMadeFrom) {
  TRaster raster(300, 200, clBlack);
  raster.FillRect({10, 10, 40, 30}, Grey(120));
  const TViewAxes axes = AxesFor(300, 200, 50, {150, 100}, {0, 0}, 1);
  TViewPicture current;
  current.Update(&raster, axes, true);
  raster.FillRect({100, 50, 140, 90}, Grey(200));  // what the job drew
  TPictureAhead::TPlan plan;
  plan.Raster = &raster;
  plan.Current = &current;
  plan.ImageWidth = 300;
  plan.ImageHeight = 200;
  plan.Axes = axes;
  TPictureAhead ahead(plan);
  ahead.Make();
  ASSERT_TRUE(ahead.Made());
  EXPECT_TRUE(ahead.Picture().Shows(&raster, ahead.NextAxes()));
  EXPECT_FALSE(current.Shows(&raster, axes));  // the picture before the job is stale
  raster.SetPixel(1, 1, clBlack);  // drawn after the picture was made, even in the same colour
  EXPECT_FALSE(ahead.Picture().Shows(&raster, ahead.NextAxes()));
}

}  // namespace
}  // namespace orvilen
