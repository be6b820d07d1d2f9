#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <vector>

#include "formfixture.h"
#include "framerunner.h"
#include "imageview.h"

namespace orvilen {

// The real window with heavy frames: fields whose frames and Starts go to the worker.
class HeavyFrame : public FormTest {
 protected:
  TFrameRunner& Runner() const { return Form->FrameRunner(); }

  void SetBox(TControl control, int64_t value) const { Box(control)->SetValue(value); }

  // Start, clicked, and its end, when it is heavy enough for the worker.
  void StartAndWait() const {
    Click("cxButton1");
    ASSERT_TRUE(WaitForFrameEnd());
  }

  // A field whose frame takes far longer than any test waits: two million stars on a sky whose
  // disks are up to 400 pixels across.
  void StartEndless() const {
    SetBox(TControl::cxSpinEdit2, 2000000);
    SetBox(TControl::cxSpinEdit3, 20000);
    SetBox(TControl::cxSpinEdit4, 2000);
    SetBox(TControl::cxSpinEdit1, 1);  // no tick of its own while the test runs
    StartAndWait();
    ASSERT_TRUE(Form->FrameTimer().Enabled());
    ASSERT_TRUE(Runner().NextFrameHeavy());
  }

  // A field whose frames are heavy but short: `stars` on a sky of 4200 x 4000, no tick of its own.
  void StartWide(int64_t stars) const {
    SetBox(TControl::cxSpinEdit2, stars);
    SetBox(TControl::cxSpinEdit3, 4200);
    SetBox(TControl::cxSpinEdit4, 4000);
    SetBox(TControl::cxSpinEdit1, 1);
    StartAndWait();
  }

  // Lets the event loop run until `done` or the frame's end; whether `done` came first.
  bool RunUntil(const std::function<bool()>& done) const {
    QSignalSpy ended(&Form->FrameRunner(), &TFrameRunner::WorkerFrameEnded);
    for (int i = 0; i < 60000 && ended.isEmpty(); ++i) {
      if (done()) return true;
      QTest::qWait(1);
    }
    return done();
  }

  // Until the runner has nothing on the worker, a Start that the waiting input made included.
  bool WaitForFrameEnd() const {
    return QTest::qWaitFor([this] { return !Runner().Running(); }, 120000);
  }

  std::vector<TImageView*> Views() const {
    return {Find<TImageView>("ImageEnView1"), Find<TImageView>("camera"),
            Find<TImageView>("HoldedView")};
  }
};

}  // namespace orvilen
