#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "orvilen/guiding.h"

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
// plot, their RMS and peaks, the camera's drift and the capture and loss events.  It only reads
// the record, at most about 30 times a second and only when the record has changed, so the
// frames cost nothing more than the record's append whatever their rate.
class TGuidingGraph : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<int, 5> kLengths{50, 100, 200, 500, 1000};
  // 0 is the automatic scale.
  static constexpr std::array<int, 7> kScales{0, 1, 2, 5, 10, 20, 50};
  static constexpr int kRefreshMs = 33;

  explicit TGuidingGraph(TGuidingRecord& record, QWidget* parent = nullptr);
  ~TGuidingGraph() override;

  // Asks where to save; an empty answer cancels.  The desktop's file dialog unless replaced.
  using TAskPath = std::function<QString(QWidget* parent)>;
  void SetAskPath(TAskPath ask) { AskPath_ = std::move(ask); }

  // Redraws from the record if it changed since the last redraw (or always, when forced).
  void Refresh(bool force = false);
  // "Сохранить…": every kept frame as CSV where the user says.
  void Save();
  // Writes the CSV of the record to `path`, replacing the file only once all of it is written.
  // Throws with the user's message when it cannot.
  static void WriteCsv(const TGuidingRecord& record, const QString& path);

  // The frames shown, and the half-height of the strip chart's error axis (0: automatic).
  int Length() const;
  int Scale() const;

  QLineSeries* ErrorSeries(bool vertical) const { return vertical ? ErrorV_ : ErrorH_; }
  QLineSeries* DriftSeries(bool vertical) const { return vertical ? DriftV_ : DriftH_; }
  QScatterSeries* EventSeries(TGuidingEvent event) const;
  QScatterSeries* TargetSeries() const { return Target_; }
  QLineSeries* RmsCircle() const { return Circle_; }
  QValueAxis* ErrorAxis() const { return StripY_; }
  QValueAxis* FrameAxis() const { return StripX_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildCharts();
  void Draw();
  QString Pixels(double value) const;

  TGuidingRecord& Record_;
  TAskPath AskPath_;
  TGuidingSnapshot Snapshot_;
  bool Drawn_ = false;
  QTimer Timer_;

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

  QChartView* StripView_ = nullptr;
  QChartView* TargetView_ = nullptr;
  QLineSeries* ErrorH_ = nullptr;
  QLineSeries* ErrorV_ = nullptr;
  QLineSeries* DriftH_ = nullptr;
  QLineSeries* DriftV_ = nullptr;
  QScatterSeries* Captured_ = nullptr;
  QScatterSeries* Recaptured_ = nullptr;
  QScatterSeries* Lost_ = nullptr;
  QValueAxis* StripX_ = nullptr;
  QValueAxis* StripY_ = nullptr;
  QScatterSeries* Target_ = nullptr;
  QLineSeries* Circle_ = nullptr;
  QValueAxis* TargetX_ = nullptr;
  QValueAxis* TargetY_ = nullptr;
};

}  // namespace orvilen
