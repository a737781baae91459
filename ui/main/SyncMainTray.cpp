// The main window's tray icon, status balloons, tips, hints and help.
#include "ui/main/SyncMain.h"
#include "ui/main/TrayIcon.h"

namespace TrayIcon {
TFactory Factory;
} // namespace TrayIcon

void TFSyncMain::createTray() {}

void TFSyncMain::SetTrayIcon(int Index) {
    (void)Index;
}

void TFSyncMain::SetTrayAnimation(bool On, int DelayMs) {
    (void)On, (void)DelayMs;
}

bool TFSyncMain::ApplicationHidden() const {
    return HiddenInTray() || isMinimized();
}

void TFSyncMain::HideToTray() {}

void TFSyncMain::ShowStatus(const QString& Text, bool Busy, int Level) {
    (void)Text, (void)Busy, (void)Level;
}

void TFSyncMain::ShowTips(bool Forced) {
    (void)Forced;
}

void TFSyncMain::BringTopDialogToFront() {}

bool TFSyncMain::HiddenInTray() const {
    return false;
}
