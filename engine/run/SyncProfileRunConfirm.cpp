// The confirmations before a protected, larger or newer destination is
// replaced or a file deleted: decided once per run from the profile's
// warnings and unattended permissions, asked per file where a question is
// due, with "none" and "all" remembered for the rest of the run.
#include "base/KrutilsDates.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/InfoChoice.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

namespace {

// The word of each kind in the question and its choices.
const char* const KindWords[5] = {"schreibgeschützt", "größer", "neuer", "zu löschen",
                                  "schreibgeschützt und zu löschen"};

QString timeText(FileTime64 Time) {
    QString text;
    Krutils::FileTimeToText(Time, true, false, text);
    return text;
}

} // namespace

void tSyncProfileRun::InitDeletionPermissions() {
    TDeletionPermissions& p = DeletionPermissions;
    if (IsUnattendedRun()) {
        for (bool& a : p.AnsweredForAll)
            a = true;
        p.Allowed[0] = OverwriteReadOnly;
        p.Allowed[1] = OverwriteLarger;
        p.Allowed[2] = OverwriteNewer;
        p.Allowed[3] = MayDeleteFiles || MoveDeletedFiles;
        p.Allowed[4] = false;
    } else {
        for (bool& a : p.Allowed)
            a = true;
        p.AnsweredForAll[0] = !WarnReadOnly;
        p.AnsweredForAll[1] = !WarnLarger;
        p.AnsweredForAll[2] = !WarnNewer;
        p.AnsweredForAll[3] = !WarnDeletions;
        // A protected file is always asked about before it is deleted.
        p.AnsweredForAll[4] = false;
    }
}

std::int32_t tSyncProfileRun::ConfirmOverwriteOrDelete(std::int32_t Kind, const QString& SourcePath,
                                                       const QString& DestPath, bool DestNamedAsTarget,
                                                       std::int64_t SourceSize, std::int64_t DestSize,
                                                       FileTime64 SourceTime, FileTime64 DestTime) {
    if (Kind < 0 || Kind > 4) return CopyResult::Refused;
    TDeletionPermissions& p = DeletionPermissions;
    if (p.AnsweredForAll[Kind]) return p.Allowed[Kind] ? 0 : CopyResult::Refused;

    const QByteArray word = KindWords[Kind];
    const QByteArray question =
        QByteArray(DestNamedAsTarget ? "Ziel-Datei ist " : "Eine Datei ist ") + word + ".";
    QList<QByteArray> choices;
    if (Kind == 3)
        choices = {"Diese Datei nicht löschen", "Diese Datei löschen", "Keine Dateien löschen",
                   "Alle zu entfernenden Dateien löschen"};
    else
        choices = {"Diese Datei nicht überschreiben", "Diese Datei überschreiben",
                   "Keine " + word + "en Dateien überschreiben", "Alle " + word + "en Dateien überschreiben"};

    SetBusyAnimation(true);
    TFInfoChoice* form = InfoChoice::InfoChoiceForm();
    const std::int32_t answer =
        form->Choose(question, choices,
                     SourcePath.isEmpty() ? QString() : SyncProfileBaseClass::StripUrlCredentials(SourcePath),
                     SyncProfileBaseClass::StripUrlCredentials(DestPath),
                     SourcePath.isEmpty() ? QString() : SyncFileStuff::FormatSizeWithBytes(SourceSize),
                     SyncFileStuff::FormatSizeWithBytes(DestSize),
                     SourcePath.isEmpty() ? QString() : timeText(SourceTime), timeText(DestTime), 1);
    SetBusyAnimation(false);

    // Ticking the box answers "all" and switches this warning off for the
    // profile.
    const bool switchOff = answer == 4 && form->SkipFuture;
    switch (switchOff ? 5 : answer) {
    case 1:
        return CopyResult::Refused;
    case 2:
        return 0;
    case 3:
        p.AnsweredForAll[Kind] = true;
        p.Allowed[Kind] = false;
        return CopyResult::Refused;
    case 4:
        p.AnsweredForAll[Kind] = true;
        p.Allowed[Kind] = true;
        return 0;
    case 5:
        p.AnsweredForAll[Kind] = true;
        p.Allowed[Kind] = true;
        switch (Kind) {
        case 0:
            WarnReadOnly = false;
            break;
        case 1:
            WarnLarger = false;
            break;
        case 2:
            WarnNewer = false;
            break;
        case 3:
            WarnDeletions = false;
            break;
        default:
            break;
        }
        if (OwnerForm && OwnerForm->CurrentProfileName() == ProfileName) ShowInMainForm();
        return 0;
    default:
        AbortFlag = -1;
        return CopyResult::Aborted;
    }
}
