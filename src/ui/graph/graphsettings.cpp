// What the graph window remembers between openings and runs, in the application's settings.
#include "guidinggraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QScreen>
#include <QSettings>

#include "appearance.h"

namespace orvilen {

namespace {

const QString kGroup = QStringLiteral("GuidingGraph");

}  // namespace

std::unique_ptr<QSettings> TGuidingGraph::OpenSettings() {
  // The program names no organisation: its settings then sit in a folder of its own name.
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  return std::make_unique<QSettings>(organization.isEmpty() ? application : organization,
                                     application);
}

void TGuidingGraph::KeepSettingsIn(const QString& folder) {
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, folder);
}

void TGuidingGraph::Restore() {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(kGroup);
  // A value the lists do not hold, from another version or a hand edit, gives the default.
  auto choose = [&](QComboBox* box, const char* key, int fallback) {
    const int index = box->findData(settings->value(QString::fromLatin1(key), fallback).toInt());
    box->setCurrentIndex(index >= 0 ? index : box->findData(fallback));
  };
  choose(LengthBox_, "Length", 100);
  Length_ = LengthBox_->currentData().toInt();
  choose(ScaleBox_, "Scale", 0);
  DriftBox_->setChecked(settings->value(QStringLiteral("Drift"), false).toBool());
  if (restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray())) {
    // A size or place saved on another screen, or edited by hand, is brought onto this one.
    BringOnDesktop(this);
  } else {
    // As first designed, but never larger than the screen it opens on.
    QSize size(960, 600);
    if (const QScreen* screen = (parentWidget() ? parentWidget() : this)->screen())
      size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size.expandedTo(minimumSizeHint()));
  }
}

void TGuidingGraph::Remember() const {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(kGroup);
  settings->setValue(QStringLiteral("Length"), Length());
  settings->setValue(QStringLiteral("Scale"), Scale());
  settings->setValue(QStringLiteral("Drift"), DriftBox_->isChecked());
  settings->setValue(QStringLiteral("Geometry"), saveGeometry());
}

}  // namespace orvilen
