#pragma once
// The settings store: the one way to read, write and delete a named setting.
// Behind it stands the user's key store (platform/Registry.h) or one INI
// file object; the application shell picks one at start-up. Also here: the
// INI-open helpers, the escaping of profile names inside keys, and the field
// codecs with which the stored profile record packs numbers and dates into
// printable characters.
//
// Keys, sections and values are 8-bit text (byte strings).
#include "base/BaseTypes.h"
#include "base/Exceptions.h"
#include "base/KrIniFiles.h"
#include "platform/Registry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

// A key-store write that failed; carries the last error as it was then.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

namespace Krutils {

// The open settings INI; none means the key store is the store. Created,
// replaced and freed by the application shell; an object still set at the
// end of the process is freed (and a profile-API file flushed) then. Replace
// it only while no other thread uses the store.
extern std::unique_ptr<TKrCustomINIFile> SettingsIniFile;
// Root of the key store; a caller may switch it to LocalMachine around a call.
extern std::atomic<platform::RegRoot> RegistryRootKey;
// Key of the store under the root ("\"-separated). Set it before other
// threads use the store; the store routines default it to DefaultRegistryKeyPath.
extern QByteArray RegistryKeyPath;
extern const QByteArray DefaultRegistryKeyPath;
// False makes every INI write and delete of the store do nothing.
extern std::atomic<bool> IniWritable;
// Whether an INI write that gave up shows the warning box.
extern std::atomic<bool> ShowIniWriteErrors;
// The longest text kept under one key; longer values continue under the key
// plus "_", "__", ...
constexpr int MaxSettingValueLength = 2047;
// Section that always means the key store (compared exactly).
extern const QByteArray RegistrySection;

class SettingsTarget;

// Writes and deletes that belong together, such as the values of one
// profile: Commit applies them to each store in one step, one replacement
// of the INI file or the key-store file under its lock, so that a crash or
// a kill leaves all of them or none. Each change follows the rules of
// WriteSetting and DeleteSetting; the whole step is retried and reported as
// WriteSetting says for one value.
class SettingsBatch {
public:
    void Write(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
               bool ClearContinuations = true);
    void Delete(const QByteArray& Key, const QByteArray& Section);
    // True when every change was applied (a batch of deletes only logs its
    // failure); the batch is empty afterwards.
    bool Commit(bool Reraise = false, int MaxAttempts = 0);
    // Why the last Commit failed (the exception message and the error text),
    // or empty.
    const QByteArray& ErrorText() const { return FError; }

private:
    struct Change {
        bool Write;
        QByteArray Key, Value, Section;
        bool ClearContinuations;
    };
    static void apply(const Change& C, SettingsTarget& T);
    bool commitIni(QList<Change>& Changes, bool Reraise, int MaxAttempts);
    bool commitKeyStore(const QList<Change>& Changes);
    QList<Change> FChanges;
    bool FRefused = false;
    QByteArray FError;
};

// Stores Value under Key in Section. CR and LF become blanks. Returns whether
// the value was stored; when it was not (for a reason other than IniWritable
// being false), one line goes to the error log. With Reraise the INI error
// that made it give up is raised instead; a failing key-store write raises
// ERegistryException. Only errors that can pass (a sharing conflict, a lock
// held by another process) are retried, 100 ms apart, up to MaxAttempts
// attempts (0: 50); any other error gives up at once.
bool WriteSetting(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
                  bool ClearContinuations = true, bool Reraise = false, int MaxAttempts = 0);
// Value is the stored text with all its continuation pieces, or empty.
void ReadSetting(const QByteArray& Key, const QByteArray& Section, QByteArray& Value);
// Removes the value and all its continuation pieces.
void DeleteSetting(const QByteArray& Key, const QByteArray& Section);

// Reads a string value of an open key: up to 20 attempts, 250 ms apart,
// while the value has another type or the file is held by another process.
// False (Value unchanged) when it is missing or cannot be read.
bool ReadRegistryValue(const platform::RegistryKey& Key, const QByteArray& Name, QByteArray& Value);

// Profile names inside keys: 0xFF doubled, then "=" as 0xFF 0xFE.
QByteArray EscapeIniValue(const QByteArray& Text);
QByteArray UnescapeIniValue(const QByteArray& Text);

// An in-memory INI object for FileName: while its folder exists, up to 51
// tries 100 ms apart as long as the file is held by another process; then,
// with AskOnFailure, asks whether to try again.
std::unique_ptr<TKrMemIniFile> OpenIniFileWithRetry(const QString& FileName, bool AskOnFailure);
// The first of Names[0..HighIndex] + ".ini" that exists beside the program,
// else Names[0] + ".ini" there (MoveFromRoot first moves such a file from the
// root folder "/").
std::unique_ptr<TKrIniFile> OpenIniBesideProgram(const QStringList& Names, int HighIndex, bool MoveFromRoot);
// Name + ".ini" in the user's application-data folder (the config folder);
// none when that folder cannot be made.
std::unique_ptr<TKrIniFile> OpenIniInUserFolder(const QString& Name);
// The name of the current user's hive under the Users root, or empty.
QByteArray FindCurrentUserHive();

// Field codecs of the stored profile record: base-224 digits, least
// significant first, each stored as digit + 32.
QByteArray EncodeDateTime5(TDateTime DateTime);
TDateTime DecodeDateTime5(const QByteArray& Text);
QByteArray EncodeTimeOfDay3(TDateTime DateTime);
TDateTime DecodeTimeOfDay3(const QByteArray& Text);
QByteArray EncodeInt3(int Value);
int DecodeInt3(const QByteArray& Text);
QByteArray EncodeSmallByte(std::uint8_t B);
std::uint8_t DecodeSmallByte(const QByteArray& Text);
// The caller stores the character value + 1; a character 0 raises ERangeError.
std::uint8_t DecodeCharMinusOne(const QByteArray& Text);

} // namespace Krutils
