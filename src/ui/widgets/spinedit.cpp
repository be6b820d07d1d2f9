/*
 * Holds a committed number beside the text being edited, and ties error messages to the box that
 * caused them. Typing changes the text and an edited flag; losing the focus parses and commits the
 * text, while a value set by the program is shown and committed at once. All changes of the number
 * pass through Commit, which sends the signals and lifts a failure mark. A box can also paint over
 * a kept picture of its parents, dropped when an event may have changed their look. The watch
 * filters application events, marks the culprit and restores the window title when that box is
 * mended.
 */
#include "spinedit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvilen {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  // The base class has no value type of its own; with tracking on it would try to interpret
  // every keystroke.  The text is ours to read when the focus goes.
  setKeyboardTracking(false);
  setAccelerated(false);
  // textEdited comes from the user's edits and not from setText(), so text shown through ShowText
  // does not count as an edit.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Edited_ = true; });
}

std::optional<int64_t> TSpinEdit::Parse(const QString& text, bool* ok) {
  *ok = false;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    *ok = true;
    // Empty text is a valid answer, no number. The failures below return nullopt too, so callers
    // must look at `ok` to tell them apart.
    return std::nullopt;
  }
  std::string digits;
  digits.reserve(static_cast<size_t>(trimmed.size()));
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    const QChar c = trimmed.at(i);
    // A sign counts in first place alone, so "+-5" fails at its second character. The plus is
    // dropped because from_chars does not accept one: "+007" becomes "007" and gives 7.
    if (i == 0 && (c == u'-' || c == u'+')) {
      if (c == u'-') digits.push_back('-');
      continue;
    }
    if (c < u'0' || c > u'9') return std::nullopt;
    digits.push_back(static_cast<char>(c.unicode()));
  }
  // A lone "+" leaves nothing and a lone "-" just the sign; neither is a number.
  if (digits.empty() || digits == "-") return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a number beyond 64 bits as an error, so twenty nines are refused rather
  // than cut to the range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  *ok = true;
  return value;
}

std::optional<int64_t> TSpinEdit::Value() const {
  return Value_;
}

std::optional<int64_t> TSpinEdit::EditingValue() const {
  // Without an edit the text is not consulted, which keeps the answer equal to Value().
  if (!Edited_) return Value_;
  bool ok = false;
  const std::optional<int64_t> typed = Parse(lineEdit()->text(), &ok);
  return ok ? typed : Value_;
}

void TSpinEdit::SetValue(std::optional<int64_t> value) {
  // The flag and the text are settled before Commit, because its signals run slots that may read
  // the box and must find the new value in both.
  Edited_ = false;
  ShowText(value ? QString::number(*value) : QString());
  Commit(value);
}

QString TSpinEdit::ValueText() const {
  return Value_ ? QString::number(*Value_) : QString();
}

void TSpinEdit::setValueText(const QString& text) {
  bool ok = false;
  const std::optional<int64_t> value = Parse(text, &ok);
  if (ok) SetValue(value);
}

int64_t TSpinEdit::StepBase() const {
  bool ok = false;
  const std::optional<int64_t> typed = Parse(lineEdit()->text(), &ok);
  // Empty text parses as ok, so a cleared box steps from 0 even while Value_ still holds, say, 5.
  // The committed number serves when the text is no number.
  if (ok) return typed.value_or(0);
  return Value_.value_or(0);
}

void TSpinEdit::stepBy(int steps) {
  if (steps == 0) return;
  int64_t next = 0;
  // The sum is checked before use: 3 below the maximum with a step of 10 stops at the maximum.
  if (__builtin_add_overflow(StepBase(), static_cast<int64_t>(steps), &next))
    next = steps > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  // With the focus a step is part of the edit: the text changes and the commit waits for
  // focusOutEvent. Edited_ is set by hand, since setText() raises no textEdited, and
  // EditingValue() would otherwise return the old number.
  if (hasFocus()) {
    ShowText(QString::number(next));
    Edited_ = true;
  } else {
    SetValue(next);
  }
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  // Taken from the text as it stands, so the arrows match what stepBy would start from, also in
  // the middle of an edit.
  const int64_t base = StepBase();
  StepEnabled enabled = StepNone;
  if (base < std::numeric_limits<int64_t>::max()) enabled |= StepUpEnabled;
  if (base > std::numeric_limits<int64_t>::min()) enabled |= StepDownEnabled;
  return enabled;
}

// Any text may be typed; what is no number is dropped when the focus goes.
QValidator::State TSpinEdit::validate(QString&, int&) const {
  // Accepting everything leaves the judgement to Parse; with fixup empty as well, the text is not
  // rewritten on the way.
  return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString&) const {}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  // The base class commits, selects and signals on Enter; here the key belongs to the window's
  // default button and the box keeps its text as typed.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // An ignored key event goes on to the parent widget, which is how it gets to the window.
    event->ignore();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusInEvent(QFocusEvent* event) {
  // A context menu takes the focus for a moment; the edit goes on after it.
  if (event->reason() != Qt::PopupFocusReason) Edited_ = false;
  QAbstractSpinBox::focusInEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // While a context menu holds the focus the text stays uncommitted, so Paste or Undo from the
  // menu works on the same edit.
  if (event->reason() != Qt::PopupFocusReason) {
    bool ok = false;
    const std::optional<int64_t> typed = Parse(lineEdit()->text(), &ok);
    // Cleared before Commit, so a slot that asks for EditingValue() gets the committed number.
    Edited_ = false;
    if (ok) Commit(typed);
    // Read back from Value_, this turns " +007 " into "7" and replaces text that did not parse
    // with the last number. It comes after Commit so that it shows the new value.
    ShowText(ValueText());
  }
  QAbstractSpinBox::focusOutEvent(event);
}

void TSpinEdit::Commit(std::optional<int64_t> value) {
  // An equal value sends no signal and leaves a failure mark standing: the same number would fail
  // again.
  if (value == Value_) return;
  Value_ = value;
  // Value_ already holds the new number here, and the mark is gone before either signal, so slots
  // of both see a mended box. FailureMended goes out ahead of ValueCommitted.
  if (Failed_) {
    Failed_ = false;
    setToolTip(ToolTip_);
    update();
    emit FailureMended();
  }
  emit ValueCommitted();
}

void TSpinEdit::MarkFailed(const QString& why) {
  // Saved on the first mark alone. On a second one toolTip() is the failure's text, and saving
  // that would lose the box's own.
  if (!Failed_) ToolTip_ = toolTip();
  Failed_ = true;
  setToolTip(ToolTip_.isEmpty() ? why : why + QStringLiteral("\n\n") + ToolTip_);
  update();
}

void TSpinEdit::ShowText(const QString& text) {
  // setText() moves the cursor and drops the selection and the undo history, so equal text is left
  // untouched.
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

// Narrow enough for the designed 41-pixel boxes, one text line high.
QSize TSpinEdit::sizeHint() const {
  // A style sheet may change the font; polishing applies it before the text is measured.
  ensurePolished();
  const QSize least = minimumSizeHint();
  const int width = fontMetrics().horizontalAdvance(QStringLiteral("-000000"));
  // With a text width of 45 and a least width of 41 the hint is 45 + 20 = 65. The half width added
  // leaves room for the frame and buttons.
  return {std::max(least.width(), width + least.width() / 2), least.height()};
}

QSize TSpinEdit::minimumSizeHint() const {
  ensurePolished();
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const int textHeight = lineEdit()->minimumSizeHint().height();
  const QSize content(fontMetrics().horizontalAdvance(u'0') * 2, textHeight);
  QSize size = style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
  // Caps the width and keeps the height: 58 by 22 becomes 41 by 22, while a width of 36 stays.
  return size.boundedTo(QSize(41, size.height()));
}

namespace {

// What may change how a widget looks, or where a box lies on it.
bool ChangesLook(QEvent::Type type) {
  // Paint must stay out of this list: each paint would drop the picture and ask for another paint,
  // without end.
  switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::LayoutDirectionChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::LanguageChange:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TSpinEdit::PaintsBackdrop() const {
  // At a fractional scale the window blends the parents' and the box's edge pixels, which a
  // picture of whole device pixels cannot give.
  const qreal scale = devicePixelRatioF();
  // A scale of 2.0 passes, 1.25 does not; then Qt paints the parents under the box in the usual
  // way.
  return OwnBackdrop_ && scale == std::floor(scale);
}

void TSpinEdit::SetOwnBackdrop(bool on) {
  OwnBackdrop_ = on;
  // The attribute tells Qt not to paint the parents beneath, so it may be on only while paintEvent
  // covers the whole box itself. OwnBackdrop_ is set first because PaintsBackdrop and WatchParents
  // read it.
  setAttribute(Qt::WA_OpaquePaintEvent, PaintsBackdrop());
  Backdrop_ = QPixmap();
  WatchParents();
  update();
}

void TSpinEdit::WatchParents() {
  // The old chain is released first, as the box may have moved to other parents. The guarded
  // pointers turn null for parents deleted meanwhile.
  for (const QPointer<QWidget>& parent : Watched_)
    if (parent) parent->removeEventFilter(this);
  Watched_.clear();
  if (!OwnBackdrop_) return;
  for (QWidget* parent = parentWidget(); parent;
       parent = parent->isWindow() ? nullptr : parent->parentWidget()) {
    parent->installEventFilter(this);
    Watched_.emplace_back(parent);
  }
}

void TSpinEdit::NoteChange(QEvent::Type type) {
  if (!OwnBackdrop_ || !ChangesLook(type)) return;
  // The filters and the attribute are brought up to date before the null test below, because they
  // matter even when no picture is kept.
  if (type == QEvent::ParentChange) WatchParents();
  if (type == QEvent::ScreenChangeInternal) setAttribute(Qt::WA_OpaquePaintEvent, PaintsBackdrop());
  // With no picture there is nothing stale; the next paint renders one. This also saves a repaint
  // for each of a run of events.
  if (Backdrop_.isNull()) return;
  Backdrop_ = QPixmap();
  update();
}

bool TSpinEdit::event(QEvent* event) {
  NoteChange(event->type());
  return QAbstractSpinBox::event(event);
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  // Where the window lies on the screen changes nothing in it.
  const bool windowMoved = event->type() == QEvent::Move && watched == window();
  if (!windowMoved) NoteChange(event->type());
  return QAbstractSpinBox::eventFilter(watched, event);
}

void TSpinEdit::paintEvent(QPaintEvent* event) {
  if (testAttribute(Qt::WA_OpaquePaintEvent)) {
    // Size and scale are compared here as well, so a picture that no longer fits is replaced even
    // if no event dropped it.
    if (Backdrop_.isNull() || Backdrop_.devicePixelRatio() != devicePixelRatioF() ||
        Backdrop_.deviceIndependentSize().toSize() != size())
      Backdrop_ = RenderBackdrop();
    // This painter ends with the block, before the base class opens its own: a widget takes one
    // painter at a time.
    QPainter painter(this);
    painter.drawPixmap(0, 0, Backdrop_);
    // A sibling under the box shows where the box leaves its edge clear, as it is now.
    const QRect mine = geometry();
    for (QObject* child : parentWidget()->children()) {
      // children() runs from the bottom of the stack to the top, so those after the box lie over
      // it and are left out.
      if (child == this) break;
      auto* sibling = qobject_cast<QWidget*>(child);
      if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
      const QRect common = sibling->geometry() & mine;
      if (common.isEmpty()) continue;
      QWidget::RenderFlags flags = QWidget::DrawChildren;
      if (sibling->autoFillBackground()) flags |= QWidget::DrawWindowBackground;
      QPixmap part((QSizeF(common.size()) * devicePixelRatioF()).toSize());
      part.setDevicePixelRatio(devicePixelRatioF());
      part.fill(Qt::transparent);
      // The region is in the sibling's coordinates, the target in the box's. A sibling at x 10, 50
      // wide, and a box at x 40 share 20 pixels: the sibling renders from its x 30 and the part
      // lands at x 0 of the box.
      sibling->render(&part, QPoint(), QRegion(common.translated(-sibling->pos())), flags);
      painter.drawPixmap(common.topLeft() - mine.topLeft(), part);
    }
  }
  QAbstractSpinBox::paintEvent(event);
  if (Failed_) {
    QPainter painter(this);
    painter.setPen(QPen(QColor(220, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is two pixels wide and centred on the line, so moving it in by one keeps the frame
    // inside the box.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

QPixmap TSpinEdit::RenderBackdrop() const {
  const qreal scale = devicePixelRatioF();
  QPixmap backdrop((QSizeF(size()) * scale).toSize());
  backdrop.setDevicePixelRatio(scale);
  backdrop.fill(Qt::transparent);
  std::vector<QWidget*> parents;
  for (QWidget* parent = parentWidget(); parent;
       parent = parent->isWindow() ? nullptr : parent->parentWidget())
    parents.push_back(parent);
  QPainter painter(&backdrop);
  // Collected from the nearest parent outwards, painted in reverse: the window first, the nearest
  // parent on top.
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    QWidget* parent = *it;
    // A window and a widget that fills its background have that painted first, as on screen.
    const bool background = parent->isWindow() || parent->autoFillBackground();
    // Neither choice of flags has DrawChildren, so the box is not asked to paint itself from
    // within its own paintEvent.
    parent->render(&painter, QPoint(), QRegion(QRect(mapTo(parent, QPoint(0, 0)), size())),
                   background ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
  }
  return backdrop;
}

namespace {

// The designed messages of a failed read of a box, as the error box shows them.
bool EmptyBoxMessage(const QString& text) {
  // The prefix ends before the target type's name, so the message matches for any type.
  return text.startsWith(QLatin1String("Could not convert variant of type (Null) into type ("));
}
bool RangeMessage(const QString& text) {
  return text.startsWith(QLatin1String("Range check error"));
}

QString BoxName(const TSpinEdit& box) {
  const QString name = box.accessibleName();
  return name.isEmpty() ? box.objectName() : name;
}

}  // namespace

TFailedBoxWatch::TFailedBoxWatch(QWidget* window, std::function<TSpinEdit*()> lastRead,
                                 std::function<bool()> framesRun)
    : QObject(window),
      Window_(window),
      LastRead_(std::move(lastRead)),
      FramesRun_(std::move(framesRun)) {
  // Message boxes are windows of their own, so the filter sits on the application, where the
  // events of them all pass.
  qApp->installEventFilter(this);
}

TFailedBoxWatch::~TFailedBoxWatch() {
  qApp->removeEventFilter(this);
}

QString TFailedBoxWatch::StandingTitle(const QString& title, const QString& why) {
  return QStringLiteral("%1 — кадры стоят: %2").arg(title, why);
}

bool TFailedBoxWatch::eventFilter(QObject* watched, QEvent* event) {
  // The cheapest test comes first, because every event of the application comes through here.
  if (event->type() != QEvent::Show) return false;
  auto* box = qobject_cast<QMessageBox*>(watched);
  if (!box || box->icon() != QMessageBox::Critical) return false;
  const QString text = box->text();
  const bool empty = EmptyBoxMessage(text), range = RangeMessage(text);
  if (!empty && !range) return false;
  // With the "Null" message the box must be empty, with the range message it must hold a number; a
  // box holding 5 is not blamed for a Null.
  TSpinEdit* culprit = LastRead_ ? LastRead_() : nullptr;
  // A box whose value does not fit the message did not give it: the read was another's.
  if (!culprit || culprit->Value().has_value() == empty) return false;
  const QString name = BoxName(*culprit);
  const QString why = empty ? QStringLiteral("поле «%1» пусто").arg(name)
                            : QStringLiteral("число в поле «%1» не подходит").arg(name);
  culprit->MarkFailed(QStringLiteral("Ошибка: %1 — «%2». %3")
                          .arg(why, text,
                               empty ? QStringLiteral("Впишите в поле число.")
                                     : QStringLiteral("Впишите другое число.")));
  // Connecting again for the same box would run Mended twice. When another box takes over, the
  // former one must no longer restore the title.
  if (Marked_ != culprit) {
    if (Marked_) disconnect(Marked_, &TSpinEdit::FailureMended, this, nullptr);
    Marked_ = culprit;
    connect(culprit, &TSpinEdit::FailureMended, this, &TFailedBoxWatch::Mended);
  }
  if (FramesRun_ && FramesRun_()) {
    // Kept from the first failure: by a second one the window title already carries the notice,
    // and saving it would make that permanent.
    if (Title_.isEmpty()) Title_ = Window_->windowTitle();
    Window_->setWindowTitle(StandingTitle(Title_, why));
  }
  // The event is passed on, so the message box still appears.
  return false;
}

void TFailedBoxWatch::Mended() {
  if (Marked_) disconnect(Marked_, &TSpinEdit::FailureMended, this, nullptr);
  Marked_ = nullptr;
  // Title_ is empty when the frames did not run at the failure; the window title was not touched
  // then and stays.
  if (!Title_.isEmpty()) Window_->setWindowTitle(Title_);
  Title_.clear();
}

}  // namespace orvilen
