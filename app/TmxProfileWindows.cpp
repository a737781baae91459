// The profile's progress and status operations: with the program's windows
// they drive the copying status window and the tray icon; without them (the
// service, runs without a display) they write to the terminal; in thread
// mode no window is touched, since the run is not on the windows' thread.
#include "app/RunWindows.h"
#include "app/SyncCommunication.h"
#include "app/SyncMultiCom.h"
#include "app/TerminalProgress.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

namespace {

QString sizeText(std::int64_t Size) {
    return SyncFileStuff::FormatSize(false, Size).trimmed();
}

// Two decimals in a field of six, as the progress window shows them.
QString percentText(std::int64_t Done, std::int64_t Total) {
    const double p = Total > 0 ? 100.0 * double(Done) / double(Total) : 0.0;
    return QStringLiteral("%1").arg(p, 6, 'f', 2);
}

QString ofSize(std::int64_t Done, std::int64_t Total) {
    return sizeText(Done) + QStringLiteral(" von ") + sizeText(Total) + QStringLiteral(" (") +
           percentText(Done, Total) + QStringLiteral("%)");
}

bool threadMode() {
    return SyncProfileBaseClass::ThreadMode.load();
}

// A worker ("/P") tells whoever started it how its run goes.
bool coordinationWorker() {
    return SyncProfileBaseClass::WorkerProcess.load();
}

// A bar's position moves only within its range: a size that grew during the
// copy must not push it past the end.
void setBarPositionWithin(TCopyingStatusAccess& W, const char* Bar, std::int64_t Position) {
    if (Position <= W.BarMaximum(Bar)) W.SetBarPosition(Bar, Position);
}

// The tray animation's frame delay while a run is busy.
constexpr int TrayAnimationDelayMs = 500;

} // namespace

// ---- The service's clients ----

ServicePipeRecords::TSyncCommunicationRecord* tProfile::serviceRecord() {
    // Only the service program's main thread touches the record; run
    // threads report over the coordination channel instead.
    if (threadMode()) return nullptr;
    ServicePipeRecords::TSyncCommunicationRecord* rec = SyncCommunication::Record();
    if (!rec) return nullptr;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) return nullptr;
    return rec;
}

// ---- The windows ----

TRunWindowHost* tProfile::windowHost() {
    return threadMode() ? nullptr : RunWindows::Host;
}

TCopyingStatusAccess* tProfile::statusWindow() {
    return windowHost() ? RunWindows::CopyingStatus : nullptr;
}

void tProfile::freeOwnStatusWindow() {
    TCopyingStatusAccess* w = statusWindow();
    // A profile object made only to show or store settings goes while
    // another one runs: that run's window stays.
    if (w && (w->Profile == this || !w->Profile)) {
        w->Active = false;
        RunWindows::FreeCopyingStatus();
    }
}

void tProfile::CreateProgressWindow() {
    ReportEmailSent = false;
    TRunWindowHost* host = windowHost();
    if (!host) return;
    RunWindows::FreeCopyingStatus();
    TCopyingStatusAccess* w = host->CreateCopyingStatus();
    if (!w) return;
    RunWindows::CopyingStatus = w;
    w->Profile = this;
    w->SetVisible("btDatabaseModeOff", false);
    // The user's locale writes the limit ("1,00" in German, "1.00" in C).
    w->SetText("cbSpeedLimit", QStringLiteral("Tempolimit (") + QLocale().toString(SpeedLimit, 'f', 2) +
                                   QStringLiteral(" MB/sec)"));
    w->SetChecked("cbSpeedLimit", ObeySpeedLimit);
    w->SetVisible("pbBytes", false);
    w->SetVisible("lbBytes", false);
    w->SetBarRange("pbFileNumber", 0, PreviewStatistics.ActionCount);
    w->SetBarPosition("pbFileNumber", 0);
    const std::int64_t total = PreviewStatistics.LeftToRightBytes + PreviewStatistics.RightToLeftBytes;
    w->SetBarRange("pbTotalBytes", 0, total > 0 ? total / 1024 : 100);
    w->SetVisible("pbTotalBytes", total > 0);
    w->SetVisible("lbTotalBytes", total > 0);
    w->SetVisible("btDatabaseModeOff", false);
    w->SetVisible("Memo1", false);
    w->SetMemoLines(QStringList());
    // The last message of an earlier run is not this run's.
    if (RunWindows::Results) RunWindows::Results->SetLastMessage(QString());
    w->Active = true;
    if (!IsInteractive()) return;
    w->ShowWindow();
    for (int round = 0; round < 1000 && RunWindows::CopyingStatus == w && !w->WindowShowing(); ++round)
        Progress::CallPumpHook();
}

void tProfile::CloseProgressWindow() {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    w->Active = false;
    w->HideWindow();
    RunWindows::FreeCopyingStatus();
}

// ---- Progress ----

void tProfile::ShowCopying(const QString& Name) {
    if (threadMode()) return;
    LastMessage = "Kopiere " + Name.toUtf8();
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->FitText("lbCopying", QStringLiteral("Kopiere ") + Name);
        w->SetVisible("cbSpeedLimit", true);
        PumpMessages();
    } else if (TTerminalProgress* t = terminal()) {
        t->SetAction(QStringLiteral("Kopiere ") + Name);
    }
}

void tProfile::ShowProgressText(const QString& Text, bool HideDetails) {
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->FitText("lbCopying", Text);
        if (HideDetails)
            for (const char* control : {"lbTime", "lbFileNumber", "pbFileNumber", "cbSpeedLimit"})
                w->SetVisible(control, false);
    }
    LastMessage = Text.toUtf8();
    if (threadMode()) SetProgressLine(1, Text);
    if (serviceRecord())
        SyncCommunication::SendServiceStatus(ServicePipeRecords::StateProgress, LastMessage, QByteArray());
    if (coordinationWorker()) SyncMultiCom::SendWorkerStatus(ProfileName.toUtf8(), LastMessage, true, false);
    if (!statusWindow())
        if (TTerminalProgress* t = terminal()) t->SetAction(Text);
}

void tProfile::ShowMoving(const QString& Name) {
    if (threadMode()) return;
    LastMessage = "Verschiebe " + Name.toUtf8();
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->FitText("lbCopying", QStringLiteral("Verschiebe ") + Name);
        w->SetVisible("cbSpeedLimit", true);
    } else if (TTerminalProgress* t = terminal()) {
        t->SetAction(QStringLiteral("Verschiebe ") + Name);
    }
}

void tProfile::ShowDeleting(bool ShowIt, const QString& Folder, const QString& Name) {
    if (threadMode()) return;
    if (TCopyingStatusAccess* w = statusWindow(); w && ShowIt) {
        w->FitText("lbCopying", QStringLiteral("Löschen ") + Name);
        w->FitText("lbFromDir", Folder);
        w->SetText("lbToDir", QString());
        for (const char* control : {"Label3", "pbBytes", "lbBytes"})
            w->SetVisible(control, false);
        PumpMessages();
    } else if (TTerminalProgress* t = terminal(); t && ShowIt && !w) {
        t->SetAction(QStringLiteral("Löschen ") + Name);
    }
    LastMessage = "Löschen " + Name.toUtf8();
}

void tProfile::SetBusyAnimation(bool On) {
    TRunWindowHost* host = windowHost();
    if (!host) return;
    if (On) {
        host->SetTrayIcon(1);
        host->SetTrayAnimation(true, TrayAnimationDelayMs);
    } else {
        host->SetTrayAnimation(false, TrayAnimationDelayMs);
        host->SetTrayIcon(1);
    }
}

void tProfile::SetTrayBusyState(bool Busy) {
    TRunWindowHost* host = windowHost();
    if (!host) return;
    if (Busy) {
        host->SetTrayIcon(1);
    } else {
        host->SetTrayAnimation(false, TrayAnimationDelayMs);
        host->SetTrayIcon(0);
    }
}

void tProfile::ShowTotalBytesProgress(const tSyncResults& Results, std::int64_t BytesDone) {
    const std::int64_t total = Results.TotalBytes;
    if (ServicePipeRecords::TSyncCommunicationRecord* rec = serviceRecord()) {
        rec->Count = BytesDone;
        rec->Total = total;
        rec->Step = 0;
        SyncCommunication::SendServiceStatus(ServicePipeRecords::StateProgress, QByteArray(), QByteArray());
    }
    if (total > 0 && coordinationWorker())
        SyncMultiCom::SendWorkerStatus(ProfileName.toUtf8(), ofSize(BytesDone, total).toUtf8(), true, false);
    QString text;
    if (total > 0)
        text = ofSize(BytesDone, total);
    else if (BytesDone > 0)
        text = sizeText(BytesDone);
    if (TCopyingStatusAccess* w = statusWindow()) {
        if (!w->Visible("lbTotalBytes")) return;
        w->SetText("lbTotalBytes", text);
        setBarPositionWithin(*w, "pbTotalBytes", BytesDone / 1024);
    } else if (TTerminalProgress* t = terminal()) {
        t->SetBytes(text);
    }
}

void tProfile::ShowFileBytesProgress(std::int64_t BytesDone, std::int64_t FileSize) {
    // The terminal line carries the run's bytes; one file's would only make
    // it flicker.
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    if (FileSize > 0) {
        w->SetText("lbBytes", ofSize(BytesDone, FileSize));
        setBarPositionWithin(*w, "pbBytes", BytesDone / 1000);
    } else {
        w->SetVisible("lbBytes", true);
        w->SetText("lbBytes", sizeText(BytesDone));
    }
}

void tProfile::ShowTimeText(const QByteArray& Text) {
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->SetText("lbTime", QString::fromUtf8(Text));
        w->SetVisible("lbTime", true);
    } else if (TTerminalProgress* t = terminal()) {
        t->SetTime(QString::fromUtf8(Text));
    }
}

void tProfile::RequestAbort() {
    if (threadMode()) return;
    // Without a window the run's own cancel value stands for the window's.
    if (TCopyingStatusAccess* w = statusWindow())
        w->CancelValue.store(-1);
    else
        CancelRequest.store(-1);
}

void tProfile::StartFileProgress(bool ShowBar, bool Pump, std::int64_t FileSize, std::int64_t Started) {
    (void)Started;
    if (threadMode()) return;
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->SetVisible("lbBytes", ShowBar);
        w->SetBarRange("pbBytes", 0, FileSize / 1000);
        w->SetBarPosition("pbBytes", 0);
        w->SetVisible("pbBytes", ShowBar);
        if (ShowBar) w->SetText("lbBytes", sizeText(0) + QStringLiteral(" von ") + sizeText(FileSize));
    }
    if (Pump) PumpMessages();
}

void tProfile::ShowFolders(const QString& SourceFolder, const QString& DestFolder) {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    const QString to = SyncProfileBaseClass::StripUrlCredentials(DestFolder);
    w->FitText("lbFromDir", SyncProfileBaseClass::StripUrlCredentials(SourceFolder));
    w->FitText("lbToDir", to);
    if (!w->Visible("Memo1")) {
        w->SetVisible("Label2", true);
        w->SetVisible("Label3", !w->Text("lbToDir").isEmpty());
    }
}

void tProfile::SetFileNumberPosition(std::int32_t Position) {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    setBarPositionWithin(*w, "pbFileNumber", Position);
    w->SetVisible("pbFileNumber", true);
}

void tProfile::ShowFileNumber(std::int32_t Number) {
    TCopyingStatusAccess* w = statusWindow();
    TTerminalProgress* t = w ? nullptr : terminal();
    if (!w && !t) return;
    // For every copied file: plain appends instead of a pattern's arguments.
    QString text = QStringLiteral("Datei Nr. ");
    text += QString::number(Number);
    text += QLatin1String(" von ");
    text += QString::number(PreviewStatistics.ActionCount);
    if (w) {
        w->SetText("lbFileNumber", text);
        w->SetVisible("lbFileNumber", true);
    } else {
        t->SetFileNumber(text);
    }
}

void tProfile::ShowErrorSummary(const QByteArray& Text) {
    QByteArray line = Text;
    if (!LastMessage.isEmpty()) line += ". Letzte Meldung: " + LastMessage;
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->ShowErrorLine(QString::fromUtf8(line));
        w->SetVisible("lbErrors", true);
    } else if (TTerminalProgress* t = terminal()) {
        t->Message(QString::fromUtf8(line));
    }
}

// ---- Files without access ----

QStringList* tProfile::BeginLockedFilesList() {
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->Profile = this;
        w->SetVisible("GroupBox1", false);
        // The results window lists this run's unprocessed files only.
        if (RunWindows::Results) RunWindows::Results->ClearUnprocessed();
        if (!w->Visible("Memo1")) {
            w->SetVisible("Label2", true);
            w->SetVisible("Label3", true);
            // The engine adds the names straight into the memo.
            return w->MemoLines();
        }
        w->SetVisible("Label2", false);
        w->SetVisible("Label3", false);
    }
    LockedFiles = std::make_unique<QStringList>();
    return LockedFiles.get();
}

void tProfile::SetLockedFilesList(QStringList*& List) {
    TCopyingStatusAccess* w = statusWindow();
    if (w && List && List != w->MemoLines()) {
        w->SetMemoLines(*List);
        if (LockedFiles.get() == List) LockedFiles.reset();
    }
    // Without a window the list stays with the profile until Reset or
    // FreeAll; the memo's own list is the window's.
    List = nullptr;
}

void tProfile::ShowLockedFilesPanel() {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    PumpMessages();
    w->SetVisible("GroupBox1", true);
    w->SetVisible("Label2", false);
    w->SetVisible("Label3", false);
    PumpMessages();
    w->SetVisible("Memo1", true);
    PumpMessages();
}

void tProfile::ShowDatabaseModeButton(bool Visible) {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    PumpMessages();
    w->SetVisible("btDatabaseModeOff", Visible);
    PumpMessages();
    w->SetEnabled("btDatabaseModeOff", Visible);
    PumpMessages();
}

void tProfile::AnnounceRetryWait() {
    if (serviceRecord())
        SyncCommunication::SendServiceStatus(ServicePipeRecords::StateWaitingForAccess, "Warte auf Zugriff",
                                             QByteArray());
}

bool tProfile::WaitForFileAccess(std::int32_t& WaitStart, tSyncResults& Results) {
    TRunWindowHost* host = windowHost();
    // During log-off or shutdown runs nobody can wait for minutes; the
    // service waits its full time.
    const std::int64_t limit =
        host && !InServiceProgram() && host->ShutdownRunsRunning() ? 6 : std::int64_t(WaitMinutes) * 60;
    if (ServicePipeRecords::TSyncCommunicationRecord* rec = serviceRecord()) {
        rec->Step = 0;
        SyncCommunication::SendServiceStatus(ServicePipeRecords::StateWaitingForAccess,
                                             "Warte auf Dateizugriff", QByteArray());
    }
    if (InServiceProgram()) LastMessage = "Warte auf Dateizugriff";
    // Seconds of the run's steady clock: no midnight, no clock change.
    if (WaitStart == NotStartedMarker) {
        AccessWaitOrigin = ClockSeconds();
        WaitStart = 0;
    } else if (ClockSeconds() - AccessWaitOrigin > double(limit)) {
        PumpMessages();
        return false;
    }
    const QString waiting =
        QStringLiteral("Warten auf (exklusiven) Zugriff auf %1 Datei(en)").arg(Results.FilesWaitingForAccess);
    TTerminalProgress* t = nullptr;
    if (TCopyingStatusAccess* w = statusWindow()) {
        w->SetText("lbBytes", waiting);
        w->SetVisible("lbBytes", true);
        PumpMessages();
        w->SetBarRange("pbBytes", 0, limit);
        w->SetVisible("pbBytes", true);
        w->SetBarPosition("pbBytes", 0);
        PumpMessages();
    } else if ((t = terminal())) {
        t->SetAction(waiting);
    }
    for (int round = 0; round < 30; ++round) {
        PumpMessages();
        const std::int64_t waited = std::int64_t(ClockSeconds() - AccessWaitOrigin);
        const QString since = QStringLiteral("Warte seit %1m%2s").arg(waited / 60, 2).arg(waited % 60, 3);
        // The window may have gone in the pump.
        if (TCopyingStatusAccess* w = statusWindow()) {
            setBarPositionWithin(*w, "pbBytes", waited);
            w->SetText("lbCopying", since);
        } else if (t) {
            t->SetTime(since);
        }
        PumpMessages();
        SleepMilliseconds(100);
        PumpMessages();
        if (GetCancelFlag()->load() != 0 || Progress::AbortAll.load()) return false;
    }
    return true;
}

void tProfile::DisableCancelButton() {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return;
    w->SetEnabled("btCancel", false);
    PumpMessages();
}

// ---- Queries ----

bool tProfile::AbortRequested() {
    const TCopyingStatusAccess* w = statusWindow();
    return w && w->CancelValue.load() != 0;
}

std::atomic<std::int32_t>* tProfile::GetCancelFlag() {
    if (TCopyingStatusAccess* w = statusWindow()) return &w->CancelValue;
    return &CancelRequest;
}

bool tProfile::SpeedLimitEnabled() {
    // The user may switch the limit on and off in the window during the run.
    if (const TCopyingStatusAccess* w = statusWindow()) return w->Checked("cbSpeedLimit");
    return ObeySpeedLimit;
}

bool tProfile::IsInteractive() {
    // Without windows nothing can be shown to anyone.
    const TRunWindowHost* host = windowHost();
    return host && !host->ApplicationHidden();
}

ProgressDisplay::tProgressBar* tProfile::TakeFileBytesBar() {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return nullptr;
    w->SetText("lbBytes", QString());
    return w->Bar("pbBytes");
}

ProgressDisplay::tProgressBar* tProfile::ShowZipPackageProgress() {
    TCopyingStatusAccess* w = statusWindow();
    if (!w) return nullptr;
    w->SetVisible("pbCopyingZIPPackage", true);
    w->SetVisible("lbCopyingZIPPackage", true);
    return w->Bar("pbCopyingZIPPackage");
}

TRunLabel* tProfile::GetZipPackageLabel() {
    TCopyingStatusAccess* w = statusWindow();
    return w ? w->Label("lbCopyingZIPPackage") : nullptr;
}

TRunLabel* tProfile::GetCopyingLabel() {
    TCopyingStatusAccess* w = statusWindow();
    return w ? w->Label("lbCopying") : nullptr;
}

TRunLabel* tProfile::GetTransferStatusLabel() {
    // The remote traversers write their transfer status there.
    TCopyingStatusAccess* w = statusWindow();
    return w ? w->Label("lbCopyingZIPPackage") : nullptr;
}

// ---- The special safety confirmation ----

std::int32_t tProfile::ShowSpecialSafetyDialog(const TSafetyDialogContent& Content) {
    // Where nobody could answer, the deletions go without asking, and the
    // run log says so in this program's own form; nothing is then left for
    // the run to confirm.
    if (SpecialSafetyCancelsDeletions()) {
        CancelDeletions();
        if (RunLogOn) LogSpecialSafetyCancel();
        return 1;
    }
    TRunWindowHost* host = windowHost();
    if (!host || SilentMode()) return tSyncProfileRun::ShowSpecialSafetyDialog(Content);
    return host->ShowSpecialSafetyDialog(Content);
}
