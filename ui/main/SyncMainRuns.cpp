// Runs from the main window and the command line: the run button, the
// overview, the command-line run list, the scheduler's start and stop and
// the stop commands; and the run's windows for the profile.
#include "ui/main/CopyingStatus.h"
#include "ui/main/SafetyConfirmations.h"
#include "ui/main/SyncMain.h"

void TFSyncMain::connectRunCommands() {}

void TFSyncMain::AutostartTimerTimer() {
    // The command-line runs and the scheduler's autostart come later; until
    // then the timer stops at its first tick.
    AutostartTimer.stop();
}

TCopyingStatusAccess* TFSyncMain::CreateCopyingStatus() {
    return CopyingStatus::Create(this);
}

std::int32_t TFSyncMain::ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) {
    return SafetyConfirmations::Show(Content, this);
}

bool TFSyncMain::ShutdownRunsRunning() const {
    return ShutdownRunsActive;
}

void TFSyncMain::SetCancelActionEnabled(bool On) {
    acCancel->setEnabled(On);
}

QByteArray TFSyncMain::CurrentProfileName() const {
    return CurrentProfile;
}

void TFSyncMain::ReshowProfile(tProfile& Profile) {
    (void)Profile;
}
