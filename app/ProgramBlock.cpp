/*
 * Carries a process from its arguments to its exit code. Main prepares the console, the hooks and
 * the application object and passes the given Run on to the account worker check; Run then chooses
 * between the uninstall question, the window program and a headless run on a form of its own.
 * InitializeUnits comes before either kind of run and FinalizeUnits after it, once the headless
 * form is gone. The quit signal's path meets the running form through the abort flag and through
 * currentMain, which mainMutex guards.
 */
#include "app/ProgramBlock.h"

#include "app/AccountRuns.h"
#include "app/ChannelWorker.h"
#include "app/CommandLineRuns.h"
#include "app/SyncMainFormBase.h"
#include "app/TerminalProgress.h"
#include "app/TmxMainFormCommon.h"
#include "base/Crt.h"
#include "base/ErrMsgs.h"
#include "base/KrGenericTextConsts.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/KitStartup.h"
#include "kit/Progress.h"
#include "platform/AppendFile.h"
#include "platform/FileNames.h"
#include "platform/QuitSignals.h"
#include "platform/Registry.h"
#include "platform/ThisProcess.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/ProtocolLog.h"

#include <QCoreApplication>

#include <mutex>

namespace ProgramBlock {

namespace {

// The main form while it lives: the quit signals reach its running profile.
std::mutex mainMutex;
TFSyncMainCommon* currentMain = nullptr;

// Declared after the form in Run and so destroyed before it: the target is cleared under the mutex
// while the form still lives, and no signal can find a dead one.
struct MainScope {
    explicit MainScope(TFSyncMainCommon& Main) { SetQuitTarget(&Main); }
    ~MainScope() { SetQuitTarget(nullptr); }
};

} // namespace

int (*WindowProgram)(const QStringList& Arguments) = nullptr;

void SetQuitTarget(TFSyncMainCommon* Main) {
    std::lock_guard<std::mutex> lock(mainMutex);
    currentMain = Main;
}

void OnQuitSignal(int Signal) {
    (void)Signal;
    // Set before the mutex is taken, so the request to stop is out even while another thread holds
    // the lock.
    Progress::AbortAll = true;
    std::lock_guard<std::mutex> lock(mainMutex);
    const QString text = QStringLiteral("Abbruch angefordert: der Lauf endet am nächsten sicheren Punkt. "
                                        "Ein zweites Signal beendet das Programm sofort.");
    // The lock stays held during these calls, so SetQuitTarget cannot withdraw the form in the
    // middle of them. A form with a terminal progress shows the text through that; otherwise it
    // goes straight to standard error.
    if (currentMain) {
        currentMain->CancelRunningProfile();
        if (TTerminalProgress* t = currentMain->Terminal()) {
            t->Message(text);
            return;
        }
    }
    platform::appendData(platform::StandardErrorFd, text.toUtf8() + '\n');
}

bool WindowsWanted(const QStringList& Arguments) {
    return DisplayAvailable() && !TmxMainFormCommon::ParseArguments(Arguments).ThreadMode;
}

int Main(int argc, char** argv, int (*Run)(const QStringList& Arguments), TWindowsStart Windows,
         bool (*Wanted)(const QStringList& Arguments)) {
    platform::keepFreedMemory();
    Crt::InitConsole();
    KitStartup::InstallHooks();
    QStringList arguments;
    // Arguments are file names as often as not: no byte of them is lost.
    for (int i = 1; i < argc; ++i)
        arguments << platform::decodeFileName(QByteArray(argv[i]));
    std::unique_ptr<QCoreApplication> application;
    // Qt takes the options it knows out of argc and argv, so the list was filled before any
    // application object is made. Without Windows, with a rule that answers false, or when Windows
    // returns null, the pointer stays empty and the core application below is made.
    if (Windows && (Wanted ? Wanted : &WindowsWanted)(arguments)) application = Windows(argc, argv);
    if (!application) application = std::make_unique<QCoreApplication>(argc, argv);
    const int code = AccountRuns::RunWorkerOr(arguments, Run);
    // Destroyed here by hand, since ExitProgram would otherwise be called while the application
    // object still exists.
    application.reset();
    return ErrMsgs::ExitProgram(code);
}

void InitializeUnits() {
    SyncProfileBaseClass::SetProgramVersion(TmxMainFormCommon::ProgramVersionText);
    // This hook and the profile code's own pump get the same function, so events are handled alike
    // from both sides.
    Progress::PumpHook = &SyncMainFormBase::ProcessMessagesUnlessThreadMode;
    SyncProfileBaseClass::MessagePump = &SyncMainFormBase::ProcessMessagesUnlessThreadMode;
}

void FinalizeUnits() {
    // The exchange reads and clears the flag in one step, so a second call does not close the log
    // again.
    if (TmxMainFormCommon::FtpLogOpen.exchange(false)) ProtocolLog::Close();
    Krutils::SettingsIniFile.reset();
}

int UninstallQuestion() {
    const QString text =
        QStringLiteral("Sollen auch die gespeicherten Profile und Einstellungen entfernt werden?");
    const QString caption = QStringLiteral("Deinstallation des Tallowmere");
    // Stays 0 when no message box is installed; only an answer above 0 deletes the settings.
    int answer = 0;
    if (Krutils::TMessageBoxHook box = Krutils::MessageBoxHook.load()) {
        answer = box(text, caption, Krutils::TBoxKind::YesNo);
    } else {
        // Nobody can answer: nothing is deleted.
        platform::appendData(platform::StandardErrorFd, (caption + QStringLiteral(": ") + text).toUtf8() +
                                                            " -> " + KrGenericTextConsts::AnswerTexts[0] +
                                                            '\n');
    }
    if (answer > 0) DeleteStoredSettings();
    return 1;
}

void DeleteStoredSettings() {
    platform::RegistryKey key;
    if (!key.open(platform::RegRoot::CurrentUser, QByteArrayLiteral("Software\\Tallowmere"), false)) return;
    // The names are collected in full before the first value is deleted, so the deleting does not
    // shift the list being walked.
    QList<QByteArray> names;
    if (key.valueNames(names))
        for (const QByteArray& name : std::as_const(names))
            key.deleteValue(name);
    // The key is closed before it is deleted through its parent.
    key.close();
    platform::RegistryKey parent;
    if (parent.open(platform::RegRoot::CurrentUser, QByteArrayLiteral("Software"), false))
        parent.deleteSubKey(QByteArrayLiteral("Tallowmere"));
}

bool DisplayAvailable() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    // A platform plugin named for the windows (the tests' "offscreen").
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt picks its platform plugin by this variable. With both display variables empty,
    // "offscreen" counts as a display, while "minimal" or an unset variable does not.
    return !platform.isEmpty() && platform != QLatin1String("minimal");
}

// Display is true when there is a display but the window program was not taken, for instance
// because none is installed.
QString NoWindowText(bool Display) {
    const QString why = Display ? QStringLiteral("Das Programmfenster gibt es in dieser Version noch nicht.")
                                : QStringLiteral("Das Programmfenster braucht eine grafische Anzeige.");
    return QStringLiteral("TallowmereDE: ") + why +
           QStringLiteral(" Ohne Fenster läuft ein gespeichertes Profil mit: "
                          "TallowmereDE \"/RUNX=Profilname\" /S [\"/INI=Einstellungsdatei\"]");
}

int Run(const QStringList& Arguments) {
    // Only exactly this, and only as the first argument.
    if (!Arguments.isEmpty() && Arguments.first() == QLatin1String("/uninstall")) return UninstallQuestion();

    // The uninstall entry has already returned above, so it runs without these hooks and without
    // FinalizeUnits.
    InitializeUnits();
    int code = 0;
    // With a display the runs of the command line go through the window
    // too; thread-mode workers ("/T") never show one.
    if (WindowProgram && WindowsWanted(Arguments)) {
        code = WindowProgram(Arguments);
        FinalizeUnits();
        return code;
    }
    {
        // The inner block ends the form's life before FinalizeUnits lets the settings file go.
        TFSyncMainCommon main;
        MainScope scope(main);
        main.Arguments = Arguments;
        // Installed once the scope has set the target and before InitCommon, so a signal during
        // the start-up already finds the form.
        platform::installQuitSignals(OnQuitSignal);
        main.InitCommon();
        // A refused start and a missing run list both end with code 1, and like a real run they
        // still pass through FreeCommon below.
        if (main.StartRefused) {
            if (!main.CommandLineError.isEmpty()) Krutils::ShowWarningW(main.CommandLineError);
            code = 1;
        } else if (!main.RunListGiven) {
            platform::appendData(platform::StandardErrorFd, NoWindowText(DisplayAvailable()).toUtf8() + '\n');
            code = 1;
        } else {
            // Without a window nothing stays open after the runs: "/RUN="
            // ends the program as "/RUNX=" does.
            main.WorkerRun = true;
            if (!SyncProfileBaseClass::ThreadMode.load())
                main.SetTerminal(TTerminalProgress::ForStandardError());
            // Profile transfers go beyond their first stage only when the dialogs exist, so these
            // are made before any run begins. Without an installed factory there are none.
            main.CreateOptionDialogs();
            main.ReadProgramSettings();
            // A thread-mode worker runs its run list in threads and takes
            // the channel's jobs until it has been idle long enough.
            code = main.Threads ? ChannelWorker::RunThreadMode(main) : CommandLineRuns::RunAll(main);
        }
        main.FreeCommon();
    }
    FinalizeUnits();
    return code;
}

} // namespace ProgramBlock
