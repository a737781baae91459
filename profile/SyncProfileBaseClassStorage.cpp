// Saving, loading, comparing and deleting a profile in the settings store:
// the option record plus companion values, each in a section of its own.
#include "profile/SyncProfileBaseClass.h"

#include "base/Basics.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "kit/FolderSelection.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <utility>
#include <vector>

using namespace SyncProfileBaseClass;

namespace {

// Section names of the settings store. They are part of the stored format: a changed spelling
// would leave the values of profiles saved before out of reach.
const QByteArray SecProfiles = "Profiles";
const QByteArray SecBaseFolderItems = "BaseFolderItems";
const QByteArray SecFileMasks = "FileMasks";
const QByteArray SecExcludeMasks = "ExcludeMasks";
const QByteArray SecReports = "Reports";
const QByteArray SecMoveDeleted = "MoveDeletedFilesInto";
const QByteArray SecMoveDeletedR = "MoveDeletedFilesIntoR";
const QByteArray SecExecuteBefore = "ExecuteBefore";
const QByteArray SecExecuteAfter = "ExecuteAfter";
const QByteArray SecIntermediate = "IntermediateRightPath";
const QByteArray SecFolderMasks = "FolderMasks";
const QByteArray SecRunAsUser = "RunAsUser";
const QByteArray SecRestrictions = "Restrictions";
const QByteArray SecCustom = "CustomSettings";

// Stands in the stored folder selection for the documents folder, so that the selection follows
// that folder when it lies elsewhere at the next load.
const QString MyDocsMarker = QStringLiteral("??MYDOCS??");

// The result of ReadSetting is not looked at; callers go by the value alone, and LoadFromStorage
// takes an empty record as none stored.
QByteArray read(const QByteArray& Key, const QByteArray& Section) {
    QByteArray value;
    Krutils::ReadSetting(Key, Section, value);
    return value;
}

QString readStored(const QByteArray& Key, const QByteArray& Section) {
    return SyncMangling::DecodeFromStorage(read(Key, Section));
}

// Undoes writeScrambled in StoredValues from the outside in: the scrambling was put on last, so it
// comes off before the storage encoding is decoded.
QString readScrambled(const QByteArray& Key, const QByteArray& Section) {
    return SyncMangling::DecodeFromStorage(KrLocalizations::UnscrambleText(read(Key, Section)));
}

// The documents folder as it stands inside the selection text. Local paths
// compare exactly, so only that spelling is replaced: another spelling is
// another folder here.
QString myDocsInSelection() {
    const QString docs = Krutils::GetMyDocumentsFolder();
    return docs.isEmpty() ? QString() : FolderSelection::PathToLineForm(docs);
}

// The selection as it is stored. StoredSettingsDiffer compares against this same form, so the
// marker and the prefix do not count as a change; LoadFromStorage takes both away again.
QString baseFolderValue(const QString& Items) {
    QString text = Items;
    const QString docs = myDocsInSelection();
    // With an empty search text, replace would put the marker between all characters, hence the
    // test.
    if (!docs.isEmpty()) text.replace(docs, MyDocsMarker);
    return QStringLiteral("B:") + text;
}

// Both texts without the columns that change at every run.
QByteArray withoutRunColumns(QByteArray R) {
    // Column ranges count from 1 and include both ends: 1737 to 1752 becomes remove(1736, 16).
    // They run from the back of the record to the front, because a removal shifts everything
    // behind it; a new range has to keep that order.
    for (const auto& [from, to] :
         {std::pair{1757, 1766}, {1737, 1752}, {1702, 1735}, {1249, 1253}, {1088, 1107}})
        if (R.size() >= from) R.remove(from - 1, to - from + 1);
    return R;
}

// A record as the reader understands it: read and built again, so that
// columns the reader completes (a port of 0 read as 21, an empty
// certificate name read as "none", ...) and URL credentials, whose
// scrambled form differs at every build, compare by their meaning. The
// built text stays in memory.
QByteArray normalized(const QByteArray& R) {
    // A scratch profile takes the parsed values, so the profile being compared keeps its own
    // fields.
    tSyncProfileBase t;
    try {
        if (!t.ParseOptionRecord(R)) return R;
        // Columns written from companion texts keep what the record says.
        if (t.HasFolderMasks) t.FolderMasks = QStringLiteral("*");
        if (t.RunAsOtherUser) t.RunAsUser = QStringLiteral("*");
        return t.BuildOptionRecord(false);
    } catch (const std::exception&) {
        // A record that cannot be read or rebuilt is compared byte by byte as it stands.
        return R;
    }
}

// Reads the time stamp in columns 1737 to 1752. Blank or unreadable text gives 0 with Ok false, so
// callers have to test Ok before they use the number.
double settingsStamp(const QByteArray& R, bool& Ok) {
    Ok = false;
    const QByteArray t = R.mid(1736, 16).trimmed();
    if (t.isEmpty()) return 0;
    try {
        const double v = Krutils::StrToFloatAnySeparator(QString::fromLatin1(t));
        Ok = true;
        return v;
    } catch (const Exception&) {
        return 0;
    }
}

} // namespace

// The key suffix shared by the values of this profile: the name in its file name encoding, then
// escaped for the INI format. DeleteStoredProfile applies the same escaping to a name that is
// already encoded.
QByteArray tSyncProfileBase::ProfileKey() const {
    return Krutils::EscapeIniValue(platform::encodeFileName(ProfileName));
}

// Compares the record first and then the companion texts, most of them only where the option that
// uses them is on. Not a pure query: it brings HasFolderMasks up to date with FolderMasks. Newer
// is filled in even when nothing differs. It is false only if both stamps can be read and the new
// one is not later: 45000.5 against 45000.25 gives true, two equal stamps give false.
bool tSyncProfileBase::StoredSettingsDiffer(const QByteArray& NewRecord, const QByteArray& ProfileKey,
                                            bool* Newer) {
    const QByteArray stored = read("opt_" + ProfileKey, SecProfiles);
    QByteArray fresh = NewRecord;
    HasFolderMasks = !FolderMasks.isEmpty();
    // Column 1324 is index 1323. It is set from the masks themselves, so that a flag built before
    // they changed does not distort the comparison.
    if (fresh.size() >= 1324) fresh[1323] = HasFolderMasks ? 'J' : 'N';
    if (Newer) {
        bool okNew = false, okOld = false;
        const double a = settingsStamp(fresh, okNew);
        const double b = settingsStamp(stored, okOld);
        *Newer = !okNew || !okOld || a > b;
    }
    // The order matters: the records are rebuilt while their columns are complete, and the run
    // columns are cut afterwards, since the cut moves the columns behind them.
    if (withoutRunColumns(normalized(fresh)) != withoutRunColumns(normalized(stored))) return true;

    const QByteArray& key = ProfileKey;
    if (readStored("msk_" + key, SecFileMasks) != FileMasks) return true;
    if (readStored("xcl_" + key, SecExcludeMasks) != ExcludeMasks) return true;
    if (MoveDeletedFiles) {
        if (readStored("mvd_" + key, SecMoveDeleted) != DeletedFilesFolderLeft) return true;
        if (readStored("mvr_" + key, SecMoveDeletedR) != DeletedFilesFolderRight) return true;
    }
    if (HasFolderMasks && readStored("fms_" + key, SecFolderMasks) != FolderMasks) return true;
    if (!RunAsUser.isEmpty()) {
        if (readScrambled("rau_" + key, SecRunAsUser) != RunAsUser) return true;
        if (readScrambled("rad_" + key, SecRunAsUser) != RunAsDomain) return true;
        if (readScrambled("rap_" + key, SecRunAsUser) != RunAsPassword) return true;
    }
    // Restriction texts count only while at least one direction is restricted, the same condition
    // under which LoadFromStorage reads them.
    if ((RestrictLeftToRight || RestrictRightToLeft) &&
        readStored("rst_" + key, SecRestrictions) != Restrictions)
        return true;
    // The decoded text itself: a detour through 8-bit text would lose every
    // character beyond Latin-1 and report a change at every save.
    return readStored("bfs_" + key, SecBaseFolderItems) != baseFolderValue(BaseFolderItems);
}

// Returns false with the reason in LastStoreError. The name and the field lengths are checked
// before anything is written, so a refused profile leaves its stored form untouched.
bool tSyncProfileBase::SaveToStorage() {
    LastStoreError.clear();
    if (ProfileName.isEmpty()) {
        LastStoreError = QStringLiteral("Ein Profil ohne Namen kann nicht gespeichert werden.");
        return false;
    }
    const QString field = FirstUnstorableField();
    if (!field.isEmpty()) {
        // Cutting would reload a different folder or key: store nothing.
        LastStoreError =
            QStringLiteral("Der Wert von %1 ist zu lang und kann nicht gespeichert werden.").arg(field);
        return false;
    }
    const QByteArray key = ProfileKey();
    bool ok = true;
    QByteArray storeError;
    try {
        SetComputerIdentity(false);
        QByteArray record = BuildOptionRecord(true);
        // This has to run before the batch is written, while the store still holds the previous
        // save. Only a real difference moves SettingsChanged: LaunchWasMissed measures from it, so
        // a save that merely records a run must not make the settings look new.
        if (StoredSettingsDiffer(record, key)) {
            SettingsChanged = nowLocal();
            // The first record was built before the new SettingsChanged was set, so it is built
            // again.
            record = BuildOptionRecord(true);
        }
        // One step for all values: a profile mixed from an old and a new save
        // would be a profile nobody made.
        Krutils::SettingsBatch batch;
        for (const TStoredValue& v : StoredValues(record))
            batch.Write(v.Key, v.Value, v.Section, true);
        ok = batch.Commit(false, 0);
        // Taken here because the batch ends with this block, while the message is put together
        // after the flush.
        storeError = batch.ErrorText();
    } catch (const Exception& e) {
        // A failed key-store write raises; nothing of the profile was written.
        LastStoreError = e.message();
        return false;
    }
    // The in-memory INI object reaches the disk only here.
    QString flushError;
    // The flush runs even when the commit failed, as it stands first in the condition. Its error
    // is reported only after a good commit; otherwise the commit's own error is kept.
    if (!FlushIniFile(&flushError) && ok) {
        ok = false;
        storeError = flushError.toUtf8();
    }
    if (!ok)
        LastStoreError = QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: ") +
                         QString::fromUtf8(storeError);
    return ok;
}

// Lists what a save writes without writing it. Each prefix and section has to match the reads in
// LoadFromStorage and the rows of profileValueSlots.
QList<tSyncProfileBase::TStoredValue> tSyncProfileBase::StoredValues(const QByteArray& Record) const {
    const QByteArray key = ProfileKey();
    QList<TStoredValue> values;
    const auto write = [&](const QByteArray& Key, const QByteArray& Value, const QByteArray& Section) {
        values.append({Section, Key, Value});
    };
    const auto writeStored = [&](const QByteArray& Key, const QString& Value, const QByteArray& Section) {
        write(Key, SyncMangling::EncodeForStorage(Value), Section);
    };
    // Encoded first and scrambled second; readScrambled relies on this order.
    const auto writeScrambled = [&](const QByteArray& Key, const QString& Value) {
        write(Key, KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage(Value)), SecRunAsUser);
    };
    write("opt_" + key, Record, SecProfiles);
    writeStored("bfs_" + key, baseFolderValue(BaseFolderItems), SecBaseFolderItems);
    writeStored("msk_" + key, FileMasks, SecFileMasks);
    writeStored("xcl_" + key, ExcludeMasks, SecExcludeMasks);
    // The last result goes in as raw bytes, without the storage encoding, and is read back the
    // same way.
    write("rep_" + key, LastResult, SecReports);
    if (MoveDeletedFiles && !DeletedFilesFolderLeft.isEmpty())
        writeStored("mvd_" + key, DeletedFilesFolderLeft, SecMoveDeleted);
    if (MoveDeletedFiles && !DeletedFilesFolderRight.isEmpty())
        writeStored("mvr_" + key, DeletedFilesFolderRight, SecMoveDeletedR);
    writeStored("xbf_" + key, ExecuteBefore, SecExecuteBefore);
    writeStored("xaf_" + key, ExecuteAfter, SecExecuteAfter);
    writeStored("irp_" + key, IntermediateRightPath, SecIntermediate);
    if (!FolderMasks.isEmpty()) writeStored("fms_" + key, FolderMasks, SecFolderMasks);
    if (!RunAsUser.isEmpty()) {
        writeScrambled("rau_" + key, RunAsUser);
        writeScrambled("rad_" + key, RunAsDomain);
        writeScrambled("rap_" + key, RunAsPassword);
    }
    if (!Restrictions.isEmpty()) writeStored("rst_" + key, Restrictions, SecRestrictions);
    return values;
}

// Returns whether the option record could be parsed. Texts that do not depend on its flags are
// loaded even if it could not, so a false result can still leave fields of this object changed.
bool tSyncProfileBase::LoadFromStorage() {
    QByteArray key = ProfileKey();
    QByteArray record = read("opt_" + key, SecProfiles);
    if (record.isEmpty()) {
        // Stored by an older version under the plain name.
        const QByteArray plain = platform::encodeFileName(ProfileName);
        if (plain != key) {
            // The companion values below are then read under the plain name too, so the profile is
            // not put together from two keys.
            key = plain;
            record = read("opt_" + key, SecProfiles);
        }
    }

    QString items = readStored("bfs_" + key, SecBaseFolderItems);
    // Text without the prefix is taken as it is.
    if (items.startsWith(QLatin1String("B:"))) items.remove(0, 2);
    const QString docs = myDocsInSelection();
    if (!docs.isEmpty()) items.replace(MyDocsMarker, docs);
    BaseFolderItems = items;
    FileMasks = readStored("msk_" + key, SecFileMasks);
    ExcludeMasks = readStored("xcl_" + key, SecExcludeMasks);
    LastResult = read("rep_" + key, SecReports);

    // Has to come before the conditional reads below: the flags they test are taken from this
    // record.
    const bool parsed = ParseOptionRecord(record);

    if (parsed && MoveDeletedFiles) {
        DeletedFilesFolderLeft = readStored("mvd_" + key, SecMoveDeleted);
        DeletedFilesFolderRight = readStored("mvr_" + key, SecMoveDeletedR);
    }
    ExecuteBefore = readStored("xbf_" + key, SecExecuteBefore);
    ExecuteAfter = readStored("xaf_" + key, SecExecuteAfter);
    IntermediateRightPath = readStored("irp_" + key, SecIntermediate);
    if (parsed && HasFolderMasks) FolderMasks = readStored("fms_" + key, SecFolderMasks);
    // A user name that is already set is kept, together with its domain and password; the stored
    // login only fills an empty one.
    if (parsed && RunAsOtherUser && RunAsUser.isEmpty()) {
        RunAsUser = readScrambled("rau_" + key, SecRunAsUser);
        RunAsDomain = readScrambled("rad_" + key, SecRunAsUser);
        RunAsPassword = readScrambled("rap_" + key, SecRunAsUser);
    }
    if (parsed && (RestrictLeftToRight || RestrictRightToLeft))
        Restrictions = readStored("rst_" + key, SecRestrictions);

    LeftPathExpanded = SyncFileStuff::ExpandPathMacros(LeftPath, 0);
    RightPathExpanded = SyncFileStuff::ExpandPathMacros(RightPath, 0);

    // Plain UTF-8 without the storage encoding. StoredValues does not list these two, so a save
    // leaves them as they are.
    ReplaceLeft = QString::fromUtf8(read("replaceleft_" + key, SecCustom));
    ReplaceRight = QString::fromUtf8(read("replaceright_" + key, SecCustom));
    return parsed;
}

namespace {

// Every value a stored profile has besides its custom replacements: prefix
// and section.
const std::vector<std::pair<const char*, QByteArray>>& profileValueSlots() {
    // The three login values share one section and are told apart by their prefix alone. A value
    // added to StoredValues needs a row here as well, or deleting a profile would leave it behind.
    static const std::vector<std::pair<const char*, QByteArray>> all = {
        {"opt_", SecProfiles},          {"bfs_", SecBaseFolderItems}, {"msk_", SecFileMasks},
        {"xcl_", SecExcludeMasks},      {"rep_", SecReports},         {"mvd_", SecMoveDeleted},
        {"mvr_", SecMoveDeletedR},      {"fms_", SecFolderMasks},     {"rau_", SecRunAsUser},
        {"rad_", SecRunAsUser},         {"rap_", SecRunAsUser},       {"rst_", SecRestrictions},
        {"xbf_", SecExecuteBefore},     {"xaf_", SecExecuteAfter},    {"irp_", SecIntermediate}};
    return all;
}

} // namespace

namespace SyncProfileBaseClass {

// Name is the encoded but unescaped profile name. As in LoadFromStorage, the plain name is used
// when no record stands under the escaped one; only the spelling chosen here is deleted. A failure
// is logged and not passed on to the caller.
void DeleteStoredProfile(const QByteArray& Name) {
    QByteArray key = Krutils::EscapeIniValue(Name);
    if (read("opt_" + key, SecProfiles).isEmpty()) key = Name;
    Krutils::SettingsBatch batch;
    try {
        for (const auto& [prefix, section] : profileValueSlots())
            batch.Delete(QByteArray(prefix) + key, section);
        batch.Commit();
    } catch (const Exception& e) {
        ErrMsgs::LogErrorLine("DeleteStoredProfile: " + e.message().toUtf8());
    }
    FlushIniFile();
}

// Key is used as given, so it must already have its stored form. Each pair holds the section first
// and then the full key: "Daily" gives "Profiles" with "opt_Daily", and so on to "CustomSettings"
// with "replaceright_Daily", 17 pairs in all. Names are listed whether or not a value is stored
// under them.
QList<std::pair<QByteArray, QByteArray>> StoredProfileValueNames(const QByteArray& Key) {
    QList<std::pair<QByteArray, QByteArray>> names;
    for (const auto& [prefix, section] : profileValueSlots())
        names.append({section, QByteArray(prefix) + Key});
    for (const char* prefix : {"replaceleft_", "replaceright_"})
        names.append({SecCustom, QByteArray(prefix) + Key});
    return names;
}

// Writes the in-memory INI object to disk. Failures come back as false and, if Why is given, as
// text; SaveToStorage calls this outside its try block and depends on that.
bool FlushIniFile(QString* Why) {
    // Without an INI object there is nothing to flush, which counts as success.
    if (!Krutils::SettingsIniFile) return true;
    try {
        const QString file = Krutils::SettingsIniFile->FileName();
        // Archive only: the read-only mark goes, so that the file can be written.
        if (SysUtilsW::FileExistsW(file)) SysUtilsW::FileSetAttrW(file, 0x20);
        Krutils::SettingsIniFile->UpdateFile();
        return true;
    } catch (...) {
        if (Why)
            *Why = QString::fromUtf8(ExceptionMessage(std::current_exception()) + " (" +
                                     Krutils::LastErrorText(true, 0) + ")");
        // A process without windows shows no message, as nobody could close it; there the result
        // and Why are the only report.
        if (!RunsWithoutWindows.load())
            Krutils::ShowWarning("Die Einstellungen konnten nicht in der INI-Datei gespeichert werden.");
        return false;
    }
}

} // namespace SyncProfileBaseClass
