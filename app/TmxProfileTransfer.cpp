// The profile's transfers with the profile editing pages and their option
// dialogs: TakeSettingsFromMainForm (pages -> profile), ShowInMainForm
// (profile -> pages) and the last-run labels. Controls are reached by the
// names the pages give them; a dialog's control carries its dialog's class
// in front ("TFSmartTracking.rgDateConflicts").
#include "app/ProfilePagesAccess.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <cmath>

using SyncProfileBaseClass::dateTimeText;

namespace {

// TDateTime counts in days, so a second is this fraction of 1.
constexpr double OneSecond = 1.0 / 86400.0;
// Last-run dates up to 9 May 2003 count as unknown.
constexpr double KnownDate = 37750.0;
// 64 times 1024 to the third power, handed to ParseSizeText along with the text of the upper size
// limit.
constexpr std::int64_t DefaultMaxSize = 68719476736LL;
// 5 times 1024 times 1024. It also replaces package sizes below the minimum that takeSecondStage()
// accepts.
constexpr std::int64_t DefaultZipSize = 5242880;
// The caption of cbVolumeLabel holds the label after this prefix.
const QString VolumeLabelPrefix = QStringLiteral("Datenträger rechts: ");
// This caption does not carry the prefix, so cutting the prefix length off it would yield a piece
// of the sentence. That is why the label is read from the caption while the box is checked and is
// empty otherwise.
const QString VolumeLabelOffCaption = QStringLiteral("Datenträgerbezeichnung rechts überprüfen");

// Decimal integer; an empty or malformed text gives Default.
int numberOr(const QString& Text, int Default) {
    bool ok = false;
    // A number too large for int fails as well, so "99999999999" gives Default just as "12x" does.
    // Negative numbers pass; callers that need a range check it themselves.
    const int v = Text.trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

QString decimal(std::int64_t V) {
    return QString::number(V);
}

// Leading blanks, NUL, CR, LF and TAB and trailing blanks and NUL go: what
// a paste into the path field brings along.
QString trimPath(const QString& Path) {
    qsizetype b = 0, e = Path.size();
    const auto leading = [](QChar c) {
        return c == u' ' || c == u'\0' || c == u'\r' || c == u'\n' || c == u'\t';
    };
    // Both loops stop where b meets e, so a text of blanks alone comes back empty. Blanks inside
    // the path stay.
    while (b < e && leading(Path.at(b)))
        ++b;
    while (e > b && (Path.at(e - 1) == u' ' || Path.at(e - 1) == u'\0'))
        --e;
    return Path.mid(b, e - b);
}

double wholeDays(TDateTime T) {
    // Rounds down, not towards zero, so that timeOfDay() lies between 0 and 1 for negative values
    // too: -1.25 splits into -2 and 0.75.
    return std::floor(T);
}

double timeOfDay(TDateTime T) {
    return T - std::floor(T);
}

// Date part of Date plus time part of Time. A moment on a whole second is
// computed as the stored records decode it (seconds / 86400), so that it
// encodes back to the same characters.
TDateTime joinDateAndTime(TDateTime Date, TDateTime Time) {
    const double day = wholeDays(Date);
    // The time is rounded to milliseconds first, which removes the noise of the floating point
    // fraction. Noon, 0.5, becomes 43200000 and takes the whole-second path. A time within half a
    // millisecond of midnight rounds up to 86400000 and so lands on the next day.
    const std::int64_t ms = std::llround(timeOfDay(Time) * 86400000.0);
    if (ms % 1000 == 0) return (day * 86400.0 + double(ms / 1000)) / 86400.0;
    return day + double(ms) / 86400000.0;
}

// The versions folder must stay one folder name below the side's folder.
QString cleanVersionsFolder(const QString& Text) {
    // The text is cut to 255 characters and trimmed, then invalid characters are replaced, and
    // VersionsFolderName() drops what is left of ":", "\" and "/". If nothing remains, the name
    // "Older" stands in, so the profile does not get an empty folder name here.
    const QString name =
        tProfile::VersionsFolderName(Krutils::ReplaceInvalidFileNameChars(Text.left(255).trimmed()));
    return name.isEmpty() ? QStringLiteral("Older") : name;
}

// The read-only HTTP back-end unless the side names a WebDAV or HTTP one.
void fixHttpProtocol(const QString& Path, TInternetProtocolSettings& Protocol) {
    if (!Path.toUpper().contains(QLatin1String("HTTP://"))) return;
    if (Protocol.Protocol != TInternetProtocolSettings::WebDav1 &&
        Protocol.Protocol != TInternetProtocolSettings::WebDav2 &&
        Protocol.Protocol != TInternetProtocolSettings::Http)
        Protocol.Protocol = TInternetProtocolSettings::Http;
}

// One of two or three radio buttons: Qt cannot uncheck the checked button
// of an exclusive group, so the one to be selected is checked instead.
void select(TProfilePagesAccess& P, const char* Chosen) {
    P.SetChecked(Chosen, true);
}

// "SmartTracking" dialog choices as the profile stores them.
int dateConflictsFromIndex(int Index, int Current) {
    // The first entry of the list stands for 5, the others for their position less one. With no
    // entry selected the profile keeps Current. ShowSmartTrackingSettings() holds the reverse
    // table, so a change here needs one there.
    switch (Index) {
    case 0:
        return 5;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return Current;
    }
}

} // namespace

QString tProfile::VersionsFolderName(const QString& Name) {
    // Works on its own copy and removes every occurrence: "C:\Old" becomes "COld". The result may
    // be empty, and the caller decides what that means.
    QString name = Name;
    name.remove(QLatin1Char(':'));
    name.remove(QLatin1Char('\\'));
    name.remove(QLatin1Char('/'));
    return name;
}

TProfilePagesAccess* tProfile::profilePages() const {
    // Widgets live on the application's thread: a run on another thread
    // (which may ask to show its profile again) leaves them alone.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to compare with, and the main form's pages
    // are returned as they are. Callers take null as "no pages" and must ask before each transfer.
    if (app && QThread::currentThread() != app->thread()) return nullptr;
    return MainForm ? MainForm->ProfilePages : nullptr;
}

void tProfile::logShowing(const char* What) const {
    if (!SyncProfileBaseClass::TimerLogOpen()) return;
    // The entry begins with its line break instead of ending with one. What is put straight
    // between time and profile name, so it has to bring its own blanks on both sides.
    SyncProfileBaseClass::AppendTimerLog("\r\n" + dateTimeText(SyncProfileBaseClass::CurrentTime()).toUtf8() +
                                         What + ProfileName.toUtf8() +
                                         ", NextRun:" + dateTimeText(NextRun).toUtf8());
}

// ---- SmartTracking ----

void tProfile::TakeSmartTrackingSettings(TProfilePagesAccess& P, const char* LeftButton,
                                         bool SmartTrackingOn) {
    // One box drives all three fields; they are set together so that they cannot differ after a
    // take.
    SmartTracking = SmartTrackingCopy1 = SmartTrackingCopy2 = SmartTrackingOn;
    // The present value goes in as the fallback, so a list without a selection changes nothing.
    BothChangedMode =
        std::uint8_t(dateConflictsFromIndex(P.ItemIndex("TFSmartTracking.rgDateConflicts"), BothChangedMode));
    // Positions 0, 1 and 2 are stored as 3, 0 and 2. The show puts a stored 1 on the same entry as
    // 2, so a profile with 1 comes back from the dialog with 2.
    switch (P.ItemIndex("TFSmartTracking.rbDeletions")) {
    case 0:
        DeletionMode = 3;
        break;
    case 1:
        DeletionMode = 0;
        break;
    case 2:
        DeletionMode = 2;
        break;
    default:
        break;
    }
    // Positions 0 to 3 are stored as 4, 2, 1 and 0. A stored 3 is shown on the same entry as 4 and
    // comes back as 4. Without a selection the old value stays.
    switch (P.ItemIndex("TFSmartTracking.rbNewMovedFiles")) {
    case 0:
        MovedFileMode = 4;
        break;
    case 1:
        MovedFileMode = 2;
        break;
    case 2:
        MovedFileMode = 1;
        break;
    case 3:
        MovedFileMode = 0;
        break;
    default:
        break;
    }
    // The boxes say where a database is kept and the fields say where it is not, hence the
    // negation.
    DatabaseNotOnLeft = !P.Checked("TFSmartTracking.cbDBLeft");
    DatabaseNotOnRight = !P.Checked("TFSmartTracking.cbDBRight");
    DatabaseNotInProgramFolder = !P.Checked("TFSmartTracking.cbDBProgramFolder");
    BothNewConflict = P.Checked("TFSmartTracking.cbBothNewConflict");
    BothNewCheckArchiveAndTime = P.Checked("TFSmartTracking.cbBothNewConflictCheckArchiveFlagAndTimestamp");
    MaxBothNewPercent = numberOr(P.Text("TFSmartTracking.edMaxBothNewPercentage"), 1);
    // A value out of range falls back to 1 and is not clamped: 150 gives 1, not 100. An unreadable
    // text gives 1 as well.
    if (MaxBothNewPercent < 0 || MaxBothNewPercent > 100) MaxBothNewPercent = 1;
    DetectUnchangedLeft = P.Checked("TFSmartTracking.cbDetectUnchangedLeft");
    DetectUnchangedRight = P.Checked("TFSmartTracking.cbDetectUnchangedRight");
    // Without SmartTracking the same setting holds the side on which moved
    // files are adjusted.
    if (!SmartTrackingOn) MovedFileMode = P.Checked(LeftButton) ? 1 : 0;
}

void tProfile::ShowSmartTrackingSettings(TProfilePagesAccess& P, const char* LeftButton,
                                         std::int32_t& MovedFilesSide, const char* AutoButton,
                                         const char* RightButton) {
    if (!SmartTracking) {
        // The side is read before MovedFileMode is cleared on the next line. Anything but 1 counts
        // as the right side.
        MovedFilesSide = MovedFileMode == 1 ? 1 : 2;
        MovedFileMode = 0;
    }
    // The reverse of dateConflictsFromIndex(). A stored number outside the table leaves the list
    // as it stands.
    switch (BothChangedMode) {
    case 0:
        P.SetItemIndex("TFSmartTracking.rgDateConflicts", 1);
        break;
    case 1:
        P.SetItemIndex("TFSmartTracking.rgDateConflicts", 2);
        break;
    case 2:
        P.SetItemIndex("TFSmartTracking.rgDateConflicts", 3);
        break;
    case 3:
        P.SetItemIndex("TFSmartTracking.rgDateConflicts", 4);
        break;
    case 5:
        P.SetItemIndex("TFSmartTracking.rgDateConflicts", 0);
        break;
    default:
        break;
    }
    // Both 1 and 2 select the last entry; the dialog has no entry of its own for 1.
    switch (DeletionMode) {
    case 0:
        P.SetItemIndex("TFSmartTracking.rbDeletions", 1);
        break;
    case 1:
    case 2:
        P.SetItemIndex("TFSmartTracking.rbDeletions", 2);
        break;
    case 3:
        P.SetItemIndex("TFSmartTracking.rbDeletions", 0);
        break;
    default:
        break;
    }
    if (SmartTracking) {
        // The dialog's list and the side buttons on the page show the same setting, so both are
        // set here. Mode 2 selects a button where the caller has one for it; modes 3 and 4 leave
        // the buttons alone.
        switch (MovedFileMode) {
        case 0:
            P.SetItemIndex("TFSmartTracking.rbNewMovedFiles", 3);
            select(P, RightButton);
            break;
        case 1:
            P.SetItemIndex("TFSmartTracking.rbNewMovedFiles", 2);
            select(P, LeftButton);
            break;
        case 2:
            P.SetItemIndex("TFSmartTracking.rbNewMovedFiles", 1);
            if (AutoButton) select(P, AutoButton);
            break;
        case 3:
        case 4:
            P.SetItemIndex("TFSmartTracking.rbNewMovedFiles", 0);
            break;
        default:
            break;
        }
        MovedFilesSide = 3;
    } else {
        P.SetItemIndex("TFSmartTracking.rbNewMovedFiles", 1);
        // The side buttons show the side the take reads back.
        select(P, MovedFilesSide == 1 ? LeftButton : RightButton);
    }
    // Negated like the take, so that a show followed by a take gives the same values.
    P.SetChecked("TFSmartTracking.cbDBLeft", !DatabaseNotOnLeft);
    P.SetChecked("TFSmartTracking.cbDBRight", !DatabaseNotOnRight);
    P.SetChecked("TFSmartTracking.cbDBProgramFolder", true);
    P.SetChecked("TFSmartTracking.cbBothNewConflict", BothNewConflict);
    P.SetChecked("TFSmartTracking.cbBothNewConflictCheckArchiveFlagAndTimestamp", BothNewCheckArchiveAndTime);
    P.SetText("TFSmartTracking.edMaxBothNewPercentage", decimal(MaxBothNewPercent));
    P.SetChecked("TFSmartTracking.cbDetectUnchangedLeft", DetectUnchangedLeft);
    P.SetChecked("TFSmartTracking.cbDetectUnchangedRight", DetectUnchangedRight);
}

// ---- Last run ----

void tProfile::ShowLastRunInfo() {
    TProfilePagesAccess* pages = profilePages();
    if (!pages) return;
    TProfilePagesAccess& P = *pages;
    TProfileFormHeld& held = P.Held();
    // The threshold decides between a date and "nie". An older LastStart is also held as 0, and a
    // later take then writes that 0 into the profile.
    const bool runKnown = LastStart > KnownDate;
    if (runKnown) {
        P.SetText("lbLastRun", QStringLiteral("Letzter Start: ") + dateTimeText(LastStart));
        held.LastRunTime = LastStart;
        P.SetText("lbLastRunResult", QString::fromUtf8(LastResult));
    } else {
        P.SetText("lbLastRun", QStringLiteral("Letzter Start: nie"));
        P.SetText("lbLastRunResult", QString());
        held.LastRunTime = 0;
    }
    // Held without the threshold test: the label may be empty while the stored time still travels
    // back with the next take.
    held.LastSuccessTime = LastSuccess;
    // The two times are compared as shown text. If the last start was also the last success the
    // label stays empty, since it would repeat the line above; differences finer than the text do
    // not count.
    const QString success = dateTimeText(LastSuccess);
    P.SetText("lbLastSuccess", LastSuccess > KnownDate && success != dateTimeText(LastStart)
                                   ? QStringLiteral("Letzter Erfolg: ") + success
                                   : QString());
    if (!P.OptionDialogsExist()) return;
    // With the refresh off the edits get a usable proposal: every 10 runs, 9 of them left. Nothing
    // is written to the profile in this case.
    if (RefreshCacheEvery <= 0) {
        P.SetText("TFCacheDestination.edRefreshCacheEvery", QStringLiteral("10"));
        P.SetText("TFCacheDestination.edRefreshCountdown", QStringLiteral("9"));
        return;
    }
    P.SetText("TFCacheDestination.edRefreshCacheEvery", decimal(RefreshCacheEvery));
    // A countdown at or beyond the interval would give a negative number of runs below, so it
    // starts again at 0. With an interval of 10 and a countdown of 3, the label shows 6;
    // takeSecondStage() turns that 6 back into 3.
    if (RefreshCountdown >= RefreshCacheEvery) RefreshCountdown = 0;
    // The runs left before the next full re-read.
    P.SetText("TFCacheDestination.edRefreshCountdown", decimal(RefreshCacheEvery - RefreshCountdown - 1));
}

// ---- Pages -> profile ----

void tProfile::TakeSettingsFromMainForm() {
    TProfilePagesAccess* pages = profilePages();
    if (!pages) return;
    TProfilePagesAccess& P = *pages;
    TProfileFormHeld& held = P.Held();

    // Name and paths.
    ProfileName = P.Text("edProfileName");
    // The edit shows the path without its credentials, which are held apart. They are joined again
    // here; taking the edit's text alone would lose them.
    LeftPath = SyncProfileBaseClass::JoinUrlCredentials(trimPath(P.Text("edLeftPath")), held.LeftCredentials);
    RightPath =
        SyncProfileBaseClass::JoinUrlCredentials(trimPath(P.Text("edRightPath")), held.RightCredentials);
    FileMasks = P.Text("cbFileMasks");
    ExcludeMasks = P.Text("cbExcludeMasks");

    // Comparison.
    IgnoreSmallTimeDifferences = P.Checked("cbIgnore2Secs");
    IgnoreExactHourDifferences = P.Checked("cbIgnore1Hour");
    IgnoreTimestamp = P.Checked("cbIgnoreTimestamp");
    IgnoreSeconds = P.Checked("cbIgnoreSeconds");

    // Basic schedule.
    Scheduled = P.Checked("cbScheduled");
    RepeatSchedule = P.Checked("cbRepeat");
    RepeatMonthly = P.Checked("cbMonthly");
    HandleMissedJobs = P.Checked("cbHandleMissedJobs");
    // Date and time come from two pickers, each of which carries a full moment. The helper uses
    // the day of the first and the time of the second.
    NextRun = joinDateAndTime(P.DateTime("pickDate"), P.DateTime("pickTime"));
    ScheduleStart = NextRun;
    // An empty or unreadable interval counts as 0. The edits of the Basic page mirror these ones;
    // the values are read here alone.
    RepeatDays = numberOr(P.Text("edDays"), 0);
    RepeatHours = numberOr(P.Text("edHours"), 0);
    RepeatMinutes = numberOr(P.Text("edMinutes"), 0);
    RepeatSeconds = numberOr(P.Text("edSecs"), 0);
    SimplifiedScheduling = P.Checked("cbUseSimplified");
    // There is no separate field for the box: 0 minutes means no random delay, and showSchedule()
    // checks the box for any other number.
    RandomDelayMinutes = P.Checked("cbRandomDelay") ? numberOr(P.Text("edRandomDelay"), 0) : 0;

    // Last run.
    LastResult = P.Text("lbLastRunResult").toUtf8();
    // The times come from the held values, since the labels show them as text with a caption in
    // front. The result line has no held value and is read from its label.
    LastStart = held.LastRunTime;
    LastSuccess = held.LastSuccessTime;

    // File access.
    DatabaseSafe = P.Checked("cbDatabase");
    // The class name is needed: tProfile has a method WaitForFileAccess, which hides the setting
    // of the same name in the base class.
    tSyncProfileBase::WaitForFileAccess = P.Checked("cbWait");
    TolerateDisconnections = P.Checked("cbTolerateDisconnections");
    WaitMinutes = numberOr(P.Text("edWaitMins"), 10);

    // Subfolders (grey counts as on), unattended mode, directions, moved
    // files, selection.
    IncludeSubfolders = P.CheckState("cbSubfolders") != 0;
    Unattended = P.Checked("cbUnattended");
    LeftToRight = P.Checked("cbLeftToRight");
    RightToLeft = P.Checked("cbRightToLeft");
    DetectMoved = P.Checked("cbDetectMoved");
    SelectBaseFolderItems = P.Checked("cbSelectBaseFolderItems");
    // The selection is taken whether or not its box is checked, so switching the box off for a
    // while does not lose it.
    BaseFolderItems = held.BaseFolderSelection;

    ExactMirror = P.Checked("cbExactMirror");
    CreateEmptyFolders = P.Checked("cbEmptyFolders");
    OverwriteReadOnly = P.Checked("cbUA_OverwriteReadOnly");
    OverwriteLarger = P.Checked("cbUA_OverwriteLarger");
    OverwriteNewer = P.Checked("cbUA_OverwriteNewer");
    MayDeleteFiles = P.Checked("cbUA_DeleteFiles");
    RecycleOverwritten = P.Checked("cbRecycleOverwrittenFiles");
    RecycleDeleted = P.Checked("cbRecycleDeletedFiles");
    ProcessHiddenFiles = P.Checked("cbHiddenFiles");
    SearchHiddenFolders = P.Checked("cbHiddenFolders");

    // The second stage builds on fields set above: it reads both paths for the protocol records,
    // and NextRun and HandleMissedJobs for the schedule. It cannot run first.
    if (P.OptionDialogsExist()) takeSecondStage(P);
}

void tProfile::takeHttpOptions(const THtmlOptions& Held) {
    HtmlParseAll = Held.ParseAll;
    HtmlParseLimit = Held.ParseLimit;
    HtmlHeadRequests = Held.HeadRequests;
    HtmlPreciseData = Held.PreciseData;
    HtmlDownloadIndexPages = Held.DownloadIndexPages;
    HtmlPreferLocalCopy = Held.PreferLocalCopy;
    HtmlAssumeLocalFilesExist = Held.AssumeLocalFilesExist;
    HtmlAvoidDynamic = Held.AvoidDynamic;
    // These two choices are stored in one byte each; showHttpOptions() hands them back without a
    // cast.
    HtmlAboveBaseFolder = std::uint8_t(Held.AboveBaseFolder);
    HtmlOtherDomains = std::uint8_t(Held.OtherDomains);
}

void tProfile::showHttpOptions(THtmlOptions& Held) const {
    Held.ParseAll = HtmlParseAll;
    Held.ParseLimit = HtmlParseLimit;
    Held.HeadRequests = HtmlHeadRequests;
    Held.PreciseData = HtmlPreciseData;
    Held.DownloadIndexPages = HtmlDownloadIndexPages;
    Held.PreferLocalCopy = HtmlPreferLocalCopy;
    Held.AssumeLocalFilesExist = HtmlAssumeLocalFilesExist;
    Held.AvoidDynamic = HtmlAvoidDynamic;
    Held.AboveBaseFolder = HtmlAboveBaseFolder;
    Held.OtherDomains = HtmlOtherDomains;
}

void tProfile::takeTimeFilter(TProfilePagesAccess& P) {
    const bool byAge = P.Checked("cbDateiDatum");
    // Either box turns the filter on. If both are checked, the age is evaluated as well, and
    // showTimeFilter() then shows the profile as filtered by age.
    FilterDates = byAge || P.Checked("cbFilterTimestamps");
    MinDate = wholeDays(P.DateTime("dtMinDate"));
    // The last day counts nearly to its end: 0.99999 of a day is about 23:59:59. showTimeFilter()
    // takes the whole days again, so the fraction does not add up over repeated transfers.
    MaxDate = wholeDays(P.DateTime("dtMaxDate")) + 0.99999;
    // Values that set no age limit. showTimeFilter() looks for numbers below 32768 and therefore
    // does not read 365000 as a chosen age.
    AgeLessThanDays = 365000;
    AgeOverDays = 0;
    AgeHours = 0;
    if (byAge) {
        const int days = P.Position("UpDown1");
        // Hours and minutes become one number: 2 hours and 30 minutes give 2.5.
        const double hours = P.Position("UpDown2") + P.Position("UpDown3") / 60.0;
        switch (P.ItemIndex("comboDateiDatum")) {
        case 0:
            AgeLessThanDays = days;
            // The sign carries the direction: negative for "less than", positive for "over". With
            // 0 days it is the one thing that tells showTimeFilter() which entry of the list was
            // chosen.
            AgeHours = -hours;
            break;
        case 1:
            AgeOverDays = days;
            AgeHours = hours;
            break;
        default:
            break;
        }
    }
    ApplyRelativeDateFilter();
    TimeFilterFolders = P.Checked("cbTimeFilterFolders");
}

void tProfile::takeSecondStage(TProfilePagesAccess& P) {
    TProfileFormHeld& held = P.Held();

    // The remaining plain boxes of the pages.
    RunUponShutdown = P.Checked("cbRunUponShutdown");
    NewFolderEachDay = P.Checked("cbCreateNewFolderEachDay");
    DontReplaceFiles = P.Checked("cbDontReplaceFiles");
    DontAddFiles = P.Checked("cbDontAddFiles");
    TimeInCreatedFolderNames = P.Checked("cbIncludeTimeInCreatedFolderNames");
    UseWindowsCopyFunction = P.Checked("cbWindowsAPI");
    CheckDestinationWriteable = P.Checked("cbCheckDestWriteable");
    FollowJunctionPoints = P.Checked("cbFollowJunctionPoints");
    RemoveEmptiedFolders = P.Checked("cbRemoveEmptyFolders");
    FlatRightSide = P.Checked("cbFlatRightSide");
    DontScanDestination = P.Checked("cbDontScanDest");
    AlwaysCopy = P.Checked("cbAlwaysCopy");
    DontMirrorTimestamps = P.Checked("cbDontMirrorTimestamps");
    AutoResume = P.Checked("cbAutoResume");
    UnattendedSpecialWarnings = P.Checked("cbUnattendedSpecialWarnings");

    // Versions.
    MaxVersions = numberOr(P.Text("TFKeepMultipleBackupVersions.edMaxVersions"), 2);
    // The number is read first, because keeping several versions needs at least one: the box is
    // checked, but with 0 in the edit the setting stays off.
    KeepMultipleVersions = P.Checked("cbMultipleVersions") && MaxVersions >= 1;
    UseVersionsFolder = P.Checked("TFKeepMultipleBackupVersions.cbUseVersionsFolder");
    VersionsInOlderSubfolder = P.Checked("TFKeepMultipleBackupVersions.cbOlderSubfolder");
    VersionsOlderTree = P.Checked("TFKeepMultipleBackupVersions.cbOlderTree");
    VersionsFolder = cleanVersionsFolder(P.Text("TFKeepMultipleBackupVersions.edVersionsFolder"));

    // Security and shares.
    if (P.Checked("cbSecurityAndShares")) {
        // Builds one flag from one box of the security dialog: its bit when checked, otherwise 0.
        // The bit numbers must match the masks in showSecondStage().
        const auto bit = [&](const char* Box, int Bit) {
            return P.Checked((QByteArray("TFSecurityAndShares.") + Box).constData()) ? 1 << Bit : 0;
        };
        // Bit 6 is set whenever the main box is checked and has no box of its own. Copying owner
        // and permissions alone gives 1 + 16 + 64 = 81.
        SecurityFlags = bit("cbCopyOwner", 0) | bit("cbCompareOwner", 1) | bit("cbCopyGroup", 2) |
                        bit("cbCompareGroup", 3) | bit("cbCopyPermissions", 4) |
                        bit("cbComparePermissions", 5) | 1 << 6 | bit("cbProcessBaseFolder", 7);
        // The number occupies bits 2 to 4 of SecurityOptions, so it must fit into three bits. A
        // position of 3 is stored as 12; anything above 7 would run into bit 5, which is set
        // below.
        const int deny = std::clamp(P.Position("TFSecurityAndShares.udDENY"), 0, 7);
        SecurityOptions = bit("cbFullProcessing", 0) | bit("cbTranslateSIDs", 1) | deny << 2 | 1 << 5;
        ShareFlags = 1 | bit("cbShares", 1) | bit("cbShareUpdatePaths", 2) |
                     bit("cbShareUpdatePermissions", 3) | bit("cbShareSelectedFoldersOnly", 4) |
                     bit("cbShareTranslatePaths", 5);
        TargetDomain = P.Text("TFSecurityAndShares.edTargetDomain");
    } else {
        // Clearing both flag words switches the feature off. SecurityOptions and TargetDomain keep
        // their values, so the show can still fill the dialog with them.
        SecurityFlags = 0;
        ShareFlags = 0;
    }

    // Volume label: the caption after its prefix.
    RightVolumeLabel =
        P.Checked("cbVolumeLabel") ? P.Text("cbVolumeLabel").mid(VolumeLabelPrefix.size(), 200) : QString();
    // A box that is checked but hidden does not count.
    CacheRightFileList = P.Checked("cbCacheRight") && P.Visible("cbCacheRight");

    // Retries.
    RetryBuildingFileList = P.Checked("cbRetryFileList");
    RetryRunningProfile = P.Checked("cbRetryProfile");
    RetryUntilSuccess = P.Checked("rbInfiniteRetries");
    RetryAfterSeconds = numberOr(P.Text("edRetryAfterSeconds"), 30);

    // Speed limit.
    ObeySpeedLimit = P.Checked("cbSpeedLimit");
    try {
        // Two kinds of bad input end at 1.0: a text that cannot be read throws, and one that reads
        // as infinite or not a number is caught by the test after it. The run gets a finite limit
        // either way.
        SpeedLimit = Krutils::StrToFloatAnySeparator(P.Text("edSpeedLimit").trimmed());
        if (!std::isfinite(SpeedLimit)) SpeedLimit = 1.0;
    } catch (const Exception&) {
        SpeedLimit = 1.0;
    }

    // Sizes.
    FilterSizes = P.Checked("cbFilterSizes");
    MinSize = SyncFileStuff::ParseSizeText(P.Text("edMinSize"), 0);
    MaxSize = SyncFileStuff::ParseSizeText(P.Text("edMaxSize"), DefaultMaxSize);

    takeTimeFilter(P);

    // Attended warnings.
    WarnReadOnly = P.Checked("cbWarnReadOnly");
    WarnNewer = P.Checked("cbWarnNewer");
    WarnLarger = P.Checked("cbWarnLarger");
    WarnDeletions = P.Checked("cbWarnDeletions");
    WarnMoving = P.Checked("cbWarnMoving");
    WarnDeletingFolder = P.Checked("cbWarnDeletingFolder");

    // The rest of the schedule.
    CheckNetwork = P.Checked("cbCheckNetwork");
    UseTimeWindow = P.Checked("cbTimeWindow");
    StopRunningProfiles = P.Checked("cbStopRunningProfiles");
    IgnoreTimeWindowOnWeekends = P.Checked("cbIgnoreTimeWindowOnWeekends");
    // The picker's day is dropped, leaving a fraction of a day. The window has no date of its own,
    // and the show hands the same fraction back.
    TimeWindowStart = timeOfDay(P.DateTime("dtMinTime"));
    TimeWindowEnd = timeOfDay(P.DateTime("dtMaxTime"));
    {
        static const char* const days[] = {"cbMonday", "cbTuesday",  "cbWednesday", "cbThursday",
                                           "cbFriday", "cbSaturday", "cbSunday"};
        // Monday is bit 0 and Sunday bit 6, so Monday to Friday give 31. The order of the names
        // fixes the bits and must be the same as in showScheduleMirrors().
        std::uint8_t bits = 0;
        for (int i = 0; i < 7; ++i)
            if (P.Checked(days[i])) bits |= std::uint8_t(1 << i);
        Weekdays = bits;
    }
    PauseHours = numberOr(P.Text("edPauseHours"), 0);
    PauseMinutes = numberOr(P.Text("edPauseMinutes"), 0);

    // Move mode.
    MoveFilesMode = P.Checked("rbMoveFiles") ? std::uint8_t(1 + P.ItemIndex("TFMoveSettings.rgConflict"))
                                             : std::uint8_t(0);

    // ZIP.
    UseZipPackages = P.Checked("cbUseZIPPackages");
    CompressIndividually = P.Checked("cbCompressIndividually");
    UnzipAll = P.Checked("cbUnzipAll");
    ZipDirectlyToDestination = P.Checked("cbZipDirectlyToDest");
    DecryptRightToLeft = P.Checked("cbDecryptR2L");
    NeedArchiveFlags = P.Checked("cbNeedArchiveFlags");
    ClearArchiveFlags = P.Checked("cbClearArchiveFlags");
    ZipViaRemoteService = held.ZipViaRemoteService;
    // Packages made by the remote service take none of the three naming options, so they are
    // cleared whatever the dialog shows. The value itself is held, as no control on the pages is
    // read for it.
    if (ZipViaRemoteService) {
        ZipNameWithProfile = ZipWithoutTimestamp = ReplaceZipPackages = false;
    } else {
        // The profile's name counts only together with packages, so it is read after
        // UseZipPackages has been set.
        ZipNameWithProfile = P.Checked("TFZIPPackageConfig.cbUseProfileName") && UseZipPackages;
        ZipWithoutTimestamp = !P.Checked("TFZIPPackageConfig.cbTimestampZIPs");
        // Depends on the line before: packages are replaced only where their names carry no
        // timestamp.
        ReplaceZipPackages = ZipWithoutTimestamp && P.Checked("TFZIPPackageConfig.cbReplaceZIPPackages");
    }
    FilesPerPackage = P.Position("TFZIPPackageConfig.UpDown2");
    MaxSizeForPackage =
        SyncFileStuff::ParseSizeText(P.Text("TFZIPPackageConfig.edMaxSizeForPackage"), DefaultZipSize);
    // A size below 100 is not raised to the minimum but replaced by the default of 5242880. The
    // size of whole packages is treated the same way below, with 4096 as its minimum.
    if (MaxSizeForPackage < 100) MaxSizeForPackage = DefaultZipSize;
    MaxPackageSize =
        SyncFileStuff::ParseSizeText(P.Text("TFZIPPackageConfig.edMaxPackageSize"), DefaultZipSize);
    if (MaxPackageSize < 4096) MaxPackageSize = DefaultZipSize;

    // Comparison limits and the rest of the comparison page.
    MaxHourDifference = std::max(P.Position("udExactHour"), 1);
    MaxSecondsDifference = std::max(P.Position("udMaxSeconds"), 1);
    BinaryComparison = P.Checked("cbBinaryComparison") ? 1 : 0;
    AdjustCase = P.Checked("cbAdjustCase");
    AttributeComparison = P.Checked("cbAttributeComparison");
    AdjustFolderTimes = P.Checked("cbAdjustFolderTimes");
    VerifyResults = P.Checked("cbVerifyResults");

    // Advanced.
    StoreTimestampsInNameRight = P.Checked("cbStoreTimeStampsInNameR");
    CopyBackupFiles = P.Checked("cbCopyBackupFiles");
    AlwaysAppend = P.Checked("cbAlwaysAppend");
    LargerMeansNewer = P.Checked("cbLargerMeansNewer");
    DoNotDemangle = P.Checked("cbDoNotDemangle");
    UseUtc = P.Checked("cbUTC");
    PartialUpdating = P.Checked("cbPartialFileUpdating");
    UseRemoteMd5Service = P.Checked("cbUseRemoteMD5Service");
    PartialFastMode = P.Checked("cbPartialFastMode");
    CheckExistenceDuringCopying = P.Checked("cbCheckExistenceDuringCopying");

    // Encryption.
    if (!P.Checked("cbEncryption"))
        EncryptionMethod = 0;
    else if (P.Checked("rbDES"))
        EncryptionMethod = 1;
    else if (P.Checked("rbAES"))
        EncryptionMethod = 2;
    else
        EncryptionMethod = 3;
    // Taken with any method, also with encryption off, so that unchecking the box does not drop
    // it.
    EncryptionPassword = P.Text("edEncryptionPassword");

    MaxDeletePercent = numberOr(P.Text("edMaxDelete"), 90);

    // Protocol records, held whole.
    LeftProtocol = held.LeftProtocol;
    RightProtocol = held.RightProtocol;
    // Runs after the held records were assigned, which would otherwise overwrite the correction.
    // The paths tested were set in the first stage.
    fixHttpProtocol(LeftPath, LeftProtocol);
    fixHttpProtocol(RightPath, RightProtocol);

    // Held values.
    MoveDeletedFiles = P.Checked("cbMoveDeletedInto");
    DeletedFilesFolderLeft = held.DeletedFilesFolderLeft;
    DeletedFilesFolderRight = held.DeletedFilesFolderRight;
    const bool execute = P.Checked("cbExecute");
    // Both commands depend on one box. Unchecking it empties them in the profile, while the held
    // texts stay for as long as the pages show this profile.
    ExecuteBefore = execute ? held.ExecuteBefore : QString();
    ExecuteAfter = execute ? held.ExecuteAfter : QString();
    IntermediateRightPath = held.IntermediateRightPath;
    RunOptionFlag1736 = held.ContinueAfterInterimIncomplete;
    FolderMasks = held.FolderMasks;
    // Derived from the masks at every take, so the flag cannot disagree with the text.
    HasFolderMasks = !FolderMasks.isEmpty();
    FolderMasksWholeTree = held.FolderMaskOption1;
    FolderMasksWithSubfolders = held.FolderMaskOption2;
    const bool restrict = P.Checked("cbRestrictions");
    // With the box off, text and both directions are cleared together. The show treats a text
    // without a direction as no restriction at all.
    Restrictions = restrict ? held.Restrictions : QString();
    RestrictLeftToRight = restrict && held.RestrictOption1;
    RestrictRightToLeft = restrict && held.RestrictOption2;
    RunAsUser = held.RunAsUser;
    RunAsDomain = held.RunAsDomain;
    RunAsPassword = held.RunAsPassword;
    // There is no box for this: naming a user is what turns it on, and an empty name turns it off.
    RunAsOtherUser = !RunAsUser.isEmpty();
    P.GetConnections(LeftNetworkConnection, RightNetworkConnection);
    LeftDriveKind = held.LeftDriveKind;
    RightDriveKind = held.RightDriveKind;
    SplitResourceForks = P.Checked("TFAlternateDataStreams.cbSplitResourceForks");

    // With SmartTracking off, the left button passed here decides the side for moved files.
    TakeSmartTrackingSettings(P, "cbAdjustOnLeft", P.Checked("cbSmartTracking"));

    // E-mail override: one recipient per line in the dialog, comma-separated
    // in the profile.
    {
        QString recipients = P.Text("TFOverrideEmailSettings.edRecipients").trimmed();
        // The pair has to be replaced before the single characters: "a\r\nb" becomes "a,b", while
        // the other order would leave "a,,b" with an empty recipient.
        recipients.replace(QLatin1String("\r\n"), QLatin1String(","));
        recipients.replace(QLatin1Char('\n'), QLatin1Char(','));
        recipients.replace(QLatin1Char('\r'), QLatin1Char(','));
        EmailRecipients = recipients.toUtf8();
    }
    NoEmail = P.Checked("TFOverrideEmailSettings.cbNoEmail");
    NoLogFiles = P.Checked("TFOverrideEmailSettings.cbNoLogFiles");
    EmailOnlyOnError = P.Checked("TFOverrideEmailSettings.cbOnlyWhenError");
    NoDriveMissingEmail = P.Checked("TFOverrideEmailSettings.cbNoDriveMissingEmail");

    // Volume shadowing: its group is not offered here, its value travels.
    {
        const int index = P.ItemIndex("rgVolumeShadowing");
        // A group without a selection answers with an index outside 0 to 3 and gives 1, so nothing
        // unexpected is cast to a byte.
        VolumeShadowing = std::uint8_t(index >= 0 && index <= 3 ? index : 1);
    }

    // Deletion warnings: an unchecked box keeps the number negated.
    {
        const int files = numberOr(P.Text("edWarnDeleting"), 10);
        // The sign stores the box and the amount stores the number: 25 with the box off becomes
        // -25. Zero has no negative, so an unchecked 0 is stored as -10; kept as 0 it would be
        // shown as checked.
        WarnDeletingFilesLimit = P.Checked("cbWarnDeleting") ? files : files == 0 ? -10 : -files;
        const int percent = numberOr(P.Text("edWarnDeletingFolderPerc"), 40);
        WarnDeletingFolderPercent = P.Checked("cbWarnDeletingFolderPerc") ? percent
                                    : percent == 0                        ? -40
                                                                          : -percent;
    }

    // Destination cache.
    CacheDestination = P.Checked("cbCacheDestination") && P.Enabled("cbCacheDestination");
    DoubleCheckCacheHoles = P.Checked("TFCacheDestination.cbDoubleCheckCacheHoles");
    // Zero stands for "no regular refresh", and both numbers are cleared first so that an
    // unchecked box leaves none behind.
    RefreshCacheEvery = 0;
    RefreshCountdown = 0;
    if (P.Checked("TFCacheDestination.cbRefreshCache")) {
        RefreshCacheEvery = std::clamp(numberOr(P.Text("TFCacheDestination.edRefreshCacheEvery"), 0), 0, 100);
        if (RefreshCacheEvery != 0) {
            const int left = numberOr(P.Text("TFCacheDestination.edRefreshCountdown"), RefreshCacheEvery - 1);
            // The edit counts the runs left, the profile the runs done. With an interval of 10, 9
            // left gives 0 and 6 left gives 3. A number outside 0 to 9 starts the count at 0
            // again.
            RefreshCountdown = left >= 0 && left < RefreshCacheEvery ? RefreshCacheEvery - left - 1 : 0;
        }
    }

    // HTTP options, held.
    takeHttpOptions(held.HttpOptions);

    // Copy only N files.
    CopyOnlyCount = P.Checked("cbCopyOnly") ? std::max(numberOr(P.Text("edCopyOnly"), 0), 0) : 0;

    // A next run that is already due (or nearly) is not started as a missed
    // one: the schedule moves it on.
    if (P.Checked("cbScheduled") && !HandleMissedJobs &&
        NextRun < SyncProfileBaseClass::CurrentTime() + 15 * OneSecond) {
        // The call needs this variable, but nothing here looks at it afterwards; the new time in
        // NextRun is what counts. A run due in ten seconds is moved on, one due in a minute stays.
        bool missed = false;
        FindNextProfileTime(NextRun, false, missed, false, 0);
    }
}

// ---- Profile -> pages ----

void tProfile::showSchedule(TProfilePagesAccess& P) {
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    // The same rule as at the end of takeSecondStage(), applied before the pickers are set, so
    // that they show the moved time and not one that is already past.
    if (Scheduled && !HandleMissedJobs && NextRun < now + 15 * OneSecond) {
        bool missed = false;
        FindNextProfileTime(NextRun, false, missed, false, 0);
    }
    const double today = wholeDays(now);
    const double day = wholeDays(NextRun);
    // A day of 0 means no date was set, and the picker offers today. If the picker refuses the
    // date, the profile itself moves to tomorrow at midnight, so that picker and profile agree.
    if (!P.SetDateTime("pickDate", day != 0 ? day : today)) {
        NextRun = today + 1;
        P.SetDateTime("pickDate", NextRun);
    }
    // Midnight stands in for a time the picker refuses. The time is read from NextRun after a
    // possible change above.
    if (!P.SetDateTime("pickTime", timeOfDay(NextRun))) P.SetDateTime("pickTime", 0);
    P.SetText("edDays", decimal(RepeatDays));
    P.SetText("edHours", decimal(RepeatHours));
    P.SetText("edMinutes", decimal(RepeatMinutes));
    P.SetText("edSecs", decimal(RepeatSeconds));
    P.SetChecked("cbScheduled", Scheduled);
    P.SetChecked("cbRepeat", RepeatSchedule);
    P.SetChecked("cbMonthly", RepeatMonthly);
    P.SetChecked("cbHandleMissedJobs", HandleMissedJobs);
    P.SetChecked("cbRandomDelay", RandomDelayMinutes != 0);
    P.SetText("edRandomDelay", decimal(RandomDelayMinutes));
}

void tProfile::showScheduleMirrors(TProfilePagesAccess& P) {
    // These edits repeat the ones showSchedule() has filled, so that must have run before. The
    // order counts here too, since edMins3 is copied from edMins2.
    P.SetText("edSecs3", P.Text("edSecs"));
    P.SetText("edMins2", P.Text("edMinutes"));
    P.SetText("edMins3", P.Text("edMins2"));
    P.SetDateTime("pickTime2", P.DateTime("pickTime"));
    // Hours are not looked at: the Basic page has none.
    select(P, RepeatDays > 0 || (RepeatMinutes == 0 && RepeatSeconds == 0) ? "rbRunEveryDay" : "rbRunEvery");
    // The simplified page can express two patterns: exactly one day, or less than a day in minutes
    // and seconds without hours. Every 15 minutes fits; every 2 hours or every 2 days does not,
    // and the box is then shown unchecked even if the profile asks for it.
    const bool everyDay = RepeatDays == 1 && RepeatHours == 0 && RepeatMinutes == 0;
    const bool underADay = RepeatDays == 0 && RepeatHours == 0 && (RepeatMinutes != 0 || RepeatSeconds != 0);
    const bool simplified = SimplifiedScheduling && Scheduled && RepeatSchedule && (everyDay || underADay);
    P.SetChecked("cbUseSimplified", simplified);

    P.SetChecked("cbCheckNetwork", CheckNetwork);
    P.SetChecked("cbTimeWindow", UseTimeWindow);
    P.SetChecked("cbStopRunningProfiles", StopRunningProfiles);
    P.SetChecked("cbIgnoreTimeWindowOnWeekends", IgnoreTimeWindowOnWeekends);
    P.SetDateTime("dtMinTime", timeOfDay(TimeWindowStart));
    P.SetDateTime("dtMaxTime", timeOfDay(TimeWindowEnd));
    static const char* const days[] = {"cbMonday", "cbTuesday",  "cbWednesday", "cbThursday",
                                       "cbFriday", "cbSaturday", "cbSunday"};
    // The reverse of the loop in takeSecondStage(): bit 0 is Monday. With 31, Monday to Friday are
    // checked.
    for (int i = 0; i < 7; ++i)
        P.SetChecked(days[i], (Weekdays >> i) & 1);
    P.SetText("edPauseHours", decimal(PauseHours));
    P.SetText("edPauseMinutes", decimal(PauseMinutes));

    // Someone who has the page tsSchedMore open keeps it. Otherwise the page that holds the
    // settings in use comes up: the network check wins, then a schedule the simplified form cannot
    // show, then the basic page.
    if (P.ActivePage("PageControl3") != QLatin1String("tsSchedMore")) {
        const char* page = CheckNetwork                              ? "tsNet"
                           : !simplified && P.Checked("cbScheduled") ? "tsAdvanced"
                                                                     : "tsBasic";
        P.SetActivePage("PageControl3", page);
    }
}

void tProfile::showTimeFilter(TProfilePagesAccess& P) {
    // All of the filter's choices are cleared first, since the branches below only check what
    // applies and would leave marks of the profile shown before.
    P.SetItemIndex("comboDateiDatum", 0);
    P.SetChecked("cbDateiDatum", false);
    P.SetChecked("cbFilterTimestamps", false);
    const double hours = std::fabs(AgeHours);
    // Half a minute is added before rounding down, in step with the minutes below. 1.9999 hours
    // give 2 hours and 0 minutes; without the addition the hours would read 1 and the display
    // would lose an hour.
    P.SetPosition("UpDown2", int(std::floor(hours + 1.0 / 120.0)));
    P.SetPosition("UpDown3", int(std::floor(hours * 60.0 + 0.5)) % 60);
    bool byAge = false;
    if (FilterDates) {
        // An age counts if the days lie below 32768, or if there are 0 days and the hours are
        // negative. So 0 days with -5 shows as less than 5 hours, while the neutral 365000 falls
        // through to the other branches.
        if ((AgeLessThanDays != 0 && AgeLessThanDays < 32768) || (AgeLessThanDays == 0 && AgeHours < 0)) {
            P.SetChecked("cbDateiDatum", true);
            P.SetPosition("UpDown1", AgeLessThanDays);
            P.SetItemIndex("comboDateiDatum", 0);
            byAge = true;
        } else if (AgeOverDays != 0 || AgeHours > 0) {
            P.SetChecked("cbDateiDatum", true);
            P.SetPosition("UpDown1", AgeOverDays);
            P.SetItemIndex("comboDateiDatum", 1);
            byAge = true;
        } else {
            P.SetChecked("cbFilterTimestamps", true);
        }
    }
    // The pickers show the dates also while the filter is off, so that the
    // profile is taken back with the dates it has.
    if (!byAge) {
        // A date the picker refuses is replaced in the profile too, so that the next take reads
        // what is shown. With a filter by age the pickers are left alone.
        if (!P.SetDateTime("dtMinDate", wholeDays(MinDate))) {
            MinDate = 2.0;
            P.SetDateTime("dtMinDate", MinDate);
        }
        if (!P.SetDateTime("dtMaxDate", wholeDays(MaxDate))) {
            MaxDate = SyncProfileBaseClass::FarFutureDate;
            P.SetDateTime("dtMaxDate", MaxDate);
        }
    }
    P.SetChecked("cbTimeFilterFolders", TimeFilterFolders);
}

void tProfile::ShowInMainForm() {
    TProfilePagesAccess* pages = profilePages();
    if (!pages) {
        // The service program has no pages: its profiles are only shown to
        // the timer log, with the next run on the schedule's time of day.
        if (MainForm && MainForm->ServiceProgram) {
            // The name is logged before the alignment, so the line shows the next run as it was
            // stored.
            logShowing(" Showing profile ");
            AlignToScheduleTime(NextRun, false, 0);
        }
        return;
    }
    TProfilePagesAccess& P = *pages;
    TProfileFormHeld& held = P.Held();

    logShowing(" Showing profile ");
    // The next run is aligned before showSchedule() puts it into the pickers.
    AlignToScheduleTime(NextRun, false, 0);
    // Marks the time in which the program, not the user, changes the controls. Each way out of
    // this method has to clear it again.
    held.Updating = true;
    held.ProfileShown = false;

    // Name and paths: the credentials are held apart from the edits.
    P.SetText("edProfileName", ProfileName);
    QString path;
    // The credentials go to the held values and the rest to the edit. The take joins the two
    // again, so both must come from the same path.
    SyncProfileBaseClass::SplitUrlCredentials(trimPath(LeftPath), held.LeftCredentials, path);
    P.SetText("edLeftPath", path);
    SyncProfileBaseClass::SplitUrlCredentials(trimPath(RightPath), held.RightCredentials, path);
    P.SetText("edRightPath", path);
    P.SetText("cbFileMasks", FileMasks);
    P.SetText("cbExcludeMasks", ExcludeMasks);

    P.SetChecked("cbIgnore2Secs", IgnoreSmallTimeDifferences);
    P.SetChecked("cbIgnore1Hour", IgnoreExactHourDifferences);
    P.SetChecked("cbIgnoreTimestamp", IgnoreTimestamp);
    P.SetChecked("cbIgnoreSeconds", IgnoreSeconds);

    showSchedule(P);

    P.SetChecked("cbDatabase", DatabaseSafe);
    P.SetChecked("cbWait", tSyncProfileBase::WaitForFileAccess);
    P.SetChecked("cbTolerateDisconnections", TolerateDisconnections);
    P.SetText("edWaitMins", decimal(WaitMinutes));

    P.SetChecked("cbSubfolders", IncludeSubfolders);
    // The two choices exclude each other, so the one that applies is checked; unchecking the other
    // by itself would have no effect.
    select(P, Unattended ? "cbUnattended" : "cbUA_WhenScheduled");
    P.SetChecked("cbLeftToRight", LeftToRight);
    P.SetChecked("cbRightToLeft", RightToLeft);
    P.SetChecked("cbDetectMoved", DetectMoved);
    // Set before DirectionsClicked(), as are the direction boxes, so that the handler finds the
    // values of this profile and not of the one shown before.
    held.BaseFolderSelection = BaseFolderItems;
    P.SetChecked("cbSelectBaseFolderItems", SelectBaseFolderItems);
    P.DirectionsClicked();
    held.ProfileShown = true;

    P.SetChecked("cbExactMirror", ExactMirror);
    P.SetChecked("cbEmptyFolders", CreateEmptyFolders);
    P.SetChecked("cbUA_OverwriteReadOnly", OverwriteReadOnly);
    P.SetChecked("cbUA_OverwriteLarger", OverwriteLarger);
    P.SetChecked("cbUA_OverwriteNewer", OverwriteNewer);
    P.SetChecked("cbUA_DeleteFiles", MayDeleteFiles);
    P.SetChecked("cbRecycleOverwrittenFiles", RecycleOverwritten);
    P.SetChecked("cbRecycleDeletedFiles", RecycleDeleted);
    P.SetChecked("cbHiddenFiles", ProcessHiddenFiles);
    P.SetChecked("cbHiddenFolders", SearchHiddenFolders);
    P.SetChecked("cbMultipleVersions", KeepMultipleVersions);

    if (!P.OptionDialogsExist()) {
        // Only the first stage; the controls must not stay deaf.
        held.Updating = false;
        return;
    }
    showSecondStage(P);

    // Closing steps.
    P.UpdateOptionControls();
    // Built after the second stage, because showing changes the profile: sizes are read back from
    // the edits and the versions folder is cleaned. Built earlier, the record would differ from
    // what the pages show.
    held.ShownOptionRecord = BuildOptionRecord(false);
    P.UpdateSubfolderCheckState();
    held.Updating = false;
    // The marks are cleared at the very end, after the last control was set, so that filling the
    // pages does not count as an edit by the user.
    held.Modified = false;
    held.ScheduleEdited = false;
    logShowing(" Shown profile ");
}

void tProfile::showSecondStage(TProfilePagesAccess& P) {
    TProfileFormHeld& held = P.Held();

    // The remaining plain boxes of the pages.
    P.SetChecked("cbRunUponShutdown", RunUponShutdown);
    P.SetChecked("cbCreateNewFolderEachDay", NewFolderEachDay);
    P.SetChecked("cbDontReplaceFiles", DontReplaceFiles);
    P.SetChecked("cbDontAddFiles", DontAddFiles);
    P.SetChecked("cbIncludeTimeInCreatedFolderNames", TimeInCreatedFolderNames);
    P.SetChecked("cbWindowsAPI", UseWindowsCopyFunction);
    P.SetChecked("cbCheckDestWriteable", CheckDestinationWriteable);
    P.SetChecked("cbFollowJunctionPoints", FollowJunctionPoints);
    P.SetChecked("cbRemoveEmptyFolders", RemoveEmptiedFolders);
    P.SetChecked("cbFlatRightSide", FlatRightSide);
    P.SetChecked("cbDontScanDest", DontScanDestination);
    P.SetChecked("cbAlwaysCopy", AlwaysCopy);
    P.SetChecked("cbDontMirrorTimestamps", DontMirrorTimestamps);
    P.SetChecked("cbAutoResume", AutoResume);
    P.SetChecked("cbUnattendedSpecialWarnings", UnattendedSpecialWarnings);

    // Versions.
    if (MaxVersions < 1) {
        P.SetText("TFKeepMultipleBackupVersions.edMaxVersions", QStringLiteral("0"));
        P.SetChecked("TFKeepMultipleBackupVersions.cbMultipleVersions", false);
    } else {
        P.SetText("TFKeepMultipleBackupVersions.edMaxVersions", decimal(MaxVersions));
    }
    P.SetChecked("TFKeepMultipleBackupVersions.cbUseVersionsFolder", UseVersionsFolder);
    P.SetChecked("TFKeepMultipleBackupVersions.cbOlderSubfolder", VersionsInOlderSubfolder);
    P.SetChecked("TFKeepMultipleBackupVersions.cbOlderTree", VersionsOlderTree);
    // Called inside the second stage, where the option dialogs exist, so the counters of the
    // destination cache are filled along with the labels.
    ShowLastRunInfo();

    // Security and shares.
    {
        const auto box = [&](const char* Box, bool On) {
            P.SetChecked((QByteArray("TFSecurityAndShares.") + Box).constData(), On);
        };
        // The masks match the bit numbers in takeSecondStage(): bit 7 is 128. Bit 6, bit 5 of the
        // options and bit 0 of the shares have no box and are not shown.
        box("cbCopyOwner", SecurityFlags & 1);
        box("cbCompareOwner", SecurityFlags & 2);
        box("cbCopyGroup", SecurityFlags & 4);
        box("cbCompareGroup", SecurityFlags & 8);
        box("cbCopyPermissions", SecurityFlags & 16);
        box("cbComparePermissions", SecurityFlags & 32);
        box("cbProcessBaseFolder", SecurityFlags & 128);
        box("cbFullProcessing", SecurityOptions & 1);
        box("cbTranslateSIDs", SecurityOptions & 2);
        box("cbShares", ShareFlags & 2);
        box("cbShareUpdatePaths", ShareFlags & 4);
        box("cbShareUpdatePermissions", ShareFlags & 8);
        box("cbShareSelectedFoldersOnly", ShareFlags & 16);
        box("cbShareTranslatePaths", ShareFlags & 32);
        P.SetPosition("TFSecurityAndShares.udDENY", MaxDenyEntries());
        P.SetText("TFSecurityAndShares.edTargetDomain", TargetDomain);
        // The main box has no field of its own. It is worked out from the dialog's boxes, which
        // must be set before this. Comparing alone does not check it; copying or the shares do.
        P.SetChecked("cbSecurityAndShares", P.Checked("TFSecurityAndShares.cbCopyOwner") ||
                                                P.Checked("TFSecurityAndShares.cbCopyGroup") ||
                                                P.Checked("TFSecurityAndShares.cbCopyPermissions") ||
                                                P.Checked("TFSecurityAndShares.cbShares"));
    }

    // Versions folder: cleaned in the profile itself.
    VersionsFolder = VersionsFolderName(VersionsFolder);
    P.SetText("TFKeepMultipleBackupVersions.edVersionsFolder", VersionsFolder);

    // Volume label.
    const bool label = !RightVolumeLabel.isEmpty();
    // An empty label stands for the unchecked box. Caption and check mark change together, because
    // the take reads the label out of the caption.
    P.SetChecked("cbVolumeLabel", label);
    P.SetText("cbVolumeLabel", label ? VolumeLabelPrefix + RightVolumeLabel : VolumeLabelOffCaption);

    P.SetChecked("cbCacheRight", CacheRightFileList);

    // Retries.
    P.SetChecked("cbRetryFileList", RetryBuildingFileList);
    P.SetChecked("cbRetryProfile", RetryRunningProfile);
    select(P, RetryUntilSuccess ? "rbInfiniteRetries" : "rbRetryOnce");
    P.SetText("edRetryAfterSeconds", decimal(RetryAfterSeconds));

    P.SetChecked("cbSpeedLimit", ObeySpeedLimit);
    // Written with the decimal sign of the locale and three places. A limit of 1.23456 is shown as
    // 1.235, and the next take stores that rounded number.
    P.SetText("edSpeedLimit", QLocale().toString(SpeedLimit, 'f', 3));

    // Sizes: the profile keeps exactly what the edits show.
    P.SetChecked("cbFilterSizes", FilterSizes);
    P.SetText("edMinSize", SyncFileStuff::FormatSizeForEdit(MinSize));
    P.SetText("edMaxSize", SyncFileStuff::FormatSizeForEdit(MaxSize));
    // Formatting may round a size, and the value is read back so that a take without any edit
    // gives the same numbers.
    MinSize = SyncFileStuff::ParseSizeText(P.Text("edMinSize"), 0);
    MaxSize = SyncFileStuff::ParseSizeText(P.Text("edMaxSize"), DefaultMaxSize);

    showTimeFilter(P);

    P.SetChecked("cbWarnReadOnly", WarnReadOnly);
    P.SetChecked("cbWarnNewer", WarnNewer);
    P.SetChecked("cbWarnLarger", WarnLarger);
    P.SetChecked("cbWarnDeletions", WarnDeletions);
    P.SetChecked("cbWarnMoving", WarnMoving);
    P.SetChecked("cbWarnDeletingFolder", WarnDeletingFolder);

    showScheduleMirrors(P);

    // Move mode.
    select(P, MoveFilesMode != 0 ? "rbMoveFiles" : "rbNormalSync");
    // The stored mode is the position in the list plus 1, with 0 for a normal synchronization:
    // mode 2 selects position 1. The radio button is set first because this line reads it.
    P.SetItemIndex("TFMoveSettings.rgConflict", P.Checked("rbMoveFiles") ? MoveFilesMode - 1 : 0);

    // ZIP.
    P.SetChecked("cbUseZIPPackages", UseZipPackages);
    P.SetChecked("cbCompressIndividually", CompressIndividually);
    P.SetChecked("cbUnzipAll", UnzipAll);
    P.SetChecked("cbZipDirectlyToDest", ZipDirectlyToDestination);
    P.SetChecked("cbDecryptR2L", DecryptRightToLeft);
    P.SetChecked("cbNeedArchiveFlags", NeedArchiveFlags);
    P.SetChecked("cbClearArchiveFlags", ClearArchiveFlags);
    P.SetPosition("TFZIPPackageConfig.UpDown2", FilesPerPackage);
    P.SetChecked("TFZIPPackageConfig.cbUseProfileName", ZipNameWithProfile);
    P.SetChecked("TFZIPPackageConfig.cbTimestampZIPs", !ZipWithoutTimestamp);
    P.SetChecked("TFZIPPackageConfig.cbReplaceZIPPackages", ReplaceZipPackages);
    P.SetText("TFZIPPackageConfig.edMaxSizeForPackage", SyncFileStuff::FormatSizeForEdit(MaxSizeForPackage));
    P.SetText("TFZIPPackageConfig.edMaxPackageSize", SyncFileStuff::FormatSizeForEdit(MaxPackageSize));
    // Held rather than shown: the take reads this value back and uses it to decide whether the
    // three naming boxes count.
    held.ZipViaRemoteService = ZipViaRemoteService;

    // Comparison limits and the rest of the comparison page.
    P.SetPosition("udExactHour", MaxHourDifference);
    P.SetPosition("udMaxSeconds", MaxSecondsDifference);
    P.SetChecked("cbBinaryComparison", BinaryComparison != 0);
    P.SetChecked("cbAdjustCase", AdjustCase);
    P.SetChecked("cbAttributeComparison", AttributeComparison);
    P.SetChecked("cbAdjustFolderTimes", AdjustFolderTimes);
    P.SetChecked("cbVerifyResults", VerifyResults);

    // Advanced.
    P.SetChecked("cbStoreTimeStampsInNameR", StoreTimestampsInNameRight);
    P.SetChecked("cbCopyBackupFiles", CopyBackupFiles);
    P.SetChecked("cbAlwaysAppend", AlwaysAppend);
    P.SetChecked("cbLargerMeansNewer", LargerMeansNewer);
    P.SetChecked("cbDoNotDemangle", DoNotDemangle);
    P.SetChecked("cbUTC", UseUtc);
    P.SetChecked("cbCheckExistenceDuringCopying", CheckExistenceDuringCopying);

    // Encryption: the three methods are one radio group.
    P.SetChecked("cbEncryption", EncryptionMethod > 0);
    // With encryption off the method is 0 and AES is selected, so the group has a choice ready
    // when the box is checked.
    select(P, EncryptionMethod == 1 ? "rbDES" : EncryptionMethod == 3 ? "rbZIPPassword" : "rbAES");
    // Both edits get the same trimmed text, so that password and confirmation agree without any
    // input. Blanks at the ends are gone after the next take.
    P.SetText("edEncryptionPassword", EncryptionPassword.trimmed());
    P.SetText("edConfirm", EncryptionPassword.trimmed());

    P.SetText("edMaxDelete", decimal(MaxDeletePercent));

    held.LeftProtocol = LeftProtocol;
    held.RightProtocol = RightProtocol;

    // Held values.
    P.SetChecked("cbMoveDeletedInto", MoveDeletedFiles);
    held.DeletedFilesFolderLeft = DeletedFilesFolderLeft;
    // A profile without a folder for the right side uses the left one's. The next take stores that
    // name for the right side as well.
    held.DeletedFilesFolderRight =
        DeletedFilesFolderRight.isEmpty() ? DeletedFilesFolderLeft : DeletedFilesFolderRight;
    held.ExecuteBefore = ExecuteBefore;
    held.ExecuteAfter = ExecuteAfter;
    // The box is derived: one command is enough to check it. The take clears both commands when it
    // is unchecked.
    P.SetChecked("cbExecute", !ExecuteBefore.isEmpty() || !ExecuteAfter.isEmpty());
    held.IntermediateRightPath = IntermediateRightPath;
    held.ContinueAfterInterimIncomplete = RunOptionFlag1736;
    // The star in the link's text tells that further paths are set, since the path itself is not
    // visible on the page.
    P.SetText("hllMorePaths",
              IntermediateRightPath.isEmpty() ? QStringLiteral("(mehr)") : QStringLiteral("(*mehr)"));
    held.FolderMasks = FolderMasks;
    P.SetChecked("hllFolderMasks", !FolderMasks.isEmpty());
    held.FolderMaskOption1 = FolderMasksWholeTree;
    held.FolderMaskOption2 = FolderMasksWithSubfolders;
    // A restriction needs a text and at least one direction. If either is missing, the box is
    // unchecked and the held values are emptied, and the next take clears them in the profile too.
    const bool restrict = !Restrictions.isEmpty() && (RestrictLeftToRight || RestrictRightToLeft);
    P.SetChecked("cbRestrictions", restrict);
    held.Restrictions = restrict ? Restrictions : QString();
    held.RestrictOption1 = restrict && RestrictLeftToRight;
    held.RestrictOption2 = restrict && RestrictRightToLeft;
    held.LeftDriveKind = LeftDriveKind;
    held.RightDriveKind = RightDriveKind;
    P.SetChecked("TFAlternateDataStreams.cbSplitResourceForks", SplitResourceForks);
    P.SetChecked("cbAlternateDataStreams", SplitResourceForks);

    P.SetChecked("cbSmartTracking", SmartTracking);
    // The side goes into a held value, and the page's three buttons are passed by name. The left
    // button is the one the take asks about.
    ShowSmartTrackingSettings(P, "cbAdjustOnLeft", held.MovedFilesSide, "rbAdjustAuto", "cbAdjustOnRight");

    // E-mail override.
    {
        QString recipients = QString::fromUtf8(EmailRecipients).trimmed();
        // The dialog wants one recipient per line; the take turns the lines into commas again. The
        // text is trimmed first, so blanks alone do not check the override box below.
        recipients.replace(QLatin1Char(','), QLatin1Char('\n'));
        P.SetText("TFOverrideEmailSettings.edRecipients", recipients);
        P.SetChecked("TFOverrideEmailSettings.cbNoEmail", NoEmail);
        P.SetChecked("TFOverrideEmailSettings.cbNoLogFiles", NoLogFiles);
        P.SetChecked("TFOverrideEmailSettings.cbOnlyWhenError", EmailOnlyOnError);
        P.SetChecked("TFOverrideEmailSettings.cbNoDriveMissingEmail", NoDriveMissingEmail);
        // This box sums up the dialog: it is checked as soon as one option or one recipient is
        // set.
        P.SetChecked("cbOverrideEmail", NoEmail || NoLogFiles || EmailOnlyOnError || !recipients.isEmpty() ||
                                            NoDriveMissingEmail);
    }

    P.SetChecked("cbPartialFileUpdating", PartialUpdating);
    P.SetChecked("cbUseRemoteMD5Service", UseRemoteMd5Service);
    P.SetChecked("cbPartialFastMode", PartialFastMode);

    held.RunAsUser = RunAsUser;
    held.RunAsDomain = RunAsDomain;
    held.RunAsPassword = RunAsPassword;

    P.SetConnections(LeftNetworkConnection, RightNetworkConnection);

    P.SetItemIndex("rgVolumeShadowing", VolumeShadowing);

    // Deletion warnings: a negative setting is an unchecked box.
    P.SetText("edWarnDeleting", decimal(std::abs(WarnDeletingFilesLimit)));
    P.SetChecked("cbWarnDeleting", WarnDeletingFilesLimit >= 0);
    P.SetText("edWarnDeletingFolderPerc", decimal(std::abs(WarnDeletingFolderPercent)));
    P.SetChecked("cbWarnDeletingFolderPerc", WarnDeletingFolderPercent >= 0);

    // Destination cache (its counters come with ShowLastRunInfo).
    P.SetChecked("cbCacheDestination", CacheDestination);
    // The setting has a box on the page and one in the dialog. Both are set so that they agree;
    // the take reads the one on the page.
    P.SetChecked("TFCacheDestination.cbCacheDestination", CacheDestination);
    P.SetChecked("TFCacheDestination.cbDoubleCheckCacheHoles", DoubleCheckCacheHoles);
    // Uses the same test as ShowLastRunInfo(), where an interval of 0 or less fills in the
    // proposal of 10 and 9.
    P.SetChecked("TFCacheDestination.cbRefreshCache", RefreshCacheEvery > 0);

    // Copy only N files.
    P.SetChecked("cbCopyOnly", CopyOnlyCount > 0);
    P.SetText("edCopyOnly", decimal(CopyOnlyCount));

    // HTTP options.
    showHttpOptions(held.HttpOptions);
}
