#pragma once
// What the application sees of the profile editing pages: the option pages
// with their schedule sub-pages and the option dialogs live in ui/main
// (windows), while the profile's transfers between a profile and those
// pages live here. They meet through this interface, implemented by the
// pages widget, and through TProfileFormHeld, the values the window keeps
// for the profile on show beside its controls.
//
// Controls are reached by the names they carry on the pages
// ("cbLeftToRight", "edWaitMins", "rgVolumeShadowing"); a control of an
// option dialog is named with the dialog's class in front
// ("TFSmartTracking.rgDateConflicts"). A name that no control carries is a
// programming fault and raises std::logic_error, so that a misspelt name
// cannot silently drop a setting.
#include "base/BaseTypes.h"
#include "profile/InternetProtocolSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTPDialog.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class TFSyncMainCommon;

// The values the window holds for the profile on show that no control of
// the pages shows, and the window's flags of the profile transfer.
struct TProfileFormHeld {
    // Credentials split off the left and right path ("user:password").
    QByteArray LeftCredentials, RightCredentials;
    TInternetProtocolSettings LeftProtocol{}, RightProtocol{};
    QString DeletedFilesFolderLeft, DeletedFilesFolderRight;
    QString ExecuteBefore, ExecuteAfter;
    QString IntermediateRightPath;
    bool ContinueAfterInterimIncomplete = false;
    QString FolderMasks;
    bool FolderMaskOption1 = false, FolderMaskOption2 = false;
    QString Restrictions;
    bool RestrictOption1 = false, RestrictOption2 = false;
    QString RunAsUser, RunAsDomain, RunAsPassword;
    QString BaseFolderSelection;
    bool ZipViaRemoteService = false;
    THtmlOptions HttpOptions;
    TDateTime LastRunTime = 0, LastSuccessTime = 0;
    // The drive-kind characters of the profile: no control shows them.
    char LeftDriveKind = 0, RightDriveKind = 0;

    // Where moved files are adjusted: 1 left, 2 right, 3 automatic.
    std::int32_t MovedFilesSide = 2;

    // While set, the option controls' handlers return at once.
    bool Updating = false;
    // A profile is on show (the selection dialog may open from its box).
    bool ProfileShown = false;
    // Edited but not saved.
    bool Modified = false;
    // The user changed the next-run date or time.
    bool ScheduleEdited = false;
    // The option record of the profile as shown, for the change test.
    QByteArray ShownOptionRecord;
};

class TProfilePagesAccess {
public:
    virtual ~TProfilePagesAccess() = default;

    // ---- Controls by name ----
    // Check boxes, radio buttons, check-box group boxes: checked or not.
    // A grey (third-state) box counts as checked.
    virtual bool Checked(const char* Control) const = 0;
    virtual void SetChecked(const char* Control, bool On) = 0;
    // Check boxes: 0 unchecked, 1 checked, 2 grey.
    virtual int CheckState(const char* Control) const = 0;
    virtual void SetCheckState(const char* Control, int State) = 0;
    // Edits, combo boxes, memos, labels, links, and the caption of a check
    // box, button or group box.
    virtual QString Text(const char* Control) const = 0;
    virtual void SetText(const char* Control, const QString& Text) = 0;
    // Radio groups and combo boxes; -1 for none.
    virtual int ItemIndex(const char* Control) const = 0;
    virtual void SetItemIndex(const char* Control, int Index) = 0;
    // Up-down controls (spin boxes).
    virtual int Position(const char* Control) const = 0;
    virtual void SetPosition(const char* Control, int Position) = 0;
    // Date and time pickers. SetDateTime answers false, and changes
    // nothing, when the picker cannot show the value.
    virtual TDateTime DateTime(const char* Control) const = 0;
    virtual bool SetDateTime(const char* Control, TDateTime Value) = 0;
    virtual bool Enabled(const char* Control) const = 0;
    virtual bool Visible(const char* Control) const = 0;

    // The active page of a page control ("PageControl3"), by page name.
    virtual QString ActivePage(const char* PageControl) const = 0;
    virtual void SetActivePage(const char* PageControl, const char* Page) = 0;

    // ---- The window beside its controls ----
    virtual TProfileFormHeld& Held() = 0;
    // The option dialogs exist (they are made when the window is first
    // shown); without them a transfer does its first stage only.
    virtual bool OptionDialogsExist() const = 0;
    // The click handler of the direction boxes, once.
    virtual void DirectionsClicked() = 0;
    // Every dependent enabled state, recomputed.
    virtual void UpdateOptionControls() = 0;
    // The subfolder box's state from the selection.
    virtual void UpdateSubfolderCheckState() = 0;
    // The network connections dialog's two connections.
    virtual void GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const = 0;
    virtual void SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) = 0;
};

// The option dialogs of the window, made once by CreateOptionDialogs. The
// windows library defines what they are; the service program has none.
class TOptionDialogSet {
public:
    virtual ~TOptionDialogSet() = default;
};

namespace ProfilePagesAccess {

// Makes the option dialogs for a main form; installed by the windows
// library. Without a factory CreateOptionDialogs makes none.
using TOptionDialogFactory = std::unique_ptr<TOptionDialogSet> (*)(TFSyncMainCommon& Main);
void InstallOptionDialogFactory(TOptionDialogFactory Factory);
TOptionDialogFactory OptionDialogFactory();

} // namespace ProfilePagesAccess
