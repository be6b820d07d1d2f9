#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>

#include "formfixture.h"
#include "imageview.h"

namespace orvilen {
namespace {

using Accessibility = FormTest;

bool IsRussian(const QString& text) {
  static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  return text.contains(cyrillic);
}

// The window's own controls that a user reaches: not the parts that Qt builds inside a view or
// a spin box.
QList<QWidget*> Controls(const QWidget& form) {
  QList<QWidget*> controls;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    const bool kind = qobject_cast<TSpinEdit*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                      qobject_cast<QScrollBar*>(widget) || qobject_cast<TImageView*>(widget);
    if (kind && !widget->objectName().isEmpty() &&
        !widget->objectName().startsWith(QLatin1String("qt_")))
      controls.append(widget);
  }
  return controls;
}

TEST_F(Accessibility, EveryBoxButtonBarAndViewHasARussianNameOfItsOwnAndATooltip) {
  const QList<QWidget*> controls = Controls(*Form);
  // At least the 14 boxes, 8 buttons, 4 bars and 3 views of the design.
  ASSERT_GE(controls.size(), 29);
  for (int i = 0; i < kControlCount; ++i)
    EXPECT_TRUE(controls.contains(Box(static_cast<TControl>(i)))) << i;
  QSet<QString> names;
  for (QWidget* control : controls) {
    const QString what = control->objectName();
    const QString name = control->accessibleName();
    EXPECT_TRUE(IsRussian(name)) << what.toStdString() << ": " << name.toStdString();
    EXPECT_FALSE(names.contains(name)) << what.toStdString() << ": " << name.toStdString();
    names.insert(name);
    // What a screen reader is told.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(face, nullptr) << what.toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), name) << what.toStdString();
    EXPECT_TRUE(IsRussian(control->toolTip())) << what.toStdString();
  }
}

TEST_F(Accessibility, EveryBoxIsNamedByItsLabel) {
  const QList<QLabel*> labels = Form->findChildren<QLabel*>();
  for (int i = 0; i < kControlCount; ++i) {
    TSpinEdit* box = Box(static_cast<TControl>(i));
    const std::string what = box->objectName().toStdString();
    QLabel* label = nullptr;
    for (QLabel* candidate : labels)
      if (candidate->buddy() == box) {
        EXPECT_EQ(label, nullptr) << what << ": two labels";
        label = candidate;
      }
    ASSERT_NE(label, nullptr) << what;
    // The label stands beside its box, in the same group.
    EXPECT_EQ(label->parentWidget(), box->parentWidget()) << what;
    EXPECT_LT(label->geometry().right(), box->x()) << what;
    EXPECT_LT(std::abs(label->geometry().center().y() - box->geometry().center().y()), 12) << what;
    // Assistive technology sees the pair.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(face, nullptr) << what;
    bool labelled = false;
    for (const auto& [other, relation] : face->relations(QAccessible::Label))
      labelled = labelled || other->object() == label;
    EXPECT_TRUE(labelled) << what;
  }
}

// Qt names a group without a name of its own by the caption of the group around it, so that
// «Небо» would be announced as the view area's "GroupBox3".
TEST_F(Accessibility, EveryGroupIsAnnouncedByItsOwnCaption) {
  const QList<QGroupBox*> groups = Form->findChildren<QGroupBox*>();
  ASSERT_GE(groups.size(), 7);
  for (QGroupBox* group : groups) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(group);
    ASSERT_NE(face, nullptr) << group->objectName().toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), group->title()) << group->objectName().toStdString();
  }
  // The view area's caption is its designer's name: what it is for is said beside it.
  auto* area = Find<QGroupBox>("GroupBox3");
  EXPECT_TRUE(
      IsRussian(QAccessible::queryAccessibleInterface(area)->text(QAccessible::Description)));
}

TEST_F(Accessibility, TheCameraViewExplainsItselfUnderThePointer) {
  auto* camera = Find<TImageView>("camera");
  QWidget* surface = camera->viewport();
  const QPoint at = surface->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, surface->mapToGlobal(at));
  QCoreApplication::sendEvent(surface, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), camera->toolTip());
  QToolTip::hideText();
}

}  // namespace
}  // namespace orvilen
