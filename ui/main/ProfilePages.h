#pragma once
// The profile editing pages of the main window: the upper area of the
// "Profile bearbeiten" page (name, base paths, directions, mode, links) and
// the option pages below it ("Masken" .. "ZIP", the schedule page among
// them), with the rules by which the controls follow each other while the
// user edits. The profile's transfers reach the controls by their names
// through TProfilePagesAccess; the option dialogs are the main form's.
//
// Check boxes fire their handlers on every change of state, also when code
// sets them, as the transfers expect; that is what the Updating flag of the
// held values is for. What opens a dialog or asks a question (the dialog
// boxes, links, the archive question, the volume label) reacts to the
// user's click only, so that no code setting a box can block on a window;
// what depends on such a box still follows every change.
#include "app/ProfilePagesAccess.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TFAdvSelectItems;
class TFSyncMainCommon;
class TFSyncFTPModel;
class THotLinkLabel;
class TRadioGroup;
class TSchedulePage;

class TProfilePages : public QWidget, public TProfilePagesAccess {
    Q_OBJECT

public:
    explicit TProfilePages(TFSyncMainCommon& Main, QWidget* Parent = nullptr);
    ~TProfilePages() override;

    // ---- TProfilePagesAccess ----
    bool Checked(const char* Control) const override;
    void SetChecked(const char* Control, bool On) override;
    int CheckState(const char* Control) const override;
    void SetCheckState(const char* Control, int State) override;
    QString Text(const char* Control) const override;
    void SetText(const char* Control, const QString& Text) override;
    int ItemIndex(const char* Control) const override;
    void SetItemIndex(const char* Control, int Index) override;
    int Position(const char* Control) const override;
    void SetPosition(const char* Control, int Position) override;
    TDateTime DateTime(const char* Control) const override;
    bool SetDateTime(const char* Control, TDateTime Value) override;
    bool Enabled(const char* Control) const override;
    bool Visible(const char* Control) const override;
    QString ActivePage(const char* PageControl) const override;
    void SetActivePage(const char* PageControl, const char* Page) override;
    TProfileFormHeld& Held() override { return held_; }
    bool OptionDialogsExist() const override;
    void DirectionsClicked() override;
    void UpdateOptionControls() override;
    void UpdateSubfolderCheckState() override;
    void GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const override;
    void SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) override;

    TFSyncMainCommon& Main() const { return main_; }
    // The option dialog of that class ("TFSmartTracking"); raises when the
    // dialogs were not made or none has that name.
    QWidget* OptionDialog(const char* Name) const;

    // ---- Seams the run and the main window fill ----
    // The summary and verify links: run the profile on show (empty: the
    // links do nothing).
    std::function<void()> OnShowSummary, OnVerifyNow;
    // Shows the remote-site window for one side (true: OK). Empty, as long
    // as no remote-site window exists: every call counts as Cancel.
    static std::function<bool(TFSyncFTPModel& Dialog)> ShowRemoteSiteDialog;
    // The Select Items dialog before it runs, for tests to prepare it.
    std::function<void(TFAdvSelectItems& Dialog)> OnSelectItemsDialog;
    // The window is being prepared for its first showing: the ZIP box opens
    // no dialog meanwhile.
    bool Preparing = false;

    // ---- Upper area (tsMain) ----
    QLabel *lbProfileName, *lbLeftPath, *lbRightPath;
    QLineEdit *edProfileName, *edLeftPath, *edRightPath;
    QPushButton *btLeftPath, *btRightPath, *btLeftFTP, *btRightFTP;
    QCheckBox *cbLeftToRight, *cbRightToLeft, *cbSubfolders, *cbSelectBaseFolderItems;
    THotLinkLabel* hlEditList;
    QRadioButton *rbNormalSync, *rbMoveFiles;
    THotLinkLabel* hlMoveSettings;
    QCheckBox* cbCacheDestination;
    THotLinkLabel* hllMorePaths;
    QCheckBox* cbRunUponShutdown;
    THotLinkLabel *hllShowSummary, *hllVerifyNow, *lbDefaults;

    QTabWidget* PageControl2;
    QWidget *tsMasks, *tsModes, *tsFileAccess, *tsFilters, *tsMore, *tsCompare, *tsAdvancedSettings,
        *tsAttended, *tsUnattended, *tsPro;
    // The schedule page (its own widget); the page widget is named tsSchedule.
    TSchedulePage* tsSchedule = nullptr;

    // ---- tsMasks ----
    QLabel *lbFileMasks, *lbExcludeMasks;
    QComboBox *cbFileMasks, *cbExcludeMasks;
    // A link that shows whether folder masks are set.
    QCheckBox* hllFolderMasks;
    QCheckBox* cbRestrictions;

    // ---- tsModes ----
    QCheckBox* cbDetectMoved;
    QRadioButton *cbAdjustOnLeft, *cbAdjustOnRight, *rbAdjustAuto;
    QCheckBox* cbSmartTracking;
    THotLinkLabel* hllSmartTracking;
    QCheckBox *cbExactMirror, *cbWindowsAPI, *cbRecycleOverwrittenFiles, *cbRecycleDeletedFiles,
        *cbMoveDeletedInto, *cbCreateNewFolderEachDay, *cbIncludeTimeInCreatedFolderNames,
        *cbDontReplaceFiles, *cbDontAddFiles, *cbVolumeLabel;

    // ---- tsFileAccess ----
    QCheckBox *cbDatabase, *cbWait, *cbTolerateDisconnections, *cbCheckDestWriteable, *cbRetryFileList,
        *cbRetryProfile;
    QLabel *lbWaitUpTo, *Label9, *lbRetryAfter, *lbSeconds;
    QLineEdit *edWaitMins, *edRetryAfterSeconds;
    QRadioButton *rbRetryOnce, *rbInfiniteRetries;
    TRadioGroup* rgVolumeShadowing;
    THotLinkLabel* hllNetworkConnections;

    // ---- tsFilters ----
    QCheckBox *cbHiddenFiles, *cbHiddenFolders, *cbFilterSizes, *cbFilterTimestamps, *cbDateiDatum,
        *cbTimeFilterFolders, *cbNeedArchiveFlags, *cbClearArchiveFlags, *cbFollowJunctionPoints;
    QLabel *lbSize1, *lbSize2, *Label8, *Label83, *lbTimestamps, *lbTage, *lbStunden, *lbMinuten;
    QLineEdit *edMinSize, *edMaxSize;
    QDateEdit *dtMinDate, *dtMaxDate;
    QComboBox* comboDateiDatum;
    // Edits with their up-down controls: one spin box each, named after the
    // up-down.
    QSpinBox *edDateiTage, *UpDown1, *edDateiStunden, *UpDown2, *edDateiMinuten, *UpDown3;

    // ---- tsMore ----
    QCheckBox *cbEmptyFolders, *cbRemoveEmptyFolders, *cbMultipleVersions, *cbSpeedLimit, *cbFlatRightSide,
        *cbDontScanDest, *cbAlwaysCopy, *cbDontMirrorTimestamps, *cbAutoResume, *cbCopyOnly, *cbExecute,
        *cbSecurityAndShares;
    QLineEdit *edSpeedLimit, *edCopyOnly;
    QLabel *lbSpeedLimit, *lbCopyOnly;

    // ---- tsCompare ----
    QCheckBox *cbIgnore2Secs, *cbIgnore1Hour, *cbIgnoreTimestamp, *cbIgnoreSeconds, *cbBinaryComparison,
        *cbAdjustCase, *cbAttributeComparison, *cbAdjustFolderTimes, *cbVerifyResults;
    QLabel *lbMaxSeconds, *lbMaxSeconds2, *lbExactHour, *lbExactHour2, *Label71;
    QSpinBox *edMaxSeconds, *udMaxSeconds, *edMaxHours, *udExactHour;

    // ---- tsAdvancedSettings ----
    QCheckBox *cbStoreTimeStampsInNameR, *cbUTC, *cbCopyBackupFiles, *cbAlwaysAppend, *cbLargerMeansNewer,
        *cbDoNotDemangle, *cbPartialFileUpdating, *cbUseRemoteMD5Service, *cbPartialFastMode,
        *cbCheckExistenceDuringCopying, *cbOverrideEmail, *cbAlternateDataStreams;
    THotLinkLabel* hllRunAsUser;

    // ---- tsAttended ----
    QCheckBox *cbWarnReadOnly, *cbWarnNewer, *cbWarnLarger, *cbWarnDeletions, *cbWarnMoving,
        *cbWarnDeletingFolder, *cbWarnDeleting, *cbWarnDeletingFolderPerc;
    QLineEdit *edWarnDeleting, *edWarnDeletingFolderPerc;
    QLabel *lbWarnDeleting, *lbWarnDeleting2, *lbWarnDeletingFolderPerc, *lbWarnDeletingFolderPerc2;

    // ---- tsUnattended ----
    QRadioButton *cbUnattended, *cbUA_WhenScheduled;
    QCheckBox *cbUA_OverwriteReadOnly, *cbUA_OverwriteLarger, *cbUA_OverwriteNewer, *cbUA_DeleteFiles,
        *cbUnattendedSpecialWarnings;
    QLineEdit* edMaxDelete;
    QLabel* lbMaxDelete;

    // ---- tsPro ----
    QCheckBox *cbUseZIPPackages, *cbZipDirectlyToDest, *cbCompressIndividually, *cbUnzipAll, *cbEncryption,
        *cbDecryptR2L;
    THotLinkLabel* HotLinkLabel5;
    QRadioButton *rbDES, *rbAES, *rbZIPPassword;
    QLabel *lbEncryptionPassword, *lbConfirm;
    QLineEdit *edEncryptionPassword, *edConfirm;

    // ---- Handlers ----
    // Directions and mode.
    void cbRightToLeftClick();
    void rbNormalSyncClick();
    void rbMoveFilesClick();
    // Moved files and SmartTracking.
    void cbDetectMovedClick();
    void cbAdjustOnLeftClick();
    void cbAdjustOnRightClick();
    void rbAdjustAutoClick();
    void cbExactMirrorClick();
    void cbSmartTrackingMouseUp();
    void cbMoveDeletedIntoClick();
    void cbCreateNewFolderEachDayClick();
    void cbVolumeLabelChange();
    // Enable-only rules.
    void cbWaitClick();
    void cbDatabaseClick();
    void cbRetryAfterChange();
    void cbFilterSizesChange();
    void cbFilterTimestampsChange();
    void cbDateiDatumClick();
    void cbSpeedLimitChange();
    void cbCopyOnlyClick();
    void cbIgnore1HourClick();
    void cbIgnore2SecsClick();
    void cbStoreTimeStampsInNameRClick();
    void cbPartialFileUpdatingClick();
    void cbWarnDeletingClick();
    void cbWarnDeletingFolderPercClick();
    void cbUA_DeleteFilesClick();
    void cbEncryptionClick();
    // ZIP page.
    void cbUseZIPPackagesClick();
    void cbCompressIndividuallyClick();
    void EditZipPackageSettings(bool FromCheckBox);
    // Boxes and links that open a dialog.
    void hllFolderMasksClick();
    void cbRestrictionsClick();
    void cbMultipleVersionsClick();
    void cbSecurityAndSharesClick();
    void cbExecuteClick();
    void cbCacheDestinationClick();
    void cbOverrideEmailClick();
    void cbAlternateDataStreamsClick();
    void hlMoveSettingsClick();
    void hllMorePathsClick();
    void hllNetworkConnectionsClick();
    void hllRunAsUserClick();
    void hllShowSummaryClick();
    void hllVerifyNowClick();
    // Subfolders and item selection.
    void cbSelectBaseFolderItemsChange();
    void hlEditListClick();
    void cbSubfoldersClick();
    // 1 OK, 2 Cancel or refused.
    int SelectItems(bool Silent);
    // Base paths.
    // A leading "~" of the user's own home becomes the home folder when the
    // field is left.
    void basePathExit(bool Left);
    // False, after saying so, while a base path names no folder by itself
    // (a relative one): it is not saved that way.
    bool CheckBasePaths();
    void btLeftPathClick();
    void btRightPathClick();
    void btLeftFTPClick();
    void btRightFTPClick();

private:
    void buildUpperArea();
    void buildMasks();
    void buildModes();
    void buildFileAccess();
    void buildFilters();
    void buildMore();
    void buildCompare();
    void buildAdvanced();
    void buildSchedule();
    void buildAttended();
    void buildUnattended();
    void buildPro();
    void connectHandlers();

    QWidget& control(const char* Name) const;
    // The moved-file side follows the copy direction.
    void sideFollowsDirection();
    void browseBasePath(bool Left);
    void editRemoteSite(bool Left);
    // Unchecks the window's and the cache dialog's cache box.
    void uncheckCacheDestination();
    // Runs a dialog of the main form modally; true for OK.
    bool execDialog(const char* Name);

    TFSyncMainCommon& main_;
    TProfileFormHeld held_;
};

namespace ProfilePages {

// The subfolder box S and the selection box T follow the base-folder
// selection; EditList is enabled while T is not unchecked.
void SetSubfolderCheckState(TProfileFormHeld& Held, QCheckBox& S, QCheckBox& T, QWidget* EditList);

} // namespace ProfilePages
