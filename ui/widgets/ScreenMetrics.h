#pragma once
// The measures the windows are laid out by. Their designs are in logical
// pixels at 96 dots per inch and Qt scales them; where a window's rule reads
// the screen's dots per inch it asks here, so that a test can stand for
// another screen.
#include <QRect>

namespace ScreenMetrics {

// The logical dots per inch of the primary screen (96 without a screen),
// or the value a test set.
int LogicalDpi();
// 0 goes back to the screen's own value.
void SetLogicalDpiForTests(int Dpi);

// The area windows may use on the primary screen (without panels), or the
// value a test set.
QRect AvailableArea();
// An empty rectangle goes back to the screen's own value.
void SetAvailableAreaForTests(const QRect& Area);

} // namespace ScreenMetrics
