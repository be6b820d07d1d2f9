// The guiding graph: how it opens from the main window, what its charts and figures show of the
// record, and its clear and save buttons.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <fstream>

#include "boxwatch.h"
#include "formfixture.h"
#include "framerunner.h"
#include "guidinggraph.h"
#include "orvilen/session.h"

namespace orvilen {
namespace {

void DeleteClosed() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Graph : public FormTest {
 protected:
  // Every test starts from no remembered settings (the test main keeps them in a temporary
  // folder, away from the user's).
  void SetUp() override {
    TGuidingGraph::OpenSettings()->clear();
    FormTest::SetUp();
  }
  TGuidingRecord& Record() const { return Sim().Guiding; }
  TGuidingGraph* Open() {
    QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier);
    TGuidingGraph* graph = Form->GuidingGraph();
    EXPECT_NE(graph, nullptr);
    return graph;
  }
  template <typename T>
  T* In(TGuidingGraph* graph, const char* name) const {
    T* widget = graph->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Text(TGuidingGraph* graph, const char* name) const {
    return In<QLabel>(graph, name)->text();
  }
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
    EXPECT_EQ(Open(), graph);  // the open one comes forward
    graph->close();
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
    ASSERT_EQ(target->childAt(at), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    auto* menu = Form->findChild<QMenu*>(QStringLiteral("GuidingGraphMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("График гидирования…"));
    // The item shows its key, as the session items show theirs.
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_TRUE(menu->actions()[0]->isShortcutVisibleInContextMenu());
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_NE(Form->GuidingGraph(), nullptr);
    EXPECT_TRUE(Form->GuidingGraph()->isVisible());
    Form->GuidingGraph()->close();
    DeleteClosed();
  }
}

TEST_F(Graph, SeriesHoldTheLastNFramesOfTheRecord) {
  for (int i = 1; i <= 300; ++i) Record().Append(i, i % 7 - 3, -(i % 5), 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  auto* length = In<QComboBox>(graph, "LengthBox");
  EXPECT_EQ(graph->Length(), 100);  // as it opens
  for (const int n : {50, 200, 500}) {
    SCOPED_TRACE(n);
    length->setCurrentIndex(length->findData(n));
    ASSERT_EQ(graph->Length(), n);
    const int shown = std::min(n, 300);
    for (const bool vertical : {false, true}) {
      const QList<QPointF> points =
          graph->Charts().TracePoints(vertical ? TGraphCharts::kErrorV : TGraphCharts::kErrorH);
      ASSERT_EQ(points.size(), shown);
      const int first = 300 - shown + 1;
      EXPECT_EQ(points.front().x(), first);
      EXPECT_EQ(points.front().y(), vertical ? -(first % 5) : first % 7 - 3);
      EXPECT_EQ(points.back().x(), 300);
    }
    // Each (h, v) pair once: errors of -3 .. 3 and 0 .. -4, all of them met, with how many
    // frames fall on each.
    EXPECT_EQ(graph->Charts().TargetDots().size(), static_cast<size_t>(std::min(shown, 35)));
    int64_t dotted = 0;
    for (const TGraphCharts::TDot& dot : graph->Charts().TargetDots()) dotted += dot.Frames;
    EXPECT_EQ(dotted, shown);
    // N frames wide: filled from the left, then with the newest at the right edge.
    EXPECT_EQ(graph->Charts().FrameAxis()->min(), n > 300 ? 1 : 300 - n + 1);
    EXPECT_EQ(graph->Charts().FrameAxis()->max(), n > 300 ? n : 300);
  }
  // A frame that arrives shows at the next redraw.
  Record().Append(301, 9, 9, 0, 0, false);
  graph->Refresh();
  EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kErrorH).back(), QPointF(301, 9));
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scale);
    scale->setCurrentIndex(scale->findData(c.Scale));
    EXPECT_EQ(graph->Charts().ErrorAxis()->min(), -c.Range);
    EXPECT_EQ(graph->Charts().ErrorAxis()->max(), c.Range);
  }
  EXPECT_EQ(scale->itemText(scale->findData(20)), QStringLiteral("±20 пкс"));
  EXPECT_EQ(scale->itemText(scale->findData(0)), QStringLiteral("Авто"));
  // The drift, when shown, counts towards the automatic scale.
  Record().Append(2, 0, 0, 0, 0, false);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kDriftH).size(), 2);
  EXPECT_TRUE(graph->Charts().TraceVisible(TGraphCharts::kDriftV));
  EXPECT_EQ(graph->Charts().ErrorAxis()->max(), 10);
}

// Frame 3 lost the star: its (0, 0) would give 2,60 / 3,46 / 4,33 over four frames.
TEST_F(Graph, TheStatisticsLeaveOutTheFrameThatLostTheStar) {
  Record().UserCapture(false, true);
  Record().Append(1, 3, 4, 103, 104, false, 30);
  Record().Append(2, -3, -4, 100, 100, false, 31);
  Record().Append(3, 0, 0, 100, 100, true);
  Record().UserCapture(false, true);
  Record().Append(4, 3, -4, 103, 96, false, 28);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(Text(graph, "RmsH"), QStringLiteral("СКО по гор.: 3,00 пкс"));
  EXPECT_EQ(Text(graph, "RmsV"), QStringLiteral("СКО по верт.: 4,00 пкс"));
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 5,00 пкс"));
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 3 пкс"));
  EXPECT_EQ(Text(graph, "PeakV"), QStringLiteral("Пик по верт.: 4 пкс"));
  EXPECT_EQ(Text(graph, "FrameCount"), QStringLiteral("Кадров: 4 из 4, без звезды: 1"));
  const QList<QPointF> circle = graph->Charts().RmsCircle()->points();
  ASSERT_FALSE(circle.isEmpty());
  for (const QPointF& p : circle) EXPECT_NEAR(std::hypot(p.x(), p.y()), 5.0, 1e-9);
  // No dot at the lost frame's (0, 0), and a gap in the lines where it was.
  EXPECT_EQ(graph->Charts().TargetSeries()->points(),
            (QList<QPointF>{QPointF(-3, -4), QPointF(3, -4), QPointF(3, 4)}));
  EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kErrorV),
            (QList<QPointF>{QPointF(1, 4), QPointF(2, -4), QPointF(4, -4)}));
  EXPECT_EQ(graph->Charts().TraceSegments(TGraphCharts::kErrorH), 2);
  EXPECT_EQ(graph->Charts().StarPoints(),
            (QList<QPointF>{QPointF(1, 30), QPointF(2, 31), QPointF(4, 28)}));
  std::vector<std::pair<int64_t, TMarkKind>> marks;
  for (const TEventMarks::TMark& m : graph->Charts().Marks()) marks.emplace_back(m.Frame, m.Kind);
  EXPECT_EQ(marks, (std::vector<std::pair<int64_t, TMarkKind>>{
                       {1, TMarkKind::Capture}, {3, TMarkKind::Loss}, {4, TMarkKind::Capture}}));
  // The peak of the last 50 frames, not of all of them; the star's level run drawn by its ends.
  for (int i = 5; i <= 60; ++i) Record().Append(i, 1, -1, 0, 0, false, 28);
  auto* length = In<QComboBox>(graph, "LengthBox");
  length->setCurrentIndex(length->findData(50));
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 1 пкс"));
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 1,41 пкс"));
  EXPECT_EQ(Text(graph, "FrameCount"), QStringLiteral("Кадров: 50 из 60"));
  EXPECT_EQ(graph->Charts().StarPoints(), (QList<QPointF>{QPointF(11, 28), QPointF(60, 28)}));
}

TEST_F(Graph, ALineSaysWhyNoStarIsHeld) {
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(Text(graph, "StarState"), QStringLiteral("Звезда не захвачена"));
  Record().UserCapture(false, true);
  Record().Append(1234566, 1, 0, 0, 0, false);
  graph->Refresh();
  EXPECT_EQ(Text(graph, "StarState"), QString());
  Record().Append(1234567, 0, 0, 0, 0, true);
  graph->Refresh();
  EXPECT_EQ(Text(graph, "StarState"), QStringLiteral("Звезда потеряна на кадре 1234567"));
}

TEST_F(Graph, ALossBreaksTheLinesUntilTheNextCapture) {
  Record().UserCapture(false, true);
  for (int i = 1; i <= 4; ++i) Record().Append(i, i, 0, 0, 0, i == 4);
  Record().UserCapture(false, true);
  for (int i = 9; i <= 11; ++i) Record().Append(i, i, 0, 0, 0, false);
  Record().Append(12, 1, 0, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  // Frames 1 to 3, then 9 to 12: the losing frame 4 is not drawn.
  for (const auto kind : {TGraphCharts::kErrorH, TGraphCharts::kDriftV}) {
    EXPECT_EQ(graph->Charts().TraceSegments(kind), 2);
    EXPECT_EQ(graph->Charts().TracePoints(kind).size(), 7);
  }
  Record().ForgetFrames();
  graph->Refresh();
  EXPECT_EQ(graph->Charts().TraceSegments(TGraphCharts::kErrorH), 0);
}

// A heavy frame guides on the worker while the open graph keeps redrawing from the record.
TEST_F(Graph, AFrameOnTheWorkerIsRecordedAsTheBoxesShowIt) {
  Box(TControl::cxSpinEdit2)->SetValue(3000);
  Box(TControl::cxSpinEdit3)->SetValue(4200);
  Box(TControl::cxSpinEdit4)->SetValue(4000);
  // A negative rate wraps to weeks between ticks: only the test runs frames, however slow.
  Box(TControl::cxSpinEdit1)->SetValue(-1);
  Click("cxButton1");
  // A Start this heavy runs on the worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  ASSERT_GT(Form->FrameTimer().Interval(), 1000000u);
  TSimulation& sim = Sim();
  sim.DrawSky();
  sim.DrawCamera();
  ASSERT_TRUE(HoldFirstCameraStar());
  TFrameRunner& runner = Form->FrameRunner();
  ASSERT_TRUE(runner.NextFrameHeavy());
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  for (int frame = 1; frame <= 2; ++frame) {
    Form->FrameTick();
    ASSERT_TRUE(runner.Running());
    for (int i = 0; i < 120000 && runner.Running(); ++i) {
      graph->Refresh(true);
      QTest::qWait(1);
    }
    ASSERT_FALSE(runner.Running());
    graph->Refresh();
    const std::vector<TGuidedFrame> rows = Record().Frames();
    ASSERT_EQ(rows.size(), static_cast<size_t>(frame));
    EXPECT_EQ(rows.back().Frame, frame);
    EXPECT_EQ(Form->CommittedValue(TControl::GidErrorH), rows.back().ErrorH);
    EXPECT_EQ(Form->CommittedValue(TControl::GidErrorV), rows.back().ErrorV);
    EXPECT_EQ(Form->CommittedValue(TControl::camera_pos_h), rows.back().CameraH);
    EXPECT_EQ(Form->CommittedValue(TControl::camera_pos_v), rows.back().CameraV);
    // A frame that lost the star leaves a gap.
    const auto found = std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.Found; });
    EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kErrorH).size(), found);
    if (!sim.StarHolded()) break;
  }
}

TEST(GraphRedraws, MakeWayForFramesThatComeFasterThanARedraw) {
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
  EXPECT_TRUE(graph->Charts().TracePoints(TGraphCharts::kErrorH).isEmpty());
  EXPECT_EQ(graph->Charts().TargetSeries()->count(), 0);
  EXPECT_EQ(graph->Charts().RmsCircle()->count(), 0);
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 0,00 пкс"));
  // An empty target is still centred on no error.
  for (QAbstractAxis* axis : graph->Charts().TargetView()->chart()->axes()) {
    const auto* values = qobject_cast<QValueAxis*>(axis);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->min(), -values->max());
    EXPECT_GE(values->max(), 1);
  }
}

TEST_F(Graph, SaveWritesTheWholeRecordAsCsv) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (int i = 1; i <= 1500; ++i) Record().Append(i, i % 3, -1, i, 7, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  const QString path = folder.filePath(QStringLiteral("журнал.csv"));
  int asked = 0;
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
  // The settings, the header, the frames, and the empty rest after the last.
  ASSERT_EQ(lines.size(), 1 + 1500 + 2);
  EXPECT_EQ(lines[0],
            "# settings: frame_rate=50 stars=50 sky_width=0 sky_height=0 star_speed=5 flicker=20 "
            "camera_width=640 camera_height=480");
  EXPECT_EQ(lines[1],
            "frame,time_us,error_h,error_v,camera_h,camera_v,drift_h,drift_v,star_pixels,event");
  EXPECT_TRUE(lines[2].startsWith("1,")) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(",1,-1,1,7,1,-1,0,")) << lines[2].toStdString();
  EXPECT_TRUE(lines[1501].startsWith("1500,"));
  EXPECT_EQ(Record().Size(), 1500u);
}

TEST_F(Graph, ACancelledOrFailedSaveKeepsTheRecordAndReportsTheFailure) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (int i = 1; i <= 5; ++i) Record().Append(i, 1, 1, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  TBoxWatch watch;
  graph->SetAskPath([](QWidget*) { return QString(); });
  graph->Save();
  EXPECT_TRUE(watch.Seen.empty());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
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

// What the charts write: axis labels, axis titles, the legend and the title.
QStringList ChartTexts(QChart* chart) {
  QStringList texts;
  for (QGraphicsItem* item : chart->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
      texts << text->toPlainText();
  return texts;
}

TEST_F(Graph, TheTargetFollowsTheErrorsNotTheDriftNorOneOutlier) {
  // 99 frames within 2 pixels while the camera drifts 500 pixels, and one frame 40 pixels off.
  Record().UserCapture(false, true);
  for (int i = 1; i <= 100; ++i) {
    const int32_t e = i == 50 ? 40 : i % 5 - 2;
    Record().Append(i, e, -e / 2, 100 + 5 * i, 100, false);
  }
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  // The drift on an axis of its own: the errors keep theirs.
  EXPECT_EQ(graph->Charts().ErrorAxis()->max(), 50);
  EXPECT_EQ(graph->Charts().DriftAxis()->max(), 500);
  EXPECT_TRUE(graph->Charts().DriftAxis()->isVisible());
  // RMS 4,2: the circle and the frames within 2 pixels fit in 5; the outlier is counted.
  EXPECT_EQ(graph->Charts().TargetRange(), 5);
  EXPECT_EQ(graph->Charts().TargetView()->chart()->title(), QStringLiteral("Мишень · за краем: 1"));
  // A chosen scale holds for the target too, whatever lies beyond.
  auto* scale = In<QComboBox>(graph, "ScaleBox");
  scale->setCurrentIndex(scale->findData(50));
  EXPECT_EQ(graph->Charts().TargetRange(), 50);
  EXPECT_EQ(graph->Charts().TargetView()->chart()->title(), QStringLiteral("Мишень"));
}

TEST_F(Graph, AxesTickAtRoundStepsInRussianAndFramesInFull) {
  Record().UserCapture(false, true);
  for (int i = 0; i < 100; ++i) Record().Append(1234500 + i, i % 3 - 1, 0, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->resize(960, 800);  // room for ticks between whole pixels
  // The queued re-tick after the layout, and the labels' own layout after it: later on a busy
  // machine.
  QTest::qWait(50);
  (void)QTest::qWaitFor(
      [&] {
        const QString step =
            QLocale(QLocale::Russian).toString(graph->Charts().ErrorAxis()->tickInterval(), 'f', 1);
        return ChartTexts(graph->Charts().StripView()->chart()).contains(step);
      },
      2000);
  const double frameStep = graph->Charts().FrameAxis()->tickInterval();
  const double errorStep = graph->Charts().ErrorAxis()->tickInterval();
  EXPECT_EQ(graph->Charts().ErrorAxis()->max(), 1);
  for (const double step : {frameStep, errorStep}) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 5) < 1e-9)
        << step;
  }
  EXPECT_GE(frameStep, 1);
  EXPECT_EQ(frameStep, std::round(frameStep));
  EXPECT_LT(errorStep, 1);  // ±1 pixel gets tenths
  const QStringList texts = ChartTexts(graph->Charts().StripView()->chart()) +
                            ChartTexts(graph->Charts().StarView()->chart()) +
                            ChartTexts(graph->Charts().TargetView()->chart());
  static const QRegularExpression number(QStringLiteral("^-?[0-9][0-9,]*$"));
  QStringList numbers = texts.filter(number);
  EXPECT_TRUE(numbers.contains(QLocale(QLocale::Russian).toString(errorStep, 'f', 1)))
      << numbers.join(u' ').toStdString();
  EXPECT_TRUE(numbers.contains(QStringLiteral("1234540"))) << numbers.join(u' ').toStdString();
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[0-9]\\.[0-9]|e\\+"))))
        << text.toStdString();
  }
}

TEST_F(Graph, EventLabelsMeetNeitherEachOtherNorTheLines) {
  // A capture and a loss every few frames, and a loss on the newest frame at the right edge.
  for (int i = 1; i <= 100; ++i) {
    if (i % 7 == 1) Record().UserCapture(false, true);
    Record().Append(i, 1, 1, 0, 0, i % 7 == 4 || i == 100);
  }
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->resize(960, 600);
  QTest::qWait(50);
  const std::vector<TEventMarks::TMark>& marks = graph->Charts().Marks();
  ASSERT_EQ(marks.size(), 30u);
  const QRectF plot = graph->Charts().StripView()->chart()->plotArea();
  int labelled = 0;
  QSet<double> rows;
  for (const TEventMarks::TMark& a : marks) {
    if (a.Label.isEmpty()) continue;
    ++labelled;
    rows.insert(a.Label.top());
    EXPECT_LE(a.Label.bottom(), plot.top()) << a.Frame;  // above the traces
    EXPECT_GE(a.Label.left(), plot.left() - 0.5) << a.Frame;
    for (const TEventMarks::TMark& b : marks) {
      if (&a == &b) continue;
      EXPECT_FALSE(a.Label.intersects(b.Label)) << a.Frame << " and " << b.Frame;
      // b's line runs from the plot up to its own label, when it has one.
      const bool reaches = !b.Label.isEmpty() && b.Label.top() < a.Label.bottom();
      EXPECT_FALSE(reaches && b.X >= a.Label.left() - 1 && b.X <= a.Label.right() + 1)
          << "the line of " << b.Frame << " crosses the label of " << a.Frame;
    }
  }
  EXPECT_GE(labelled, 6);
  EXPECT_EQ(rows.size(), TEventMarks::kRows);
  EXPECT_FALSE(marks.back().Label.isEmpty());  // the newest, written left of its line
  EXPECT_LT(marks.back().Label.right(), marks.back().X);
}

TEST_F(Graph, MarksAreDrawnOverTheTraces) {
  // The error stays at the top of the scale, so the line runs along the plot's top edge, where
  // the capture's triangle is drawn.
  Record().UserCapture(false, true);
  for (int i = 1; i <= 100; ++i) Record().Append(i, 1, 1, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  auto* scale = In<QComboBox>(graph, "ScaleBox");
  scale->setCurrentIndex(scale->findData(1));
  QTest::qWait(50);
  ASSERT_EQ(graph->Charts().Marks().size(), 1u);
  const TEventMarks::TMark& mark = graph->Charts().Marks()[0];
  auto* view = graph->findChild<QChartView*>(QStringLiteral("StripChart"));
  ASSERT_NE(view, nullptr);
  const QImage picture = view->grab().toImage();
  const QPoint at = view->mapFromScene(graph->Charts().StripView()->chart()->mapToScene(
      QPointF(mark.X, graph->Charts().StripView()->chart()->plotArea().top() + 2)));
  const QColor seen = picture.pixelColor(at * picture.devicePixelRatio());
  EXPECT_EQ(seen, TEventMarks::Colour(TMarkKind::Capture)) << seen.name().toStdString();
}

TEST_F(Graph, RemembersItsSettingsSizeAndPlace) {
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  In<QComboBox>(graph, "LengthBox")->setCurrentIndex(3);
  In<QComboBox>(graph, "ScaleBox")->setCurrentIndex(4);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);
  graph->setGeometry(QRect(QPoint(120, 90), QSize(1010, 520)));
  const QRect place = graph->geometry();
  graph->close();
  DeleteClosed();
  graph = Open();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->Length(), 500);
  EXPECT_EQ(graph->Scale(), 10);
  EXPECT_TRUE(In<QCheckBox>(graph, "DriftBox")->isChecked());
  EXPECT_TRUE(graph->Charts().TraceVisible(TGraphCharts::kDriftH));
  EXPECT_EQ(graph->geometry(), place);
  graph->close();
  DeleteClosed();
  // Only the graph keeps anything; values that no list holds fall back to the defaults.
  const std::unique_ptr<QSettings> settings = TGuidingGraph::OpenSettings();
  for (const QString& key : settings->allKeys())
    EXPECT_TRUE(key.startsWith(QStringLiteral("GuidingGraph/"))) << key.toStdString();
  settings->setValue(QStringLiteral("GuidingGraph/Length"), 333);
  settings->setValue(QStringLiteral("GuidingGraph/Scale"), QStringLiteral("много"));
  settings->sync();
  graph = Open();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->Length(), 100);
  EXPECT_EQ(graph->Scale(), 0);
}

TEST_F(Graph, EscapeAndCtrlWCloseIt) {
  for (const QKeyCombination key :
       {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
    TGuidingGraph* graph = Open();
    ASSERT_NE(graph, nullptr);
    // As a window manager does when the user clicks into it; offscreen, nothing else does.
    QApplication::setActiveWindow(graph);
    ASSERT_EQ(QApplication::activeWindow(), graph);
    // From whichever control has the focus.
    auto* length = In<QComboBox>(graph, "LengthBox");
    length->setFocus();
    QTest::keyClick(length, key.key(), key.keyboardModifiers());
    DeleteClosed();
    EXPECT_EQ(Form->GuidingGraph(), nullptr) << QKeySequence(key).toString().toStdString();
  }
}

TEST_F(Graph, EveryControlChartAndFigureHasARussianNameAndATooltip) {
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  QSet<QString> names;
  const char* const parts[] = {"LengthBox",  "ScaleBox",   "DriftBox",  "ClearButton",
                               "SaveButton", "StripChart", "StarChart", "TargetChart",
                               "RmsH",       "RmsV",       "RmsTotal",  "PeakH",
                               "PeakV",      "FrameCount", "StarState"};
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    QWidget* widget = In<QWidget>(graph, part);
    ASSERT_NE(widget, nullptr);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(face, nullptr);
    const QString name = face->text(QAccessible::Name);
    EXPECT_TRUE(name.contains(cyrillic) || qobject_cast<QLabel*>(widget)) << name.toStdString();
    if (!qobject_cast<QLabel*>(widget)) {
      EXPECT_FALSE(names.contains(name)) << name.toStdString();
      names.insert(name);
    }
    EXPECT_TRUE(widget->toolTip().contains(cyrillic));
  }
  // A list is announced by what it is, whatever it holds now.
  auto* scale = In<QComboBox>(graph, "ScaleBox");
  scale->setCurrentIndex(2);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(scale);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Масштаб графика ошибки"));
  EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("±2 пкс"));
  EXPECT_EQ(face->role(), QAccessible::ComboBox);
}

TEST_F(Graph, NothingIsCutAtTheDefaultOrTheSmallestSize) {
  Record().UserCapture(false, true);
  for (int i = 1; i <= 100; ++i) Record().Append(1000000 + i, i % 9 - 4, 3, 0, 0, i == 100);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  In<QCheckBox>(graph, "DriftBox")->setChecked(true);  // the longest legend
  for (const QSize size : {QSize(960, 600), QSize(1, 1)}) {
    SCOPED_TRACE(size.width());
    graph->resize(size);
    QTest::qWait(50);
    EXPECT_GE(graph->width(), std::min(size.width(), 960));
    EXPECT_GE(graph->width(), graph->minimumWidth());
    for (QWidget* child : graph->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(graph) || child->objectName().startsWith(QLatin1String("qt_")))
        continue;
      const QSize least = child->minimumSizeHint();
      EXPECT_GE(child->width(), least.width()) << child->objectName().toStdString();
      EXPECT_GE(child->height(), least.height()) << child->objectName().toStdString();
      EXPECT_TRUE(graph->rect().contains(QRect(child->mapTo(graph, QPoint()), child->size())))
          << child->objectName().toStdString();
    }
    // The star's frames stand under the error's frames.
    const QRectF strip = graph->Charts().StripView()->chart()->plotArea();
    const QRectF star = graph->Charts().StarView()->chart()->plotArea();
    EXPECT_NEAR(star.left(), strip.left(), 1);
    EXPECT_NEAR(star.right(), strip.right(), 1);
    EXPECT_GT(star.height(), 30);
    // No legend entry, title or label is shortened.
    for (QChart* chart : {graph->Charts().StripView()->chart(), graph->Charts().StarView()->chart(),
                          graph->Charts().TargetView()->chart()})
      for (const QString& text : ChartTexts(chart))
        EXPECT_FALSE(text.endsWith(u'…') || text.endsWith(QLatin1String("...")))
            << text.toStdString();
  }
}

}  // namespace
}  // namespace orvilen

namespace orvilen {
namespace {

// The columns of a chart's vertical grid lines inside its plot area, in the graph's coordinates:
// the pixels of the grid's grey that run down most of the plot.
std::vector<int> GridColumns(TGuidingGraph* graph, QChartView* view) {
  const QImage image = view->grab().toImage();
  const double ratio = image.devicePixelRatio();
  const QRectF plot = view->chart()->plotArea();
  std::vector<int> columns;
  const int top = static_cast<int>(std::ceil((plot.top() + 2) * ratio));
  const int bottom = static_cast<int>(std::floor((plot.bottom() - 2) * ratio));
  for (int x = static_cast<int>(plot.left() * ratio) + 2;
       x < static_cast<int>(plot.right() * ratio) - 1; ++x) {
    int grey = 0;
    for (int y = top; y < bottom; ++y) {
      const QColor c = image.pixelColor(x, y);
      grey += c.red() == c.green() && c.green() == c.blue() && c.red() > 150 && c.red() < 250;
    }
    if (grey > (bottom - top) * 6 / 10) {
      const int at = view->mapTo(graph, QPoint(static_cast<int>(std::lround(x / ratio)), 0)).x();
      if (columns.empty() || at - columns.back() > 2) columns.push_back(at);
    }
  }
  return columns;
}

// Saves what the graph shows where ORVILEN_GRAPH_SHOTS names a folder, to look at.
void Shot(TGuidingGraph* graph, const QString& name) {
  const QByteArray folder = qgetenv("ORVILEN_GRAPH_SHOTS");
  if (folder.isEmpty()) return;
  graph->grab().save(QString::fromLocal8Bit(folder) + u'/' + name + QStringLiteral(".png"));
}

TEST_F(Graph, TheStarChartsGridStandsUnderTheErrorChartsTicksAtEverySize) {
  Record().UserCapture(false, true);
  for (int i = 1; i <= 300; ++i)
    Record().Append(i, (i * 7) % 9 - 4, (i * 5) % 7 - 3, i / 3, -i / 5, false, 30 + i % 11);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  QTest::qWait(100);
  int step = 0;
  // A stepwise resize as a window manager sends it, then the smallest and a large size.
  std::vector<QSize> sizes;
  for (int w = 960; w >= 700; w -= 37) sizes.push_back(QSize(w, 600));
  sizes.push_back(QSize(1, 1));
  sizes.push_back(QSize(1400, 900));
  for (const QSize size : sizes) {
    graph->resize(size);
    QTest::qWait(60);
    SCOPED_TRACE(testing::Message() << graph->width() << " x " << graph->height());
    const std::vector<int> strip = GridColumns(graph, graph->Charts().StripView());
    const std::vector<int> star = GridColumns(graph, graph->Charts().StarView());
    Shot(graph, QStringLiteral("grid-%1").arg(step++));
    ASSERT_GE(strip.size(), 2u);
    ASSERT_EQ(star.size(), strip.size());
    for (size_t i = 0; i < strip.size(); ++i) EXPECT_NEAR(star[i], strip[i], 1) << i;
    // Within its column, beside the target.
    const QRect starPlace(graph->Charts().StarView()->mapTo(graph, QPoint()),
                          graph->Charts().StarView()->size());
    EXPECT_LE(starPlace.right(), graph->Charts().TargetView()->mapTo(graph, QPoint()).x());
  }
}

}  // namespace
}  // namespace orvilen

namespace orvilen {
namespace {

void Wheel(QWidget* target, int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

TEST_F(Graph, TheHistoryScrollsZoomsAndComesBackToTheNewFrames) {
  for (int i = 1; i <= 5000; ++i) Record().Append(i, i % 1000 == 0 ? 9 : i % 3 - 1, 0, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->resize(960, 600);
  QTest::qWait(50);
  QChartView* strip = graph->Charts().StripView();
  auto* live = In<QPushButton>(graph, "LiveButton");
  EXPECT_TRUE(graph->Live());
  EXPECT_FALSE(live->isVisibleTo(graph));
  // The keys on the focused strip: a page back shows frames 4801 .. 4900, with their figures.
  strip->setFocus();
  QTest::keyClick(strip, Qt::Key_PageUp);
  EXPECT_EQ(graph->Through(), 4900);
  EXPECT_EQ(graph->Charts().FrameAxis()->min(), 4801);
  EXPECT_EQ(graph->Charts().FrameAxis()->max(), 4900);
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 1 пкс"));
  EXPECT_EQ(Text(graph, "FrameCount"), QStringLiteral("Кадров: 100 из 5000, до кадра 4900"));
  EXPECT_TRUE(live->isVisibleTo(graph));
  Shot(graph, QStringLiteral("history"));
  // A new frame does not move a view of the past.
  Record().Append(5001, 1, 1, 0, 0, false);
  graph->Refresh();
  EXPECT_EQ(graph->Charts().FrameAxis()->max(), 4900);
  QTest::keyClick(strip, Qt::Key_Left);
  EXPECT_EQ(graph->Through(), 4890);
  // The wheel zooms: out by a quarter, the list showing the length; the peak at 4000 comes in
  // after a long zoom out.
  Wheel(strip->viewport(), -120);
  EXPECT_EQ(graph->Length(), 125);
  EXPECT_EQ(In<QComboBox>(graph, "LengthBox")->currentText(), QStringLiteral("125 кадров"));
  for (int i = 0; i < 10; ++i) Wheel(strip->viewport(), -120);
  EXPECT_GT(graph->Length(), 890);
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 9 пкс"));
  // All of it: thinned to the plot's columns, and still every peak drawn.
  for (int i = 0; i < 10; ++i) Wheel(strip->viewport(), -120);
  EXPECT_EQ(graph->Charts().FrameAxis()->min(), 1);
  Shot(graph, QStringLiteral("history-all"));
  const QList<QPointF> points = graph->Charts().TracePoints(TGraphCharts::kErrorH);
  EXPECT_LE(points.size(), 2 * graph->Charts().PlotWidth() + 2);
  EXPECT_EQ(std::count_if(points.begin(), points.end(), [](QPointF p) { return p.y() == 9; }), 4);
  for (int i = 0; i < 40; ++i) Wheel(strip->viewport(), 120);
  EXPECT_EQ(graph->Length(), 50);  // the wheel's shortest
  // A drag to the right by half the plot goes back by half the length.
  const int length = graph->Length();
  const int64_t before = graph->Through();
  const QPoint from(strip->width() / 2, strip->height() / 2);
  const int half = static_cast<int>(graph->Charts().PlotWidth() / 2);
  QTest::mousePress(strip->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(strip->viewport(), from + QPoint(half, 0));
  QTest::mouseRelease(strip->viewport(), Qt::LeftButton, {}, from + QPoint(half, 0));
  EXPECT_NEAR(static_cast<double>(graph->Through()), static_cast<double>(before - length / 2),
              length / 50.0 + 2);
  // Home: the oldest frames; End or «К концу»: the newest, followed again.
  QTest::keyClick(strip, Qt::Key_Home);
  EXPECT_EQ(graph->Charts().FrameAxis()->min(), 1);
  QTest::keyClick(strip, Qt::Key_End);
  EXPECT_TRUE(graph->Live());
  QTest::keyClick(strip, Qt::Key_PageUp);
  QTest::mouseClick(live, Qt::LeftButton);
  EXPECT_TRUE(graph->Live());
  EXPECT_EQ(graph->Charts().FrameAxis()->max(), 5001);
  EXPECT_FALSE(live->isVisibleTo(graph));
}

TEST_F(Graph, MarksShowTheUsersActionsAndTheFiguresBetweenThem) {
  Record().Mark(TMarkKind::Start, 1);
  Record().UserCapture(false, true, 0);
  for (int i = 1; i <= 100; ++i) {
    if (i == 40) Record().Mark(TMarkKind::Setting, 40, "star_speed", "7");
    if (i == 70) Record().Mark(TMarkKind::Camera, 70, "camera_h", "");
    Record().Append(i, i < 40 ? 1 : i < 70 ? 5 : 2, 0, 0, 0, false);
  }
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->resize(960, 600);
  QTest::qWait(50);
  const std::vector<TEventMarks::TMark>& marks = graph->Charts().Marks();
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[2].Text, QStringLiteral("скорость 7"));
  EXPECT_TRUE(marks[2].Tip.startsWith(QStringLiteral("Изменено: скорость звёзд — 7\nКадр 40")))
      << marks[2].Tip.toStdString();
  EXPECT_EQ(marks[3].Text, QStringLiteral("камера по гор. пусто"));
  Shot(graph, QStringLiteral("marks"));
  // A click on a mark's line shows the frames up to the next mark, and their figures.
  QChartView* strip = graph->Charts().StripView();
  const QRectF plot = strip->chart()->plotArea();
  const QPoint at =
      strip->mapFromScene(strip->chart()->mapToScene(QPointF(marks[2].X, plot.center().y())));
  EXPECT_EQ(graph->Charts().MarkAt(at), 2);
  QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(graph->Length(), 30);  // frames 40 .. 69
  EXPECT_EQ(graph->Through(), 69);
  EXPECT_EQ(graph->Charts().FrameAxis()->min(), 40);
  Shot(graph, QStringLiteral("between-marks"));
  EXPECT_EQ(Text(graph, "PeakH"), QStringLiteral("Пик по гор.: 5 пкс"));
  EXPECT_EQ(Text(graph, "RmsH"), QStringLiteral("СКО по гор.: 5,00 пкс"));
  // «Стоп» after the newest frame stands at the right edge of the newest frames.
  graph->ShowLive();
  Record().Mark(TMarkKind::Stop, 101);
  graph->Refresh();
  ASSERT_FALSE(graph->Charts().Marks().empty());
  const TEventMarks::TMark& stop = graph->Charts().Marks().back();
  EXPECT_EQ(stop.Kind, TMarkKind::Stop);
  EXPECT_NEAR(stop.X, strip->chart()->plotArea().right(), 0.5);
}

TEST_F(Graph, ClearCanBeTakenBackByTheButtonOrCtrlZ) {
  for (int i = 1; i <= 10; ++i) Record().Append(i, 2, 2, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  auto* undo = In<QPushButton>(graph, "UndoButton");
  EXPECT_FALSE(undo->isVisibleTo(graph));
  for (const bool key : {false, true}) {
    SCOPED_TRACE(key ? "Ctrl+Z" : "«Вернуть»");
    QTest::mouseClick(In<QPushButton>(graph, "ClearButton"), Qt::LeftButton);
    EXPECT_EQ(Record().Size(), 0u);
    EXPECT_TRUE(undo->isVisibleTo(graph));
    EXPECT_EQ(undo->text(), QStringLiteral("Вернуть"));
    Shot(graph, QStringLiteral("cleared"));
    // A frame meanwhile stays, after the ones brought back.
    Record().Append(10 + key + 1, 1, 1, 0, 0, false);
    if (key) {
      // As a window manager does when the user clicks into it; offscreen, nothing else does.
      QApplication::setActiveWindow(graph);
      QTest::keyClick(In<QComboBox>(graph, "ScaleBox"), Qt::Key_Z, Qt::ControlModifier);
    } else
      QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(Record().Size(), key ? 12u : 11u);
    EXPECT_FALSE(undo->isVisibleTo(graph));
    EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kErrorH).size(), key ? 12 : 11);
  }
}

TEST_F(Graph, TheTargetShowsUpAsPlusAndShadesWhereFramesFallTogether) {
  // 12 frames on (1, 2), 3 on (0, 0), 1 on (-1, -1).
  for (int i = 1; i <= 16; ++i) {
    const QPoint e = i <= 12 ? QPoint(1, 2) : i <= 15 ? QPoint(0, 0) : QPoint(-1, -1);
    Record().Append(i, e.x(), e.y(), 0, 0, false);
  }
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  for (QAbstractAxis* axis : graph->Charts().TargetView()->chart()->axes())
    EXPECT_FALSE(axis->isReverse());
  Shot(graph, QStringLiteral("target"));
  EXPECT_EQ(graph->Charts().TargetSeries(0)->points(), QList<QPointF>{QPointF(-1, -1)});
  EXPECT_EQ(graph->Charts().TargetSeries(1)->points(), QList<QPointF>{QPointF(0, 0)});
  EXPECT_EQ(graph->Charts().TargetSeries(2)->points(), QList<QPointF>{QPointF(1, 2)});
  // A positive vertical error is drawn above the centre.
  QChart* chart = graph->Charts().TargetView()->chart();
  EXPECT_LT(chart->mapToPosition(QPointF(1, 2), graph->Charts().TargetSeries(2)).y(),
            chart->mapToPosition(QPointF(0, 0), graph->Charts().TargetSeries(1)).y());
  // The star chart is named as the area it shows.
  QStringList titles;
  for (QAbstractAxis* axis : graph->Charts().StarView()->chart()->axes())
    titles << axis->titleText();
  EXPECT_TRUE(titles.contains(QStringLiteral("Площадь, пкс²"))) << titles.join(u'|').toStdString();
}

TEST(GraphAlone, TheDriftHasItsRateAMinute) {
  int64_t now = 0;
  TGuidingRecord record([&now] { return now; });
  record.Clear();
  record.UserCapture(false, true);
  // Two seconds a frame: 2 px a frame across is 60 px a minute, 3 px up a frame 90.
  for (int i = 1; i <= 40; ++i) {
    now = int64_t{i} * 2000000;
    record.Append(i, 0, 0, 100 + 2 * i, 50 - 3 * i, false);
  }
  TGuidingGraph graph(record);
  graph.Refresh(true);
  auto* rate = graph.findChild<QLabel*>(QStringLiteral("DriftRate"));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->text(), QStringLiteral("Дрейф: по гор. 60,00 пкс/мин, по верт. -90,00 пкс/мин"));
}

TEST_F(Graph, ACsvOpensAloneOrOverTheRunWithFiguresOfItsOwn) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("ночь.csv"));
  {
    TGuidingRecord night([] { return int64_t{0}; });
    night.Mark(TMarkKind::Start, 1);
    for (int i = 1; i <= 200; ++i) {
      if (i == 150) night.Mark(TMarkKind::Setting, 150, "flicker", "3");
      night.Append(i, 4, -4, 0, 0, false);
    }
    TGuidingGraph::WriteCsv(night, {}, path);
  }
  for (int i = 1; i <= 150; ++i) Record().Append(i, 1, 1, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->SetAskOpenPath([&](QWidget*) { return path; });
  QTest::mouseClick(In<QPushButton>(graph, "OpenButton"), Qt::LeftButton);
  // Alone: the file's frames, marks and figures.
  EXPECT_EQ(graph->Source(), TGuidingGraph::kFile);
  EXPECT_TRUE(In<QComboBox>(graph, "SourceBox")->isVisibleTo(graph));
  EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kErrorH).back(), QPointF(200, 4));
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 5,66 пкс"));
  EXPECT_EQ(Text(graph, "StarState"), QStringLiteral("Файл «ночь.csv»"));
  Shot(graph, QStringLiteral("file"));
  ASSERT_FALSE(graph->Charts().Marks().empty());
  EXPECT_EQ(graph->Charts().Marks().front().Text, QStringLiteral("мерцание 3"));
  // Over the run: the run's figures, and the file's beside them for the same frames.
  graph->SetSource(TGuidingGraph::kBoth);
  EXPECT_EQ(Text(graph, "RmsTotal"), QStringLiteral("СКО общее: 1,41 пкс"));
  EXPECT_TRUE(graph->Charts().TraceVisible(TGraphCharts::kOtherH));
  EXPECT_EQ(graph->Charts().TracePoints(TGraphCharts::kOtherH).size(), 100);  // 51 .. 150
  Shot(graph, QStringLiteral("file-over-run"));
  auto* file = In<QLabel>(graph, "FileFigures");
  EXPECT_TRUE(file->isVisibleTo(graph));
  EXPECT_TRUE(file->text().startsWith(QStringLiteral("Файл «ночь.csv»: СКО по гор. 4,00 пкс")))
      << file->text().toStdString();
  // A file that is not the graph's is refused with its line, and the shown one stays.
  const QString other = folder.filePath(QStringLiteral("другое.csv"));
  QFile bad(other);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("a,b\n1,2\n");
  bad.close();
  try {
    graph->OpenCsv(other);
    ADD_FAILURE() << "opened without complaint";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("не журнал гидирования")), -1)
        << e.what();
  }
  EXPECT_EQ(graph->Source(), TGuidingGraph::kBoth);
}

}  // namespace
}  // namespace orvilen

namespace orvilen {
namespace {

TEST_F(Graph, TheCyrillicMnemonicsWorkOnTheLatinLayoutToo) {
  EXPECT_EQ(LatinKeyOf(QStringLiteral("&Длина:")), QLatin1Char('l'));
  EXPECT_EQ(LatinKeyOf(QStringLiteral("&Масштаб:")), QLatin1Char('v'));
  EXPECT_TRUE(LatinKeyOf(QStringLiteral("Длина")).isNull());
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  QApplication::setActiveWindow(graph);
  auto* save = In<QPushButton>(graph, "SaveButton");
  const struct {
    Qt::Key Key;
    const char* Box;
  } keys[] = {{Qt::Key_L, "LengthBox"}, {Qt::Key_V, "ScaleBox"}};
  for (const auto& k : keys) {
    save->setFocus();
    QTest::keyClick(save, k.Key, Qt::AltModifier);
    EXPECT_TRUE(In<QComboBox>(graph, k.Box)->hasFocus()) << k.Box;
  }
}

// A dark desktop's palette: the focus marks show on it as on the light one.
QPalette DarkPalette() {
  QPalette dark = QApplication::palette();
  for (const auto& [role, colour] :
       {std::pair{QPalette::Window, QColor(0x2b, 0x2b, 0x2b)},
        std::pair{QPalette::Button, QColor(0x35, 0x35, 0x35)},
        std::pair{QPalette::Base, QColor(0x1e, 0x1e, 0x1e)},
        std::pair{QPalette::Text, QColor(0xee, 0xee, 0xee)},
        std::pair{QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
        std::pair{QPalette::Highlight, QColor(0x3d, 0xae, 0xe9)},
        std::pair{QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc)}})
    dark.setColor(role, colour);
  return dark;
}

TEST_F(Graph, AFocusedChartShowsItsFocusInBothPalettes) {
  for (int i = 1; i <= 50; ++i) Record().Append(i, 1, 1, 0, 0, false);
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  QApplication::setActiveWindow(graph);
  QTest::qWait(50);
  const QPalette light = QApplication::palette();
  for (const bool darkened : {false, true}) {
    SCOPED_TRACE(darkened ? "dark" : "light");
    QApplication::setPalette(darkened ? DarkPalette() : light);
    QTest::qWait(20);
    for (QChartView* view :
         {graph->Charts().StripView(), graph->Charts().StarView(), graph->Charts().TargetView()}) {
      SCOPED_TRACE(view->objectName().toStdString());
      In<QPushButton>(graph, "SaveButton")->setFocus();
      const QColor plain = view->grab().toImage().pixelColor(0, view->height() / 2);
      view->setFocus();
      ASSERT_TRUE(view->hasFocus());
      const QImage focused = view->grab().toImage();
      const QColor mark = view->palette().color(QPalette::Active, QPalette::Highlight);
      EXPECT_NE(plain, mark);
      EXPECT_EQ(focused.pixelColor(0, view->height() / 2), mark);
      EXPECT_EQ(focused.pixelColor(view->width() / 2, 0), mark);
    }
  }
  QApplication::setPalette(light);
}

}  // namespace
}  // namespace orvilen

namespace orvilen {
namespace {

// A lab run on the graph: a polar alignment error of 5′ at δ = 0, guiding off, a second a frame,
// 1000 mm and 5 µm: the figures in ″ beside px, the true offset dotted beside the measured one,
// and the analysis of the frames shown giving the drift and the error back.
TEST_F(Graph, ALabRunShowsArcsecondsTheTruthAndTheAnalysis) {
  lab::TLabSettings settings;
  settings.On = true;
  settings.Optics = {1000, 5};
  settings.Mount.PolarErrorArcmin = 5;
  settings.Mount.SeeingArcsec = 0.3;
  settings.Guider.GuidingOff = true;
  settings.ExposureS = 1;
  Sim().Lab.Settings = settings;
  for (const auto& [control, value] :
       // Few stars, so that no other star meets the held one on its way.
       {std::pair{TControl::cxSpinEdit1, -1}, std::pair{TControl::cxSpinEdit2, 60},
        std::pair{TControl::cxSpinEdit3, 900}, std::pair{TControl::cxSpinEdit4, 700},
        std::pair{TControl::cxSpinEdit5, 0}, std::pair{TControl::cxSpinEdit6, 0}})
    Box(control)->SetValue(value);
  Click("cxButton1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  TSimulation& sim = Sim();
  ASSERT_TRUE(sim.Lab.On());
  // A frame through the lab, which knows then where its stars are.
  Form->FrameTick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  const auto aim = AimAtStar(sim.CameraImage);
  ASSERT_TRUE(aim);
  Box(TControl::hold_h)->SetValue(aim->X);
  Box(TControl::hold_v)->SetValue(aim->Y);
  sim.CaptureAtHoldPoint();
  ASSERT_TRUE(sim.StarHolded());
  TGuidingGraph* graph = Open();
  ASSERT_NE(graph, nullptr);
  graph->SetLength(500);
  constexpr int kFrames = 400;
  for (int i = 0; i < kFrames && sim.StarHolded(); ++i) {
    if (i == kFrames / 2) QTest::qWait(1100);  // the camera's drift rate wants a second
    Form->FrameTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  }
  graph->Refresh(true);
  const std::vector<TGuidedFrame> rows = Record().Frames();
  ASSERT_GE(rows.size(), 300u);

  const double scale = 206.265 * 5 / 1000;
  EXPECT_NEAR(graph->ArcsecScale(), scale, 1e-12);
  // The truth, dotted, point for point.
  EXPECT_TRUE(graph->Charts().TraceVisible(TGraphCharts::kTrueH));
  const QList<QPointF> truth = graph->Charts().TracePoints(TGraphCharts::kTrueV);
  QList<QPointF> expected;
  for (const TGuidedFrame& f : rows)
    if (f.Found && f.HasTruth) expected.append({static_cast<double>(f.Frame), f.TrueV});
  EXPECT_EQ(truth, expected);
  EXPECT_GT(expected.size(), 300);
  EXPECT_TRUE(In<QLabel>(graph, "TruthFigures")->isVisible());
  // The ″ beside every px figure: the RMS as the record counts it, times the scale.
  const QLocale russian = GraphLocale();
  const TGuidingStats stats = StatsOf(rows, rows.front().Frame, rows.back().Frame + 1);
  EXPECT_EQ(Text(graph, "RmsV"), QStringLiteral("СКО по верт.: %1 пкс (%2″)")
                                     .arg(russian.toString(stats.RmsV, 'f', 2),
                                          russian.toString(stats.RmsV * scale, 'f', 2)));
  EXPECT_TRUE(Text(graph, "DriftRate").contains(QStringLiteral("″/мин)")))
      << Text(graph, "DriftRate").toStdString();

  // 0.2618 × 5 ″ a minute on Dec, and 5′ back from it, within the pixels' rounding.
  ASSERT_TRUE(graph->ShowsAnalysis());
  const lab::TAnalysis& a = graph->Analysis();
  EXPECT_EQ(a.Count, static_cast<int64_t>(expected.size()));
  EXPECT_NEAR(std::abs(a.Dec.DriftArcsecPerMin), 1.309, 1.309 * 0.05);
  EXPECT_NEAR(a.PolarErrorArcmin, 5, 0.25);
  EXPECT_NEAR(a.Dec.DriftArcsecPerMin, a.Dec.DriftPxPerMin * scale, 1e-9);
  const QString analysis = Text(graph, "LabAnalysis");
  EXPECT_TRUE(In<QLabel>(graph, "LabAnalysis")->isVisible());
  for (const char* part : {"Масштаб 1,031″/пкс. ", "дрейф по RA", "по Dec", "″/мин",
                           "ошибка полярной оси ≈ ", "колебание по RA", "СКО по RA"})
    EXPECT_TRUE(analysis.contains(QString::fromUtf8(part))) << part << analysis.toStdString();

  // Saved from the graph: the CSV with the truth and the scale.
  QTemporaryDir dir;
  const QString path = dir.filePath("lab.csv");
  graph->SetAskPath([&](QWidget*) { return path; });
  graph->Save();
  {
    std::ifstream in(path.toStdString());
    const TGuidingCsv csv = ReadGuidingCsv(in);
    EXPECT_TRUE(csv.Columns.Truth);
    EXPECT_NEAR(csv.Columns.Scale, scale, 1e-12);
    ASSERT_EQ(csv.Frames.size(), rows.size());
    EXPECT_EQ(csv.Frames.back().TrueV, rows.back().TrueV);
  }
  // And opened again: the file's own scale and truth, with no lab to analyse it.
  graph->OpenCsv(path);
  EXPECT_EQ(graph->Source(), TGuidingGraph::kFile);
  EXPECT_NEAR(graph->ArcsecScale(), scale, 1e-12);
  EXPECT_TRUE(graph->Charts().TraceVisible(TGraphCharts::kTrueV));
  EXPECT_FALSE(graph->ShowsAnalysis());
  EXPECT_TRUE(Text(graph, "RmsV").contains(QStringLiteral("″)")));
  graph->SetSource(TGuidingGraph::kRun);

  // The lab off again, a new Start: the designed figures, no truth and no analysis.
  Sim().Lab.Settings.On = false;
  Click("cxButton1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  sim.DrawSky();
  sim.DrawCamera();
  if (const auto again = AimAtStar(sim.CameraImage)) {
    Box(TControl::hold_h)->SetValue(again->X);
    Box(TControl::hold_v)->SetValue(again->Y);
    sim.CaptureAtHoldPoint();
  }
  for (int i = 0; i < 20; ++i) {
    Form->FrameTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FrameRunner().Running(); }, 60000));
  }
  graph->Refresh(true);
  EXPECT_EQ(graph->ArcsecScale(), 0);
  EXPECT_FALSE(graph->Charts().TraceVisible(TGraphCharts::kTrueH));
  EXPECT_FALSE(graph->ShowsAnalysis());
  EXPECT_FALSE(In<QLabel>(graph, "LabAnalysis")->isVisible());
  EXPECT_FALSE(In<QLabel>(graph, "TruthFigures")->isVisible());
  EXPECT_FALSE(Text(graph, "RmsH").contains(QStringLiteral("″")));
  EXPECT_EQ(graph->Charts().ErrorAxis()->titleText(), QStringLiteral("Ошибка, пкс"));
}

}  // namespace
}  // namespace orvilen
