#pragma once
// The option dialogs of the main window: made once, when the window is
// first shown (TFSyncMainCommon::CreateOptionDialogs through the factory
// installed here), and kept to the end. Between uses their controls hold
// the settings of the profile on show.
#include "app/ProfilePagesAccess.h"

#include <memory>

class TFSmartTracking;
class TFFoldersForDeletedFiles;
class TFZIPPackageConfig;
class TFExecuteBeforeAfter;
class TFTmxNetworkConnections;
class TFOverrideEmailSettings;
class TFAlternateDataStreams;
class TFCacheDestination;
class TFMoveSettings;
class TFSecurityAndShares;
class TFKeepMultipleBackupVersions;
class TFMorePaths;
class QWidget;

class TOptionDialogs : public TOptionDialogSet {
public:
    explicit TOptionDialogs(TFSyncMainCommon& Main);
    ~TOptionDialogs() override;

    std::unique_ptr<TFSmartTracking> FSmartTracking;
    std::unique_ptr<TFFoldersForDeletedFiles> FFoldersForDeletedFiles;
    std::unique_ptr<TFZIPPackageConfig> FZIPPackageConfig;
    std::unique_ptr<TFExecuteBeforeAfter> FExecuteBeforeAfter;
    std::unique_ptr<TFTmxNetworkConnections> FTmxNetworkConnections;
    std::unique_ptr<TFOverrideEmailSettings> FOverrideEmailSettings;
    std::unique_ptr<TFAlternateDataStreams> FAlternateDataStreams;
    std::unique_ptr<TFCacheDestination> FCacheDestination;
    std::unique_ptr<TFMoveSettings> FMoveSettings;
    std::unique_ptr<TFSecurityAndShares> FSecurityAndShares;
    std::unique_ptr<TFKeepMultipleBackupVersions> FKeepMultipleBackupVersions;
    std::unique_ptr<TFMorePaths> FMorePaths;

    // The dialog whose class is named Name ("TFSmartTracking"), or none.
    QWidget* Dialog(const char* Name) const;
};

namespace OptionDialogs {

// The dialogs of Main, when they were made.
TOptionDialogs* Of(TFSyncMainCommon& Main);
// Makes CreateOptionDialogs make these dialogs.
void InstallFactory();

} // namespace OptionDialogs
