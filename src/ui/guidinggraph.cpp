#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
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
#include <QtCharts/QChartView>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "appearance.h"
#include "graphcharts.h"
#include "guard.h"
#include "orvilen/guidingcsv.h"

namespace orvilen {

namespace {

const QString kGroup = QStringLiteral("GuidingGraph");

QLabel* Figure(const char* name, const char* tip, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setToolTip(QString::fromUtf8(tip));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
  BuildControls();
  Charts_ = std::make_unique<TGraphCharts>(this);

  auto* charts = new QHBoxLayout;
  auto* strips = new QVBoxLayout;
  strips->setSpacing(0);
  strips->addWidget(Charts_->StripView(), 3);
  strips->addWidget(Charts_->StarView(), 1);
  charts->addLayout(strips, 3);
  charts->addWidget(Charts_->TargetView(), 1);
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
  Charts_->ShowDrift(DriftBox_->isChecked());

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
    Charts_->ShowDrift(on);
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
  if (restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray())) {
    // A size or place saved on another screen, or edited by hand, is brought onto this one.
    BringOnDesktop(this);
  } else {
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
  for (QChartView* view : {Charts_->StripView(), Charts_->StarView(), Charts_->TargetView()}) {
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
  Charts_->Draw(Snapshot_, Length(), Scale(), DriftBox_->isChecked());
  DrawFigures();
}

void TGuidingGraph::DrawFigures() {
  const TGuidingStats& stats = Snapshot_.Stats;
  const QLocale russian = GraphLocale();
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
