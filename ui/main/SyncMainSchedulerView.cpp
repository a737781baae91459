// The scheduler page as the view of a scheduler: the window's own, or the
// service's that its channel reports, never both (a state of the other one
// is dropped). Also the page's connection to the service, and the window's
// restore event.
#include "ui/main/SyncMainSchedulerView.h"

#include "app/ProfileGrid.h"
#include "app/ServicePipeRecords.h"
#include "app/ServiceRecordCodec.h"
#include "base/ErrMsgs.h"
#include "profile/SyncFileStuffHelpers.h"
#include "ui/main/DialogControls.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/PowerStringGridView.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace ServicePipeRecords;
using DialogControls::Named;

namespace {

// Only the pair CR LF becomes a blank, "a\r\nb" giving "a b"; a line feed alone stays in the text.
QString oneLine(const QByteArray& Text) {
    return QString::fromUtf8(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

} // namespace

// ---- The window's part ----

void TFSyncMain::buildSchedulerProgress(QBoxLayout* Layout) {
    // The page's status line changes with every state: a screen reader
    // reads what it shows now, not the text it was made with.
    if (lbStatus) lbStatus->setAccessibleName(QString());
    auto* row = new QHBoxLayout;
    pbProfile = Named(new QProgressBar(tsScheduler), "pbProfile", QStringLiteral("Fortschritt"));
    pbProfile->setTextVisible(false);
    lbProgressNumbers = DialogControls::Label(tsScheduler, "lbProgressNumbers", QString());
    lbProgressInfo = DialogControls::Label(tsScheduler, "lbProgressInfo", QString());
    for (QWidget* w : std::initializer_list<QWidget*>{pbProfile, lbProgressNumbers, lbProgressInfo}) {
        w->hide();
        if (w->accessibleName().isEmpty()) w->setAccessibleName(w->objectName());
    }
    // The cancel button is not made here, only placed: it has to exist before this runs.
    row->addWidget(btCancelProfile, 0, Qt::AlignLeft);
    row->addWidget(pbProfile, 1);
    row->addWidget(lbProgressNumbers);
    row->addWidget(lbProgressInfo, 1);
    Layout->addLayout(row);
}

// With Reconnect false a live channel is kept and just asked for a refresh. With true it is
// dropped first, the only way a newly entered computer name takes effect while connected.
void TFSyncMain::ConnectServiceScheduler(bool Reconnect) {
    if (!SchedulerView) return;
    SyncPipeClient::TdmSyncPipe* channel = SchedulerView->Channel();
    // edComputerNameChange and rbRemoteServiceClick set this button bold to mark a choice not yet
    // connected to; the connect takes the mark away.
    if (auto* button = findChild<QPushButton*>(QStringLiteral("btConnect"))) {
        QFont font = button->font();
        font.setBold(false);
        button->setFont(font);
    }
    // What an earlier connection showed of its progress is void now; the next progress state shows
    // the controls again.
    for (QWidget* w : std::initializer_list<QWidget*>{lbProgressInfo, pbProfile, lbProgressNumbers})
        w->hide();
    btCancelProfile->setVisible(WizardMode);
    if (!channel) return;

    // Without the panel's computer choice it is this computer's service.
    QString computer;
    auto* local = findChild<QRadioButton*>(QStringLiteral("rbLocalService"));
    auto* computerName = findChild<QLineEdit*>(QStringLiteral("edComputerName"));
    // "Anderer Computer" with an empty or blank field gives the same empty name as the local
    // choice.
    if (local && !local->isChecked() && computerName) computer = computerName->text().trimmed();

    // The disconnect has to come before the test of Connected() below, or the new name would not
    // be taken over.
    if (Reconnect) {
        CloseServiceManager();
        if (channel->Connected()) channel->Disconnect();
    }
    // The channel cannot change its computer while connected: the one it
    // is connected to stays until a reconnect.
    if (!channel->Connected()) {
        ServiceComputerName = computer;
        // What the service sends is prefixed with its computer's name from
        // the first record on.
        channel->Pipe()->SetServerName(computer);
    }
    // RemoteServiceChosen() reads ServiceComputerName, so the name must be set by now. A channel
    // still connected goes the direct way even to another computer, as no login is needed for it.
    if (channel->Connected() || !RemoteServiceChosen()) {
        ConnectServiceChannel();
    } else {
        // ssh may take seconds to answer, or to fail: the window asks the
        // service's state in a worker and connects once it runs there.
        lbStatus->setText(QStringLiteral("Verbinden..."));
        cbOnlyScheduledProfiles->hide();
        SetupProfileGrid();
        // Leaves the wish to connect in RemoteConnectWanted. ServicePollDone takes it up: it calls
        // ConnectServiceChannel if the service runs, and otherwise writes "Dienst nicht aktiv"
        // over the text set here.
        PollRemoteService(true);
    }
    // Another computer's service keeps its own settings there.
    if (!RemoteServiceChosen()) CheckServiceLocationOnce();
    // Starting a timer that already runs begins its interval anew, so the next poll comes a full
    // second after this connect.
    ServiceCheckTimer.start(1000);
}

// Reached directly for this computer's service or a channel already connected, and from
// ServicePollDone for another computer once its service is known to run.
void TFSyncMain::ConnectServiceChannel() {
    SyncPipeClient::TdmSyncPipe* channel = SchedulerView ? SchedulerView->Channel() : nullptr;
    if (!channel) return;
    const bool remote = RemoteServiceChosen();
    const bool wasConnected = channel->Connected();
    if (!wasConnected) {
        lbStatus->setText(QStringLiteral("Verbinden..."));
        // Painted at once, since the event loop gets no turn between here and the end of the
        // connect.
        lbStatus->repaint();
        // Given again although ConnectServiceScheduler set it: rbInternalSchedulerClick empties
        // the pipe's name and leaves ServiceComputerName as it is.
        channel->Pipe()->SetServerName(ServiceComputerName);
        channel->Connect(1000);
    }
    cbOnlyScheduledProfiles->hide();
    SetupProfileGrid();
    // A busy service sends its table with the state; an idle one reads the
    // profiles again first. Another computer's channel is not made here
    // again: that could hold the window for as long as ssh takes.
    channel->SendToService(channel->Record.at(ServiceRecordCodec::ofsBusy)
                               ? ServiceRecordCodec::cmdRefreshWithTable
                               : ServiceRecordCodec::cmdRefresh,
                           !remote);
    if (wasConnected) return;
    // Told only now: a service that began to listen just after the first
    // attempt was reached by the send, and an idle one's answer need not
    // touch this line, so it would say "not active" for as long as it runs.
    if (channel->Connected()) {
        lbStatus->setText(ServiceComputerName.isEmpty() ? QStringLiteral("Verbunden mit lokalem Dienst")
                                                        : QStringLiteral("Verbunden mit Dienst von  ") +
                                                              channel->Pipe()->ServerName());
    } else if (remote && !channel->Pipe()->LastConnectMessage().isEmpty()) {
        // The reason goes to the panel's label and the error log too; ReportRemoteServiceFailure
        // logs the same text only once while it lasts.
        const QString reason = channel->Pipe()->LastConnectMessage();
        lbStatus->setText(QStringLiteral("Dienst nicht aktiv: ") + reason);
        ReportRemoteServiceFailure(reason);
    } else {
        // No reason is given here for the local service: the panel's poll puts the system's error
        // text into lbServiceStatus.
        lbStatus->setText(QStringLiteral("Dienst nicht aktiv"));
    }
}

void TFSyncMain::ApplicationRestore() {
    BringTopDialogToFront();
}

// Counts in grid rows, where row 0 is the header. -1 means the page does not show the service, 0
// that no current row has been reported yet.
int TFSyncMain::ServiceCurrentRow() const {
    return SchedulerView && !InternalSchedulerChosen() ? SchedulerView->ServiceRow : -1;
}

// ---- The view ----

TSchedulerPageView::TSchedulerPageView(TFSyncMain& Window) : window_(Window) {
    // Attaches once, so the window's scheduler must be made before this object. View belongs to
    // TTmxScheduler, hence the cast; ServicePipe is reached without it.
    if (auto* scheduler = dynamic_cast<TTmxScheduler*>(window_.Scheduler)) scheduler->View = this;
    if (!window_.PipeWorker) {
        channel_ = std::make_unique<SyncPipeClient::TdmSyncPipe>(this);
        // The scheduler only borrows the channel; the destructor has to take the pointer back.
        if (window_.Scheduler) window_.Scheduler->ServicePipe = channel_.get();
    }
}

// The body runs before channel_ is freed, so the scheduler is never left with a dead pointer. The
// comparisons spare a view or channel that has since taken this one's place.
TSchedulerPageView::~TSchedulerPageView() {
    if (auto* scheduler = dynamic_cast<TTmxScheduler*>(window_.Scheduler)) {
        if (scheduler->View == this) scheduler->View = nullptr;
        if (scheduler->ServicePipe == channel_.get()) scheduler->ServicePipe = nullptr;
    }
}

// Null when the window has no child of that name and type, so callers must test the result.
template <class T> T* TSchedulerPageView::panelControl(const char* Name) const {
    return window_.findChild<T*>(QLatin1String(Name));
}

// The name is the pipe's, not the one in the edit field, which may already hold another computer:
// a pipe set to "nas" gives "nas: ".
QString TSchedulerPageView::ServicePrefix() const {
    const QString server = channel_ ? channel_->Pipe()->ServerName() : QString();
    return server.isEmpty() ? QStringLiteral("Lokaler Dienst: ") : server + QStringLiteral(": ");
}

bool TSchedulerPageView::Terminating() {
    return QCoreApplication::closingDown();
}

bool TSchedulerPageView::SchedulerExists() {
    return window_.Scheduler != nullptr;
}

bool TSchedulerPageView::InternalSchedulerChosen() {
    return window_.rbInternalScheduler->isChecked();
}

// The channel's states go to the scheduler instead of being drawn here; ShowSchedulerState is the
// drawing side.
void TSchedulerPageView::NotifySchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                              const QByteArray& StatusText) {
    if (window_.Scheduler) window_.Scheduler->NotifySchedulerState(Local, State, ProfileName, StatusText);
}

void TSchedulerPageView::ReplaceRows(const QList<QByteArray>& Rows) {
    if (!window_.Scheduler) return;
    // Decoded into a list of its own and assigned in one step, so old and new rows never mix; an
    // empty list clears the table.
    tSchedProfilesArray rows;
    for (const QByteArray& data : Rows) {
        TSchedProfileRecord row;
        row.Decode(data);
        rows << row;
    }
    window_.Scheduler->Rows = rows;
}

QByteArray TSchedulerPageView::ShownProfileName() const {
    return window_.CurrentProfile;
}

void TSchedulerPageView::SetSchedulerButtonEnabled(bool On) {
    window_.btScheduler->setEnabled(On);
}

void TSchedulerPageView::ShowWorkerStatus(const QByteArray& ProfileName, const QByteArray& StatusText) {
    if (!window_.clbMultiple) return;
    const QString text = QString::fromUtf8(QByteArray(StatusText).replace('\x01', ' '));
    // Items with children are passed over. The loop does not stop at the first match, so a profile
    // listed several times is updated in each place.
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*window_.clbMultiple))
        if (item->childCount() == 0 && window_.ItemProfileName(item) == ProfileName) item->setText(2, text);
}

// Leaves the cancel button alone: its visibility depends on the state, and the caller decides it.
void TSchedulerPageView::setProgressHidden() {
    window_.pbProfile->hide();
    window_.lbProgressNumbers->hide();
    window_.lbProgressInfo->hide();
}

void TSchedulerPageView::showProgress() {
    TFSyncMain& w = window_;
    // The progress comes with the record that carried the state.
    TSyncCommunicationRecord rec;
    if (!channel_ || !rec.Decode(channel_->Record)) return;
    // A step or a text means there is no share to show yet: one line of text takes the place of
    // bar and numbers.
    if (rec.Step > 0 || !rec.Text1.isEmpty()) {
        w.pbProfile->hide();
        w.lbProgressNumbers->hide();
        w.lbProgressInfo->show();
        w.btCancelProfile->show();
        // The file-list text gives way to the count as soon as there is one: with Count 1200 the
        // line reads "Einlesen ... 1200 Einträge". With Count 0, Step 2 and StepCount 5 it reads
        // "Vorbereitung, Schritt 2 von 5".
        if (!rec.Text1.isEmpty() && rec.Text1 != "Erstellen der Dateiliste")
            w.lbProgressInfo->setText(QString::fromUtf8(rec.Text1));
        else if (rec.Count > 0)
            w.lbProgressInfo->setText(QStringLiteral("Einlesen ... %1 Einträge").arg(rec.Count));
        else
            w.lbProgressInfo->setText(
                QStringLiteral("Vorbereitung, Schritt %1 von %2").arg(rec.Step).arg(rec.StepCount));
        // Only the caption differs: btCancelProfileClick does the same under either one.
        w.btCancelProfile->setText(rec.ProgressKind != 0 ? QStringLiteral("Überspringen")
                                                         : QStringLiteral("Abbrechen"));
        return;
    }
    // Set again because the preparation may have left "Überspringen" on the button.
    w.btCancelProfile->setText(QStringLiteral("Abbrechen"));
    w.btCancelProfile->show();
    w.pbProfile->show();
    w.lbProgressInfo->hide();
    // Without a total there is nothing to divide by, so the bar shows with the value it had.
    if (rec.Total > 0) {
        w.pbProfile->setMaximum(100);
        // A count outside 0 to Total leaves the bar where it is, while the numbers are still
        // written. Count 1 of Total 3 sets the bar to 33 and writes " 33.33", padded to six
        // characters so that it is as wide as "100.00".
        if (rec.Count >= 0 && rec.Count <= rec.Total) w.pbProfile->setValue(int(rec.Count * 100 / rec.Total));
        const QString blank = QStringLiteral(" ");
        w.lbProgressNumbers->setText(
            SyncFileStuff::FormatSizeShort(blank, rec.Count) + QStringLiteral(" von ") +
            SyncFileStuff::FormatSizeShort(blank, rec.Total) + QStringLiteral(" (") +
            QStringLiteral("%1").arg(double(rec.Count) * 100.0 / double(rec.Total), 6, 'f', 2) +
            QStringLiteral("%)"));
        w.lbProgressNumbers->show();
    }
}

// Works in layers: the window's status, then the page's status line from StatusText, then what the
// state itself changes, last the service's current row. A later layer may overwrite an earlier
// one, so their order matters.
void TSchedulerPageView::ShowSchedulerState(bool Local, std::uint8_t State, const QByteArray& ProfileName,
                                            const QByteArray& StatusText) {
    TFSyncMain& w = window_;
    const bool own = w.rbInternalScheduler->isChecked();
    // Only the scheduler the page shows.
    if (Local != own) return;
    const QString name = QString::fromUtf8(ProfileName);
    // Each state other than StateRunning first gets the neutral text; StateStopped and
    // StateStarted call ShowStatus again below with their own.
    if (State == StateRunning && !ProfileName.isEmpty())
        w.ShowStatus(QStringLiteral("Profil wird ausgeführt: ") + name, true, 3);
    else if (State == StateRunning)
        w.ShowStatus(QStringLiteral("Timer läuft"), false, 5);
    else
        w.ShowStatus(QStringLiteral("Tallowmere"), false, 10);

    const QString prefix = own ? QString() : ServicePrefix();
    const bool separate = w.SeparateProcesses > 0;
    const bool hasText = !StatusText.isEmpty();
    // An error's text goes to the group's title and the log, a worker's into its grid row. Other
    // texts land in the status line here, which is why the cases below write their standard text
    // only when hasText is false.
    if (hasText && State != StateError && State != StateWorkerStatus &&
        !(separate && State == StateRunFinished)) {
        w.lbStatus->setText(prefix + oneLine(StatusText));
        // ApplyServiceStatus looks for "Timer ist aus." in the status line and for "Timer an" on
        // the button to decide what to enable. These texts must change in both places together.
        if (StatusText.contains("Timer ist aus.")) w.btScheduler->setText(QStringLiteral("Timer an"));
    }
    auto* stop = panelControl<QPushButton>("btStop");
    switch (State) {
    case StateStopped:
        w.btScheduler->setText(QStringLiteral("Timer an"));
        w.btScheduler->setEnabled(true);
        if (!hasText) w.lbStatus->setText(prefix + QStringLiteral("Timer ist aus."));
        w.gbSchedProfiles->setTitle(QString());
        if (stop) stop->setEnabled(true);
        w.ShowStatus(QStringLiteral("Timer angehalten."), false, 3);
        break;
    case StateStopping:
    case StateStoppedByCommand:
        // Only the window's own scheduler leaves this choice to the user once it stops; for the
        // service it stays locked.
        w.cbOnlyScheduledProfiles->setEnabled(own);
        w.rbInternalScheduler->setEnabled(true);
        w.rbService->setEnabled(true);
        w.lbProgressInfo->clear();
        if (stop) stop->setEnabled(false);
        if (!hasText) w.lbStatus->setText(prefix + QStringLiteral("Timer ist aus."));
        w.btScheduler->setEnabled(false);
        w.Exit1->setEnabled(true);
        if (State == StateStoppedByCommand) {
            w.SetupProfileGrid();
            // Hidden until StateTableReceived brings a table again, or the page changes to the
            // window's own scheduler.
            w.gbSchedProfiles->hide();
            w.gbSchedProfiles->setTitle(QString());
        } else if (w.grdProfiles) {
            w.grdProfiles->viewport()->update();
        }
        break;
    case StateStarted:
        w.ShowStatus(QStringLiteral("Timer läuft"), false, 5);
        // While the window's own timer runs, the page cannot be switched to the service; a running
        // service does not hold the page. StateStopping and StateStoppedByCommand unlock both
        // buttons.
        w.rbInternalScheduler->setEnabled(!own);
        w.rbService->setEnabled(!own);
        w.cbOnlyScheduledProfiles->setEnabled(!own);
        w.btScheduler->setText(QStringLiteral("Timer aus"));
        w.btScheduler->setEnabled(true);
        if (!hasText) w.lbStatus->setText(prefix + QStringLiteral("Timer läuft."));
        break;
    case StateRunning:
        w.btScheduler->setText(QStringLiteral("Timer aus"));
        // Numbers of the profile before must not stand beside the next one; they return with its
        // first progress state.
        setProgressHidden();
        if (hasText) {
            // The text tells the next start.
            w.btScheduler->setEnabled(true);
            w.ShowStatus(prefix + QString::fromUtf8(StatusText), false, 3);
            w.btCancelProfile->setVisible(w.WizardMode);
        } else if (!ProfileName.isEmpty()) {
            w.lbStatus->setText(prefix + QStringLiteral("Profil wird ausgeführt: ") + name);
            // A profile run by the service can be cancelled from here, as the button then sends an
            // abort over the channel. The window's own run offers it only in wizard mode.
            w.btCancelProfile->setVisible(w.WizardMode || !own);
            w.btScheduler->setEnabled(false);
        } else {
            w.lbStatus->setText(prefix + QStringLiteral("Timer läuft."));
            w.btScheduler->setEnabled(true);
            w.btCancelProfile->setVisible(w.WizardMode);
        }
        break;
    case StateTableReceived:
        if (auto* scheduler = dynamic_cast<TTmxScheduler*>(w.Scheduler)) scheduler->UpdateGrid();
        w.gbSchedProfiles->show();
        break;
    case StateProgress:
        // With separate processes the single bar is not used; the current row below is still
        // brought up to date.
        if (separate) break;
        w.btScheduler->setEnabled(false);
        showProgress();
        break;
    case StateWaitingForAccess: {
        TSyncCommunicationRecord rec;
        if (channel_) rec.Decode(channel_->Record);
        w.pbProfile->hide();
        w.lbProgressNumbers->hide();
        w.lbProgressInfo->setText(QString::fromUtf8(rec.Text1));
        w.lbProgressInfo->show();
        w.btCancelProfile->setText(QStringLiteral("Abbrechen"));
        w.btCancelProfile->show();
        break;
    }
    case StateError: {
        const QByteArray line = "SERVICE ERROR: " + StatusText;
        w.gbSchedProfiles->setTitle(QString::fromUtf8(line));
        ErrMsgs::LogErrorLine(line);
        // Leaves before the row update. The title keeps the error until StateStopped or
        // StateStoppedByCommand clears it.
        return;
    }
    case StateWorkerStatus: {
        TSyncCommunicationRecord rec;
        if (!channel_ || !rec.Decode(channel_->Record) || !w.Scheduler || !w.ProfileGrid) break;
        // The row is sought by the record's StopProfileName, not by ProfileName, which here is
        // only the content of column 4.
        const int row = w.Scheduler->FindRow(rec.StopProfileName);
        // FindRow counts from 0 without the header, the grid with it: index 0 is grid row 1, and
        // with RowCount 5 the last index that fits is 3. A negative index writes nothing.
        if (row >= 0 && row + 1 < w.ProfileGrid->RowCount()) {
            w.ProfileGrid->SetCell(3, row + 1, StatusText);
            w.ProfileGrid->SetCell(4, row + 1, ProfileName);
        }
        break;
    }
    default:
        break;
    }
    // The service's current row is the one the page highlights.
    if (!own && channel_ && w.ProfileGrid) {
        TSyncCommunicationRecord rec;
        // CurrentRow already counts as the grid does, so nothing is added. 0 or a row past the end
        // leaves the last highlight standing.
        if (rec.Decode(channel_->Record) && rec.CurrentRow > 0 &&
            rec.CurrentRow < w.ProfileGrid->RowCount()) {
            // Kept for ServiceCurrentRow, which hands it out as long as the page shows the
            // service.
            ServiceRow = rec.CurrentRow;
            w.ProfileGrid->CurrentRow = rec.CurrentRow;
            if (w.grdProfiles) w.grdProfiles->viewport()->update();
        }
    }
}
