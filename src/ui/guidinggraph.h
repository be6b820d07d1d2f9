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

#include "graphcharts.h"
#include "orvilen/controls.h"
#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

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

 private:
  void BuildControls();
  void Restore();
  void Remember() const;
  void Draw();
  void DrawFigures();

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

  std::unique_ptr<TGraphCharts> Charts_;
};

}  // namespace orvilen
