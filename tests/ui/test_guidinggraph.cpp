// The guiding graph: how it opens from the main window, what its charts and figures show of the
// record, and its clear and save buttons.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "boxwatch.h"
#include "formfixture.h"
#include "framerunner.h"
#include "guidinggraph.h"

namespace orvilen {
namespace {

// Closing a graph only posts its deletion, while the tests look for its absence right after. A
// null receiver delivers the pending DeferredDelete events of all objects at once, without a
// return to the event loop.
void DeleteClosed() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Graph : public FormTest {
 protected:
  TGuidingRecord& Record() const { return Sim().Guiding; }
  // Goes through the shortcut, as a user would, and then asks the form for the window. The check
  // is an EXPECT because gtest's ASSERT macros need a function returning void, so the tests assert
  // the result themselves.
  TGuidingGraph* Open() {
    QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier);
    TGuidingGraph* graph = Form->GuidingGraph();
    EXPECT_NE(graph, nullptr);
    return graph;
  }
  // Finds a child by both its type and its object name, so renaming a widget in the graph fails
  // here with the name in the message.
  template <typename T>
  T* In(TGuidingGraph* graph, const char* name) const {
    T* widget = graph->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Text(TGuidingGraph* graph, const char* name) const {
    return In<QLabel>(graph, name)->text();
  }
  // Delivers deletions still pending at the end of a test while the fixture and its form exist.
  void TearDown() override { DeleteClosed(); }
};

TEST_F(Graph, CtrlGOpensOneWindowAtATimeAsOftenAsAsked) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Form->GuidingGraph(), nullptr);
    TGuidingGraph* graph = Open();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->isVisible());
    EXPECT_TRUE(graph->isWindow());
    EXPECT_FALSE(graph->isModal());
    EXPECT_EQ(graph->windowTitle(), QStringLiteral("График гидирования"));
    // A second Ctrl+G must return the same pointer rather than build another window.
    EXPECT_EQ(Open(), graph);  // the open one comes forward
    graph->close();
    // Without this the closed window could still be found when the next round expects none.
    DeleteClosed();
  }
  // Nothing of it joined the main window.
  EXPECT_EQ(Form->findChildren<TGuidingGraph*>().size(), 0);
}

TEST_F(Graph, TheContextMenusOfTheErrorGroupAndTheObjectViewOpenIt) {
  auto* group = Find<QWidget>("GroupBox7");
  auto* view = Find<QAbstractScrollArea>("HoldedView");
  ASSERT_TRUE(group && view);
  // Where a right click lands: the group's frame beside its boxes, the view's viewport.
  const std::pair<QWidget*, QPoint> places[] = {{group, QPoint(2, group->height() / 2)},
                                                {view->viewport(), QPoint(5, 5)}};
  for (const auto& [target, at] : places) {
    SCOPED_TRACE(target->objectName().toStdString());
    // The event below is sent straight to the target, with no search for the widget under the
    // mouse. A child at this point would get the click in real use, so the point must be bare.
    ASSERT_EQ(target->childAt(at), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    auto* menu = Form->findChild<QMenu*>(QStringLiteral("GuidingGraphMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("График гидирования…"));
    // Triggering the action from code does not close the popup, hence the explicit close that
    // follows.
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_NE(Form->GuidingGraph(), nullptr);
    EXPECT_TRUE(Form->GuidingGraph()->isVisible());
    // The graph has to be gone before the second place is tried, or that menu would merely bring
    // forward the window opened by the first.
    Form->GuidingGraph()->close();
    DeleteClosed();
  }
}

TEST_F(Graph, SeriesHoldTheLastNFramesOfTheRecord) {
  // The horizontal error runs through 7 values and the vertical through 5. As 7 and 5 share no
  // factor, any 35 frames in a row meet each of the 35 pairs once. Frame 251, the first of the
  // last 50, has 251 % 7 - 3 = 3 and -(251 % 5) = -1.
  for (int i = 1; i <= 300; ++i) Record().Append(i, i % 7 - 3, -(i % 5), 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  auto* length = In<QComboBox>(graph, "LengthBox");
  EXPECT_EQ(graph->Length(), 100);  // as it opens
  for (const int n : {50, 200, 500}) {
    SCOPED_TRACE(n);
    // The lengths are stored as item data, so the choice depends neither on the order nor on the
    // wording of the entries.
    length->setCurrentIndex(length->findData(n));
    ASSERT_EQ(graph->Length(), n);
    const int shown = std::min(n, 300);
    for (const bool vertical : {false, true}) {
      const QList<QPointF> points =
          graph->TracePoints(vertical ? TGuidingGraph::kErrorV : TGuidingGraph::kErrorH);
      ASSERT_EQ(points.size(), shown);
      const int first = 300 - shown + 1;
      EXPECT_EQ(points.front().x(), first);
      EXPECT_EQ(points.front().y(), vertical ? -(first % 5) : first % 7 - 3);
      EXPECT_EQ(points.back().x(), 300);
    }
    // Each (h, v) pair once: errors of -3 .. 3 and 0 .. -4, all of them met.
    EXPECT_EQ(graph->TargetSeries()->count(), std::min(shown, 35));
    // N frames wide: filled from the left, then with the newest at the right edge.
    EXPECT_EQ(graph->FrameAxis()->min(), n > 300 ? 1 : 300 - n + 1);
    // A length of 50 gives an axis from 251 to 300, and 200 gives 101 to 300. A length of 500
    // gives 1 to 500, with the part after frame 300 still empty.
    EXPECT_EQ(graph->FrameAxis()->max(), n > 300 ? n : 300);
  }
  // A frame that arrives shows at the next redraw.
  Record().Append(301, 9, 9, 0, 0, false);
  graph->Refresh();
  EXPECT_EQ(graph->TracePoints(TGuidingGraph::kErrorH).back(), QPointF(301, 9));
}

TEST_F(Graph, TheScaleIsFixedOrFollowsTheLargestError) {
  Record().Append(1, 7, -3, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  auto* scale = In<QComboBox>(graph, "ScaleBox");
  const struct {
    int Scale;
    double Range;
  } cases[] = {{1, 1}, {5, 5}, {50, 50}, {0, 10}};
  // Scale 0 is the automatic one: the largest error, 7, gives a range of 10. It comes last so that
  // it stays chosen for the drift checks below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scale);
    scale->setCurrentIndex(scale->findData(c.Scale));
    EXPECT_EQ(graph->ErrorAxis()->min(), -c.Range);
    EXPECT_EQ(graph->ErrorAxis()->max(), c.Range);
  }
  EXPECT_EQ(scale->itemText(scale->findData(20)), QStringLiteral("±20 пкс"));
  EXPECT_EQ(scale->itemText(scale->findData(0)), QStringLiteral("Авто"));
  // The drift, when shown, counts towards the automatic scale.
  Record().Append(2, 0, 0, 0, 0, false);
  // Ticking the box redraws from the record by itself: the second frame was appended after the
  // last redraw, yet both drift points are there without a call to Refresh.
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  EXPECT_EQ(graph->TracePoints(TGuidingGraph::kDriftH).size(), 2);
  EXPECT_TRUE(graph->TraceVisible(TGuidingGraph::kDriftV));
  EXPECT_EQ(graph->ErrorAxis()->max(), 10);
}

TEST_F(Graph, FiguresCircleAndMarksShowTheRecord) {
  Record().UserCapture(false, true);
  Record().Append(1, 3, 4, 103, 104, false);
  Record().Append(2, -3, -4, 100, 100, false);
  Record().Append(3, 3, 4, 103, 104, true);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  // The figures are taken about zero, not about the mean. The horizontal errors 3, -3, 3 give
  // sqrt(27 / 3) = 3, where a deviation from their mean of 1 would give 2.83. The total is sqrt(3
  // * 3 + 4 * 4) = 5, which is also the radius of the circle checked below.
  EXPECT_EQ(Text(graph, "RmsH"), QStringLiteral("СКО по гор.: 3,00 пкс"));
  EXPECT_EQ(Text(graph, "RmsV"), QStringLiteral("СКО по верт.: 4,00 пкс"));
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 5,00 пкс"));
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 3 пкс"));
  EXPECT_EQ(Text(graph, "PeakV"), QStringLiteral("Пик по верт.: 4 пкс"));
  EXPECT_EQ(Text(graph, "FrameCount"), QStringLiteral("Кадров: 3 из 3"));
  const QList<QPointF> circle = graph->RmsCircle()->points();
  ASSERT_FALSE(circle.isEmpty());
  for (const QPointF& p : circle) EXPECT_NEAR(std::hypot(p.x(), p.y()), 5.0, 1e-9);
  // The capture was made before any frame existed, so its mark sits on the first frame appended
  // after it. The loss comes from the last argument of Append and sits on that same frame, the
  // third.
  EXPECT_EQ(graph->EventSeries(kCaptured)->points(), QList<QPointF>{QPointF(1, 0)});
  EXPECT_EQ(graph->EventSeries(kLost)->points(), QList<QPointF>{QPointF(3, 0)});
  EXPECT_EQ(graph->EventSeries(kRecaptured)->count(), 0);
  // The peak of the last 50 frames, not of all of them.
  for (int i = 4; i <= 60; ++i) Record().Append(i, 1, -1, 0, 0, false);
  auto* length = In<QComboBox>(graph, "LengthBox");
  // The last 50 of 60 frames are 11 to 60, all with errors (1, -1). The three larger errors at the
  // start drop out, leaving a peak of 1 and a total of sqrt(2) = 1.41.
  length->setCurrentIndex(length->findData(50));
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 1 пкс"));
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 1,41 пкс"));
}

TEST_F(Graph, ALossBreaksTheLinesUntilTheNextCapture) {
  Record().UserCapture(false, true);
  // Frame 4 carries the loss and still belongs to the first line. The second line has frames 9 to
  // 12, after the new capture, so each trace has two segments and 4 + 4 = 8 points.
  for (int i = 1; i <= 4; ++i) Record().Append(i, i, 0, 0, 0, i == 4);
  Record().UserCapture(false, true);
  for (int i = 9; i <= 11; ++i) Record().Append(i, i, 0, 0, 0, false);
  Record().Append(12, 1, 0, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  for (const auto kind : {TGuidingGraph::kErrorH, TGuidingGraph::kDriftV}) {
    EXPECT_EQ(graph->TraceSegments(kind), 2);
    EXPECT_EQ(graph->TracePoints(kind).size(), 8);
  }
  Record().Empty();
  graph->Refresh();
  EXPECT_EQ(graph->TraceSegments(TGuidingGraph::kErrorH), 0);
}

// A heavy frame guides on the worker while the open graph keeps redrawing from the record.
TEST_F(Graph, AFrameOnTheWorkerIsRecordedAsTheBoxesShowIt) {
  Box(TControl::cxSpinEdit2)->SetValue(3000);
  Box(TControl::cxSpinEdit3)->SetValue(4200);
  Box(TControl::cxSpinEdit4)->SetValue(4000);
  Box(TControl::cxSpinEdit1)->SetValue(1);
  Click("cxButton1");
  // A Start this heavy runs on the worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  TSimulation& sim = Sim();
  sim.DrawSky();
  sim.DrawCamera();
  ASSERT_TRUE(HoldFirstCameraStar());
  TFrameRunner& runner = Form->FrameRunner();
  // Makes sure that the coming frame goes to the worker. A light one would leave nothing running
  // for the redraws below to overlap with.
  ASSERT_TRUE(runner.NextFrameHeavy());
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  for (int frame = 1; frame <= 2; ++frame) {
    Form->FrameTick();
    ASSERT_TRUE(runner.Running());
    // Redraws again and again while the worker computes, with the event loop running in between.
    // The count bounds the wait, so a worker that never ends fails the assertion after the loop
    // instead of hanging the test.
    for (int i = 0; i < 120000 && runner.Running(); ++i) {
      graph->Refresh(true);
      QTest::qWait(1);
    }
    ASSERT_FALSE(runner.Running());
    graph->Refresh();
    // A copy of the rows, taken when the worker has stopped. Each tick must have added exactly one
    // row, and the last one must equal the values committed to the form's boxes.
    const std::vector<TGuidedFrame> rows = Record().Frames();
    ASSERT_EQ(rows.size(), static_cast<size_t>(frame));
    EXPECT_EQ(rows.back().Frame, frame);
    EXPECT_EQ(Form->CommittedValue(TControl::GidErrorH), rows.back().ErrorH);
    EXPECT_EQ(Form->CommittedValue(TControl::GidErrorV), rows.back().ErrorV);
    EXPECT_EQ(Form->CommittedValue(TControl::camera_pos_h), rows.back().CameraH);
    EXPECT_EQ(Form->CommittedValue(TControl::camera_pos_v), rows.back().CameraV);
    EXPECT_EQ(graph->TracePoints(TGuidingGraph::kErrorH).size(), frame);
    // Once the star is lost there is no second guided frame to compare.
    if (!sim.StarHolded) break;
  }
}

TEST(GraphRedraws, MakeWayForFramesThatComeFasterThanARedraw) {
  // When redraws crowd the frames, the interval is the cost divided by 0.02: 3 ms gives 150 and
  // 4.5 ms gives 225. The result stays within 33 and 1000, so 0.2 ms, which would give 10, is
  // raised to 33, and 30 ms, which would give 1500, is cut to 1000.
  const struct {
    double CostMs;
    uint32_t FrameMs;
    int Interval;
  } cases[] = {
      {3, 0, 33},     // no frames
      {3, 20, 33},    // 50 a second: a redraw fits between two
      {10, 20, 33},   // just fits
      {3, 1, 150},    // 1000 a second: 2 % of the time
      {4.5, 5, 225},  // 200 a second
      {0.2, 1, 33},   // cheap enough for any rate
      {30, 1, 1000},  // at least once a second
  };
  for (const auto& c : cases)
    EXPECT_EQ(TGuidingGraph::RedrawInterval(c.CostMs, c.FrameMs), c.Interval)
        << c.CostMs << " ms every " << c.FrameMs << " ms";
}

TEST_F(Graph, ClearEmptiesTheRecordAndTheCharts) {
  for (int i = 1; i <= 10; ++i) Record().Append(i, 2, 2, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  QTest::mouseClick(In<QPushButton>(graph, "ClearButton"), Qt::LeftButton);
  EXPECT_EQ(Record().Size(), 0u);
  EXPECT_TRUE(graph->TracePoints(TGuidingGraph::kErrorH).isEmpty());
  EXPECT_EQ(graph->TargetSeries()->count(), 0);
  EXPECT_EQ(graph->RmsCircle()->count(), 0);
  // With no frames there is nothing to average: the total must read zero, and the circle has no
  // points at all.
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 0,00 пкс"));
}

TEST_F(Graph, SaveWritesTheWholeRecordAsCsv) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Far more frames than the graph shows when it opens, so a save limited to the visible ones
  // would fail the line count.
  for (int i = 1; i <= 1500; ++i) Record().Append(i, i % 3, -1, i, 7, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  const QString path = folder.filePath(QStringLiteral("журнал.csv"));
  int asked = 0;
  // Takes the place of the file dialog, which would block the test. The captured locals outlive
  // the call, as the click is handled before mouseClick returns.
  graph->SetAskPath([&](QWidget* parent) {
    ++asked;
    EXPECT_EQ(parent, graph);
    return path;
  });
  QTest::mouseClick(In<QPushButton>(graph, "SaveButton"), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_EQ(lines.size(), 1500 + 2);  // header, frames, and the empty rest after the last
  EXPECT_EQ(lines[0], "frame,time_ms,error_h,error_v,camera_h,camera_v,event");
  EXPECT_TRUE(lines[1].startsWith("1,")) << lines[1].toStdString();
  // Frame 1 has the errors 1 % 3 = 1 and -1, the camera at 1 and 7, and an empty event field after
  // the last comma. The time is not set by the test, so the two checks go around it.
  EXPECT_TRUE(lines[1].endsWith(",1,-1,1,7,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1500].startsWith("1500,"));
  EXPECT_EQ(Record().Size(), 1500u);
}

TEST_F(Graph, ACancelledOrFailedSaveKeepsTheRecordAndReportsTheFailure) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (int i = 1; i <= 5; ++i) Record().Append(i, 1, 1, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  TBoxWatch watch;
  // An empty path stands for a cancelled dialog: no message may appear and no file may be made.
  graph->SetAskPath([](QWidget*) { return QString(); });
  graph->Save();
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
  // The subfolder does not exist in the fresh temporary folder, so the file cannot be opened for
  // writing.
  const QString path = folder.filePath(QStringLiteral("нет/журнал.csv"));
  graph->SetAskPath([&](QWidget*) { return path; });
  graph->Save();
  ASSERT_EQ(watch.Seen.size(), 1u);
  EXPECT_EQ(watch.Seen[0].Title, QStringLiteral("Орвилен"));
  EXPECT_EQ(watch.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(watch.Seen[0].Text.startsWith(QStringLiteral("Не удалось записать файл «") +
                                            QDir::toNativeSeparators(path) + u'»'))
      << watch.Seen[0].Text.toStdString();
  EXPECT_TRUE(watch.Seen[0].Text.endsWith(u'.'));
  EXPECT_EQ(Record().Size(), 5u);
}

}  // namespace
}  // namespace orvilen
