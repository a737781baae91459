#pragma once
// The copying status window of a running profile ("Synchronisations-
// Fortschritt").
#include "app/RunWindows.h"

class QWidget;

namespace CopyingStatus {

// A new window for the run (not shown); the caller keeps it in
// RunWindows::CopyingStatus and frees it with RunWindows::FreeCopyingStatus.
TCopyingStatusAccess* Create(QWidget* Parent);

// "Soll der Vorgang abgebrochen werden?" (default No); yes at once while
// the question is already open.
bool ConfirmCancel();

} // namespace CopyingStatus
