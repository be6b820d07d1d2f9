#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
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
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "guard.h"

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

QLineSeries* Line(const QString& name, const QColor& colour, QChart* chart) {
  auto* series = new QLineSeries(chart);
  series->setName(name);
  QPen pen(colour);
  pen.setWidthF(1.5);
  series->setPen(pen);
  chart->addSeries(series);
  return series;
}

QScatterSeries* Marks(const QString& name, const QColor& colour, QChart* chart,
                      QScatterSeries::MarkerShape shape, double size) {
  auto* series = new QScatterSeries(chart);
  series->setName(name);
  series->setColor(colour);
  series->setBorderColor(colour);
  series->setMarkerShape(shape);
  series->setMarkerSize(size);
  chart->addSeries(series);
  return series;
}

void Attach(QChart* chart, QValueAxis* x, QValueAxis* y) {
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
}

QLabel* Figure(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

TGuidingGraph::TGuidingGraph(TGuidingRecord& record, QWidget* parent)
    : QWidget(parent, Qt::Window), Record_(record) {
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

  connect(LengthBox_, &QComboBox::currentIndexChanged, this, [this] { Refresh(true); });
  connect(ScaleBox_, &QComboBox::currentIndexChanged, this, [this] { Refresh(true); });
  connect(DriftBox_, &QCheckBox::toggled, this, [this](bool on) {
    DriftH_->setVisible(on);
    DriftV_->setVisible(on);
    Refresh(true);
  });
  connect(ClearButton_, &QPushButton::clicked, this, [this] {
    Record_.Empty();
    Refresh(true);
  });
  connect(SaveButton_, &QPushButton::clicked, this, &TGuidingGraph::Save);
  Timer_.setInterval(kRefreshMs);
  connect(&Timer_, &QTimer::timeout, this, [this] { Refresh(); });
  Refresh(true);
}

TGuidingGraph::~TGuidingGraph() = default;

void TGuidingGraph::BuildCharts() {
  auto* strip = new QChart;
  strip->setTitle(QStringLiteral("Ошибка гидирования"));
  ErrorH_ = Line(QStringLiteral("Ошибка по гор."), QColor(0x1f, 0x77, 0xb4), strip);
  ErrorV_ = Line(QStringLiteral("Ошибка по верт."), QColor(0xd6, 0x27, 0x28), strip);
  DriftH_ = Line(QStringLiteral("Смещение по гор."), QColor(0x17, 0xbe, 0xcf), strip);
  DriftV_ = Line(QStringLiteral("Смещение по верт."), QColor(0xff, 0x7f, 0x0e), strip);
  for (QLineSeries* drift : {DriftH_, DriftV_}) {
    QPen pen = drift->pen();
    pen.setStyle(Qt::DashLine);
    drift->setPen(pen);
    drift->setVisible(false);
  }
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
  StripX_ = new QValueAxis(strip);
  StripX_->setTitleText(QStringLiteral("Кадр"));
  StripX_->setLabelFormat(QStringLiteral("%d"));
  StripY_ = new QValueAxis(strip);
  StripY_->setTitleText(QStringLiteral("Ошибка, пкс"));
  Attach(strip, StripX_, StripY_);
  strip->legend()->setAlignment(Qt::AlignBottom);
  StripView_ = new QChartView(strip, this);
  StripView_->setObjectName(QStringLiteral("StripChart"));
  StripView_->setRenderHint(QPainter::Antialiasing);

  auto* target = new QChart;
  target->setTitle(QStringLiteral("Мишень"));
  Target_ = Marks(QStringLiteral("Кадры"), QColor(0x1f, 0x77, 0xb4), target,
                  QScatterSeries::MarkerShapeCircle, 5);
  Circle_ = Line(QStringLiteral("СКО общее"), QColor(0xd6, 0x27, 0x28), target);
  TargetX_ = new QValueAxis(target);
  TargetX_->setTitleText(QStringLiteral("По гор., пкс"));
  TargetY_ = new QValueAxis(target);
  TargetY_->setTitleText(QStringLiteral("По верт., пкс"));
  // Down is positive, as in the camera's image.
  TargetY_->setReverse(true);
  Attach(target, TargetX_, TargetY_);
  target->legend()->setAlignment(Qt::AlignBottom);
  TargetView_ = new QChartView(target, this);
  TargetView_->setObjectName(QStringLiteral("TargetChart"));
  TargetView_->setRenderHint(QPainter::Antialiasing);
  TargetView_->setMinimumSize(260, 260);
}

int TGuidingGraph::Length() const {
  return LengthBox_->currentData().toInt();
}

int TGuidingGraph::Scale() const {
  return ScaleBox_->currentData().toInt();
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
  Refresh(true);
  Timer_.start();
  QWidget::showEvent(event);
}

void TGuidingGraph::hideEvent(QHideEvent* event) {
  Timer_.stop();
  QWidget::hideEvent(event);
}

void TGuidingGraph::Refresh(bool force) {
  if (!force && Drawn_ && Record_.Version() == Snapshot_.Version) return;
  Record_.Snapshot(static_cast<size_t>(Length()), Snapshot_);
  Draw();
  Drawn_ = true;
}

QString TGuidingGraph::Pixels(double value) const {
  return QLocale(QLocale::Russian).toString(value, 'f', 2) + QStringLiteral(" пкс");
}

void TGuidingGraph::Draw() {
  const std::vector<TGuidedFrame>& frames = Snapshot_.Frames;
  const bool drift = DriftBox_->isChecked();
  QList<QPointF> h, v, dh, dv, target, captured, recaptured, lost;
  h.reserve(static_cast<qsizetype>(frames.size()));
  v.reserve(static_cast<qsizetype>(frames.size()));
  target.reserve(static_cast<qsizetype>(frames.size()));
  double largest = 0;
  for (const TGuidedFrame& f : frames) {
    const auto x = static_cast<double>(f.Frame);
    h.append({x, static_cast<double>(f.ErrorH)});
    v.append({x, static_cast<double>(f.ErrorV)});
    target.append({static_cast<double>(f.ErrorH), static_cast<double>(f.ErrorV)});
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
  ErrorH_->replace(h);
  ErrorV_->replace(v);
  DriftH_->replace(dh);
  DriftV_->replace(dv);
  Captured_->replace(captured);
  Recaptured_->replace(recaptured);
  Lost_->replace(lost);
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
  const double targetRange =
      Scale() ? Scale() : NiceRange(std::max({largest, stats.RmsTotal, 1.0}));
  TargetX_->setRange(-targetRange, targetRange);
  TargetY_->setRange(-targetRange, targetRange);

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

void TGuidingGraph::Save() {
  const QString path = AskPath_ ? AskPath_(this) : QString();
  if (path.isEmpty()) return;
  Guarded(TEventKind::Handler, [&] { WriteCsv(Record_, path); });
}

void TGuidingGraph::WriteCsv(const TGuidingRecord& record, const QString& path) {
  const std::string text = GuidingCsv(record.Frames());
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
