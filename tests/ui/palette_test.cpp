#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <algorithm>

#include "appearance.h"
#include "formfixture.h"
#include "imageview.h"

namespace orvilen {
namespace {

// A theme switch after the window was built, for the whole desktop or for the window alone.
class PaletteChange : public FormTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    QApplication::setPalette(Saved_);
    FormTest::TearDown();
  }

  void Switch(const QColor& accent, const QColor& face) const {
    const bool wholeDesktop = GetParam();
    QPalette palette = wholeDesktop ? QApplication::palette() : Form->palette();
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Button, face);
    if (wholeDesktop)
      QApplication::setPalette(palette);
    else
      Form->setPalette(palette);
    QCoreApplication::processEvents();
  }

  // Every pixel the same, and that one is `color`.
  static bool ShowsOnly(const TRaster& image, TColor color) {
    const uint32_t* first = image.Bits();
    const uint32_t* end = first + static_cast<size_t>(image.Width()) * image.Height();
    return image.Pixel(0, 0) == color &&
           std::all_of(first, end, [first](uint32_t word) { return word == *first; });
  }

 private:
  QPalette Saved_ = QApplication::palette();
};

TEST_P(PaletteChange, TheNextClearTakesTheNewColourAndUndrawnImagesTheNewFace) {
  const QColor accent(12, 200, 34), face(90, 91, 92);
  ASSERT_NE(ToColor(Form->palette().color(QPalette::Active, QPalette::Highlight)), ToColor(accent));
  ASSERT_FALSE(ShowsOnly(Sim().SkyImage, ToColor(face)));

  // Before the first Start every image is the button face alone, and follows it.
  Switch(accent, face);
  for (const TRaster* image : {&Sim().SkyImage, &Sim().CameraImage, &Sim().ObjectImage})
    EXPECT_TRUE(ShowsOnly(*image, ToColor(face)));
  for (const char* name : {"ImageEnView1", "camera", "HoldedView"})
    EXPECT_EQ(Find<TImageView>(name)->Background(), accent) << name;

  // Frames by hand only, and no stars, whose disks could cover the corner pixel.
  Form->SetValue(TControl::cxSpinEdit2, 0);
  Click("cxButton1");
  Click("cxButton2");
  Form->MainTimer1Timer(nullptr);
  EXPECT_EQ(Sim().SkyImage.Pixel(0, 0), ToColor(accent));
  EXPECT_EQ(Sim().CameraImage.Pixel(0, 0), ToColor(accent));

  // A drawn frame stays as it is until the next one clears it in the new colour; the object
  // view, which no guiding has drawn yet, takes the new face.
  const QColor accent2(200, 40, 7), face2(170, 171, 172);
  const TRaster sky = Sim().SkyImage;
  Switch(accent2, face2);
  EXPECT_TRUE(
      std::equal(sky.Bits(), sky.Bits() + sky.Width() * sky.Height(), Sim().SkyImage.Bits()));
  EXPECT_TRUE(ShowsOnly(Sim().ObjectImage, ToColor(face2)));
  Form->MainTimer1Timer(nullptr);
  EXPECT_EQ(Sim().Background(), ToColor(accent2));
  EXPECT_EQ(Sim().SkyImage.Pixel(0, 0), ToColor(accent2));
  EXPECT_EQ(Sim().CameraImage.Pixel(0, 0), ToColor(accent2));
}

INSTANTIATE_TEST_SUITE_P(Window, PaletteChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Desktop" : "WindowOnly"; });

}  // namespace
}  // namespace orvilen
