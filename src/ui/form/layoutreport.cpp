/*
 * Keeps a JSON file in step with a live window. Filtered events, the boxes' signals and a steady
 * poll all lead to Schedule, which merges them into one delayed call of WriteNow. That builds the
 * whole Report afresh from the widgets and touches the file only when the bytes differ from
 * Written_. A trigger therefore need not say what changed, and one that changed nothing costs a
 * report but no write.
 */
#include "layoutreport.h"

#include <QApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSaveFile>
#include <QWidget>
#include <cmath>
#include <optional>

#include "orvilen/controls.h"
#include "spinedit.h"
#include "splitter.h"

namespace orvilen {

namespace {

// The cast settles the overload: where int64_t is long and qint64 is long long, a bare value would
// fit several QJsonValue constructors equally well.
QJsonValue Number(std::optional<int64_t> value) {
  return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

// Rounds to the nearest pixel, halves away from zero. Position and size are rounded apart: at
// scale 1.5 a part at x 1 with width 1 becomes x 2, width 2.
int ToScreen(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

// A rectangle of `widget`'s own coordinates in the screen's pixels.
QJsonObject ScreenRect(const QWidget* widget, const QRect& rect, double scale) {
  const QPoint at = widget->mapToGlobal(rect.topLeft());
  return {{QStringLiteral("x"), ToScreen(at.x(), scale)},
          {QStringLiteral("y"), ToScreen(at.y(), scale)},
          {QStringLiteral("width"), ToScreen(rect.width(), scale)},
          {QStringLiteral("height"), ToScreen(rect.height(), scale)}};
}

// Names key the report, so a nameless part has no place in it; the qt_ prefix marks widgets that
// Qt makes inside its own.
bool Named(const QObject* object) {
  const QString name = object->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

}  // namespace

TLayoutReport* TLayoutReport::FromEnvironment(QWidget* window, TState state) {
  const QString path = qEnvironmentVariable("ORVILEN_LAYOUT_FILE");
  if (path.isEmpty()) return nullptr;
  return new TLayoutReport(window, path, std::move(state));
}

TLayoutReport::TLayoutReport(QWidget* window, QString path, TState state)
    : QObject(window), Window_(window), Path_(std::move(path)), State_(std::move(state)) {
  Pending_.setSingleShot(true);
  connect(&Pending_, &QTimer::timeout, this, [this] { WriteNow(); });
  Poll_.setInterval(100);
  connect(&Poll_, &QTimer::timeout, this, &TLayoutReport::Schedule);
  Poll_.start();
  Watch(Window_);
  // The search also finds widgets in child dialogs, which are windows of their own, hence the
  // window test. A widget added later gets no filter, but the poll still brings it into the
  // report.
  for (QWidget* widget : Window_->findChildren<QWidget*>())
    if (Named(widget) && widget->window() == Window_) Watch(widget);
  for (TSpinEdit* box : Window_->findChildren<TSpinEdit*>()) {
    connect(box, &TSpinEdit::ValueCommitted, this, &TLayoutReport::Schedule);
    if (QLineEdit* edit = box->findChild<QLineEdit*>())
      connect(edit, &QLineEdit::textChanged, this, &TLayoutReport::Schedule);
  }
}

void TLayoutReport::Watch(QWidget* widget) {
  widget->installEventFilter(this);
}

// The filter sees an event before its widget does, so it only schedules: the write, run later from
// the timer, finds the outcome. The event itself goes on to the widget.
bool TLayoutReport::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowTitleChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ScreenChangeInternal:
      Schedule();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// A pending write is never put off again, so a steady stream of changes cannot starve it. With the
// last write 20 ms ago the delay is 30 ms; after 200 ms, or before the first write, it is 0.
void TLayoutReport::Schedule() {
  if (Pending_.isActive()) return;
  const qint64 since = SinceWrite_.isValid() ? SinceWrite_.elapsed() : kMinimumSpacingMs;
  Pending_.start(static_cast<int>(std::max<qint64>(0, kMinimumSpacingMs - since)));
}

QJsonObject TLayoutReport::Report() const {
  const double scale = Window_->devicePixelRatioF();
  QJsonObject window = ScreenRect(Window_, Window_->rect(), scale);
  window.insert(QStringLiteral("visible"), Window_->isVisible());

  QJsonObject widgets;
  for (const QWidget* widget : Window_->findChildren<QWidget*>()) {
    if (!Named(widget) || widget->window() != Window_) continue;
    QJsonObject place = ScreenRect(widget, widget->rect(), scale);
    place.insert(QStringLiteral("visible"), widget->isVisible());
    // What of it its parents and the siblings above it leave to be seen and clicked.
    const QRect shown = widget->isVisible() ? widget->visibleRegion().boundingRect() : QRect();
    place.insert(QStringLiteral("shown"), shown.isEmpty()
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(ScreenRect(widget, shown, scale)));
    if (const auto* splitter = qobject_cast<const TSplitter*>(widget)) {
      place.insert(QStringLiteral("grip"), ScreenRect(widget, splitter->GripRect(), scale));
      place.insert(QStringLiteral("closed"), splitter->Closed());
    }
    // A name used twice keeps only the widget found last, since insert replaces the entry.
    widgets.insert(widget->objectName(), place);
  }

  QJsonObject controls;
  for (const TControlDesign& design : ControlDesigns()) {
    const QString name = QString::fromLatin1(design.Name.data(), qsizetype(design.Name.size()));
    // No box has a limit: the format keeps the two ends, null.
    QJsonObject control{{QStringLiteral("default"), Number(design.Default)},
                        {QStringLiteral("minimum"), QJsonValue(QJsonValue::Null)},
                        {QStringLiteral("maximum"), QJsonValue(QJsonValue::Null)}};
    // A control without a box in this window keeps its three designed entries and lacks value,
    // text and focus.
    if (const auto* box = Window_->findChild<const TSpinEdit*>(name)) {
      control.insert(QStringLiteral("value"), Number(box->Value()));
      control.insert(QStringLiteral("text"), box->text());
      control.insert(QStringLiteral("focus"), box->hasFocus());
    }
    controls.insert(name, control);
  }

  const QWidget* focus = QApplication::focusWidget();
  while (focus && !Named(focus)) focus = focus->parentWidget();  // a box's line edit: the box
  QJsonObject report{{QStringLiteral("format"), 1},
                     {QStringLiteral("active"), Window_->isActiveWindow()},
                     {QStringLiteral("focus"),
                      focus ? QJsonValue(focus->objectName()) : QJsonValue(QJsonValue::Null)},
                     {QStringLiteral("scale"), scale},
                     {QStringLiteral("title"), Window_->windowTitle()},
                     {QStringLiteral("window"), window},
                     {QStringLiteral("widgets"), widgets},
                     {QStringLiteral("controls"), controls}};
  // The callback runs for every report, thus also at each poll, so it has to be quick.
  if (State_) report.insert(QStringLiteral("state"), State_());
  return report;
}

bool TLayoutReport::WriteNow() {
  const QByteArray bytes = QJsonDocument(Report()).toJson(QJsonDocument::Indented);
  // QJsonObject keeps its keys sorted, so equal contents give equal bytes.
  if (bytes == Written_) return true;
  QSaveFile file(Path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return false;
  // Noted only after the commit: a failed write leaves both fields as they were, and the next poll
  // tries again.
  Written_ = bytes;
  SinceWrite_.start();
  return true;
}

}  // namespace orvilen
