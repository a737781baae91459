// Placeholders of the preview's file operations until they are built.
#include "ui/main/SyncStatus.h"

void TFSyncStatus::OpenFiles() {}
void TFSyncStatus::DeleteNow() {}
void TFSyncStatus::RenameNow() {}
void TFSyncStatus::CompareFiles() {}
void TFSyncStatus::EditPaths() {}
void TFSyncStatus::ChooseAlternateVersion() {}
void TFSyncStatus::WhyConflict() {}
