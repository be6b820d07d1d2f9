#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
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

QChar LatinKeyOf(const QString& text) {
  // The Russian layout's letters on the keys of the Latin one, key for key.
  static const QString kCyrillic = QStringLiteral("йцукенгшщзфывапролдячсмить");
  static const QString kLatin = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
  const qsizetype at = text.indexOf(u'&');
  if (at < 0 || at + 1 >= text.size()) return {};
  const qsizetype index = kCyrillic.indexOf(text[at + 1].toLower());
  return index < 0 ? QChar() : kLatin[index];
}

TGuidingGraph::TGuidingGraph(TGuidingRecord& record, const TFrameTimer* frames, QWidget* parent)
    : QWidget(parent, Qt::Window), Record_(record), Frames_(frames) {
  setObjectName(QStringLiteral("GuidingGraph"));
  setWindowTitle(QStringLiteral("График гидирования"));
  AskPath_ = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Сохранить журнал гидирования"),
                                        QStringLiteral("гидирование.csv"),
                                        QStringLiteral("Файлы CSV (*.csv)"));
  };
  AskOpenPath_ = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QStringLiteral("Открыть журнал гидирования"),
                                        QString(), QStringLiteral("Файлы CSV (*.csv)"));
  };
  BuildControls();
  Charts_ = std::make_unique<TGraphCharts>(this);

  auto* charts = new QHBoxLayout;
  auto* strips = new QVBoxLayout;
  strips->setSpacing(0);
  strips->addWidget(Charts_->StripView(), 2);
  strips->addWidget(Charts_->StarView(), 1);
  charts->addLayout(strips, 3);
  charts->addWidget(Charts_->TargetView(), 1);
  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(18);
  QLabel* const grid[2][3] = {{RmsH_, RmsV_, RmsTotal_}, {PeakH_, PeakV_, Count_}};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column) figures->addWidget(grid[row][column], row, column);
  figures->addWidget(Drift_, 2, 0, 1, 3);
  figures->addWidget(FileFigures_, 3, 0, 1, 4);
  figures->addWidget(TruthFigures_, 4, 0, 1, 4);
  figures->addWidget(LabAnalysis_, 5, 0, 1, 4);
  auto* state = new QHBoxLayout;
  state->addStretch(1);
  state->addWidget(StarState_);
  state->addWidget(UndoButton_);
  figures->addLayout(state, 0, 3, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  figures->setColumnStretch(3, 1);
  auto* controls = new QHBoxLayout;
  auto* lengthLabel = new QLabel(QStringLiteral("&Длина:"), this);
  lengthLabel->setBuddy(LengthBox_);
  auto* scaleLabel = new QLabel(QStringLiteral("&Масштаб:"), this);
  scaleLabel->setBuddy(ScaleBox_);
  // A Cyrillic mnemonic is Alt and its letter only while the Russian layout is on: the key it
  // sits on in the Latin layout does the same.
  for (QLabel* label : {lengthLabel, scaleLabel}) {
    const QChar latin = LatinKeyOf(label->text());
    if (latin.isNull()) continue;
    auto* key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(latin.toUpper().unicode())), this);
    key->setContext(Qt::WindowShortcut);
    QWidget* buddy = label->buddy();
    connect(key, &QShortcut::activated, buddy,
            [buddy] { buddy->setFocus(Qt::ShortcutFocusReason); });
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{lengthLabel, LengthBox_, scaleLabel, ScaleBox_, DriftBox_}) {
    controls->addWidget(w);
    if (w == LengthBox_ || w == ScaleBox_) controls->addSpacing(12);
  }
  controls->addStretch(1);
  controls->addWidget(LiveButton_);
  controls->addWidget(SourceBox_);
  controls->addWidget(ClearButton_);
  controls->addWidget(OpenButton_);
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
  connect(LengthBox_, &QComboBox::currentIndexChanged, this, [this, changed] {
    Length_ = LengthBox_->currentData().toInt();
    changed();
  });
  connect(ScaleBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(DriftBox_, &QCheckBox::toggled, this, [this, changed](bool on) {
    Charts_->ShowDrift(on);
    changed();
  });
  connect(ClearButton_, &QPushButton::clicked, this,
          [this] { Guarded(TEventKind::Handler, [this] { Clear(); }); });
  connect(UndoButton_, &QPushButton::clicked, this,
          [this] { Guarded(TEventKind::Handler, [this] { Undo(); }); });
  connect(LiveButton_, &QPushButton::clicked, this,
          [this] { Guarded(TEventKind::Handler, [this] { ShowLive(); }); });
  connect(SaveButton_, &QPushButton::clicked, this, &TGuidingGraph::Save);
  connect(OpenButton_, &QPushButton::clicked, this, &TGuidingGraph::Open);
  connect(SourceBox_, &QComboBox::currentIndexChanged, this, [this] {
    Guarded(TEventKind::Handler, [this] {
      Through_ = kLive;
      Refresh(true);
    });
  });
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  undo->setContext(Qt::WindowShortcut);
  connect(undo, &QShortcut::activated, this,
          [this] { Guarded(TEventKind::Handler, [this] { Undo(); }); });
  // Tab as one reads: the controls along the top, the charts, then what the status line offers.
  QWidget* order[] = {LengthBox_,
                      ScaleBox_,
                      DriftBox_,
                      SourceBox_,
                      LiveButton_,
                      ClearButton_,
                      OpenButton_,
                      SaveButton_,
                      Charts_->StripView(),
                      Charts_->StarView(),
                      Charts_->TargetView(),
                      UndoButton_};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // A focused chart shows it: a frame in the selection colour, kept as wide while unfocused so
  // that the charts do not move.
  for (QChartView* view : {Charts_->StripView(), Charts_->StarView(), Charts_->TargetView()})
    view->setStyleSheet(
        QStringLiteral("QGraphicsView { border: 2px solid transparent; }"
                       "QGraphicsView:focus { border: 2px solid palette(highlight); }"));
  // The history under the pointer and the keys: the strip's view and the star's below it.
  for (QChartView* view : {Charts_->StripView(), Charts_->StarView()}) {
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    view->viewport()->setMouseTracking(true);
  }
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
  OpenButton_ =
      Described(new QPushButton(QStringLiteral("Открыть…"), this), "Открыть журнал гидирования",
                "Показать файл CSV графика или orvilen-run: отдельно или поверх "
                "текущего запуска");
  OpenButton_->setObjectName(QStringLiteral("OpenButton"));
  SourceBox_ = new TNamedCombo(this);
  SourceBox_->setObjectName(QStringLiteral("SourceBox"));
  SourceBox_->addItem(QStringLiteral("Текущий запуск"), kRun);
  SourceBox_->addItem(QStringLiteral("Файл"), kFile);
  SourceBox_->addItem(QStringLiteral("Файл поверх запуска"), kBoth);
  SourceBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Described(SourceBox_, "Что показывать",
            "Текущий запуск, открытый файл или файл поверх запуска (пунктиром), у каждого свои "
            "СКО и пики");
  SourceBox_->setVisible(false);
  LiveButton_ = Described(new QPushButton(QStringLiteral("К концу"), this), "К последним кадрам",
                          "Вернуться к последним кадрам и дальше следить за новыми (End)");
  LiveButton_->setObjectName(QStringLiteral("LiveButton"));
  LiveButton_->setVisible(false);
  UndoButton_ =
      Described(new QPushButton(QStringLiteral("Вернуть"), this), "Вернуть очищенные кадры",
                "Вернуть кадры, забытые кнопкой «Очистить» (Ctrl+Z), — до следующего "
                "запуска");
  UndoButton_->setObjectName(QStringLiteral("UndoButton"));
  UndoButton_->setVisible(false);
  Drift_ = Figure("DriftRate",
                  "Скорость смещения камеры с последнего захвата среди показанных кадров: "
                  "наклон прямой по методу наименьших квадратов",
                  this);
  FileFigures_ = Figure("FileFigures", "СКО и пики открытого файла за те же кадры", this);
  FileFigures_->setVisible(false);
  TruthFigures_ = Figure("TruthFigures",
                         "Где звезда на самом деле (это знает только симулятор): СКО истинной "
                         "ошибки за показанные кадры и СКО ошибки измерения (измеренная минус "
                         "истинная); ″ — угловые секунды",
                         this);
  TruthFigures_->setWordWrap(true);
  TruthFigures_->setVisible(false);
  LabAnalysis_ = Figure("LabAnalysis",
                        "Анализ показанных кадров, как у помощника гидирования: дрейф по осям "
                        "монтировки (МНК), ошибка полярной оси по дрейфу по склонению, главный "
                        "период и амплитуда ошибки по RA (без дрейфа, окно Ханна, БПФ), доля "
                        "смен знака коррекций по RA, СКО по осям; ″ — угловые секунды",
                        this);
  LabAnalysis_->setWordWrap(true);
  LabAnalysis_->setVisible(false);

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
  Length_ = LengthBox_->currentData().toInt();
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
  return Length_;
}

void TGuidingGraph::SetLength(int length) {
  // Down to the frames between two marks; the wheel stops at the list's shortest.
  length = std::clamp(length, 2, static_cast<int>(TGuidingRecord::kDefaultCap));
  if (length == Length_) return;
  Length_ = length;
  // The list shows the length: one of its own, or the zoomed one in its place among them.
  const QSignalBlocker quiet(LengthBox_);
  for (int i = LengthBox_->count() - 1; i >= 0; --i)
    if (!std::count(kLengths.begin(), kLengths.end(), LengthBox_->itemData(i).toInt()))
      LengthBox_->removeItem(i);
  int index = LengthBox_->findData(length);
  if (index < 0) {
    index = 0;
    while (index < LengthBox_->count() && LengthBox_->itemData(index).toInt() < length) ++index;
    LengthBox_->insertItem(index, QStringLiteral("%1 кадров").arg(length), length);
  }
  LengthBox_->setCurrentIndex(index);
  Remember();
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

const TGuidingRecord& TGuidingGraph::Shown() const {
  return File_ && Source() == kFile ? *File_ : Record_;
}

TGuidingGraph::TSource TGuidingGraph::Source() const {
  return File_ ? static_cast<TSource>(SourceBox_->currentData().toInt()) : kRun;
}

void TGuidingGraph::SetSource(TSource source) {
  SourceBox_->setCurrentIndex(SourceBox_->findData(static_cast<int>(source)));
}

void TGuidingGraph::Refresh(bool force) {
  if (!force && Drawn_ && Shown().Version() == Snapshot_.Version && !AnalysisStale_) return;
  QElapsedTimer clock;
  clock.start();
  Shown().Snapshot(static_cast<size_t>(Length()), Snapshot_, Through_);
  if (Source() == kBoth) {
    // The file over the same frames, with figures of its own.
    const int64_t first = Snapshot_.Frames.empty() ? 1 : Snapshot_.Frames.front().Frame;
    const int64_t last = Snapshot_.Frames.empty() ? Length() : Snapshot_.Frames.back().Frame;
    File_->Snapshot(TGuidingRecord::kDefaultCap, FileSnapshot_, last);
    std::erase_if(FileSnapshot_.Frames, [first](const TGuidedFrame& f) { return f.Frame < first; });
    FileSnapshot_.Stats = StatsOf(FileSnapshot_.Frames, first, last + 1);
  }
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
  ReadLab();
  Charts_->Draw(Snapshot_, Length(), Scale(), DriftBox_->isChecked(),
                Source() == kBoth ? &FileSnapshot_ : nullptr);
  DrawFigures();
  DrawLabFigures();
}

double TGuidingGraph::ArcsecScale() const {
  return Source() == kFile ? FileScale_ : RunScale_;
}

void TGuidingGraph::ReadLab() {
  const lab::TLab* lab = Lab_ ? Lab_() : nullptr;
  if (!lab) {
    AnalysisStale_ = false;  // the next redraw with the lab readable works it
    return;
  }
  RunLab_ = lab->On();
  RunScale_ = RunLab_ ? lab->RunSettings().Optics.Scale() : 0;
  AnalysisStale_ = false;
  if (!RunLab_ || Snapshot_.Frames.empty()) {
    HasAnalysis_ = false;
    return;
  }
  if (Source() == kFile) return;  // the file's frames are not the lab's
  const std::pair range{Snapshot_.Frames.front().Frame, Snapshot_.Frames.back().Frame};
  if (HasAnalysis_ && range == Analysed_) return;
  // While the frames come, a few times a second; the redraw timer comes back for the rest.
  if (HasAnalysis_ && AnalysedAt_.isValid() && AnalysedAt_.elapsed() < kAnalysisMs) {
    AnalysisStale_ = true;
    return;
  }
  Analysis_ = lab->Analysis(false, range.first, range.second);
  HasAnalysis_ = true;
  Analysed_ = range;
  AnalysedAt_.start();
}

void TGuidingGraph::DrawLabFigures() {
  const QLocale russian = GraphLocale();
  const double k = ArcsecScale();
  // Pixels, and with a scale the same in arc-seconds.
  auto both = [&](double px, const char* unit = "") {
    QString text = russian.toString(px, 'f', 2) + QStringLiteral(" пкс") + QString::fromUtf8(unit);
    if (k > 0)
      text += QStringLiteral(" (") + russian.toString(px * k, 'f', 2) + QStringLiteral("″") +
              QString::fromUtf8(unit) + QStringLiteral(")");
    return text;
  };
  // The truth of the frames shown, where they know it.
  double t[2] = {0, 0}, e[2] = {0, 0};
  int64_t n = 0;
  for (const TGuidedFrame& f : Snapshot_.Frames) {
    if (!f.Found || !f.HasTruth) continue;
    ++n;
    t[0] += f.TrueH * f.TrueH;
    t[1] += f.TrueV * f.TrueV;
    const double eh = f.ErrorH - f.TrueH, ev = f.ErrorV - f.TrueV;
    e[0] += eh * eh;
    e[1] += ev * ev;
  }
  TruthFigures_->setVisible(n > 0);
  if (n > 0) {
    const double c = static_cast<double>(n);
    TruthFigures_->setText(QStringLiteral("Истинная ошибка: СКО по гор. %1, по верт. %2, общее %3; "
                                          "ошибка измерения: СКО %4")
                               .arg(both(std::sqrt(t[0] / c)), both(std::sqrt(t[1] / c)),
                                    both(std::sqrt((t[0] + t[1]) / c)),
                                    both(std::sqrt((e[0] + e[1]) / c))));
  }
  LabAnalysis_->setVisible(ShowsAnalysis());
  if (!ShowsAnalysis()) return;
  const lab::TAnalysis& a = Analysis_;
  // The analysis' own arc-seconds, which are its pixels times the run's scale.
  auto sky = [&](double px, double arcsec, const char* unit = "") {
    return a.Scale > 0
               ? russian.toString(arcsec, 'f', 2) + QStringLiteral("″") + QString::fromUtf8(unit) +
                     QStringLiteral(" (") + russian.toString(px, 'f', 2) + QStringLiteral(" пкс") +
                     QString::fromUtf8(unit) + QStringLiteral(")")
               : russian.toString(px, 'f', 2) + QStringLiteral(" пкс") + QString::fromUtf8(unit);
  };
  // The scale first: the charts stay in pixels, the figures say what a pixel is on the sky.
  QString text =
      (a.Scale > 0 ? QStringLiteral("Масштаб %1″/пкс. ").arg(russian.toString(a.Scale, 'f', 3))
                   : QString()) +
      QStringLiteral("Анализ %1 кадров: дрейф по RA %2, по Dec %3")
          .arg(a.Count)
          .arg(sky(a.Ra.DriftPxPerMin, a.Ra.DriftArcsecPerMin, "/мин"),
               sky(a.Dec.DriftPxPerMin, a.Dec.DriftArcsecPerMin, "/мин"));
  if (a.Scale > 0)
    text += QStringLiteral("; ошибка полярной оси ≈ %1′")
                .arg(russian.toString(a.PolarErrorArcmin, 'f', 1));
  if (a.PeriodS > 0)
    text += QStringLiteral("; период по RA %1 с, амплитуда %2")
                .arg(russian.toString(a.PeriodS, 'f', a.PeriodS < 10 ? 2 : 1),
                     sky(a.PeriodAmplitudePx, a.PeriodAmplitudeArcsec));
  text +=
      QStringLiteral("; колебание по RA %1 %").arg(russian.toString(100 * a.RaOscillation, 'f', 0));
  text += QStringLiteral("; СКО по RA %1, по Dec %2")
              .arg(sky(a.Ra.RmsPx, a.Ra.RmsArcsec), sky(a.Dec.RmsPx, a.Dec.RmsArcsec));
  LabAnalysis_->setText(text);
}

void TGuidingGraph::DrawFigures() {
  const TGuidingStats& stats = Snapshot_.Stats;
  const QLocale russian = GraphLocale();
  // With a scale, each figure in arc-seconds too.
  const double k = ArcsecScale();
  auto arcsec = [&](double px, const char* unit = "") {
    return k > 0 ? QStringLiteral(" (") + russian.toString(px * k, 'f', 2) + QStringLiteral("″") +
                       QString::fromUtf8(unit) + QStringLiteral(")")
                 : QString();
  };
  auto pixels = [&](double value) {
    return russian.toString(value, 'f', 2) + QStringLiteral(" пкс") + arcsec(value);
  };
  RmsH_->setText(QStringLiteral("СКО по гор.: ") + pixels(stats.RmsH));
  RmsV_->setText(QStringLiteral("СКО по верт.: ") + pixels(stats.RmsV));
  RmsTotal_->setText(QStringLiteral("СКО общее: ") + pixels(stats.RmsTotal));
  PeakH_->setText(QStringLiteral("Пик по гор.: %1 пкс").arg(stats.PeakH) +
                  arcsec(static_cast<double>(stats.PeakH)));
  PeakV_->setText(QStringLiteral("Пик по верт.: %1 пкс").arg(stats.PeakV) +
                  arcsec(static_cast<double>(stats.PeakV)));
  QString count =
      QStringLiteral("Кадров: %1 из %2").arg(Snapshot_.Frames.size()).arg(Snapshot_.Kept);
  if (stats.Lost) count += QStringLiteral(", без звезды: %1").arg(stats.Lost);
  if (!Live())
    count += QStringLiteral(", до кадра %1")
                 .arg(Snapshot_.Frames.empty() ? Through_ : Snapshot_.Frames.back().Frame);
  Count_->setText(count);
  if (Source() == kFile)
    StarState_->setText(QStringLiteral("Файл «%1»").arg(FileName_));
  else
    StarState_->setText(Snapshot_.Holding ? QString()
                        : Snapshot_.LostFrame
                            ? QStringLiteral("Звезда потеряна на кадре %1").arg(Snapshot_.LostFrame)
                            : QStringLiteral("Звезда не захвачена"));
  LiveButton_->setVisible(!Live());
  UndoButton_->setVisible(Record_.CanUndoForget() && Source() != kFile);
  SourceBox_->setVisible(File_ != nullptr);

  // The drift's rate: the slope of a straight line through the drift of the last unbroken run
  // of guiding shown, against the time, in pixels a minute.
  const std::vector<TGuidedFrame>& frames = Snapshot_.Frames;
  size_t from = frames.size();
  while (from > 0 && frames[from - 1].Found && !(frames[from - 1].Events & kLost) &&
         !(from < frames.size() && frames[from].Frame != frames[from - 1].Frame + 1)) {
    --from;
    if (frames[from].Events & (kCaptured | kRecaptured)) break;
  }
  // Over less than a second the jitter is all there is to see.
  if (frames.size() - from >= 2 && frames.back().TimeUs - frames[from].TimeUs >= 1000000) {
    double n = 0, t = 0, h = 0, v = 0, tt = 0, th = 0, tv = 0;
    const double t0 = static_cast<double>(frames[from].TimeUs);
    for (size_t i = from; i < frames.size(); ++i) {
      const double minutes = (static_cast<double>(frames[i].TimeUs) - t0) / 6e7;
      n += 1;
      t += minutes;
      tt += minutes * minutes;
      h += static_cast<double>(frames[i].DriftH);
      v += static_cast<double>(frames[i].DriftV);
      th += minutes * static_cast<double>(frames[i].DriftH);
      tv += minutes * static_cast<double>(frames[i].DriftV);
    }
    const double spread = n * tt - t * t;
    if (spread > 0) {
      const double rateH = (n * th - t * h) / spread, rateV = (n * tv - t * v) / spread;
      Drift_->setText(QStringLiteral("Дрейф: по гор. %1 пкс/мин%2, по верт. %3 пкс/мин%4")
                          .arg(russian.toString(rateH, 'f', 2), arcsec(rateH, "/мин"),
                               russian.toString(rateV, 'f', 2), arcsec(rateV, "/мин")));
    }
  }
  if (frames.size() - from < 2 || frames.back().TimeUs - frames[from].TimeUs < 1000000) {
    Drift_->setText(QStringLiteral("Дрейф: —"));
  }

  FileFigures_->setVisible(Source() == kBoth);
  if (Source() == kBoth) {
    const TGuidingStats& file = FileSnapshot_.Stats;
    FileFigures_->setText(
        QStringLiteral("Файл «%1»: СКО по гор. %2, по верт. %3, общее %4; пики %5 и %6 пкс; "
                       "кадров %7")
            .arg(FileName_, pixels(file.RmsH), pixels(file.RmsV), pixels(file.RmsTotal))
            .arg(file.PeakH)
            .arg(file.PeakV)
            .arg(file.Count + file.Lost));
  }
}

void TGuidingGraph::Clear() {
  Record_.ForgetFrames();
  Through_ = kLive;
  Refresh(true);
}

void TGuidingGraph::Undo() {
  if (Record_.UndoForget()) Refresh(true);
}

void TGuidingGraph::ShowLive() {
  Through_ = kLive;
  Refresh(true);
}

void TGuidingGraph::ScrollBy(double frames) {
  const std::vector<TGuidedFrame> all = Shown().Frames();
  if (all.empty()) return;
  const int64_t newest = all.back().Frame;
  // The oldest place keeps a whole length of frames on the strip.
  const size_t firstFull = all.size() > static_cast<size_t>(Length())
                               ? static_cast<size_t>(Length()) - 1
                               : all.size() - 1;
  const int64_t oldest = all[firstFull].Frame;
  const int64_t now = Live() ? newest : Through_;
  const auto to = static_cast<int64_t>(std::llround(static_cast<double>(now) + frames));
  Through_ = to >= newest ? kLive : std::max(to, oldest);
  Refresh(true);
}

void TGuidingGraph::ZoomBy(int steps) {
  // Each step a quarter more or less, between 50 frames and all that are kept.
  double length = Length();
  for (int i = 0; i < std::abs(steps); ++i) length = steps > 0 ? length / 1.25 : length * 1.25;
  SetLength(std::max(static_cast<int>(std::lround(length)), std::min(Length(), kLengths.front())));
  Refresh(true);
}

void TGuidingGraph::ShowBetweenMarks(int index) {
  const std::vector<TEventMarks::TMark>& marks = Charts_->Marks();
  if (index < 0 || static_cast<size_t>(index) >= marks.size()) return;
  const std::vector<TGuidingMark> all = Shown().Marks();
  const int64_t from = marks[static_cast<size_t>(index)].Frame;
  // The next mark on a later frame, or the newest frame.
  int64_t to = kLive;
  for (const TGuidingMark& m : all)
    if (m.Frame > from) {
      to = m.Frame - 1;
      break;
    }
  const std::vector<TGuidedFrame> frames = Shown().Frames();
  if (frames.empty()) return;
  const int64_t last = to == kLive ? frames.back().Frame : to;
  int64_t count = 0;
  for (const TGuidedFrame& f : frames) count += f.Frame >= from && f.Frame <= last;
  SetLength(static_cast<int>(std::max<int64_t>(count, 2)));
  Through_ = last >= frames.back().Frame ? kLive : last;
  Refresh(true);
}

bool TGuidingGraph::HistoryKey(QKeyEvent* event) {
  const double page = Length();
  switch (event->key()) {
    case Qt::Key_Left:
      ScrollBy(-page / 10);
      return true;
    case Qt::Key_Right:
      ScrollBy(page / 10);
      return true;
    case Qt::Key_PageUp:
      ScrollBy(-page);
      return true;
    case Qt::Key_PageDown:
      ScrollBy(page);
      return true;
    case Qt::Key_Home:
      ScrollBy(-1e18);
      return true;
    case Qt::Key_End:
      ShowLive();
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomBy(1);
      return true;
    case Qt::Key_Minus:
      ZoomBy(-1);
      return true;
    default:
      return false;
  }
}

bool TGuidingGraph::eventFilter(QObject* watched, QEvent* event) {
  QChartView* strip = Charts_->StripView();
  const bool onStrip = watched == strip->viewport();
  const bool onView = watched == strip || watched == Charts_->StarView();
  const bool onViewport = onStrip || watched == Charts_->StarView()->viewport();
  bool handled = false;
  Guarded(TEventKind::Handler, [&] {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (onView) handled = HistoryKey(static_cast<QKeyEvent*>(event));
        break;
      case QEvent::Wheel:
        if (onViewport) {
          const auto* wheel = static_cast<QWheelEvent*>(event);
          const QPoint delta = wheel->angleDelta();
          // Up zooms in, Shift or a sideways wheel goes back and forth in time.
          if (delta.x() != 0 || (wheel->modifiers() & Qt::ShiftModifier)) {
            const int d = delta.x() != 0 ? delta.x() : delta.y();
            ScrollBy(-d / 120.0 * Length() / 10);
          } else if (delta.y() != 0) {
            ZoomBy(delta.y() > 0 ? 1 : -1);
          }
          handled = true;
        }
        break;
      case QEvent::MouseButtonPress:
        if (onViewport) {
          const auto* mouse = static_cast<QMouseEvent*>(event);
          if (mouse->button() != Qt::LeftButton) break;
          const int mark = onStrip ? Charts_->MarkAt(mouse->position().toPoint()) : -1;
          if (mark >= 0) {
            ShowBetweenMarks(mark);
          } else {
            Dragging_ = true;
            DragFrom_ = mouse->position().x();
            DragThrough_ =
                Live() && !Snapshot_.Frames.empty() ? Snapshot_.Frames.back().Frame : Through_;
          }
          handled = true;
        }
        break;
      case QEvent::MouseMove:
        if (onViewport && Dragging_) {
          const auto* mouse = static_cast<QMouseEvent*>(event);
          const double perPixel = Length() / std::max(Charts_->PlotWidth(), 1.0);
          const double moved = (DragFrom_ - mouse->position().x()) * perPixel;
          const int64_t was = Through_;
          Through_ = DragThrough_;
          ScrollBy(moved);
          if (Through_ == was) Refresh(true);
          handled = true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (onViewport && Dragging_) {
          Dragging_ = false;
          handled = true;
        }
        break;
      case QEvent::ToolTip:
        if (onStrip) {
          const auto* help = static_cast<QHelpEvent*>(event);
          const int mark = Charts_->MarkAt(help->pos());
          if (mark >= 0) {
            QToolTip::showText(help->globalPos(),
                               Charts_->Marks()[static_cast<size_t>(mark)].Tip +
                                   QStringLiteral("\nЩелчок — кадры до следующей метки"),
                               strip);
            handled = true;
          }
        }
        break;
      default:
        break;
    }
  });
  return handled || QWidget::eventFilter(watched, event);
}

void TGuidingGraph::Open() {
  const QString path = AskOpenPath_ ? AskOpenPath_(this) : QString();
  if (path.isEmpty()) return;
  Guarded(TEventKind::Handler, [&] { OpenCsv(path); });
}

void TGuidingGraph::OpenCsv(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Не удалось открыть файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  std::istringstream in(file.readAll().toStdString());
  TGuidingCsv csv;
  try {
    csv = ReadGuidingCsv(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        QStringLiteral("Файл «%1» — не журнал гидирования: %2")
            .arg(QDir::toNativeSeparators(path), QString::fromStdString(e.what()))
            .toStdString());
  }
  auto loaded = std::make_unique<TGuidingRecord>();
  loaded->Load(csv.Frames, csv.Marks);
  File_ = std::move(loaded);
  FileScale_ = csv.Columns.Scale > 0 ? csv.Columns.Scale : 0;
  FileName_ = QFileInfo(path).fileName();
  Through_ = kLive;
  SetSource(kFile);
  Refresh(true);
}

void TGuidingGraph::Save() {
  const QString path = AskPath_ ? AskPath_(this) : QString();
  if (path.isEmpty()) return;
  Guarded(TEventKind::Handler, [&] {
    WriteCsv(Record_, Settings_ ? Settings_() : std::vector<TGuidingSetting>{}, path,
             RunLab_ ? TGuidingCsvColumns{true, RunScale_} : TGuidingCsvColumns{});
  });
}

void TGuidingGraph::WriteCsv(const TGuidingRecord& record,
                             std::span<const TGuidingSetting> settings, const QString& path,
                             TGuidingCsvColumns columns) {
  std::ostringstream stream;
  WriteGuidingCsv(stream, record.Frames(), settings, record.Marks(), columns);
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
