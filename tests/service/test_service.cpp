// The service program without the system service: the choice of its mode,
// where it finds the settings, the answers its runs give the engine, and the
// profile runner.
#include "app/CommandLineRuns.h"
#include "app/RunSeam.h"
#include "app/SyncCommunication.h"
#include "app/TmxProfile.h"
#include "app/TmxScheduler.h"
#include "base/KrExecAndWait.h"
#include "base/KrVssAbstract.h"
#include "base/KrutilsMessages.h"
#include "base/QuestionHooks.h"
#include "kit/Progress.h"
#include "platform/Identity.h"
#include "platform/Registry.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTPTraverser.h"
#include "service/ServiceControl.h"
#include "service/ServiceMainForm.h"
#include "service/TmxServiceUnit.h"
#include "tests/app/AppFixture.h"
#include "tests/app/EventLoop.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

#include <unistd.h>

using ServiceMainForm::TFSyncMain;
using TmxServiceUnit::TProgramMode;

namespace {

// One counter serves all three hooks below, so a single check against 0 covers boxes, prompts and
// the before-box hook. The hooks are plain functions, which is why the count lives outside the
// fixture and SetUp has to zero it.
int boxes = 0;

// Plays both sides of a service start: tellService writes the values the service finds in the
// machine's key, then start or runner brings up a main form that reads them. Much of what a start
// changes is process-wide, so TearDown has to put it back for the next test.
class ServiceTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Dropped before a test as well as after it: values left by a run that broke off would
        // otherwise steer the next ReadSettingsRoot.
        machineKey().deleteSubKey("Brindlewick");
        boxes = 0;
    }
    void TearDown() override {
        // A default policy switches off the silent service behaviour that a TFSyncMain start or
        // ServicePolicy() has turned on for the whole process.
        HostPolicy::Apply(THostPolicy{});
        Krutils::MessageBoxHook = nullptr;
        Krutils::InputDialogHook = nullptr;
        Krutils::OnBeforeMessageBox = nullptr;
        Krutils::QuestionTimeoutLevel = 0;
        Progress::AbortAll = false;
        // A WorkerProcess left at true would make later profiles report as workers, with another
        // line in the run log and no status for the clients.
        SyncProfileBaseClass::WorkerProcess = false;
        SyncProfileBaseClass::RunsOneNamedProfile = false;
        SyncProfileBaseClass::RunsWithoutWindows = false;
        machineKey().deleteSubKey("Brindlewick");
        AppFixture::TearDown();
    }

    static platform::RegistryKey machineKey() {
        platform::RegistryKey key;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this helper has to return the key.
        EXPECT_TRUE(key.open(platform::RegRoot::LocalMachine, "Software", true));
        return key;
    }
    // The values the interactive program leaves for the service.
    static void tellService(const QByteArray& Preferences, const QByteArray& PrefsPath) {
        platform::RegistryKey key;
        // A failing ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(key.open(platform::RegRoot::LocalMachine, "Software\\Brindlewick", true));
        // An empty argument leaves its value out of the key instead of storing an empty one, so a
        // case with two empty arguments tests a key that holds neither value.
        if (!Preferences.isEmpty()) {
            ASSERT_TRUE(key.writeString("Preferences", Preferences));
        }
        if (!PrefsPath.isEmpty()) {
            ASSERT_TRUE(key.writeString("PrefsPath", PrefsPath));
        }
    }
    // The account's own settings key as it is named under the Users root. It leads to the same
    // store as "Software\\Tallowmere" under CurrentUser, which the first settings test checks by
    // writing one way and reading the other.
    static QByteArray ownSettingsKey() { return platform::currentUserHive() + "\\Software\\Tallowmere"; }

    // A main form after the service's start-up for Arguments.
    static void start(TFSyncMain& Main, const QStringList& Arguments) {
        // The two values have to be in the form before FormCreate, which settles the store from
        // them and from the arguments.
        const TmxServiceUnit::TSettingsRoot root = TmxServiceUnit::ReadSettingsRoot();
        Main.Arguments = Arguments;
        Main.ServicePreferences = root.Preferences;
        Main.ServicePrefsPath = root.PrefsPath;
        Main.FormCreate();
    }

    // Runs the program's main form for Arguments until it closes; its exit
    // code.
    int runner(const QStringList& Arguments, const std::function<void(TFSyncMain&)>& BeforeShow = {}) {
        apptest::ensureApp();
        TFSyncMain main;
        start(main, Arguments);
        main.StartupInterval = 10;
        // Called after FormCreate and before FormShow, so a test can change the form or send a
        // quit while no run has started yet.
        if (BeforeShow) BeforeShow(main);
        main.FormShow();
        // The form closes by itself when its work is done, so HasBeenClosed marks the end. After
        // 60 seconds the check fails, but the runner still returns the exit code it finds.
        EXPECT_TRUE(apptest::waitFor([&] { return main.HasBeenClosed; }, 60000));
        // Lets go of the INI object used by the form, so the checks that follow read the file
        // afresh.
        Krutils::SettingsIniFile.reset();
        return main.ExitCode;
    }

    // Stores Name with two existing folders of its own in the INI file.
    void storeInIni(const QString& Ini, const QByteArray& Name) {
        // The settings functions work on the file held in SettingsIniFile and on the key store
        // when it holds none. Setting it here sends storeProfile to the INI file; the reset at the
        // end sends later calls back to the key store.
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
        // Both folders exist before the profile is stored, so a missing folder can't be the reason
        // why a run of it fails.
        QDir().mkpath(path(QString::fromUtf8(Name) + "/L"));
        QDir().mkpath(path(QString::fromUtf8(Name) + "/R"));
        storeProfile(Name, path(QString::fromUtf8(Name) + "/L"), path(QString::fromUtf8(Name) + "/R"));
        Krutils::SettingsIniFile.reset();
    }
    static QByteArray iniValue(const QString& Ini, const QByteArray& Section, const QByteArray& Key) {
        // Opens the file anew, so the value comes from the disk and not from an object that a form
        // worked with. The caller loses the INI file it had open: SettingsIniFile is replaced here
        // and empty afterwards.
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
        const QByteArray v = setting(Key, Section);
        Krutils::SettingsIniFile.reset();
        return v;
    }
};

int countBox(const QString&, const QString&, Krutils::TBoxKind) {
    ++boxes;
    return 1;
}
bool countInput(const QString&, int, QString& Value) {
    ++boxes;
    // The very text the confirmation asks for: should the prompt get through to this hook, it is
    // answered in the way that would let the confirmation succeed, and the test notices.
    Value = QStringLiteral("JA");
    return true;
}
void countBefore() {
    ++boxes;
}

} // namespace

// "/TIMERASAPP" and "/P" have to match whole and in capitals, while "/RUN" is matched by its
// beginning, so "/RUNX=Docs" and a bare "/RUN" count too. One match anywhere in the list is
// enough, as in "/NOSTART /S /P". Everything else in the table, the empty list included, gives the
// service.
TEST(ServiceMode, ChosenByTheArgumentsWithCase) {
    struct Case {
        QStringList args;
        TProgramMode mode;
    };
    const TProgramMode app = TProgramMode::Application, service = TProgramMode::Service;
    const std::vector<Case> cases = {
        {{}, service},
        {{"/TIMERASAPP"}, app},
        {{"/timerasapp"}, service},
        {{"/TIMERASAPPX"}, service},
        {{"/P"}, app},
        {{"/p"}, service},
        {{"/PX"}, service},
        {{"/RUN=Docs"}, app},
        {{"/RUNX=Docs"}, app},
        {{"/RUN"}, app},
        {{"/run=Docs"}, service},
        {{"/Run=Docs"}, service},
        {{"/INSTALL", "/USER=alice"}, service},
        {{"/NOSTART", "/S", "/P"}, app},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TmxServiceUnit::ChooseMode(c.args), c.mode) << c.args.join(' ').toStdString();
}

TEST_F(ServiceTest, SettingsFromTheServicesOwnValues) {
    const QString shared = path("shared.ini");
    const QString given = path("given.ini");
    struct Case {
        QByteArray preferences, prefsPath;
        QStringList args;
        platform::RegRoot root;
        QByteArray keyPath;
        QString file; // empty: the key store
        const char* what;
    };
    // Preferences may be "1" or the path itself for an INI file; "0" goes with a key path, which
    // is looked up under the Users root. In the INI cases the key root becomes LocalMachine, yet
    // the settings come from the file that SettingsFileName gives.
    const std::vector<Case> cases = {
        {"",
         "",
         {"/RUN=Docs"},
         platform::RegRoot::CurrentUser,
         "Software\\Tallowmere",
         QString(),
         "no PrefsPath: the current user's store"},
        {"1",
         shared.toUtf8(),
         {"/RUN=Docs"},
         platform::RegRoot::LocalMachine,
         "Software\\Tallowmere",
         shared,
         "an INI file named by PrefsPath"},
        {shared.toUtf8(),
         shared.toUtf8(),
         {"/RUN=Docs"},
         platform::RegRoot::LocalMachine,
         "Software\\Tallowmere",
         shared,
         "the path as the choice"},
        {"0",
         ownSettingsKey(),
         {"/RUN=Docs"},
         platform::RegRoot::Users,
         ownSettingsKey(),
         QString(),
         "an account's key"},
        {"1",
         shared.toUtf8(),
         {"/RUN=Docs", "/INI=" + given},
         platform::RegRoot::LocalMachine,
         "Software\\Tallowmere",
         given,
         "/INI= before the service's values"},
    };
    for (const Case& c : cases) {
        // Needed in each round because tellService skips empty arguments: a value from the round
        // before would stay in force.
        machineKey().deleteSubKey("Brindlewick");
        tellService(c.preferences, c.prefsPath);
        TFSyncMain main;
        start(main, c.args);
        EXPECT_FALSE(main.StartRefused) << c.what;
        EXPECT_EQ(Krutils::RegistryRootKey.load(), c.root) << c.what;
        EXPECT_EQ(Krutils::RegistryKeyPath, c.keyPath) << c.what;
        EXPECT_EQ(main.SettingsFileName(), c.file) << c.what;
        if (c.file.isEmpty()) {
            // The key store is the current user's, however it was named.
            storeProfile("Docs");
            EXPECT_TRUE(CommandLineRuns::StoredProfileNames().contains("Docs")) << c.what;
            platform::RegistryKey own;
            // Opened through CurrentUser whichever root the form chose, so the case that goes
            // through Users shows that both names reach one store.
            ASSERT_TRUE(own.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", false)) << c.what;
            EXPECT_TRUE(own.valueExists("opt_Docs")) << c.what;
            // Without this, the next case with the key store could pass on the entry written in
            // this round.
            own.deleteValue("opt_Docs");
        } else {
            EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load()) << c.what;
            // The form's INI object goes first; then iniValue looks in the file itself. A
            // LastStartup found there means that the write test of the start reached the disk.
            Krutils::SettingsIniFile.reset();
            EXPECT_FALSE(iniValue(c.file, "Main", "LastStartup").isEmpty()) << c.what << ": the write test";
        }
        Krutils::SettingsIniFile.reset();
        // A LastStartup left in either file would satisfy the check of a later round, so both
        // start out absent each time.
        QFile::remove(shared);
        QFile::remove(given);
    }
}

TEST_F(ServiceTest, AnUnwritableStoreMeansReadOnlyWorkNeverARefusal) {
    // A file where its folder should be: nobody, root included, can write it.
    testsupport::writeAll(path("file"), "");
    const QString blocked = path("file/s.ini");
    // The counterpart for the same INI path: the shared form refuses to start, while the service's
    // form below starts, sets SettingsReadOnly and still gives the path as its file name.
    TFSyncMainCommon shell;
    shell.Arguments = {"/RUNX=Docs", "/INI=" + blocked, "/R"};
    shell.InitCommon();
    EXPECT_TRUE(shell.StartRefused) << "the interactive program refuses";

    TFSyncMain main;
    start(main, {"/RUNX=Docs", "/INI=" + blocked});
    EXPECT_FALSE(main.StartRefused);
    EXPECT_TRUE(TmxMainFormCommon::SettingsReadOnly.load());
    EXPECT_EQ(main.SettingsFileName(), blocked);
}

TEST_F(ServiceTest, SettingsOfAnotherAccountAreNotUsed) {
    // The other account has to differ from the one running the test. "root" does for an ordinary
    // user, but for root itself it would be the own account, hence "nobody".
    const QByteArray other = ::geteuid() == 0 ? "nobody" : "root";
    const QString own = path("own.ini"), open = path("open.ini");
    // Both files are made by this process and hold the same text, so only their modes tell them
    // apart: 0600 for the first, 0606 for the second.
    testsupport::writeAll(own, "[Main]\r\n");
    testsupport::writeAll(open, "[Main]\r\n");
    ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                QFile::WriteOther));
    struct Case {
        QByteArray prefsPath;
        bool refused;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"", false, "the current user's store"},
        {own.toUtf8(), false, "an INI file of this account"},
        {path("later.ini").toUtf8(), false, "an INI file this process will make"},
        {open.toUtf8(), true, "an INI file anyone may change"},
        {ownSettingsKey(), false, "this account's key"},
        {other + "\\Software\\Tallowmere", true, "another account's key"},
    };
    for (const Case& c : cases) {
        TmxServiceUnit::TSettingsRoot root;
        root.PrefsPath = c.prefsPath;
        // An empty text means that the settings may be used, so the check compares only whether
        // there is a text. The text itself goes into the message of a failing case.
        const QString problem = TmxServiceUnit::ForeignSettingsProblem(root);
        EXPECT_EQ(!problem.isEmpty(), c.refused) << c.what << ": " << problem.toStdString();
    }

    // The program does not start on them; "/INI=" still names settings of
    // the caller's choice.
    tellService("1", open.toUtf8());
    // Run reads the machine's key by itself, so this covers the whole way from the stored
    // PrefsPath to the exit code.
    EXPECT_EQ(TmxServiceUnit::Run({"/RUN=Docs"}), TmxServiceUnit::StartFailedExitCode);
    // "[Main]" is 6 bytes and its line end 2. A write test would have added LastStartup and made
    // the file longer.
    EXPECT_EQ(QFile(open).size(), 8) << "not even the write test touched them";
}

TEST_F(ServiceTest, SettingsOwnedByAnotherAccountAreNotUsed) {
    // An ordinary account can't give a file to another one, so the file this test needs can be
    // made only as root.
    REQUIRE_ROOT();
    const QString theirs = path("theirs.ini");
    testsupport::writeAll(theirs, "[Main]\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), testsupport::kNobodyId, testsupport::kNobodyId),
              0);
    TmxServiceUnit::TSettingsRoot root;
    root.PrefsPath = theirs.toUtf8();
    // The file was made like the accepted one in the test before; its owner is what must lead to
    // the problem here.
    EXPECT_FALSE(TmxServiceUnit::ForeignSettingsProblem(root).isEmpty());
}

TEST_F(ServiceTest, SettingsOthersMayChangeAreNotUsedWhateverNamesThem) {
    const QString own = path("own.ini"), open = path("open.ini"), below = path("shared/s.ini");
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    // All three files hold a stored profile, so a start that is refused is refused for the
    // permissions and not for want of something to run. They are written before the modes are set.
    for (const QString& f : {own, open, below})
        storeInIni(f, "Docs");
    ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(below, QFile::ReadOwner | QFile::WriteOwner));
    // The folder gets 0703 while the file in it stays at 0600. Write access to a folder is enough
    // to rename or replace what lies in it, so the file's own mode doesn't settle who can change
    // the settings.
    ASSERT_TRUE(QFile::setPermissions(path("shared"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::WriteOther | QFile::ExeOther));
    struct Case {
        // The culprit is the path that the refusal has to name, which need not be the INI file;
        // empty where the start has to go through.
        QString ini, culprit;
        const char* what;
    };
    const std::vector<Case> cases = {
        {own, {}, "an own file"},
        {open, open, "a file anyone may change"},
        {below, path("shared"), "a file in a folder anyone may change"},
    };
    for (const Case& c : cases) {
        // Taken before the start, since a write test would change the file: the comparison below
        // shows that the refusal comes before it.
        const QByteArray before = testsupport::readAll(c.ini);
        TFSyncMain main;
        start(main, {"/RUN=Docs", "/INI=" + c.ini});
        EXPECT_EQ(main.StartRefused, !c.culprit.isEmpty()) << c.what;
        Krutils::SettingsIniFile.reset();
        // The accepted file ends its round here. The remaining checks are about refusals, and Run
        // would carry out the profile instead of returning at once.
        if (c.culprit.isEmpty()) continue;
        // The text names the INI file first and then the path at fault. For the file in the shared
        // folder these differ: the second is the folder.
        EXPECT_TRUE(main.StartRefusedText.startsWith("Die Einstellungen in " + c.ini +
                                                     " werden nicht verwendet: " + c.culprit + " "))
            << c.what << ": " << main.StartRefusedText.toStdString();
        EXPECT_EQ(testsupport::readAll(c.ini), before) << c.what << ": not even the write test touched it";
        EXPECT_EQ(TmxServiceUnit::Run({"/RUN=Docs", "/INI=" + c.ini}), TmxServiceUnit::StartFailedExitCode)
            << c.what;
    }

    // The machine's key store names the settings of every start without
    // "/INI=".
    tellService("1", own.toUtf8());
    const QString machine = platform::registryFile(platform::RegRoot::LocalMachine);
    // Checked before the mode is changed, so the problem found next can come only from the 0666
    // and not from own.ini.
    ASSERT_TRUE(TmxServiceUnit::ForeignSettingsProblem(TmxServiceUnit::ReadSettingsRoot()).isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(machine).constData(), 0666), 0);
    // The problem names the machine's store file and not the INI file: own.ini is unchanged, but
    // anyone could now write another PrefsPath.
    EXPECT_TRUE(TmxServiceUnit::ForeignSettingsProblem(TmxServiceUnit::ReadSettingsRoot()).contains(machine));
    EXPECT_EQ(TmxServiceUnit::Run({"/RUN=Docs"}), TmxServiceUnit::StartFailedExitCode);
    // TearDown opens the same store again, so its mode is put back. The checks in between are
    // EXPECTs, so this line is reached even when one of them fails.
    ASSERT_EQ(::chmod(QFile::encodeName(machine).constData(), 0600), 0);
}

TEST_F(ServiceTest, HostPolicyAnswers) {
    struct Case {
        QStringList args;
        bool service;
        // The lines a profile adds to the head of its run log. An empty list means that it adds
        // none and the shared line stands.
        QList<QByteArray> situation;
        bool storedName, safetyCancels, nextPart;
        const char* what;
    };
    const QList<QByteArray> serviceLine = {ServiceMainForm::ServiceRunLine};
    // The last three rows differ from one another in one answer or two. "/S" turns off only the
    // cancelling of deletions, and "/P" takes away only the service's line; a stored name isn't
    // required and no next part is asked for in any of the three.
    const std::vector<Case> cases = {
        {{"/RUNX=Docs"}, false, {}, true, false, true, "the interactive program"},
        {{"/RUN=Docs"}, true, serviceLine, false, true, false, "the service's runner"},
        {{"/RUN=Docs", "/S"}, true, serviceLine, false, false, false, "under /S the shared abort stands"},
        {{"/RUNX=Docs", "/P"}, true, {}, false, true, false, "a /P worker keeps the shared line"},
    };
    for (const Case& c : cases) {
        // Reset in each round, so that the result of a case doesn't depend on the cases before it.
        SyncProfileBaseClass::WorkerProcess = false;
        std::unique_ptr<TFSyncMainCommon> main;
        if (c.service) {
            // start takes a TFSyncMain, so the form is kept under its own type until then and only
            // afterwards moved to the common pointer.
            auto form = std::make_unique<TFSyncMain>();
            start(*form, c.args);
            main = std::move(form);
        } else {
            main = std::make_unique<TFSyncMainCommon>();
            main->Arguments = c.args;
            main->InitCommon();
        }
        // The profile points to the form without owning it. Declared after main, it is destroyed
        // before the form in each round.
        tProfile p(main.get(), "Docs");
        EXPECT_EQ(p.RunSituationLines(), c.situation) << c.what;
        EXPECT_EQ(p.RequiresStoredName(), c.storedName) << c.what;
        EXPECT_EQ(p.SpecialSafetyCancelsDeletions(), c.safetyCancels) << c.what;
        EXPECT_EQ(p.AsksForNextPart(), c.nextPart) << c.what;
        // Without a window the run must still carry out what it planned.
        EXPECT_TRUE(p.HasPreviewWindow()) << c.what;
        EXPECT_FALSE(p.IsInteractive()) << c.what;
        EXPECT_EQ(p.GetPreviewResult(), 1) << c.what;
        // The program-wide half of the choice.
        EXPECT_EQ(Krutils::SilentBoxes.load(), c.service) << c.what;
        // These switches follow the program and not its arguments: they are on in all three
        // service cases, under "/S" and "/P" too, and off for the interactive form.
        EXPECT_EQ(Krutils::AnswerQuestionsWithDefault.load(), c.service) << c.what;
        EXPECT_EQ(SyncMainFormBase::SilentErrorReports.load(), c.service) << c.what;
        EXPECT_EQ(KrVssAbstract::ServiceProgram.load(), c.service) << c.what;
        EXPECT_EQ(SyncFTPTraverser::ServiceProgram.load(), c.service) << c.what;
        Krutils::SettingsIniFile.reset();
        // Takes the policy back inside the loop, so the next round sees only the switches that its
        // own form has set.
        HostPolicy::Apply(THostPolicy{});
    }
}

TEST_F(ServiceTest, BoxesAndQuestionsShowNothing) {
    HostPolicy::Apply(ServiceMainForm::ServicePolicy());
    // With the hooks in place, a box that got through would be counted instead of waiting for
    // someone to click it.
    Krutils::MessageBoxHook = &countBox;
    Krutils::InputDialogHook = &countInput;
    Krutils::OnBeforeMessageBox = &countBefore;

    EXPECT_TRUE(Krutils::ShowWarning("Hinweis an niemanden"));
    EXPECT_TRUE(Krutils::ShowWarningW(QStringLiteral("Hinweis an niemanden")));
    // Set beforehand, so the check after the question shows that the question cleared the flag and
    // not merely that it left it alone.
    Krutils::LastAnswerWasCancel = true;
    // The answer is the default given as the second argument: true here and for AskQuestion, false
    // for the question about deleting.
    EXPECT_TRUE(Krutils::AskYesNoBox("Weiter?", true, true, 0));
    EXPECT_FALSE(Krutils::LastAnswerWasCancel) << "never cancelled";
    Krutils::QuestionTimeoutLevel = 60;
    EXPECT_FALSE(Krutils::AskYesNoW(QStringLiteral("Löschen?"), false, true, 60)) << "no countdown either";
    EXPECT_TRUE(Krutils::AskQuestion("Weiter?", true, false, 0));
    // Already holds the right answer before the call. It has to come back empty, so that a caller
    // comparing only the text doesn't take the old content for a confirmation.
    QByteArray typed = "JA";
    EXPECT_FALSE(Krutils::AskForText("Bestätigen Sie mit JA", 10, false, typed));
    EXPECT_TRUE(typed.isEmpty()) << "the typed confirmation never succeeds";

    // The command runner's boxes go the same way: its result stands.
    QByteArray log;
    // The shell ends with code 1, so the result has to be false and the code has to reach the log
    // callback. That the box count is still 0 is checked at the end of the test.
    EXPECT_FALSE(KrExecAndWait::ExecuteAndWait(
        "/bin/sh -c \"exit 1\"", false, 20, false, true, [&](const QByteArray& Line) { log += Line + '\n'; },
        false));
    EXPECT_TRUE(log.contains("Exit Code=1")) << log.constData();

    // The error reports of the main form write nothing at all.
    int logged = 0;
    // Both reports are given a callback that counts, so their silence shows as 0 and isn't just
    // the want of a place to write to.
    SyncMainFormBase::ReportError("Fehler", true, true, [&](const QByteArray&) { ++logged; });
    SyncMainFormBase::ReportException(std::runtime_error("kaputt"), nullptr, true, true,
                                      [&](const QByteArray&) { ++logged; });
    EXPECT_EQ(logged, 0);
    // Covers the whole test: the count has been running since SetUp zeroed it.
    EXPECT_EQ(boxes, 0) << "no box, no prompt, no before-box hook";
}

TEST_F(ServiceTest, RunLogSaysWhoRunsTheProfile) {
    TFSyncMain main;
    start(main, {"/RUN=Docs"});
    main.LoggingMode = 3;
    main.LogFolder = path("logs");
    // Opens a run log and closes it again without running the profile, so the file holds just its
    // head and the closing note. It is read only after CloseRunLogFile, when the text has reached
    // the disk.
    const auto header = [&](const QByteArray& Name) {
        tProfile p(&main, Name);
        p.LeftPath = path("L");
        p.RightPath = path("R");
        p.LeftToRight = true;
        p.RightToLeft = false;
        // Kept in a variable so that it lasts until the lambda returns; the log is opened, written
        // and closed under it.
        auto scope = p.EnterRunThread();
        p.OpenRunLog();
        EXPECT_TRUE(p.RunLogOn) << p.RunLogProblem.constData();
        // Written last before the log is closed, which is why the test below can look for the note
        // at the end of the file.
        p.LogSpecialSafetyCancel();
        p.CloseRunLogFile();
        return testsupport::readAll(p.RunLogPath());
    };
    // "Links nach Rechts" comes from LeftToRight without RightToLeft. The service's line has to
    // follow it directly, with one blank line after it.
    const QByteArray log = header("Docs");
    EXPECT_TRUE(log.contains("\r\nKopierrichtung: Links nach Rechts\r\nDas Profil wird vom Brindlewick "
                             "Service ausgeführt.\r\n\r\n"))
        << log.constData();
    EXPECT_TRUE(
        log.endsWith("\r\n\r\nDas Profile wurde ohne Löschen von Dateien und Ordnern ausgeführt wegen "
                     "der\r\nSpeziellen Sicherheitsabfragen (siehe Registerblätter Beaufsichtigt und "
                     "Unbeaufsichtigt\r\n\r\n"))
        << log.right(200).constData();

    // Only this flag changes; the form stays the one started as the service. The other profile
    // name keeps the second log apart from the first.
    SyncProfileBaseClass::WorkerProcess = true;
    const QByteArray worker = header("Worker");
    EXPECT_FALSE(worker.contains("Brindlewick Service"));
    EXPECT_TRUE(worker.contains("Das Profil wird in einem separaten Prozess vom Timer ausgeführt."));
}

TEST_F(ServiceTest, RunnerGoesOnAfterAProfileThatCannotBeLoaded) {
    const QString ini = path("s.ini");
    storeInIni(ini, "Good");
    // A stored name whose record is no option record.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    // Stored under "opt_" and the name like a real profile, so "Bad" is found by the wildcard and
    // fails only when its record is read.
    ASSERT_TRUE(Krutils::WriteSetting("opt_Bad", "kaputt", "Profiles"));
    Krutils::SettingsIniFile.reset();

    // "B*" expands to "Bad", which sorts first.
    EXPECT_EQ(runner({"/RUN=B*", "/RUN=Good", "/RUN=Nope", "/INI=" + ini}),
              CommandLineRuns::FailedRunExitCode);
    // Bad fails while loading and Nope while it is looked up, each with its own message, so a
    // damaged record can be told from an unknown name.
    EXPECT_TRUE(apptest::errorLog().contains("Das Profil \"Bad\" kann nicht geladen werden."));
    EXPECT_TRUE(apptest::errorLog().contains("Das Profil \"Nope\" existiert nicht."));
    // The report lies in the file under "rep_" and the name. Good comes after Bad in the list, so
    // a report for it shows that a failure doesn't end the list, although the exit code still
    // tells of one.
    const QByteArray good = iniValue(ini, "Reports", "rep_Good");
    EXPECT_FALSE(good.isEmpty()) << "Good ran after Bad failed";
    // Where the execute step isn't available, the report holds exactly the text that says so.
    // Either way the runner got as far as trying the profile.
    if (!RunSeam::ExecuteAvailable()) {
        EXPECT_EQ(good, RunSeam::ExecuteMissingText);
    }
}

TEST_F(ServiceTest, RunnerEndsAndSaysWhy) {
    const QString ini = path("s.ini");
    storeInIni(ini, "Good");
    // A run list whose only name expands to nothing.
    EXPECT_EQ(runner({"/RUN=Nix*", "/INI=" + ini}), CommandLineRuns::FailedRunExitCode);
    // A worker without a profile has nothing to do.
    EXPECT_EQ(runner({"/P", "/INI=" + ini}), 0);
    // Without a run list the form runs the scheduler until a quit request.
    EXPECT_EQ(runner({"/TIMERASAPP", "/NOSTART", "/INI=" + ini},
                     [](TFSyncMain& Main) {
                         // The flags go to whichever form is the target, so it is set just for
                         // this call. It is cleared at once because the form is a local variable
                         // of runner and is gone when runner returns.
                         TmxServiceUnit::SetQuitTarget(&Main);
                         TmxServiceUnit::SetQuitFlags(15);
                         TmxServiceUnit::SetQuitTarget(nullptr);
                     }),
              0);
    // A quit before the first run: nothing starts, and the caller learns it.
    EXPECT_EQ(runner({"/RUN=Good", "/INI=" + ini},
                     [](TFSyncMain& Main) {
                         // Starts at false, so the check below shows that SetQuitFlags itself
                         // allowed the closing.
                         Main.ClosingAllowed = false;
                         TmxServiceUnit::SetQuitTarget(&Main);
                         TmxServiceUnit::SetQuitFlags(15);
                         TmxServiceUnit::SetQuitTarget(nullptr);
                         EXPECT_TRUE(Main.ClosingAllowed.load());
                     }),
              CommandLineRuns::FailedRunExitCode);
    // None of the earlier runs in this test names Good, so a report could come only from the last
    // one.
    EXPECT_TRUE(iniValue(ini, "Reports", "rep_Good").isEmpty()) << "no run started after the quit";
}

namespace {

// What a run of the service program sends its clients.
struct SentStatus {
    std::uint8_t State;
    QByteArray Text1, Text2;
};

// Puts a recorder in place of the sending to clients. A status has two halves: state and texts go
// through the callback into sent, numbers go into the shared record, so the tests check both
// places.
class ServiceClientsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        apptest::ensureApp();
        SyncCommunication::CreateRecord();
        // The callback holds a pointer to this fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        SyncCommunication::SetServiceSends(
            {[this](std::uint8_t State, const QByteArray& Text1, const QByteArray& Text2) {
                 sent.push_back({State, Text1, Text2});
             },
             {}});
    }
    void TearDown() override {
        SyncCommunication::SetServiceSends({});
        // The first test below has already freed the record when it gets here, so FreeRecord has
        // to bear being called without one.
        SyncCommunication::FreeRecord();
        // Both texts are process-wide, and a problem left here would turn up in the run logs of
        // later tests.
        TmxServiceUnit::LogonStatusText.clear();
        TmxServiceUnit::ServiceLogonProblem.clear();
        ServiceTest::TearDown();
    }
    // Usable only between CreateRecord and FreeRecord, as it dereferences the pointer without a
    // check.
    ServicePipeRecords::TSyncCommunicationRecord& record() { return *SyncCommunication::Record(); }
    std::vector<SentStatus> sent;
};

} // namespace

TEST_F(ServiceClientsTest, ARunTellsItsProgressAndItsWaits) {
    using namespace ServicePipeRecords;
    TFSyncMain main;
    start(main, {"/RUN=Docs"});
    tProfile p(&main, "Docs");

    // A preparation step: the entries read so far, the step, and whether it
    // may be skipped; #1 in its text is a blank.
    p.ShowStatus(1, 4, 1, QStringLiteral("Einlesen\x01links"), 12345, 0);
    // ASSERT, because the lines below index into sent, which has to hold the entry first. Each
    // later step checks for exactly one more entry.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].State, StateProgress);
    EXPECT_EQ(sent[0].Text1, QByteArray("Einlesen links"));
    EXPECT_EQ(record().Count, 12345);
    EXPECT_EQ(record().Total, 0);
    EXPECT_EQ(record().Step, 1);
    EXPECT_EQ(record().StepCount, 4);
    EXPECT_EQ(record().ProgressKind, 1);

    // The run's bytes, without a text.
    tSyncResults results;
    results.TotalBytes = 4096;
    p.ShowTotalBytesProgress(results, 1024);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].State, StateProgress);
    EXPECT_TRUE(sent[1].Text1.isEmpty());
    EXPECT_EQ(record().Count, 1024);
    EXPECT_EQ(record().Total, 4096);
    // Falls back from 1 to 0: the byte progress belongs to no preparation step, so the old step
    // must not stay beside the new numbers.
    EXPECT_EQ(record().Step, 0);

    p.ShowProgressText(QStringLiteral("NEUVERSUCH (Lesefehler)"), false);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].State, StateProgress);
    EXPECT_EQ(sent[2].Text1, QByteArray("NEUVERSUCH (Lesefehler)"));

    // The wait before the next try after an error.
    p.AnnounceRetryWait();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].State, StateWaitingForAccess);
    EXPECT_EQ(sent[3].Text1, QByteArray("Warte auf Zugriff"));
    EXPECT_TRUE(sent[3].Text2.isEmpty());

    // Each step of the wait for files without access, also the one that
    // ends it.
    record().Step = 3;
    p.WaitMinutes = 1;
    // The request is already there when the wait begins, so it returns false without letting its
    // minute pass. It has to report all the same, and the step preset to 3 becomes 0.
    p.CancelRequest = -1;
    std::int32_t waitStart = tProfile::NotStartedMarker;
    EXPECT_FALSE(p.WaitForFileAccess(waitStart, results));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[4].State, StateWaitingForAccess);
    EXPECT_EQ(sent[4].Text1, QByteArray("Warte auf Dateizugriff"));
    EXPECT_EQ(record().Step, 0);
    EXPECT_EQ(p.LastMessage, QByteArray("Warte auf Dateizugriff"));
    // Taken back so that the calls below go quiet for their own reasons and not because of a
    // cancelled run.
    p.CancelRequest = 0;

    // A run thread never touches the record: its run reports over the
    // coordination channel.
    std::thread([&] {
        // The thread is joined before anything is checked, so sent and the record are read without
        // a race. A count of 2048 in place of 1024 would show that the thread wrote to the record.
        p.ShowStatus(2, 4, 0, QStringLiteral("anderswo"), 1, 0);
        p.ShowTotalBytesProgress(results, 2048);
        p.AnnounceRetryWait();
    }).join();
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_EQ(record().Count, 1024);

    // A worker tells whoever started it, not the service's clients.
    SyncProfileBaseClass::WorkerProcess = true;
    // Called in the main thread and with the record in place, so only WorkerProcess can hold this
    // status back.
    p.ShowStatus(2, 4, 0, QStringLiteral("im Arbeiter"), 7, 0);
    SyncProfileBaseClass::WorkerProcess = false;
    EXPECT_EQ(sent.size(), 5u);

    // Without the record (the interactive program) nothing is sent.
    SyncCommunication::FreeRecord();
    // The callbacks are still set, so it is the freed record alone that keeps these calls quiet.
    p.ShowStatus(1, 4, 0, QStringLiteral("Einlesen"), 1, 0);
    p.AnnounceRetryWait();
    EXPECT_EQ(sent.size(), 5u);
}

TEST_F(ServiceClientsTest, TheRunLogCarriesTheLogonsAndTheClientsLearnTheProblem) {
    using namespace ServicePipeRecords;
    TFSyncMain main;
    start(main, {"/RUN=Docs"});
    main.LoggingMode = 3;
    main.LogFolder = path("logs");
    TTmxScheduler sched;
    sched.ServiceHosted = true;
    sched.MainForm = &main;
    main.Scheduler = &sched;
    // One log per profile and run: each header its own profile.
    int logs = 0;
    const auto header = [&](const QByteArray& Logon) {
        // The counter gives Docs1 to the good log-on, Docs2 and Docs3 to the two failed ones and
        // Docs4 to the worker, so no header is read from the log of another.
        tProfile p(&main, "Docs" + QByteArray::number(++logs));
        p.LeftPath = path("L");
        p.RightPath = path("R");
        p.LeftToRight = true;
        p.RightToLeft = false;
        // Has to be set before OpenRunLog, which writes it into the head after the lines about the
        // service.
        p.LogonMessages = Logon;
        auto scope = p.EnterRunThread();
        p.OpenRunLog();
        EXPECT_TRUE(p.RunLogOn) << p.RunLogProblem.constData();
        p.CloseRunLogFile();
        return testsupport::readAll(p.RunLogPath());
    };

    TmxServiceUnit::LogonStatusText = QStringLiteral("The service is logged on as tmxsvc.");
    const QByteArray good = header("Erfolgreich angemeldet als Benutzer tmxsvc\r\n\r\n");
    EXPECT_TRUE(good.contains("Das Profil wird vom Brindlewick Service ausgeführt.\r\n"
                              "The service is logged on as tmxsvc.\r\n\r\n"
                              "Erfolgreich angemeldet als Benutzer tmxsvc\r\n"))
        << good.constData();
    // A log-on that worked is told in the run log only; the clients hear of it just when there is
    // a problem.
    EXPECT_TRUE(sent.empty());

    // The service's own log-on failed: the line follows, and each run log
    // tells the clients once more.
    TmxServiceUnit::ServiceLogonProblem = QStringLiteral("tmxsvc: Anmeldung fehlgeschlagen");
    // Two rounds, so that the count of 2 below shows one message for each run log and not one for
    // the failure as a whole.
    for (int i = 0; i < 2; ++i) {
        const QByteArray bad = header(QByteArray());
        EXPECT_TRUE(bad.contains("Das Profil wird vom Brindlewick Service ausgeführt.\r\n"
                                 "The service is logged on as tmxsvc.\r\n"
                                 "tmxsvc: Anmeldung fehlgeschlagen\r\n\r\n"))
            << bad.constData();
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].State, StateError);
    EXPECT_TRUE(sent[0].Text1.isEmpty());
    EXPECT_EQ(sent[0].Text2, QByteArray("tmxsvc: Anmeldung fehlgeschlagen"));

    // A worker keeps the shared line and says nothing of the service.
    SyncProfileBaseClass::WorkerProcess = true;
    // Both log-on texts are still set, so their absence from this log is due to the worker flag,
    // which is on for this call only.
    const QByteArray worker = header(QByteArray());
    SyncProfileBaseClass::WorkerProcess = false;
    EXPECT_FALSE(worker.contains("tmxsvc"));
    EXPECT_EQ(sent.size(), 2u);
    // The scheduler was declared after the form and is destroyed before it, so the form must not
    // keep the pointer.
    main.Scheduler = nullptr;
}
