#pragma once

#include <QAbstractSpinBox>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvilen {

// An unbounded integer spin box: it holds one 64-bit number or nothing.  Typed text becomes the
// committed value when the box loses the focus (a whole number as that number, empty text as
// empty, anything else dropped without a message, the box showing its last number again).
// Buttons, arrow keys and the wheel step by 1, Page Up and Page Down by 10.  Enter is not
// consumed: it reaches the window, which runs its default button.
class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
  // The committed value as text ("" for empty); what the window's designed layout sets.
  Q_PROPERTY(QString valueText READ ValueText WRITE setValueText)

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  // The value the box last accepted, from the user or from the program.
  std::optional<int64_t> Value() const;
  // While the box has the focus and its text changed since it got it, the number as typed
  // (nothing for empty text; the committed value when the text is no number); otherwise Value().
  std::optional<int64_t> EditingValue() const;
  // A value set by the program: committed and shown at once.  While the box is being edited the
  // typed text gives way to it, so the box and its reads agree again.
  void SetValue(std::optional<int64_t> value);

  QString ValueText() const;
  // Text that is no whole number leaves the value as it is.
  void setValueText(const QString& text);

  // Steps the number in the text; an empty box steps from 0, and the number stops at the ends of
  // the 64-bit range instead of wrapping.  Outside an edit the result is committed at once.
  void stepBy(int steps) override;

  // Paints what its parents show under it from a picture of them, kept until they change, so
  // that a new value repaints the box alone rather than every group around it as well: the
  // window sets some boxes at every frame.  Off by default.
  void SetOwnBackdrop(bool on);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The number in `text`: optional sign, decimal digits, blanks around them.  `ok` is false for
  // anything else; empty text is ok and gives nothing.
  static std::optional<int64_t> Parse(const QString& text, bool* ok);

 signals:
  // After every change of the committed value.
  void ValueCommitted();

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The number the next step starts from: the text's, else the committed one, else 0.
  int64_t StepBase() const;
  void Commit(std::optional<int64_t> value);
  void ShowText(const QString& text);

  bool PaintsBackdrop() const;
  // The parents, each painted without its children, in the order the window paints them.
  QPixmap RenderBackdrop() const;
  void WatchParents();
  // Drops the picture of the parents when `type` may change it, and repaints.
  void NoteChange(QEvent::Type type);

  std::optional<int64_t> Value_;
  bool Edited_ = false;  // the text changed since the box got the focus
  bool OwnBackdrop_ = false;
  QPixmap Backdrop_;
  std::vector<QPointer<QWidget>> Watched_;
};

}  // namespace orvilen
