#pragma once
// How the program's windows are used without a mouse and through assistive
// tools, the same in every window:
// - a shown window has a control with the keyboard focus (the first one of
//   its Tab order unless the window chose one);
// - Tab and Shift+Tab go round the window's controls, from the last back to
//   the first and the other way (a page control whose tab bar is hidden is
//   no stop on the way);
// - Enter presses the focused push button, as Space does; with the focus
//   elsewhere a dialog's default button takes Enter as before;
// - F10 opens the first menu of a window's menu bar;
// - a tab that its bar hides is not showing to assistive tools;
// - combo boxes are named by their caption, as every other field is,
//   instead of by the value they hold;
// - a menu that opens on its own (the tray icon's, a context menu) is one
//   of the application's children while it is open.
class QWidget;

namespace WindowAccess {

// Installs the keyboard handling on Window (once; later calls do nothing).
void Install(QWidget& Window);

// The first control of Area's window's Tab order inside Area (Area may be
// the window) that can take the focus now (shown, enabled, taking focus by
// Tab), or none.
QWidget* FirstFocusable(const QWidget& Area);

// Gives the focus to the first control of Window's Tab order when no shown
// control of Window has it.
void FocusFirst(QWidget& Window);

// The control after (or, with Forward false, before) From in Window's Tab
// order, wrapping at either end; none when no control can take the focus.
QWidget* NextInTabOrder(const QWidget& Window, const QWidget* From, bool Forward);

} // namespace WindowAccess
