// Start-up, command line, settings store and program settings of the main
// form that both programs share.
#include "app/TmxMainFormCommon.h"

#include "app/ChannelWorker.h"
#include "app/TerminalProgress.h"
#include "app/TmxProfile.h"
#include "base/KrSecurityUtils.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Progress.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "platform/TrustedPath.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/Certificates.h"
#include "remote/ProtocolLog.h"

#include <QLocale>

#include <algorithm>
#include <mutex>

namespace TmxMainFormCommon {

std::atomic<bool> SettingsReadOnly{false};
std::atomic<bool> SettingsInIni{false};
std::atomic<bool> FtpLogOpen{false};

namespace {

std::mutex diffToolMutex;
QString diffTool;

QString asciiUpper(const QString& Text) {
    QString up = Text;
    for (QChar& c : up)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return up;
}

qsizetype characterCount(const QString& Text) {
    return Text.toUcs4().size();
}

} // namespace

QString DiffToolCommand() {
    std::lock_guard<std::mutex> lock(diffToolMutex);
    return diffTool;
}

void SetDiffToolCommand(const QString& Command) {
    std::lock_guard<std::mutex> lock(diffToolMutex);
    diffTool = Command;
}

void AddToRunList(QStringList& List, const QString& Name) {
    const auto at = std::lower_bound(List.begin(), List.end(), Name, [](const QString& A, const QString& B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    });
    if (at != List.end() && at->compare(Name, Qt::CaseInsensitive) == 0) return;
    List.insert(at, Name);
}

namespace {

const char SharedSwitchNames[] =
    "/AUTOSTART, /INI=, /LOGPATH=, /LOGFILE=, /RUN=, /SHUTDOWN, /RUNX=, /M, /U, /R, "
    "/S, /P, /T, /I, /LEFT=, /RIGHT=, /LOGST, /LOGSEC, /LOGTIMING, /LOGFTP, "
    "/LOGLIST, /NODEMANGLE, /NOMINIMIZE";

QString unknownSwitchText(const QString& Argument, const TOwnSwitches& Own) {
    QString shown = Argument.left(60);
    // One line, whatever the argument holds.
    for (QChar& ch : shown)
        if (ch.unicode() < 0x20) ch = QLatin1Char('?');
    if (shown.size() < Argument.size()) shown += QStringLiteral("…");
    QString names = QLatin1String(SharedSwitchNames);
    if (!Own.Names.isEmpty()) names += QStringLiteral(", ") + Own.Names;
    return QStringLiteral("Unbekannter Schalter \"%1\": es wird nichts ausgeführt. Gültige Schalter: %2")
        .arg(shown, names);
}

} // namespace

TCommandLine ParseArguments(const QStringList& Arguments, const TOwnSwitches& Own) {
    TCommandLine c;
    for (const QString& argument : Arguments) {
        const QString up = asciiUpper(argument);
        const auto whole = [&](const char* Switch) { return up == QLatin1String(Switch); };
        const auto prefix = [&](const char* Switch) { return up.startsWith(QLatin1String(Switch)); };
        // The value from the character after the switch, as given.
        const auto value = [&](const char* Switch) {
            const QString v = argument.mid(qsizetype(qstrlen(Switch)));
            if (characterCount(v) > MaxSwitchValueLength && c.CommandLineError.isEmpty())
                c.CommandLineError =
                    QStringLiteral("Der Wert von %1 ist länger als %2 Zeichen und wird nicht verwendet: %3")
                        .arg(QLatin1String(Switch))
                        .arg(MaxSwitchValueLength)
                        .arg(argument.left(60) + QStringLiteral("…"));
            return v;
        };

        if (whole("/AUTOSTART")) {
            c.AutoRun = c.SchedulerAfterRuns = c.MinimizeAtStart = true;
        } else if (prefix("/INI=")) {
            c.IniFileName = value("/INI=");
        } else if (prefix("/LOGPATH=")) {
            c.LogFolderOverride = value("/LOGPATH=");
        } else if (prefix("/LOGFILE=")) {
            c.LogFileOverride = value("/LOGFILE=");
            c.LogFolderOverride = SysUtilsW::ExtractFilePathW(c.LogFileOverride);
        } else if (prefix("/RUN=")) {
            AddToRunList(c.RunList, value("/RUN="));
            c.RunListGiven = c.AutoRun = true;
        } else if (prefix("/SHUTDOWN")) {
            c.ShutdownAfterRuns = true;
        } else if (prefix("/RUNX=")) {
            AddToRunList(c.RunList, value("/RUNX="));
            c.RunListGiven = c.AutoRun = c.WorkerRun = true;
        } else if (whole("/M")) {
            c.MinimizeAtStart = c.UnattendedRuns = true;
        } else if (whole("/U")) {
            c.UnattendedRuns = true;
        } else if (whole("/R")) {
            c.QuietSettingsCheck = true;
        } else if (whole("/S")) {
            c.UnattendedRuns = c.SilentRuns = true;
        } else if (whole("/P")) {
            c.PipeWorker = true;
        } else if (whole("/T")) {
            c.ThreadMode = true;
        } else if (whole("/I")) {
            c.InteractiveRuns = true;
        } else if (prefix("/LEFT=")) {
            c.LeftPathOverride = value("/LEFT=");
        } else if (prefix("/RIGHT=")) {
            c.RightPathOverride = value("/RIGHT=");
        } else if (prefix("/LOGST")) {
            c.LogSmartTracking = true;
        } else if (prefix("/LOGSEC")) {
            c.LogSecurity = true;
        } else if (prefix("/LOGTIMING")) {
            c.LogTiming = true;
        } else if (prefix("/LOGFTP")) {
            c.LogFtp = true;
        } else if (prefix("/LOGLIST")) {
            c.LogListings = true;
        } else if (prefix("/NODEMANGLE")) {
            c.NoNameDecoding = true;
        } else if (prefix("/NOMINIMIZE")) {
            c.MinimizeAtStart = false;
        } else if (argument.isEmpty() || prefix("/AUTOSTART") || (Own.Accepts && Own.Accepts(argument))) {
            // An empty argument (a script's unset variable) asks for nothing;
            // "/AUTOSTART" with letters after it has always been passed over.
        } else if (c.CommandLineError.isEmpty()) {
            c.CommandLineError = unknownSwitchText(argument, Own);
        }
    }
    return c;
}

std::int64_t MemoryLimitFor(std::int64_t MemSizeBytes, const platform::PhysicalMemory& Memory) {
    constexpr std::int64_t Minimum = 20971520;
    const std::int64_t wanted = std::max(MemSizeBytes, Minimum);
    if (Memory.Total <= 0) return wanted;
    const std::int64_t cap = std::max({Memory.Available / 2, Memory.Total / 4, Minimum});
    return std::min(wanted, cap);
}

} // namespace TmxMainFormCommon

using namespace TmxMainFormCommon;

namespace {

const QByteArray MainSection = QByteArrayLiteral("Main");
const QByteArray ProfilesSection = QByteArrayLiteral("Profiles");

QByteArray readSetting(const QByteArray& Key, const QByteArray& Section = MainSection) {
    QByteArray value;
    Krutils::ReadSetting(Key, Section, value);
    return value;
}

std::int32_t readInteger(const QByteArray& Key, std::int32_t Default) {
    bool ok = false;
    const std::int32_t v = readSetting(Key).trimmed().toInt(&ok);
    return ok ? v : Default;
}

// A relative path of the command line means one below the current folder.
QString absolutePath(const QString& Path) {
    if (Path.isEmpty() || Path.startsWith(QLatin1Char('/'))) return Path;
    return Krutils::NormalizePath(SysUtilsW::GetCurrentDirW() + QLatin1Char('/') + Path);
}

// A base of "/LEFT=" or "/RIGHT=" relative to the current folder is taken
// below it once, here: a run refuses a relative base, and the current folder
// changes while a run goes on. URLs, the base-folder list "*", volume labels
// ("Label:folder") and paths that begin with a placeholder stay as given.
QString absoluteBase(const QString& Path) {
    if (Path.isEmpty() || Path == QLatin1String("*") || Krutils::IsRemoteURL(Path) ||
        Path.startsWith(QLatin1Char('$')) || Path.startsWith(QLatin1Char('%')))
        return Path;
    const qsizetype colon = Path.indexOf(QLatin1Char(':'));
    if (colon >= 2 && !Path.left(colon).contains(QLatin1Char('/'))) return Path;
    return absolutePath(Path);
}

// The key-store file that the settings routines use now.
QString keyStoreFile() {
    const platform::RegRoot root = Krutils::RegistryRootKey.load();
    QByteArray hive;
    if (root == platform::RegRoot::Users) {
        hive = Krutils::RegistryKeyPath;
        const qsizetype slash = hive.indexOf('\\');
        if (slash >= 0) hive.truncate(slash);
    }
    return platform::registryFile(root, hive);
}

QString configFile(const QString& Name) {
    return Krutils::NormalizePath(platform::configDir() + QLatin1Char('/') + Name);
}

} // namespace

TFSyncMainCommon::TFSyncMainCommon() = default;

TFSyncMainCommon::~TFSyncMainCommon() {
    // A worker's runs use this form's settings: they end while it is whole.
    Threads.reset();
    ProcessChannel.reset();
    SetRunningProfile(nullptr);
}

void TFSyncMainCommon::SetTerminal(std::unique_ptr<TTerminalProgress> Output) {
    TerminalOutput = std::move(Output);
}

// ---- Start-up and shutdown ----

void TFSyncMainCommon::InitCommon() {
    StartRefused = false;
    StartRefusedText.clear();
    AnyRemoteProfile = false;
    RunListGiven = false;
    RunList.clear();
    RunListIndex = 0;
    ServiceProgramPresent = SysUtilsW::FileExistsW(
        Krutils::NormalizePath(platform::programDir() + QStringLiteral("/BrindlewickService")));
    ShutdownProfileNames.clear();
    if (Krutils::RegistryRootKey.load() != platform::RegRoot::Users)
        Krutils::RegistryKeyPath = QByteArrayLiteral("Software\\Tallowmere");
    SettingsReadOnly = false;
    ParseCommandLine();
    if (!CommandLineError.isEmpty()) {
        // Nothing has touched the store yet, and nothing will.
        StartRefused = true;
        return;
    }
    ChooseSettingsStore();
    if (StartRefused) return;
    SyncProfileBaseClass::OpenGlobalLogs();
    SyncProfileBaseClass::ReadExactMirrorPromptSettings();
    ServiceCommunicationStarted = false;
}

void TFSyncMainCommon::CreateOptionDialogs() {
    if (!OptionDialogs) {
        if (auto factory = ProfilePagesAccess::OptionDialogFactory()) OptionDialogs = factory(*this);
    }
    TFProgress* progress = Progress::ProgressForm();
    // No progress window is ever shown in thread mode.
    if (Progress::NoProgressUI.load()) TFProgress::FreeControls(progress);
    // Whoever started a worker learns its progress over the channel, or
    // takes it for halted. Without a run list there is no worker (the
    // service's scheduler serves the channel itself).
    if (!RunListGiven || Threads || ProcessChannel) return;
    if (ThreadMode) {
        Threads = std::make_unique<ChannelWorker::TThreadModeWorker>(*this);
        Threads->Begin();
    } else if (PipeWorker) {
        ProcessChannel = std::make_unique<ChannelWorker::TProcessWorkerChannel>(*this);
        ProcessChannel->Begin();
    }
}

void TFSyncMainCommon::FreeCommon() {
    // The runs of the threads report through the channel: they end first.
    Threads.reset();
    ProcessChannel.reset();
    SetRunningProfile(nullptr);
    RunList.clear();
    ShutdownProfileNames.clear();
    OptionDialogs.reset();
}

// ---- Command line ----

void TFSyncMainCommon::ParseCommandLine() {
    SyncProfilePrep::NoDemangle = false;
    TCommandLine& c = *this;
    c = ParseArguments(Arguments, OwnSwitches);
    if (!CommandLineError.isEmpty()) return;
    IniFileName = absolutePath(IniFileName);
    LogFolderOverride = absolutePath(LogFolderOverride);
    LogFileOverride = absolutePath(LogFileOverride);

    // Program-wide switches: set here, never cleared.
    if (c.ThreadMode) {
        SyncProfileBaseClass::ThreadMode = true;
        Progress::NoProgressUI = true;
        Progress::Silent = true;
    }
    if (!c.LeftPathOverride.isEmpty() || !c.RightPathOverride.isEmpty())
        SyncProfilePrep::SetPathOverrides(absoluteBase(c.LeftPathOverride),
                                          absoluteBase(c.RightPathOverride));
    if (c.LogSmartTracking) SyncProfilePrep::LogSmartTracking = true;
    if (c.LogSecurity) KrSecurityUtils::LogSecurity = true;
    if (c.LogTiming) SyncProfilePrep::LogTiming = true;
    if (c.LogListings) SyncProfilePrep::LogList = true;
    if (c.NoNameDecoding) SyncProfilePrep::NoDemangle = true;
    // The protocol log lives in the state folder, private to the user.
    if (c.LogFtp) FtpLogOpen = ProtocolLog::Open();
    if (PipeWorker) SyncProfileBaseClass::WorkerProcess = true;
    if (WorkerRun) SyncProfileBaseClass::RunsOneNamedProfile = true;
    if (UnattendedRuns) SyncProfileBaseClass::RunsWithoutWindows = true;
}

void TFSyncMainCommon::AddRunProfile(const QByteArray& Name) {
    AddToRunList(RunList, QString::fromUtf8(Name));
}

void TFSyncMainCommon::ExpandRunList() {
    QStringList expanded;
    QList<QByteArray> stored;
    bool storedRead = false;
    for (const QString& name : std::as_const(RunList)) {
        const qsizetype star = name.indexOf(QLatin1Char('*'));
        if (star < 0 || star != name.size() - 1) {
            AddToRunList(expanded, name);
            continue;
        }
        if (!storedRead) {
            // Without a window nobody could answer the question to try again.
            const bool ask = !QuietSettingsCheck && Krutils::MessageBoxHook.load() != nullptr;
            ForEachStoredProfile([&](const QByteArray& Name, const QByteArray&) { stored << Name; }, ask);
            storedRead = true;
        }
        const QByteArray prefix = name.left(star).toUtf8();
        for (const QByteArray& s : std::as_const(stored))
            if (s.startsWith(prefix)) AddToRunList(expanded, QString::fromUtf8(s));
    }
    RunList = expanded;
}

// ---- Settings store ----

QString TFSyncMainCommon::SettingsFileName() const {
    return Krutils::SettingsIniFile ? Krutils::SettingsIniFile->FileName() : QString();
}

void TFSyncMainCommon::ChooseSettingsStore() {
    SettingsReadOnly = false;
    // The key store is read below (the choice) whatever the store is.
    if (refuseUntrustedSettings(keyStoreFile())) return;
    if (!IniFileName.isEmpty()) {
        // "/INI=" wins, and "Preferences" is neither read nor written.
        StoreChoice = "C";
        SettingsInIni = true;
        PrefsLocationIndex = 3;
    } else {
        QByteArray choice = ServiceProgram ? ServicePreferences : QByteArray();
        if (choice.isEmpty()) choice = readSetting("Preferences", Krutils::RegistrySection);
        if (choice.isEmpty()) {
            // The key store: a settings file beside the program, as the first
            // start would choose elsewhere, is not writable here.
            choice = "0";
            Krutils::WriteSetting("Preferences", choice, Krutils::RegistrySection);
        }
        StoreChoice = choice;
        if (choice.size() == 1 && choice < "1") {
            SettingsInIni = false;
            PrefsLocationIndex = 0;
        } else if (choice.size() == 1) {
            SettingsInIni = true;
            PrefsLocationIndex = choice == "2" ? 2 : 1;
        } else {
            SettingsInIni = true;
            PrefsLocationIndex = 3;
        }
    }
    if (!SettingsInIni) {
        Krutils::SettingsIniFile.reset();
        IniFileLocationText.clear();
        return;
    }
    openIniStore();
    if (!Krutils::SettingsIniFile) {
        IniFileLocationText.clear();
        StartRefused = true;
        Krutils::ShowWarningW(
            QStringLiteral("Der Ordner für die Einstellungen kann nicht angelegt werden: ") +
            platform::configDir());
        return;
    }
    // Before the write test, which would rewrite the file.
    if (refuseUntrustedSettings(SettingsFileName())) {
        Krutils::SettingsIniFile.reset();
        IniFileLocationText.clear();
        return;
    }
    IniFileLocationText = QStringLiteral("Aktuelle INI-Datei:\r\n") + SettingsFileName();
    if (ServiceProgram) {
        // Nobody could answer a question: the write test alone decides
        // between normal and read-only work.
        WriteLastStartup();
        return;
    }
    CheckIniFile();
}

void TFSyncMainCommon::openIniStore() {
    Krutils::SettingsIniFile.reset();
    if (StoreChoice == "C") {
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(IniFileName);
    } else if (ServiceProgram && ServicePrefsPath.contains(".ini")) {
        // The file the interactive program told the service about; a
        // "PrefsPath" that names a key is no file.
        Krutils::SettingsIniFile =
            std::make_unique<TKrIniFile>(absolutePath(QString::fromUtf8(ServicePrefsPath)));
    } else if (StoreChoice.size() >= 2) {
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(absolutePath(QString::fromUtf8(StoreChoice)));
    } else if (StoreChoice == "2") {
        Krutils::SettingsIniFile = Krutils::OpenIniInUserFolder(QStringLiteral("Tallowmere"));
    } else {
        // The one INI file for the program lives in the configuration folder:
        // the program's own folder is not writable here.
        if (!platform::ensureDir(platform::configDir(), 0700)) return;
        QString file = configFile(QStringLiteral("TallowmerePRO.ini"));
        if (!SysUtilsW::FileExistsW(file) &&
            SysUtilsW::FileExistsW(configFile(QStringLiteral("Tallowmere.ini"))))
            file = configFile(QStringLiteral("Tallowmere.ini"));
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(file);
    }
}

// Settings that another account may change are never used, not even for the
// write test: a command stored in them would run with this program's rights
// (root's, for the service).
bool TFSyncMainCommon::refuseUntrustedSettings(const QString& File) {
    if (File.isEmpty()) return false;
    const platform::PathTrust trust = platform::checkTrustedPath(File);
    if (trust.trusted) return false;
    StartRefused = true;
    StartRefusedText = platform::untrustedPathText(File, trust);
    Krutils::ShowWarningW(StartRefusedText);
    return true;
}

void TFSyncMainCommon::CheckIniFile() {
    const QString file = SettingsFileName();
    bool opened = false, holdsProfiles = false;
    {
        std::unique_ptr<TKrMemIniFile> copy;
        try {
            // Without a window nobody could answer the question to try again.
            const bool ask = !QuietSettingsCheck && Krutils::MessageBoxHook.load() != nullptr;
            copy = Krutils::OpenIniFileWithRetry(file, ask);
        } catch (const std::exception&) {
            copy.reset();
        }
        if (copy) {
            opened = true;
            QList<QByteArray> keys;
            copy->ReadSection(ProfilesSection, keys);
            holdsProfiles = std::any_of(keys.cbegin(), keys.cend(),
                                        [](const QByteArray& k) { return k.left(4).toLower() == "opt_"; });
        }
    }
    bool usable = false;
    if (opened) {
        WriteLastStartup();
        usable = !SettingsReadOnly;
    }
    if (usable || holdsProfiles) return;

    bool createNew = false;
    if (!QuietSettingsCheck && !switchedToUserFile_) {
        // Headless the answer is No: a run never silently moves to another
        // settings file than the one it was given.
        createNew =
            Krutils::AskYesNoW(QStringLiteral("Es fehlen Berechtigungen, die INI-Datei zu öffnen,\r\n") +
                                   file + QStringLiteral("\r\n\r\nEine neue INI-Datei erstellen?"),
                               false, false);
    }
    if (createNew) {
        switchedToUserFile_ = true;
        Krutils::SettingsIniFile.reset();
        Krutils::WriteSetting("Preferences", "2", Krutils::RegistrySection);
        IniFileName.clear();
        ChooseSettingsStore();
        if (!StartRefused && Krutils::SettingsIniFile) WriteLastStartup();
        return;
    }
    StartRefused = true;
    Krutils::SettingsIniFile.reset();
}

void TFSyncMainCommon::WriteLastStartup() {
    SettingsReadOnly = true;
    Krutils::IniWritable = true;
    const TDateTime now = SyncProfileBaseClass::CurrentTime();
    QString text = QString::number(now, 'f', 5);
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    bool ok = false;
    try {
        ok = Krutils::WriteSetting("LastStartup", text.toUtf8(), MainSection, true, true, 5);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        SettingsReadOnly = false;
        return;
    }
    Krutils::IniWritable = false;
    if (!ServiceProgram)
        IniFileLocationText += QStringLiteral("\r\n(INI file is read-only - profiles cannot be edited)");
}

// ---- Program settings ----

void TFSyncMainCommon::ReadProgramSettings() {
    SyncProfilePrep::GlobalUseWindowsAPI = readSetting("UseWindowsAPI") == "1";
    SyncProfilePrep::GlobalNeverSplitJobs = readSetting("NeverSplitJobs") == "1";
    BalloonLevel = readInteger("BalloonNotificationLevel", 3);

    if (!ServiceProgram) {
        // The start-up option and the wizard are the window's.
        QByteArray startup = readSetting("StartupOption", Krutils::RegistrySection);
        if (startup.isEmpty()) startup = readSetting("StartupOption");
        WizardMode = startup.isEmpty() || readSetting("WizardMode").toUpper().startsWith('J');
        bool ok = false;
        std::int32_t option = startup.trimmed().toInt(&ok);
        if (!ok) option = 1;
        if (option == 1 && readSetting("CurrentState").toUpper().startsWith('J'))
            AutoRun = MinimizeAtStart = true;
        if (option == 4) AutoRun = MinimizeAtStart = true;
    }
    if (AutoRun) WizardMode = false;

    SetBufSize(readSetting("BufSize"));
    SetMemSize(readSetting("MemSize"));

    LoggingMode = readInteger("Logging", 0);
    EmailOptions = readInteger("EmailOptions", 2);
    KeepMaxLogs = readInteger("KeepMaxLogs", -1);
    SeparateProcesses = readInteger("SeparateProcesses", -1);
    MaxThreadsPerProcess = readInteger("MaxThreadsPerProcess", 20);
    ShutdownWaitSeconds = readInteger("ShutdownWaitSecs", 300);
    for (std::size_t bit = 0; bit < EmailOnFlags.size(); ++bit)
        EmailOnFlags[bit] = (EmailOptions >> bit) & 1;

    LogFolder =
        !LogFolderOverride.isEmpty() ? LogFolderOverride : QString::fromUtf8(readSetting("LogFolder"));
    if (LogFolder.isEmpty())
        LogFolder = Krutils::NormalizePath(platform::stateDir() + QStringLiteral("/Logs"));
    {
        std::lock_guard<std::mutex> lock(diffToolMutex);
        diffTool = QString::fromUtf8(readSetting("DiffTool"));
    }
    Certificates::LoadCertificates(ClientCertificates);
    if (ServiceProgram) return; // the overview page is the window's
    CurrentMultCollapsedList = readSetting("CurrentMultCollapsedList");
    CurrentMultChecks = readSetting("CurrentMultChecks");
}

void TFSyncMainCommon::SetBufSize(const QByteArray& Text) {
    bool ok = false;
    std::int32_t kb = Text.trimmed().toInt(&ok);
    if (!ok) kb = 1024;
    BufSizeKB = std::clamp(kb, 1, 10240);
}

void TFSyncMainCommon::SetMemSize(const QByteArray& Text) {
    bool ok = false;
    qlonglong mb = Text.trimmed().toLongLong(&ok);
    if (!ok) mb = 150;
    // Counted in 64 bits: sizes of 2 GB and more stay what they say.
    mb = std::clamp<qlonglong>(mb, -1, qlonglong(1) << 30);
    MemSizeBytes = std::max<std::int64_t>(std::int64_t(mb) * 1048576, 20971520);
    platform::PhysicalMemory memory;
    platform::physicalMemory(memory);
    SyncProfilePrep::ProgramMemoryLimit = MemoryLimitFor(MemSizeBytes, memory);
}

// ---- Profile lists ----

void TFSyncMainCommon::AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                                         TProfileCallbackParams& Params) {
    // A shorter text is no option record.
    if (OptionRecord.size() <= 1000) return;
    if (!ServiceProgram) {
        if (OptionRecord.size() >= 1360 && OptionRecord.at(1359) == 'J') ShutdownProfileNames << Name;
        ProfileNameList << Name;
    }
    if (Params.FillGrid) AddProfileToGrid(Name, OptionRecord, Params);
}

// ---- The running profile ----

void TFSyncMainCommon::SetRunningProfile(tProfile* Profile) {
    std::lock_guard<std::mutex> lock(RunningMutex);
    RunningProfile = Profile;
}

QByteArray TFSyncMainCommon::RunningProfileName() {
    std::lock_guard<std::mutex> lock(RunningMutex);
    return RunningProfile ? RunningProfile->ProfileName.toUtf8() : QByteArray();
}

bool TFSyncMainCommon::CancelRunningProfile() {
    std::lock_guard<std::mutex> lock(RunningMutex);
    if (!RunningProfile) return false;
    RunningProfile->CancelRequest.store(-1);
    return true;
}
