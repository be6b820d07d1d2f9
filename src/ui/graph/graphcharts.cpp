// The guiding graph's three charts built: their series, axes, legends and the views that hold them.
#include "graphcharts.h"

#include <QEvent>
#include <QMetaObject>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

namespace orvilen {

// Decimal commas, and frame numbers in full without a separator, on the axes as in the figures.
QLocale GraphLocale() {
  QLocale locale(QLocale::Russian, QLocale::Russia);
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

namespace {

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
  // The drift grows far beyond the errors: an axis of its own on the right, so that the errors
  // keep their scale.
  DriftY_ = new QValueAxis(strip);
  DriftY_->setTitleText(QStringLiteral("Смещение, пкс"));
  DriftY_->setGridLineVisible(false);
  strip->addAxis(DriftY_, Qt::AlignRight);
  const struct {
    const char* Name;
    QColor Colour;
    Qt::PenStyle Style;
    int Width;
  } traces[] = {// Short, so that the legend fits the smallest strip; the axis says "Ошибка".
                {"Гор.", QColor(0x1f, 0x77, 0xb4), Qt::SolidLine, 1},
                {"Верт.", QColor(0xd6, 0x27, 0x28), Qt::SolidLine, 1},
                {"Смещение гор.", QColor(0x17, 0xbe, 0xcf), Qt::DashLine, 1},
                {"Смещение верт.", QColor(0xff, 0x7f, 0x0e), Qt::DashLine, 1},
                {"Файл: гор.", QColor(0x8f, 0xb8, 0xd8), Qt::DashLine, 1},
                {"Файл: верт.", QColor(0xe8, 0x96, 0x96), Qt::DashLine, 1},
                // The truth: darker, thicker and dotted, over the whole-pixel steps it explains.
                {"Истинная гор.", QColor(0x08, 0x2a, 0x55), Qt::DotLine, 2},
                {"Истинная верт.", QColor(0x7a, 0x0c, 0x0c), Qt::DotLine, 2}};
  for (size_t i = 0; i < Traces_.size(); ++i) {
    QPen pen(traces[i].Colour);
    pen.setWidth(traces[i].Width);
    pen.setStyle(traces[i].Style);
    const bool drift = i == kDriftH || i == kDriftV;
    Traces_[i] =
        std::make_unique<TTrace>(strip, QString::fromUtf8(traces[i].Name), pen,
                                 QList<QAbstractAxis*>{StripX_, drift ? DriftY_ : StripY_});
  }
  // The file's lines show only while a file is laid over the run.
  Traces_[kOtherH]->SetVisible(false);
  Traces_[kOtherV]->SetVisible(false);
  // The truth's lines only on a lab run's frames.
  for (const TTraceKind kind : {kTrueH, kTrueV}) {
    Traces_[kind]->SetVisible(false);
    Traces_[kind]->HideFromLegend();
  }
  Events_ = new TEventMarks(strip);
  StripView_ = Described(new QChartView(strip, owner), "График ошибки гидирования по кадрам",
                         "Ошибка каждого кадра в пикселях по горизонтали и вертикали; разрыв "
                         "линии — кадры без звезды; пунктир сверху вниз — метка: захват "
                         "(треугольник), потеря (квадрат), запуск, стоп, настройка или сдвиг "
                         "камеры (ромб). Колесо — масштаб, перетаскивание и стрелки — история, "
                         "щелчок по метке — кадры до следующей метки");
  StripView_->setObjectName(QStringLiteral("StripChart"));
  StripView_->setMinimumSize(440, 270);
  StripView_->setFocusPolicy(Qt::StrongFocus);

  auto* target = NewChart();
  target->setTitle(QStringLiteral("Мишень"));
  TargetX_ = new QValueAxis(target);
  TargetX_->setTitleText(QStringLiteral("По гор., пкс"));
  TargetY_ = new QValueAxis(target);
  TargetY_->setTitleText(QStringLiteral("По верт., пкс"));
  // Up is positive, as on any plot.
  AddAxes(target, TargetX_, TargetY_);
  // The errors are whole pixels: many frames fall on one dot, and its shade says how many.
  const struct {
    const char* Name;
    QColor Colour;
    double Size;
  } shades[] = {{"1 кадр", QColor(0x9e, 0xc8, 0xe8), 5},
                {"2–9 кадров", QColor(0x1f, 0x77, 0xb4), 7},
                {"10 и более", QColor(0x08, 0x2a, 0x55), 9}};
  for (size_t i = 0; i < Target_.size(); ++i)
    Target_[i] = Scatter(QString::fromUtf8(shades[i].Name), shades[i].Colour, target,
                         QScatterSeries::MarkerShapeCircle, shades[i].Size);
  Other_ = Scatter(QStringLiteral("Файл"), QColor(0x99, 0x99, 0x99), target,
                   QScatterSeries::MarkerShapeRectangle, 5);
  Other_->setVisible(false);
  // One entry stands for the three shades, which the tooltip explains.
  Target_[1]->setName(QStringLiteral("Кадры"));
  for (const int i : {0, 2})
    for (QLegendMarker* marker : target->legend()->markers(Target_[i])) marker->setVisible(false);
  Circle_ = new QLineSeries(target);
  Circle_->setName(QStringLiteral("СКО общее"));
  Circle_->setPen(QPen(QColor(0xd6, 0x27, 0x28), 1.5));
  JoinChart(target, Circle_);
  TargetView_ = Described(new QChartView(target, owner), "Мишень: ошибки кадров",
                          "Ошибка каждого показанного кадра точкой (по гор., по верт.; вверх — "
                          "плюс) и круг общего СКО; чем темнее точка, тем больше кадров в ней; "
                          "масштаб — по ошибкам, не по смещению; число кадров за краем — в "
                          "заголовке");
  TargetView_->setObjectName(QStringLiteral("TargetChart"));
  TargetView_->setRenderHint(QPainter::Antialiasing);
  TargetView_->setMinimumSize(260, 260);
  TargetView_->setFocusPolicy(Qt::StrongFocus);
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
  StarX_->setVisible(false);
  StarY_ = new QValueAxis(star);
  StarY_->setTitleText(QStringLiteral("Площадь, пкс²"));
  AddAxes(star, StarX_, StarY_);
  // Under the frames, the time since Start that each tick's frame was guided at.
  TimeX_ = new QCategoryAxis(star);
  TimeX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  TimeX_->setGridLineVisible(false);
  TimeX_->setLineVisible(false);
  star->addAxis(TimeX_, Qt::AlignBottom);
  StarGrid_ = new TGridLines(star);
  StarTrace_ = std::make_unique<TTrace>(star, QStringLiteral("Площадь звезды"),
                                        QPen(QColor(0x55, 0x55, 0x55), 1),
                                        QList<QAbstractAxis*>{StarX_, StarY_});
  StarView_ = Described(new QChartView(star, owner), "График площади звезды по кадрам",
                        "Сколько пикселей занимает звезда гидирования в каждом кадре (под ним — "
                        "время от запуска): скачок вверх — к ней примкнула другая звезда, вниз — "
                        "она уходит за край поля");
  StarView_->setObjectName(QStringLiteral("StarChart"));
  StarView_->setMinimumSize(440, 170);
  StarView_->setFocusPolicy(Qt::StrongFocus);
  // Every resize of either view, and every layout of the errors' plot, puts the star's plot
  // under it again, once the views' own layouts have run.
  for (QChartView* view : {StripView_, StarView_}) view->installEventFilter(&Watch_);
  Watch_.Resized = [this] { Align(); };
  QObject::connect(
      star, &QChart::plotAreaChanged, owner, [this] { Align(); }, Qt::QueuedConnection);
}

bool TGraphCharts::TResizeWatch::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Resize && Resized && !Pending_) {
    Pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          Pending_ = false;
          Resized();
        },
        Qt::QueuedConnection);
  }
  return false;
}

TGraphCharts::~TGraphCharts() = default;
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
  DriftY_->setVisible(on);
}

QList<QPointF> TGraphCharts::StarPoints() const {
  return StarTrace_->Points();
}

const std::vector<TEventMarks::TMark>& TGraphCharts::Marks() const {
  return Events_->Marks();
}

int TGraphCharts::MarkAt(QPoint at) const {
  return Events_->MarkAt(StripView_->chart()->mapFromScene(StripView_->mapToScene(at)));
}

double TGraphCharts::FrameAt(int x) const {
  const QRectF area = StripView_->chart()->plotArea();
  const QPointF at = StripView_->chart()->mapFromScene(StripView_->mapToScene(QPoint(x, 0)));
  if (area.width() <= 0) return StripX_->max();
  return StripX_->min() + (at.x() - area.left()) / area.width() * (StripX_->max() - StripX_->min());
}

double TGraphCharts::PlotWidth() const {
  return StripView_->chart()->plotArea().width();
}

}  // namespace orvilen
