/*
 * Changes the highlight colour after the form is built, once for the whole application and once
 * for the form alone, with a frame drawn by hand before and after. The sky picture must keep its
 * old colour until the second frame, which clears the pictures and sets the views' backgrounds to
 * the new one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "appearance.h"
#include "formfixture.h"
#include "imageview.h"

namespace orvilen {
namespace {

// A theme switch after the window was built: the next clear takes the new colour.
class PaletteChange : public FormTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The application palette outlives the test, so the one saved at construction is put back for
  // the tests that follow.
  void TearDown() override {
    QApplication::setPalette(Saved_);
    FormTest::TearDown();
  }

 private:
  QPalette Saved_ = QApplication::palette();
};

TEST_P(PaletteChange, TheNextClearTakesTheDesktopsNewColour) {
  const bool wholeApplication = GetParam();
  const QColor accent(12, 200, 34);
  // If the desktop already used this accent, the checks below would pass without any change.
  ASSERT_NE(ToColor(Form->palette().color(QPalette::Active, QPalette::Highlight)), ToColor(accent));
  // Frames by hand only.
  Click("cxButton1");
  Click("cxButton2");
  Form->MainTimer1Timer(nullptr);
  const TColor before = Sim().SkyImage.Pixel(0, 0);

  QPalette palette = wholeApplication ? QApplication::palette() : Form->palette();
  palette.setColor(QPalette::Highlight, accent);
  if (wholeApplication)
    QApplication::setPalette(palette);
  else
    Form->setPalette(palette);
  QCoreApplication::processEvents();
  // Nothing is drawn until the next frame.
  EXPECT_EQ(Sim().SkyImage.Pixel(0, 0), before);

  Form->MainTimer1Timer(nullptr);
  EXPECT_EQ(Sim().Background, ToColor(accent));
  EXPECT_EQ(Sim().SkyImage.Pixel(0, 0), ToColor(accent));
  EXPECT_EQ(Sim().CameraImage.Pixel(0, 0), ToColor(accent));
  for (const char* name : {"ImageEnView1", "camera", "HoldedView"})
    EXPECT_EQ(Find<TImageView>(name)->Background(), accent) << name;
}

INSTANTIATE_TEST_SUITE_P(Window, PaletteChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Desktop" : "WindowOnly"; });

}  // namespace
}  // namespace orvilen
