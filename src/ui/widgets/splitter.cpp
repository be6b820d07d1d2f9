/*
 * Lets the user size a neighbouring widget by dragging a bar, with keys, or by clicking a grip
 * that hides and shows it. Mouse and keyboard handlers both work out a size, clamp it between zero
 * and what the siblings can spare, and hand it to SetControlSize, which fixes it on the controlled
 * widget so that the parent's layout moves everything else. A drag is measured from values stored
 * at the press, not from the previous move. One orientation flag decides which axis all of this
 * uses.
 */
#include "splitter.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace orvilen {

namespace {

constexpr int kGripLength = 48;

// The least size a layout leaves a widget along one axis.
int LeastSize(const QWidget* widget, bool horizontal) {
  // A minimum set on the widget outranks its hint. An invalid hint is -1, which the max below
  // turns into 0.
  const int set = horizontal ? widget->minimumWidth() : widget->minimumHeight();
  if (set > 0) return set;
  const QSize hint = widget->minimumSizeHint();
  return std::max(0, horizontal ? hint.width() : hint.height());
}

}  // namespace

void DrawFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette) {
  // The side strips leave out the corners that the top and bottom strips cover. For 8 by 48 with a
  // width of 2 these are two strips of 8 by 2 and two of 2 by 44.
  auto ring = [&](const QRect& r, int w, const QColor& colour) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), colour);
    painter.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), colour);
  };
  ring(rect, 2, palette.color(QPalette::Active, QPalette::Highlight));
  // The two rings take 3 pixels from each side; at 6 or less nothing of the face would be left
  // between them.
  if (rect.width() > 6 && rect.height() > 6)
    ring(rect.adjusted(2, 2, -2, -2), 1,
         palette.color(QPalette::Active, QPalette::HighlightedText));
}

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves with no button held would not arrive, and the cursor could not change
  // over the grip.
  setMouseTracking(true);
  // Reached by Tab too: the arrows then move the bar and Space works the grip.
  setFocusPolicy(Qt::StrongFocus);
  // The flag is true already; the call is for the size limits, the policy and the cursor that go
  // with it.
  setAlignRight(true);
}

QString TSplitter::ControlName() const {
  return ControlName_;
}

void TSplitter::setControlName(const QString& name) {
  ControlName_ = name;
  // Forgets the widget found under the old name, so the next Control() searches again.
  Control_ = nullptr;
}

void TSplitter::setControl(const QString& name) {
  setControlName(name);
}

bool TSplitter::AlignRight() const {
  return AlignRight_;
}

void TSplitter::setAlignRight(bool right) {
  AlignRight_ = right;
  // Both limits are set on both axes, so a change of direction also lifts the fixed thickness from
  // the axis that had it.
  if (right) {
    setMinimumSize(kThickness, 0);
    setMaximumSize(kThickness, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
  } else {
    setMinimumSize(0, kThickness);
    setMaximumSize(QWIDGETSIZE_MAX, kThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SplitVCursor);
  }
  update();
}

// The search covers the parent's direct children, so the controlled widget must be a sibling of
// the bar. A hit is cached; a miss is tried again at the next call, and callers must be ready for
// null.
QWidget* TSplitter::Control() const {
  // Designed layouts name the control before it exists, so the name is resolved late.
  if (!Control_ && !ControlName_.isEmpty() && parentWidget())
    Control_ = parentWidget()->findChild<QWidget*>(ControlName_, Qt::FindDirectChildrenOnly);
  return Control_;
}

void TSplitter::SetControl(QWidget* control) {
  Control_ = control;
  // The name is kept in step, since Control() falls back on it once the widget is deleted.
  ControlName_ = control ? control->objectName() : QString();
}

bool TSplitter::Closed() const {
  return Closed_;
}

void TSplitter::ToggleClosed() {
  QWidget* control = Control();
  if (!control) return;
  if (!Closed_) {
    // Taken before hide(), after which the layout gives the room to the siblings.
    SizeBeforeClose_ = ControlSize();
    control->hide();
    Closed_ = true;
  } else {
    // Set before show(), so the widget reappears at its former size at once.
    SetControlSize(SizeBeforeClose_);
    control->show();
    Closed_ = false;
  }
  update();
}

QRect TSplitter::GripRect() const {
  if (AlignRight_) {
    // A bar 200 high has its grip at y (200 - 48) / 2 = 76; one 30 high is grip from end to end.
    const int length = std::min(kGripLength, height());
    return {1, (height() - length) / 2, width() - 2, length};
  }
  const int length = std::min(kGripLength, width());
  return {(width() - length) / 2, 1, length, height() - 2};
}

QSize TSplitter::sizeHint() const {
  return AlignRight_ ? QSize(kThickness, kGripLength) : QSize(kGripLength, kThickness);
}

int TSplitter::ControlSize() const {
  const QWidget* control = Control();
  if (!control) return 0;
  return AlignRight_ ? control->width() : control->height();
}

void TSplitter::SetControlSize(int size) {
  QWidget* control = Control();
  if (!control) return;
  // A fixed size sets minimum and maximum together, so the layout can neither stretch nor squeeze
  // the widget.
  if (AlignRight_)
    control->setFixedWidth(size);
  else
    control->setFixedHeight(size);
}

int TSplitter::MaximumControlSize() const {
  const QWidget* control = Control();
  const QWidget* parent = parentWidget();
  if (!control || !parent) return 0;
  const QLayout* layout = parent->layout();
  // With no layout there are no siblings to ask, so the limit is the parent's inner room less the
  // bar.
  if (!layout) {
    const QRect room = parent->contentsRect();
    return std::max(0, (AlignRight_ ? room.width() : room.height()) - kThickness);
  }
  int spare = 0;
  for (int i = 0; i < layout->count(); ++i) {
    const QWidget* sibling = layout->itemAt(i)->widget();
    // Spacers and nested layouts have no widget and add nothing, and hidden siblings take no room
    // to give.
    if (!sibling || sibling == this || sibling == control || sibling->isHidden()) continue;
    const int size = AlignRight_ ? sibling->width() : sibling->height();
    spare += std::max(0, size - LeastSize(sibling, AlignRight_));
  }
  // A control of 200 beside a sibling of 500 that needs at least 300 can grow to 400.
  return ControlSize() + spare;
}

int TSplitter::Along(QPoint point) const {
  return AlignRight_ ? point.x() : point.y();
}

void TSplitter::UpdateCursor(QPoint pos) {
  if (GripRect().contains(pos))
    setCursor(Qt::PointingHandCursor);
  else
    setCursor(AlignRight_ ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  // The grip is tested first and without regard to Closed_, since it is what reopens a closed
  // widget.
  if (GripRect().contains(pos)) {
    Press_ = TPress::Grip;
  } else if (!Closed_ && Control()) {
    Press_ = TPress::Bar;
    // The bar moves with the size it sets, so the drag is followed in screen coordinates.
    PressPos_ = event->globalPosition().toPoint();
    // Size and limit are read once, at the press, because both the widget and its siblings change
    // during the drag.
    PressSize_ = ControlSize();
    PressMaximum_ = MaximumControlSize();
  }
  event->accept();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (Press_ == TPress::Bar && (event->buttons() & Qt::LeftButton)) {
    // Towards the controlled widget shrinks it, away from it grows it.
    const int travel = Along(event->globalPosition().toPoint()) - Along(PressPos_);
    // From a press at x 500 with size 200, a move to x 470 is a travel of -30 and gives 230. The
    // upper bound is at least the starting size, so a widget already over the limit does not jump
    // smaller at the first move.
    SetControlSize(std::clamp(PressSize_ - travel, 0, std::max(PressSize_, PressMaximum_)));
  } else if (Press_ == TPress::None) {
    UpdateCursor(event->position().toPoint());
  }
  event->accept();
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const TPress press = Press_;
  // Cleared before the toggle, so the bar is out of the press whatever the click sets off.
  Press_ = TPress::None;
  const QPoint pos = event->position().toPoint();
  // Press and release must both fall on the grip; sliding off it before letting go cancels the
  // click.
  if (press == TPress::Grip && GripRect().contains(pos)) ToggleClosed();
  // The cursor is not updated while a press lasts, so it is set right here.
  UpdateCursor(pos);
  event->accept();
}

void TSplitter::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    ToggleClosed();
    return;
  }
  // The bar moves the way the arrow points; towards the controlled widget shrinks it.
  const int way = AlignRight_ ? (key == Qt::Key_Left    ? -1
                                 : key == Qt::Key_Right ? 1
                                                        : 0)
                              : (key == Qt::Key_Up     ? -1
                                 : key == Qt::Key_Down ? 1
                                                       : 0);
  // Keys that do not move the bar go to the base class, which leaves them for the parent.
  if (way == 0 || Closed_ || !Control()) return QWidget::keyPressEvent(event);
  const int step = event->modifiers() & Qt::ShiftModifier ? 1 : kKeyStep;
  const int size = ControlSize();
  // With the widget on the right at 200, the Right arrow gives 190, or 199 with Shift, and Left
  // gives 210 if the siblings can spare it.
  SetControlSize(std::clamp(size - way * step, 0, std::max(size, MaximumControlSize())));
}

void TSplitter::focusInEvent(QFocusEvent* event) {
  // paintEvent draws the focus mark from hasFocus(), so a change of focus needs a repaint.
  update();
  QWidget::focusInEvent(event);
}

void TSplitter::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  if (hasFocus()) {
    // The focus mark: the bar's edge in the selection colour, two pixels wide.
    DrawFocusMark(painter, rect(), palette());
  }
  const QRect grip = GripRect();
  if (grip.width() < 3 || grip.height() < 3) return;
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::Light));
  // A one-pixel outline reaches a pixel past the rectangle's width and height; the adjustment
  // keeps it within the grip.
  painter.drawRect(grip.adjusted(0, 0, -1, -1));

  // A triangle pointing the way the grip moves the controlled widget: shut towards it, open
  // away from it.
  const bool towards = !Closed_;
  const QPointF c = QRectF(grip).center();
  QPainterPath arrow;
  if (AlignRight_) {
    // The sign of d turns the arrow round. For a grip centred on (4, 100), an open widget puts the
    // tip at x 6 and the base at x 2, pointing right; a closed one swaps them.
    const double d = towards ? 2 : -2;
    arrow.moveTo(c.x() - d, c.y() - 3);
    arrow.lineTo(c.x() + d, c.y());
    arrow.lineTo(c.x() - d, c.y() + 3);
  } else {
    const double d = towards ? 2 : -2;
    arrow.moveTo(c.x() - 3, c.y() - d);
    arrow.lineTo(c.x(), c.y() + d);
    arrow.lineTo(c.x() + 3, c.y() - d);
  }
  arrow.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(arrow, palette().color(QPalette::Text));
  // Smoothing helps the slanted sides but would blur the small square dots.
  painter.setRenderHint(QPainter::Antialiasing, false);

  // Dots on both sides of the triangle.
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Dark));
  // Offsets along the bar from the grip's centre, clear of the triangle, which reaches 3 pixels.
  // The 1 taken off across the bar centres each two-pixel dot.
  for (int k : {-14, -10, 10, 14}) {
    const QPoint dot = AlignRight_ ? QPoint(int(c.x()) - 1, int(c.y()) + k)
                                   : QPoint(int(c.x()) + k, int(c.y()) - 1);
    painter.drawRect(QRect(dot, QSize(2, 2)));
  }
}

}  // namespace orvilen
