// Skeleton: filled in by the following commits.
#include "ui/main/SyncMainProfiles.h"

#include "app/ProfileGrid.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"

#include <QTreeWidget>

TProfileTreeCombo::TProfileTreeCombo(QWidget* Parent) : QComboBox(Parent), tree_(new QTreeWidget) {}
QTreeWidgetItem* TProfileTreeCombo::Selected() const {
    return shown_;
}
void TProfileTreeCombo::Select(QTreeWidgetItem* Item) {
    shown_ = Item;
}
QList<QTreeWidgetItem*> TProfileTreeCombo::AllItems() const {
    return {};
}
void TProfileTreeCombo::showPopup() {
    QComboBox::showPopup();
}
void TProfileTreeCombo::indexChanged() {}

TFSyncMainProfiles::TFSyncMainProfiles() = default;
TFSyncMainProfiles::~TFSyncMainProfiles() = default;
void TFSyncMainProfiles::BuildProfileLists(QWidget*, QWidget*, QWidget*) {}
bool TFSyncMainProfiles::AskProfileName(const QString&, const QString&, QString&) {
    return false;
}
SyncPipeClient::TdmSyncPipe* TFSyncMainProfiles::ServiceChannel() const {
    return nullptr;
}
int TFSyncMainProfiles::AskWithTimerPaused(const QByteArray&, bool, bool, std::uint8_t, std::int32_t,
                                           std::int32_t, const QByteArray&) {
    return 0;
}
void TFSyncMainProfiles::ShowMessageTimerPaused(const QByteArray&) {}
QByteArray TFSyncMainProfiles::SelectedProfileName() const {
    return {};
}
void TFSyncMainProfiles::LoadSelectedProfile(const QByteArray&) {}
bool TFSyncMainProfiles::ProfileIsModified() {
    return false;
}
bool TFSyncMainProfiles::SaveProfile(const QByteArray&, bool) {
    return false;
}
bool TFSyncMainProfiles::SaveProfileAs() {
    return false;
}
int TFSyncMainProfiles::FindProfileTreeIndex(const QByteArray&) const {
    return -1;
}
void TFSyncMainProfiles::NewProfile(bool) {}
void TFSyncMainProfiles::DisableProfileCommands() {}
void TFSyncMainProfiles::EnableProfileCommands() {}
void TFSyncMainProfiles::cbProfileChange() {}
bool TFSyncMainProfiles::cbProfileChanging() {
    return true;
}
void TFSyncMainProfiles::btSaveClick() {}
void TFSyncMainProfiles::btSaveAsClick() {}
void TFSyncMainProfiles::btRenameClick() {}
void TFSyncMainProfiles::btDeleteClick() {}
void TFSyncMainProfiles::btNewClick() {}
void TFSyncMainProfiles::btDefaultsClick() {}
void TFSyncMainProfiles::edProfileNameChange() {}
void TFSyncMainProfiles::acEnableEditingExecute() {}
void TFSyncMainProfiles::btEditClick() {}
void TFSyncMainProfiles::clbMultipleDblClick() {}
void TFSyncMainProfiles::clbMultipleAfterSelectionChange() {}
void TFSyncMainProfiles::clbMultipleItemChecked(QTreeWidgetItem*) {}
void TFSyncMainProfiles::cbRunNowUnattendedClick() {}
void TFSyncMainProfiles::cbOnlyScheduledProfilesChange() {}
void TFSyncMainProfiles::RefreshLists(const QByteArray&, bool, bool, TDateTime, bool) {}
void TFSyncMainProfiles::RefreshAllLists(const QByteArray&) {}
void TFSyncMainProfiles::AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                                           TProfileCallbackParams& Params) {
    TFSyncMainCommon::AddProfileToLists(Name, OptionRecord, Params);
}
void TFSyncMainProfiles::CollapseSingleMemberGroups(QTreeWidget&) {}
void TFSyncMainProfiles::SetupProfileGrid() {}
void TFSyncMainProfiles::SizeProfileGridColumns() {}
TProfileGridCellLook TFSyncMainProfiles::ProfileGridCellLook(int, int, const QRect&,
                                                             const QFontMetrics&) const {
    return {};
}
void TFSyncMainProfiles::DrawProfileGridCell(QPainter&, int, int, const QRect&) {}
QByteArray TFSyncMainProfiles::ItemProfileName(const QTreeWidgetItem*) const {
    return {};
}
void TFSyncMainProfiles::ClearDriveCache(const QByteArray&) {}
std::int32_t TFSyncMainProfiles::AllocDriveCacheEntry() {
    return 0;
}
int TFSyncMainProfiles::ScreenPixelsPerInch() const {
    return 96;
}
void TFSyncMainProfiles::buildSelector(QWidget*) {}
void TFSyncMainProfiles::buildOverview(QWidget*) {}
void TFSyncMainProfiles::buildGrid(QWidget*) {}
bool TFSyncMainProfiles::passwordsDiffer() const {
    return false;
}
void TFSyncMainProfiles::showPasswordWarning() {}
QByteArray TFSyncMainProfiles::askNewName(const QString&) {
    return {};
}
void TFSyncMainProfiles::selectByName(QTreeWidget&, QTreeWidgetItem*&, const QByteArray&) {}
