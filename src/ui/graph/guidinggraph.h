#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "graphcharts.h"
#include "lab/lab.h"
#include "orvilen/controls.h"
#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orvilen {

// The key of the Latin layout that a label's Cyrillic mnemonic sits on ('l' for «&Длина»), or
// none.
QChar LatinKeyOf(const QString& text);

// The guiding graph: the error of the last N guided frames as a strip chart and as a target
// plot, their RMS and peaks, the camera's drift and the capture and loss events.  Frames that
// lost the star count in no statistic and leave a gap in the lines.  It only reads the record,
// at most about 30 times a second and only when the record has changed, so the frames cost
// nothing more than the record's append whatever their rate.  Its length, scale, drift toggle,
// size and place are remembered between openings and runs of the program.
class TGuidingGraph : public QWidget {
  Q_OBJECT

 public:
  // Up to all that the record keeps; the wheel zooms between any two lengths.
  static constexpr std::array<int, 11> kLengths{50,   100,   200,   500,   1000,  2000,
                                                5000, 10000, 20000, 50000, 100000};
  // 0 is the automatic scale.
  static constexpr std::array<int, 7> kScales{0, 1, 2, 5, 10, 20, 50};
  // At most about 30 redraws a second, and while the frames come faster than a redraw takes, at
  // most this share of the time spent on them.
  static constexpr int kRefreshMs = 33;
  static constexpr double kRedrawShare = 0.02;

  // `frames`, when given, is the clock of the frames that feed the record: the redraws make way
  // for frames that come faster than a redraw takes.
  explicit TGuidingGraph(TGuidingRecord& record, const TFrameTimer* frames = nullptr,
                         QWidget* parent = nullptr);
  ~TGuidingGraph() override;

  // Asks where to save; an empty answer cancels.  The desktop's file dialog unless replaced.
  using TAskPath = std::function<QString(QWidget* parent)>;
  void SetAskPath(TAskPath ask) { AskPath_ = std::move(ask); }
  // What the saved CSV's settings line names, asked at every save.
  using TSettings = std::function<std::vector<TGuidingSetting>()>;
  void SetSettings(TSettings settings) { Settings_ = std::move(settings); }

  // The guiding lab of the run the record is of, asked at each redraw; nothing while it cannot
  // be read (a frame runs on the worker), when the last answer stands.  With the lab on, the
  // figures are in ″ as well as px when a scale is set, the saved CSV holds the truth, and the
  // analysis of the frames shown is under the figures.
  using TLabSource = std::function<const lab::TLab*()>;
  void SetLab(TLabSource source) { Lab_ = std::move(source); }
  // The scale the figures are given at, ″ a pixel; 0: none.  The run's with its lab on, or the
  // opened file's.
  double ArcsecScale() const;
  // Whether the analysis shows, and its figures.
  bool ShowsAnalysis() const { return HasAnalysis_ && Source() != kFile; }
  const lab::TAnalysis& Analysis() const { return Analysis_; }

  // Redraws from the record if it changed since the last redraw (or always, when forced).  The
  // window calls it from a timer while it is shown.
  void Refresh(bool force = false);
  // "Сохранить…": every kept frame as CSV where the user says.
  void Save();
  // "Открыть…": a CSV of the graph or of orvilen-run, shown alone or over the run.
  void Open();
  void OpenCsv(const QString& path);
  using TAskOpenPath = std::function<QString(QWidget* parent)>;
  void SetAskOpenPath(TAskOpenPath ask) { AskOpenPath_ = std::move(ask); }
  // What the charts show: the run, the file, or the file over the run.
  enum TSource { kRun, kFile, kBoth };
  void SetSource(TSource source);
  TSource Source() const;
  // «Очистить» and «Вернуть».
  void Clear();
  void Undo();

  // The history: the last frame shown (none: the newest, following the new frames), moved and
  // zoomed as the wheel, a drag and the keys do it.
  bool Live() const { return Through_ == kLive; }
  int64_t Through() const { return Through_; }
  void ScrollBy(double frames);
  void ZoomBy(int steps);
  void ShowLive();
  // Shows the frames from mark `index` of the charts up to the next mark.
  void ShowBetweenMarks(int index);
  // Writes the CSV of the record to `path`, replacing the file only once all of it is written.
  // Throws with the user's message when it cannot.
  static void WriteCsv(const TGuidingRecord& record, std::span<const TGuidingSetting> settings,
                       const QString& path, TGuidingCsvColumns columns = {});

  // The frames shown, and the half-height of the strip chart's error axis (0: automatic).
  int Length() const;
  int Scale() const;
  void SetLength(int length);

  // What the charts show, for the tests.
  const TGraphCharts& Charts() const { return *Charts_; }
  int RefreshInterval() const { return Timer_.interval(); }
  // The time between redraws that cost `costMs` while frames come every `frameMs` (0: none).
  static int RedrawInterval(double costMs, uint32_t frameMs);
  // Where the graph keeps its settings: the application's own file.
  static std::unique_ptr<QSettings> OpenSettings();
  // Keeps what the windows remember under `folder` instead of the user's settings: for the tests
  // and the benchmarks, which must neither read nor change them.
  static void KeepSettingsIn(const QString& folder);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void Restore();
  void Remember() const;
  void Draw();
  void DrawFigures();
  void DrawLabFigures();
  // Takes the lab's scale and, at most every kAnalysisMs, its analysis of the frames shown.
  void ReadLab();
  bool HistoryKey(QKeyEvent* event);
  // The record the charts read first: the run's, or the file's when it is shown alone.
  const TGuidingRecord& Shown() const;

  static constexpr int64_t kLive = INT64_MAX;
  // The analysis (an FFT of up to all the frames kept) is worked no oftener than this.
  static constexpr int kAnalysisMs = 250;
  TLabSource Lab_;
  bool RunLab_ = false;
  double RunScale_ = 0, FileScale_ = 0;
  bool HasAnalysis_ = false, AnalysisStale_ = false;
  lab::TAnalysis Analysis_;
  std::pair<int64_t, int64_t> Analysed_{0, -1};
  QElapsedTimer AnalysedAt_;
  TGuidingRecord& Record_;
  const TFrameTimer* Frames_;
  TAskPath AskPath_;
  TAskOpenPath AskOpenPath_;
  int64_t Through_ = kLive;
  int Length_ = 100;
  bool Dragging_ = false;
  double DragFrom_ = 0;
  int64_t DragThrough_ = 0;
  std::unique_ptr<TGuidingRecord> File_;
  QString FileName_;
  TGuidingSnapshot FileSnapshot_;
  TSettings Settings_;
  TGuidingSnapshot Snapshot_;
  bool Drawn_ = false;
  QTimer Timer_;
  qint64 PaintNs_ = 0;  // the window's paints since the last redraw
  double CostMs_ = 0;   // a redraw with its paint, smoothed

  QComboBox* LengthBox_ = nullptr;
  QComboBox* ScaleBox_ = nullptr;
  QCheckBox* DriftBox_ = nullptr;
  QPushButton* ClearButton_ = nullptr;
  QPushButton* SaveButton_ = nullptr;
  QPushButton* OpenButton_ = nullptr;
  QComboBox* SourceBox_ = nullptr;
  QPushButton* LiveButton_ = nullptr;
  QPushButton* UndoButton_ = nullptr;
  QLabel* Drift_ = nullptr;
  QLabel* FileFigures_ = nullptr;
  QLabel* TruthFigures_ = nullptr;
  QLabel* LabAnalysis_ = nullptr;
  QLabel* RmsH_ = nullptr;
  QLabel* RmsV_ = nullptr;
  QLabel* RmsTotal_ = nullptr;
  QLabel* PeakH_ = nullptr;
  QLabel* PeakV_ = nullptr;
  QLabel* Count_ = nullptr;
  QLabel* StarState_ = nullptr;

  std::unique_ptr<TGraphCharts> Charts_;
};

}  // namespace orvilen
