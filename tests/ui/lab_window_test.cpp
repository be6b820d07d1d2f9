// «Лаборатория»: opened by its key, its values go to the simulation for the next Start, are kept
// with QSettings (the switch itself is not), and the analysis of a run with the lab on shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>

#include "formfixture.h"
#include "heavyframe.h"
#include "lab/labwindow.h"

namespace orvilen {
namespace {

class LabWindowTest : public FormTest {
 protected:
  TLabWindow* Open() {
    QTest::keyClick(Form.get(), Qt::Key_L, Qt::ControlModifier);
    QApplication::processEvents();
    TLabWindow* window = Form->LabWindow();
    EXPECT_NE(window, nullptr);
    return window;
  }
  template <typename T>
  T* In(QWidget* window, const char* name) {
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Replaces a box's text by typing, and commits it with Enter.
  void TypeInto(QDoubleSpinBox* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
    QApplication::processEvents();
  }
};

TEST_F(LabWindowTest, ItsValuesGoToTheNextStartAndAreKept) {
  TLabWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Лаборатория"));
  EXPECT_FALSE(Sim().Lab.Settings.On);

  QTest::mouseClick(In<QCheckBox>(window, "LabOn"), Qt::LeftButton);
  TypeInto(In<QDoubleSpinBox>(window, "Lab_focal_mm"), QStringLiteral("1000"));
  TypeInto(In<QDoubleSpinBox>(window, "Lab_pixel_um"), QStringLiteral("5"));
  TypeInto(In<QDoubleSpinBox>(window, "Lab_seeing_arcsec"), QStringLiteral("1.5"));
  TypeInto(In<QDoubleSpinBox>(window, "Lab_aggressiveness"), QStringLiteral("60"));
  auto* algorithm = In<QComboBox>(window, "LabAlgorithm");
  algorithm->setCurrentIndex(
      algorithm->findData(static_cast<int>(lab::TGuideAlgorithm::Hysteresis)));
  QApplication::processEvents();

  const lab::TLabSettings& s = Sim().Lab.Settings;
  EXPECT_TRUE(s.On);
  EXPECT_EQ(s.Optics.FocalMm, 1000);
  EXPECT_EQ(s.Optics.PixelUm, 5);
  EXPECT_EQ(s.Mount.SeeingArcsec, 1.5);
  EXPECT_EQ(s.Guider.AggressivenessPct, 60);
  EXPECT_EQ(s.Guider.Algorithm, lab::TGuideAlgorithm::Hysteresis);
  EXPECT_FALSE(Sim().Lab.On());  // until the next Start
  EXPECT_EQ(In<QLabel>(window, "LabScale")->text(), QStringLiteral("1.031 ″/пкс"));

  // A run with it: the analysis names the lab's figures.
  Click("cxButton1");
  EXPECT_TRUE(Sim().Lab.On());
  Click("cxButton2");
  window->Refresh();
  EXPECT_TRUE(
      In<QLabel>(window, "LabAnalysis")->text().contains(QStringLiteral("Масштаб: 1.031 ″/пкс")));

  // Closed and opened again: the values come back from the settings, the switch does not.
  window->close();
  QApplication::processEvents();
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(In<QCheckBox>(window, "LabOn")->isChecked());
  EXPECT_EQ(In<QDoubleSpinBox>(window, "Lab_seeing_arcsec")->value(), 1.5);
  EXPECT_EQ(In<QDoubleSpinBox>(window, "Lab_focal_mm")->value(), 1000);
  EXPECT_EQ(window->Settings().Guider.Algorithm, lab::TGuideAlgorithm::Hysteresis);
  EXPECT_FALSE(Sim().Lab.Settings.On);
  window->close();
}

// With frames on the worker: the window reads nothing of the lab while one runs, and a value set
// meanwhile reaches the simulation after it, in its place among the held input.
class LabHeavy : public HeavyFrame {};

TEST_F(LabHeavy, TheWindowWaitsForAFrameOnTheWorker) {
  QTest::keyClick(Form.get(), Qt::Key_L, Qt::ControlModifier);
  TLabWindow* window = Form->LabWindow();
  ASSERT_NE(window, nullptr);
  window->findChild<QCheckBox*>(QStringLiteral("LabOn"))->setChecked(true);
  auto* seeing = window->findChild<QDoubleSpinBox*>(QStringLiteral("Lab_seeing_arcsec"));
  seeing->setValue(0.5);
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  SetBox(TControl::cxSpinEdit5, 0);
  StartWide(3000);
  TSimulation& sim = Sim();
  ASSERT_TRUE(sim.Lab.On());
  sim.DrawSky();
  sim.DrawCamera();
  ASSERT_TRUE(HoldFirstCameraStar());
  ASSERT_TRUE(Runner().NextFrameHeavy());
  // A text no refresh writes: the window's own timer may have refreshed it already on a slow
  // machine, with figures that one more frame need not change.
  auto* analysis = window->findChild<QLabel*>(QStringLiteral("LabAnalysis"));
  analysis->setText(QStringLiteral("not read"));
  const QString before = analysis->text();

  Form->FrameTick();
  ASSERT_TRUE(Runner().Running());
  window->Refresh();  // reads nothing now
  seeing->setValue(1.25);
  EXPECT_EQ(analysis->text(), before);
  ASSERT_TRUE(WaitForFrameEnd());
  QApplication::processEvents();
  EXPECT_EQ(sim.Lab.Settings.Mount.SeeingArcsec, 1.25);
  EXPECT_EQ(sim.Lab.RunSettings().Mount.SeeingArcsec, 0.5);  // the run keeps its Start's
  EXPECT_EQ(sim.Lab.Frames().size(), 1u);
  window->Refresh();
  // Read now: the run's frame time, 1 s at a rate of 1.
  EXPECT_NE(analysis->text(), before);
  EXPECT_TRUE(analysis->text().contains(QStringLiteral("Время кадра: 1.000 с")))
      << analysis->text().toStdString();
  window->close();
}

}  // namespace
}  // namespace orvilen
