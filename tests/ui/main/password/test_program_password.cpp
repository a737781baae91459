// The program password: the start it guards, the editing lock it sets and
// lifts, the dialog that sets, changes and removes it, and the machine-wide
// record that holds only its hash.
#include "app/ProgramPasswordStore.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/MachineRecord.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProgramPassword.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrButton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// The mixed case matters: a lower-case copy of this value has to count as a wrong entry in the
// tests below.
const QByteArray kPassword = "Kr4nich-Geheim";
// Fixture records are hashed cheaply; the iterations travel in the value.
constexpr int kFixtureIterations = 1000;

// What the program asked and showed, and the scripted answers.
struct Script {
    // One call of the input hook. A test compares these to learn what was asked, in which order
    // and how it was displayed.
    struct Prompt {
        QString text;
        // Copy of Krutils::PasswordInput taken during the call, because the tests expect that
        // global to be false again once the prompt is over.
        bool masked;
        int width;
    };
    QList<Prompt> prompts;
    // One per prompt; none: Cancel.
    QList<std::optional<QString>> entries;
    // Texts passed to the message box hook, in order; an empty list proves that a step was silent.
    QStringList warnings;
    QStringList questions;
    // Runs parallel to questions: entry i is the default button offered with question i.
    QList<bool> questionDefaults;
    // Taken from the front, one per question; when the list is empty the question's own default is
    // returned.
    QList<bool> answers;
};
// The hooks are installed as plain function addresses and can carry no state of their own, so they
// share this global. Setting it to Script() forgets both the recordings and the scripted answers.
Script script;

// Stands in for the input dialog by taking the next scripted entry. An unset entry and an
// exhausted list both give an empty Value and false, which is Cancel, so a prompt that no test
// planned for cannot block the run but still shows up in prompts.
bool scriptedInput(const QString& Prompt, int Width, QString& Value) {
    script.prompts << Script::Prompt{Prompt, Krutils::PasswordInput, Width};
    const std::optional<QString> entry = script.entries.isEmpty() ? std::nullopt : script.entries.takeFirst();
    Value = entry.value_or(QString());
    return entry.has_value();
}

// Returns at once instead of waiting for a click, and keeps only the text; caption and kind are
// dropped.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    script.warnings << Text;
    return 0;
}

// Records the question with its default before answering, so a test can check both even when it
// scripted no answer.
bool scriptedQuestion(const QByteArray& Question, bool DefaultYes, bool, int) {
    script.questions << QString::fromUtf8(Question);
    script.questionDefaults << DefaultYes;
    return script.answers.isEmpty() ? DefaultYes : script.answers.takeFirst();
}

QStringList promptTexts() {
    QStringList texts;
    for (const Script::Prompt& p : script.prompts)
        texts << p.text;
    return texts;
}

// Runs Answer on the password dialog once it shows; the answer closes it.
void whenDialogShows(std::function<void(TfGetInput&)> Answer) {
    // On the heap because it must outlive this function: the caller arms it first and then
    // triggers the action that opens the dialog, whose event loop lets the timer fire.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, Answer] {
        TfGetInput* prompt = GetInput::CurrentPrompt();
        // No dialog yet, or one that is created but not visible: the timer stays active and looks
        // again 5 ms later.
        if (!prompt || !prompt->isVisible()) return;
        // Stopped before Answer runs, since clicks and key presses may process events and another
        // tick would answer the same dialog twice. The timer is inside its own signal here, hence
        // deleteLater instead of delete.
        timer->stop();
        timer->deleteLater();
        Answer(*prompt);
    });
    timer->start(5);
}

// Finds a check box by its visible caption, so callers do not depend on which of the two boxes
// carries which option. Returns null when the caption is absent or its box is hidden.
QCheckBox* option(TfGetInput& Dialog, const char* Caption) {
    for (QCheckBox* box : {Dialog.cbOne, Dialog.cbTwo})
        if (box->isVisible() && box->text() == QString::fromUtf8(Caption)) return box;
    return nullptr;
}

// What the dialog showed, and how it was answered.
struct DialogAnswer {
    // Keys typed into the entry as it shows (nothing: the entry stays).
    QString typed;
    // Sends a single Backspace before anything is typed.
    bool clear = false;
    // Unset leaves the box as the dialog showed it, which is how a test checks that an untouched
    // option is kept.
    std::optional<bool> locksEditing, atStart;
    bool cancel = false;
    // A picture of the dialog as answered, before it closes.
    QString picture;
};
// Shorthand for the tables below. The picture name is not a parameter; a test that wants one sets
// it on the result.
DialogAnswer answer(const QString& Typed, bool Clear, std::optional<bool> LocksEditing = std::nullopt,
                    std::optional<bool> AtStart = std::nullopt, bool Cancel = false) {
    DialogAnswer a;
    a.typed = Typed;
    a.clear = Clear;
    a.locksEditing = LocksEditing;
    a.atStart = AtStart;
    a.cancel = Cancel;
    return a;
}
// The dialog's state before the answer touched it. When no dialog appears, shown stays false and
// the rest keeps its defaults.
struct DialogSeen {
    bool shown = false;
    QString entry;
    bool masked = false;
    bool locksEditing = false, atStart = false;
    QString prompt, note;
};

void answerDialog(const DialogAnswer& Answer, DialogSeen& Seen) {
    // Answer is captured by value because this runs after answerDialog has returned. Seen is
    // captured by reference, so the caller's object must live until the dialog has closed.
    whenDialogShows([Answer, &Seen](TfGetInput& d) {
        Seen.shown = true;
        Seen.entry = d.edStdEdit->text();
        Seen.masked = d.edStdEdit->echoMode() == QLineEdit::Password;
        Seen.prompt = d.lbLabel->text();
        Seen.note = d.Label1->text();
        QCheckBox* editing = option(d, "Profile zu bearbeiten");
        QCheckBox* start = option(d, "das Programm zu starten");
        // With an option missing, the dialog is cancelled so that its event loop ends; the test
        // then fails on its expectations instead of hanging.
        if (!editing || !start) {
            d.Abbrechen->click();
            return;
        }
        // Read before the boxes are set below, otherwise Seen would report the answer and not what
        // was offered.
        Seen.locksEditing = editing->isChecked();
        Seen.atStart = start->isChecked();
        // Must come before the typing, or it would remove the last typed character instead of
        // clearing what the entry held at the start.
        if (Answer.clear) QTest::keyClick(d.edStdEdit, Qt::Key_Backspace);
        if (!Answer.typed.isEmpty()) QTest::keyClicks(d.edStdEdit, Answer.typed);
        if (Answer.locksEditing) editing->setChecked(*Answer.locksEditing);
        if (Answer.atStart) start->setChecked(*Answer.atStart);
        // Taken after all changes and before the click, because the click closes the dialog.
        if (!Answer.picture.isEmpty()) windowstest::Screenshot(d, Answer.picture);
        (Answer.cancel ? d.Abbrechen : d.OK)->click();
    });
}

QString recordPath() {
    return platform::machineRecordPath(ProgramPasswordStore::RecordName);
}

// A file that cannot be opened gives an empty array, so a missing record compares like an empty
// one.
QByteArray recordBytes() {
    QFile file(recordPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a record directly, without the dialog. An empty password leaves the hash field empty
// while the type is still stored, which gives the "type 3 without a password" case. A failed
// ASSERT here leaves only this helper, not the calling test.
void storeRecord(const QByteArray& Password, int Type) {
    ProgramPasswordStore::TRecord record;
    if (!Password.isEmpty())
        record.ProgramPassword = ProgramPasswordStore::HashPassword(Password, kFixtureIterations);
    record.PasswordType = Type;
    ASSERT_TRUE(ProgramPasswordStore::Write(record));
}

// The result of Read is not passed on; after a failed read the caller gets whatever the record
// then contains, starting from a default one.
ProgramPasswordStore::TRecord storedRecord() {
    ProgramPasswordStore::TRecord record;
    ProgramPasswordStore::Read(record);
    return record;
}

// Files under the test's home holding Needle.
QStringList filesHolding(const QByteArray& Needle) {
    QStringList holding;
    // Hidden files and subfolders are included, so a copy of the password in a dot file or a
    // nested folder is found as well.
    QDirIterator it(testsupport::testHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(Needle)) holding << file.fileName();
    }
    return holding;
}

// Gives each test a window on its own settings file, with every question and message routed into
// script. The hooks, the backend and the editing lock are process-wide, so SetUp puts them in
// place and TearDown takes them back; tests that loop over cases must do part of that clean-up
// themselves between passes.
class ProgramPasswordTest : public ::testing::Test {
protected:
    QString ini;
    // A member, so it outlives the test body; TearDown uninstalls it before the fixture destroys
    // it.
    tScriptedBackend backend;

    void SetUp() override {
        ini = testsupport::testHome() + QStringLiteral("/settings.ini");
        QFile::remove(ini);
        // Each test starts without a record (or what stands in its place).
        QDir(recordPath()).removeRecursively();
        // Handles the plain file; the recursive removal above handles a folder, such as the one
        // the test for an unstorable change puts there.
        QFile::remove(recordPath());
        script = Script();
        Krutils::MessageBoxHook = &recordBox;
        Krutils::InputDialogHook = &scriptedInput;
        Krutils::OnAskQuestion = &scriptedQuestion;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
    }
    void TearDown() override {
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::InputDialogHook = nullptr;
        Krutils::OnAskQuestion = nullptr;
        // A static flag that outlives the window; left set, it would lock the window of the next
        // test.
        TmxMainFormCommon::SettingsReadOnly = false;
        // Drops the settings object so that the next test does not go on with this one's.
        Krutils::SettingsIniFile.reset();
    }
    // A window as the program starts it: created, the start password
    // checked, then shown unless the start was refused.
    std::unique_ptr<TFSyncMain> start(QStringList More = {}) {
        // Every window gets the test's own settings file, whatever further arguments a test
        // passes.
        More.prepend(QStringLiteral("/INI=") + ini);
        auto window = std::make_unique<TFSyncMain>(More);
        // Has to run before show(): it decides StartRefused and applies the lock. A refused window
        // is still returned, hidden, so that a test can read its state.
        window->CheckStartPassword();
        if (!window->StartRefused) {
            window->show();
            QApplication::processEvents();
        }
        return window;
    }
    static bool mainTabVisible(TFSyncMain& W) {
        // Asks the tab bar by the page's current index, so the check does not depend on where the
        // page stands among the tabs.
        return W.PageControl1->tabBar()->isTabVisible(W.PageControl1->indexOf(W.tsMain));
    }
    // The controls the editing lock covers that every window has.
    static QList<QWidget*> lockedControls(TFSyncMain& W) {
        // The last one is looked up by object name below the options page; the others are reached
        // as members.
        return {W.btSave,          W.btSaveAs,
                W.btRename,        W.btDelete,
                W.btActivateTimer, W.btEdit,
                W.edLogPath,       W.tsOptions->findChild<QGroupBox*>(QStringLiteral("gbStartupOption"))};
    }
};

// ---- The hash ----

TEST_F(ProgramPasswordTest, HashCarriesItsIterationsAndMatchesOnlyTheExactPassword) {
    const QByteArray stored = ProgramPasswordStore::HashPassword(kPassword, kFixtureIterations);
    // Base64 never produces '$', so an intact value splits into exactly four parts: scheme,
    // iterations, salt and hash.
    const QList<QByteArray> parts = stored.split('$');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts.at(0), QByteArray("pbkdf2-sha256"));
    EXPECT_EQ(parts.at(1), QByteArray("1000"));
    // The decoded sizes are checked, not the text lengths: a 16-byte salt and the 32 bytes of a
    // SHA-256 result.
    EXPECT_EQ(QByteArray::fromBase64(parts.at(2)).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(parts.at(3)).size(), 32);
    EXPECT_FALSE(stored.contains(kPassword));
    // Salted: the same password never gives the same value twice.
    EXPECT_NE(ProgramPasswordStore::HashPassword(kPassword, kFixtureIterations), stored);
    EXPECT_TRUE(ProgramPasswordStore::VerifyPassword(kPassword, stored));
    // Other case, a trailing blank and an empty entry: the entry is neither folded nor trimmed
    // before it is hashed.
    for (const QByteArray& wrong :
         {QByteArray("kr4nich-geheim"), QByteArray("Kr4nich-Geheim "), QByteArray()})
        EXPECT_FALSE(ProgramPasswordStore::VerifyPassword(wrong, stored)) << wrong.constData();
    // Without an explicit count the default of 600000 goes into the value; the fixture's 1000 is
    // only there because it was passed.
    EXPECT_EQ(ProgramPasswordStore::HashPassword(kPassword).split('$').at(1), QByteArray("600000"));

    // A damaged value matches nothing, not even an empty entry.
    const QByteArray salt = parts.at(2), hash = parts.at(3);
    // In order: empty, the bare password, another scheme name, zero iterations, iterations that
    // are no number, a shortened hash, an empty salt, characters outside Base64, and a fifth part.
    // The right password is tried too, so a value that is merely close to valid must fail as well.
    for (const QByteArray& damaged :
         {QByteArray(), kPassword, "pbkdf2-sha1$1000$" + salt + '$' + hash,
          "pbkdf2-sha256$0$" + salt + '$' + hash, "pbkdf2-sha256$x$" + salt + '$' + hash,
          "pbkdf2-sha256$1000$" + salt + '$' + hash.left(20), "pbkdf2-sha256$1000$$" + hash,
          "pbkdf2-sha256$1000$" + salt + "$!!" + hash, "pbkdf2-sha256$1000$" + salt + '$' + hash + "$x"}) {
        EXPECT_FALSE(ProgramPasswordStore::VerifyPassword(kPassword, damaged)) << damaged.constData();
        EXPECT_FALSE(ProgramPasswordStore::VerifyPassword(QByteArray(), damaged)) << damaged.constData();
    }
}

// ---- The start ----

TEST_F(ProgramPasswordTest, StartFollowsThePasswordType) {
    const QString startPrompt = QStringLiteral("Für den Start des Programms ist das Passwort erforderlich.");
    const QString wrong = QStringLiteral("Das Passwort stimmte nicht.");
    struct Case {
        const char* name;
        bool record;
        // Bit 1 locks editing and bit 2 asks at the start, so 3 means both. -1 writes no record at
        // all.
        int type;
        // Scripted even for cases that should ask nothing; there it stays unused. Unset means
        // Cancel.
        std::optional<QString> entry;
        QStringList prompts;
        QStringList warnings;
        bool refused;
        bool locked;
    };
    const QString right = QString::fromUtf8(kPassword);
    // Type 3 with the right entry is asked once and ends unlocked, so the password given at the
    // start also covers editing. Type 1 asks nothing and starts locked. A wrong entry warns and
    // refuses; Cancel refuses without a warning. A type without a stored password has no effect.
    const Case cases[] = {
        {"3, right entry", true, 3, right, {startPrompt}, {}, false, false},
        {"3, wrong case", true, 3, right.toLower(), {startPrompt}, {wrong}, true, false},
        {"3, cancelled", true, 3, std::nullopt, {startPrompt}, {}, true, false},
        {"2, wrong entry", true, 2, QStringLiteral("falsch"), {startPrompt}, {wrong}, true, false},
        {"2, right entry", true, 2, right, {startPrompt}, {}, false, false},
        {"1, editing locked", true, 1, right, {}, {}, false, true},
        {"0, nothing asked", true, 0, right, {}, {}, false, false},
        {"3 without a password", false, 3, right, {}, {}, false, false},
        {"no record", false, -1, right, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script();
        QFile::remove(recordPath());
        // With record false and type 3 the file exists but its hash is empty; with type -1 there
        // is no file.
        if (c.type >= 0) storeRecord(c.record ? kPassword : QByteArray(), c.type);
        script.entries = {c.entry};
        auto w = start();
        EXPECT_EQ(promptTexts(), c.prompts);
        for (const Script::Prompt& p : script.prompts) {
            EXPECT_TRUE(p.masked);
            EXPECT_EQ(p.width, 50);
        }
        // The masking flag is global, so it must be off again after the prompt or the next
        // ordinary input would be masked too.
        EXPECT_FALSE(Krutils::PasswordInput);
        EXPECT_EQ(script.warnings, c.warnings);
        EXPECT_EQ(w->StartRefused, c.refused);
        EXPECT_EQ(TmxMainFormCommon::SettingsReadOnly.load(), c.locked);
        // The lock is applied only to a window that starts, so its controls say nothing after a
        // refusal.
        if (!c.refused) {
            EXPECT_EQ(mainTabVisible(*w), !c.locked);
            EXPECT_EQ(w->acEnableEditing->isEnabled(), c.locked);
            EXPECT_EQ(w->EditProfiles->isEnabled(), !c.locked);
        }
        // SetUp and TearDown run once for the whole table. Without this clean-up the lock set by
        // the type 1 case would still be on in the cases after it.
        w.reset();
        TmxMainFormCommon::SettingsReadOnly = false;
        Krutils::SettingsIniFile.reset();
    }
}

// A refused start ends the program before its window ever shows.
TEST_F(ProgramPasswordTest, RefusedStartNeverShowsTheWindow) {
    storeRecord(kPassword, 2);
    // Installed on the application, the filter sees the events of every object. It counts Show
    // events of the main window only, so other widgets do not disturb the result, and returning
    // false lets each event through.
    struct ShowWatch : QObject {
        int shown = 0;
        bool eventFilter(QObject* Watched, QEvent* Event) override {
            if (Event->type() == QEvent::Show && qobject_cast<TFSyncMain*>(Watched)) ++shown;
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    for (const std::optional<QString>& entry :
         {std::optional<QString>(QStringLiteral("falsch")), std::optional<QString>()}) {
        script.entries = {entry};
        // Both runs must give exit code 1: first the wrong entry, then Cancel.
        EXPECT_EQ(SyncMain::RunWindow({QStringLiteral("/INI=") + ini}), 1);
    }
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.shown, 0);
    // Two refused runs but one warning, since cancelling says nothing.
    EXPECT_EQ(script.warnings, QStringList{QStringLiteral("Das Passwort stimmte nicht.")});
}

// ---- The editing lock ----

TEST_F(ProgramPasswordTest, EditingLockHidesTheProfilePageUntilThePasswordIsGiven) {
    storeRecord(kPassword, 1);
    // The profile page was the last one shown.
    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // A later start in the advanced mode, on the profile page.
    settings.write("[Main]\r\nCurrentTabSheet=0\r\nStartupOption=2\r\nWizardMode=N\r\n");
    // Closed before the window is built, so that the buffered text is on disk when the settings
    // are read.
    settings.close();
    // Built by hand instead of through start(), because the extra controls below must exist before
    // CheckStartPassword applies the lock.
    auto w = std::make_unique<TFSyncMain>(QStringList{QStringLiteral("/INI=") + ini});
    // The options page's groups are found by name or caption, wherever
    // that page puts them.
    auto* more = new QGroupBox(QStringLiteral(" Weitere "), w->tsOptions);
    auto* shortLog = new QCheckBox(QStringLiteral("Verkürztes Logbuch"), w->tsOptions);
    auto* browse = new QPushButton(QStringLiteral("..."), w->tsOptions);
    browse->setObjectName(QStringLiteral("btBrowseLogPath"));
    // Deliberately not added to covered: it is expected to stay enabled, which shows that the lock
    // picks its controls and does not disable the whole page.
    auto* tips = new QCheckBox(QStringLiteral("Tipps beim Programmstart anzeigen"), w->tsOptions);
    // A wizard button that edits a stored profile, and one that runs.
    auto* wizardEdit = new QPushButton(QStringLiteral("&Ein gespeichertes Profil bearbeiten oder starten"),
                                       w->pcWizard->widget(0));
    // The caption has leading blanks, a mnemonic mark and a line break, and the button must still
    // be recognised.
    auto* wizardNew = new QPushButton(
        QStringLiteral("    &Synchronisation oder Backup durchführen\r\n (neues Profil erstellen)"),
        w->pcWizard->widget(0));
    QList<QWidget*> covered = lockedControls(*w);
    covered << more << shortLog << browse << wizardEdit << wizardNew;
    // The real wizard buttons and options groups, whatever their captions.
    for (const char* name : {"btPerformNew", "btEasyEdit", "btEasyEditProfile", "gbPerformance", "rgLogging",
                             "rgPrefsLocation", "gbStartupOption"}) {
        auto* real = w->findChild<QWidget*>(QString::fromLatin1(name));
        // Stops the test when a name no longer exists, before the null pointer gets into covered
        // and is dereferenced there.
        ASSERT_NE(real, nullptr) << name;
        covered << real;
    }
    w->CheckStartPassword();
    w->show();
    QApplication::processEvents();

    ASSERT_TRUE(TmxMainFormCommon::SettingsReadOnly.load());
    // Type 1 has no start prompt; the lock comes on silently.
    EXPECT_TRUE(promptTexts().isEmpty());
    EXPECT_FALSE(mainTabVisible(*w));
    // The settings asked for the profile page, which is now hidden, so another page must be
    // current.
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMultiple);
    for (QWidget* c : covered)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString() << ' '
                                     << c->accessibleName().toStdString();
    EXPECT_FALSE(w->EditProfiles->isEnabled());
    EXPECT_FALSE(w->mnReplaceDrives->isEnabled());
    EXPECT_TRUE(tips->isEnabled());
    // The way out of the lock has to stay available while everything else is disabled.
    EXPECT_TRUE(w->acEnableEditing->isEnabled());
    windowstest::Screenshot(*w, QStringLiteral("ProgramPasswordEditingLocked"));

    // A wrong entry says so and keeps the lock; Cancel keeps it silently.
    const QString prompt = QStringLiteral("Zum Fortfahren geben Sie bitte das Passwort ein.");
    // One entry per trigger below: the first is wrong, the second is Cancel.
    script.entries = {QStringLiteral("falsch"), std::nullopt};
    w->acEnableEditing->trigger();
    w->acEnableEditing->trigger();
    EXPECT_EQ(promptTexts(), (QStringList{prompt, prompt}));
    EXPECT_EQ(script.warnings, QStringList{QStringLiteral("Das Passwort stimmte nicht.")});
    EXPECT_TRUE(TmxMainFormCommon::SettingsReadOnly.load());
    EXPECT_FALSE(mainTabVisible(*w));

    script.entries = {QString::fromUtf8(kPassword)};
    w->acEnableEditing->trigger();
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
    EXPECT_TRUE(mainTabVisible(*w));
    // The same list as before, so each control that was locked must come back, the extra ones
    // included.
    for (QWidget* c : covered)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString() << ' '
                                    << c->accessibleName().toStdString();
    EXPECT_TRUE(w->EditProfiles->isEnabled());
    EXPECT_TRUE(w->mnReplaceDrives->isEnabled());
    // With nothing locked there is nothing to lift.
    EXPECT_FALSE(w->acEnableEditing->isEnabled());
    // Two failed attempts and one successful one; the start added none.
    EXPECT_EQ(script.prompts.size(), 3);
}

// A lock without a password (an unwritable settings file) lifts without a
// question; a log folder from the command line stays out of reach.
TEST_F(ProgramPasswordTest, LockWithoutPasswordLiftsAtOnceAndKeepsACommandLineLogFolder) {
    auto w = start({QStringLiteral("/LOGPATH=") + testsupport::testHome() + QStringLiteral("/logs")});
    EXPECT_FALSE(w->edLogPath->isEnabled());
    // Set directly because there is no record to cause the lock. The flag alone does not change
    // any control; ApplyEditingLock carries it over to the window.
    TmxMainFormCommon::SettingsReadOnly = true;
    w->ApplyEditingLock();
    EXPECT_FALSE(mainTabVisible(*w));
    w->acEnableEditing->trigger();
    // No entry is scripted, so a prompt would count as Cancel and the lock would stay on.
    EXPECT_TRUE(script.prompts.isEmpty());
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
    EXPECT_TRUE(mainTabVisible(*w));
    EXPECT_TRUE(w->btSave->isEnabled());
    // Lifting the lock restores the earlier state and does not enable everything: this field was
    // already disabled by the command line before the lock.
    EXPECT_FALSE(w->edLogPath->isEnabled());
}

// ---- Setting, changing and removing the password ----

TEST_F(ProgramPasswordTest, SettingAPasswordStoresOnlyItsHash) {
    auto w = start();
    DialogSeen seen;
    DialogAnswer typed = answer(QString::fromUtf8(kPassword), false, true, true);
    typed.picture = QStringLiteral("ProgramPasswordDialog");
    // The answer must be armed before the trigger, because the dialog runs inside that call. The
    // first entry is typed into the dialog; only the repeat comes through the input hook.
    answerDialog(typed, seen);
    script.entries = {QString::fromUtf8(kPassword)};
    w->acPassword->trigger();

    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.masked);
    EXPECT_TRUE(seen.entry.isEmpty());
    EXPECT_EQ(seen.prompt, QStringLiteral("Geben Sie das Passwort für Tallowmere ein:"));
    EXPECT_EQ(seen.note, QStringLiteral("Passwort erforderlich um:"));
    EXPECT_FALSE(seen.locksEditing || seen.atStart);
    EXPECT_FALSE(Krutils::PasswordInput);
    EXPECT_EQ(promptTexts(),
              QStringList{QStringLiteral("Bitte geben Sie das Passwort zur Sicherheit noch einmal ein:")});
    EXPECT_TRUE(script.prompts.at(0).masked);
    EXPECT_TRUE(script.warnings.isEmpty());

    const ProgramPasswordStore::TRecord record = storedRecord();
    // Both options were ticked: 1 for editing plus 2 for the start.
    EXPECT_EQ(record.PasswordType, 3);
    EXPECT_TRUE(record.ProgramPassword.startsWith("pbkdf2-sha256$600000$"));
    EXPECT_TRUE(ProgramPasswordStore::VerifyPassword(kPassword, record.ProgramPassword));
    EXPECT_EQ(w->ProgramPassword, record.ProgramPassword);
    EXPECT_TRUE(w->PasswordLocksEditing && w->PasswordAtStart);
    // The lock itself waits for the next start.
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
    // Window and settings are closed first, so that anything they write at the end is on disk
    // before the files are searched.
    w.reset();
    Krutils::SettingsIniFile.reset();

    // Neither the password nor its scrambled form is in any file.
    EXPECT_EQ(filesHolding(kPassword), QStringList());
    EXPECT_EQ(filesHolding(KrLocalizations::ScrambleText(kPassword)), QStringList());
    // Also shows that the search reaches the record, so the two empty results above mean
    // something.
    EXPECT_EQ(filesHolding("ProgramPassword="), QStringList{recordPath()});
}

TEST_F(ProgramPasswordTest, ChangesNeedTheCurrentPasswordAndMatchingEntries) {
    const QString cur = QString::fromUtf8(kPassword), neu = QStringLiteral("Neu-123"),
                  bad = QStringLiteral("x");
    const QString ask = QStringLiteral("Zum Fortfahren geben Sie bitte das Passwort ein.");
    const QString again = QStringLiteral("Bitte geben Sie das Passwort zur Sicherheit noch einmal ein:");
    const QString wrong = QStringLiteral("Das Passwort stimmte nicht.");
    const QString differ =
        QStringLiteral("Die Passwörter stimmten nicht überein - die Einstellungen wurden nicht geändert.");
    const QString remove = QStringLiteral("Soll der Passwortschutz entfernt werden?");
    const std::optional<DialogAnswer> noDialog;
    struct Case {
        const char* name;
        QList<std::optional<QString>> entries;
        // No dialog expected when unset.
        std::optional<DialogAnswer> dialog;
        QList<bool> answers;
        QStringList prompts, warnings, questions;
        // What is stored afterwards: the password (unset: none) and type.
        std::optional<QByteArray> password;
        // Uses the same bits as the record: 1 for editing, 2 for the start, 0 for neither.
        int type;
    };
    const Case cases[] = {
        {"wrong current password", {bad}, noDialog, {}, {ask}, {wrong}, {}, kPassword, 2},
        {"confirmation cancelled", {std::nullopt}, noDialog, {}, {ask}, {}, {}, kPassword, 2},
        {"dialog cancelled", {cur}, answer({}, false, true, false, true), {}, {ask}, {}, {}, kPassword, 2},
        {"only the options", {cur}, answer({}, false, true, false), {}, {ask}, {}, {}, kPassword, 1},
        {"same password again", {cur}, answer(cur, true, true, true), {}, {ask}, {}, {}, kPassword, 3},
        {"typed after the stand-in", {cur, neu}, answer(neu, false), {}, {ask, again}, {}, {}, "Neu-123", 2},
        {"repeat differs", {cur, cur}, answer(neu, true), {}, {ask, again}, {differ}, {}, kPassword, 2},
        {"cleared, No", {cur}, answer({}, true, false, false), {false}, {ask}, {}, {remove}, kPassword, 2},
        {"cleared, Yes", {cur}, answer({}, true, false, false), {true}, {ask}, {}, {remove}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script();
        storeRecord(kPassword, 2);
        const QByteArray before = recordBytes();
        // Each hash has a fresh salt, so an equal value afterwards can only mean that the stored
        // one was kept.
        const QByteArray hashBefore = storedRecord().ProgramPassword;
        // For the start prompt, which type 2 brings up; without it the start would be refused.
        script.entries = {cur};
        auto w = start();
        ASSERT_FALSE(w->StartRefused);
        // The start asked the password; the entries below are the change's.
        script = Script();
        script.entries = c.entries;
        script.answers = c.answers;
        DialogSeen seen;
        // Armed only when a dialog is due. The timer polls until one shows, so otherwise it would
        // live on into the next case with a reference to this pass's seen.
        if (c.dialog) answerDialog(*c.dialog, seen);
        w->acPassword->trigger();

        EXPECT_EQ(seen.shown, c.dialog.has_value());
        if (c.dialog) {
            // A stand-in, never the password or its hash.
            EXPECT_EQ(seen.entry, ProgramPassword::StoredPasswordStandIn());
            EXPECT_TRUE(seen.masked);
            EXPECT_FALSE(seen.locksEditing);
            EXPECT_TRUE(seen.atStart);
        }
        EXPECT_EQ(promptTexts(), c.prompts);
        EXPECT_EQ(script.warnings, c.warnings);
        EXPECT_EQ(script.questions, c.questions);
        // Yes is the default even when the case answers No.
        for (bool defaultYes : script.questionDefaults)
            EXPECT_TRUE(defaultYes);
        const ProgramPasswordStore::TRecord record = storedRecord();
        EXPECT_EQ(record.PasswordType, c.type);
        // An unset password compares unequal to kPassword and is also false in the next test, so
        // removal ends in the last branch.
        if (c.password == kPassword) {
            // Kept, not hashed again.
            EXPECT_EQ(record.ProgramPassword, hashBefore);
        } else if (c.password) {
            // The new hash has a random salt and cannot be predicted, so it is verified instead of
            // compared.
            EXPECT_TRUE(ProgramPasswordStore::VerifyPassword(*c.password, record.ProgramPassword));
        } else {
            EXPECT_TRUE(record.ProgramPassword.isEmpty());
        }
        const bool changed = recordBytes() != before;
        // The file must stay byte for byte the same unless the type or the password changed: "only
        // the options" ends with type 1 and differs, "repeat differs" ends with 2 and kPassword
        // and does not.
        EXPECT_EQ(changed, c.type != 2 || c.password != kPassword);
        // Memory follows what is stored.
        EXPECT_EQ(w->ProgramPassword, record.ProgramPassword);
        EXPECT_EQ(w->PasswordLocksEditing, bool(c.type & 1));
        EXPECT_EQ(w->PasswordAtStart, bool(c.type & 2));
        w.reset();
        Krutils::SettingsIniFile.reset();
    }
}

TEST_F(ProgramPasswordTest, RemovedPasswordAsksNothingAtTheNextStart) {
    storeRecord(kPassword, 3);
    // The first entry passes the start, the second confirms the current password before the dialog
    // opens.
    script.entries = {QString::fromUtf8(kPassword), QString::fromUtf8(kPassword)};
    auto w = start();
    ASSERT_FALSE(w->StartRefused);
    DialogSeen seen;
    answerDialog(answer({}, true), seen);
    script.answers = {true};
    w->acPassword->trigger();
    EXPECT_TRUE(storedRecord().ProgramPassword.isEmpty());
    w.reset();
    Krutils::SettingsIniFile.reset();

    // Clears the recordings and leaves no entry, so any prompt at the next start would be
    // cancelled and refuse it.
    script = Script();
    w = start();
    EXPECT_FALSE(w->StartRefused);
    EXPECT_TRUE(script.prompts.isEmpty());
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
}

// A change that cannot be stored is reported, and the window keeps the old
// state too.
TEST_F(ProgramPasswordTest, ChangeThatCannotBeStoredChangesNothing) {
    // Started before the folder is put in place, so the start itself finds simply no record.
    auto w = start();
    // Where the record belongs stands a folder.
    ASSERT_TRUE(platform::ensureDir(recordPath()));
    DialogSeen seen;
    answerDialog(answer(QString::fromUtf8(kPassword), false, true, true), seen);
    script.entries = {QString::fromUtf8(kPassword)};
    w->acPassword->trigger();
    ASSERT_EQ(script.warnings.size(), 1);
    // Only the beginning is compared, leaving open what the message adds after it.
    EXPECT_TRUE(script.warnings.at(0).startsWith(
        QStringLiteral("Der Passwortschutz konnte nicht gespeichert werden")))
        << script.warnings.at(0).toStdString();
    EXPECT_TRUE(w->ProgramPassword.isEmpty());
    EXPECT_FALSE(w->PasswordLocksEditing || w->PasswordAtStart);
}

// ---- The record on disk ----

TEST_F(ProgramPasswordTest, RecordIsReadableByEveryoneAndWritableOnlyByItsOwner) {
    // Switching to another user needs root, and root itself is not held back by file modes, so
    // access has to be tried as somebody else.
    REQUIRE_ROOT();
    // The machine folder as the key store makes it: private.
    const QString machine = platform::machineDir();
    ASSERT_TRUE(platform::ensureDir(machine, 0700));
    // Sets the mode exactly, whatever the umask is and even when the folder already existed.
    ASSERT_EQ(::chmod(QFile::encodeName(machine).constData(), 0700), 0);
    // An older record that others could write.
    ASSERT_TRUE(platform::writeMachineRecord(ProgramPasswordStore::RecordName, "PasswordType=0\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(recordPath()).constData(), 0666), 0);
    // Writing over the existing file must also correct its mode, not just its content.
    storeRecord(kPassword, 3);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(recordPath()).constData(), &st), 0);
    // The mask removes the file type and keeps the permission bits together with setuid, setgid
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(machine).constData(), &st), 0);
    // The write must have opened the folder from 0700: without the execute bit others could not
    // reach the record, however readable the file is.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The test's home is private to its owner; others may pass through.
    ASSERT_EQ(::chmod(QFile::encodeName(testsupport::testHome()).constData(), 0711), 0);

    const QByteArray before = recordBytes();
    // The steps report through a number: 1 for an unreadable record, 2 for wrong content, 3 for a
    // write that succeeded, 4 for a write that failed with another error, and 0 when it was denied
    // as expected.
    const int result = testsupport::asNobody([] {
        ProgramPasswordStore::TRecord record;
        if (!ProgramPasswordStore::Read(record)) return 1;
        if (record.PasswordType != 3 ||
            !ProgramPasswordStore::VerifyPassword(kPassword, record.ProgramPassword))
            return 2;
        record.ProgramPassword.clear();
        record.PasswordType = 0;
        if (ProgramPasswordStore::Write(record)) return 3;
        // Asked for directly after the failed Write, before another call can replace the error.
        return platform::lastError() == platform::ERROR_ACCESS_DENIED ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
    // The denied write must not have truncated or partly replaced the record either.
    EXPECT_EQ(recordBytes(), before);
}

} // namespace
