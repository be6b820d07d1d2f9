#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include "orvilen/appicon.h"

namespace {

// The icon is drawn from its SVG at both ends of the sizes a desktop asks for: at 16 it is a
// task-bar glyph, at 256 a launcher tile.  A missing resource or SVG plugin gives a null icon or
// an empty picture, either of which would leave the window without an icon.
class AppIconSize : public testing::TestWithParam<int> {};

TEST_P(AppIconSize, RendersOpaqueCentreOnTransparentCorners) {
  const int size = GetParam();
  const QIcon icon = orvilen::AppIcon();
  ASSERT_FALSE(icon.isNull());

  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(size, size));

  // Rounded tile: the corners stay clear, the tile is solid just inside its edges.
  const int inside = size / 16;
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
  EXPECT_EQ(qAlpha(image.pixel(size / 2 - 1, inside)), 255);
  EXPECT_EQ(qAlpha(image.pixel(inside, size / 2 - 1)), 255);

  // A white star at the centre, dark sky between it and the cross-hair's ring.
  const QRgb centre = image.pixel(size / 2, size / 2);
  const QRgb sky = image.pixel(size * 5 / 8, size * 3 / 8);
  EXPECT_GT(qGray(centre), 200);
  EXPECT_LT(qGray(sky), 80);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AppIconSize, testing::Values(16, 256));

}  // namespace

int main(int argc, char** argv) {
  // Discovery runs the binary without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
