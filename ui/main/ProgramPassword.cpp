/*
 * Asks for the program password, changes it and applies its two effects: a question at the start
 * and a lock on editing. CheckStartPassword loads the stored record into the window's members and
 * either refuses the start or sets SettingsReadOnly; ApplyEditingLock carries that flag over to
 * the controls. Entries are checked with VerifyPassword against the stored hash, and an empty
 * ProgramPassword means that no password is set. A change goes to the store first and reaches the
 * members only after the write has succeeded.
 */
#include "ui/main/ProgramPassword.h"

#include "app/ProgramPasswordStore.h"
#include "base/KrutilsMessages.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <initializer_list>
#include <memory>

namespace {

// Every password entry allows this many characters.
constexpr int kEntryWidth = 50;

const QByteArray kWrongPassword = "Das Passwort stimmte nicht.";

// The password flag belongs to one prompt: it is cleared however the
// prompt ends, an exception included.
struct PasswordInputScope {
    // PasswordInput is a plain flag, not a counter: the end of a nested scope would clear it for
    // the outer prompt as well. Copying is deleted because a copy's destructor would clear the
    // flag early.
    PasswordInputScope() { Krutils::PasswordInput = true; }
    ~PasswordInputScope() { Krutils::PasswordInput = false; }
    PasswordInputScope(const PasswordInputScope&) = delete;
    PasswordInputScope& operator=(const PasswordInputScope&) = delete;
};

// A caption as the lock compares it: without accelerators and line breaks.
QString plainCaption(QString Text) {
    // "&Bearbeiten" becomes "Bearbeiten"; simplified() trims the ends and turns each inner run of
    // white space, a CR LF included, into one space.
    Text.remove(u'&');
    return Text.simplified();
}

QString captionOf(const QWidget* W) {
    if (const auto* group = qobject_cast<const QGroupBox*>(W)) return plainCaption(group->title());
    if (const auto* button = qobject_cast<const QAbstractButton*>(W)) return plainCaption(button->text());
    return QString();
}

// The controls under Root with one of Names as object name or one of
// Captions as caption. The pages they sit on are built elsewhere, some
// later than the window; what is not there is skipped.
QList<QWidget*> findControls(QWidget* Root, std::initializer_list<const char*> Names,
                             std::initializer_list<const char*> Captions) {
    QList<QWidget*> found;
    if (!Root) return found;
    for (QWidget* w : Root->findChildren<QWidget*>()) {
        bool match = false;
        for (const char* name : Names)
            match = match || w->objectName() == QLatin1String(name);
        if (!match && (qobject_cast<QGroupBox*>(w) || qobject_cast<QAbstractButton*>(w))) {
            const QString caption = captionOf(w);
            for (const char* wanted : Captions)
                match = match || caption == plainCaption(QString::fromUtf8(wanted));
        }
        if (match) found << w;
    }
    return found;
}

} // namespace

namespace ProgramPassword {

// The length is fixed, so the entry tells nothing about how long the stored password is.
QString StoredPasswordStandIn() {
    return QString(8, QChar(0x2022));
}

bool ShowPasswordDialog(bool PasswordSet, TPasswordChoice& Choice) {
    // Declared before the form, so the flag is set when the form is created and cleared only after
    // the form is destroyed.
    PasswordInputScope masked;
    std::unique_ptr<TfGetInput> form;
    KrForm::CreateForm(form);
    // The first change of the stand-in keeps only what the user added: a
    // key typed over it or after it starts the new password, a deletion
    // empties the entry.
    bool standIn = PasswordSet;
    const QString standInText = StoredPasswordStandIn();
    QLineEdit* edit = form->edStdEdit;
    // textEdited reports edits by the user only, so neither a preset text nor the setText below
    // runs this again.
    QObject::connect(
        edit, &QLineEdit::textEdited, form.get(), [&standIn, &standInText, edit](const QString& Text) {
            if (!standIn) return;
            standIn = false;
            // What the user added is what remains between the common start and the common end. An
            // "a" typed after the third of the eight characters gives prefix 3 and suffix 5, so
            // "a" is left; one deletion gives prefix 7 of 7 and leaves nothing. Subtracting prefix
            // from both limits keeps a character from being counted at both ends.
            qsizetype prefix = 0;
            while (prefix < Text.size() && prefix < standInText.size() &&
                   Text.at(prefix) == standInText.at(prefix))
                ++prefix;
            qsizetype suffix = 0;
            while (suffix < Text.size() - prefix && suffix < standInText.size() - prefix &&
                   Text.at(Text.size() - 1 - suffix) == standInText.at(standInText.size() - 1 - suffix))
                ++suffix;
            const QString added = Text.mid(prefix, Text.size() - prefix - suffix);
            edit->setText(added);
            edit->setCursorPosition(int(added.size()));
        });
    // Execute works on these copies, so Choice keeps its values when the dialog is cancelled.
    bool locksEditing = Choice.LocksEditing;
    bool atStart = Choice.AtStart;
    QString value;
    if (!form->Execute(QStringLiteral("Geben Sie das Passwort für Tallowmere ein:"), kEntryWidth,
                       PasswordSet ? standInText : QString(), QStringLiteral("Passwort erforderlich um:"),
                       QStringLiteral("Profile zu bearbeiten"), QStringLiteral("das Programm zu starten"),
                       &locksEditing, &atStart, false, value))
        return false;
    // Without a stored password standIn is false from the beginning, so Changed is true even for
    // an untouched entry; acPasswordExecute then finds by comparison that nothing differs.
    Choice.Changed = !standIn;
    Choice.Password = standIn ? QString() : value;
    Choice.LocksEditing = locksEditing;
    Choice.AtStart = atStart;
    return true;
}

} // namespace ProgramPassword

// ---- The window's handlers ----

void TFSyncMain::connectPasswordCommands() {
    connect(acPassword, &QAction::triggered, this, [this] { acPasswordExecute(); });
    connect(acEnableEditing, &QAction::triggered, this, [this] { acEnableEditingExecute(); });
}

// One attempt per call: true only for a confirmed entry that fits the stored hash. A wrong entry
// brings a warning, a cancelled prompt just sets Cancelled.
bool TFSyncMain::AskForProgramPassword(const QByteArray& Prompt, bool& Cancelled) {
    QByteArray entry;
    bool confirmed = false;
    {
        PasswordInputScope masked;
        confirmed = Krutils::AskForText(Prompt, kEntryWidth, true, entry);
    }
    Cancelled = !confirmed;
    if (confirmed && ProgramPasswordStore::VerifyPassword(entry, ProgramPassword)) return true;
    if (confirmed) Krutils::ShowWarning(kWrongPassword);
    return false;
}

void TFSyncMain::CheckStartPassword() {
    // Reset first, so that the early returns below leave a defined state.
    ProgramPassword.clear();
    PasswordLocksEditing = PasswordAtStart = false;
    // A start refused already (a wrong command line) asks nothing more.
    if (StartRefused) return;
    ProgramPasswordStore::TRecord record;
    if (ProgramPasswordStore::Read(record)) {
        ProgramPassword = record.ProgramPassword;
        PasswordLocksEditing = record.PasswordType & 1;
        PasswordAtStart = record.PasswordType & 2;
    }
    if (ProgramPassword.isEmpty()) return;
    // With both options set, a correct answer here also leaves editing unlocked, since the lock is
    // set only in the other branch.
    if (PasswordAtStart) {
        bool cancelled = false;
        if (!AskForProgramPassword("Für den Start des Programms ist das Passwort erforderlich.", cancelled))
            StartRefused = true;
    } else if (PasswordLocksEditing) {
        TmxMainFormCommon::SettingsReadOnly = true;
    }
}

// Each step can end the command with the old state intact: the current password, the dialog, the
// repeat or the removal question, then the write. Until the write has succeeded, the changes live
// only in local variables.
void TFSyncMain::acPasswordExecute() {
    bool cancelled = false;
    if (!ProgramPassword.isEmpty() &&
        !AskForProgramPassword("Zum Fortfahren geben Sie bitte das Passwort ein.", cancelled))
        return;

    ProgramPassword::TPasswordChoice choice;
    choice.LocksEditing = PasswordLocksEditing;
    choice.AtStart = PasswordAtStart;
    if (!ProgramPassword::ShowPasswordDialog(!ProgramPassword.isEmpty(), choice)) return;

    QByteArray stored = ProgramPassword;
    const QByteArray entered = choice.Password.toUtf8();
    // Typing the same password again changes nothing either.
    bool differs = false;
    // An empty entry differs only if there is a password to remove, a filled one if there is none
    // yet or if it fails against the stored hash. The options are saved below even when the
    // password stays the same.
    if (choice.Changed)
        differs = entered.isEmpty()
                      ? !stored.isEmpty()
                      : stored.isEmpty() || !ProgramPasswordStore::VerifyPassword(entered, stored);
    if (differs) {
        if (!entered.isEmpty()) {
            QByteArray repeated;
            {
                PasswordInputScope masked;
                Krutils::AskForText("Bitte geben Sie das Passwort zur Sicherheit noch einmal ein:",
                                    kEntryWidth, true, repeated);
            }
            if (repeated != entered) {
                Krutils::ShowWarning(
                    "Die Passwörter stimmten nicht überein - die Einstellungen wurden nicht geändert.");
                return;
            }
            stored = ProgramPasswordStore::HashPassword(entered);
            // An empty hash must stop the command here: once stored, it would mean that no
            // password is set.
            if (stored.isEmpty()) {
                Krutils::ShowWarning("Der Passwortschutz konnte nicht gespeichert werden.\r\n"
                                     "Die Einstellungen wurden nicht geändert.");
                return;
            }
        } else {
            if (!Krutils::AskQuestion("Soll der Passwortschutz entfernt werden?", true, false, 0)) return;
            stored.clear();
        }
    }

    ProgramPasswordStore::TRecord record;
    record.ProgramPassword = stored;
    // The inverse of the bit tests in CheckStartPassword: the editing lock alone gives 1, the
    // start question alone 2, both 3.
    record.PasswordType = (choice.LocksEditing ? 1 : 0) + 2 * (choice.AtStart ? 1 : 0);
    if (!ProgramPasswordStore::Write(record)) {
        // Memory keeps the old state too: the user must not believe the
        // program is protected when the next start would not be.
        Krutils::ShowWarning("Der Passwortschutz konnte nicht gespeichert werden:\r\n" +
                             Krutils::LastErrorText(true, 5) +
                             "\r\nDie Einstellungen wurden nicht geändert.");
        return;
    }
    // SettingsReadOnly is not touched here: a newly chosen editing lock is put in force by
    // CheckStartPassword.
    ProgramPassword = stored;
    PasswordLocksEditing = choice.LocksEditing;
    PasswordAtStart = choice.AtStart;
}

// Does nothing while editing is unlocked. The base class's handler is reached after the right
// password, or without a question if none is set.
void TFSyncMain::acEnableEditingExecute() {
    if (!TmxMainFormCommon::SettingsReadOnly.load()) return;
    bool cancelled = false;
    if (!ProgramPassword.isEmpty() &&
        !AskForProgramPassword("Zum Fortfahren geben Sie bitte das Passwort ein.", cancelled))
        return;
    TFSyncMainProfiles::acEnableEditingExecute();
}

// Works in both directions, enabling as well as disabling. The flag is read once, so all controls
// get the same state within a call.
void TFSyncMain::ApplyEditingLock() {
    const bool locked = TmxMainFormCommon::SettingsReadOnly.load();
    QList<QWidget*> controls{btSave, btSaveAs, btRename, btDelete, btActivateTimer, btEdit};
    // The wizard's commands that create or edit a profile.
    controls << findControls(tsWizard, {"btPerformNew", "btEasyEdit", "btEasyEditProfile"},
                             {"    &Synchronisation oder Backup durchführen\r\n (neues Profil erstellen)",
                              "&Ein gespeichertes Profil bearbeiten oder starten", "&Bearbeiten"});
    // The options page's program settings (the e-mail group, the sizes and
    // the tips stay usable).
    controls << findControls(
        tsOptions, {"rgLogging", "rgPrefsLocation", "gbStartupOption", "cbKeepLogFiles", "edKeepLogFiles"},
        {" Logbuch ", "Verkürztes Logbuch", "Mit Timing-Info",
         " Externes Programm zum Dateivergleich (Diff Tool) ", " Einstellungen speichern ", " Weitere ",
         " Starteinstellungen ", "Anzahl Logdateien begrenzen:"});
    for (QWidget* w : controls)
        if (w) w->setEnabled(!locked);
    for (QAction* a : {EditProfiles, mnReplaceDrives})
        if (a) a->setEnabled(!locked);

    // A log folder given on the command line is not the user's to change.
    const bool logFolderEditable = !locked && LogFolderOverride.isEmpty();
    if (edLogPath) edLogPath->setEnabled(logFolderEditable);
    for (QWidget* w : findControls(tsOptions, {"btBrowseLogPath"}, {}))
        w->setEnabled(logFolderEditable);

    const int mainIndex = PageControl1->indexOf(tsMain);
    // The main page is left before its tab is hidden; otherwise Qt would pick another tab by
    // itself, with the page checks active. The earlier value of SuppressPageChecks is put back
    // instead of false, so a caller's own suppression lasts.
    if (locked && PageControl1->currentWidget() == tsMain) {
        const bool suppressed = SuppressPageChecks;
        SuppressPageChecks = true;
        PageControl1->setCurrentWidget(tsMultiple);
        SuppressPageChecks = suppressed;
    }
    PageControl1->tabBar()->setTabVisible(mainIndex, !locked);
    acEnableEditing->setEnabled(locked);
}
