#include "orvilen/appicon.h"

// The resource lives in a static library: naming its initialiser here keeps the linker from
// dropping it from the program.
static void InitIconResource() {
  Q_INIT_RESOURCE(orvilen_icon);
}

namespace orvilen {

QString AppId() {
  return QStringLiteral(ORVILEN_APP_ID);
}

QIcon AppIcon() {
  InitIconResource();
  return QIcon(QStringLiteral(":/icons/" ORVILEN_APP_ID ".svg"));
}

}  // namespace orvilen
