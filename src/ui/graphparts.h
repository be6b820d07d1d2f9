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

// Adds the series to the chart on its axes.
void JoinChart(QChart* chart, QAbstractSeries* series);

// One line of a strip chart, drawn as one series for each run of guiding, so that no line joins
// the frames on either side of a gap.  The first series stands for all in the legend.
class TTrace {
 public:
  TTrace(QChart* chart, const QString& name, const QPen& pen);

  // `starts`: the indices of the points that begin a new run, after the first.
  void Set(const QList<QPointF>& points, const std::vector<qsizetype>& starts);
  void SetVisible(bool visible);
  bool Visible() const { return Visible_; }
  QList<QPointF> Points() const;
  int Segments() const;

 private:
  QLineSeries* Part(size_t i);
  void HideExtraMarkers();

  QChart* Chart_;
  QString Name_;
  QPen Pen_;
  bool Visible_ = true;
  std::vector<QLineSeries*> Parts_;
};

// The strip chart's events, drawn over its traces: a line at each event's frame across the plot
// and a label with the event and the frame in rows above the plot, placed so that no two labels
// and no label and line meet.  A label that finds no room is left out; its line stays.
class TEventMarks : public QGraphicsItem {
 public:
  static constexpr int kRows = 2;

  struct TMark {
    int64_t Frame = 0;
    TGuidingEvent Kind = kNoEvent;
    double X = 0;
    QRectF Label;  // empty when it is left out
    QString Text;
  };

  explicit TEventMarks(QChart* chart);

  // The space above the plot that the rows take.
  static int BandHeight(const QFont& font);
  // The events to show, in the order of their frames, and the frame axis' range.
  void Set(std::vector<std::pair<int64_t, TGuidingEvent>> events, double first, double last);
  // Places the marks again for the chart's plot area as it is now.
  void Layout();
  const std::vector<TMark>& Marks() const { return Marks_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

  static QColor Colour(TGuidingEvent kind);

 private:
  QChart* Chart_;
  QFont Font_;
  std::vector<std::pair<int64_t, TGuidingEvent>> Events_;
  double First_ = 0, Last_ = 1;
  QRectF Plot_;
  std::vector<TMark> Marks_;
};

}  // namespace orvilen
