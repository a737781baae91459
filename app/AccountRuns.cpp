#include "app/AccountRuns.h"

#include "app/CommandLineRuns.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrIniFiles.h"
#include "base/KrSecurityUtils.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/AccountProcess.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Identity.h"
#include "platform/Locations.h"
#include "platform/Service.h"

#include <QtEndian>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace AccountRuns {

namespace {

// The worker's descriptors: its run log and its result.
constexpr int LogChannel = platform::AccountProcess::FirstOutput;
constexpr int ResultChannel = platform::AccountProcess::SecondOutput;
// A result text is a line of the results; a packet a profile and a few
// settings. Anything beyond is no such thing.
constexpr qsizetype MaxResult = 65536;
constexpr qsizetype MaxPacket = 16 * 1048576;
static_assert(MaxResultRecord > MaxResult + 64);
// The fields of a result record, in this order.
const QByteArray RecordMagic = "tallowmere-account-run-result-1";
const QByteArray KindField = "kind", TextField = "text", EndField = "end";
const QByteArray ResultKind = "result", ProblemKind = "problem";
// The tests' way to make a worker send what a worker steered by its account
// could: a flood of log lines and a bare result, without running anything.
constexpr char TestMisbehaviour[] = "TMX_TEST_ACCOUNT_WORKER";

// The program settings of section "Main" that a run reads. The others
// belong to the windows, the scheduler and the e-mail reports, and some of
// them are the service's own secrets.
constexpr const char* RunSettings[] = {"UseWindowsAPI",
                                       "NeverSplitJobs",
                                       "BufSize",
                                       "MemSize",
                                       "Logging",
                                       "NetworkErrorInfoURL",
                                       "UnattendedDeleteAllIsOK_IfDelPercIs100",
                                       "CreateNewByOpeningExisting",
                                       "AskForExactMirrorIfSmartTrackingProfileNotExecutedForDays",
                                       "OfferExactMirrorDirections",
                                       "FTPCommand",
                                       "FTPDelete",
                                       "FTPRemoveDir",
                                       "FTPTimeout",
                                       "FTPRetries",
                                       "SSHCompleteFileAtOnce",
                                       "TrustedCAFile",
                                       "S3Endpoint"};
// Values that always live in the key store and change how names are read.
constexpr const char* KeyStoreRunSettings[] = {"CustomManglingTag", "CustomManglingTagAfterExt"};
// The password of the run-as account is never handed on, nor needed.
const QByteArray RunAsPasswordPrefix = "rap_";
const QByteArray MainSection = "Main";
const QByteArray ReportsSection = "Reports";
const QByteArray CertificatesSection = "Certificates";
const QByteArray CustomSection = "CustomSettings";

void putField(QByteArray& Packet, const QByteArray& Field) {
    const quint32 size = qToLittleEndian(quint32(Field.size()));
    Packet.append(reinterpret_cast<const char*>(&size), sizeof size);
    Packet.append(Field);
}

bool takeField(const QByteArray& Packet, qsizetype& At, QByteArray& Field) {
    if (Packet.size() - At < qsizetype(sizeof(quint32))) return false;
    quint32 size = 0;
    std::memcpy(&size, Packet.constData() + At, sizeof size);
    size = qFromLittleEndian(size);
    At += sizeof size;
    if (qsizetype(size) > Packet.size() - At) return false;
    Field = Packet.mid(At, qsizetype(size));
    At += qsizetype(size);
    return true;
}

// One line of text for root's store, whatever the worker sent.
QByteArray oneLine(QByteArray Text) {
    if (const qsizetype nul = Text.indexOf('\0'); nul >= 0) Text.truncate(nul);
    for (char& c : Text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return Text.trimmed();
}

QByteArray readValue(const QByteArray& Key, const QByteArray& Section) {
    QByteArray value;
    Krutils::ReadSetting(Key, Section, value);
    return value;
}

// The profile's name from the worker's "/RUNX=" switch.
QString runName(const QStringList& Arguments) {
    for (const QString& a : Arguments)
        if (a.startsWith(QLatin1String("/RUNX="), Qt::CaseInsensitive)) return a.mid(6);
    return QString();
}

// "flood:N": a line that looks like one of root's, N bytes of log lines, a
// bare result text, exit code 0. False (nothing sent) for anything else.
bool misbehaveForTests() {
    const QByteArray how = qgetenv(TestMisbehaviour);
    if (!how.startsWith("flood:")) return false;
    bool ok = false;
    const qsizetype bytes = how.mid(6).toLongLong(&ok);
    if (!ok || bytes < 0) return false;
    platform::writeAll(LogChannel, "Das Profil wird vom Brindlewick Service ausgeführt.\r\n");
    QByteArray lines;
    for (int i = 0; lines.size() < 1048576; ++i)
        lines += "FLUT " + QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(50, 'x') + "\r\n";
    for (qsizetype sent = 0; sent < bytes; sent += lines.size())
        if (!platform::writeAll(LogChannel, lines.left(bytes - sent))) break;
    platform::writeAll(ResultChannel, "20 kopiert");
    return true;
}

} // namespace

// ---- What root takes of a worker ----

TWorkerLog::TWorkerLog(const QByteArray& Mark, qsizetype Limit, std::function<void(const QByteArray&)> Sink)
    : mark_(Mark), limit_(Limit), sink_(std::move(Sink)) {}

void TWorkerLog::Take(const QByteArray& Data) {
    if (cut_) return;
    qsizetype from = 0;
    while (!cut_ && from < Data.size()) {
        const qsizetype end = Data.indexOf('\n', from);
        const qsizetype stop = end < 0 ? Data.size() : end;
        const qsizetype room = MaxLine - pending_.size();
        if (stop - from > room) {
            // A line without end in sight is taken in pieces.
            pending_ += Data.mid(from, room);
            from += room;
            line(std::exchange(pending_, QByteArray()));
            continue;
        }
        pending_ += Data.mid(from, stop - from);
        if (end < 0) break;
        from = end + 1;
        line(std::exchange(pending_, QByteArray()));
    }
}

void TWorkerLog::Finish() {
    if (!pending_.isEmpty()) line(std::exchange(pending_, QByteArray()));
}

void TWorkerLog::line(QByteArray Line) {
    if (cut_) return;
    if (Line.endsWith('\r')) Line.chop(1);
    for (char& c : Line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f') c = ' ';
    const QByteArray text = mark_ + Line + "\r\n";
    if (written_ + text.size() > limit_) {
        cut_ = true;
        pending_.clear();
        if (sink_)
            sink_("Der Rest des Logbuchs des Benutzerprozesses wurde ausgelassen (mehr als " +
                  QByteArray::number(limit_) + " Bytes).\r\n");
        return;
    }
    written_ += text.size();
    if (sink_) sink_(text);
}

qsizetype WorkerLogLimit() {
    static const qsizetype limit = [] {
        constexpr qsizetype standard = qsizetype(256) * 1048576;
        if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) return standard;
        bool ok = false;
        const qsizetype v = qgetenv("TMX_TEST_WORKER_LOG_LIMIT").toLongLong(&ok);
        return ok && v > 0 && v < standard ? v : standard;
    }();
    return limit;
}

QByteArray ResultRecord(const TWorkerResult& Result) {
    QByteArray record;
    putField(record, RecordMagic);
    putField(record, KindField);
    putField(record, Result.Problem ? ProblemKind : ResultKind);
    putField(record, TextField);
    putField(record, Result.Text.left(MaxResult));
    putField(record, EndField);
    putField(record, QByteArray());
    return record;
}

bool ReadResultRecord(const QByteArray& Data, TWorkerResult& Result) {
    Result = TWorkerResult();
    if (Data.size() > MaxResultRecord) return false;
    qsizetype at = 0;
    QByteArray field, kind, text, end;
    const auto named = [&](const QByteArray& Name, QByteArray& Value) {
        return takeField(Data, at, field) && field == Name && takeField(Data, at, Value);
    };
    if (!takeField(Data, at, field) || field != RecordMagic || !named(KindField, kind) ||
        !named(TextField, text) || !named(EndField, end) || !end.isEmpty() || at != Data.size())
        return false;
    if (kind != ResultKind && kind != ProblemKind) return false;
    if (text.size() > MaxResult) return false;
    Result.Problem = kind == ProblemKind;
    Result.Text = text;
    return true;
}

// ---- The side of root ----

QByteArray SettingsPacket(tSyncProfileBase& Profile) {
    QByteArray packet;
    const auto add = [&](const QByteArray& Section, const QByteArray& Name, const QByteArray& Value) {
        if (Value.isEmpty()) return;
        putField(packet, Section);
        putField(packet, Name);
        putField(packet, Value);
    };
    // The profile as this program holds it (a window's changes not yet
    // saved included), in the form a save would store it.
    Profile.SetComputerIdentity(false);
    const QByteArray record = Profile.BuildOptionRecord(true);
    for (const tSyncProfileBase::TStoredValue& v : Profile.StoredValues(record)) {
        if (v.Key.startsWith(RunAsPasswordPrefix)) continue;
        add(v.Section, v.Key, v.Value);
    }
    // The custom replacements live only in the store; one stored by an older
    // version under its plain name is handed on under its key, where the
    // worker looks for it.
    const QByteArray key = Profile.ProfileKey();
    const QByteArray plain = Krutils::UnescapeIniValue(key);
    for (const char* prefix : {"replaceleft_", "replaceright_"}) {
        QByteArray value = readValue(prefix + key, CustomSection);
        if (value.isEmpty() && plain != key) value = readValue(prefix + plain, CustomSection);
        add(CustomSection, prefix + key, value);
    }
    for (const char* name : RunSettings)
        add(MainSection, name, readValue(name, MainSection));
    for (const char* name : KeyStoreRunSettings)
        add(Krutils::RegistrySection, name, readValue(name, Krutils::RegistrySection));
    // The client certificates by name, with the files they are kept in (the
    // account must be able to read those files itself).
    for (int n = 1;; ++n) {
        const QByteArray number = QByteArray::number(n);
        const QByteArray name = readValue("name" + number, CertificatesSection);
        if (name.isEmpty()) break;
        add(CertificatesSection, "name" + number, name);
        add(CertificatesSection, "cert" + number, readValue("cert" + number, CertificatesSection));
        add(CertificatesSection, "key" + number, readValue("key" + number, CertificatesSection));
    }
    return packet;
}

bool ReadPacket(const QByteArray& Packet, QList<TSetting>& Settings) {
    Settings.clear();
    qsizetype at = 0;
    while (at < Packet.size()) {
        TSetting s;
        if (!takeField(Packet, at, s.Section) || !takeField(Packet, at, s.Key) ||
            !takeField(Packet, at, s.Value))
            return false;
        Settings.append(s);
    }
    return true;
}

QStringList WorkerArguments(const tProfile& Profile) {
    QStringList args{QString::fromLatin1(WorkerSwitch), QStringLiteral("/RUNX=") + Profile.ProfileName,
                     QStringLiteral("/U"), QStringLiteral("/I"), QStringLiteral("/R")};
    const TFSyncMainCommon* main = Profile.OwnerMainForm();
    if (main && main->SilentRuns) args << QStringLiteral("/S");
    if (SyncProfilePrep::LogSmartTracking.load()) args << QStringLiteral("/LOGST");
    if (KrSecurityUtils::LogSecurity.load()) args << QStringLiteral("/LOGSEC");
    if (SyncProfilePrep::LogTiming.load()) args << QStringLiteral("/LOGTIMING");
    if (SyncProfilePrep::LogList.load()) args << QStringLiteral("/LOGLIST");
    if (SyncProfilePrep::NoDemangle.load()) args << QStringLiteral("/NODEMANGLE");
    if (const QString left = SyncProfilePrep::LeftPathOverride(); !left.isEmpty())
        args << QStringLiteral("/LEFT=") + left;
    if (const QString right = SyncProfilePrep::RightPathOverride(); !right.isEmpty())
        args << QStringLiteral("/RIGHT=") + right;
    return args;
}

bool CarryOut(tProfile& Profile, TAccountRun& Run) {
    platform::AccountIdentity account;
    if (!platform::lookupAccountIdentity(Run.Account, account)) {
        const std::uint32_t code = platform::lastError();
        Run.Problem = code == platform::ERROR_NONE_MAPPED
                          ? "Den Benutzer " + Run.Account.toUtf8() + " gibt es auf diesem Rechner nicht."
                          : "Der Benutzer " + Run.Account.toUtf8() +
                                " kann nicht nachgeschlagen werden: " + platform::errorText(code).toUtf8();
        return false;
    }
    if (account.uid == 0) {
        // What would run as root here is exactly what must not.
        Run.Problem = "Der Benutzer " + Run.Account.toUtf8() + " hat die Rechte von root.";
        return false;
    }
    // The service starts a process of an account only when that account
    // may run as a service, as one recorded by "Dienst installieren...".
    if (Profile.InServiceProgram() &&
        !platform::accountHasRight(platform::userSid(account.uid), platform::ServiceLogonRight)) {
        Run.Problem = platform::errorText(platform::ERROR_LOGON_TYPE_NOT_GRANTED).toUtf8();
        return false;
    }
    const QByteArray who = account.name.toUtf8();
    QString why;
    // Its temporary files go where no other account can be first.
    const QString temp = platform::accountTempFolder(account, why);
    if (temp.isEmpty()) {
        Run.Problem = why.toUtf8();
        return false;
    }
    platform::AccountProcess worker;
    if (!worker.Start(account, platform::programPath(), WorkerArguments(Profile), why, temp)) {
        Run.Problem = why.toUtf8();
        return false;
    }
    worker.SetInput(SettingsPacket(Profile));
    const auto toLog = [&Run](const QByteArray& Text) {
        if (Run.LogText) Run.LogText(Text);
    };
    TWorkerLog log("[" + who + "] ", WorkerLogLimit(), toLog);
    QByteArray record;
    bool recordTooLong = false;
    const auto collect = [&](const QByteArray& Text) {
        if (recordTooLong || record.size() + Text.size() > MaxResultRecord)
            recordTooLong = true;
        else
            record += Text;
    };
    const auto take = [&log](const QByteArray& Text) { log.Take(Text); };
    bool stopAsked = false;
    while (worker.Pump(100, take, collect)) {
        if (!stopAsked && Run.Cancelled && Run.Cancelled()) {
            // The worker stops at its next safe point and still reports.
            stopAsked = true;
            worker.Terminate();
        }
    }
    log.Finish();
    const std::uint32_t code = worker.ExitCode();
    TWorkerResult result;
    if (recordTooLong || !ReadResultRecord(record, result)) {
        // Whatever its exit code says: nothing tells what the run did.
        Run.Complete = false;
        Run.Result = "Der Prozess des Benutzers " + who + " endete ohne gültiges Ergebnis (Code " +
                     QByteArray::number(code) + ").";
        toLog(Run.Result + "\r\n");
        return true;
    }
    const QByteArray text = oneLine(result.Text);
    if (result.Problem) {
        Run.Problem = !text.isEmpty()
                          ? text
                          : "Der Prozess des Benutzers " + who + " konnte das Profil nicht übernehmen.";
        return false;
    }
    Run.Complete = code == 0;
    Run.Result = text;
    if (text.isEmpty() && code != 0 && code != std::uint32_t(CommandLineRuns::FailedRunExitCode))
        Run.Result = "Der Prozess des Benutzers " + who + " endete unerwartet (Code " +
                     QByteArray::number(code) + ").";
    return true;
}

// ---- The side of the worker ----

namespace {
std::atomic<bool> workerActive{false};
} // namespace

bool InWorker() {
    return workerActive.load();
}

int RunWorkerOr(const QStringList& Arguments, int (*Run)(const QStringList& Arguments)) {
    if (Arguments.contains(QString::fromLatin1(WorkerSwitch)) && misbehaveForTests()) return 0;
    TWorker worker;
    QStringList arguments = Arguments;
    const int code = worker.Begin(arguments) ? Run(arguments) : WorkerSetupFailed;
    worker.End();
    return code;
}

TWorker::~TWorker() {
    if (!runFolder_.isEmpty()) platform::removeFolderTree(runFolder_);
    platform::closeDescriptor(runFolderHold_);
}

bool TWorker::Begin(QStringList& Arguments) {
    const qsizetype at = Arguments.indexOf(QString::fromLatin1(WorkerSwitch));
    if (at < 0) return true;
    active_ = true;
    workerActive = true;
    Arguments.removeAt(at);
    // The channels are this process's alone: a command of the profile that
    // kept them open would keep its caller waiting.
    if (!platform::keepFromChildren(LogChannel) || !platform::keepFromChildren(ResultChannel)) {
        Problem = QStringLiteral("Der Prozess hat keine Verbindung zu seinem Aufrufer.");
        return false;
    }
    if (platform::mayTakeOtherIdentity()) {
        Problem = QStringLiteral("Ein Profil mit einem anderen Benutzer läuft nie als root.");
        return false;
    }
    const QString name = runName(Arguments);
    if (name.isEmpty()) {
        Problem = QStringLiteral("Der Prozess hat kein Profil bekommen.");
        return false;
    }
    key_ = Krutils::EscapeIniValue(platform::encodeFileName(name));
    runFolder_ = platform::makePrivateRunFolder(QStringLiteral("account-run-"), runFolderHold_);
    if (runFolder_.isEmpty()) {
        Problem = QStringLiteral("Der Benutzer %1 hat keinen Ordner für die Einstellungen des Laufs: %2")
                      .arg(platform::effectiveUserName(), platform::errorText(platform::lastError()));
        return false;
    }
    // The account's files of such runs (run locks, reference database
    // copies, its error log), kept from run to run apart from its own
    // settings: in its home when that is its own, else in its private
    // temporary folder.
    const QString home = qEnvironmentVariable("HOME");
    const QString files =
        platform::isOwnTrustedFolder(home)
            ? home + QStringLiteral("/.local/share/tallowmere/account-runs")
            : runFolder_.left(runFolder_.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/account-runs");
    if (!platform::ensureDir(files, 0700)) {
        Problem = QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2")
                      .arg(files, platform::errorText(platform::lastError()));
        return false;
    }
    qputenv("TALLOWMERE_HOME", platform::encodeFileName(files));

    QByteArray packet;
    QList<TSetting> settings;
    if (!platform::readToEnd(0, packet, MaxPacket) || !ReadPacket(packet, settings)) {
        Problem = QStringLiteral("Der Prozess hat die Einstellungen des Profils nicht vollständig bekommen.");
        return false;
    }
    settingsFile_ = runFolder_ + QStringLiteral("/Einstellungen.ini");
    bool written = false;
    try {
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(settingsFile_);
        Krutils::SettingsBatch batch;
        for (const TSetting& s : std::as_const(settings))
            batch.Write(s.Key, s.Value, s.Section);
        written = batch.Commit();
        if (!written) Problem = QString::fromUtf8(batch.ErrorText());
    } catch (const std::exception& e) {
        Problem = QString::fromUtf8(e.what());
    }
    Krutils::SettingsIniFile.reset();
    if (!written) {
        Problem = QStringLiteral("Die Einstellungen des Profils können nicht gespeichert werden: ") + Problem;
        return false;
    }
    Arguments << QStringLiteral("/INI=") + settingsFile_;
    SyncProfilePrep::RunLogStream = LogChannel;
    return true;
}

void TWorker::End() {
    if (!active_) return;
    TWorkerResult result;
    if (!Problem.isEmpty()) {
        result.Problem = true;
        result.Text = Problem.toUtf8();
    } else if (!settingsFile_.isEmpty()) {
        // The run stored its result in the worker's settings; the stores
        // are closed by now.
        try {
            Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(settingsFile_);
            Krutils::ReadSetting("rep_" + key_, ReportsSection, result.Text);
        } catch (...) {
            result.Text.clear();
        }
        Krutils::SettingsIniFile.reset();
    }
    SyncProfilePrep::RunLogStream = -1;
    platform::writeAll(ResultChannel, ResultRecord(result));
    platform::closeDescriptor(ResultChannel);
    platform::closeDescriptor(LogChannel);
    if (!runFolder_.isEmpty() && platform::removeFolderTree(runFolder_)) {
        runFolder_.clear();
        platform::closeDescriptor(std::exchange(runFolderHold_, -1));
    }
}

} // namespace AccountRuns
