#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "graphaxes.h"
#include "guard.h"
#include "orvilen/guidingcsv.h"

namespace orvilen {

namespace {

const QString kGroup = QStringLiteral("GuidingGraph");

// Decimal commas, and frame numbers in full without a separator, on the axes as in the figures.
QLocale Russian() {
  QLocale locale(QLocale::Russian, QLocale::Russia);
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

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
  chart->setLocale(Russian());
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

QLabel* Figure(const char* name, const char* tip, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setToolTip(QString::fromUtf8(tip));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Names what a control is, for a screen reader, and says what it does when the pointer rests.
template <typename T>
T* Described(T* widget, const char* name, const char* tip) {
  widget->setAccessibleName(QString::fromUtf8(name));
  widget->setToolTip(QString::fromUtf8(tip));
  return widget;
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
  BuildControls();
  BuildCharts();

  auto* charts = new QHBoxLayout;
  auto* strips = new QVBoxLayout;
  strips->setSpacing(0);
  strips->addWidget(StripView_, 3);
  strips->addWidget(StarView_, 1);
  charts->addLayout(strips, 3);
  charts->addWidget(TargetView_, 1);
  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(18);
  QLabel* const grid[2][3] = {{RmsH_, RmsV_, RmsTotal_}, {PeakH_, PeakV_, Count_}};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) figures->addWidget(grid[row][column], row, column);
  figures->addWidget(StarState_, 0, 3, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  figures->setColumnStretch(3, 1);
  auto* controls = new QHBoxLayout;
  auto* lengthLabel = new QLabel(QStringLiteral("&Длина:"), this);
  lengthLabel->setBuddy(LengthBox_);
  auto* scaleLabel = new QLabel(QStringLiteral("&Масштаб:"), this);
  scaleLabel->setBuddy(ScaleBox_);
  for (QWidget* w :
       std::initializer_list<QWidget*>{lengthLabel, LengthBox_, scaleLabel, ScaleBox_, DriftBox_}) {
    controls->addWidget(w);
    if (w == LengthBox_ || w == ScaleBox_) controls->addSpacing(12);
  }
  controls->addStretch(1);
  controls->addWidget(ClearButton_);
  controls->addWidget(SaveButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(charts, 1);
  layout->addLayout(figures);
  // The window cannot be made smaller than what shows every control and figure whole.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  Restore();
  Traces_[kDriftH]->SetVisible(DriftBox_->isChecked());
  Traces_[kDriftV]->SetVisible(DriftBox_->isChecked());

  // Nothing may throw into Qt: the handlers and the timer's redraw run in the guard, the redraw
  // as a handler, since a tick's success would clear the frames' recurring-error state.
  auto changed = [this] {
    Guarded(TEventKind::Handler, [this] {
      Remember();
      Refresh(true);
    });
  };
  connect(LengthBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(ScaleBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(DriftBox_, &QCheckBox::toggled, this, [this, changed](bool on) {
    Traces_[kDriftH]->SetVisible(on);
    Traces_[kDriftV]->SetVisible(on);
    changed();
  });
  connect(ClearButton_, &QPushButton::clicked, this, [this] {
    Guarded(TEventKind::Handler, [this] {
      Record_.ForgetFrames();
      Refresh(true);
    });
  });
  connect(SaveButton_, &QPushButton::clicked, this, &TGuidingGraph::Save);
  // Ctrl+W, and the desktop's own keys for closing, close it as they close a document window,
  // before a list can take the key for a search.  Each key once: a key bound twice would be
  // ambiguous, and do nothing.
  QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
  if (!closeKeys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_W)))
    closeKeys.append(QKeySequence(Qt::ControlModifier | Qt::Key_W));
  for (const QKeySequence& keys : closeKeys) {
    auto* shortcut = new QShortcut(keys, this, this, &QWidget::close);
    shortcut->setContext(Qt::WindowShortcut);
  }
  Timer_.setInterval(kRefreshMs);
  connect(&Timer_, &QTimer::timeout, this,
          [this] { Guarded(TEventKind::Handler, [this] { Refresh(); }); });
  Refresh(true);
}

TGuidingGraph::~TGuidingGraph() {
  // Also when the program ends with the graph open.
  Remember();
}

void TGuidingGraph::BuildControls() {
  LengthBox_ = new TNamedCombo(this);
  LengthBox_->setObjectName(QStringLiteral("LengthBox"));
  for (const int n : kLengths) LengthBox_->addItem(QStringLiteral("%1 кадров").arg(n), n);
  ScaleBox_ = new TNamedCombo(this);
  ScaleBox_->setObjectName(QStringLiteral("ScaleBox"));
  for (const int s : kScales)
    ScaleBox_->addItem(s ? QStringLiteral("±%1 пкс").arg(s) : QStringLiteral("Авто"), s);
  for (QComboBox* box : {LengthBox_, ScaleBox_})
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Described(LengthBox_, "Длина графика",
            "Сколько последних кадров показывают графики и по скольким считаются СКО и пики");
  Described(ScaleBox_, "Масштаб графика ошибки",
            "Половина высоты оси ошибки и мишени в пикселях; «Авто» — по самим ошибкам");
  DriftBox_ = Described(new QCheckBox(QStringLiteral("Смещение камеры"), this),
                        "Показывать смещение камеры",
                        "Показывать на графике положение камеры минус положение при захвате");
  DriftBox_->setObjectName(QStringLiteral("DriftBox"));
  ClearButton_ =
      Described(new QPushButton(QStringLiteral("Очистить"), this), "Очистить журнал гидирования",
                "Забыть записанные кадры; новые кадры записываются дальше");
  ClearButton_->setObjectName(QStringLiteral("ClearButton"));
  SaveButton_ =
      Described(new QPushButton(QStringLiteral("Сохранить…"), this), "Сохранить журнал гидирования",
                "Записать все кадры с запуска (последние 100 000) в файл CSV");
  SaveButton_->setObjectName(QStringLiteral("SaveButton"));

  RmsH_ = Figure("RmsH", "Среднеквадратичная ошибка по горизонтали за показанные кадры", this);
  RmsV_ = Figure("RmsV", "Среднеквадратичная ошибка по вертикали за показанные кадры", this);
  RmsTotal_ =
      Figure("RmsTotal", "Среднеквадратичная ошибка по обеим осям: радиус круга мишени", this);
  PeakH_ = Figure("PeakH", "Наибольшая ошибка по горизонтали за показанные кадры", this);
  PeakV_ = Figure("PeakV", "Наибольшая ошибка по вертикали за показанные кадры", this);
  Count_ = Figure("FrameCount",
                  "Показанные кадры из записанных; кадры без звезды не входят в СКО и пики", this);
  StarState_ = Figure("StarState", "Почему нет новых кадров", this);
  QFont bold = StarState_->font();
  bold.setBold(true);
  StarState_->setFont(bold);
}

void TGuidingGraph::BuildCharts() {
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
  StripView_ = Described(new QChartView(strip, this), "График ошибки гидирования по кадрам",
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
  TargetView_ = Described(new QChartView(target, this), "Мишень: ошибки кадров",
                          "Ошибка каждого показанного кадра точкой (по гор., по верт.) и круг "
                          "общего СКО; масштаб — по ошибкам, не по смещению; число кадров за "
                          "краем — в заголовке");
  TargetView_->setObjectName(QStringLiteral("TargetChart"));
  TargetView_->setRenderHint(QPainter::Antialiasing);
  TargetView_->setMinimumSize(260, 260);
  // After the layout that moved the plot area, never inside it: Qt Charts does not take a new
  // range while it lays out its axes.
  connect(target, &QChart::plotAreaChanged, this, &TGuidingGraph::SquareTarget,
          Qt::QueuedConnection);
  connect(strip, &QChart::plotAreaChanged, this, &TGuidingGraph::TickStrip, Qt::QueuedConnection);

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
  StarView_ = Described(new QChartView(star, this), "График размера звезды по кадрам",
                        "Сколько пикселей занимает ведомая звезда в каждом кадре: скачок вверх — "
                        "к ней примкнула другая звезда, вниз — она уходит за край поля");
  StarView_->setObjectName(QStringLiteral("StarChart"));
  StarView_->setMinimumSize(440, 110);
  connect(star, &QChart::plotAreaChanged, this, &TGuidingGraph::TickStrip, Qt::QueuedConnection);
}

std::unique_ptr<QSettings> TGuidingGraph::OpenSettings() {
  // The program names no organisation: its settings then sit in a folder of its own name.
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  return std::make_unique<QSettings>(organization.isEmpty() ? application : organization,
                                     application);
}

void TGuidingGraph::KeepSettingsIn(const QString& folder) {
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, folder);
}

void TGuidingGraph::Restore() {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(kGroup);
  // A value the lists do not hold, from another version or a hand edit, gives the default.
  auto choose = [&](QComboBox* box, const char* key, int fallback) {
    const int index = box->findData(settings->value(QString::fromLatin1(key), fallback).toInt());
    box->setCurrentIndex(index >= 0 ? index : box->findData(fallback));
  };
  choose(LengthBox_, "Length", 100);
  choose(ScaleBox_, "Scale", 0);
  DriftBox_->setChecked(settings->value(QStringLiteral("Drift"), false).toBool());
  if (!restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray())) {
    // As first designed, but never larger than the screen it opens on.
    QSize size(960, 600);
    if (const QScreen* screen = (parentWidget() ? parentWidget() : this)->screen())
      size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size.expandedTo(minimumSizeHint()));
  }
}

void TGuidingGraph::Remember() const {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(kGroup);
  settings->setValue(QStringLiteral("Length"), Length());
  settings->setValue(QStringLiteral("Scale"), Scale());
  settings->setValue(QStringLiteral("Drift"), DriftBox_->isChecked());
  settings->setValue(QStringLiteral("Geometry"), saveGeometry());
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

QChart* TGuidingGraph::StripChart() const {
  return StripView_->chart();
}

QChart* TGuidingGraph::StarChart() const {
  return StarView_->chart();
}

QChart* TGuidingGraph::TargetChart() const {
  return TargetView_->chart();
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
  Remember();
  QWidget::hideEvent(event);
}

void TGuidingGraph::keyPressEvent(QKeyEvent* event) {
  // Escape closes it as it closes a dialog, once no control wanted the key.
  if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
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
  for (QChartView* view : {StripView_, StarView_, TargetView_}) {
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

void TGuidingGraph::Draw() {
  const std::vector<TGuidedFrame>& frames = Snapshot_.Frames;
  const bool drift = DriftBox_->isChecked();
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
  last = std::max(last, first + 1);
  StripX_->setRange(first, last);
  const double range = Scale() ? Scale() : NiceCeil(std::max(largest, 1.0));
  StripY_->setRange(-range, range);
  StarX_->setRange(first, last);
  StarY_->setRange(0, NiceCeil(std::max(largestStar * 1.1, 1.0)));
  Events_->Set(std::move(events), first, last);
  TickStrip();

  const TGuidingStats& stats = Snapshot_.Stats;
  TargetRange_ = Scale() ? Scale() : orvilen::TargetRange(frames, stats.RmsTotal);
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
  DrawFigures();
}

void TGuidingGraph::DrawFigures() {
  const TGuidingStats& stats = Snapshot_.Stats;
  const QLocale russian = Russian();
  auto pixels = [&](double value) {
    return russian.toString(value, 'f', 2) + QStringLiteral(" пкс");
  };
  RmsH_->setText(QStringLiteral("СКО по гор.: ") + pixels(stats.RmsH));
  RmsV_->setText(QStringLiteral("СКО по верт.: ") + pixels(stats.RmsV));
  RmsTotal_->setText(QStringLiteral("СКО общее: ") + pixels(stats.RmsTotal));
  PeakH_->setText(QStringLiteral("Пик по гор.: %1 пкс").arg(stats.PeakH));
  PeakV_->setText(QStringLiteral("Пик по верт.: %1 пкс").arg(stats.PeakV));
  QString count =
      QStringLiteral("Кадров: %1 из %2").arg(Snapshot_.Frames.size()).arg(Snapshot_.Kept);
  if (stats.Lost) count += QStringLiteral(", без звезды: %1").arg(stats.Lost);
  Count_->setText(count);
  StarState_->setText(Snapshot_.Holding ? QString()
                      : Snapshot_.LostFrame
                          ? QStringLiteral("Звезда потеряна на кадре %1").arg(Snapshot_.LostFrame)
                          : QStringLiteral("Звезда не захвачена"));
}

void TGuidingGraph::TickStrip() {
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

void TGuidingGraph::SquareTarget() {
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
  const int64_t beyond = BeyondTarget(Snapshot_.Frames, x, y);
  const QString title =
      beyond ? QStringLiteral("Мишень · за краем: %1").arg(beyond) : QStringLiteral("Мишень");
  if (TargetView_->chart()->title() != title) TargetView_->chart()->setTitle(title);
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
