#pragma once
// A label that shows a value under a heading elsewhere in the window (a
// count beside its row's caption, a message under a fixed place) is named by
// that heading; the value it shows is its accessible description, read
// afresh each time, so that a screen reader hears both. While it shows no
// value it is not showing to assistive tools.
#include <QString>

class QLabel;

namespace ValueLabels {

void Mark(QLabel& Label, const QString& Name);

} // namespace ValueLabels
