/*
 * Pumps waiting events for long-running work, writes error reports to a log and a box, and walks
 * the stored profiles of an INI file or a registry key. The walk gathers all names and records
 * before it calls the visitor, and EnumerateStoredProfiles passes each pair on to the derived
 * form's AddProfileToLists. SilentErrorReports is tested first in both reports, so setting it
 * suppresses log lines and boxes alike. The three activity reports share one field,
 * LastActivityReport.
 */
#include "app/SyncMainFormBase.h"

#include "base/Exceptions.h"
#include "base/Hex.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/Registry.h"
#include "profile/SyncProfileBaseClass.h"

#include <algorithm>

namespace SyncMainFormBase {

std::atomic<bool> SilentErrorReports{false};

void ProcessMessagesUnlessThreadMode() {
    // One flag read: the engine calls this per file and per block.
    if (SyncProfileBaseClass::ThreadMode.load(std::memory_order_relaxed)) return;
    // Event handlers may make system calls of their own. Putting the code back lets a caller pump
    // between a failed call and its error check and still read its own error.
    const std::uint32_t saved = platform::lastError();
    Progress::ProcessMessagesDefault();
    platform::setLastError(saved);
}

void ReportException(const std::exception& E, const void* Address, bool ShowBox, bool WriteLog,
                     const TLogWriter& LogFile) {
    if (SilentErrorReports.load()) return;
    // The program's own Exception carries its message as a QString, which is turned into UTF-8
    // here; for other exceptions the bytes of what() are taken as they are.
    const auto* own = dynamic_cast<const Exception*>(&E);
    const QByteArray message = own ? own->message().toUtf8() : QByteArray(E.what());
    // An empty std::function throws when called, so a caller without a log may pass an empty
    // writer even with WriteLog set.
    if (WriteLog && LogFile) {
        const QByteArray stars(72, '*');
        LogFile("\r\n" + stars + "\r\n" + message + " @ " + Hex::PointerToHex(Address) + "\r\n" + stars +
                "\r\n\r\n");
    }
    if (ShowBox) Krutils::ShowExceptionError(E, Address);
}

void ReportError(const QByteArray& Text, bool ShowBox, bool WriteLog, const TLogWriter& LogFile) {
    if (SilentErrorReports.load()) return;
    if (WriteLog && LogFile) LogFile(Text + "\r\n");
    if (ShowBox) {
        // The box's caption is its text; without a window the line goes to
        // standard error as every warning does.
        if (Krutils::TMessageBoxHook box = Krutils::MessageBoxHook.load())
            box(QString::fromUtf8(Text), QString::fromUtf8(Text), Krutils::TBoxKind::Warning);
        else
            Krutils::ShowWarning(Text);
    }
}

} // namespace SyncMainFormBase

namespace {

const QByteArray ProfilesSection = QByteArrayLiteral("Profiles");
const QByteArray RecordPrefix = QByteArrayLiteral("opt_");

// A date far in the future: the interactive program's activity reports only
// keep the service's watch from ever seeing it idle.
constexpr TDateTime FarFutureReport = 400000.0;

// The name must be longer than the prefix, so a bare "opt_" is no record, while "OPT_Daten" is one
// because the prefix is compared in lower case.
bool isRecordName(const QByteArray& Name) {
    return Name.size() > RecordPrefix.size() && Name.left(RecordPrefix.size()).toLower() == RecordPrefix;
}

// Compares as Unicode text, so that umlauts fold their case too. The sort is stable: names that
// differ only in case keep the order in which the store gave them.
void sortByName(QList<QByteArray>& Names) {
    std::stable_sort(Names.begin(), Names.end(), [](const QByteArray& A, const QByteArray& B) {
        return QString::fromUtf8(A).compare(QString::fromUtf8(B), Qt::CaseInsensitive) < 0;
    });
}

} // namespace

bool tSyncMainFormBase::ForEachStoredProfile(const TStoredProfileVisitor& Visit, bool AskOnFailure,
                                             QByteArray* Problem) {
    // Two parallel lists, filled in step and paired by index at the end. Since the store has been
    // read completely by then, a visitor that changes it does not disturb the walk.
    QList<QByteArray> names;
    QList<QByteArray> records;
    if (Krutils::SettingsIniFile) {
        std::unique_ptr<TKrMemIniFile> copy;
        try {
            copy = Krutils::OpenIniFileWithRetry(Krutils::SettingsIniFile->FileName(), AskOnFailure);
        } catch (const std::exception&) {
            // An exception while opening ends in the same failure path as a null result.
            copy.reset();
        }
        if (!copy) {
            if (Problem)
                *Problem = "Die INI-Datei kann nicht gelesen werden: " +
                           Krutils::SettingsIniFile->FileName().toUtf8();
            return false;
        }
        QList<QByteArray> keys;
        copy->ReadSection(ProfilesSection, keys);
        sortByName(keys);
        for (const QByteArray& key : keys) {
            if (!isRecordName(key)) continue;
            names << key;
            records << copy->ReadString(ProfilesSection, key, QByteArray());
        }
    } else {
        platform::RegistryKey key;
        QList<QByteArray> values;
        if (!key.open(Krutils::RegistryRootKey.load(), Krutils::RegistryKeyPath, true) ||
            !key.valueNames(values)) {
            const QByteArray text = "Could not open registry key " + Krutils::RegistryKeyPath;
            if (Problem) *Problem = text;
            Krutils::ShowWarning(text);
            return false;
        }
        sortByName(values);
        for (const QByteArray& value : values) {
            if (!isRecordName(value)) continue;
            QByteArray record;
            Krutils::ReadRegistryValue(key, value, record);
            names << value;
            records << record;
        }
    }
    // Names stay whole: a name cut to a length could be the name of another
    // profile.
    for (qsizetype i = 0; i < names.size(); ++i)
        Visit(Krutils::UnescapeIniValue(names.at(i).mid(RecordPrefix.size())), records.at(i));
    // Also true when the store was readable but held no profile; the visitor was then not called.
    // A stored "opt_Daten" has reached it as "Daten", with the prefix cut off before unescaping.
    return true;
}

// Asks no question when the INI file cannot be opened and drops the result: after a failed read no
// profile is added, and Params is left as it was.
void tSyncMainFormBase::EnumerateStoredProfiles(TProfileCallbackParams& Params) {
    ForEachStoredProfile(
        [&](const QByteArray& Name, const QByteArray& Record) { AddProfileToLists(Name, Record, Params); },
        false);
}

bool tSyncMainFormBase::ReportActivityStep(const QByteArray& Text) {
    (void)Text;
    LastActivityReport = FarFutureReport;
    return true;
}

bool tSyncMainFormBase::ReportMainActivity(const QByteArray& Text) {
    (void)Text;
    LastActivityReport = FarFutureReport;
    return true;
}

bool tSyncMainFormBase::ReportActivityException(std::uintptr_t CodeAddress, const QByteArray& Text) {
    (void)CodeAddress;
    (void)Text;
    LastActivityReport = FarFutureReport;
    return true;
}
