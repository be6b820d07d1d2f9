// The guiding graph's window: its controls, charts and figures laid out, and its redraws paced.
#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cmath>

#include "graphcharts.h"
#include "guard.h"

namespace orvilen {

namespace {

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

}  // namespace orvilen
