// The guiding graph's charts drawn from a snapshot: lines thinned to pixels, ticks, target square.
#include "graphcharts.h"

#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphaxes.h"
#include "graphparts.h"

namespace orvilen {

namespace {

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

// A run of many frames to the pixels that show it: in each column its lowest and highest point,
// in their order, so that every peak still shows and a hundred thousand frames draw as fast as a
// thousand.
void Thin(QList<QPointF>& points, std::vector<qsizetype>& starts, double first, double last,
          double columns) {
  if (points.size() <= 4 * columns || columns < 1) return;
  QList<QPointF> thin;
  std::vector<qsizetype> thinStarts;
  const double perColumn = (last - first) / columns;
  size_t nextStart = 0;
  qsizetype i = 0;
  while (i < points.size()) {
    if (nextStart < starts.size() && starts[nextStart] == i) {
      thinStarts.push_back(thin.size());
      ++nextStart;
    }
    const qsizetype runEnd = nextStart < starts.size() ? starts[nextStart] : points.size();
    const auto column = static_cast<int64_t>(std::floor((points[i].x() - first) / perColumn));
    qsizetype low = i, high = i, j = i;
    for (; j < runEnd &&
           static_cast<int64_t>(std::floor((points[j].x() - first) / perColumn)) == column;
         ++j) {
      if (points[j].y() < points[low].y()) low = j;
      if (points[j].y() > points[high].y()) high = j;
    }
    thin.append(points[std::min(low, high)]);
    if (low != high) thin.append(points[std::max(low, high)]);
    i = j;
  }
  points.swap(thin);
  starts.swap(thinStarts);
}

// The time since Start as a tick's label: seconds with a tenth, then minutes and seconds.
QString TimeLabel(int64_t us) {
  const QLocale russian = GraphLocale();
  const double seconds = static_cast<double>(us) / 1e6;
  if (seconds < 100) return russian.toString(seconds, 'f', 1) + QStringLiteral(" с");
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  if (whole < 3600)
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600)
      .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void TGraphCharts::Draw(const TGuidingSnapshot& snapshot, int length, int scale, bool drift,
                        const TGuidingSnapshot* overlay) {
  Snapshot_ = &snapshot;
  const std::vector<TGuidedFrame>& frames = snapshot.Frames;

  // The strip fills from the left until it holds N frames, then the newest stays at its right
  // edge; a gap in the numbers (a loss) widens it so that all N frames stay on it.
  const auto shown = static_cast<double>(length);
  double first = 1, last = shown;
  if (!frames.empty()) {
    first = static_cast<double>(frames.front().Frame);
    last = static_cast<double>(frames.back().Frame);
    if (static_cast<double>(frames.size()) < shown)
      last = std::max(last, first + shown - 1);
    else
      first = std::min(first, last - shown + 1);
  }
  // At the record's end, a mark just after the newest frame (a Stop, a setting for the next
  // frame) stands at the right edge, the strip a little wider for it.
  if (snapshot.End == 0 && !frames.empty())
    for (const TGuidingMark& mark : snapshot.Marks) {
      const auto at = static_cast<double>(mark.Frame);
      if (at > last && at <= last + std::max(1.0, shown / 20)) last = at;
    }
  last = std::max(last, first + 1);
  const double columns = std::max(StripView_->chart()->plotArea().width(), 100.0);

  // One run's lines from frames: a line runs while guiding goes on; a frame that lost the star,
  // a loss and a skipped number each end it.
  struct TLines {
    QList<QPointF> H, V, DH, DV, Size;
    std::vector<qsizetype> Starts, SizeStarts;
    double Largest = 0, LargestDrift = 0, LargestStar = 0;
  };
  auto lines = [&](const std::vector<TGuidedFrame>& rows, bool withDrift, bool withSize) {
    TLines l;
    l.H.reserve(static_cast<qsizetype>(rows.size()));
    l.V.reserve(static_cast<qsizetype>(rows.size()));
    bool gap = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      const TGuidedFrame& f = rows[i];
      if (i > 0 && ((rows[i - 1].Events & kLost) || f.Frame != rows[i - 1].Frame + 1)) gap = true;
      if (!f.Found) {
        gap = true;
        continue;
      }
      if (gap && !l.H.isEmpty()) {
        l.Starts.push_back(l.H.size());
        l.SizeStarts.push_back(l.Size.size());
      }
      gap = false;
      const auto x = static_cast<double>(f.Frame);
      l.H.append({x, static_cast<double>(f.ErrorH)});
      l.V.append({x, static_cast<double>(f.ErrorV)});
      l.Largest = std::max({l.Largest, std::abs(static_cast<double>(f.ErrorH)),
                            std::abs(static_cast<double>(f.ErrorV))});
      if (withSize) {
        // The size holds still for long runs: a level stretch is drawn from its ends alone.
        const auto pixels = static_cast<double>(f.StarPixels);
        const qsizetype run = l.SizeStarts.empty() ? 0 : l.SizeStarts.back();
        if (l.Size.size() - run >= 2 && l.Size.back().y() == pixels &&
            l.Size[l.Size.size() - 2].y() == pixels)
          l.Size.back().setX(x);
        else
          l.Size.append({x, pixels});
        l.LargestStar = std::max(l.LargestStar, pixels);
      }
      if (withDrift) {
        l.DH.append({x, static_cast<double>(f.DriftH)});
        l.DV.append({x, static_cast<double>(f.DriftV)});
        l.LargestDrift = std::max({l.LargestDrift, std::abs(static_cast<double>(f.DriftH)),
                                   std::abs(static_cast<double>(f.DriftV))});
      }
    }
    return l;
  };
  TLines main = lines(frames, drift, true);
  auto set = [&](TTraceKind kind, QList<QPointF> points, std::vector<qsizetype> starts) {
    Thin(points, starts, first, last, columns);
    Traces_[kind]->Set(points, starts);
  };
  set(kErrorH, main.H, main.Starts);
  set(kErrorV, main.V, main.Starts);
  set(kDriftH, main.DH, drift ? main.Starts : std::vector<qsizetype>{});
  set(kDriftV, main.DV, drift ? main.Starts : std::vector<qsizetype>{});
  {
    QList<QPointF> size = main.Size;
    std::vector<qsizetype> starts = main.SizeStarts;
    Thin(size, starts, first, last, columns);
    StarTrace_->Set(size, starts);
  }
  double largest = main.Largest;
  {
    // The true offset, broken where the measured line breaks and where a frame knows no truth.
    QList<QPointF> h, v;
    std::vector<qsizetype> starts;
    bool gap = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      const TGuidedFrame& f = frames[i];
      if (i > 0 && ((frames[i - 1].Events & kLost) || f.Frame != frames[i - 1].Frame + 1))
        gap = true;
      if (!f.Found || !f.HasTruth) {
        gap = true;
        continue;
      }
      if (gap && !h.isEmpty()) starts.push_back(h.size());
      gap = false;
      const auto x = static_cast<double>(f.Frame);
      h.append({x, f.TrueH});
      v.append({x, f.TrueV});
      largest = std::max({largest, std::abs(f.TrueH), std::abs(f.TrueV)});
    }
    const bool truth = !h.isEmpty();
    std::vector<qsizetype> startsV = starts;
    set(kTrueH, h, starts);
    set(kTrueV, v, startsV);
    for (const TTraceKind kind : {kTrueH, kTrueV}) {
      if (Traces_[kind]->Visible() == truth) continue;
      Traces_[kind]->SetVisible(truth);
      if (truth)
        Traces_[kind]->ShowInLegend();
      else
        Traces_[kind]->HideFromLegend();
    }
  }
  std::vector<TGuidedFrame> otherRows;
  if (overlay) {
    // The file's frames over the frames shown.
    for (const TGuidedFrame& f : overlay->Frames)
      if (static_cast<double>(f.Frame) >= first && static_cast<double>(f.Frame) <= last)
        otherRows.push_back(f);
    TLines other = lines(otherRows, false, false);
    set(kOtherH, other.H, other.Starts);
    set(kOtherV, other.V, other.Starts);
    largest = std::max(largest, other.Largest);
  } else {
    set(kOtherH, {}, {});
    set(kOtherV, {}, {});
  }
  for (const TTraceKind kind : {kOtherH, kOtherV}) {
    Traces_[kind]->SetVisible(overlay != nullptr);
    // The figures' line names the file: its dashed lines need no room in the legend.
    Traces_[kind]->HideFromLegend();
  }

  // The errors are whole pixels, so the target's frames fall on few points: each is drawn once,
  // in the shade of how many fall on it, since a scatter's cost grows with its points.
  std::vector<std::pair<int32_t, int32_t>> errors;
  errors.reserve(frames.size());
  for (const TGuidedFrame& f : frames)
    if (f.Found) errors.push_back({f.ErrorH, f.ErrorV});
  std::sort(errors.begin(), errors.end());
  Dots_.clear();
  std::array<QList<QPointF>, 3> shaded;
  for (size_t i = 0; i < errors.size();) {
    size_t j = i;
    while (j < errors.size() && errors[j] == errors[i]) ++j;
    const auto count = static_cast<int64_t>(j - i);
    const QPointF at(errors[i].first, errors[i].second);
    Dots_.push_back({at, count});
    shaded[count == 1 ? 0 : count < 10 ? 1 : 2].append(at);
    i = j;
  }
  for (size_t i = 0; i < Target_.size(); ++i) Target_[i]->replace(shaded[i]);
  QList<QPointF> otherDots;
  for (const TGuidedFrame& f : otherRows)
    if (f.Found) otherDots.append({static_cast<double>(f.ErrorH), static_cast<double>(f.ErrorV)});
  Other_->replace(otherDots);
  Other_->setVisible(overlay != nullptr);
  for (QLegendMarker* marker : TargetView_->chart()->legend()->markers(Other_))
    marker->setVisible(false);

  StripX_->setRange(first, last);
  const double range = scale ? scale : NiceCeil(std::max(largest, 1.0));
  StripY_->setRange(-range, range);
  DriftY_->setVisible(drift);
  const double driftRange = NiceCeil(std::max(main.LargestDrift, 1.0));
  DriftY_->setRange(-driftRange, driftRange);
  StarX_->setRange(first, last);
  StarY_->setRange(0, NiceCeil(std::max(main.LargestStar * 1.1, 1.0)));
  Events_->Set(snapshot.Marks, first, last);
  TickStrip();

  const TGuidingStats& stats = snapshot.Stats;
  TargetRange_ = scale ? scale : orvilen::TargetRange(frames, stats.RmsTotal);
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
}

void TGraphCharts::TickStrip() {
  // As many round ticks as their labels leave room for.
  const QRectF area = StripView_->chart()->plotArea();
  const QFontMetricsF metrics(StripX_->labelsFont());
  const double label = metrics.horizontalAdvance(QString::number(StripX_->max(), 'f', 0)) + 24;
  const int across = std::max(2, static_cast<int>(area.width() / label));
  SetTicks(StripX_, TickStep(StripX_->max() - StripX_->min(), across, 1));
  const int up = std::max(2, static_cast<int>(area.height() / (2.2 * metrics.height())));
  SetTicks(StripY_, TickStep(StripY_->max() - StripY_->min(), up));
  SetTicks(DriftY_, TickStep(DriftY_->max() - DriftY_->min(), up));
  Events_->Layout();
  Align();
}

void TGraphCharts::Align() {
  QChart* strip = StripView_->chart();
  QChart* star = StarView_->chart();
  // Both charts laid out as they now stand, not as a posted layout will leave them.
  for (QChart* chart : {strip, star})
    if (QGraphicsLayout* layout = chart->layout()) layout->activate();
  const QRectF area = strip->plotArea();
  const QFontMetricsF metrics(StripX_->labelsFont());
  QRectF now = star->plotArea();
  const int starUp = std::max(1, static_cast<int>(now.height() / (1.6 * metrics.height())));
  SetTicks(StarY_, TickStep(StarY_->max(), starUp, 1));
  // The star chart lays itself out (so that its background and labels follow every resize), with
  // its margins set so that its plot falls under the errors' plot: the axis' room beside the
  // plot does not depend on the margins, so one correction puts it there.
  if (area.isValid() && now.isValid()) {
    QMargins margins = star->margins();
    const int left = margins.left() + static_cast<int>(std::lround(area.left() - now.left()));
    const int right = margins.right() + static_cast<int>(std::lround(now.right() - area.right()));
    if (left != margins.left() || right != margins.right()) {
      margins.setLeft(std::max(0, left));
      margins.setRight(std::max(0, right));
      star->setMargins(margins);
      if (QGraphicsLayout* layout = star->layout()) layout->activate();
      now = star->plotArea();
    }
  }
  // The grid and the time at the error chart's ticks, placed as the error chart places them.
  const double from = StripX_->min(), to = StripX_->max(), step = StripX_->tickInterval();
  std::vector<double> xs;
  for (const QString& old : TimeX_->categoriesLabels()) TimeX_->remove(old);
  if (to > from) TimeX_->setRange(from, to);
  if (step > 0 && to > from && area.isValid()) {
    const std::vector<TGuidedFrame>* frames = Snapshot_ ? &Snapshot_->Frames : nullptr;
    for (double v = std::ceil(from / step) * step; v <= to + 1e-9; v += step) {
      xs.push_back(area.left() + (v - from) / (to - from) * area.width());
      if (!frames || frames->empty()) continue;
      // The time of the first frame at or after the tick, when one is shown.
      const auto at = std::lower_bound(
          frames->begin(), frames->end(), v,
          [](const TGuidedFrame& f, double value) { return static_cast<double>(f.Frame) < value; });
      if (at == frames->end()) continue;
      const QString text = TimeLabel(at->TimeUs);
      // Each label is as wide as the category that ends at it: the first starts a step back.
      if (TimeX_->count() == 0) TimeX_->setStartValue(v - step);
      if (!TimeX_->categoriesLabels().contains(text)) TimeX_->append(text, v);
    }
  }
  StarGridXs_ = xs;
  StarGrid_->Set(std::move(xs), QRectF(area.left(), now.top(), area.width(), now.height()));
}

void TGraphCharts::SquareTarget() {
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
  const int64_t beyond = Snapshot_ ? BeyondTarget(Snapshot_->Frames, x, y) : 0;
  const QString title =
      beyond ? QStringLiteral("Мишень · за краем: %1").arg(beyond) : QStringLiteral("Мишень");
  if (TargetView_->chart()->title() != title) TargetView_->chart()->setTitle(title);
}

}  // namespace orvilen
