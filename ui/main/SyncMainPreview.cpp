// The preview and results windows of an attended run, as the main window
// hands them to the profile.
#include "ui/main/CopyingResult.h"
#include "ui/main/SyncMain.h"
#include "ui/main/SyncStatus.h"

#include <QAction>

TPreviewAccess* TFSyncMain::CreatePreviewWindow() {
    return SyncStatus::Create(this);
}

void TFSyncMain::SetSchedulerNowEnabled(bool On) {
    SchedImmediate->setEnabled(On);
}

TResultsAccess* TFSyncMain::CopyingResultForm() {
    return CopyingResult::CopyingResultForm();
}
