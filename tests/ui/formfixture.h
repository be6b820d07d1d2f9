#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "mainform.h"
#include "spinedit.h"

namespace orvilen {

// The real main window, shown and active, as the user meets it.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = std::make_unique<TMainForm>();
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  template <typename T>
  T* Find(const char* name) const {
    T* widget = Form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  TSpinEdit* Box(TControl control) const { return Form->Box(control); }
  TSimulation& Sim() const { return Form->Simulation(); }

  // Clicks into the box and replaces its text by typing, leaving the box focused and edited.
  void Type(TControl control, const QString& text) const {
    TSpinEdit* box = Box(control);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 3, box->height() / 2));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }

  // Captures the first star the camera image shows, scanning every other pixel from the top left
  // past the background row and column and the blue marker; whether one was held.
  bool HoldFirstCameraStar() const {
    TSimulation& sim = Sim();
    for (int32_t y = 1; y < sim.CameraImage.Height() && !sim.StarHolded(); y += 2)
      for (int32_t x = 1; x < sim.CameraImage.Width() && !sim.StarHolded(); x += 2) {
        const TColor c = sim.CameraImage.Pixel(x, y);
        if (c != clBlack && c != clBlue) sim.CaptureAt({x, y});
      }
    return sim.StarHolded();
  }

  void Click(const char* name) const {
    auto* widget = Find<QWidget>(name);
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  std::unique_ptr<TMainForm> Form;
};

}  // namespace orvilen
