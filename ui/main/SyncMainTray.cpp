// The main window's tray icon, status balloons, tips, hints and help.
#include "app/SyncScheduler.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "kit/ListProgress.h"
#include "kit/Progress.h"
#include "platform/Processes.h"
#include "ui/main/CopyingStatus.h"
#include "ui/main/ExecuteBeforeAfter.h"
#include "ui/main/FoldersForDeletedFiles.h"
#include "ui/main/HelpPages.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/KeepMultipleBackupVersions.h"
#include "ui/main/MainSettings.h"
#include "ui/main/SmartTracking.h"
#include "ui/main/SyncMain.h"
#include "ui/main/TrayIcon.h"
#include "ui/main/ZIPPackageConfig.h"
#include "ui/widgets/AdvSelectItems.h"
#include "ui/widgets/ChoiceWindows.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrTipDlg.h"
#include "ui/widgets/ListProgressWindow.h"
#include "ui/widgets/ProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QWindow>

namespace TrayIcon {
TFactory Factory;
} // namespace TrayIcon

namespace {

const QByteArray StopTimerFirst = QByteArrayLiteral(
    "Bitte stoppen Sie zunächst den Timer. Diese Mitteilung muss baldmöglichst bestätigt werden, da sie den "
    "Timer anhält.");
constexpr int BalloonSeconds = 5;

// Menus, tool tips and open modal dialogs are left alone when the program
// hides: hiding a modal dialog would end it with whatever answer it holds.
// Windows that bypass the window manager are not the program's own (the
// tray icon's embedded window on X11 is one: hiding it would take the icon
// away with the program).
bool hideable(const QWidget* W) {
    const Qt::WindowType type = W->windowType();
    return W->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
           !W->isModal() && !W->windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

void pump() {
    QApplication::processEvents();
}

// A window that the window manager placed (or the user moved) has no
// position of its own: shown again after hiding it would be placed afresh.
// Given the place where it stands, it comes back there. (A widget's move to
// where it is does nothing: the window itself takes it.)
void keepPlace(QWidget* W) {
    if (!W || !W->isVisible()) return;
    if (QWindow* window = W->windowHandle()) window->setPosition(window->position());
}

// Raised, not activated: the window the user works in keeps the keyboard.
void toFront(QWidget* W) {
    if (W->isMinimized()) W->showNormal();
    W->raise();
}

// The copying status window as a widget, when it is one.
QWidget* statusWidget() {
    return dynamic_cast<QWidget*>(RunWindows::CopyingStatus);
}

// The window showing Progress (the shared progress object, or the list
// progress object that stands in for it while a list is built).
QWidget* progressWidget(const TFProgress* Progress) {
    if (!Progress) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* pw = qobject_cast<tProgressWindow*>(w); pw && &pw->Progress() == Progress) return pw;
        if (qobject_cast<tListProgressWindow*>(w) && Progress == ListProgress::Current()) return w;
    }
    return nullptr;
}

} // namespace

// ---- The tray icon and its menu ----

void TFSyncMain::createTray() {
    Tray = TrayIcon::Make(this);
    connect(acCancel, &QAction::triggered, this, [this] { acCancelExecute(); });
    // Nothing runs yet that it could stop.
    updateCancelAction();

    // The menu belongs to the application, not to the window: it opens
    // while the window hides in the tray, and assistive tools find it
    // among the application's windows. The window deletes it.
    popTrayIcon = new QMenu;
    popTrayIcon->setObjectName(QStringLiteral("popTrayIcon"));
    popTrayIcon->setAccessibleName(QStringLiteral("Tallowmere"));
    mnStatus = popTrayIcon->addAction(QStringLiteral("Tallowmere"));
    mnStatus->setObjectName(QStringLiteral("mnStatus"));
    popTrayIcon->addSeparator();
    popTrayIcon->addAction(acStartScheduler);
    popTrayIcon->addAction(acStopScheduler);
    popTrayIcon->addAction(acCancel);
    popTrayIcon->addSeparator();
    popTrayIcon->addAction(acStopProfileAndTimer);
    popTrayIcon->addAction(acStopForToday);
    popTrayIcon->addSeparator();
    mnBalloons = popTrayIcon->addMenu(QStringLiteral("Sprechblasen-Infos"));
    mnBalloons->setObjectName(QStringLiteral("mnBalloons"));
    mnBalloons->setAccessibleName(QStringLiteral("Sprechblasen-Infos"));
    auto balloonItem = [this](const char* Name, const QString& Caption, void (TFSyncMain::*Handler)()) {
        QAction* item = mnBalloons->addAction(Caption);
        item->setObjectName(QString::fromLatin1(Name));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
        return item;
    };
    mnFullBalloons = balloonItem("mnFullBalloons", QStringLiteral("alle"), &TFSyncMain::mnFullBalloonsClick);
    mnMediumBalloons =
        balloonItem("mnMediumBalloons", QStringLiteral("mittel"), &TFSyncMain::mnMediumBalloonsClick);
    mnFewBalloons = balloonItem("mnFewBalloons", QStringLiteral("wenige"), &TFSyncMain::mnFewBalloonsClick);
    popTrayIcon->addAction(acRestore);
    popTrayIcon->addAction(acMinimize);
    popTrayIcon->addSeparator();
    // The tray's own exit item asks before marked profiles go unrun.
    Exit3 = new QAction(QStringLiteral("Beenden"), this);
    Exit3->setObjectName(QStringLiteral("Exit3"));
    connect(Exit3, &QAction::triggered, this, [this] { Exit3Click(); });
    popTrayIcon->addAction(Exit3);
    // The level is read with the program settings after the menu was made.
    connect(popTrayIcon, &QMenu::aboutToShow, this, [this] { checkBalloonItems(); });
    checkBalloonItems();

    Tray->SetMenu(popTrayIcon);
    Tray->OnLeftClick = [this] { JvTrayIcon1Click(); };
    connect(acMinimize, &QAction::triggered, this, [this] { acMinimizeExecute(); });
    connect(acRestore, &QAction::triggered, this, [this] { acRestoreExecute(); });
    Krutils::OnBeforeMessageBox = &SyncMain::RestoreMainWindow;

    // Tips.
    elstrTips = new TElStringPool(this);
    elstrTips->Items = HelpPages::Tips();
    Tips = new TKrTipDialog(this);
    Tips->SetStringPool(elstrTips);
    KrTipDlg::WindowCaption = QStringLiteral("Tallowmere Tipp");
    KrTipDlg::HeadingText = QStringLiteral("  Wussten Sie schon ...");
    if (cbShowTips) connect(cbShowTips, &QCheckBox::clicked, this, [this] { cbShowTipsClick(); });

    // Help: the menu's commands with their contexts, the context help on F1,
    // and the contexts of the window's pages.
    const std::pair<const char*, int> helpItems[] = {{"mnIntroduction", 10},
                                                     {"mnHelpProfiles", 100},
                                                     {"mnHelpOverview", 500},
                                                     {"mnHelpScheduler", 1000},
                                                     {"mnHelpOptions", 1500}};
    for (const auto& [name, context] : helpItems)
        if (QAction* item = findChild<QAction*>(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this, context = context] { ShowHelp(context); });
    if (QAction* website = findChild<QAction*>(QStringLiteral("VisitWebsite1"))) {
        connect(website, &QAction::triggered, this, [this] { VisitWebsite1Click(); });
        // The setting may change while the program runs (an import).
        connect(mnHelp, &QMenu::aboutToShow, this, [this] { UpdateWebsiteItem(); });
    }
    acHelp->setShortcut(QKeySequence::HelpContents);
    addAction(acHelp);
    connect(acHelp, &QAction::triggered, this, [this] { acHelpExecute(); });
    const std::pair<QWidget*, int> pageContexts[] = {{tsWizard, 10},    {tsMain, 100},
                                                     {tsMultiple, 500}, {tsScheduler, 1000},
                                                     {tsOptions, 1500}, {tsAbout, 10}};
    for (const auto& [page, context] : pageContexts)
        HelpWindow::SetContext(page, context);
}

QString TFSyncMain::WebsiteAddress() const {
    const QByteArray address = MainSettings::Read("WebsiteURL").trimmed();
    // Only a web page is ever opened from this setting, never a file or
    // another program's scheme.
    return address.startsWith("https://") ? QString::fromUtf8(address) : QString();
}

void TFSyncMain::UpdateWebsiteItem() {
    if (QAction* website = findChild<QAction*>(QStringLiteral("VisitWebsite1")))
        website->setVisible(!WebsiteAddress().isEmpty());
}

void TFSyncMain::VisitWebsite1Click() {
    const QString address = WebsiteAddress();
    if (!address.isEmpty()) OpenWebPage(address);
}

bool TFSyncMain::OpenWebPage(const QString& Url) {
    return platform::openDocument(Url);
}

void TFSyncMain::SetTrayIcon(int Index) {
    if (!Tray || Index < 0 || Index >= Tray->IconCount()) return;
    Tray->SetIcon(Index);
}

void TFSyncMain::SetTrayAnimation(bool On, int DelayMs) {
    if (Tray) Tray->SetAnimated(On, DelayMs);
}

bool TFSyncMain::internalSchedulerRunning() const {
    return Scheduler && Scheduler->SchedulerActive && rbInternalScheduler->isChecked();
}

// ---- Status ----

void TFSyncMain::ShowStatus(const QString& Text, bool Busy, int Level) {
    if (Tray) Tray->SetHint(Text);
    if (mnStatus) {
        QString caption = Text;
        caption.replace(QLatin1String("\r\n"), QLatin1String(" "));
        // A status text is shown as written, never as an accelerator.
        caption.replace(u'&', QLatin1String("&&"));
        mnStatus->setText(caption);
    }
    // No balloons without a notification area.
    if (Tray && Tray->Available() && BalloonLevel >= Level) {
        if (BalloonLevel > 4 || Level < 3) {
            Tray->ShowBalloon(windowTitle(), Text, BalloonSeconds);
        } else if (HiddenInTray()) {
            Tray->ShowBalloon(windowTitle(), Text, BalloonSeconds);
        } else if (Text.contains(QLatin1String("Timer angehalten."))) {
            Tray->HideBalloons();
        }
    }
    const bool running = internalSchedulerRunning();
    acStartScheduler->setEnabled(!Busy && InternalSchedulerChosen() && !running);
    acStopScheduler->setEnabled(!Busy && running);
    acStopForToday->setEnabled(running);
    acStopProfileAndTimer->setEnabled(running);
    Exit1->setEnabled(!Busy);
    if (Exit3) Exit3->setEnabled(!Busy);
}

void TFSyncMain::setBalloonLevel(int Level) {
    BalloonLevel = Level;
    MainSettings::Write("BalloonNotificationLevel", QByteArray::number(Level));
    checkBalloonItems();
}

void TFSyncMain::checkBalloonItems() {
    if (!mnFullBalloons) return;
    mnFullBalloons->setChecked(BalloonLevel == 5);
    mnMediumBalloons->setChecked(BalloonLevel == 3);
    mnFewBalloons->setChecked(BalloonLevel == 1);
}

void TFSyncMain::mnFullBalloonsClick() {
    setBalloonLevel(5);
}

void TFSyncMain::mnMediumBalloonsClick() {
    setBalloonLevel(3);
}

void TFSyncMain::mnFewBalloonsClick() {
    setBalloonLevel(1);
}

// ---- Hiding and showing ----

bool TFSyncMain::HiddenInTray() const {
    return hiddenInTray_;
}

bool TFSyncMain::ApplicationHidden() const {
    return HiddenInTray() || isMinimized();
}

void TFSyncMain::JvTrayIcon1Click() {
    if (isVisible() && !HiddenInTray() && !isMinimized())
        HideToTray();
    else
        RestoreMainWindow();
}

void TFSyncMain::acMinimizeExecute() {
    HideToTray();
}

void TFSyncMain::acRestoreExecute() {
    RestoreMainWindow();
}

void TFSyncMain::HideToTray() {
    if (hiddenInTray_) return;
    QWidget* status = statusWidget();
    if (!Tray || !Tray->Available()) {
        // Without a notification area a hidden program could never come
        // back: the windows only go to the taskbar.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (hideable(w)) w->showMinimized();
        return;
    }
    if (TCopyingStatusAccess* s = RunWindows::CopyingStatus) {
        statusHidden_ = s->WindowShowing() || (status && status->isVisible());
        // The run goes on in the tray, and the tray's "Abbrechen" with it.
        const bool cancellable = statusCancelEnabled_;
        keepPlace(status);
        if (statusHidden_) s->HideWindow();
        statusCancelEnabled_ = cancellable;
        updateCancelAction();
    }
    trayHidden_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == status || !hideable(w)) continue;
        trayHidden_ << w;
        keepPlace(w);
        w->hide();
    }
    hiddenInTray_ = true;
}

void TFSyncMain::RestoreMainWindow() {
    bool shown = false;
    if (hiddenInTray_) {
        hiddenInTray_ = false;
        // A progress window comes back only while its operation runs
        // (RestoreProgressWindows): one may have ended in the tray.
        for (const QPointer<QWidget>& w : std::as_const(trayHidden_))
            if (w && !qobject_cast<tProgressForm*>(w.data())) w->show();
        trayHidden_.clear();
        show();
        shown = true;
        pump();
    }
    const bool statusShown = statusHidden_;
    RestoreProgressWindows();
    if (statusShown) pump();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isMinimized() && hideable(w)) {
            w->showNormal();
            shown = true;
        }
    if (QWidget* active = QApplication::activeWindow()) active->raise();
    QWidget* top = QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr;
    if (!top) top = QApplication::activeWindow();
    if (!top && isVisible()) top = this;
    if (top) {
        top->raise();
        if (shown) top->activateWindow();
    }
    // The pumps let the windows come back before the box opens; a program
    // that was on screen already gets no pump, so no timer runs inside a box
    // call.
    if (shown) pump();
    BringTopDialogToFront();
}

void TFSyncMain::RestoreProgressWindows() {
    if (TCopyingStatusAccess* s = RunWindows::CopyingStatus) {
        QWidget* w = statusWidget();
        if (statusHidden_ && !s->WindowShowing()) s->ShowWindow();
        if (w && w->isVisible() && w->isMinimized()) toFront(w);
    }
    statusHidden_ = false;
    Progress::Silent = false;
    TFProgress* shared = Progress::FProgress;
    TFProgress* list = ListProgress::Current();
    for (TFProgress* p : {shared, list == shared ? nullptr : list}) {
        if (!p || p->NestingCount <= 0) continue;
        if (!p->Visible()) TFProgress::ShowProgress(p);
        if (QWidget* w = progressWidget(p)) {
            // Hidden with the program in the tray, it still counts as shown.
            if (!w->isVisible()) w->show();
            toFront(w);
        }
    }
    if (isMinimized()) showNormal();
}

void TFSyncMain::BringTopDialogToFront() {
    if (!isVisible() || HiddenInTray()) return;
    auto first = [](const QMetaObject& Class) -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->metaObject()->inherits(&Class) && w->isVisible() && w->isEnabled()) return w;
        return nullptr;
    };
    auto usable = [](QWidget* W) { return W && W->isVisible() && W->isEnabled(); };
    // The synchronization preview belongs in the list between the copying
    // status window and the option dialogs once it exists.
    const std::function<QWidget*()> candidates[] = {
        [&] { return first(TfGetInput::staticMetaObject); },
        [&] { return progressWidget(Progress::FProgress); },
        [&] { return first(tListProgressWindow::staticMetaObject); },
        [&] { return first(TFAdvSelectItems::staticMetaObject); },
        [&] { return first(tInfoChoiceWindow::staticMetaObject); },
        [&] { return statusWidget(); },
        [&] { return first(TFSmartTracking::staticMetaObject); },
        [&] { return first(TFFoldersForDeletedFiles::staticMetaObject); },
        [&] { return first(TFExecuteBeforeAfter::staticMetaObject); },
        [&] { return first(TFKeepMultipleBackupVersions::staticMetaObject); },
        [&] { return first(TFZIPPackageConfig::staticMetaObject); },
    };
    for (const auto& candidate : candidates) {
        QWidget* w = candidate();
        if (!usable(w)) continue;
        toFront(w);
        if (w->metaObject()->inherits(&TFAdvSelectItems::staticMetaObject)) {
            w->activateWindow();
            w->setFocus();
        }
        return;
    }
}

// ---- Tips ----

void TFSyncMain::ShowTips(bool Forced) {
    if (StartRefused || !Tips) return;
    const bool showAtStart = !SysUtilsW::JNToBool(MainSettings::Read("AvoidTip"));
    const int start = MainSettings::ToIntDef(MainSettings::Read("CurrentTip"), 0);
    Tips->ShowNextTime = showAtStart;
    if (!Forced && cbShowTips) cbShowTips->setChecked(showAtStart);
    if (!Forced && !showAtStart) return;
    auto closed = [this, start] {
        MainSettings::Write("AvoidTip", Tips->ShowNextTime ? "N" : "J");
        if (cbShowTips) cbShowTips->setChecked(Tips->ShowNextTime);
        // The next start goes on with the following tip, after the last (or
        // a number no tip has) with the first.
        const int next = start + 1;
        const int count = elstrTips ? int(elstrTips->Items.size()) : 0;
        MainSettings::Write("CurrentTip", QByteArray::number(next >= 0 && next < count ? next : 0));
    };
    if (Forced) {
        Tips->Execute(this);
        closed();
    } else {
        // The tip at start leaves the window usable: it must not hold the
        // activation (nor a program whose window nobody answers) until it is
        // closed.
        Tips->Open(this, closed);
    }
}

void TFSyncMain::cbShowTipsClick() {
    if (!cbShowTips) return;
    if (Tips) Tips->ShowNextTime = cbShowTips->isChecked();
    MainSettings::Write("AvoidTip", cbShowTips->isChecked() ? "N" : "J");
}

void TFSyncMain::ShowTipsNow1Click() {
    if (internalSchedulerRunning()) {
        ShowMessageTimerPaused(StopTimerFirst);
        return;
    }
    ShowTips(true);
}

// ---- Hints ----

void TFSyncMain::ShowToolTipHints1Click(bool On) {
    if (On != ShowToolTips) {
        ShowToolTips = On;
        MainSettings::Write("ToolTipHints", On ? "1" : "0");
    }
    HintsShown = ShowToolTips && PageControl1->currentWidget() != tsWizard;
}

// ---- Help ----

void TFSyncMain::ShowHelp(int Context) {
    HelpWindow::Show(Context, this);
}

void TFSyncMain::acHelpExecute() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) focused = focusWidget();
    ShowHelp(HelpWindow::ContextOf(focused));
}

namespace SyncMain {

void RestoreMainWindow() {
    auto* window = dynamic_cast<TFSyncMain*>(RunWindows::Host);
    if (!window || QThread::currentThread() != window->thread()) return;
    window->RestoreMainWindow();
}

} // namespace SyncMain

void TFSyncMain::acCancelExecute() {
    // A window hidden with the program in the tray still shows its
    // operation: the tray's "Abbrechen" is there for exactly that.
    if (TFProgress* shared = Progress::FProgress; shared && shared->Visible()) {
        // The buttons, not the object: the file-list window has a Cancel of
        // its own.
        if (auto* form = qobject_cast<tProgressForm*>(progressWidget(shared))) {
            if (TKrButton* cancel = form->CancelButton(); cancel && cancel->isVisibleTo(form))
                cancel->click();
            else if (TKrButton* skip = form->SkipButton(); skip && skip->isVisibleTo(form))
                skip->click();
        } else {
            shared->CancelCommand();
        }
        return;
    }
    if (auto* status = dynamic_cast<TFCopyingStatus*>(RunWindows::CopyingStatus);
        status && (status->isVisible() || (hiddenInTray_ && statusHidden_)))
        status->btCancelClick();
}

// ---- The progress window's hold on the main window ----

void TFSyncMain::TProgressLink::SetEnabled(bool Enabled) {
    window_.progressCancelEnabled_ = Enabled;
    window_.updateCancelAction();
}

void TFSyncMain::TProgressLink::SetCaption(const QString& Caption) {
    window_.acCancel->setText(Caption);
}

void TFSyncMain::TProgressLink::HideApplication() {
    window_.HideToTray();
}

void TFSyncMain::updateCancelAction() {
    // Either window may go while the other still runs: the command stays
    // while one of them can be stopped.
    acCancel->setEnabled(progressCancelEnabled_ || statusCancelEnabled_);
}

void TFSyncMain::unlinkProgressWindow() {
    tCancelAction* action = &progressLink_;
    Progress::CancelAction.compare_exchange_strong(action, nullptr);
    tProgressTrayIcon* tray = &progressLink_;
    Progress::TrayIcon.compare_exchange_strong(tray, nullptr);
}
