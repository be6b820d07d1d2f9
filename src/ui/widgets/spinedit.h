#pragma once

#include <QAbstractSpinBox>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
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

  // Marks the box as the one a failed read came from: a red frame, and the tooltip says why,
  // until the box is given another value.
  void MarkFailed(const QString& why);
  bool MarkedFailed() const { return Failed_; }

  // The number in `text`: optional sign, decimal digits, blanks around them.  `ok` is false for
  // anything else; empty text is ok and gives nothing.
  static std::optional<int64_t> Parse(const QString& text, bool* ok);

 signals:
  // After every change of the committed value.
  void ValueCommitted();
  // The box marked by MarkFailed holds another value now.
  void FailureMended();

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
  bool Failed_ = false;
  QString ToolTip_;  // the box's own, while the failure's stands in its place
  bool OwnBackdrop_ = false;
  QPixmap Backdrop_;
  std::vector<QPointer<QWidget>> Watched_;
};

// Names the box that a designed error message came from.  It watches the application's error
// boxes; when one shows a failed read of a box ("... (Null) into type ...", "Range check error"),
// it marks the box that `lastRead` names, if that box's value fits the message, and while the
// frames run the window's title says that they stand still and why, until the box is mended.
class TFailedBoxWatch : public QObject {
  Q_OBJECT

 public:
  TFailedBoxWatch(QWidget* window, std::function<TSpinEdit*()> lastRead,
                  std::function<bool()> framesRun);
  ~TFailedBoxWatch() override;

  // The box marked last, while it stays marked.
  TSpinEdit* Marked() const { return Marked_; }
  // «Орвилен — кадры стоят: …» while the frames run and a box is marked.
  static QString StandingTitle(const QString& title, const QString& why);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Mended();

  QWidget* Window_;
  std::function<TSpinEdit*()> LastRead_;
  std::function<bool()> FramesRun_;
  QPointer<TSpinEdit> Marked_;
  QString Title_;  // the window's title before it said the frames stand
};

}  // namespace orvilen
