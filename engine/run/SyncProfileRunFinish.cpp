// The finishing steps of a run, done once whichever way it ends: the
// command after the run (as its markers allow), the network drives, the
// summary of the run log and the host's status line.
#include "engine/run/SyncProfileRun.h"

#include "base/KrExecAndWait.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

bool tSyncProfileRun::AfterCommandDue(QByteArray& Command) {
    // The markers are looked for within the first three characters; a
    // later one that is present decides alone.
    bool due = true;
    if (Command.left(3).contains('&')) due = !UseTimeWindow || !TimeWindowEnded(false);
    if (const qsizetype at = Command.left(3).indexOf('-'); at >= 0) {
        Command.remove(at, 1);
        due = IsIncomplete();
    }
    if (const qsizetype at = Command.left(3).indexOf("++"); at >= 0) {
        Command.remove(at, 2);
        due = ActionEntered && !IsIncomplete() && LastResult != "Es gab nichts zu tun.";
    }
    if (const qsizetype at = Command.left(3).indexOf('+'); at >= 0) {
        Command.remove(at, 1);
        due = ActionEntered && !IsIncomplete();
    }
    return due;
}

void tSyncProfileRun::DoSomeFinishingThings() {
    if (!StopPath.isEmpty() || FinishingDone) return;
    SetCheckpoint("DoSomeFinishingThings ");
    FinishingDone = true;
    if (!RunStarted) return;
    if (RunStartTime == 0) RunStartTime = StartTime;

    QByteArray command = ExecuteAfter.trimmed().toUtf8();
    if (!command.isEmpty() && AfterCommandDue(command) && !command.trimmed().isEmpty())
        RunProfileCommand(command);

    DisconnectNetworkDrives(LeftNetworkConnection);
    DisconnectNetworkDrives(RightNetworkConnection);
    WriteRunSummary(ActionEntered);
    EndLogonAsUser();

    using namespace SyncProfileBaseClass;
    const QString start = dateTimeText(RunStartTime);
    const QString text = ActionEntered ? start + QLatin1Char('-') + longTimeText(CurrentTime()) + QChar(1) +
                                             QString::fromUtf8(LastResult)
                                       : start + QChar(1) + QStringLiteral("Nicht gestartet");
    ShowStatus(-1, -1, -1, text, 0, 0);
}

void tSyncProfileRun::CloseRunLog() {
    if (RunLogOn && !RunLogPath().trimmed().isEmpty()) CloseRunLogFile();
}
