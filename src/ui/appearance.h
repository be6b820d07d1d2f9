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

// Where the top-left corner of a window's frame of the given size stands on the desktop's free
// area: centred on each axis where it fits, else at the area's start, so that the title bar
// stays on the screen.
QPoint PlaceOnScreen(QSize frame, const QRect& available);

// Moves a top-level window so on the free area of its screen; once more at its first exposure
// if a window manager's frame turns out other than the frame it had.
void CentreOnDesktop(QWidget* window);

// The windows are drawn left to right: holds the application to that direction against -reverse,
// a right-to-left translation or a later change, so that no window comes up mirrored.
void KeepLeftToRight();

}  // namespace orvilen
