/*
 * Keeps named text settings in sections, either in an INI file or in the registry-like key store,
 * and packs dates, times and small numbers into short texts. Changes queue in a batch, are split
 * by store at commit and reach both stores through one small target interface, so long values are
 * cut, continued and deleted by the rule that reading uses to join them. One recursive mutex
 * guards the shared INI object and the key path, and is released while a failed INI write waits
 * for its next attempt. Failure reasons travel in the thread's last error, which dictates the
 * order of many calls. Other routines locate and open INI files.
 */
#include "base/KrutilsSettings.h"

#include "base/Basics.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"

#include "platform/DurableFile.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace Krutils {

// While this is null, every section goes to the key store; otherwise only RegistrySection does.
// The store routines look at it under storeMutex, and look again after they have given the lock
// up.
std::unique_ptr<TKrCustomINIFile> SettingsIniFile;
std::atomic<platform::RegRoot> RegistryRootKey{platform::RegRoot::CurrentUser};
QByteArray RegistryKeyPath;
const QByteArray DefaultRegistryKeyPath("Software\\CORVANTA");
// While false, INI writes are dropped and make Commit return false without a log line; INI deletes
// are dropped too but count as done.
std::atomic<bool> IniWritable{true};
// Governs the warning box alone; the log line of a failed write is written either way.
std::atomic<bool> ShowIniWriteErrors{true};
const QByteArray RegistrySection("**REGISTRY**");

namespace {

// Run threads and the main thread share the INI object, whose lookups change
// its hashes; one lock keeps them apart. Recursive so that a routine holding
// it may call another routine of the store.
std::recursive_mutex& storeMutex() {
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static std::recursive_mutex m;
    return m;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// INI files are read line by line, so a line break inside a key or value would split the entry.
// Each CR or LF becomes one space, so the length stays the same and CR LF gives two spaces.
QByteArray withoutLineBreaks(QByteArray s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Fills in the default at first use, so a program can set its own path before that. Call it with
// storeMutex held, which is what guards the string here.
void ensureKeyPath() {
    if (RegistryKeyPath.isEmpty()) RegistryKeyPath = DefaultRegistryKeyPath;
}

bool usesRegistry(const QByteArray& Section) {
    return !SettingsIniFile || Section == RegistrySection;
}

// Takes no value on purpose of its signature: the log names key and section, while a value may
// hold credentials.
void logNotStored(const QByteArray& Key, const QByteArray& Section, const QByteArray& Why) {
    ErrMsgs::LogErrorLine("WriteSetting: \"" + Key + "\" in section \"" + Section +
                          "\" was not stored: " + Why);
}

bool openStoreKey(platform::RegistryKey& key) {
    return key.open(RegistryRootKey.load(), RegistryKeyPath, true);
}

// Errors that can pass by waiting: another process holds the file (a
// sharing conflict or a lock). A full disk, a read-only file system, a
// denied access or a FIFO at the path stay as they are; retrying them only
// made a save wait for seconds before it failed anyway.
bool mayPass(std::uint32_t code) {
    return code == platform::ERROR_SHARING_VIOLATION || code == platform::ERROR_LOCK_VIOLATION;
}

// What a path names, through links, asked without touching the last error.
bool targetIs(const QString& Path, bool Folder) {
    const std::uint32_t saved = platform::lastError();
    platform::FileInfo info;
    const bool is = platform::statTarget(Path, info) && (Folder ? info.isDirectory() : info.isRegular());
    platform::setLastError(saved);
    return is;
}

bool isFile(const QString& Path) {
    return targetIs(Path, false);
}

// The folder that holds FileName (the current one for a bare name) exists.
bool folderExists(const QString& FileName) {
    const QString folder = SysUtilsW::ExtractFileDirW(FileName);
    return targetIs(folder.isEmpty() ? QStringLiteral(".") : folder, true);
}

// Why the store's file cannot be used, for the error log.
QByteArray failureText(const QString& file) {
    // The error text is fetched first, because the look at the file that follows could replace the
    // last error.
    QByteArray text = LastErrorText(true, 0);
    if (platform::isSpecialFile(file))
        text += " (" + platform::encodeFileName(file) + " is not a regular file)";
    return text;
}

} // namespace

// What the store's algorithm needs of a store while a batch is applied.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;
    virtual bool exists(const QByteArray& Section, const QByteArray& Key) = 0;
    virtual void write(const QByteArray& Section, const QByteArray& Key, const QByteArray& Value) = 0;
    virtual void remove(const QByteArray& Section, const QByteArray& Key) = 0;
};

namespace {

class IniTarget : public SettingsTarget {
public:
    explicit IniTarget(TKrCustomINIFile& Ini) : ini(Ini) {}
    bool exists(const QByteArray& Section, const QByteArray& Key) override {
        return ini.ValueExists(Section, Key);
    }
    void write(const QByteArray& Section, const QByteArray& Key, const QByteArray& Value) override {
        ini.WriteString(Section, Key, Value);
    }
    void remove(const QByteArray& Section, const QByteArray& Key) override { ini.DeleteKey(Section, Key); }

private:
    TKrCustomINIFile& ini;
};

// In the key store every section is the one key of the store.
class KeyStoreTarget : public SettingsTarget {
public:
    explicit KeyStoreTarget(platform::RegistryValueEditor& Values) : values(Values) {}
    bool exists(const QByteArray&, const QByteArray& Key) override { return values.exists(Key); }
    void write(const QByteArray&, const QByteArray& Key, const QByteArray& Value) override {
        platform::RegValue v;
        v.type = platform::RegType::String;
        v.bytes = Value;
        values.write(Key, v);
    }
    // The result is dropped because deleteChain removes its first key without asking whether it
    // exists.
    void remove(const QByteArray&, const QByteArray& Key) override { (void)values.remove(Key); }

private:
    platform::RegistryValueEditor& values;
};

// The value under Key and every continuation after it, while they exist.
void deleteChain(SettingsTarget& t, const QByteArray& Section, QByteArray Key) {
    // The first key goes unchecked, then the chain is followed to its first gap: with Abc, Abc_
    // and Abc___ stored, Abc and Abc_ go and Abc___ stays. A separate setting must not be named
    // like another one plus an underscore, or it is deleted along with it.
    do {
        t.remove(Section, Key);
        Key += '_';
    } while (t.exists(Section, Key));
}

} // namespace

// Queues the change; no store is touched before Commit. An empty key is refused and remembered, so
// Commit returns false although the other changes still go through.
void SettingsBatch::Write(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
                          bool ClearContinuations) {
    const QByteArray key = withoutLineBreaks(Key);
    if (key.isEmpty()) {
        logNotStored(key, Section, "empty key");
        FRefused = true;
        return;
    }
    FChanges.append(Change{true, key, withoutLineBreaks(Value), Section, ClearContinuations});
}

void SettingsBatch::Delete(const QByteArray& Key, const QByteArray& Section) {
    FChanges.append(Change{false, Key, QByteArray(), Section, true});
}

// Changes run in queue order, so the last one for a key wins. Applying a list a second time ends
// in the same state, which commitIni relies on when it repeats the whole list after a failure.
void SettingsBatch::apply(const Change& C, SettingsTarget& t) {
    if (!C.Write) {
        deleteChain(t, C.Section, C.Key);
        return;
    }
    if (C.Value.size() <= MaxSettingValueLength) {
        t.write(C.Section, C.Key, C.Value);
        // A shorter value stops the reader by its length. One of exactly MaxSettingValueLength
        // bytes would be joined with an old continuation left behind, so the clearing matters most
        // there.
        if (C.ClearContinuations) deleteChain(t, C.Section, C.Key + '_');
        return;
    }
    // Every piece is stored, however long the value; the last one clears any
    // older continuation behind it.
    QByteArray k = C.Key;
    // A value of two full pieces and 5 bytes goes to Key, Key_ and Key__, and the chain from
    // Key___ on is deleted. With exactly two full pieces the length alone tells the reader to go
    // on, so the absence of Key__ is what ends the value.
    for (qsizetype pos = 0; pos < C.Value.size(); pos += MaxSettingValueLength) {
        t.write(C.Section, k, C.Value.mid(pos, MaxSettingValueLength));
        k += '_';
    }
    deleteChain(t, C.Section, k);
}

bool SettingsBatch::Commit(bool Reraise, int MaxAttempts) {
    QList<Change> ini, keyStore;
    {
        // Held just while the changes are sorted by store. The commit routines take the lock
        // again, and commitIni checks there that the INI file is still open.
        std::lock_guard<std::recursive_mutex> lock(storeMutex());
        ensureKeyPath();
        for (const Change& c : FChanges)
            (usesRegistry(c.Section) ? keyStore : ini).append(c);
    }
    bool ok = !FRefused;
    FError = FRefused ? QByteArray("empty key") : QByteArray();
    // Emptied before anything is stored, so the batch can be filled again and a commit that throws
    // leaves nothing behind to be applied twice.
    FChanges.clear();
    FRefused = false;
    // A failure returned by the INI part does not hold back the key store part, but an exception
    // does. When both fail, FError keeps the reason of the key store.
    if (!ini.isEmpty() && !commitIni(ini, Reraise, MaxAttempts)) ok = false;
    if (!keyStore.isEmpty() && !commitKeyStore(keyStore)) ok = false;
    return ok;
}

bool SettingsBatch::commitIni(QList<Change>& Changes, bool Reraise, int MaxAttempts) {
    std::unique_lock<std::recursive_mutex> lock(storeMutex());
    bool ok = true;
    // Runs backwards so that removeAt does not shift entries still to be visited. An INI entry
    // needs a section: a write without one is logged and fails the commit, a delete without one is
    // skipped silently.
    for (qsizetype i = Changes.size() - 1; i >= 0; --i) {
        if (!Changes.at(i).Section.isEmpty()) continue;
        if (Changes.at(i).Write) {
            logNotStored(Changes.at(i).Key, Changes.at(i).Section, "empty section");
            FError = "empty section";
            ok = false;
        }
        Changes.removeAt(i);
    }
    // Searched after the removals, which would invalidate the iterator; the list must stay
    // unchanged from here on. The end position means that the batch holds deletes alone.
    const auto firstWrite =
        std::find_if(Changes.cbegin(), Changes.cend(), [](const Change& c) { return c.Write; });
    if (!IniWritable.load()) return ok && firstWrite == Changes.cend();
    if (Changes.isEmpty()) return ok;
    if (!SettingsIniFile) { // the store was switched meanwhile
        FError = "the INI file was closed";
        return false;
    }
    int failures = 0;
    for (;;) {
        std::exception_ptr error;
        try {
            SettingsIniFile->Batch([&](TKrCustomINIFile& Ini) {
                IniTarget t(Ini);
                for (const Change& c : Changes)
                    apply(c, t);
            });
            return ok;
        } catch (...) {
            error = std::current_exception();
        }
        // Read before another call can replace it. It decides whether waiting may help, and it is
        // put back before the failure is passed on.
        const std::uint32_t code = platform::lastError();
        ++failures;
        // With MaxAttempts 0 there are at most 50 attempts and 49 waits of 100 ms, about 4.9
        // seconds. A positive MaxAttempts can only shorten that: 3 allows two waits, 80 still ends
        // at 50.
        const bool giveUp = !mayPass(code) || failures >= 50 || (MaxAttempts > 0 && failures >= MaxAttempts);
        if (!giveUp) {
            // Other threads may use the store during the wait, and may close or replace the INI
            // file. A closed file ends the commit; a replaced one receives the next attempt.
            lock.unlock();
            sleepMs(100);
            lock.lock();
            if (!SettingsIniFile) {
                FError = "the INI file was closed";
                logNotStored(Changes.first().Key, Changes.first().Section, FError);
                return false;
            }
            continue;
        }
        if (Reraise) {
            // The caller gets the original exception together with its error code; nothing is
            // logged or shown on this way out.
            platform::setLastError(code);
            std::rethrow_exception(error);
        }
        const QByteArray message = ExceptionMessage(error);
        // Building the message may have changed the last error, which failureText reads next.
        platform::setLastError(code);
        const QByteArray errorText = failureText(SettingsIniFile->FileName());
        const QString fileName = SettingsIniFile->FileName();
        const bool memIni = dynamic_cast<TKrMemIniFile*>(SettingsIniFile.get()) != nullptr;
        FError = message + " (" + errorText + ")";
        // File name, object type and error text are copied by now, because the INI object may be
        // replaced once the lock is gone. The lock goes before the reporting since the warning box
        // can wait for the user, and other threads must reach the store meanwhile.
        lock.unlock();
        if (firstWrite == Changes.cend()) {
            ErrMsgs::LogErrorLine("DeleteSetting: \"" + Changes.first().Key + "\" in section \"" +
                                  Changes.first().Section + "\" was not deleted: " + message + " (" +
                                  errorText + ")");
            return false;
        }
        // Leaves out the write that the log line names: three failed writes are reported as one
        // key and 2 more values.
        const qsizetype others =
            std::count_if(Changes.cbegin(), Changes.cend(), [](const Change& c) { return c.Write; }) - 1;
        logNotStored(
            firstWrite->Key, firstWrite->Section,
            message + " (" + errorText + ")" +
                (others > 0 ? ", nor were " + QByteArray::number(others) + " more values" : QByteArray()));
        if (ShowIniWriteErrors.load()) {
            // The value may hold credentials, so only its length is shown.
            ShowWarning("Error writing to INI file.\r\n\r\nException message: " + message + "\r\n" +
                        "Last Win32 Error: " + errorText + "\r\n\r\n" + "Tried to write to section \"" +
                        firstWrite->Section + "\"\r\n" + "INI file name is " +
                        platform::encodeFileName(fileName) + "\r\n" + "INI object type code is " +
                        (memIni ? "M" : "I") + "\r\n\r\n" + "Option string was (" +
                        QByteArray::number(firstWrite->Value.size()) + " characters, not shown)");
        }
        return false;
    }
}

bool SettingsBatch::commitKeyStore(const QList<Change>& Changes) {
    std::lock_guard<std::recursive_mutex> lock(storeMutex());
    const auto firstWrite =
        std::find_if(Changes.cbegin(), Changes.cend(), [](const Change& c) { return c.Write; });
    // Needs a list with at least one change, which Commit ensures. Messages name a write in
    // preference to a delete.
    const Change& first = firstWrite != Changes.cend() ? *firstWrite : Changes.first();
    platform::RegistryKey key;
    if (!openStoreKey(key)) {
        const QByteArray why = "key store key \"" + RegistryKeyPath + "\" cannot be opened: " +
                               failureText(platform::registryFile(RegistryRootKey.load()));
        FError = why;
        if (firstWrite != Changes.cend())
            logNotStored(first.Key, first.Section, why);
        else
            ErrMsgs::LogErrorLine("DeleteSetting: \"" + first.Key + "\" was not deleted: " + why);
        return false;
    }
    const bool stored = key.editValues([&](platform::RegistryValueEditor& Values) {
        KeyStoreTarget t(Values);
        for (const Change& c : Changes)
            apply(c, t);
        return true;
    });
    if (stored) return true;
    const std::uint32_t code = platform::lastError();
    FError = failureText(platform::registryFile(RegistryRootKey.load()));
    if (firstWrite == Changes.cend()) {
        ErrMsgs::LogErrorLine("DeleteSetting: \"" + first.Key + "\" was not deleted: " + FError);
        return false;
    }
    // A failed edit that included a write raises this whatever Reraise says, whereas a key that
    // cannot be opened just returns false. The exception is built before the code is restored,
    // because formatting its text could change the last error that the catcher reads.
    ERegistryException e(QStringLiteral("Failed to set data for '%1': %2")
                             .arg(QString::fromUtf8(first.Key), QString::fromUtf8(FError)));
    platform::setLastError(code);
    throw e;
}

// A batch of one change. In the key store a failed edit raises ERegistryException even with
// Reraise false.
bool WriteSetting(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
                  bool ClearContinuations, bool Reraise, int MaxAttempts) {
    SettingsBatch batch;
    batch.Write(Key, Value, Section, ClearContinuations);
    return batch.Commit(Reraise, MaxAttempts);
}

// Makes up to 20 attempts with 250 ms between them, so it can block for about 4.75 seconds. An
// error that waiting cannot cure ends it at once. Value is untouched when the result is false.
bool ReadRegistryValue(const platform::RegistryKey& Key, const QByteArray& Name, QByteArray& Value) {
    for (int attempt = 1; attempt <= 20; ++attempt) {
        platform::RegValue v;
        if (Key.readValue(Name, v)) {
            if (v.type == platform::RegType::String) {
                Value = v.bytes;
                return true;
            }
            // A value of another type may be rewritten by its owner meanwhile.
        } else if (!mayPass(platform::lastError())) {
            return false;
        }
        if (attempt < 20) sleepMs(250);
    }
    return false;
}

// Keeps storeMutex for the whole read, waits included, so that a commit of another thread cannot
// change the value between two pieces. Value is empty when the setting is missing or the key store
// cannot be opened.
void ReadSetting(const QByteArray& Key, const QByteArray& Section, QByteArray& Value) {
    Value.clear();
    std::lock_guard<std::recursive_mutex> lock(storeMutex());
    ensureKeyPath();
    // Pieces before the last are full, so the joined length is a multiple of the maximum just
    // while another piece may follow. Empty is excluded by hand: 0 is a multiple too, and a stray
    // Key_ would be read as the text.
    const auto continues = [](const QByteArray& v) {
        return !v.isEmpty() && v.size() % MaxSettingValueLength == 0;
    };
    if (!usesRegistry(Section)) {
        TKrCustomINIFile& ini = *SettingsIniFile;
        Value = ini.ReadString(Section, Key, QByteArray());
        QByteArray k = Key + '_';
        while (continues(Value) && ini.ValueExists(Section, k)) {
            Value += ini.ReadString(Section, k, QByteArray());
            k += '_';
        }
        return;
    }
    platform::RegistryKey key;
    if (!openStoreKey(key)) {
        ErrMsgs::LogErrorLine("ReadSetting: key store key \"" + RegistryKeyPath + "\" cannot be opened: " +
                              failureText(platform::registryFile(RegistryRootKey.load())));
        return;
    }
    if (!ReadRegistryValue(key, Key, Value)) return;
    QByteArray k = Key + '_';
    QByteArray piece;
    while (continues(Value) && key.valueExists(k) && ReadRegistryValue(key, k, piece)) {
        Value += piece;
        k += '_';
    }
}

// The result of Commit is dropped, so the caller is not told whether the delete succeeded.
void DeleteSetting(const QByteArray& Key, const QByteArray& Section) {
    SettingsBatch batch;
    batch.Delete(Key, Section);
    batch.Commit();
}

QByteArray EscapeIniValue(const QByteArray& Text) {
    // Doubling has to come first; done afterwards, it would also double the FF bytes that stand
    // for an equals sign. The text a=b followed by FF becomes a, FF FE, b, FF FF.
    QByteArray doubled;
    doubled.reserve(Text.size());
    for (char c : Text) {
        doubled += c;
        if (c == '\xFF') doubled += c;
    }
    QByteArray r;
    r.reserve(doubled.size());
    for (char c : doubled) {
        if (c == '=')
            r += "\xFF\xFE";
        else
            r += c;
    }
    return r;
}

QByteArray UnescapeIniValue(const QByteArray& Text) {
    QByteArray r;
    r.reserve(Text.size());
    qsizetype i = 0;
    // Stops one byte early because a pair needs a successor. A last byte not used up by a pair is
    // copied as it is after the loop, even a lone FF.
    for (; i + 1 < Text.size(); ++i) {
        const char c = Text.at(i);
        if (c != '\xFF') {
            r += c;
            continue;
        }
        const char n = Text.at(i + 1);
        if (n == '\xFE') {
            r += '=';
            ++i;
        } else if (n == '\xFF') {
            r += '\xFF';
            ++i;
        } else {
            r += '='; // the character after it stays
        }
    }
    if (i < Text.size()) r += Text.at(i);
    return r;
}

// The caller owns the result; null means that the file could not be opened and nobody wanted
// another try. Each round makes up to 51 attempts 100 ms apart, about 5 seconds, but ends early on
// an error that waiting cannot cure.
std::unique_ptr<TKrMemIniFile> OpenIniFileWithRetry(const QString& FileName, bool AskOnFailure) {
    for (;;) {
        if (folderExists(FileName)) {
            for (int attempt = 0; attempt < 51; ++attempt) {
                try {
                    return std::make_unique<TKrMemIniFile>(FileName);
                } catch (const std::exception&) {
                    if (!mayPass(platform::lastError())) break;
                    sleepMs(100);
                }
            }
        } else {
            // No open was attempted, so the reason is set by hand for the question below.
            platform::setLastError(platform::ERROR_PATH_NOT_FOUND);
        }
        if (!AskOnFailure) return nullptr;
        // The literal is split because a hex escape takes in all hex digits after it, and the two
        // letters f that follow would become part of the character.
        const QByteArray question = "INI-Datei konnte nicht ge\xC3\xB6"
                                    "ffnet werden\r\n" +
                                    platform::encodeFileName(FileName) + "." + "\r\n" +
                                    LastErrorText(true, 0) + "\r\n\r\n" + "Erneut versuchen" + "?";
        if (!AskYesNoBox(question, true, false, 0)) return nullptr;
    }
}

std::unique_ptr<TKrIniFile> OpenIniBesideProgram(const QStringList& Names, int HighIndex, bool MoveFromRoot) {
    if (Names.isEmpty()) return nullptr;
    // HighIndex is the last index to try, not a count, and is capped at the last name: 1 with
    // three names tries the first two. Earlier names take precedence.
    const int high = std::min<int>(HighIndex, int(Names.size()) - 1);
    const QString folder = platform::programDir();
    for (int i = 0; i <= high; ++i) {
        const QString candidate =
            NormalizePath(folder + QLatin1Char('/') + Names.at(i) + QStringLiteral(".ini"));
        if (isFile(candidate)) return std::make_unique<TKrIniFile>(candidate);
    }
    const QString def = NormalizePath(folder + QLatin1Char('/') + Names.at(0) + QStringLiteral(".ini"));
    // Reached when no candidate exists beside the program. The first match in the root directory
    // is moved to the default name, whichever name it had. The result of the move is not looked
    // at, so the default path is opened in either case.
    if (MoveFromRoot) {
        for (int j = 0; j <= high; ++j) {
            const QString old = QStringLiteral("/") + Names.at(j) + QStringLiteral(".ini");
            if (isFile(old)) {
                SysUtilsW::RenameFileW(old, def);
                break;
            }
        }
    }
    return std::make_unique<TKrIniFile>(def);
}

std::unique_ptr<TKrIniFile> OpenIniInUserFolder(const QString& Name) {
    // The application-data folder of this platform is the config folder.
    const QString folder = platform::configDir();
    // Mode 0700 keeps the folder to its owner, as settings may hold credentials. Without the
    // folder the result is null.
    if (!platform::ensureDir(folder, 0700)) return nullptr;
    return std::make_unique<TKrIniFile>(
        NormalizePath(folder + QLatin1Char('/') + Name + QStringLiteral(".ini")));
}

// Writes a marker value into the current user's key and looks for the hive under Users where the
// same marker appears. The time in its name keeps a marker left from an earlier second from
// matching. An empty result means that no hive matched or a key could not be used.
QByteArray FindCurrentUserHive() {
    const QByteArray name =
        "Kr-Identify-" +
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toUtf8();
    std::lock_guard<std::recursive_mutex> lock(storeMutex());
    ensureKeyPath();
    platform::RegistryKey users;
    QList<QByteArray> hives;
    if (!users.open(platform::RegRoot::Users, QByteArray(), false) || !users.subKeyNames(hives)) return {};
    platform::RegistryKey own;
    if (!own.open(platform::RegRoot::CurrentUser, RegistryKeyPath, true) || !own.writeString(name, name))
        return {};
    QByteArray result;
    for (const QByteArray& hive : hives) {
        platform::RegistryKey k;
        if (!k.open(platform::RegRoot::Users, hive + '\\' + RegistryKeyPath, false)) continue;
        QByteArray data;
        if (k.readString(name, data) && data == name) {
            result = hive;
            break;
        }
    }
    // Runs with or without a match, so the marker does not stay in the store.
    own.deleteValue(name);
    return result;
}

// ---- field codecs ----

namespace {

// Writes base 224 digits, lowest first, each raised by 32 so that a nonnegative value gives no
// control characters. 1000 in three digits is 104, 4, 0 and becomes the bytes 136, 36, 32. Digits
// beyond count are lost, so the value must stay below 224 to the power of count.
QByteArray encodeDigits(std::int64_t v, int count) {
    QByteArray r(count, ' ');
    for (int i = 0; i < count; ++i) {
        const std::int64_t d = v % 224; // signed, as the record has always been written
        v /= 224;
        r[i] = char((d + 32) & 0xFF);
    }
    return r;
}

// Starts at the last byte, which is the highest digit: 136, 36, 32 gives (0 * 224 + 4) * 224 + 104
// = 1000.
std::int64_t decodeDigits(const QByteArray& Text) {
    std::int64_t v = 0;
    for (qsizetype i = Text.size() - 1; i >= 0; --i)
        v = v * 224 + (static_cast<unsigned char>(Text.at(i)) - 32);
    return v;
}

} // namespace

// Counts tenths of a second from day 0, cut and not rounded. Day 45000.5 gives 38880432000, well
// within five digits, which reach about 564 billion.
QByteArray EncodeDateTime5(TDateTime DateTime) {
    return encodeDigits(std::int64_t(std::trunc(DateTime * 864000.0)), 5);
}

TDateTime DecodeDateTime5(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty()) return 0;
    const std::int64_t v = Text.size() == 5 ? decodeDigits(Text) : 0;
    // The size tells the unit: below five billion the number is whole seconds, from there on
    // tenths. The limit is about day 57870 in seconds and about day 5787 in tenths. Seconds come
    // back as the middle of their second, tenths rounded to a whole second, so 38880432000 gives
    // day 45000.5.
    if (v < 5000000000LL) return (double(v) + 0.5) / 86400.0;
    return std::trunc(double(v) / 10.0 + 0.5) / 86400.0;
}

// Drops the date and counts steps of 1/112 second; a full day has 9676800 of them, which fits
// three digits (11239424 values). Noon is 4838400, stored as the bytes 32, 128, 128.
QByteArray EncodeTimeOfDay3(TDateTime DateTime) {
    const double frac = DateTime - std::trunc(DateTime);
    return encodeDigits(std::int64_t(std::trunc(frac * 9676800.0)), 3);
}

TDateTime DecodeTimeOfDay3(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 3) return 0;
    const double x = double(decodeDigits(Text)) / 9676800.0;
    // Three digits can hold more than one day, so whole days are cut off and the result stays
    // below 1.
    return x - std::trunc(x);
}

// Holds 0 to 11239423. Zero becomes three spaces, which DecodeInt3 reads back as 0 through its
// blank test.
QByteArray EncodeInt3(int Value) {
    return encodeDigits(Value, 3);
}

int DecodeInt3(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 3) return 0;
    return int(decodeDigits(Text));
}

// Spreads the value over the printable ranges by putting the low five bits above 32 and the higher
// bits in steps of 64: 37 is 5 + 1 * 32 and becomes 32 + 5 + 64 = 101. Values must stay below 128,
// since 128 wraps round to the byte of 0.
QByteArray EncodeSmallByte(std::uint8_t B) {
    return QByteArray(1, char((0x20 + (B & 0x1F) + (B >> 5) * 64) & 0xFF));
}

// Undoes EncodeSmallByte: 101 has low bits 5 and 101 >> 6 is 1, which gives 5 + 32 = 37. A blank
// or a text of another length counts as 0.
std::uint8_t DecodeSmallByte(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 1) return 0;
    const unsigned c = static_cast<unsigned char>(Text.at(0));
    return std::uint8_t((c & 0x1F) + (c >> 6) * 32);
}

// The stored byte is one above the value, so 5 gives 4. A byte of zero at the subtraction has no
// value below it and raises ERangeError instead of wrapping to 255.
std::uint8_t DecodeCharMinusOne(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 1) return 0;
    const unsigned c = static_cast<unsigned char>(Text.at(0));
    if (c == 0) throw ERangeError(QStringLiteral("Range check error"));
    return std::uint8_t(c - 1);
}

} // namespace Krutils
