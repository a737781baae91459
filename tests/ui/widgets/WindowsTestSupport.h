#pragma once
// The windows' tests: one QApplication for the whole program (offscreen
// unless the caller chose a platform), and pictures of the windows when the
// program was started with --screenshot FOLDER (scripts/screens does that
// under Xvfb).
#include <QString>

class QWidget;

namespace windowstest {

// The folder given with --screenshot, or empty.
QString ScreenshotFolder();
// Saves Window as FOLDER/Name.png when pictures were asked for; the window
// is shown and laid out first.
void Screenshot(QWidget& Window, const QString& Name);

} // namespace windowstest
