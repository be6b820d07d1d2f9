#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;
class QPalette;

namespace orvilen {

// The focus mark of a control the style draws none on: a frame two pixels wide along `rect`'s
// edge in the selection colour, and a pixel of the selected text's colour inside it, so that it
// shows on a face of any colour, the selection's own too.
void DrawFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette);

// A bar that sizes the group it controls: dragging changes the controlled widget's width (bar on
// the widget's left edge, `AlignRight`) or height (bar on its top edge, `AlignBottom`).  The grip
// in the bar's middle closes the controlled widget with a click, and reopens it at its former size
// with the next click.  The size is set as the controlled widget's fixed width or height; its
// siblings in the parent's layout take the rest.  A closed bar does not drag.
class TSplitter : public QWidget {
  Q_OBJECT
  // The object name of the controlled sibling, looked up in the parent when first needed.
  Q_PROPERTY(QString control READ ControlName WRITE setControl)
  // true: the controlled widget is right of the bar; false: below it.
  Q_PROPERTY(bool alignRight READ AlignRight WRITE setAlignRight)

 public:
  static constexpr int kThickness = 8;
  // How far an arrow key moves the bar.
  static constexpr int kKeyStep = 10;

  explicit TSplitter(QWidget* parent = nullptr);

  QString ControlName() const;
  void setControlName(const QString& name);
  // The property's writer under the name a designed layout calls; the same as setControlName.
  void setControl(const QString& name);
  bool AlignRight() const;
  void setAlignRight(bool right);

  QWidget* Control() const;
  void SetControl(QWidget* control);

  bool Closed() const;
  // What a click on the grip does.
  void ToggleClosed();
  // The grip's rectangle in the bar's coordinates.
  QRect GripRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // With the focus: the arrows along the bar's travel move it (by a pixel with Shift), Space or
  // Enter works the grip.
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Width or height of the controlled widget, along the bar's direction of travel.
  int ControlSize() const;
  void SetControlSize(int size);
  // The largest size the parent can give: the controlled widget's own and what its siblings in
  // the layout can spare above their minimum.
  int MaximumControlSize() const;
  int Along(QPoint point) const;
  void UpdateCursor(QPoint pos);

  QString ControlName_;
  mutable QPointer<QWidget> Control_;
  bool AlignRight_ = true;
  bool Closed_ = false;
  int SizeBeforeClose_ = 0;

  enum class TPress { None, Grip, Bar };
  TPress Press_ = TPress::None;
  QPoint PressPos_;
  int PressSize_ = 0;
  int PressMaximum_ = 0;
};

}  // namespace orvilen
