#pragma once
// A text of every named control under a widget and the value it holds, one
// "name=value" line each, sorted by name: what a window shows, in a form a
// test can keep and compare whole.
#include <QString>

class QWidget;

// Children of Root whose object name is set (Qt's own "qt_" parts aside)
// and whose kind holds a value: check boxes (0, 1, 2 for grey), radio
// buttons and checkable group boxes (0, 1), radio groups and combo boxes
// (item index, and a combo box's text after "|"), edits and memos (text,
// line breaks as "\n"), spin boxes (position), date and time pickers
// (ISO date, time with seconds), labels, button captions, group box titles
// and page controls (the active page's name). " [disabled]" follows a
// control that is disabled within Root. Prefix goes in front of each name.
QString DumpControls(const QWidget& Root, const QString& Prefix = QString());
