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
#include <vector>

#include "graphparts.h"
#include "orvilen/controls.h"
#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;

namespace orvilen {

// The guiding graph: the error of the last N guided frames as a strip chart and as a target
// plot, their RMS and peaks, the camera's drift and the capture and loss events.  Frames that
// lost the star count in no statistic and leave a gap in the lines.  It only reads the record,
// at most about 30 times a second and only when the record has changed, so the frames cost
// nothing more than the record's append whatever their rate.  Its length, scale, drift toggle,
// size and place are remembered between openings and runs of the program.
class TGuidingGraph : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<int, 5> kLengths{50, 100, 200, 500, 1000};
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

  // Redraws from the record if it changed since the last redraw (or always, when forced).  The
  // window calls it from a timer while it is shown.
  void Refresh(bool force = false);
  // "Сохранить…": every kept frame as CSV where the user says.
  void Save();
  // Writes the CSV of the record to `path`, replacing the file only once all of it is written.
  // Throws with the user's message when it cannot.
  static void WriteCsv(const TGuidingRecord& record, std::span<const TGuidingSetting> settings,
                       const QString& path);

  // The frames shown, and the half-height of the strip chart's error axis (0: automatic).
  int Length() const;
  int Scale() const;

  // The strip's lines, one for each of the four, broken where guiding was lost.
  enum TTraceKind { kErrorH, kErrorV, kDriftH, kDriftV };
  QList<QPointF> TracePoints(TTraceKind kind) const;
  int TraceSegments(TTraceKind kind) const;
  bool TraceVisible(TTraceKind kind) const;
  const std::vector<TEventMarks::TMark>& Marks() const { return Events_->Marks(); }
  QScatterSeries* TargetSeries() const { return Target_; }
  QLineSeries* RmsCircle() const { return Circle_; }
  QValueAxis* ErrorAxis() const { return StripY_; }
  QValueAxis* FrameAxis() const { return StripX_; }
  // The half-width of the target plot, before it is widened to keep its pixels square.
  double TargetRange() const { return TargetRange_; }
  QChart* StripChart() const;
  // The held star's lit pixels, frame for frame, under the strip.
  QChart* StarChart() const;
  QList<QPointF> StarPoints() const { return StarTrace_->Points(); }
  QChart* TargetChart() const;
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

 private:
  void BuildControls();
  void BuildCharts();
  void Restore();
  void Remember() const;
  void Draw();
  void DrawFigures();
  void SquareTarget();
  void TickStrip();

  TGuidingRecord& Record_;
  const TFrameTimer* Frames_;
  TAskPath AskPath_;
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
  QLabel* RmsH_ = nullptr;
  QLabel* RmsV_ = nullptr;
  QLabel* RmsTotal_ = nullptr;
  QLabel* PeakH_ = nullptr;
  QLabel* PeakV_ = nullptr;
  QLabel* Count_ = nullptr;
  QLabel* StarState_ = nullptr;

  QChartView* StripView_ = nullptr;
  QChartView* StarView_ = nullptr;
  QChartView* TargetView_ = nullptr;
  std::unique_ptr<TTrace> StarTrace_;
  QValueAxis* StarX_ = nullptr;
  QValueAxis* StarY_ = nullptr;
  std::array<std::unique_ptr<TTrace>, 4> Traces_;
  TEventMarks* Events_ = nullptr;
  QValueAxis* StripX_ = nullptr;
  QValueAxis* StripY_ = nullptr;
  QScatterSeries* Target_ = nullptr;
  QLineSeries* Circle_ = nullptr;
  QValueAxis* TargetX_ = nullptr;
  QValueAxis* TargetY_ = nullptr;
  double TargetRange_ = 1;
};

}  // namespace orvilen
