#pragma once

#include <QIcon>
#include <QString>

namespace orvilen {

// The id that names the desktop entry, the metainfo and the icon; the window gives it to the
// desktop so that its icon and name are found.
QString AppId();

// The program's icon, compiled into this library so that it shows without an installed theme.
QIcon AppIcon();

}  // namespace orvilen
