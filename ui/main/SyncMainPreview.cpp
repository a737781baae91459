// The preview window of an attended run, as the main window hands it to the
// profile.
#include "ui/main/SyncMain.h"
#include "ui/main/SyncStatus.h"

#include <QAction>

TPreviewAccess* TFSyncMain::CreatePreviewWindow() {
    return SyncStatus::Create(this);
}

void TFSyncMain::SetSchedulerNowEnabled(bool On) {
    SchedImmediate->setEnabled(On);
}
