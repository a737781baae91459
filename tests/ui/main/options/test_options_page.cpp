// The options page of the main window: what each control writes, how the
// page is filled, the switch between settings stores, and the export and
// import of all settings, over INI files and the key store of a temporary
// home. File dialogs and the file manager are answered by the test window.
#include "app/Pipes.h"
#include "app/ServiceRecordCodec.h"
#include "app/SettingsExport.h"
#include "app/SyncPipeClient.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "platform/ErrorCodes.h"
#include "platform/IniProfile.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessProgram.h"
#include "tests/support/TestHome.h"
#include "tests/ui/main/FakeServiceSocket.h"
#include "tests/ui/main/PagesForm.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/EmailOptionsBox.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/OptionsPage.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include <sys/stat.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. Without it a failed
// comparison would print the string as a container of single characters.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
// The same for setting values and file contents. The added quotes make an empty value or a leading
// blank visible in a failure message.
static void PrintTo(const QByteArray& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

// The texts of the message boxes of the running test, oldest first. SetUp empties it, so a test
// may rely on its size as well as on the last entry.
QStringList warnings;
// Stands in for the modal box through Krutils::MessageBoxHook: it keeps the text and answers 0 at
// once, so no test waits for a click.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    warnings << Text;
    return 0;
}

// The window with its dialogs answered by the test.
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    // The answer of the next file dialog; none = Cancel.
    std::optional<QString> FileAnswer;
    // Title and filter of each file dialog asked for, joined by "|". Cancelled dialogs are
    // recorded too.
    QStringList FileDialogs;
    // Folders handed to the file manager, failed attempts included.
    QStringList OpenedFolders;
    // Not owned. Null gives the window no service channel; a test that sets it must keep the
    // client alive for as long as the window may use it.
    SyncPipeClient::TdmSyncPipe* Channel = nullptr;

    // Records the question before looking at the answer. On Cancel it returns false and leaves
    // Chosen as the caller passed it. The answer is not used up: it serves later dialogs too until
    // the test changes or resets it.
    bool ChooseOptionsFile(const QString& Title, const QString& Filter, const QString&, bool, bool,
                           QString& Chosen) override {
        FileDialogs << Title + QStringLiteral("|") + Filter;
        if (!FileAnswer) return false;
        Chosen = *FileAnswer;
        return true;
    }
    // With OpenFails set, the attempt is still recorded and a last error is left behind, from
    // which the page can build its message.
    bool OpenFolderInFileManager(const QString& Folder) override {
        OpenedFolders << Folder;
        if (!OpenFails) return true;
        platform::setLastError(2);
        return false;
    }
    bool OpenFails = false;
    // Cancels with an empty name, so a prompt for a profile name never blocks a test.
    bool AskProfileName(const QString&, const QString&, QString& Value) override {
        Value.clear();
        return false;
    }
    // The window asks here for its channel, so assigning Channel takes effect even after the
    // window has started.
    SyncPipeClient::TdmSyncPipe* ServiceChannel() const override { return Channel; }
};

// Reads through Krutils, so the answer comes from whichever store is current at the call: the INI
// file while Krutils::SettingsIniFile is set, else the key store. A missing key reads as empty,
// which lets tests delete a key and later see whether it was written again.
QByteArray setting(const QByteArray& Key, const QByteArray& Section = "Main") {
    QByteArray v;
    Krutils::ReadSetting(Key, Section, v);
    return v;
}

// Opened without text mode, so line ends come back as they are on disk. A file that cannot be
// opened gives the same empty result as an empty file; tests that care about the difference ask
// QFile::exists.
QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file and writes "\r\n" unchanged. The ASSERT leaves only this helper: the
// calling test goes on after a failure.
void writeFile(const QString& Path, const QByteArray& Content) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Content);
}

// The key store's settings key, emptied.
void clearKeyStore() {
    // The result of the deletion is dropped on purpose: on a fresh home there is no such key yet,
    // and that is as good as a deleted one.
    platform::RegistryKey software;
    if (software.open(platform::RegRoot::CurrentUser, "Software", true))
        (void)software.deleteSubKey("Tallowmere");
    // Values read before the deletion must not be answered from memory afterwards.
    platform::clearRegistryCache();
}

// Saves a profile of this name into the store that is current now, so the store has to be chosen
// before the call.
void storeProfile(const QByteArray& Name) {
    tSyncProfileBase p(Name);
    pagesform::PagesForm(p);
    ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
}

// Holds the process-wide state these tests touch: message hook, kit backend, settings store and
// the global copy switches. SetUp puts it into a known state and TearDown takes it back. Windows
// are locals of the test body, so they are gone before TearDown runs.
class OptionsPage : public ::testing::Test {
protected:
    // Path of this test's own INI file. It is only a name until the test or the window writes it.
    QString ini;
    tScriptedBackend backend;

    void SetUp() override {
        // The counter outlives the fixture objects, so each test of the process gets another file:
        // options1.ini, options2.ini and so on.
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/options%1.ini").arg(++n);
        warnings.clear();
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
        // These switches are globals that clicks on the page change; one test below ends with job
        // splitting switched off. Without the reset the next window would start from that state.
        SyncProfilePrep::GlobalUseWindowsAPI = false;
        SyncProfilePrep::GlobalNeverSplitJobs = false;
        // The key the program itself uses (a started window sets it too).
        Krutils::RegistryKeyPath = QByteArrayLiteral("Software\\Tallowmere");
    }
    // Undoes what SetUp, the window or an INI store may have left in globals, so that the order of
    // the tests does not matter.
    void TearDown() override {
        // The backend is a member of the fixture and dies with it, so the kit must let go of the
        // pointer first.
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        TmxMainFormCommon::SettingsReadOnly = false;
        // Closes the INI store. With none set, settings go to the key store again, which is where
        // the next test starts.
        Krutils::SettingsIniFile.reset();
        Krutils::IniWritable = true;
    }
    // A window over the INI file (or the key store with KeyStore), shown.
    std::unique_ptr<TestWindow> open(bool KeyStore = false) {
        // With "/INI=" the named file is the store. Without arguments the window follows the
        // stored "Preferences" value, so a test passing KeyStore calls keyStoreWith first to set
        // that to "0".
        QStringList args;
        if (!KeyStore) args << QStringLiteral("/INI=") + ini;
        auto window = std::make_unique<TestWindow>(args);
        window->show();
        // Lets the events queued by show() run, so that a test starts with a settled window.
        QApplication::processEvents();
        return window;
    }
    // The key store as the store, holding the profiles named.
    void keyStoreWith(const QList<QByteArray>& Profiles) {
        // The order matters: the old contents go first, then the INI store is closed, and only
        // then are the preference and the profiles written. With an INI file still open they would
        // land in that file.
        clearKeyStore();
        // This is the file the group's second item switches to. Left over from an earlier test, it
        // would bring old settings into a store that is expected to be empty.
        QFile::remove(platform::configDir() + QStringLiteral("/TallowmerePRO.ini"));
        Krutils::SettingsIniFile.reset();
        // "Preferences" names the store: "0" is the key store, "1" the INI file in the
        // configuration folder, and for a file the user chose it is the path itself.
        Krutils::WriteSetting("Preferences", "0", Krutils::RegistrySection);
        for (const QByteArray& p : Profiles)
            storeProfile(p);
    }
};

// ---- What each control writes ----

TEST_F(OptionsPage, EachControlWritesItsSetting) {
    // One window serves all cases, so they build on each other: a case may rely on the boxes,
    // texts and settings the case before it left.
    auto w = open();
    struct Case {
        const char* What;
        std::function<void(TestWindow&)> Act;
        QByteArray Key, Expected;
    };
    // The list is complete before the first action runs. So the last case reads the tips box in
    // its untouched state: if it is checked, the click clears it and AvoidTip must become "J",
    // otherwise "N".
    const std::vector<Case> cases{
        {"each start with both boxes",
         [](TestWindow& W) {
             // The setting packs three controls into one number: the item index, plus 16 for
             // shortened logs, plus 32 for timing. Here that is 3 + 16 + 32 = 51.
             W.rgLogging->SetItemIndex(3);
             W.cbAbbreviatedLogs->setChecked(true);
             W.cbLogTiming->setChecked(true);
         },
         "Logging", "51"},
        {"one common file, plain",
         [](TestWindow& W) {
             // Takes the parts off again: 51 - 16 - 32 leaves 3, and the change to item 1 then
             // leaves 1.
             W.cbAbbreviatedLogs->setChecked(false);
             W.cbLogTiming->setChecked(false);
             W.rgLogging->SetItemIndex(1);
         },
         "Logging", "1"},
        {"kept logs checked",
         [](TestWindow& W) {
             // The number is in the edit before the box is checked, so checking the box has to
             // pick it up from there.
             W.edKeepLogFiles->setText(QStringLiteral("5"));
             W.cbKeepLogFiles->setChecked(true);
         },
         "KeepMaxLogs", "5"},
        {"kept logs unchecked", [](TestWindow& W) { W.cbKeepLogFiles->setChecked(false); }, "KeepMaxLogs",
         "-1"},
        {"kept logs checked with an empty edit",
         [](TestWindow& W) {
             // A checked box without a number stores the same -1 as an unchecked one, not 0 and
             // not the 5 from before.
             W.edKeepLogFiles->clear();
             W.cbKeepLogFiles->setChecked(true);
         },
         "KeepMaxLogs", "-1"},
        {"threads", [](TestWindow& W) { W.edMaxThreads->setText(QStringLiteral("7")); },
         "MaxThreadsPerProcess", "7"},
        {"threads, no number", [](TestWindow& W) { W.edMaxThreads->setText(QStringLiteral("viele")); },
         "MaxThreadsPerProcess", "20"},
        {"shutdown wait, no number", [](TestWindow& W) { W.edShutdownWait->setText(QStringLiteral("x")); },
         "ShutdownWaitSecs", "300"},
        {"parallel jobs typed while unchecked",
         [](TestWindow& W) {
             // While the box is off, typing must not switch parallel jobs on: the setting stays
             // -1. The 5 remains in the edit, and the next case gets it stored by checking the box
             // alone. Text that is no number then falls back to 3.
             W.cbSeparateProcess->setChecked(false);
             W.edMaxSimultaneous->setText(QStringLiteral("5"));
         },
         "SeparateProcesses", "-1"},
        {"parallel jobs checked", [](TestWindow& W) { W.cbSeparateProcess->setChecked(true); },
         "SeparateProcesses", "5"},
        {"parallel jobs, no number", [](TestWindow& W) { W.edMaxSimultaneous->setText(QStringLiteral("x")); },
         "SeparateProcesses", "3"},
        {"log folder, trimmed",
         [](TestWindow& W) {
             // setText does not move the focus, so the handler for leaving the field is called
             // directly; it trims the text and stores it.
             W.edLogPath->setText(QStringLiteral("  /var/tmp/logs  "));
             W.edLogPathExit();
         },
         "LogFolder", "/var/tmp/logs"},
        {"log folder left empty keeps the old one",
         [](TestWindow& W) {
             // Two blanks trim to nothing, and nothing is not stored. The value expected is the
             // one from the case before.
             W.edLogPath->setText(QStringLiteral("  "));
             W.edLogPathExit();
         },
         "LogFolder", "/var/tmp/logs"},
        {"compare program",
         [](TestWindow& W) {
             // Trimmed on leaving like the log folder.
             W.edDiffTool->setText(QStringLiteral(" meld "));
             W.edDiffToolExit();
         },
         "DiffTool", "meld"},
        {"tips off", [](TestWindow& W) { W.cbShowTips->click(); }, "AvoidTip",
         w->cbShowTips->isChecked() ? "J" : "N"},
    };
    // Each value is read right after its action, since a later case may overwrite the same key.
    for (const Case& c : cases) {
        c.Act(*w);
        EXPECT_EQ(setting(c.Key), c.Expected) << c.What;
    }
    // The window's own members must agree with what was stored last: 1 from the second logging
    // case, -1 from the empty edit, 3 from the parallel jobs without a number.
    EXPECT_EQ(w->LoggingMode, 1);
    EXPECT_EQ(w->KeepMaxLogs, -1);
    EXPECT_EQ(w->SeparateProcesses, 3);
    EXPECT_EQ(w->LogFolder, QStringLiteral("/var/tmp/logs"));
    EXPECT_EQ(TmxMainFormCommon::DiffToolCommand(), QStringLiteral("meld"));
    // The edit for the number may be enabled only together with its box.
    EXPECT_FALSE(w->edKeepLogFiles->isEnabled() && !w->cbKeepLogFiles->isChecked());
}

// A click that leaves the copy switch as the program has it writes nothing;
// each real change writes once. The buffer size is for the own copy only.
TEST_F(OptionsPage, SystemCopySwitchIsWrittenOnlyWhenItChanges) {
    // The fixture has set the global switch to false, so the box starts unchecked and the first
    // click is a real change.
    auto w = open();
    ASSERT_FALSE(w->cbUseWindowsAPI->isChecked());
    EXPECT_EQ(w->cbUseWindowsAPI->text(), SystemTexts::UseSystemCopy);
    w->cbUseWindowsAPI->click();
    EXPECT_EQ(setting("UseWindowsAPI"), "1");
    EXPECT_FALSE(w->edBufSize->isEnabled());
    // With the key gone, the "0" read next can only come from the second click.
    Krutils::DeleteSetting("UseWindowsAPI", "Main");
    w->cbUseWindowsAPI->click();
    EXPECT_EQ(setting("UseWindowsAPI"), "0");
    EXPECT_TRUE(w->edBufSize->isEnabled());
    EXPECT_FALSE(SyncProfilePrep::GlobalUseWindowsAPI.load());

    // Removed again, so that an empty value afterwards proves that nothing was written.
    Krutils::DeleteSetting("UseWindowsAPI", "Main");
    SyncProfilePrep::GlobalUseWindowsAPI = true; // as another part of the program set it
    // The click checks the box, but the global is already true. The page compares with the global,
    // not with the box's former state, finds no change and leaves the key missing.
    w->cbUseWindowsAPI->click();
    EXPECT_EQ(setting("UseWindowsAPI"), "");

    // This switch has to reach both the stored setting and the global.
    w->cbNeverSplitJobs->click();
    EXPECT_EQ(setting("NeverSplitJobs"), "1");
    EXPECT_TRUE(SyncProfilePrep::GlobalNeverSplitJobs.load());
}

// The field accepts 1 to 10240. A number outside goes to the nearer limit, so 0 and -5 become 1
// and 20000 becomes 10240; text that is no number, or none at all, becomes 1024.
TEST_F(OptionsPage, BufferFieldKeepsItsLimits) {
    auto w = open();
    const std::pair<const char*, const char*> cases[] = {{"0", "1"},   {"20000", "10240"}, {"x", "1024"},
                                                         {"", "1024"}, {"512", "512"},     {"-5", "1"}};
    for (const auto& [typed, shown] : cases) {
        // Setting the text runs the field's change handler, which writes the corrected number back
        // into the same field; the next line therefore reads another text than was set.
        w->edBufSize->setText(QString::fromLatin1(typed));
        EXPECT_EQ(w->edBufSize->text(), QString::fromLatin1(shown)) << typed;
        EXPECT_EQ(w->BufSizeKB, QByteArray(shown).toInt()) << typed;
    }
    // The setting itself is written when the window closes.
    EXPECT_EQ(setting("BufSize"), "");
    // Closing stores the value of the last case: "-5" was corrected to 1, so 1 is expected below.
    w->close();
    w.reset();
    // Opens the file anew, so the check sees what reached the disk and not what the closed window
    // had in memory.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    EXPECT_EQ(setting("BufSize"), "1");
}

// Stored options show on the page at start, and filling it writes nothing.
TEST_F(OptionsPage, PageShowsTheStoredOptions) {
    // Written before the window opens, because the page is filled while it starts. Logging=17 is
    // item 1 plus 16, so the shortening box is on and the timing box off.
    writeFile(ini,
              "[Main]\r\nLogging=17\r\nKeepMaxLogs=4\r\nSeparateProcesses=6\r\nMaxThreadsPerProcess=9\r\n"
              "ShutdownWaitSecs=45\r\nDiffTool=kdiff3\r\nUseWindowsAPI=1\r\nEmailOptions=33\r\n"
              "LogFolder=/srv/logs\r\n");
    auto w = open();
    EXPECT_EQ(w->rgLogging->ItemIndex(), 1);
    EXPECT_TRUE(w->cbAbbreviatedLogs->isChecked());
    EXPECT_FALSE(w->cbLogTiming->isChecked());
    EXPECT_TRUE(w->cbKeepLogFiles->isChecked());
    EXPECT_EQ(w->edKeepLogFiles->text(), QStringLiteral("4"));
    EXPECT_TRUE(w->edKeepLogFiles->isEnabled());
    EXPECT_TRUE(w->cbSeparateProcess->isChecked());
    EXPECT_EQ(w->edMaxSimultaneous->text(), QStringLiteral("6"));
    EXPECT_EQ(w->edMaxThreads->text(), QStringLiteral("9"));
    EXPECT_EQ(w->edShutdownWait->text(), QStringLiteral("45"));
    EXPECT_EQ(w->edDiffTool->text(), QStringLiteral("kdiff3"));
    EXPECT_EQ(w->edLogPath->text(), QStringLiteral("/srv/logs"));
    EXPECT_TRUE(w->cbUseWindowsAPI->isChecked());
    EXPECT_FALSE(w->edBufSize->isEnabled());
    EXPECT_TRUE(w->EmailOptionsBox->cbEmail->isChecked());
    EXPECT_TRUE(w->EmailOptionsBox->cbEmailOnlyWhenError->isChecked());
    // A file named on the command line shows as item 3, the chosen INI file.
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 3);
    EXPECT_TRUE(w->lbIniFileLocation->text().startsWith(QStringLiteral("Aktuelle INI-Datei:\r\n")));
    // Filling the controls changes them just as a user would, so their handlers could store
    // half-filled states. Both values must still be the ones from the file.
    EXPECT_EQ(setting("Logging"), "17");
    EXPECT_EQ(setting("SeparateProcesses"), "6");

    // The options tab has to be in front, or the picture would show another page.
    w->PageControl1->setCurrentWidget(w->tsOptions);
    windowstest::Screenshot(*w, QStringLiteral("OptionsPage"));
}

TEST_F(OptionsPage, EmailBoxesFollowTheGroupAndTheErrorBox) {
    auto w = open();
    TEmailOptionsBox& box = *w->EmailOptionsBox;
    struct Case {
        bool Group, OnlyErrors, Scheduled, Replaced;
    };
    // Two rules in four rows: the scheduled box and the settings button follow the group alone,
    // while the boxes for replaced files and conflicts also need the errors-only box. With the
    // group off, the errors-only box changes nothing.
    for (const Case c : {Case{false, false, false, false}, Case{false, true, false, false},
                         Case{true, false, true, false}, Case{true, true, true, true}}) {
        box.cbEmail->setChecked(c.Group);
        box.cbEmailOnlyWhenError->setChecked(c.OnlyErrors);
        // Called directly, so each row is checked from both boxes as they stand now, whichever of
        // them changed.
        w->UpdateEmailOptionControls();
        EXPECT_EQ(box.cbScheduledEmail->isEnabled(), c.Scheduled) << c.Group << c.OnlyErrors;
        EXPECT_EQ(box.btEmailSettings->isEnabled(), c.Scheduled) << c.Group << c.OnlyErrors;
        EXPECT_EQ(box.cbEmailWhenFileReplaced->isEnabled(), c.Replaced) << c.Group << c.OnlyErrors;
        EXPECT_EQ(box.cbEmailConflict->isEnabled(), c.Replaced) << c.Group << c.OnlyErrors;
    }
}

TEST_F(OptionsPage, LogFolderCommands) {
    auto w = open();
    w->edLogPath->setText(QStringLiteral("  /srv/logs  "));
    // The command trims the field itself first, so both the field and the opened folder show the
    // path without blanks.
    w->hllLogPathClick();
    EXPECT_EQ(w->edLogPath->text(), QStringLiteral("/srv/logs"));
    EXPECT_EQ(w->OpenedFolders, QStringList{QStringLiteral("/srv/logs")});
    EXPECT_EQ(w->hllLogPath->text(), SystemTexts::OpenInFileManager);
    // The same folder again, now with a file manager that fails: the window must say so.
    w->OpenFails = true;
    w->hllLogPathClick();
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().startsWith(QStringLiteral("FEHLER: "))) << warnings.last().toStdString();
    // "FEHLER: " is eight characters long, so a longer text proves that an error description
    // follows it.
    EXPECT_GT(warnings.last().size(), 8);
    // An empty folder opens nothing.
    w->edLogPath->setText(QStringLiteral("   "));
    w->hllLogPathClick();
    // Two entries: the opened folder and the failed attempt. The blank field added none.
    EXPECT_EQ(w->OpenedFolders.size(), 2);

    // The chooser is set for the whole program, not for this window, so it is taken back further
    // down.
    FolderBrowse::SetChooser([](QWidget*, const QString& Title, const QString&, QString& Chosen) {
        EXPECT_EQ(Title, QStringLiteral("Bitte geben Sie den Ordner für Log-Dateien an:"));
        Chosen = QStringLiteral("/chosen/logs");
        return true;
    });
    // A folder picked in the dialog is stored at once, without leaving the field.
    w->btBrowseLogPathClick();
    EXPECT_EQ(w->edLogPath->text(), QStringLiteral("/chosen/logs"));
    EXPECT_EQ(setting("LogFolder"), "/chosen/logs");
    // Without a folder dialog the user is told to type the path.
    Krutils::ShellAvailable = false;
    // The chooser is still installed here, yet it must not be asked: the field keeps its path and
    // the user gets a message.
    w->btBrowseLogPathClick();
    // TearDown does not reset this global, so it is put back right after the one call that needs
    // it.
    Krutils::ShellAvailable = true;
    FolderBrowse::SetChooser({});
    EXPECT_EQ(warnings.last(), SystemTexts::FolderChoiceUnavailable);
    EXPECT_EQ(w->edLogPath->text(), QStringLiteral("/chosen/logs"));

    // The compare program may be any file: nothing narrows the choice.
    w->FileAnswer = QStringLiteral("/usr/bin/my diff");
    // The blank in the path must survive into the setting, with no quotes added.
    w->btBrowseDiffToolClick();
    EXPECT_EQ(w->FileDialogs.last(), QStringLiteral("Diff Tool|Alle Dateien (*)"));
    EXPECT_EQ(setting("DiffTool"), "/usr/bin/my diff");
}

// ---- Where the settings live ----

TEST_F(OptionsPage, SwitchingTheStoreReloadsTheWindowAndTellsTheService) {
    using namespace ServiceRecordCodec;
    // The store has to be filled before the window opens, since the window reads its profile list
    // at the start.
    keyStoreWith({"KeyStoreProfile"});
    servicetest::FakeServiceSocket server;
    ASSERT_TRUE(server.Active());
    std::vector<QByteArray>& received = server.Received;
    servicetest::NullPipeHost pipeHost;
    // Declared before the window, so it is destroyed after it: the window never holds a channel to
    // a dead client.
    SyncPipeClient::TdmSyncPipe client(&pipeHost);

    auto w = open(true);
    ASSERT_FALSE(Krutils::SettingsIniFile);
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 0);
    EXPECT_TRUE(w->ProfileNameList.contains("KeyStoreProfile"));
    // Connected only after the start, so the one message expected below comes from the switch of
    // the store.
    w->Channel = &client;

    // A click on the button, as a user makes it, so the handler behind the group runs.
    w->rgPrefsLocation->Button(1)->click();
    ASSERT_TRUE(Krutils::SettingsIniFile);
    EXPECT_EQ(Krutils::SettingsIniFile->FileName(),
              platform::configDir() + QStringLiteral("/TallowmerePRO.ini"));
    EXPECT_EQ(setting("Preferences", Krutils::RegistrySection), "1");
    // The INI file was removed by keyStoreWith, so the new store is empty. A profile still listed
    // would mean the window had not reloaded.
    EXPECT_TRUE(w->ProfileNameList.isEmpty());
    EXPECT_TRUE(w->lbIniFileLocation->isVisibleTo(w->rgPrefsLocation));
    // The key store keeps its profile.
    platform::RegistryKey key;
    // Opened directly, because Krutils now reads from the INI file and could not show what the key
    // store still holds.
    ASSERT_TRUE(key.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", false));
    EXPECT_TRUE(key.valueExists("opt_KeyStoreProfile"));

    // The message travels over a socket, so it is waited for before the count is checked.
    server.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].at(ofsMsgType), char(10));

    // Back again: the profile reappears because the switch neither moved nor deleted it.
    w->rgPrefsLocation->Button(0)->click();
    EXPECT_FALSE(Krutils::SettingsIniFile);
    EXPECT_EQ(setting("Preferences", Krutils::RegistrySection), "0");
    EXPECT_TRUE(w->ProfileNameList.contains("KeyStoreProfile"));
    w->Channel = nullptr;
}

TEST_F(OptionsPage, ChosenIniFileOrTheChoiceCancelled) {
    keyStoreWith({});
    // FileAnswer is empty at first, so the first file dialog counts as cancelled.
    auto w = open(true);
    ASSERT_EQ(w->rgPrefsLocation->ItemIndex(), 0);

    // Cancelled: the store stays, and the group shows it again once the
    // display timer runs.
    w->rgPrefsLocation->Button(3)->click();
    EXPECT_EQ(w->FileDialogs.last(), QStringLiteral("Geben Sie die INI-Datei an:|INI Files (*.ini)"));
    EXPECT_EQ(setting("Preferences", Krutils::RegistrySection), "0");
    EXPECT_FALSE(Krutils::SettingsIniFile);
    EXPECT_TRUE(w->DisplayTimer.isActive());
    EXPECT_EQ(w->DisplayTimer.interval(), 50);
    // The item to show again is held as its index plus one: 1 for item 0. That keeps 0 free for
    // "nothing pending", as seen after the timer has run.
    EXPECT_EQ(w->PendingPrefsLocation, 1);
    // The timer's handler is called directly, so the test need not wait for the 50 ms.
    w->DisplayTimer.stop();
    w->DisplayTimerTimer();
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 0);
    EXPECT_EQ(w->PendingPrefsLocation, 0);

    // A file named: it becomes the store (a new one may be named).
    const QString chosen = testsupport::testHome() + QStringLiteral("/chosen.ini");
    // The file must not exist, to show that a name for a new file is accepted.
    QFile::remove(chosen);
    w->FileAnswer = chosen;
    // Clicking the label with the file's path asks for a file just as item 3 does, and moves the
    // group there.
    w->lbIniFileLocationClick();
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 3);
    EXPECT_EQ(setting("Preferences", Krutils::RegistrySection), chosen.toUtf8());
    ASSERT_TRUE(Krutils::SettingsIniFile);
    EXPECT_EQ(Krutils::SettingsIniFile->FileName(), chosen);
    EXPECT_EQ(w->lbIniFileLocation->text(), QStringLiteral("Aktuelle INI-Datei:\r\n") + chosen);

    // With a file as the store, a cancelled choice leaves the group on it.
    w->FileAnswer.reset();
    // The label click does not touch the group, so a cancelled choice has nothing to restore and
    // starts no timer.
    w->lbIniFileLocationClick();
    EXPECT_FALSE(w->DisplayTimer.isActive());
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 3);
    EXPECT_EQ(Krutils::SettingsIniFile->FileName(), chosen);
    // Leaves "0" as the stored preference instead of the path of this test's file.
    w->rgPrefsLocation->Button(0)->click();
}

// A file others may change is never used as the store: the settings stay
// where they were.
TEST_F(OptionsPage, RefusedIniFileKeepsTheOldStore) {
    keyStoreWith({"KeyStoreProfile"});
    auto w = open(true);
    const QString shared = testsupport::testHome() + QStringLiteral("/shared.ini");
    writeFile(shared, "[Main]\r\n");
    // Set explicitly, since the permissions of a newly created file depend on the umask of whoever
    // runs the tests.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                      QFile::WriteOther);
    w->FileAnswer = shared;
    w->rgPrefsLocation->Button(3)->click();
    ASSERT_FALSE(warnings.isEmpty());
    // All traces of the attempt must be gone: no open INI file, the old preference, the old item
    // in the group, settings still writable and the old profile list.
    EXPECT_FALSE(Krutils::SettingsIniFile);
    EXPECT_EQ(setting("Preferences", Krutils::RegistrySection), "0");
    EXPECT_EQ(w->rgPrefsLocation->ItemIndex(), 0);
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
    EXPECT_TRUE(w->ProfileNameList.contains("KeyStoreProfile"));
}

// ---- Export and import ----

const QByteArray Long = QByteArray(Krutils::MaxSettingValueLength, 'L') + "tail";

// The key store as a run of the program leaves it, with a value of every
// kind the export sorts.
void fillKeyStore() {
    // Starts from nothing, because the golden file lists every value of the key.
    clearKeyStore();
    Krutils::SettingsIniFile.reset();
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", true));
    // The export sorts by prefix and keeps this order within a section. Names without a known
    // prefix go to [Main], "opt_" without a profile name is dropped, and the values starting with
    // a blank, a quote or a control character need quotes.
    const std::pair<const char*, QByteArray> values[] = {
        {"Preferences", "0"},
        {"opt_A", "recordA"},
        {"EmailSMTPServer", "mail.example"},
        {"opt_", "nameless"},
        {"opt_B", "recordB"},
        {"rau_A", "user"},
        {"rap_A", "\x01scrambled"},
        {"rst_A", "restricted"},
        {"xbf_A", " leading blank"},
        {"LogFolder", "/stored"},
        {"CurrentMultChecks_", "old piece"},
        {"Reportless", "\"quoted\""},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(key.writeString(name, value));
    // An integer value, to show that it is exported as plain text: "Counter=7".
    ASSERT_TRUE(key.writeInteger("Counter", 7));
}

TEST_F(OptionsPage, KeyStoreExportGoldenFile) {
    fillKeyStore();
    QList<QByteArray> list;
    // The pairs given here lead [Main] and replace stored values of the same name: "/shown" stands
    // in for "/stored". The stored "CurrentMultChecks_" is left out too, since that old piece
    // would otherwise be joined to the new value.
    ASSERT_TRUE(SettingsExport::BuildExportList(
        {{"CurrentProfileName", "A"}, {"LogFolder", "/shown"}, {"CurrentMultChecks", "checks"}}, list));
    // A value that has quotes itself gets a second pair, so reading strips only the outer one.
    // Sections without values are still written, and [RunAsUser] appears three times, with rau_A
    // in the first and rap_A in the third.
    const QByteArray golden = "[Main]\n"
                              "CurrentProfileName=A\n"
                              "LogFolder=/shown\n"
                              "CurrentMultChecks=checks\n"
                              "Preferences=0\n"
                              "EmailSMTPServer=mail.example\n"
                              "Reportless=\"\"quoted\"\"\n"
                              "Counter=7\n"
                              "\n"
                              "[Profiles]\nopt_A=recordA\nopt_B=recordB\n\n"
                              "[BaseFolderItems]\n\n[FileMasks]\n\n[ExcludeMasks]\n\n[Reports]\n\n"
                              "[FolderMasks]\n\n"
                              "[RunAsUser]\nrau_A=user\n\n"
                              "[RunAsUser]\n\n"
                              "[RunAsUser]\nrap_A=\"\x01scrambled\"\n\n"
                              "[Restrictions]\nrst_A=restricted\n\n"
                              "[MoveDeletedFilesInto]\n\n[MoveDeletedFilesIntoR]\n\n"
                              "[ExecuteBefore]\nxbf_A=\" leading blank\"\n\n"
                              "[ExecuteAfter]\n\n[IntermediateRightPath]\n\n";
    // The list holds lines without ends; join puts breaks between them only, so the last one is
    // added here.
    EXPECT_EQ(list.join('\n') + '\n', golden);
}

TEST_F(OptionsPage, ExportFromTheWindowIsPrivateAndReplacesTheFile) {
    // The comment and the blanks around "=" are there to be lost: the export writes entries in its
    // own form and does not copy the file byte by byte.
    writeFile(ini, "; comment\r\n[Main]\r\nLogging = 3\r\n\r\n[Profiles]\r\nopt_X=record\r\n");
    auto w = open();
    const QString target = testsupport::testHome() + QStringLiteral("/export.ini");
    writeFile(target, "[Old]\r\nold=1\r\n");
    // The old file is readable by everybody. Had the export merely written into it, those
    // permissions would have stayed.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    w->FileAnswer = target;
    w->btSavePrefsClick();
    EXPECT_EQ(w->FileDialogs.last(),
              QStringLiteral("Speichern der Einstellungen in INI Datei:|INI Files (*.ini)"));
    const QByteArray content = readFile(target);
    EXPECT_TRUE(content.startsWith("[Main]\r\nLogging=3\r\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("\r\n\r\n[Profiles]\r\nopt_X=record\r\n\r\n")) << content.toStdString();
    EXPECT_FALSE(content.contains("[Old]"));
    EXPECT_FALSE(content.contains("comment"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Not one permission for group or others may be left.
    EXPECT_EQ(QFile::permissions(target) & others, QFile::Permissions());

    // Cancelled: nothing written.
    QFile::remove(target);
    w->FileAnswer.reset();
    w->btSavePrefsClick();
    EXPECT_FALSE(QFile::exists(target));
}

// The window's own state heads [Main] of a key-store export.
TEST_F(OptionsPage, KeyStoreExportFromTheWindow) {
    keyStoreWith({"A", "B"});
    auto w = open(true);
    // A first start shows the wizard; the export records the advanced
    // mode's profile page.
    w->acAdvancedMode->trigger();
    w->rbStartupNothing->setChecked(true);
    // Only the text is set; the field is not left, so nothing has been stored. The export must
    // take what the page shows.
    w->edLogPath->setText(QStringLiteral("/on/show"));
    const QString target = testsupport::testHome() + QStringLiteral("/keystore-export.ini");
    QFile::remove(target);
    w->FileAnswer = target;
    w->btSavePrefsClick();
    // Splitting at "\n" leaves the "\r" at the end of each line; trimmed() removes it below.
    const QList<QByteArray> lines = readFile(target).split('\n');
    ASSERT_GT(lines.size(), 10);
    QList<QByteArray> keys;
    for (int i = 1; i < 5; ++i)
        keys << lines.at(i).trimmed();
    EXPECT_EQ(keys, (QList<QByteArray>{"CurrentProfileName=A", "CurrentState=N", "CurrentTabSheet=0",
                                       "StartupOption=2"}));
    const QByteArray content = readFile(target);
    EXPECT_TRUE(content.contains("\r\nLogFolder=/on/show\r\n"));
    // Exactly one entry: a second one from the key store would make the result depend on which of
    // them a reader takes.
    EXPECT_EQ(content.count("\r\nLogFolder="), 1);
    EXPECT_EQ(content.count("[RunAsUser]"), 3);
    EXPECT_TRUE(content.contains("[Profiles]\r\nopt_A="));
    EXPECT_TRUE(content.contains("\r\nopt_B="));
}

// An export of the key store read into an INI store: every value comes
// back as it was, long ones and ones with blanks or quotes included; run-as
// accounts and restrictions are never imported; the program then ends
// without writing its window settings over the imported ones.
TEST_F(OptionsPage, ImportTakesTheTwelveSectionsAndEndsTheProgram) {
    fillKeyStore();
    {
        // Stores a long value the way the program splits it: the first piece at full length under
        // the name, the rest under the name plus "_". The block closes the key before the export
        // reads it.
        platform::RegistryKey key;
        ASSERT_TRUE(key.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", true));
        ASSERT_TRUE(key.writeString("opt_Long", Long.left(Krutils::MaxSettingValueLength)));
        ASSERT_TRUE(key.writeString("opt_Long_", "tail"));
    }
    QList<QByteArray> list;
    ASSERT_TRUE(SettingsExport::BuildExportList({{"CurrentTabSheet", "2"}}, list));
    const QString file = testsupport::testHome() + QStringLiteral("/import.ini");
    ASSERT_TRUE(SettingsExport::WriteExportFile(file, list));

    // The importing side has values of its own: one the file overwrites, one it does not mention,
    // and two it must not touch.
    writeFile(ini, "[Main]\r\nLogFolder=/mine\r\nKeep=this\r\n[RunAsUser]\r\nrau_A=own\r\n"
                   "[Restrictions]\r\nrst_A=own\r\n");
    auto w = open();
    w->FileAnswer = file;
    w->btLoadPrefsClick();
    EXPECT_EQ(w->FileDialogs.last(), QStringLiteral("Profile von INI-Datei laden:|INI Files (*.ini)"));
    EXPECT_EQ(warnings.last(),
              QStringLiteral("Um den Import abzuschließen, muss das Programm nun neu gestartet werden."));
    // This flag is what keeps the closing window from storing its state over the imported
    // settings.
    EXPECT_TRUE(w->SettingsImported);
    EXPECT_FALSE(w->isVisible());
    // The window must be gone before the file is read, since its end is the last moment at which
    // it could write.
    w.reset();

    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    EXPECT_EQ(setting("opt_A", "Profiles"), "recordA");
    // The two pieces have become one value again, "tail" included.
    EXPECT_EQ(setting("opt_Long", "Profiles"), Long);
    EXPECT_EQ(setting("opt_", "Profiles"), "");
    EXPECT_EQ(setting("xbf_A", "ExecuteBefore"), " leading blank");
    EXPECT_EQ(setting("Reportless"), "\"quoted\"");
    EXPECT_EQ(setting("EmailSMTPServer"), "mail.example");
    // No LogFolder was passed to this export, so the file carries the stored value, and it
    // replaces "/mine".
    EXPECT_EQ(setting("LogFolder"), "/stored");
    EXPECT_EQ(setting("Keep"), "this");
    EXPECT_EQ(setting("rau_A", "RunAsUser"), "own");
    EXPECT_EQ(setting("rst_A", "Restrictions"), "own");
    // The file does hold rap_A; it is missing here because the import skips that section.
    EXPECT_EQ(setting("rap_A", "RunAsUser"), "");
    // Closing wrote none of the window's settings over the imported ones.
    EXPECT_EQ(setting("CurrentTabSheet"), "2");
    // A normal close writes the buffer size, as the buffer test shows. Here it must not.
    EXPECT_EQ(setting("BufSize"), "");
    EXPECT_EQ(setting("CurrentState"), "");
}

TEST_F(OptionsPage, ImportOfProfilesAloneLeavesTheRest) {
    keyStoreWith({});
    // Two profiles, one named in the file and one not, show that an import adds and replaces but
    // does not clear the section first.
    Krutils::WriteSetting("opt_Old", "old record", "Profiles");
    Krutils::WriteSetting("opt_Kept", "kept record", "Profiles");
    Krutils::WriteSetting("EmailSMTPServer", "mail.example", "Main");
    auto w = open(true);
    const QString file = testsupport::testHome() + QStringLiteral("/profiles-only.ini");
    writeFile(file, "[Profiles]\r\nopt_Old=new record\r\nopt_New=added\r\n");
    w->FileAnswer = file;
    w->btLoadPrefsClick();
    EXPECT_FALSE(w->isVisible());
    w.reset();
    EXPECT_EQ(setting("opt_Old", "Profiles"), "new record");
    EXPECT_EQ(setting("opt_New", "Profiles"), "added");
    EXPECT_EQ(setting("opt_Kept", "Profiles"), "kept record");
    EXPECT_EQ(setting("EmailSMTPServer"), "mail.example");
    // The key store is protected in the same way: the closing window stored none of its state.
    EXPECT_EQ(setting("CurrentState"), "");
}

// ---- What an export may overwrite, what an import takes ----

bool isLink(const QString& Path) {
    // Looks at the name itself, whereas readFile follows a link to its target. The tests need both
    // views.
    return QFileInfo(Path).isSymLink();
}

// The export replaces a link at its name, never the file the link points
// to, and is refused where another account could pick the file it replaces:
// a folder others may write without the sticky bit. A new name in a sticky
// folder open to everybody is the export's own private file.
TEST_F(OptionsPage, ExportReplacesALinkAtItsNameAndRefusesFoldersOthersMayChange) {
    writeFile(ini, "[Main]\r\nLogging=3\r\n");
    auto w = open();
    const QString home = testsupport::testHome();
    const QString thesis = home + QStringLiteral("/thesis.txt");
    writeFile(thesis, "my thesis");

    const QString linked = home + QStringLiteral("/linked.ini");
    // Removes the link only, not the file behind it. A leftover from an earlier run would make
    // QFile::link fail.
    QFile::remove(linked);
    ASSERT_TRUE(QFile::link(thesis, linked));
    w->FileAnswer = linked;
    w->btSavePrefs->click();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // Opening the link for writing would have emptied this file. It must be untouched, while the
    // name now belongs to a regular file with the export.
    EXPECT_EQ(readFile(thesis), "my thesis");
    EXPECT_FALSE(isLink(linked));
    EXPECT_TRUE(readFile(linked).startsWith("[Main]\r\nLogging=3\r\n"));

    // From here on this name hides the fixture's open(), so the window has to be opened before.
    const QString open = home + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    // Full access for everybody. Qt writes permissions as hexadecimal digits, one each for owner,
    // user, group and others, and has no flag for the sticky bit.
    ASSERT_TRUE(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    const QString refused = open + QStringLiteral("/export.ini");
    w->FileAnswer = refused;
    w->btSavePrefs->click();
    // The first export gave no warning, so this one belongs to the refused folder.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.last().startsWith(QStringLiteral("Die Einstellungen werden nicht in ") + refused +
                                           QStringLiteral(" gespeichert: ")))
        << warnings.last().toStdString();
    EXPECT_TRUE(
        warnings.last().contains(QStringLiteral(" ist für andere beschreibbar, ein anderes Konto könnte "
                                                "bestimmen, welche Datei überschrieben wird.")))
        << warnings.last().toStdString();
    EXPECT_FALSE(QFile::exists(refused));

    const QString shared = home + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    // chmod is used here because QFile::setPermissions cannot set the sticky bit, the leading 1 of
    // 01777.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString fresh = shared + QStringLiteral("/export.ini");
    w->FileAnswer = fresh;
    w->btSavePrefs->click();
    // Still the one warning from the refused folder: this export was accepted.
    EXPECT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(readFile(fresh).startsWith("[Main]\r\n"));
}

// A key is taken only from the section its prefix belongs to, and [Main] takes only keys without
// such a prefix. Sections and prefixes match in any case, so "RST_Docs" is refused under [Main]
// and "OPT_Docs_" taken under [PROFILES]. A trailing "_" marks a continuation piece and passes
// with its key.
TEST(SettingsImport, EachSectionGivesOnlyWhatItHoldsInAnExport) {
    const struct {
        const char* section;
        const char* key;
        bool taken;
    } cases[] = {
        {"Main", "LogFolder", true},
        {"Main", "LogFolder_", true},
        {"Main", "replaceleft_Docs", true},
        {"Main", "rau_Docs", false},
        {"Main", "RST_Docs", false},
        {"Main", "opt_Docs", false},
        {"Main", "msk_Docs", false},
        // Its long value would be stored with a piece named "rau_".
        {"Main", "Rau", false},
        {"Profiles", "opt_Docs", true},
        {"PROFILES", "OPT_Docs_", true},
        {"Profiles", "opt_", false},
        {"Profiles", "rau_Docs", false},
        {"Profiles", "rst_Docs", false},
        {"Profiles", "LogFolder", false},
        {"FileMasks", "msk_Docs", true},
        {"FileMasks", "rap_Docs", false},
        {"FileMasks", "xcl_Docs", false},
        {"ExecuteBefore", "xbf_Docs", true},
        {"IntermediateRightPath", "irp_Docs", true},
        {"RunAsUser", "rau_Docs", false},
        {"Restrictions", "rst_Docs", false},
        {"CustomSettings", "replaceleft_Docs", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsExport::Importable(c.section, c.key), c.taken) << c.section << " " << c.key;
}

// The program itself with the settings of the test's home (the key store
// unless Arguments name an INI file), headless; its exit code.
int runProgram(const QStringList& Arguments, QString& Output) {
    // A process of its own: it sees only what was really stored, not the globals of this test.
    return testsupport::runHeadless(QStringLiteral(TMX_TALLOWMERE_DE), Arguments, Output);
}

// Into the key store, where every section lands under one key, a file puts
// run-as values and a restriction under [Main], [Profiles] and [FileMasks]
// beside a profile record whose run-as mark is set. None of them is stored,
// so the next run of the profile runs as this account.
TEST_F(OptionsPage, ImportIntoTheKeyStoreTakesNoRunAsAccountFromAnySection) {
    const QString home = testsupport::testHome();
    const QString left = home + QStringLiteral("/runas-left"), right = home + QStringLiteral("/runas-right");
    ASSERT_TRUE(QDir().mkpath(left));
    ASSERT_TRUE(QDir().mkpath(right));
    writeFile(left + QStringLiteral("/a.txt"), "eins");
    // The copy must be made by the run at the end, so an older one has to go.
    QFile::remove(right + QStringLiteral("/a.txt"));

    // The values as another installation stored them.
    keyStoreWith({});
    {
        // Saved by the program's own code, so the run-as values have the form a real store would
        // hold.
        tSyncProfileBase p("Docs");
        p.LeftPath = left;
        p.RightPath = right;
        p.LeftToRight = true;
        p.RightToLeft = false;
        p.IncludeSubfolders = true;
        p.Unattended = true;
        p.RunAsOtherUser = true;
        p.RunAsUser = QStringLiteral("daemon");
        p.RunAsDomain = QStringLiteral(".");
        p.RunAsPassword = QStringLiteral("secret");
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    // The record and the run-as values are taken out here, before keyStoreWith clears the store
    // again below.
    const QByteArray record = setting("opt_Docs", "Profiles");
    // Quoted for the file, so that blanks, quotes or control characters in a stored value survive
    // the reading.
    const auto v = [](const char* Key) { return platform::quoteIniValue(setting(Key, "RunAsUser")); };
    ASSERT_FALSE(record.isEmpty());
    // The same few values are spread over sections where they do not belong, once with the prefix
    // in capitals, next to entries that must be imported.
    const QByteArray file = "[Main]\r\nLogFolder=/imported\r\nrau_Docs=" + v("rau_Docs") +
                            "\r\n\r\n[Profiles]\r\nopt_Docs=" + platform::quoteIniValue(record) +
                            "\r\nrst_Docs=*\r\nrad_Docs=" + v("rad_Docs") +
                            "\r\n\r\n[FileMasks]\r\nmsk_Docs=*.txt\r\nrap_Docs=" + v("rap_Docs") +
                            "\r\nRAU_Docs=" + v("rau_Docs") +
                            "\r\n\r\n[RunAsUser]\r\nrau_Docs=" + v("rau_Docs") +
                            "\r\n\r\n[Restrictions]\r\nrst_Docs=*\r\n\r\n";
    const QString planted = home + QStringLiteral("/runas.ini");
    writeFile(planted, file);

    // Emptied once more, so whatever is found later came from the import.
    keyStoreWith({});
    auto w = open(true);
    w->FileAnswer = planted;
    w->btLoadPrefs->click();
    EXPECT_TRUE(w->SettingsImported);
    w.reset();
    platform::clearRegistryCache();
    // The record arrives unchanged, run-as mark included; only the account it refers to is
    // missing.
    EXPECT_EQ(setting("opt_Docs", "Profiles"), record);
    EXPECT_EQ(setting("msk_Docs", "FileMasks"), "*.txt");
    EXPECT_EQ(setting("LogFolder"), "/imported");
    // All sections share one key in this store, so asking under "Main" finds a value from
    // whichever section it was imported.
    for (const char* key : {"rau_Docs", "rad_Docs", "rap_Docs", "rst_Docs"})
        EXPECT_EQ(setting(key, "Main"), "") << key;

    QString output;
    // The mark is set but no account is stored, so the profile runs as the current user and ends
    // with 0 instead of failing at a logon.
    EXPECT_EQ(runProgram({QStringLiteral("/RUNX=Docs"), QStringLiteral("/S")}, output), 0)
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Fehler beim Anmelden"))) << output.toStdString();
    // The report was written by the other process, so values cached here are out of date.
    platform::clearRegistryCache();
    EXPECT_FALSE(setting("rep_Docs", "Reports").contains("Fehler beim Anmelden"))
        << setting("rep_Docs", "Reports").toStdString();
    EXPECT_EQ(readFile(right + QStringLiteral("/a.txt")), "eins");
}

// A long value's pieces join again whatever their order in the file, and a
// key that merely ends in "_" stays a key of its own.
TEST_F(OptionsPage, ImportJoinsTheContinuationPiecesOfAValue) {
    // Old pieces of a longer value. The new value needs only "opt_L" and "opt_L_"; if "opt_L__"
    // stayed, its text would be appended when the value is read.
    writeFile(ini, "[Profiles]\r\nopt_L_=stale\r\nopt_L__=stale\r\n");
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    const QString file = testsupport::testHome() + QStringLiteral("/pieces.ini");
    // The rest comes before the beginning here. "opt_L" has the full piece length, so "opt_L_"
    // continues it; "opt_S" is shorter than that, so "opt_S_" must be a profile of its own.
    writeFile(file, "[Profiles]\r\nopt_L_=tail\r\nopt_L=" + Long.left(Krutils::MaxSettingValueLength) +
                        "\r\nopt_S=short\r\nopt_S_=another profile\r\n");
    auto in = Krutils::OpenIniFileWithRetry(file, false);
    ASSERT_TRUE(in);
    // The import only collects its changes in the batch; the store changes with Commit.
    Krutils::SettingsBatch batch;
    SettingsExport::ImportSection(*in, "Profiles", batch);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(setting("opt_L", "Profiles"), Long);
    EXPECT_EQ(setting("opt_S", "Profiles"), "short");
    EXPECT_EQ(setting("opt_S_", "Profiles"), "another profile");
    // Checked in the raw file, since a leftover piece might not show when single values are read.
    EXPECT_FALSE(readFile(ini).contains("stale"));
}

} // namespace
