#pragma once
// The tabs of a tab bar for assistive tools: a tab the bar hides (a page
// the window keeps out of reach, a wizard's page in the advanced mode) is
// neither visible nor showing, as it is not on the screen; the others read
// as Qt's own tabs do (name, tip, selected, the press action choosing it).
#include <QString>

class QAccessibleInterface;
class QObject;
class QTabBar;

namespace TabBarAccess {

// The accessibility factory for QTabBar (WindowAccess installs it).
QAccessibleInterface* Factory(const QString& ClassName, QObject* Object);

// Tells listening assistive tools of the tabs shown or hidden since the
// last call (the bar itself sends nothing when a tab is hidden).
void AnnounceChanges(QTabBar& Bar);

} // namespace TabBarAccess
