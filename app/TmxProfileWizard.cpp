// The profile's transfers with the wizard's steps: TakeSettingsFromWizard
// (steps -> profile) and ShowInWizard (profile -> steps). The wizard shows
// a few settings only; whatever it does not show stays as the profile
// object holds it, so that a stored profile edited in the wizard keeps the
// rest of its settings.
#include "app/TmxProfile.h"
#include "app/WizardPagesAccess.h"
#include "base/Basics.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"

#include <cmath>
#include <cstdint>

namespace {

// A decimal number; anything else gives Default.
int numberOr(const QString& Text, int Default) {
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

// Today's date with the time of day of Time, on whole seconds computed as
// the stored records decode them, so that a saved moment reads back equal.
TDateTime todayAt(TDateTime Time) {
    const double day = std::floor(SyncProfileBaseClass::CurrentTime());
    const std::int64_t ms = std::llround((Time - std::floor(Time)) * 86400000.0);
    if (ms % 1000 == 0) return (day * 86400.0 + double(ms / 1000)) / 86400.0;
    return day + double(ms) / 86400000.0;
}

// A side naming an HTTP address is read by the HTTP back-end unless it
// names a WebDAV one.
void fixHttpProtocol(const QString& Path, TInternetProtocolSettings& Protocol) {
    if (!Path.toUpper().contains(QLatin1String("HTTP://"))) return;
    if (Protocol.Protocol != TInternetProtocolSettings::WebDav1 &&
        Protocol.Protocol != TInternetProtocolSettings::WebDav2 &&
        Protocol.Protocol != TInternetProtocolSettings::Http)
        Protocol.Protocol = TInternetProtocolSettings::Http;
}

} // namespace

void tProfile::TakeSettingsFromWizard(TWizardPagesAccess& W) {
    TProfileFormHeld& held = W.Held();

    // Step 1: folders, with the credentials held apart joined in again.
    LeftPath = SyncProfileBaseClass::JoinUrlCredentials(Basics::TrimWide(W.Text("edWizardLeftPath")),
                                                        held.LeftCredentials);
    RightPath = SyncProfileBaseClass::JoinUrlCredentials(Basics::TrimWide(W.Text("edWizardRightPath")),
                                                         held.RightCredentials);
    takeHttpOptions(held.HttpOptions);
    LeftProtocol = held.LeftProtocol;
    RightProtocol = held.RightProtocol;
    fixHttpProtocol(LeftPath, LeftProtocol);
    fixHttpProtocol(RightPath, RightProtocol);

    // Step 2: directions and subfolders (grey counts as on).
    LeftToRight = W.Checked("cbEasyLeftToRight");
    RightToLeft = W.Checked("cbEasyRightToLeft");
    IncludeSubfolders = W.CheckState("cbEasySubfolders") != 0;
    SelectBaseFolderItems = W.Checked("cbEasySelectFolders");
    BaseFolderItems = held.BaseFolderSelection;

    // Names with time stamps exist only on a remote right side.
    StoreTimestampsInNameRight = W.Checked("cbStoreTimeStampsInNameR") && Krutils::IsRemoteURL(RightPath);

    // Step 3: moved files, SmartTracking, exact mirror.
    DetectMoved = W.Checked("cbEasyDetectMoved");
    const bool smartTracking = W.Checked("cbEasySmartTracking");
    if (W.OptionDialogsExist()) {
        TakeSmartTrackingSettings(W, "cbEasyAdjustOnLeft", smartTracking);
    } else {
        SmartTracking = SmartTrackingCopy1 = SmartTrackingCopy2 = smartTracking;
        if (!smartTracking) MovedFileMode = W.Checked("cbEasyAdjustOnLeft") ? 1 : 0;
    }
    ExactMirror = W.Checked("cbEasyExactMirror");
    MoveDeletedFiles = W.Checked("cbMoveDeletedInto");
    DeletedFilesFolderLeft = held.DeletedFilesFolderLeft;
    DeletedFilesFolderRight = held.DeletedFilesFolderRight;

    // Step 4: masks as typed.
    FileMasks = W.Text("edEasyMasks");
    ExcludeMasks = W.Text("edEasyExclusions");

    // Step 5: the simplified schedule, daily or every N minutes.
    Scheduled = W.Checked("cbEasySchedule");
    RepeatSchedule = true;
    SimplifiedScheduling = Scheduled;
    OverwriteNewer = W.Checked("cbEasyUA_OverwriteNewer");
    MayDeleteFiles = W.Checked("cbEasyUA_DeleteFiles");
    RunUponShutdown = W.Checked("cbEasyRunUponShutdown");
    NextRun = todayAt(W.DateTime("dtEasy"));
    ScheduleStart = NextRun;
    RepeatDays = W.Checked("rbEasyRunDaily") ? 1 : 0;
    RepeatHours = 0;
    RepeatMinutes = W.Checked("rbEasyRunEvery") ? numberOr(W.Text("edEasyMinutes"), 0) : 0;
    RepeatSeconds = 0;

    // Step 6: the name as the wizard checks it.
    ProfileName = SyncProfilePrep::FitProfileName(W.Text("edEasyProfileName"));

    // What every wizard profile does.
    WarnMoving = true;
    OverwriteReadOnly = true;
    OverwriteLarger = true;
    RemoveEmptiedFolders = true;
    IgnoreSmallTimeDifferences = true;
    IgnoreExactHourDifferences = true;
}

void tProfile::ShowInWizard(TWizardPagesAccess& W) {
    TProfileFormHeld& held = W.Held();
    AlignToScheduleTime(NextRun, false, 0);
    held.Updating = true;

    QString path;
    SyncProfileBaseClass::SplitUrlCredentials(Basics::TrimWide(LeftPath), held.LeftCredentials, path);
    W.SetText("edWizardLeftPath", path);
    SyncProfileBaseClass::SplitUrlCredentials(Basics::TrimWide(RightPath), held.RightCredentials, path);
    W.SetText("edWizardRightPath", path);

    W.SetChecked("cbStoreTimeStampsInNameR", StoreTimestampsInNameRight);
    held.LeftProtocol = LeftProtocol;
    held.RightProtocol = RightProtocol;
    showHttpOptions(held.HttpOptions);

    W.SetChecked("cbEasyLeftToRight", LeftToRight);
    W.SetChecked("cbEasyRightToLeft", RightToLeft);
    W.SetCheckState("cbEasySubfolders", IncludeSubfolders ? 1 : 0);
    W.SetChecked("cbEasySelectFolders", SelectBaseFolderItems);
    held.BaseFolderSelection = BaseFolderItems;
    W.SetChecked("cbEasyDetectMoved", DetectMoved);
    W.SetChecked("cbEasySmartTracking", SmartTracking);
    if (W.OptionDialogsExist()) {
        ShowSmartTrackingSettings(W, "cbEasyAdjustOnLeft", held.MovedFilesSide, nullptr,
                                  "cbEasyAdjustOnRight");
    } else if (!SmartTracking) {
        held.MovedFilesSide = MovedFileMode == 1 ? 1 : 2;
        W.SetChecked(held.MovedFilesSide == 1 ? "cbEasyAdjustOnLeft" : "cbEasyAdjustOnRight", true);
    }
    // The side buttons and SmartTracking are one group: selecting the side
    // that SmartTracking adjusts on must not switch SmartTracking off.
    if (SmartTracking) W.SetChecked("cbEasySmartTracking", true);

    W.SetChecked("cbEasyExactMirror", ExactMirror);
    W.SetChecked("cbMoveDeletedInto", MoveDeletedFiles);
    held.DeletedFilesFolderLeft = DeletedFilesFolderLeft;
    held.DeletedFilesFolderRight =
        DeletedFilesFolderRight.isEmpty() ? DeletedFilesFolderLeft : DeletedFilesFolderRight;

    W.SetText("edEasyMasks", FileMasks);
    W.SetText("edEasyExclusions", ExcludeMasks);
    W.SetChecked("cbEasySchedule", Scheduled);
    W.SetChecked("cbEasyUA_OverwriteNewer", OverwriteNewer);
    W.SetChecked("cbEasyUA_DeleteFiles", MayDeleteFiles);
    W.SetChecked("cbEasyRunUponShutdown", RunUponShutdown);

    W.SetDateTime("dtEasy", NextRun);
    W.SetChecked("rbEasyRunDaily", RepeatDays == 1);
    W.SetChecked("rbEasyRunEvery", RepeatMinutes != 0);
    // A schedule without minutes offers ten when the user picks minutes.
    W.SetText("edEasyMinutes", RepeatMinutes != 0 ? QString::number(RepeatMinutes) : QStringLiteral("10"));

    W.SetText("edEasyProfileName", ProfileName);

    W.WizardDependencies();
    held.Updating = false;
}
