#pragma once
// Why a window holds the end of the session: one shutdown inhibitor of the
// login manager per window, its text the reason. Without a login manager
// both calls do nothing.
#include <QString>

namespace ShutdownReason {

// Takes (or replaces, with the new text) the window's inhibitor. Window is
// only a key; the application object stands for the application's window.
void BlockReasonCreate(const void* Window, const QString& Reason);
// Releases the window's inhibitor, if it holds one.
void BlockReasonDestroy(const void* Window);

} // namespace ShutdownReason
