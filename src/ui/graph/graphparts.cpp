/*
 * Supplies the parts the charts are put together from: a combo box that tells assistive tools its
 * name, curves that can break, marks for events, and vertical grid lines. A trace keeps a pool of
 * line series, grown on demand and emptied when not needed, so that a gap in the data is a gap in
 * the line. Event marks are stored with a frame range and laid out into pixel positions and label
 * boxes. Painting and hit-testing both read that layout, so it must be redone when the plot area
 * changes.
 */
#include "graphparts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLocale>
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

// Answers with the box's accessible name and its current text separately, so a reader can tell
// what the box is for as well as what is chosen in it.
class TNamedComboAccessible : public QAccessibleWidget {
 public:
  explicit TNamedComboAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    // The cast holds because the factory below makes this object just for widgets of the combo's
    // own class.
    const auto* box = static_cast<const QComboBox*>(widget());
    if (kind == QAccessible::Name) return box->accessibleName();
    if (kind == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(kind);
  }
};

// Qt asks the installed factories in turn by class name; null lets another one answer. Qt takes
// over the object returned.
QAccessibleInterface* NamedComboFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(TNamedCombo::staticMetaObject.className()) && object &&
      object->isWidgetType())
    return new TNamedComboAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

TNamedCombo::TNamedCombo(QWidget* parent) : QComboBox(parent) {
  // A static local is set once, so the factory is installed with the first box and not again for
  // later ones.
  static const bool installed = [] {
    QAccessible::installFactory(NamedComboFactory);
    return true;
  }();
  (void)installed;
}

void JoinChart(QChart* chart, QAbstractSeries* series) {
  JoinChart(chart, series, chart->axes());
}

// The series has to be in the chart before an axis can be attached to it. The chart then owns the
// series.
void JoinChart(QChart* chart, QAbstractSeries* series, const QList<QAbstractAxis*>& axes) {
  chart->addSeries(series);
  for (QAbstractAxis* axis : axes) series->attachAxis(axis);
}

TTrace::TTrace(QChart* chart, const QString& name, const QPen& pen, QList<QAbstractAxis*> axes)
    : Chart_(chart), Name_(name), Pen_(pen), Axes_(std::move(axes)) {
  // No axes given means those the chart has at this moment, so they must be added before the trace
  // is made.
  if (Axes_.isEmpty()) Axes_ = chart->axes();
  // The first part exists from the start: it carries the trace's legend entry, and ShowInLegend()
  // reads it without a check.
  Part(0);
}

// The starts are indexes where a new run begins, in rising order. Five points with a start at 2
// become two lines, points 0 to 1 and 2 to 4.
void TTrace::Set(const QList<QPointF>& points, const std::vector<qsizetype>& starts) {
  size_t used = 0;
  qsizetype from = 0;
  auto cut = [&](qsizetype to) {
    QLineSeries* part = Part(used++);
    // Replacing the list as a whole tells the chart once, not once for each point.
    part->replace(points.mid(from, to - from));
    // A run of one frame has no line to draw: its point shows instead.
    part->setPointsVisible(to - from == 1);
    from = to;
  };
  // A start at 0 gives an empty first series. It draws nothing and Segments() doesn't count it.
  for (const qsizetype start : starts) cut(start);
  cut(points.size());
  // Parts left over from a more broken curve are emptied, or their old lines would stay on the
  // chart. They are kept for the next time.
  for (size_t i = used; i < Parts_.size(); ++i)
    if (Parts_[i]->count()) Parts_[i]->clear();
}

// Showing a series brings its legend marker back as well, so the extra markers have to be hidden
// again afterwards.
void TTrace::SetVisible(bool visible) {
  Visible_ = visible;
  for (QLineSeries* part : Parts_) part->setVisible(visible);
  HideExtraMarkers();
}

// The runs joined in order; where the breaks were can't be told from the result.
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

// Makes the missing parts up to the index. They share the name, the pen and the present
// visibility, so a curve that breaks while hidden stays hidden.
QLineSeries* TTrace::Part(size_t i) {
  while (Parts_.size() <= i) {
    auto* series = new QLineSeries(Chart_);
    series->setName(Name_);
    series->setPen(Pen_);
    JoinChart(Chart_, series, Axes_);
    series->setVisible(Visible_);
    Parts_.push_back(series);
    // Joining the chart gives the new series a legend marker of its own, and without this the
    // trace would be listed once for each run.
    HideExtraMarkers();
  }
  return Parts_[i];
}

void TTrace::HideFromLegend() {
  for (QLineSeries* part : Parts_)
    for (QLegendMarker* marker : Chart_->legend()->markers(part)) marker->setVisible(false);
}

// Just the first part's marker comes back, so one trace remains one entry.
void TTrace::ShowInLegend() {
  for (QLegendMarker* marker : Chart_->legend()->markers(Parts_[0])) marker->setVisible(true);
  HideExtraMarkers();
}

void TTrace::HideExtraMarkers() {
  for (size_t i = 1; i < Parts_.size(); ++i)
    for (QLegendMarker* marker : Chart_->legend()->markers(Parts_[i])) marker->setVisible(false);
}

namespace {

constexpr double kGap = 4;

// The boxes' names as a user reads them, short for the label and whole for the tooltip.
struct TSettingWords {
  const char* Key;
  const char* Short;
  const char* Whole;
};
// The keys must equal the names that marks carry. A setting not listed here still gets a mark,
// with its raw name in place of the words.
constexpr TSettingWords kSettingWords[] = {
    {"frame_rate", "частота", "частота кадров"},
    {"stars", "звёзд", "число звёзд"},
    {"sky_width", "ширина неба", "ширина неба"},
    {"sky_height", "высота неба", "высота неба"},
    {"star_speed", "скорость", "скорость звёзд"},
    {"flicker", "мерцание", "мерцание звёзд"},
    {"camera_width", "ширина камеры", "ширина кадра камеры"},
    {"camera_height", "высота камеры", "высота кадра камеры"},
    {"camera_h", "камера по гор.", "положение камеры по горизонтали"},
    {"camera_v", "камера по верт.", "положение камеры по вертикали"},
    {"hold_h", "точка по гор.", "точка удержания по горизонтали"},
    {"hold_v", "точка по верт.", "точка удержания по вертикали"},
    {"error_h", "ошибка по гор.", "ошибка гидирования по горизонтали"},
    {"error_v", "ошибка по верт.", "ошибка гидирования по вертикали"},
};

// Null for an unknown key. The pointer goes into a constant table, so it stays valid.
const TSettingWords* WordsOf(const std::string& key) {
  for (const TSettingWords& w : kSettingWords)
    if (key == w.Key) return &w;
  return nullptr;
}

QString KindWord(TMarkKind kind) {
  switch (kind) {
    case TMarkKind::Start:
      return QStringLiteral("запуск");
    case TMarkKind::Stop:
      return QStringLiteral("стоп");
    case TMarkKind::Capture:
      return QStringLiteral("захват");
    case TMarkKind::Recapture:
      return QStringLiteral("перезахват");
    case TMarkKind::Loss:
      return QStringLiteral("потеря");
    case TMarkKind::Setting:
      return QStringLiteral("настройка");
    case TMarkKind::Camera:
      return QStringLiteral("камера");
  }
  return {};
}

QString ValueWord(const TGuidingMark& mark) {
  // An empty value gets a word of its own, or the label would break off after the setting's name.
  return mark.Value.empty() ? QStringLiteral("пусто") : QString::fromStdString(mark.Value);
}

}  // namespace

// A setting or a camera move is told by its short name and new value: frame_rate with 30 reads
// «частота 30». For other kinds the word for the kind is enough.
QString MarkLabel(const TGuidingMark& mark) {
  if (mark.Kind != TMarkKind::Setting && mark.Kind != TMarkKind::Camera) return KindWord(mark.Kind);
  const TSettingWords* words = WordsOf(mark.Name);
  return (words ? QString::fromUtf8(words->Short) : QString::fromStdString(mark.Name)) + u' ' +
         ValueWord(mark);
}

// The tooltip has two lines, what happened and then the frame with its time. Microseconds become
// seconds, so 2500000 is shown as 2.50.
QString MarkText(const TGuidingMark& mark) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QString what;
  switch (mark.Kind) {
    case TMarkKind::Start:
      what = QStringLiteral("Запуск");
      break;
    case TMarkKind::Stop:
      what = QStringLiteral("Стоп");
      break;
    case TMarkKind::Capture:
      what = QStringLiteral("Захват звезды");
      break;
    case TMarkKind::Recapture:
      what = QStringLiteral("Повторный захват звезды");
      break;
    case TMarkKind::Loss:
      what = QStringLiteral("Звезда потеряна");
      break;
    case TMarkKind::Setting:
    case TMarkKind::Camera: {
      const TSettingWords* words = WordsOf(mark.Name);
      const QString name =
          words ? QString::fromUtf8(words->Whole) : QString::fromStdString(mark.Name);
      what = (mark.Kind == TMarkKind::Camera ? QStringLiteral("Камера сдвинута: ")
                                             : QStringLiteral("Изменено: ")) +
             name + QStringLiteral(" — ") + ValueWord(mark);
      break;
    }
  }
  return what + QStringLiteral("\nКадр %1, %2 с от запуска")
                    .arg(mark.Frame)
                    .arg(russian.toString(static_cast<double>(mark.TimeUs) / 1e6, 'f', 2));
}

// As a child of the chart the item uses the chart's coordinates and is deleted with it.
TEventMarks::TEventMarks(QChart* chart) : QGraphicsItem(chart), Chart_(chart) {
  // Above every series, the legend and the axes.
  setZValue(1000);
  // Taken once, so a later change of the chart's font doesn't reach the labels.
  Font_ = chart->font();
}

// The room to leave above the plot for the rows of labels. The height is rounded up just as
// Layout() does it, and the two must agree or the top row is cut: at 14.3 pixels each row takes
// 15.
int TEventMarks::BandHeight(const QFont& font) {
  return kRows * static_cast<int>(std::ceil(QFontMetricsF(font).height())) + 4;
}

QColor TEventMarks::Colour(TMarkKind kind) {
  switch (kind) {
    case TMarkKind::Capture:
      return QColor(0x1a, 0x80, 0x1a);
    case TMarkKind::Recapture:
      return QColor(0x7b, 0x4b, 0xa8);
    case TMarkKind::Loss:
      return Qt::black;
    case TMarkKind::Start:
    case TMarkKind::Stop:
      return QColor(0x8c, 0x56, 0x4b);
    case TMarkKind::Setting:
      return QColor(0xb0, 0x60, 0x00);
    case TMarkKind::Camera:
      return QColor(0x00, 0x70, 0x90);
  }
  return Qt::black;
}

// Gives an index into Marks_, or -1. A label under the point wins at once, while among the lines
// the nearest one less than 5 pixels away is taken.
int TEventMarks::MarkAt(QPointF at) const {
  int best = -1;
  double nearest = 5;
  for (size_t i = 0; i < Marks_.size(); ++i) {
    const TMark& mark = Marks_[i];
    // The same half-pixel margin as in paint(), so a mark that isn't drawn can't be hit.
    if (mark.X < Plot_.left() - 0.5 || mark.X > Plot_.right() + 0.5) continue;
    if (!mark.Label.isEmpty() && mark.Label.adjusted(-2, -2, 2, 2).contains(at)) return int(i);
    const double distance = std::abs(at.x() - mark.X);
    if (at.y() >= Plot_.top() - 2 && at.y() <= Plot_.bottom() && distance < nearest) {
      nearest = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void TEventMarks::Set(std::vector<TGuidingMark> events, double first, double last) {
  Events_ = std::move(events);
  First_ = first;
  // A range of one frame or none is widened to 1, since Layout() divides by it.
  Last_ = last > first ? last : first + 1;
  Layout();
}

// Works everything out again from the stored events, so it can be called alone after the chart is
// resized.
void TEventMarks::Layout() {
  prepareGeometryChange();
  Plot_ = Chart_->plotArea();
  const QFontMetricsF metrics(Font_);
  std::vector<TLabelWish> wishes;
  Marks_.clear();
  for (const TGuidingMark& event : Events_) {
    TMark mark;
    mark.Frame = event.Frame;
    mark.Kind = event.Kind;
    // With frames 100 to 200 over a plot from 50 and 400 wide, frame 150 lands at 50 + 0.5 · 400 =
    // 250. Events outside the range get a place outside the plot.
    mark.X = Plot_.left() +
             (static_cast<double>(event.Frame) - First_) / (Last_ - First_) * Plot_.width();
    mark.Text = MarkLabel(event);
    mark.Tip = MarkText(event);
    // Wishes, marks and places share their indexes, so an event must add to both lists or to
    // neither.
    wishes.push_back({mark.X, metrics.horizontalAdvance(mark.Text)});
    Marks_.push_back(std::move(mark));
  }
  // Labels may run past the plot's right side, up to 2 pixels from the chart's edge, which leaves
  // room for those of the newest marks.
  const std::vector<TLabelPlace> places =
      PlaceLabels(wishes, Plot_.left(), Chart_->rect().right() - 2, kRows, kGap);
  const double row = std::ceil(metrics.height());
  for (size_t i = 0; i < Marks_.size(); ++i) {
    // A negative row means no room was found. The box stays empty, and the mark keeps its line and
    // tooltip but shows no text.
    if (places[i].Row < 0) continue;
    // Row 0 lies next to the plot and higher rows go up: with the plot's top at 60 and rows of 15,
    // they start at 43 and 28.
    const double top = Plot_.top() - 2 - (places[i].Row + 1) * row;
    Marks_[i].Label = QRectF(places[i].Left, top, wishes[i].Width, row);
  }
  update();
}

// The whole chart, not the plot alone, because the labels lie above the plot.
QRectF TEventMarks::boundingRect() const {
  return Chart_->rect();
}

void TEventMarks::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (Marks_.empty() || !Plot_.isValid()) return;
  painter->setFont(Font_);
  // Keeps a long label near the edge from being painted outside the item's bounds.
  painter->setClipRect(boundingRect());
  for (const TMark& mark : Marks_) {
    if (mark.X < Plot_.left() - 0.5 || mark.X > Plot_.right() + 0.5) continue;
    const QColor colour = Colour(mark.Kind);
    QPen dashed(colour, 1, Qt::DashLine);
    painter->setPen(dashed);
    painter->drawLine(QPointF(mark.X, Plot_.top()), QPointF(mark.X, Plot_.bottom()));
    // The mark itself at the top of the plot: a triangle for a capture, a square for a loss, a
    // diamond for the user's other actions.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    if (mark.Kind == TMarkKind::Loss) {
      painter->drawRect(QRectF(mark.X - 3.5, Plot_.top(), 7, 7));
    } else if (mark.Kind != TMarkKind::Capture && mark.Kind != TMarkKind::Recapture) {
      QPainterPath diamond;
      diamond.moveTo(mark.X, Plot_.top());
      diamond.lineTo(mark.X + 4, Plot_.top() + 4);
      diamond.lineTo(mark.X, Plot_.top() + 8);
      diamond.lineTo(mark.X - 4, Plot_.top() + 4);
      diamond.closeSubpath();
      painter->drawPath(diamond);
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
    // A thin stem from the plot up to the label's top ties the text to its mark, in the upper rows
    // too.
    painter->drawLine(QPointF(mark.X, Plot_.top()), QPointF(mark.X, mark.Label.top()));
    painter->drawText(mark.Label, Qt::AlignLeft | Qt::AlignVCenter, mark.Text);
  }
}

TGridLines::TGridLines(QChart* chart) : QGraphicsItem(chart), Chart_(chart) {
  // Under the series, over the plot's background.
  setZValue(-1);
}

// The places are in the chart's coordinates, like the plot's rectangle, and must be given again
// whenever the plot moves or changes size.
void TGridLines::Set(std::vector<double> xs, QRectF plot) {
  prepareGeometryChange();
  Xs_ = std::move(xs);
  Plot_ = plot;
  update();
}

QRectF TGridLines::boundingRect() const {
  return Chart_->rect();
}

void TGridLines::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (!Plot_.isValid()) return;
  // The grey and width of Qt Charts' own grid in the light theme.
  painter->setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 1));
  for (const double x : Xs_) {
    // A line one pixel wide is sharp when it runs through the middle of a pixel, so 120.3 is drawn
    // at 120.5; on a whole number, smoothing would spread it over two columns.
    const double at = std::round(x) + 0.5;
    painter->drawLine(QPointF(at, Plot_.top()), QPointF(at, Plot_.bottom()));
  }
}

}  // namespace orvilen
