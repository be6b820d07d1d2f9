/*
 * Draws the runs of a trace and the event marks on a Qt chart, and gives a combo box its own
 * accessible name. A trace splits its points at the given run starts and spreads them over a pool
 * of line series, which grows on demand and shares one legend entry. Event marks turn frame
 * numbers into positions within the plot area: setting events or calling Layout computes marks and
 * labels, and painting only reads that result. Layout therefore has to run again whenever the plot
 * area or the frame range changes.
 */
#include "graphparts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <utility>

#include "graphaxes.h"

namespace orvilen {

namespace {

class TNamedComboAccessible : public QAccessibleWidget {
 public:
  explicit TNamedComboAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    const auto* box = static_cast<const QComboBox*>(widget());
    if (kind == QAccessible::Name) return box->accessibleName();
    if (kind == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(kind);
  }
};

// Qt asks with the class name of the object's meta-object, so the namespace is part of the key. A
// null result leaves other classes to the remaining factories.
QAccessibleInterface* NamedComboFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(TNamedCombo::staticMetaObject.className()) && object &&
      object->isWidgetType())
    return new TNamedComboAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

TNamedCombo::TNamedCombo(QWidget* parent) : QComboBox(parent) {
  // The static initialiser runs once per process, at the first combo box, however many are made.
  static const bool installed = [] {
    QAccessible::installFactory(NamedComboFactory);
    return true;
  }();
  (void)installed;
}

// The chart's axes must be added before this call, since only those present are attached.
void JoinChart(QChart* chart, QAbstractSeries* series) {
  chart->addSeries(series);
  for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
}

TTrace::TTrace(QChart* chart, const QString& name, const QPen& pen)
    : Chart_(chart), Name_(name), Pen_(pen) {
  // The first series exists from the start, so the legend has its entry before there is data.
  Part(0);
}

// The starts must ascend and lie within the points. Five points with starts {2, 4} give runs 0–1,
// 2–3 and 4, the last shown as a dot. Without points the first series is simply emptied.
void TTrace::Set(const QList<QPointF>& points, const std::vector<qsizetype>& starts) {
  size_t used = 0;
  qsizetype from = 0;
  auto cut = [&](qsizetype to) {
    QLineSeries* part = Part(used++);
    part->replace(points.mid(from, to - from));
    // A run of one frame has no line to draw: its point shows instead.
    part->setPointsVisible(to - from == 1);
    from = to;
  };
  for (const qsizetype start : starts) cut(start);
  cut(points.size());
  // Series left over from an earlier call with more runs are emptied and kept for reuse, which is
  // why Segments counts only those holding points.
  for (size_t i = used; i < Parts_.size(); ++i)
    if (Parts_[i]->count()) Parts_[i]->clear();
}

void TTrace::SetVisible(bool visible) {
  Visible_ = visible;
  for (QLineSeries* part : Parts_) part->setVisible(visible);
  // Showing a series brings its legend marker back too, so the extra ones are hidden again
  // afterwards.
  HideExtraMarkers();
}

QList<QPointF> TTrace::Points() const {
  QList<QPointF> points;
  for (QLineSeries* part : Parts_) points.append(part->points());
  return points;
}

int TTrace::Segments() const {
  int segments = 0;
  for (QLineSeries* part : Parts_) segments += part->count() > 0;
  return segments;
}

QLineSeries* TTrace::Part(size_t i) {
  while (Parts_.size() <= i) {
    auto* series = new QLineSeries(Chart_);
    series->setName(Name_);
    series->setPen(Pen_);
    JoinChart(Chart_, series);
    // A run added while the trace is hidden must start hidden as well.
    series->setVisible(Visible_);
    Parts_.push_back(series);
    HideExtraMarkers();
  }
  return Parts_[i];
}

void TTrace::HideExtraMarkers() {
  for (size_t i = 1; i < Parts_.size(); ++i)
    for (QLegendMarker* marker : Chart_->legend()->markers(Parts_[i])) marker->setVisible(false);
}

namespace {

constexpr double kGap = 4;

QString EventWord(TGuidingEvent kind) {
  switch (kind) {
    case kCaptured:
      return QStringLiteral("захват");
    case kRecaptured:
      return QStringLiteral("перезахват");
    default:
      return QStringLiteral("потеря");
  }
}

}  // namespace

TEventMarks::TEventMarks(QChart* chart) : QGraphicsItem(chart), Chart_(chart) {
  // Above every series, the legend and the axes.
  setZValue(1000);
  Font_ = chart->font();
}

int TEventMarks::BandHeight(const QFont& font) {
  return kRows * static_cast<int>(std::ceil(QFontMetricsF(font).height())) + 4;
}

QColor TEventMarks::Colour(TGuidingEvent kind) {
  switch (kind) {
    case kCaptured:
      return QColor(0x1a, 0x80, 0x1a);
    case kRecaptured:
      return QColor(0x7b, 0x4b, 0xa8);
    default:
      return Qt::black;
  }
}

void TEventMarks::Set(std::vector<std::pair<int64_t, TGuidingEvent>> events, double first,
                      double last) {
  Events_ = std::move(events);
  First_ = first;
  // Keeps the span above zero, because Layout divides by it.
  Last_ = last > first ? last : first + 1;
  Layout();
}

void TEventMarks::Layout() {
  prepareGeometryChange();
  Plot_ = Chart_->plotArea();
  const QFontMetricsF metrics(Font_);
  std::vector<TLabelWish> wishes;
  Marks_.clear();
  for (const auto& [frame, kind] : Events_) {
    TMark mark;
    mark.Frame = frame;
    mark.Kind = kind;
    // With a range of 1 to 101 and a plot 500 wide starting at 50, frame 26 lands at 50 + 25 / 100
    // * 500 = 175.
    mark.X =
        Plot_.left() + (static_cast<double>(frame) - First_) / (Last_ - First_) * Plot_.width();
    mark.Text = EventWord(kind) + u' ' + QString::number(frame);
    wishes.push_back({mark.X, metrics.horizontalAdvance(mark.Text)});
    Marks_.push_back(std::move(mark));
  }
  const std::vector<TLabelPlace> places =
      PlaceLabels(wishes, Plot_.left(), Chart_->rect().right() - 2, kRows, kGap);
  const double row = std::ceil(metrics.height());
  for (size_t i = 0; i < Marks_.size(); ++i) {
    if (places[i].Row < 0) continue;
    // Row 0 sits next to the plot and higher rows go upwards: with the plot's top at 40 and rows
    // 15 high, row 0 starts at 23 and row 1 at 8.
    const double top = Plot_.top() - 2 - (places[i].Row + 1) * row;
    Marks_[i].Label = QRectF(places[i].Left, top, wishes[i].Width, row);
  }
  update();
}

QRectF TEventMarks::boundingRect() const {
  return Chart_->rect();
}

void TEventMarks::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (Marks_.empty() || !Plot_.isValid()) return;
  painter->setFont(Font_);
  painter->setClipRect(boundingRect());
  for (const TMark& mark : Marks_) {
    // Events outside the frame range are skipped; the half pixel keeps marks on the very edge
    // despite rounding.
    if (mark.X < Plot_.left() - 0.5 || mark.X > Plot_.right() + 0.5) continue;
    const QColor colour = Colour(mark.Kind);
    QPen dashed(colour, 1, Qt::DashLine);
    painter->setPen(dashed);
    painter->drawLine(QPointF(mark.X, Plot_.top()), QPointF(mark.X, Plot_.bottom()));
    // The mark itself at the top of the plot: a triangle for a capture, a square for a loss.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    if (mark.Kind == kLost) {
      painter->drawRect(QRectF(mark.X - 3.5, Plot_.top(), 7, 7));
    } else {
      QPainterPath triangle;
      triangle.moveTo(mark.X - 4.5, Plot_.top());
      triangle.lineTo(mark.X + 4.5, Plot_.top());
      triangle.lineTo(mark.X, Plot_.top() + 8);
      triangle.closeSubpath();
      painter->drawPath(triangle);
    }
    if (mark.Label.isEmpty()) continue;
    painter->setPen(QPen(colour, 1));
    painter->drawLine(QPointF(mark.X, Plot_.top()), QPointF(mark.X, mark.Label.top()));
    painter->drawText(mark.Label, Qt::AlignLeft | Qt::AlignVCenter, mark.Text);
  }
}

}  // namespace orvilen
