#pragma once

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "graphparts.h"
#include "orvilen/guiding.h"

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

  // Draws the last frames of `snapshot`, which must outlive the next Draw: the strip `length`
  // frames wide, the error at `scale` pixels either way (0: following the errors), the drift
  // when asked.
  void Draw(const TGuidingSnapshot& snapshot, int length, int scale, bool drift);
  void ShowDrift(bool on);

  QChartView* StripView() const { return StripView_; }
  QChartView* StarView() const { return StarView_; }
  QChartView* TargetView() const { return TargetView_; }

  // The strip's lines, one for each of the four, broken where guiding was lost.
  enum TTraceKind { kErrorH, kErrorV, kDriftH, kDriftV };
  QList<QPointF> TracePoints(TTraceKind kind) const;
  int TraceSegments(TTraceKind kind) const;
  bool TraceVisible(TTraceKind kind) const;
  QList<QPointF> StarPoints() const;
  const std::vector<TEventMarks::TMark>& Marks() const;
  QScatterSeries* TargetSeries() const { return Target_; }
  QLineSeries* RmsCircle() const { return Circle_; }
  QValueAxis* ErrorAxis() const { return StripY_; }
  QValueAxis* FrameAxis() const { return StripX_; }
  // The half-width of the target plot, before it is widened to keep its pixels square.
  double TargetRange() const { return TargetRange_; }

 private:
  void TickStrip();
  void SquareTarget();

  const TGuidingSnapshot* Snapshot_ = nullptr;
  QChartView* StripView_ = nullptr;
  QChartView* StarView_ = nullptr;
  QChartView* TargetView_ = nullptr;
  std::array<std::unique_ptr<TTrace>, 4> Traces_;
  std::unique_ptr<TTrace> StarTrace_;
  TEventMarks* Events_ = nullptr;
  QValueAxis* StripX_ = nullptr;
  QValueAxis* StripY_ = nullptr;
  QValueAxis* StarX_ = nullptr;
  QValueAxis* StarY_ = nullptr;
  QScatterSeries* Target_ = nullptr;
  QLineSeries* Circle_ = nullptr;
  QValueAxis* TargetX_ = nullptr;
  QValueAxis* TargetY_ = nullptr;
  double TargetRange_ = 1;
};

}  // namespace orvilen
