#pragma once

#include <QComboBox>
#include <QFont>
#include <QGraphicsItem>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

#include "orvilen/guiding.h"

class QAbstractAxis;
class QAbstractSeries;
class QChart;
class QLineSeries;

namespace orvilen {

// A list whose screen-reader name is what it is ("Масштаб графика ошибки") and whose value is
// what it holds: Qt's own names a list by its current text on Linux.
class TNamedCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TNamedCombo(QWidget* parent = nullptr);
};

// Adds the series to the chart on its axes: all of them, or those given.
void JoinChart(QChart* chart, QAbstractSeries* series);
void JoinChart(QChart* chart, QAbstractSeries* series, const QList<QAbstractAxis*>& axes);

// One line of a strip chart, drawn as one series for each run of guiding, so that no line joins
// the frames on either side of a gap.  The first series stands for all in the legend.
class TTrace {
 public:
  TTrace(QChart* chart, const QString& name, const QPen& pen,
         QList<QAbstractAxis*> axes = QList<QAbstractAxis*>());

  // `starts`: the indices of the points that begin a new run, after the first.
  void Set(const QList<QPointF>& points, const std::vector<qsizetype>& starts);
  void SetVisible(bool visible);
  void HideFromLegend();
  // The first part's entry in the legend shown again (the others never show).
  void ShowInLegend();
  bool Visible() const { return Visible_; }
  QList<QPointF> Points() const;
  int Segments() const;

 private:
  QLineSeries* Part(size_t i);
  void HideExtraMarkers();

  QChart* Chart_;
  QString Name_;
  QPen Pen_;
  QList<QAbstractAxis*> Axes_;
  bool Visible_ = true;
  std::vector<QLineSeries*> Parts_;
};

// A mark's short label over the chart ("скорость 7") and its full text for the tooltip.
QString MarkLabel(const TGuidingMark& mark);
QString MarkText(const TGuidingMark& mark);

// The strip chart's marks, drawn over its traces: a line at each mark's frame across the plot
// and a short label in rows above the plot, placed so that no two labels and no label and line
// meet.  A label that finds no room is left out; its line stays.
class TEventMarks : public QGraphicsItem {
 public:
  static constexpr int kRows = 2;

  struct TMark {
    int64_t Frame = 0;
    TMarkKind Kind = TMarkKind::Start;
    double X = 0;
    QRectF Label;  // empty when it is left out
    QString Text;
    QString Tip;  // the whole of it
  };

  explicit TEventMarks(QChart* chart);

  // The space above the plot that the rows take.
  static int BandHeight(const QFont& font);
  // The marks to show, in the order of their frames, and the frame axis' range.
  void Set(std::vector<TGuidingMark> marks, double first, double last);
  // Places the marks again for the chart's plot area as it is now.
  void Layout();
  const std::vector<TMark>& Marks() const { return Marks_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

  static QColor Colour(TMarkKind kind);
  // The mark whose line or label is nearest `at` (in the chart's coordinates), within a few
  // pixels; -1 for none.
  int MarkAt(QPointF at) const;

 private:
  QChart* Chart_;
  QFont Font_;
  std::vector<TGuidingMark> Events_;
  double First_ = 0, Last_ = 1;
  QRectF Plot_;
  std::vector<TMark> Marks_;
};

// Lines down a chart's plot at the given places: the star chart's grid, at the error chart's
// ticks, so that the two agree to the pixel whatever either chart's own layout does.
class TGridLines : public QGraphicsItem {
 public:
  explicit TGridLines(QChart* chart);
  void Set(std::vector<double> xs, QRectF plot);
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 private:
  QChart* Chart_;
  std::vector<double> Xs_;
  QRectF Plot_;
};

}  // namespace orvilen
