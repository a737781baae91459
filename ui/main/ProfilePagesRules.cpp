#include "ui/main/ProfilePages.h"

#include <QCheckBox>

void TProfilePages::connectHandlers() {}

void TProfilePages::cbRightToLeftClick() {}
void TProfilePages::rbNormalSyncClick() {}
void TProfilePages::rbMoveFilesClick() {}
void TProfilePages::cbDetectMovedClick() {}
void TProfilePages::cbAdjustOnLeftClick() {}
void TProfilePages::cbAdjustOnRightClick() {}
void TProfilePages::rbAdjustAutoClick() {}
void TProfilePages::cbExactMirrorClick() {}
void TProfilePages::cbSmartTrackingMouseUp() {}
void TProfilePages::cbMoveDeletedIntoClick() {}
void TProfilePages::cbCreateNewFolderEachDayClick() {}
void TProfilePages::cbVolumeLabelChange() {}
void TProfilePages::cbWaitClick() {}
void TProfilePages::cbDatabaseClick() {}
void TProfilePages::cbRetryAfterChange() {}
void TProfilePages::cbFilterSizesChange() {}
void TProfilePages::cbFilterTimestampsChange() {}
void TProfilePages::cbDateiDatumClick() {}
void TProfilePages::cbSpeedLimitChange() {}
void TProfilePages::cbCopyOnlyClick() {}
void TProfilePages::cbIgnore1HourClick() {}
void TProfilePages::cbIgnore2SecsClick() {}
void TProfilePages::cbStoreTimeStampsInNameRClick() {}
void TProfilePages::cbPartialFileUpdatingClick() {}
void TProfilePages::cbWarnDeletingClick() {}
void TProfilePages::cbWarnDeletingFolderPercClick() {}
void TProfilePages::cbUA_DeleteFilesClick() {}
void TProfilePages::cbEncryptionClick() {}
void TProfilePages::cbUseZIPPackagesClick() {}
void TProfilePages::cbCompressIndividuallyClick() {}
void TProfilePages::EditZipPackageSettings(bool FromCheckBox) {}
void TProfilePages::hllFolderMasksClick() {}
void TProfilePages::cbRestrictionsClick() {}
void TProfilePages::cbMultipleVersionsClick() {}
void TProfilePages::cbSecurityAndSharesClick() {}
void TProfilePages::cbExecuteClick() {}
void TProfilePages::cbCacheDestinationClick() {}
void TProfilePages::cbOverrideEmailClick() {}
void TProfilePages::cbAlternateDataStreamsClick() {}
void TProfilePages::hlMoveSettingsClick() {}
void TProfilePages::hllMorePathsClick() {}
void TProfilePages::hllNetworkConnectionsClick() {}
void TProfilePages::hllRunAsUserClick() {}
void TProfilePages::hllShowSummaryClick() {}
void TProfilePages::hllVerifyNowClick() {}
void TProfilePages::cbSelectBaseFolderItemsChange() {}
void TProfilePages::hlEditListClick() {}
void TProfilePages::cbSubfoldersClick() {}
int TProfilePages::SelectItems(bool Silent) {
    return 2;
}
void TProfilePages::btLeftPathClick() {}
void TProfilePages::btRightPathClick() {}
void TProfilePages::btLeftFTPClick() {}
void TProfilePages::btRightFTPClick() {}
void TProfilePages::DirectionsClicked() {}
void TProfilePages::UpdateOptionControls() {}
void TProfilePages::UpdateSubfolderCheckState() {}
void ProfilePages::SetSubfolderCheckState(TProfileFormHeld&, QCheckBox&, QCheckBox&, QWidget*) {}
