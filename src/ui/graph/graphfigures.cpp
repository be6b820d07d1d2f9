// The figures beside the graph's charts: the frames shown, the opened file's, the truth, the lab's.
#include "guidinggraph.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <cmath>

namespace orvilen {

// Zero stands for "no scale known", and the callers then leave arc-seconds out. With the run and
// the file shown together, the run's scale is the one used.
double TGuidingGraph::ArcsecScale() const {
  return Source() == kFile ? FileScale_ : RunScale_;
}

// Refreshes what the graph keeps of the lab: whether the run is the lab's, its scale, and the
// analysis of the frames shown. Save() later takes RunLab_ and RunScale_ from here for the CSV's
// columns.
void TGuidingGraph::ReadLab() {
  const lab::TLab* lab = Lab_ ? Lab_() : nullptr;
  // Null means either no callback or a callback with no lab to give. The lab values read last stay
  // as they are.
  if (!lab) {
    AnalysisStale_ = false;  // the next redraw with the lab readable works it
    return;
  }
  RunLab_ = lab->On();
  RunScale_ = RunLab_ ? lab->RunSettings().Optics.Scale() : 0;
  AnalysisStale_ = false;
  // Dropping HasAnalysis_ also lifts the time limit below, so the first frames of the next run are
  // analysed at once.
  if (!RunLab_ || Snapshot_.Frames.empty()) {
    HasAnalysis_ = false;
    return;
  }
  if (Source() == kFile) return;  // the file's frames are not the lab's
  // The first and last frame numbers identify an analysis: while the strip still spans, say, 100
  // to 399, a redraw reuses the result.
  const std::pair range{Snapshot_.Frames.front().Frame, Snapshot_.Frames.back().Frame};
  if (HasAnalysis_ && range == Analysed_) return;
  // While the frames come, a few times a second; the redraw timer comes back for the rest.
  if (HasAnalysis_ && AnalysedAt_.isValid() && AnalysedAt_.elapsed() < kAnalysisMs) {
    // Analysed_ is left alone here, so the next call still sees that the range differs and does
    // the work once the pause is over.
    AnalysisStale_ = true;
    return;
  }
  Analysis_ = lab->Analysis(false, range.first, range.second);
  HasAnalysis_ = true;
  Analysed_ = range;
  // Started after the work, so the pause counts from the end of an analysis and a slow one can't
  // take up the whole time.
  AnalysedAt_.start();
}

// Fills two labels from separate data: the truth comes from the snapshot's own frames, the
// analysis from what ReadLab() stored. Call ReadLab() first for the figures to fit the frames
// shown.
void TGuidingGraph::DrawLabFigures() {
  const QLocale russian = GraphLocale();
  const double k = ArcsecScale();
  // Pixels, and with a scale the same in arc-seconds.
  auto both = [&](double px, const char* unit = "") {
    // At a scale of 2, 1.5 pixels come out with 3.00″ in brackets; at a scale of 0 the brackets
    // are left out. The unit follows both numbers.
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
    // The measured error less the true one is what the measuring itself got wrong: 0.5 measured
    // against 0.3 true leaves 0.2.
    const double eh = f.ErrorH - f.TrueH, ev = f.ErrorV - f.TrueV;
    e[0] += eh * eh;
    e[1] += ev * ev;
  }
  // Hiding the label goes with skipping the division below, which would otherwise be by zero
  // frames.
  TruthFigures_->setVisible(n > 0);
  if (n > 0) {
    // The root mean square is taken about zero, not about the mean, so a constant offset counts in
    // full. The total joins the axes by their squares: 3 and 4 pixels make 5.
    const double c = static_cast<double>(n);
    TruthFigures_->setText(QStringLiteral("Истинная ошибка: СКО по гор. %1, по верт. %2, общее %3; "
                                          "ошибка измерения: СКО %4")
                               .arg(both(std::sqrt(t[0] / c)), both(std::sqrt(t[1] / c)),
                                    both(std::sqrt((t[0] + t[1]) / c)),
                                    both(std::sqrt((e[0] + e[1]) / c))));
  }
  // When hidden, the label keeps its old text, which is replaced before the next time it can be
  // seen with new figures.
  LabAnalysis_->setVisible(ShowsAnalysis());
  if (!ShowsAnalysis()) return;
  const lab::TAnalysis& a = Analysis_;
  // The analysis' own arc-seconds, which are its pixels times the run's scale.
  auto sky = [&](double px, double arcsec, const char* unit = "") {
    // The other way round from the truth's figures: arc-seconds lead and pixels stand in brackets.
    // Without a scale only the pixels are given.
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
  // A period of zero or less is left out together with its amplitude. Short periods get two
  // decimals, as in 8.25, and those from 10 seconds up get one.
  if (a.PeriodS > 0)
    text += QStringLiteral("; период по RA %1 с, амплитуда %2")
                .arg(russian.toString(a.PeriodS, 'f', a.PeriodS < 10 ? 2 : 1),
                     sky(a.PeriodAmplitudePx, a.PeriodAmplitudeArcsec));
  // The oscillation is held as a fraction, so 0.37 is shown as 37 %.
  text +=
      QStringLiteral("; колебание по RA %1 %").arg(russian.toString(100 * a.RaOscillation, 'f', 0));
  text += QStringLiteral("; СКО по RA %1, по Dec %2")
              .arg(sky(a.Ra.RmsPx, a.Ra.RmsArcsec), sky(a.Dec.RmsPx, a.Dec.RmsArcsec));
  LabAnalysis_->setText(text);
}

// Writes the labels from the current snapshot, and also decides which of the buttons and the
// source box can be seen.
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
  // Away from the newest frames the text names the last frame shown. With nothing in the snapshot,
  // the frame asked for stands in.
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
  // Undo brings back frames of the run's own record, so it isn't offered while the file alone is
  // shown.
  UndoButton_->setVisible(Record_.CanUndoForget() && Source() != kFile);
  SourceBox_->setVisible(File_ != nullptr);

  // The drift's rate: the slope of a straight line through the drift of the last unbroken run
  // of guiding shown, against the time, in pixels a minute.
  const std::vector<TGuidedFrame>& frames = Snapshot_.Frames;
  // Walks back from the newest frame to the start of the unbroken run; a frame without a star, a
  // loss or a jump in the numbers ends it. Frames 10, 11, 13, 14 leave from at 13. If the newest
  // frame itself has no star, the run is empty.
  size_t from = frames.size();
  while (from > 0 && frames[from - 1].Found && !(frames[from - 1].Events & kLost) &&
         !(from < frames.size() && frames[from].Frame != frames[from - 1].Frame + 1)) {
    --from;
    // The frame of a capture belongs to the run it begins, so it is taken in before the walk
    // stops.
    if (frames[from].Events & (kCaptured | kRecaptured)) break;
  }
  // Over less than a second the jitter is all there is to see.
  if (frames.size() - from >= 2 && frames.back().TimeUs - frames[from].TimeUs >= 1000000) {
    double n = 0, t = 0, h = 0, v = 0, tt = 0, th = 0, tv = 0;
    const double t0 = static_cast<double>(frames[from].TimeUs);
    for (size_t i = from; i < frames.size(); ++i) {
      // Time counts from the run's first frame, which keeps the squares small, and 6e7
      // microseconds make a minute.
      const double minutes = (static_cast<double>(frames[i].TimeUs) - t0) / 6e7;
      n += 1;
      t += minutes;
      tt += minutes * minutes;
      h += static_cast<double>(frames[i].DriftH);
      v += static_cast<double>(frames[i].DriftV);
      th += minutes * static_cast<double>(frames[i].DriftH);
      tv += minutes * static_cast<double>(frames[i].DriftV);
    }
    // The divisor of the least-squares slope. Drifts 0, 3, 6 at minutes 0, 1, 2 give a spread of
    // 3·5 − 3·3 = 6 and a rate of (3·15 − 3·9) / 6 = 3 pixels a minute.
    const double spread = n * tt - t * t;
    if (spread > 0) {
      const double rateH = (n * th - t * h) / spread, rateV = (n * tv - t * v) / spread;
      Drift_->setText(QStringLiteral("Дрейф: по гор. %1 пкс/мин%2, по верт. %3 пкс/мин%4")
                          .arg(russian.toString(rateH, 'f', 2), arcsec(rateH, "/мин"),
                               russian.toString(rateV, 'f', 2), arcsec(rateV, "/мин")));
    }
  }
  // The opposite of the condition above: the dash replaces a rate left from an earlier redraw.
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

}  // namespace orvilen
