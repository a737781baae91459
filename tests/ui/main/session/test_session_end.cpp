// The end of the session: the question of the session manager (injected),
// the marked profiles run unattended, the log-off or power-off through the
// login manager, the first-instance role and the exit commands. The login
// manager is python3-dbusmock's logind on a private system bus.
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "platform/InstanceLock.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/FakeTray.h"
#include "tests/ui/main/OneFileProfiles.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"
#include "ui/main/TrayIcon.h"
#include "ui/widgets/DecisionWindow.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Answer = tScriptedBackend::tDecisionAnswer::TAction;

const QString Python = QStringLiteral("/usr/bin/python3");
const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString MockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

const QString ShutdownStartQuestion =
    QStringLiteral("Tallowmere wird nun die Profile starten,\r\ndie beim Herunterfahren automatisch laufen "
                   "sollen.\r\n\r\nSollen die Profile gestartet werden?");
const QString LogOffStartQuestion = QStringLiteral(
    "Tallowmere wird nun die Profile starten,\r\ndie beim Abmelden automatisch laufen sollen.\r\n\r\nSollen "
    "die Profile gestartet werden?");
const QString WindowReason = QStringLiteral("Profile müssen ausgeführt werden.");
const QString RunningReason = QStringLiteral("Profile werden ausgeführt.");

// The private system bus and the mock login manager, for the whole program.
class MockLogin {
public:
    bool Start(QString& Error) {
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus_.start();
        if (!bus_.waitForReadyRead(10000)) {
            Error = QStringLiteral("dbus-daemon did not start: ") + bus_.readAllStandardError();
            return false;
        }
        const QByteArray address = bus_.readLine().trimmed();
        // Before the first use of the system bus: Qt reads it once.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        // TerminateSession names this session.
        qputenv("XDG_SESSION_ID", "c7");
        mock_.setProgram(Python);
        mock_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                            QStringLiteral("--template"), QStringLiteral("logind")});
        mock_.setProcessChannelMode(QProcess::MergedChannels);
        mock_.start();
        for (int i = 0; i < 200; ++i) {
            if (QDBusConnection::systemBus().interface() &&
                QDBusConnection::systemBus().interface()->isServiceRegistered(Login1).value())
                return true;
            if (mock_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        Error = QStringLiteral("the mock login manager did not start: ") + mock_.readAll();
        return false;
    }
    ~MockLogin() {
        for (QProcess* p : {&mock_, &bus_}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Runs Python with the system bus's mock object as "mock" and its
    // manager's properties as "props".
    static bool Script(const QString& Body) {
        const QString script = QStringLiteral("import dbus, sys\n"
                                              "o = dbus.SystemBus().get_object('org.freedesktop.login1', "
                                              "'/org/freedesktop/login1')\n"
                                              "mock = dbus.Interface(o, 'org.freedesktop.DBus.Mock')\n"
                                              "props = dbus.Interface(o, 'org.freedesktop.DBus.Properties')\n"
                                              "M = 'org.freedesktop.login1.Manager'\n") +
                               Body;
        return QProcess::execute(Python, {QStringLiteral("-c"), script}) == 0;
    }
    // A shutdown scheduled (Kind "poweroff") or none (empty Kind).
    static bool Schedule(const QString& Kind) {
        return Script(QStringLiteral("v = dbus.Struct(('%1', dbus.UInt64(%2)), signature='st')\n"
                                     "try:\n    props.Get(M, 'ScheduledShutdown')\n    props.Set(M, "
                                     "'ScheduledShutdown', v)\n"
                                     "except dbus.exceptions.DBusException:\n    mock.AddProperty(M, "
                                     "'ScheduledShutdown', v)\n")
                          .arg(Kind)
                          .arg(Kind.isEmpty() ? 0 : 1));
    }
    static bool PowerOffFails(bool Fails) {
        return Script(QStringLiteral("mock.AddMethod(M, 'PowerOff', 'b', '', %1)\n")
                          .arg(Fails ? QStringLiteral("'raise dbus.exceptions.DBusException(\"refused\", "
                                                      "name=\"org.freedesktop.login1.Failed\")'")
                                     : QStringLiteral("''")));
    }

    static QDBusMessage Call(const QString& Interface, const QString& Method,
                             const QList<QVariant>& Args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(Login1, Login1Path, Interface, Method);
        m.setArguments(Args);
        return QDBusConnection::systemBus().call(m);
    }
    // The calls of Method, each as its arguments.
    static QList<QList<QVariant>> Calls(const QString& Method) {
        QList<QList<QVariant>> calls;
        const QDBusMessage reply = Call(MockInterface, QStringLiteral("GetMethodCalls"), {Method});
        if (reply.arguments().isEmpty()) return calls;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            quint64 when = 0;
            QList<QVariant> args;
            arg.beginStructure();
            arg >> when;
            arg.beginArray();
            while (!arg.atEnd()) {
                QDBusVariant v;
                arg >> v;
                args << v.variant();
            }
            arg.endArray();
            arg.endStructure();
            calls << args;
        }
        arg.endArray();
        return calls;
    }
    // The inhibitors held now, each as "what|why|mode".
    static QStringList Inhibitors() {
        // The mock learns of a released inhibitor from its closed pipe, a
        // moment after the release.
        QStringList held;
        for (int attempt = 0; attempt < 2; ++attempt) {
            held.clear();
            const QDBusMessage reply = Call(ManagerInterface, QStringLiteral("ListInhibitors"));
            if (reply.arguments().isEmpty()) return held;
            const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QString what, who, why, mode;
                quint32 uid = 0, pid = 0;
                arg.beginStructure();
                arg >> what >> who >> why >> mode >> uid >> pid;
                arg.endStructure();
                held << what + u'|' + why + u'|' + mode;
            }
            arg.endArray();
            if (held.isEmpty()) break;
            QThread::msleep(100);
        }
        return held;
    }

private:
    QProcess bus_, mock_;
};

MockLogin* login = nullptr;

QStringList warnings;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    warnings << Text;
    return 0;
}

using traytest::FakeTray;

// Records the inhibitors at every question, so that a test sees what held
// the session end while the user was asked.
class Backend : public tScriptedBackend {
public:
    QList<QStringList> InhibitorsAtDecision;
    void RunDecision(TFDecision& Dialog) override {
        InhibitorsAtDecision << MockLogin::Inhibitors();
        tScriptedBackend::RunDecision(Dialog);
    }
};

// The tip of the day would be the active window of every later instance.
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    void ShowTips(bool) override {}
};

class SessionEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        login = new MockLogin;
        QString error;
        ASSERT_TRUE(login->Start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete login;
        login = nullptr;
    }

    QTemporaryDir dir;
    QString ini;
    Backend backend;
    std::unique_ptr<TFSyncMain> w;

    void SetUp() override {
        ASSERT_TRUE(login);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(MockLogin::Call(MockInterface, QStringLiteral("ClearCalls")).type() ==
                    QDBusMessage::ReplyMessage);
        ASSERT_TRUE(MockLogin::Schedule(QString()));
        ini = dir.path() + QStringLiteral("/session.ini");
        warnings.clear();
        KitBackend::Install(&backend);
        Decision::Install();
        Decision::ReloadRememberedAnswers();
        Krutils::MessageBoxHook = &recordBox;
        OptionDialogs::InstallFactory();
        // The window chooses the INI file the profiles are stored in.
        w = open();
        store(QStringLiteral("A"), true);
        store(QStringLiteral("B"), true);
        store(QStringLiteral("C"), false);
        w->RefreshLists(QByteArray(), false, false, SyncProfileBaseClass::CurrentTime(), true);
        ASSERT_EQ(w->ShutdownProfileNames, (QList<QByteArray>{"A", "B"}));
    }
    void TearDown() override {
        w.reset();
        Progress::AbortAll = false;
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        TmxMainFormCommon::SettingsReadOnly = false;
        Krutils::SettingsIniFile.reset();
    }

    std::unique_ptr<TFSyncMain> open() {
        auto window = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + ini});
        window->show();
        QApplication::processEvents();
        window->acAdvancedMode->trigger();
        window->Tray = std::make_unique<FakeTray>();
        window->ShutdownWaitSeconds = 2;
        return window;
    }
    QString side(const QString& Name, const char* Which) const {
        return profiletest::Side(dir.path(), Name, Which);
    }
    void store(const QString& Name, bool AtShutdown) {
        profiletest::StoreOneFileProfile(dir.path(), Name,
                                         [&](tSyncProfileBase& P) { P.RunUponShutdown = AtShutdown; });
    }
    bool copied(const QString& Name) const {
        return QFile::exists(side(Name, "right") + QStringLiteral("/a.txt"));
    }
    static TDateTime lastStart(const QString& Name) {
        tSyncProfileBase stored(Name.toUtf8());
        if (!stored.LoadFromStorage()) return -1;
        return stored.LastStart;
    }
};

// The whole way: the question answers itself after 5 s, the session end is
// refused while the inhibitor holds it, A then B run and are stored, and the
// program logs off or powers off after its own countdown.
TEST_F(SessionEnd, MarkedProfilesRunThenTheSessionEnds) {
    struct Case {
        const char* What;
        QString Scheduled, StartQuestion, EndQuestionStart, EndCall;
        QList<QVariant> EndArguments;
    };
    const QList<Case> cases{
        {"shutdown scheduled",
         QStringLiteral("poweroff"),
         ShutdownStartQuestion,
         QStringLiteral("Der Computer wird nach einer Wartezeit heruntergefahren und ausgeschaltet!!"),
         QStringLiteral("PowerOff"),
         {true}},
        {"log-off",
         QString(),
         LogOffStartQuestion,
         QStringLiteral("Der Benutzer wird nach einer Wartezeit abgemeldet!"),
         QStringLiteral("TerminateSession"),
         {QStringLiteral("c7")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (!w) {
            for (const char* n : {"A", "B"})
                QFile::remove(side(QString::fromLatin1(n), "right") + QStringLiteral("/a.txt"));
            Progress::AbortAll = false;
            ASSERT_TRUE(MockLogin::Call(MockInterface, QStringLiteral("ClearCalls")).type() ==
                        QDBusMessage::ReplyMessage);
            backend.Decisions.clear();
            backend.InhibitorsAtDecision.clear();
            w = open();
        }
        ASSERT_TRUE(MockLogin::Schedule(c.Scheduled));

        EXPECT_FALSE(w->WMQueryEndSession());
        EXPECT_EQ(w->EndingLogOff, c.Scheduled.isEmpty());
        ASSERT_EQ(backend.Decisions.size(), 1u);
        EXPECT_EQ(backend.Decisions.at(0).Question, c.StartQuestion);
        EXPECT_EQ(backend.Decisions.at(0).Countdown, 5);
        EXPECT_TRUE(backend.Decisions.at(0).YesIsDefault);
        EXPECT_TRUE(backend.InhibitorsAtDecision.at(0).contains(QStringLiteral("shutdown|") + WindowReason +
                                                                QStringLiteral("|block")))
            << backend.InhibitorsAtDecision.at(0).join(u'\n').toStdString();
        EXPECT_TRUE(w->ShutdownRunsRequested);
        EXPECT_TRUE(w->AutostartTimer.isActive());
        EXPECT_EQ(w->AutostartTimer.interval(), 1000);
        EXPECT_FALSE(copied(QStringLiteral("A")));

        // While the runs are due, a second query is refused without a
        // question, and the window does not close.
        EXPECT_FALSE(w->WMQueryEndSession());
        EXPECT_EQ(backend.Decisions.size(), 1u);
        EXPECT_FALSE(w->close());

        w->AutostartTimerTimer();
        EXPECT_TRUE(copied(QStringLiteral("A")));
        EXPECT_TRUE(copied(QStringLiteral("B")));
        EXPECT_FALSE(copied(QStringLiteral("C")));
        EXPECT_GT(lastStart(QStringLiteral("A")), 0);
        EXPECT_GE(lastStart(QStringLiteral("B")), lastStart(QStringLiteral("A")));
        EXPECT_TRUE(w->ShutdownProfilesDone);

        ASSERT_EQ(backend.Decisions.size(), 2u);
        EXPECT_TRUE(backend.Decisions.at(1).Question.startsWith(c.EndQuestionStart))
            << backend.Decisions.at(1).Question.toStdString();
        EXPECT_EQ(backend.Decisions.at(1).Countdown, 2);
        EXPECT_TRUE(backend.InhibitorsAtDecision.at(1).contains(QStringLiteral("shutdown|") + RunningReason +
                                                                QStringLiteral("|block")))
            << backend.InhibitorsAtDecision.at(1).join(u'\n').toStdString();
        EXPECT_EQ(MockLogin::Calls(c.EndCall), QList<QList<QVariant>>{c.EndArguments});
        EXPECT_TRUE(MockLogin::Inhibitors().isEmpty());
        EXPECT_TRUE(Progress::AbortAll.load());
        EXPECT_FALSE(w->ShutdownRunsActive);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        w.reset();
    }
}

// Where the session end is refused at once, allowed at once, or left to the
// window's own answer: no question in any of them.
TEST_F(SessionEnd, QueriesThatAskNothing) {
    struct Case {
        const char* What;
        std::function<void(TFSyncMain&)> Arrange;
        bool Allowed;
    };
    std::unique_ptr<tProfile> running;
    const QList<Case> cases{
        {"runs already active", [](TFSyncMain& W) { W.ShutdownRunsActive = true; }, false},
        {"the scheduler runs a profile here",
         [&](TFSyncMain& W) {
             ASSERT_TRUE(W.Scheduler);
             running = std::make_unique<tProfile>(&W, QByteArrayLiteral("A"));
             W.Scheduler->RunningProfile = running.get();
         },
         false},
        {"no marked profiles", [](TFSyncMain& W) { W.ShutdownProfileNames.clear(); }, true},
        {"runs already done", [](TFSyncMain& W) { W.ShutdownProfilesDone = true; }, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        w = open();
        c.Arrange(*w);
        EXPECT_EQ(w->WMQueryEndSession(), c.Allowed);
        EXPECT_TRUE(backend.Decisions.empty());
        EXPECT_FALSE(w->ShutdownRunsRequested);
        EXPECT_TRUE(MockLogin::Inhibitors().isEmpty());
        if (w->Scheduler) w->Scheduler->RunningProfile = nullptr;
        running.reset();
        w->ShutdownRunsActive = false;
    }
}

// A dialog of the program is open: the session end is refused without a
// question underneath it.
TEST_F(SessionEnd, OpenDialogRefusesWithoutAQuestion) {
    QDialog dialog(w.get());
    std::optional<bool> answer;
    QTimer::singleShot(0, &dialog, [&] {
        answer = w->WMQueryEndSession();
        dialog.reject();
    });
    dialog.exec();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(backend.Decisions.empty());
}

// No: the session may end, and nothing holds it any more.
TEST_F(SessionEnd, NoLetsTheSessionEnd) {
    backend.DecisionAnswers = {{Answer::No, false}};
    EXPECT_TRUE(w->WMQueryEndSession());
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_FALSE(w->ShutdownRunsRequested);
    EXPECT_FALSE(w->ShutdownRunsActive);
    EXPECT_FALSE(w->AutostartTimer.isActive());
    EXPECT_TRUE(MockLogin::Inhibitors().isEmpty());
    EXPECT_FALSE(copied(QStringLiteral("A")));
}

// The login manager refuses to power off: the user is told; No to the
// question powers nothing off.
TEST_F(SessionEnd, PowerOffRefusedOrDeclined) {
    ASSERT_TRUE(MockLogin::PowerOffFails(true));
    w->EndingLogOff = false;
    w->LogOffOrShutDown();
    ASSERT_TRUE(MockLogin::PowerOffFails(false));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Das Herunterfahren war nicht möglich.")});

    warnings.clear();
    ASSERT_TRUE(MockLogin::Call(MockInterface, QStringLiteral("ClearCalls")).type() ==
                QDBusMessage::ReplyMessage);
    Progress::AbortAll = false;
    backend.DecisionAnswers = {{Answer::No, false}};
    w->LogOffOrShutDown();
    EXPECT_FALSE(Progress::AbortAll.load());
    EXPECT_TRUE(MockLogin::Calls(QStringLiteral("PowerOff")).isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

// Two instances: only the first holds the role; the second takes it over at
// its next exit command once the first has ended, and only then keeps
// running for the marked profiles.
TEST_F(SessionEnd, OnlyTheFirstInstanceHoldsTheRole) {
    ASSERT_TRUE(w->IsCoordinator);
    // Another process holds it as well as another window does: the lock is
    // taken per open of the file.
    std::unique_ptr<TFSyncMain> second = open();
    EXPECT_FALSE(second->IsCoordinator);
    EXPECT_TRUE(second->WMQueryEndSession());
    EXPECT_TRUE(backend.Decisions.empty());
    second->btExitClick();
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(second->HiddenInTray());

    second->show();
    w.reset();
    second->btExitClick();
    EXPECT_TRUE(second->IsCoordinator);
    EXPECT_TRUE(second->HiddenInTray());
    EXPECT_TRUE(backend.Decisions.empty());
    EXPECT_TRUE(backend.Boxes.empty());
    second.reset();
    EXPECT_TRUE(platform::TInstanceLock::Claim(QStringLiteral("TallowmereCoordinationPipe")) != nullptr);
}

// "Beenden" of the tray asks while marked profiles are due (default No:
// back to the tray); the wizard's "Bee&nden" hides without a word.
TEST_F(SessionEnd, ExitCommandsKeepTheProgramForMarkedProfiles) {
    ASSERT_TRUE(w->Exit3);
    backend.BoxAnswers = {0};
    w->Exit3->trigger();
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes.front().Text,
              QStringLiteral(
                  "Wenn Sie Tallowmere beenden, werden die Profile,\r\ndie beim Herunterfahren gestartet "
                  "werden sollen, nicht ausgeführt.\r\n\r\nMöchten Sie wirklich beenden?"));
    EXPECT_FALSE(backend.Boxes.front().DefaultYes);
    EXPECT_TRUE(w->HiddenInTray());

    w->RestoreMainWindow();
    backend.Boxes.clear();
    backend.BoxAnswers = {1};
    w->Exit3->trigger();
    EXPECT_EQ(backend.Boxes.size(), 1u);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->HiddenInTray());

    w = open();
    backend.Boxes.clear();
    w->acWizardMode->trigger();
    auto* exit = w->findChild<QPushButton*>(QStringLiteral("btWizardExit"));
    ASSERT_TRUE(exit);
    exit->click();
    EXPECT_TRUE(w->HiddenInTray());
    EXPECT_TRUE(backend.Boxes.empty());
    EXPECT_TRUE(backend.Decisions.empty());
}

// "Nach Beendigung Computer herunterfahren" on the overview: after a batch
// that was not stopped the power-off question, then logind's PowerOff.
TEST_F(SessionEnd, OverviewPowersOffAfterItsBatch) {
    w->RefreshLists(QByteArray(), false, false, SyncProfileBaseClass::CurrentTime(), true);
    for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*w->clbMultiple))
        if (w->ItemProfileName(item) == "C") item->setCheckState(0, Qt::Checked);
    w->cbRunNowUnattended->setChecked(true);
    w->cbShutDown->setChecked(true);
    w->btRunMultipleNow->click();
    EXPECT_TRUE(copied(QStringLiteral("C")));
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_TRUE(backend.Decisions.front().Question.startsWith(
        QStringLiteral("Der Computer wird nach einer Wartezeit heruntergefahren und ausgeschaltet!!")));
    EXPECT_EQ(MockLogin::Calls(QStringLiteral("PowerOff")), QList<QList<QVariant>>{{true}});

    // "gleichzeitig" leaves the box disabled.
    w->cbSimultaneously->click();
    EXPECT_FALSE(w->cbShutDown->isEnabled());
}

// "/SHUTDOWN": after the command line's runs the power-off question, then
// logind's PowerOff.
TEST_F(SessionEnd, ShutdownSwitchPowersOffAfterTheRuns) {
    w.reset();
    auto window =
        std::make_unique<TestWindow>(QStringList{QStringLiteral("/RUNX=C"), QStringLiteral("/SHUTDOWN"),
                                                 QStringLiteral("/S"), QStringLiteral("/INI=") + ini});
    window->Tray = std::make_unique<FakeTray>();
    window->show();
    QApplication::processEvents();
    ASSERT_TRUE(window->AutostartPending);
    window->AutostartTimerTimer();
    EXPECT_TRUE(copied(QStringLiteral("C")));
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_TRUE(backend.Decisions.front().Question.startsWith(
        QStringLiteral("Der Computer wird nach einer Wartezeit heruntergefahren und ausgeschaltet!!")));
    // "ShutdownWaitSecs" as read at the start: its default.
    EXPECT_EQ(backend.Decisions.front().Countdown, 300);
    EXPECT_EQ(MockLogin::Calls(QStringLiteral("PowerOff")), QList<QList<QVariant>>{{true}});
}

// Pictures of the session end's questions as the windows show them:
// the start question for a log-off and for a shutdown, then the log-off
// and power-off countdowns. Each is answered No, so nothing runs or ends.
TEST_F(SessionEnd, Pictures) {
    if (windowstest::ScreenshotFolder().isEmpty()) GTEST_SKIP() << "pictures only with --screenshot";
    WidgetsBackend::InstallWindows();
    int shown = 0;
    const auto answerNo = [&](const QString& Name) {
        modalanswers::WhenModalShows([&shown, Name](QWidget& W) {
            windowstest::Screenshot(W, Name);
            ++shown;
            if (auto* d = qobject_cast<tDecisionWindow*>(&W)) d->NoButton()->click();
        });
    };
    for (const bool shutdown : {false, true}) {
        ASSERT_TRUE(MockLogin::Schedule(shutdown ? QStringLiteral("poweroff") : QString()));
        answerNo(shutdown ? QStringLiteral("SessionEnd-ShutdownQuestion")
                          : QStringLiteral("SessionEnd-LogOffQuestion"));
        EXPECT_TRUE(w->WMQueryEndSession());
        w->ShutdownProfilesDone = false;
        w->EndingLogOff = !shutdown;
        answerNo(shutdown ? QStringLiteral("SessionEnd-PowerOffCountdown")
                          : QStringLiteral("SessionEnd-LogOffCountdown"));
        w->LogOffOrShutDown();
    }
    WidgetsBackend::UninstallWindows();
    EXPECT_EQ(shown, 4);
    EXPECT_TRUE(MockLogin::Calls(QStringLiteral("PowerOff")).isEmpty());
}

// With the real windows: the runs of a session end leave no window behind
// once the log-off is declined, so the program can end as it closes.
TEST_F(SessionEnd, NoWindowStaysAfterTheRuns) {
    w->acWizardMode->trigger();
    WidgetsBackend::InstallWindows();
    ASSERT_TRUE(MockLogin::Schedule(QString()));
    QStringList questions;
    const auto answer = [&](bool Yes) {
        modalanswers::WhenModalShows([&questions, Yes](QWidget& W) {
            auto* d = qobject_cast<tDecisionWindow*>(&W);
            ASSERT_NE(d, nullptr) << W.metaObject()->className();
            questions << d->windowTitle();
            (Yes ? d->YesButton() : d->NoButton())->click();
        });
    };
    answer(true);
    EXPECT_FALSE(w->WMQueryEndSession());
    answer(false);
    w->AutostartTimerTimer();
    EXPECT_TRUE(copied(QStringLiteral("A")));
    EXPECT_EQ(questions.size(), 2);
    // Every step of the runs closed what it opened in the progress window.
    EXPECT_EQ(Progress::FProgress ? Progress::FProgress->NestingCount : 0, 0);
    QApplication::processEvents();
    QStringList visible;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            visible << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(top->metaObject()->className()),
                                                      top->objectName(), top->windowTitle());
    WidgetsBackend::UninstallWindows();
    EXPECT_TRUE(visible.isEmpty()) << visible.join(u'\n').toStdString();
}

} // namespace
