#include "ui/main/OptionDialogs.h"

#include "app/TmxMainFormCommon.h"
#include "ui/main/AlternateDataStreams.h"
#include "ui/main/CacheDestination.h"
#include "ui/main/ExecuteBeforeAfter.h"
#include "ui/main/FoldersForDeletedFiles.h"
#include "ui/main/KeepMultipleBackupVersions.h"
#include "ui/main/MorePaths.h"
#include "ui/main/MoveSettings.h"
#include "ui/main/OverrideEmailSettings.h"
#include "ui/main/SecurityAndShares.h"
#include "ui/main/SmartTracking.h"
#include "ui/main/TmxNetworkConnections.h"
#include "ui/main/ZIPPackageConfig.h"

#include <cstring>

TOptionDialogs::TOptionDialogs(TFSyncMainCommon& Main)
    : FSmartTracking(std::make_unique<TFSmartTracking>(&Main)),
      FFoldersForDeletedFiles(std::make_unique<TFFoldersForDeletedFiles>(&Main)),
      FZIPPackageConfig(std::make_unique<TFZIPPackageConfig>(&Main)),
      FExecuteBeforeAfter(std::make_unique<TFExecuteBeforeAfter>(&Main)),
      FTmxNetworkConnections(std::make_unique<TFTmxNetworkConnections>(&Main)),
      FOverrideEmailSettings(std::make_unique<TFOverrideEmailSettings>(&Main)),
      FAlternateDataStreams(std::make_unique<TFAlternateDataStreams>(&Main)),
      FCacheDestination(std::make_unique<TFCacheDestination>(&Main)),
      FMoveSettings(std::make_unique<TFMoveSettings>(&Main)),
      FSecurityAndShares(std::make_unique<TFSecurityAndShares>(&Main)),
      FKeepMultipleBackupVersions(std::make_unique<TFKeepMultipleBackupVersions>(&Main)),
      FMorePaths(std::make_unique<TFMorePaths>(&Main)) {}

TOptionDialogs::~TOptionDialogs() = default;

QWidget* TOptionDialogs::Dialog(const char* Name) const {
    const QWidget* const all[] = {
        FSmartTracking.get(),        FFoldersForDeletedFiles.get(),     FZIPPackageConfig.get(),
        FExecuteBeforeAfter.get(),   FTmxNetworkConnections.get(),      FOverrideEmailSettings.get(),
        FAlternateDataStreams.get(), FCacheDestination.get(),           FMoveSettings.get(),
        FSecurityAndShares.get(),    FKeepMultipleBackupVersions.get(), FMorePaths.get()};
    const QString name = QString::fromLatin1(Name);
    for (const QWidget* d : all)
        if (d && d->objectName() == name) return const_cast<QWidget*>(d);
    return nullptr;
}

namespace OptionDialogs {

TOptionDialogs* Of(TFSyncMainCommon& Main) {
    return dynamic_cast<TOptionDialogs*>(Main.OptionDialogs.get());
}

void InstallFactory() {
    ProfilePagesAccess::InstallOptionDialogFactory(
        [](TFSyncMainCommon& Main) -> std::unique_ptr<TOptionDialogSet> {
            return std::make_unique<TOptionDialogs>(Main);
        });
}

} // namespace OptionDialogs
