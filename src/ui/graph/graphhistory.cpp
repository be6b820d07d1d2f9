// Moving through the graph's history by wheel, drag, keys and marks; «Очистить» and «Вернуть».
#include "guidinggraph.h"

#include <QKeyEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cmath>

#include "guard.h"

namespace orvilen {

// The frames can be brought back by Undo(). The view returns to the live end because the frame it
// was held at may be gone.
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

// Negative counts go back in time. Reaching the newest frame turns into kLive rather than that
// frame's number, so the view follows the frames still to come.
void TGuidingGraph::ScrollBy(double frames) {
  const std::vector<TGuidedFrame> all = Shown().Frames();
  if (all.empty()) return;
  const int64_t newest = all.back().Frame;
  // The oldest place keeps a whole length of frames on the strip.
  const size_t firstFull = all.size() > static_cast<size_t>(Length())
                               ? static_cast<size_t>(Length()) - 1
                               : all.size() - 1;
  // Of 1000 frames with a length of 300, index 299 is the earliest allowed right edge, and the
  // strip then shows the first 300.
  const int64_t oldest = all[firstFull].Frame;
  const int64_t now = Live() ? newest : Through_;
  const auto to = static_cast<int64_t>(std::llround(static_cast<double>(now) + frames));
  Through_ = to >= newest ? kLive : std::max(to, oldest);
  Refresh(true);
}

void TGuidingGraph::ZoomBy(int steps) {
  // Each step a quarter more or less, between 50 frames and all that are kept.
  double length = Length();
  // Positive steps show fewer frames: 300 becomes 240 going in and 375 going out.
  for (int i = 0; i < std::abs(steps); ++i) length = steps > 0 ? length / 1.25 : length * 1.25;
  // The view between two marks may already be shorter than the least length. The floor is then the
  // present length, so zooming in from 20 frames stays at 20 and doesn't jump up to 50.
  SetLength(std::max(static_cast<int>(std::lround(length)), std::min(Length(), kLengths.front())));
  Refresh(true);
}

// The index counts the marks as drawn, while the end is looked for among the marks of the whole
// record, since the next one may lie outside the strip.
void TGuidingGraph::ShowBetweenMarks(int index) {
  const std::vector<TEventMarks::TMark>& marks = Charts_->Marks();
  if (index < 0 || static_cast<size_t>(index) >= marks.size()) return;
  const std::vector<TGuidingMark> all = Shown().Marks();
  const int64_t from = marks[static_cast<size_t>(index)].Frame;
  // The next mark on a later frame, or the newest frame.
  int64_t to = kLive;
  // Relies on the marks being in frame order. With marks at 100, 100 and 250, a click on either of
  // the first two shows 100 to 249.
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
  // Frames are counted, not subtracted by number, because numbers may be missing. At least two are
  // asked for, even when the next mark follows at once.
  SetLength(static_cast<int>(std::max<int64_t>(count, 2)));
  Through_ = last >= frames.back().Frame ? kLive : last;
  Refresh(true);
}

// Returns whether the key was used; the event filter passes the others on.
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
      // Far beyond any frame, so ScrollBy() stops at the oldest place, yet still small enough for
      // llround() to fit into 64 bits.
      ScrollBy(-1e18);
      return true;
    case Qt::Key_End:
      ShowLive();
      return true;
    case Qt::Key_Plus:
    // On many keyboards plus without Shift arrives as the equals key.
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
  // Qt delivers keys to the view itself but mouse and wheel events to its viewport, so the two are
  // told apart.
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
            // A usual wheel notch is 120 units and moves a tenth of the length: at 300 frames a
            // turn up goes 30 frames back.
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
          // Marks can be clicked on the strip alone; a press on the star view begins a drag.
          const int mark = onStrip ? Charts_->MarkAt(mouse->position().toPoint()) : -1;
          if (mark >= 0) {
            ShowBetweenMarks(mark);
          } else {
            Dragging_ = true;
            DragFrom_ = mouse->position().x();
            // A drag needs a real frame number to count from, so the live view is replaced by its
            // newest frame.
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
          // Each move is worked out afresh from where the button went down, so moves don't add up.
          // With 300 frames over 600 pixels, 40 pixels to the right are 20 frames back.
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
          // Away from a mark the event stays unhandled and goes on to the base class.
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

}  // namespace orvilen
