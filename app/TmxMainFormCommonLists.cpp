// The profile lists of the main form: the scheduler's grid and table, filled
// in one pass over the stored profiles.
#include "app/ProfileGrid.h"
#include "app/SyncCommunication.h"
#include "app/SyncScheduler.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <cmath>

namespace {

// TDateTime values are counted in days here, so a span in seconds is a multiple of this fraction:
// ten seconds are about 0.000116.
constexpr double OneSecond = 1.0 / 86400.0;
const char Sep = '\x01';

// The marker is compared for exact equality, so a next run that stands for waiting must reach this
// point unchanged. Any other value becomes date and time, joined by the Sep byte.
QByteArray nextRunText(TDateTime T) {
    if (T == ServicePipeRecords::NetworkWaitMarker) return QByteArrayLiteral("Warte auf Netzwerk");
    return Krutils::FormatShortDate(T).toUtf8() + Sep + SyncProfileBaseClass::longTimeText(T).toUtf8();
}

QByteArray stripped(const QString& Path) {
    return SyncProfileBaseClass::StripUrlCredentials(Path).toUtf8();
}

} // namespace

// The params object carries the caller's choices into the enumeration and its results back out:
// RowCounter trims the grid afterwards, and SchedProfiles replaces the scheduler's rows.
void TFSyncMainCommon::RefreshProfileList(const QByteArray& SelectName, bool FillGrid,
                                          bool KeepSchedulerTimes, TDateTime Now, bool FillOverview) {
    TProfileCallbackParams params;
    params.SelectName = SelectName;
    params.FillGrid = FillGrid;
    params.FillOverview = FillOverview;
    params.EnumerationTime = Now;
    params.KeepSchedulerTimes = KeepSchedulerTimes;
    ListRefreshing = true;
    RiskyExactMirrorListed = false;
    SpecialWarningsListed = false;
    // The names that show a next run are collected before the grid is set up again and column 0 is
    // rewritten. AddProfileToGrid needs them to keep an overdue profile timed. Row 0 is left out.
    if (FillGrid && ProfileGrid) {
        for (int row = 1; row < ProfileGrid->RowCount(); ++row)
            if (!ProfileGrid->Cell(0, row).isEmpty())
                params.TimedNames << QString::fromUtf8(ProfileGrid->Cell(1, row));
        ProfileGrid->Setup();
    }
    ShutdownProfileNames.clear();
    if (!ServiceProgram) ProfileNameList.clear();
    EnumerateStoredProfiles(params);
    // AddProfileToGrid only ever enlarges the grid, so rows left over from a longer list are cut
    // off here.
    if (FillGrid && ProfileGrid && params.RowCounter < ProfileGrid->RowCount())
        ProfileGrid->SetRowCount(params.RowCounter);
    // The old rows must stay in place until the enumeration is over, because AddProfileToGrid
    // looks profiles up in them and holds a pointer into them.
    if (FillGrid && Scheduler) Scheduler->Rows = params.SchedProfiles;
    if (FillGrid && ProfileGrid) ProfileGrid->Visible = true;
    // Next runs worked out anew were written into the store.
    if (FillGrid && !TmxMainFormCommon::SettingsReadOnly.load()) SyncProfileBaseClass::FlushIniFile();
    if (FillGrid) SyncCommunication::SendScheduledProfiles();
    ListRefreshing = false;
}

// Loads one stored profile, settles its next run and, if it is to be listed, adds one grid row and
// one scheduler record. A record that does not parse adds neither. A profile dropped because of
// OnlyScheduledProfiles may already have had its new next run saved.
void TFSyncMainCommon::AddProfileToGrid(const QByteArray& Name, const QByteArray& OptionRecord,
                                        TProfileCallbackParams& Params) {
    tProfile profile(this, Name);
    Krutils::ReadSetting("rep_" + profile.ProfileKey(), "Reports", profile.LastResult);
    if (!profile.ParseOptionRecord(OptionRecord)) return;
    if (profile.SpecialWarningsLevel()) SpecialWarningsListed = true;

    const TDateTime t = Params.EnumerationTime;
    const TDateTime ten = 10 * OneSecond;
    const ServicePipeRecords::TSchedProfileRecord* known = nullptr;
    if (Params.KeepSchedulerTimes && Scheduler) {
        const std::int32_t at = Scheduler->FindRow(Name);
        if (at >= 0) known = &Scheduler->Rows[at];
    }
    // A known next run of 0 counts as unknown, and the time is then worked out from the stored
    // profile.
    if (known && known->NextRun != 0) {
        profile.NextRun = known->NextRun;
    } else if (profile.Scheduled) {
        TDateTime next = 0;
        // The stored time stays only if it passes every test: still ahead (or a missed job that
        // may run now), not before the last start, and within the allowed times. Simplified
        // scheduling without hours also limits how far ahead it may lie: with RepeatMinutes at 30,
        // a stored run 45 minutes away is beyond 30 minutes plus ten seconds and is worked out
        // anew.
        const bool keepStored =
            (profile.NextRun > t + ten || (profile.IsRunTimeAllowed(t, next) && profile.HandleMissedJobs)) &&
            (!profile.LaunchWasMissed(profile.NextRun) || profile.NextRun <= t + ten) &&
            profile.NextRun >= profile.LastStart && profile.IsRunTimeAllowed(profile.NextRun, next) &&
            (!profile.SimplifiedScheduling || profile.RepeatHours != 0 ||
             t + ten + (profile.RepeatMinutes + profile.RepeatSeconds / 60.0) / 60.0 / 24.0 >=
                 profile.NextRun);
        if (keepStored) {
            profile.ApplyRandomDelay();
        } else {
            bool missed = false;
            profile.FindNextProfileTime(profile.NextRun, false, missed, false, 0);
            // At 10:00:40 the sum passes one full minute and gives 10:01:00; at 10:00:50 it passes
            // two and gives 10:02:00.
            if (missed && profile.HandleMissedJobs) {
                // The start of the minute that begins 15 to 75 seconds from now.
                profile.NextRun = std::trunc(t * 1440 + 1.25) / 1440;
                if (!profile.IsRunTimeAllowed(profile.NextRun, next)) {
                    profile.NextRun = t + ten;
                    profile.AlignToScheduleTime(profile.NextRun, true, t + ten);
                }
            }
            // Saving the new time lets a later pass keep it. With read-only settings it stays in
            // memory only.
            if (!TmxMainFormCommon::SettingsReadOnly.load())
                Krutils::WriteSetting("opt_" + profile.ProfileKey(), profile.BuildOptionRecord(true),
                                      "Profiles");
        }
    }

    // An overdue profile remains timed if it handles missed jobs or, with kept scheduler times, if
    // its row showed a time before this refresh.
    bool timed = profile.Scheduled && (profile.NextRun >= t || profile.HandleMissedJobs);
    if (!timed && Params.KeepSchedulerTimes && profile.Scheduled &&
        Params.TimedNames.contains(QString::fromUtf8(Name)))
        timed = true;
    if (!timed && OnlyScheduledProfiles) return;

    Params.RowCounter += 1;
    const int row = Params.RowCounter - 1;
    if (ProfileGrid && ProfileGrid->RowCount() < Params.RowCounter)
        ProfileGrid->SetRowCount(Params.RowCounter);
    ServicePipeRecords::TSchedProfileRecord element;
    if (timed) {
        if (ProfileGrid) ProfileGrid->SetCell(0, row, nextRunText(profile.NextRun));
        if (profile.IsRiskyExactMirror(true)) RiskyExactMirrorListed = true;
        element.NextRun = profile.NextRun;
    } else {
        if (ProfileGrid) ProfileGrid->SetCell(0, row, QByteArray());
        element.NextRun = 0;
    }
    // The rows go to the clients of the service channel: no credentials.
    element.Name = Name;
    element.LeftPath = stripped(profile.LeftPath);
    element.RightPath = stripped(profile.RightPath);
    element.LastStart = profile.LastStart;
    // A stored "läuft" is not passed on as a status; whether a run is going on comes from the
    // known record's Running.
    if (profile.LastResult != "läuft") element.Status = profile.LastResult;

    // This must be read before the name is written below. It tells that the row showed another
    // profile until now, whose status and action cells would otherwise remain.
    const bool changed = !ProfileGrid || ProfileGrid->Cell(1, row) != Name;
    if (ProfileGrid) {
        ProfileGrid->SetCell(1, row, Name);
        ProfileGrid->SetCell(2, row, "L: " + element.LeftPath + Sep + "R: " + element.RightPath);
    }
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    // A status less than five minutes old outlives the refresh: one set at 10:00 is taken over at
    // 10:04, but not at 10:06, when the stored last result is shown instead.
    if (known && now - known->StatusTime < 300 * OneSecond) {
        element.Status = known->Status;
        element.StatusTime = known->StatusTime;
        element.Running = known->Running;
        if (ProfileGrid) {
            ProfileGrid->SetCell(3, row, element.Status);
            if (SeparateProcesses > 0 && element.Running)
                ProfileGrid->SetCell(4, row, "[b]Abbruch");
            else if (changed)
                ProfileGrid->SetCell(4, row, QByteArray());
        }
    } else if (ProfileGrid) {
        if (profile.LastStart != 0 && profile.LastResult != "läuft")
            ProfileGrid->SetCell(3, row,
                                 SyncProfileBaseClass::dateTimeText(profile.LastStart).toUtf8() + Sep +
                                     profile.LastResult);
        else if (changed)
            ProfileGrid->SetCell(3, row, QByteArray());
        if (changed) ProfileGrid->SetCell(4, row, QByteArray());
    }
    Params.SchedProfiles << element;
    // RefreshProfileList does not reset this flag, so after the first remote path no further
    // profile is tested.
    if (!AnyRemoteProfile &&
        (Krutils::IsRemoteURL(profile.LeftPath) || Krutils::IsRemoteURL(profile.RightPath)))
        AnyRemoteProfile = true;
}
