#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include "orvilen/color.h"

namespace orvilen {

// The windows' font: "MS Sans Serif" where it is installed, else the desktop's sans serif, at the
// size that is 11 pixels at 96 dpi.
QFont FormFont();

// A Qt colour as the simulation's 0x00BBGGRR.
TColor ToColor(const QColor& color);

// Moves a top-level window to the middle of the desktop's free area.
void CentreOnDesktop(QWidget* window);

// The windows are drawn left to right: holds the application to that direction against -reverse,
// a right-to-left translation or a later change, so that no window comes up mirrored.
void KeepLeftToRight();

}  // namespace orvilen
