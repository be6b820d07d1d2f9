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

// The size of a window whose frame adds `margins` to it: `size`, no larger than the free area
// `available` leaves for it, but never below `minimum`.
QSize SizeOnScreen(QSize size, QSize minimum, QSize margins, QSize available);

// Where a frame at `frame` stands once it is brought inside the free area: where it is, moved
// in as far as needed on each axis; at the area's start on an axis where it is the larger.
QPoint KeepOnScreen(const QRect& frame, const QRect& available);

// Sizes a top-level window to the free area of its screen (SizeOnScreen, down to its minimum
// size) and centres it there (PlaceOnScreen); once more at its first exposure if a window
// manager's frame turns out other than the frame it had.
void CentreOnDesktop(QWidget* window);

// Brings a top-level window whose size and place were restored from the settings inside the
// free area of the screen it is on (the one its centre lies on, else its own screen): no larger
// than that area, down to its minimum size, and moved in as far as needed (KeepOnScreen).
void BringOnDesktop(QWidget* window);

// The windows are drawn left to right: holds the application to that direction against -reverse,
// a right-to-left translation or a later change, so that no window comes up mirrored.
void KeepLeftToRight();

}  // namespace orvilen
