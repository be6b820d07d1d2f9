#include "graphcharts.h"

#include <QFontMetricsF>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphaxes.h"

namespace orvilen {

// Decimal commas, and frame numbers in full without a separator, on the axes as in the figures.
QLocale GraphLocale() {
  QLocale locale(QLocale::Russian, QLocale::Russia);
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

namespace {

// Qt Charts localises only formats of the form "%.Nf": a "%d" would write nothing at all.
QString Format(double step) {
  return QStringLiteral("%.%1f").arg(StepDecimals(step));
}

// Round ticks from 0 on, `step` apart.
void SetTicks(QValueAxis* axis, double step) {
  axis->setTickType(QValueAxis::TicksDynamic);
  if (axis->tickAnchor() != 0) axis->setTickAnchor(0);
  if (axis->tickInterval() != step) axis->setTickInterval(step);
  const QString format = Format(step);
  if (axis->labelFormat() != format) axis->setLabelFormat(format);
}

QChart* NewChart() {
  auto* chart = new QChart;
  chart->setLocalizeNumbers(true);
  chart->setLocale(GraphLocale());
  chart->legend()->setAlignment(Qt::AlignBottom);
  return chart;
}

void AddAxes(QChart* chart, QValueAxis* x, QValueAxis* y) {
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
}

QScatterSeries* Scatter(const QString& name, const QColor& colour, QChart* chart,
                        QScatterSeries::MarkerShape shape, double size) {
  auto* series = new QScatterSeries(chart);
  series->setName(name);
  series->setColor(colour);
  series->setBorderColor(colour);
  series->setMarkerShape(shape);
  series->setMarkerSize(size);
  JoinChart(chart, series);
  return series;
}

}  // namespace

TGraphCharts::TGraphCharts(QWidget* owner) {
  auto* strip = NewChart();
  // The event labels take the rows above the plot, where a title would be.
  const int band = TEventMarks::BandHeight(strip->font());
  strip->setMargins(QMargins(6, band, 6, 4));
  StripX_ = new QValueAxis(strip);
  StripX_->setTitleText(QStringLiteral("Кадр"));
  StripY_ = new QValueAxis(strip);
  StripY_->setTitleText(QStringLiteral("Ошибка, пкс"));
  AddAxes(strip, StripX_, StripY_);
  const struct {
    const char* Name;
    QColor Colour;
    bool Dashed;
  } traces[] = {// Short, so that the legend fits the smallest strip; the axis says "Ошибка".
                {"Гор.", QColor(0x1f, 0x77, 0xb4), false},
                {"Верт.", QColor(0xd6, 0x27, 0x28), false},
                {"Смещение гор.", QColor(0x17, 0xbe, 0xcf), true},
                {"Смещение верт.", QColor(0xff, 0x7f, 0x0e), true}};
  for (size_t i = 0; i < Traces_.size(); ++i) {
    QPen pen(traces[i].Colour);
    pen.setWidth(1);
    if (traces[i].Dashed) pen.setStyle(Qt::DashLine);
    Traces_[i] = std::make_unique<TTrace>(strip, QString::fromUtf8(traces[i].Name), pen);
  }
  Events_ = new TEventMarks(strip);
  StripView_ = Described(new QChartView(strip, owner), "График ошибки гидирования по кадрам",
                         "Ошибка каждого кадра в пикселях по горизонтали и вертикали; разрыв "
                         "линии — кадры без звезды; пунктир сверху вниз — захват (треугольник) "
                         "или потеря (квадрат) с номером кадра");
  StripView_->setObjectName(QStringLiteral("StripChart"));
  StripView_->setMinimumSize(440, 240);

  auto* target = NewChart();
  target->setTitle(QStringLiteral("Мишень"));
  TargetX_ = new QValueAxis(target);
  TargetX_->setTitleText(QStringLiteral("По гор., пкс"));
  TargetY_ = new QValueAxis(target);
  TargetY_->setTitleText(QStringLiteral("По верт., пкс"));
  // Down is positive, as in the camera's image.
  TargetY_->setReverse(true);
  AddAxes(target, TargetX_, TargetY_);
  Target_ = Scatter(QStringLiteral("Кадры"), QColor(0x1f, 0x77, 0xb4), target,
                    QScatterSeries::MarkerShapeCircle, 5);
  Circle_ = new QLineSeries(target);
  Circle_->setName(QStringLiteral("СКО общее"));
  Circle_->setPen(QPen(QColor(0xd6, 0x27, 0x28), 1.5));
  JoinChart(target, Circle_);
  TargetView_ = Described(new QChartView(target, owner), "Мишень: ошибки кадров",
                          "Ошибка каждого показанного кадра точкой (по гор., по верт.) и круг "
                          "общего СКО; масштаб — по ошибкам, не по смещению; число кадров за "
                          "краем — в заголовке");
  TargetView_->setObjectName(QStringLiteral("TargetChart"));
  TargetView_->setRenderHint(QPainter::Antialiasing);
  TargetView_->setMinimumSize(260, 260);
  // After the layout that moved the plot area, never inside it: Qt Charts does not take a new
  // range while it lays out its axes.
  QObject::connect(
      target, &QChart::plotAreaChanged, owner, [this] { SquareTarget(); }, Qt::QueuedConnection);
  QObject::connect(
      strip, &QChart::plotAreaChanged, owner, [this] { TickStrip(); }, Qt::QueuedConnection);

  // The held star's size under the errors, frame for frame: a star that grows has met another,
  // one that shrinks is leaving the field.
  auto* star = NewChart();
  star->legend()->hide();
  star->setMargins(QMargins(6, 0, 6, 4));
  StarX_ = new QValueAxis(star);
  StarX_->setLabelsVisible(false);
  StarY_ = new QValueAxis(star);
  StarY_->setTitleText(QStringLiteral("Звезда, пкс"));
  AddAxes(star, StarX_, StarY_);
  StarTrace_ = std::make_unique<TTrace>(star, QStringLiteral("Размер звезды"),
                                        QPen(QColor(0x55, 0x55, 0x55), 1));
  StarView_ = Described(new QChartView(star, owner), "График размера звезды по кадрам",
                        "Сколько пикселей занимает ведомая звезда в каждом кадре: скачок вверх — "
                        "к ней примкнула другая звезда, вниз — она уходит за край поля");
  StarView_->setObjectName(QStringLiteral("StarChart"));
  StarView_->setMinimumSize(440, 110);
  QObject::connect(
      star, &QChart::plotAreaChanged, owner, [this] { TickStrip(); }, Qt::QueuedConnection);
}

TGraphCharts::~TGraphCharts() = default;

void TGraphCharts::Draw(const TGuidingSnapshot& snapshot, int length, int scale, bool drift) {
  Snapshot_ = &snapshot;
  const std::vector<TGuidedFrame>& frames = snapshot.Frames;
  QList<QPointF> h, v, dh, dv, target, size;
  std::vector<std::pair<int32_t, int32_t>> errors;
  std::vector<std::pair<int64_t, TGuidingEvent>> events;
  errors.reserve(frames.size());
  h.reserve(static_cast<qsizetype>(frames.size()));
  v.reserve(static_cast<qsizetype>(frames.size()));
  std::vector<qsizetype> starts, sizeStarts;
  double largest = 0, largestStar = 0;
  bool gap = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TGuidedFrame& f = frames[i];
    for (const TGuidingEvent kind : {kCaptured, kRecaptured, kLost})
      if (f.Events & kind) events.emplace_back(f.Frame, kind);
    // A line runs while guiding goes on: a frame that lost the star, a loss and a skipped
    // number each end it.
    if (i > 0 && ((frames[i - 1].Events & kLost) || f.Frame != frames[i - 1].Frame + 1)) gap = true;
    if (!f.Found) {
      gap = true;
      continue;
    }
    if (gap && !h.isEmpty()) {
      starts.push_back(h.size());
      sizeStarts.push_back(size.size());
    }
    gap = false;
    const auto x = static_cast<double>(f.Frame);
    h.append({x, static_cast<double>(f.ErrorH)});
    v.append({x, static_cast<double>(f.ErrorV)});
    // The size holds still for long runs: a level stretch is drawn from its ends alone.
    const auto pixels = static_cast<double>(f.StarPixels);
    const qsizetype run = sizeStarts.empty() ? 0 : sizeStarts.back();
    if (size.size() - run >= 2 && size.back().y() == pixels && size[size.size() - 2].y() == pixels)
      size.back().setX(x);
    else
      size.append({x, pixels});
    largestStar = std::max(largestStar, pixels);
    errors.push_back({f.ErrorH, f.ErrorV});
    largest = std::max({largest, std::abs(static_cast<double>(f.ErrorH)),
                        std::abs(static_cast<double>(f.ErrorV))});
    if (drift) {
      dh.append({x, static_cast<double>(f.DriftH)});
      dv.append({x, static_cast<double>(f.DriftV)});
      largest = std::max({largest, std::abs(static_cast<double>(f.DriftH)),
                          std::abs(static_cast<double>(f.DriftV))});
    }
  }
  Traces_[kErrorH]->Set(h, starts);
  Traces_[kErrorV]->Set(v, starts);
  Traces_[kDriftH]->Set(dh, drift ? starts : std::vector<qsizetype>{});
  Traces_[kDriftV]->Set(dv, drift ? starts : std::vector<qsizetype>{});
  StarTrace_->Set(size, sizeStarts);
  // The errors are whole pixels, so the target's frames fall on few points: each is drawn once,
  // since a scatter's cost grows with its points.
  std::sort(errors.begin(), errors.end());
  errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
  target.reserve(static_cast<qsizetype>(errors.size()));
  for (const auto& [eh, ev] : errors)
    target.append({static_cast<double>(eh), static_cast<double>(ev)});
  Target_->replace(target);

  // The strip fills from the left until it holds N frames, then the newest stays at its right
  // edge; a gap in the numbers (a loss) widens it so that all N frames stay on it.
  const auto shown = static_cast<double>(length);
  double first = 1, last = shown;
  if (!frames.empty()) {
    first = static_cast<double>(frames.front().Frame);
    last = static_cast<double>(frames.back().Frame);
    if (static_cast<double>(frames.size()) < shown)
      last = std::max(last, first + shown - 1);
    else
      first = std::min(first, last - shown + 1);
  }
  last = std::max(last, first + 1);
  StripX_->setRange(first, last);
  const double range = scale ? scale : NiceCeil(std::max(largest, 1.0));
  StripY_->setRange(-range, range);
  StarX_->setRange(first, last);
  StarY_->setRange(0, NiceCeil(std::max(largestStar * 1.1, 1.0)));
  Events_->Set(std::move(events), first, last);
  TickStrip();

  const TGuidingStats& stats = snapshot.Stats;
  TargetRange_ = scale ? scale : orvilen::TargetRange(frames, stats.RmsTotal);
  SquareTarget();
  QList<QPointF> circle;
  if (stats.Count > 0) {
    constexpr int kSides = 72;
    for (int i = 0; i <= kSides; ++i) {
      const double angle = 2 * std::numbers::pi * i / kSides;
      circle.append({stats.RmsTotal * std::cos(angle), stats.RmsTotal * std::sin(angle)});
    }
  }
  Circle_->replace(circle);
}

void TGraphCharts::TickStrip() {
  // As many round ticks as their labels leave room for.
  const QRectF area = StripView_->chart()->plotArea();
  const QFontMetricsF metrics(StripX_->labelsFont());
  const double label = metrics.horizontalAdvance(QString::number(StripX_->max(), 'f', 0)) + 24;
  const int across = std::max(2, static_cast<int>(area.width() / label));
  SetTicks(StripX_, TickStep(StripX_->max() - StripX_->min(), across, 1));
  const int up = std::max(2, static_cast<int>(area.height() / (2.2 * metrics.height())));
  SetTicks(StripY_, TickStep(StripY_->max() - StripY_->min(), up));
  Events_->Layout();
  // The star's frames under the error's frames: the same ticks, the plot as wide and as far in.
  QChart* star = StarView_->chart();
  SetTicks(StarX_, StripX_->tickInterval());
  const int starUp =
      std::max(1, static_cast<int>(star->plotArea().height() / (1.6 * metrics.height())));
  SetTicks(StarY_, TickStep(StarY_->max(), starUp, 1));
  const QRectF now = star->plotArea();
  // Clear of the chart's rounded background at the top and the bottom.
  const double top = 10;
  const double bottom = star->size().height() - 16;
  const QRectF wanted(area.left(), top, area.width(), std::max(bottom - top, 1.0));
  if (area.isValid() &&
      (std::abs(now.left() - wanted.left()) > 0.5 || std::abs(now.width() - wanted.width()) > 0.5 ||
       std::abs(now.height() - wanted.height()) > 0.5))
    star->setPlotArea(wanted);
}

void TGraphCharts::SquareTarget() {
  // A pixel as wide as it is high, so that the RMS circle is round.
  const QRectF area = TargetView_->chart()->plotArea();
  const double aspect = area.height() > 0 ? area.width() / area.height() : 1.0;
  const double x = TargetRange_ * std::max(aspect, 1.0);
  const double y = TargetRange_ / std::min(aspect, 1.0);
  if (TargetX_->min() != -x || TargetX_->max() != x) TargetX_->setRange(-x, x);
  if (TargetY_->min() != -y || TargetY_->max() != y) TargetY_->setRange(-y, y);
  // One round step on both axes, so that the grid is square too.
  const double step = TickStep(2 * TargetRange_, 5);
  SetTicks(TargetX_, step);
  SetTicks(TargetY_, step);
  // The frames that the plot, as wide and high as it now is, cannot show.
  const int64_t beyond = Snapshot_ ? BeyondTarget(Snapshot_->Frames, x, y) : 0;
  const QString title =
      beyond ? QStringLiteral("Мишень · за краем: %1").arg(beyond) : QStringLiteral("Мишень");
  if (TargetView_->chart()->title() != title) TargetView_->chart()->setTitle(title);
}

QList<QPointF> TGraphCharts::TracePoints(TTraceKind kind) const {
  return Traces_[kind]->Points();
}

int TGraphCharts::TraceSegments(TTraceKind kind) const {
  return Traces_[kind]->Segments();
}

bool TGraphCharts::TraceVisible(TTraceKind kind) const {
  return Traces_[kind]->Visible();
}

void TGraphCharts::ShowDrift(bool on) {
  Traces_[kDriftH]->SetVisible(on);
  Traces_[kDriftV]->SetVisible(on);
}

QList<QPointF> TGraphCharts::StarPoints() const {
  return StarTrace_->Points();
}

const std::vector<TEventMarks::TMark>& TGraphCharts::Marks() const {
  return Events_->Marks();
}

}  // namespace orvilen
