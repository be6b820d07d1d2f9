#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "guard.h"
#include "orvilen/guidingcsv.h"

namespace orvilen {

namespace {

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `value`.
double NiceRange(double value) {
  double step = 1;
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0})
      if (m * step >= value) return m * step;
    step *= 10;
  }
}

// Tenths while the axis spans a few pixels, whole pixels beyond.
QString LabelFormat(double range) {
  return range < 10 ? QStringLiteral("%.1f") : QStringLiteral("%d");
}

// Adds the series to the chart on its axes.
void Join(QChart* chart, QAbstractSeries* series) {
  chart->addSeries(series);
  for (QAbstractAxis* axis : chart->axes()) series->attachAxis(axis);
}

void AddAxes(QChart* chart, QValueAxis* x, QValueAxis* y) {
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
}

}  // namespace

// One line of the strip chart, drawn as one series for each run of guiding, so that no line
// joins the last frame before a loss to the first after the next capture.  The first series
// stands for all in the legend.
class TTrace {
 public:
  TTrace(QChart* chart, const QString& name, const QPen& pen)
      : Chart_(chart), Name_(name), Pen_(pen) {
    Part(0);
  }

  // `starts`: the indices of the points that begin a new run, after the first.
  void Set(const QList<QPointF>& points, const std::vector<qsizetype>& starts) {
    size_t used = 0;
    qsizetype from = 0;
    auto cut = [&](qsizetype to) {
      Part(used++)->replace(points.mid(from, to - from));
      from = to;
    };
    for (const qsizetype start : starts) cut(start);
    cut(points.size());
    for (size_t i = used; i < Parts_.size(); ++i)
      if (Parts_[i]->count()) Parts_[i]->clear();
  }
  void SetVisible(bool visible) {
    Visible_ = visible;
    for (QLineSeries* part : Parts_) part->setVisible(visible);
    HideExtraMarkers();
  }
  bool Visible() const { return Visible_; }
  QList<QPointF> Points() const {
    QList<QPointF> points;
    for (QLineSeries* part : Parts_) points.append(part->points());
    return points;
  }
  int Segments() const {
    int segments = 0;
    for (QLineSeries* part : Parts_) segments += part->count() > 0;
    return segments;
  }

 private:
  QLineSeries* Part(size_t i) {
    while (Parts_.size() <= i) {
      auto* series = new QLineSeries(Chart_);
      series->setName(Name_);
      series->setPen(Pen_);
      Join(Chart_, series);
      series->setVisible(Visible_);
      Parts_.push_back(series);
      HideExtraMarkers();
    }
    return Parts_[i];
  }
  void HideExtraMarkers() {
    for (size_t i = 1; i < Parts_.size(); ++i)
      for (QLegendMarker* marker : Chart_->legend()->markers(Parts_[i])) marker->setVisible(false);
  }

  QChart* Chart_;
  QString Name_;
  QPen Pen_;
  bool Visible_ = true;
  std::vector<QLineSeries*> Parts_;
};

namespace {

QScatterSeries* Marks(const QString& name, const QColor& colour, QChart* chart,
                      QScatterSeries::MarkerShape shape, double size) {
  auto* series = new QScatterSeries(chart);
  series->setName(name);
  series->setColor(colour);
  series->setBorderColor(colour);
  series->setMarkerShape(shape);
  series->setMarkerSize(size);
  Join(chart, series);
  return series;
}

QLabel* Figure(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

TGuidingGraph::TGuidingGraph(TGuidingRecord& record, const TFrameTimer* frames, QWidget* parent)
    : QWidget(parent, Qt::Window), Record_(record), Frames_(frames) {
  setObjectName(QStringLiteral("GuidingGraph"));
  setWindowTitle(QStringLiteral("График гидирования"));
  AskPath_ = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Сохранить журнал гидирования"),
                                        QStringLiteral("гидирование.csv"),
                                        QStringLiteral("Файлы CSV (*.csv)"));
  };

  LengthBox_ = new QComboBox(this);
  LengthBox_->setObjectName(QStringLiteral("LengthBox"));
  for (const int n : kLengths) LengthBox_->addItem(QStringLiteral("%1 кадров").arg(n), n);
  LengthBox_->setCurrentIndex(1);
  ScaleBox_ = new QComboBox(this);
  ScaleBox_->setObjectName(QStringLiteral("ScaleBox"));
  for (const int s : kScales)
    ScaleBox_->addItem(s ? QStringLiteral("±%1 пкс").arg(s) : QStringLiteral("Авто"), s);
  DriftBox_ = new QCheckBox(QStringLiteral("Смещение камеры"), this);
  DriftBox_->setObjectName(QStringLiteral("DriftBox"));
  DriftBox_->setToolTip(QStringLiteral("Положение камеры минус положение при захвате"));
  ClearButton_ = new QPushButton(QStringLiteral("Очистить"), this);
  ClearButton_->setObjectName(QStringLiteral("ClearButton"));
  SaveButton_ = new QPushButton(QStringLiteral("Сохранить…"), this);
  SaveButton_->setObjectName(QStringLiteral("SaveButton"));

  auto* lengthLabel = new QLabel(QStringLiteral("Длина:"), this);
  lengthLabel->setBuddy(LengthBox_);
  auto* scaleLabel = new QLabel(QStringLiteral("Масштаб:"), this);
  scaleLabel->setBuddy(ScaleBox_);
  auto* controls = new QHBoxLayout;
  controls->addWidget(lengthLabel);
  controls->addWidget(LengthBox_);
  controls->addSpacing(12);
  controls->addWidget(scaleLabel);
  controls->addWidget(ScaleBox_);
  controls->addSpacing(12);
  controls->addWidget(DriftBox_);
  controls->addStretch(1);
  controls->addWidget(ClearButton_);
  controls->addWidget(SaveButton_);

  BuildCharts();
  auto* charts = new QHBoxLayout;
  charts->addWidget(StripView_, 3);
  charts->addWidget(TargetView_, 1);

  RmsH_ = Figure("RmsH", this);
  RmsV_ = Figure("RmsV", this);
  RmsTotal_ = Figure("RmsTotal", this);
  PeakH_ = Figure("PeakH", this);
  PeakV_ = Figure("PeakV", this);
  Count_ = Figure("FrameCount", this);
  auto* figures = new QHBoxLayout;
  for (QLabel* label : {RmsH_, RmsV_, RmsTotal_, PeakH_, PeakV_, Count_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures->addWidget(label);
    figures->addSpacing(12);
  }
  figures->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(charts, 1);
  layout->addLayout(figures);
  resize(960, 420);

  // Nothing may throw into Qt: the handlers and the timer's redraw run in the guard, the redraw
  // as a handler, since a tick's success would clear the frames' recurring-error state.
  auto redraw = [this] { Guarded(TEventKind::Handler, [this] { Refresh(true); }); };
  connect(LengthBox_, &QComboBox::currentIndexChanged, this, redraw);
  connect(ScaleBox_, &QComboBox::currentIndexChanged, this, redraw);
  connect(DriftBox_, &QCheckBox::toggled, this, [this, redraw](bool on) {
    Traces_[kDriftH]->SetVisible(on);
    Traces_[kDriftV]->SetVisible(on);
    redraw();
  });
  connect(ClearButton_, &QPushButton::clicked, this, [this, redraw] {
    Record_.ForgetFrames();
    redraw();
  });
  connect(SaveButton_, &QPushButton::clicked, this, &TGuidingGraph::Save);
  Timer_.setInterval(kRefreshMs);
  connect(&Timer_, &QTimer::timeout, this,
          [this] { Guarded(TEventKind::Handler, [this] { Refresh(); }); });
  Refresh(true);
}

TGuidingGraph::~TGuidingGraph() = default;

void TGuidingGraph::BuildCharts() {
  auto* strip = new QChart;
  strip->setTitle(QStringLiteral("Ошибка гидирования"));
  StripX_ = new QValueAxis(strip);
  StripX_->setTitleText(QStringLiteral("Кадр"));
  StripX_->setLabelFormat(QStringLiteral("%d"));
  StripY_ = new QValueAxis(strip);
  StripY_->setTitleText(QStringLiteral("Ошибка, пкс"));
  AddAxes(strip, StripX_, StripY_);
  const struct {
    const char* Name;
    QColor Colour;
    bool Dashed;
  } traces[] = {{"Ошибка по гор.", QColor(0x1f, 0x77, 0xb4), false},
                {"Ошибка по верт.", QColor(0xd6, 0x27, 0x28), false},
                {"Смещение по гор.", QColor(0x17, 0xbe, 0xcf), true},
                {"Смещение по верт.", QColor(0xff, 0x7f, 0x0e), true}};
  for (size_t i = 0; i < Traces_.size(); ++i) {
    QPen pen(traces[i].Colour);
    pen.setWidth(1);
    if (traces[i].Dashed) pen.setStyle(Qt::DashLine);
    Traces_[i] = std::make_unique<TTrace>(strip, QString::fromUtf8(traces[i].Name), pen);
  }
  Traces_[kDriftH]->SetVisible(false);
  Traces_[kDriftV]->SetVisible(false);
  Captured_ = Marks(QStringLiteral("Захват"), QColor(0x2c, 0xa0, 0x2c), strip,
                    QScatterSeries::MarkerShapeTriangle, 11);
  Recaptured_ = Marks(QStringLiteral("Повторный захват"), QColor(0x94, 0x67, 0xbd), strip,
                      QScatterSeries::MarkerShapeTriangle, 11);
  Lost_ =
      Marks(QStringLiteral("Потеря"), Qt::black, strip, QScatterSeries::MarkerShapeRectangle, 10);
  // Each mark says its frame number.
  for (QScatterSeries* marks : {Captured_, Recaptured_, Lost_}) {
    marks->setPointLabelsFormat(QStringLiteral("@xPoint"));
    marks->setPointLabelsVisible(true);
    marks->setPointLabelsClipping(false);
  }
  strip->legend()->setAlignment(Qt::AlignBottom);
  StripView_ = new QChartView(strip, this);
  StripView_->setObjectName(QStringLiteral("StripChart"));
  // A thousand segments drawn without smoothing take a third less time, and one-pixel lines
  // need none.

  auto* target = new QChart;
  target->setTitle(QStringLiteral("Мишень"));
  TargetX_ = new QValueAxis(target);
  TargetX_->setTitleText(QStringLiteral("По гор., пкс"));
  TargetY_ = new QValueAxis(target);
  TargetY_->setTitleText(QStringLiteral("По верт., пкс"));
  // Down is positive, as in the camera's image.
  TargetY_->setReverse(true);
  AddAxes(target, TargetX_, TargetY_);
  Target_ = Marks(QStringLiteral("Кадры"), QColor(0x1f, 0x77, 0xb4), target,
                  QScatterSeries::MarkerShapeCircle, 5);
  Circle_ = new QLineSeries(target);
  Circle_->setName(QStringLiteral("СКО общее"));
  Circle_->setPen(QPen(QColor(0xd6, 0x27, 0x28), 1.5));
  Join(target, Circle_);
  target->legend()->setAlignment(Qt::AlignBottom);
  TargetView_ = new QChartView(target, this);
  TargetView_->setObjectName(QStringLiteral("TargetChart"));
  TargetView_->setRenderHint(QPainter::Antialiasing);
  TargetView_->setMinimumSize(260, 260);
  // After the layout that moved the plot area, never inside it: Qt Charts does not take a new
  // range while it lays out its axes.
  connect(target, &QChart::plotAreaChanged, this, &TGuidingGraph::SquareTarget,
          Qt::QueuedConnection);
}

int TGuidingGraph::Length() const {
  return LengthBox_->currentData().toInt();
}

int TGuidingGraph::Scale() const {
  return ScaleBox_->currentData().toInt();
}

QList<QPointF> TGuidingGraph::TracePoints(TTraceKind kind) const {
  return Traces_[kind]->Points();
}

int TGuidingGraph::TraceSegments(TTraceKind kind) const {
  return Traces_[kind]->Segments();
}

bool TGuidingGraph::TraceVisible(TTraceKind kind) const {
  return Traces_[kind]->Visible();
}

QScatterSeries* TGuidingGraph::EventSeries(TGuidingEvent event) const {
  switch (event) {
    case kCaptured:
      return Captured_;
    case kRecaptured:
      return Recaptured_;
    case kLost:
      return Lost_;
    default:
      return nullptr;
  }
}

void TGuidingGraph::showEvent(QShowEvent* event) {
  Guarded(TEventKind::Handler, [this] { Refresh(true); });
  Timer_.start();
  QWidget::showEvent(event);
}

bool TGuidingGraph::event(QEvent* event) {
  if (event->type() != QEvent::UpdateRequest) return QWidget::event(event);
  // The window's whole paint and its flush to the screen: part of what a redraw costs.
  QElapsedTimer clock;
  clock.start();
  const bool done = QWidget::event(event);
  PaintNs_ += clock.nsecsElapsed();
  return done;
}

void TGuidingGraph::hideEvent(QHideEvent* event) {
  Timer_.stop();
  QWidget::hideEvent(event);
}

void TGuidingGraph::Refresh(bool force) {
  if (!force && Drawn_ && Record_.Version() == Snapshot_.Version) return;
  QElapsedTimer clock;
  clock.start();
  Record_.Snapshot(static_cast<size_t>(Length()), Snapshot_);
  Draw();
  Drawn_ = true;
  // The charts lay themselves out in posted events: run them now, so that their time is counted
  // below; the window's paint that follows is counted as it happens.
  for (QChartView* view : {StripView_, TargetView_}) {
    QCoreApplication::sendPostedEvents(view->chart());
    QCoreApplication::sendPostedEvents(view->scene());
  }
  const qint64 cost = clock.nsecsElapsed() + PaintNs_;
  PaintNs_ = 0;
  CostMs_ = CostMs_ > 0 ? 0.7 * CostMs_ + 0.3 * static_cast<double>(cost) / 1e6
                        : static_cast<double>(cost) / 1e6;
  const uint32_t frameMs = Frames_ && Frames_->Enabled() ? Frames_->Interval() : 0;
  Timer_.setInterval(RedrawInterval(CostMs_, frameMs));
}

int TGuidingGraph::RedrawInterval(double costMs, uint32_t frameMs) {
  // A redraw costs Qt Charts milliseconds on the thread that runs the frames, and the ticks that
  // fall due meanwhile are dropped, not made up.  While a redraw fits in half a frame's interval
  // that costs no frame; when it does not, the redraws take only a small share of the time.
  if (frameMs == 0 || costMs * 2 <= frameMs) return kRefreshMs;
  return std::clamp(static_cast<int>(std::ceil(costMs / kRedrawShare)), kRefreshMs, 1000);
}

QString TGuidingGraph::Pixels(double value) const {
  return QLocale(QLocale::Russian).toString(value, 'f', 2) + QStringLiteral(" пкс");
}

void TGuidingGraph::Draw() {
  const std::vector<TGuidedFrame>& frames = Snapshot_.Frames;
  const bool drift = DriftBox_->isChecked();
  QList<QPointF> h, v, dh, dv, target, captured, recaptured, lost;
  std::vector<std::pair<int32_t, int32_t>> errors;
  errors.reserve(frames.size());
  h.reserve(static_cast<qsizetype>(frames.size()));
  v.reserve(static_cast<qsizetype>(frames.size()));
  std::vector<qsizetype> starts;
  double largest = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TGuidedFrame& f = frames[i];
    if (i > 0 && ((frames[i - 1].Events & kLost) || f.Frame != frames[i - 1].Frame + 1))
      starts.push_back(static_cast<qsizetype>(i));
    const auto x = static_cast<double>(f.Frame);
    h.append({x, static_cast<double>(f.ErrorH)});
    v.append({x, static_cast<double>(f.ErrorV)});
    errors.push_back({f.ErrorH, f.ErrorV});
    largest = std::max({largest, std::abs(static_cast<double>(f.ErrorH)),
                        std::abs(static_cast<double>(f.ErrorV))});
    if (drift) {
      dh.append({x, static_cast<double>(f.DriftH)});
      dv.append({x, static_cast<double>(f.DriftV)});
      largest = std::max({largest, std::abs(static_cast<double>(f.DriftH)),
                          std::abs(static_cast<double>(f.DriftV))});
    }
    if (f.Events & kCaptured) captured.append({x, 0});
    if (f.Events & kRecaptured) recaptured.append({x, 0});
    if (f.Events & kLost) lost.append({x, 0});
  }
  Traces_[kErrorH]->Set(h, starts);
  Traces_[kErrorV]->Set(v, starts);
  Traces_[kDriftH]->Set(dh, drift ? starts : std::vector<qsizetype>{});
  Traces_[kDriftV]->Set(dv, drift ? starts : std::vector<qsizetype>{});
  Captured_->replace(captured);
  Recaptured_->replace(recaptured);
  Lost_->replace(lost);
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
  const auto length = static_cast<double>(Length());
  double first = 1, last = length;
  if (!frames.empty()) {
    first = static_cast<double>(frames.front().Frame);
    last = static_cast<double>(frames.back().Frame);
    if (static_cast<double>(frames.size()) < length)
      last = std::max(last, first + length - 1);
    else
      first = std::min(first, last - length + 1);
  }
  StripX_->setRange(first, std::max(last, first + 1));
  const TGuidingStats& stats = Snapshot_.Stats;
  const double range = Scale() ? Scale() : NiceRange(std::max(largest, 1.0));
  StripY_->setRange(-range, range);
  StripY_->setLabelFormat(LabelFormat(range));
  const double targetRange =
      Scale() ? Scale() : NiceRange(std::max({largest, stats.RmsTotal, 1.0}));
  TargetRange_ = targetRange;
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

  RmsH_->setText(QStringLiteral("СКО по гор.: ") + Pixels(stats.RmsH));
  RmsV_->setText(QStringLiteral("СКО по верт.: ") + Pixels(stats.RmsV));
  RmsTotal_->setText(QStringLiteral("СКО общее: ") + Pixels(stats.RmsTotal));
  PeakH_->setText(QStringLiteral("Пик по гор.: %1 пкс").arg(stats.PeakH));
  PeakV_->setText(QStringLiteral("Пик по верт.: %1 пкс").arg(stats.PeakV));
  Count_->setText(QStringLiteral("Кадров: %1 из %2").arg(stats.Count).arg(Snapshot_.Kept));
}

void TGuidingGraph::SquareTarget() {
  // A pixel as wide as it is high, so that the RMS circle is round.
  const QRectF area = TargetView_->chart()->plotArea();
  const double aspect = area.height() > 0 ? area.width() / area.height() : 1.0;
  const double x = TargetRange_ * std::max(aspect, 1.0);
  const double y = TargetRange_ / std::min(aspect, 1.0);
  if (TargetX_->max() != x) TargetX_->setRange(-x, x);
  if (TargetY_->max() != y) TargetY_->setRange(-y, y);
  TargetX_->setLabelFormat(LabelFormat(x));
  TargetY_->setLabelFormat(LabelFormat(y));
}

void TGuidingGraph::Save() {
  const QString path = AskPath_ ? AskPath_(this) : QString();
  if (path.isEmpty()) return;
  Guarded(TEventKind::Handler, [&] {
    WriteCsv(Record_, Settings_ ? Settings_() : std::vector<TGuidingSetting>{}, path);
  });
}

void TGuidingGraph::WriteCsv(const TGuidingRecord& record,
                             std::span<const TGuidingSetting> settings, const QString& path) {
  std::ostringstream stream;
  WriteGuidingCsv(stream, record.Frames(), settings);
  const std::string text = std::move(stream).str();
  QSaveFile file(path);
  auto fail = [&] {
    throw std::runtime_error(QStringLiteral("Не удалось записать файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
    fail();
  if (!file.commit()) fail();
}

}  // namespace orvilen
