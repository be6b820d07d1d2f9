#pragma once

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "graphparts.h"
#include "orvilen/guiding.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace orvilen {

// Decimal commas, and frame numbers in full without a separator, on the axes as in the figures.
QLocale GraphLocale();

// Names what a control is, for a screen reader, and says what it does when the pointer rests.
template <typename T>
T* Described(T* widget, const char* name, const char* tip) {
  widget->setAccessibleName(QString::fromUtf8(name));
  widget->setToolTip(QString::fromUtf8(tip));
  return widget;
}

// The guiding graph's three charts: the strip chart of the errors (and the drift) with the
// events above it, the held star's size under it on the same frames, and the target plot.
class TGraphCharts {
 public:
  // The views are children of `owner`, which lays them out.
  explicit TGraphCharts(QWidget* owner);
  ~TGraphCharts();

  // Draws the frames of `snapshot`, which must outlive the next Draw: the strip `length` frames
  // wide, the error at `scale` pixels either way (0: following the errors), the drift on an axis
  // of its own when asked; `overlay`, when given, is another run laid over it by frame number.
  // Frames that know the truth (a lab run's) draw it beside the measured error, dotted.
  void Draw(const TGuidingSnapshot& snapshot, int length, int scale, bool drift,
            const TGuidingSnapshot* overlay = nullptr);
  void ShowDrift(bool on);
  // Puts the star chart's plot under the error chart's, and its grid at the error chart's ticks.
  void Align();

  QChartView* StripView() const { return StripView_; }
  QChartView* StarView() const { return StarView_; }
  QChartView* TargetView() const { return TargetView_; }

  // The strip's lines, one for each of the four, broken where guiding was lost.
  enum TTraceKind { kErrorH, kErrorV, kDriftH, kDriftV, kOtherH, kOtherV, kTrueH, kTrueV };
  QList<QPointF> TracePoints(TTraceKind kind) const;
  int TraceSegments(TTraceKind kind) const;
  bool TraceVisible(TTraceKind kind) const;
  QList<QPointF> StarPoints() const;
  const std::vector<TEventMarks::TMark>& Marks() const;
  // The mark under `at` in the strip view, -1 for none.
  int MarkAt(QPoint at) const;
  // The frame number under the strip view's x, and the strip's plot width in pixels.
  double FrameAt(int x) const;
  double PlotWidth() const;
  // The target's dots, each once, with how many frames fall on it.
  struct TDot {
    QPointF At;
    int64_t Frames = 0;
  };
  const std::vector<TDot>& TargetDots() const { return Dots_; }
  // The three shades of the target's dots: one frame, 2 to 9, 10 and more.
  QScatterSeries* TargetSeries(int shade = 0) const { return Target_[shade]; }
  QValueAxis* DriftAxis() const { return DriftY_; }
  QCategoryAxis* TimeAxis() const { return TimeX_; }
  std::vector<double> StarGrid() const { return StarGridXs_; }
  QLineSeries* RmsCircle() const { return Circle_; }
  QValueAxis* ErrorAxis() const { return StripY_; }
  QValueAxis* FrameAxis() const { return StripX_; }
  // The half-width of the target plot, before it is widened to keep its pixels square.
  double TargetRange() const { return TargetRange_; }

 private:
  void TickStrip();
  void SquareTarget();

  // Calls back once after the resizes that the event loop holds.
  class TResizeWatch : public QObject {
   public:
    std::function<void()> Resized;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    bool Pending_ = false;
  };
  TResizeWatch Watch_;

  const TGuidingSnapshot* Snapshot_ = nullptr;
  QChartView* StripView_ = nullptr;
  QChartView* StarView_ = nullptr;
  QChartView* TargetView_ = nullptr;
  std::array<std::unique_ptr<TTrace>, 8> Traces_;
  std::unique_ptr<TTrace> StarTrace_;
  TEventMarks* Events_ = nullptr;
  QValueAxis* StripX_ = nullptr;
  QValueAxis* StripY_ = nullptr;
  QValueAxis* DriftY_ = nullptr;
  QValueAxis* StarX_ = nullptr;
  QCategoryAxis* TimeX_ = nullptr;
  TGridLines* StarGrid_ = nullptr;
  std::vector<double> StarGridXs_;
  std::vector<TDot> Dots_;
  QScatterSeries* Other_ = nullptr;
  QValueAxis* StarY_ = nullptr;
  std::array<QScatterSeries*, 3> Target_{};
  QLineSeries* Circle_ = nullptr;
  QValueAxis* TargetX_ = nullptr;
  QValueAxis* TargetY_ = nullptr;
  double TargetRange_ = 1;
};

}  // namespace orvilen
