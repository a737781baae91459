#include "base/KrutilsSettings.h"

#include "base/Basics.h"
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace Krutils {

std::unique_ptr<TKrCustomINIFile> SettingsIniFile;
std::atomic<platform::RegRoot> RegistryRootKey{platform::RegRoot::CurrentUser};
QByteArray RegistryKeyPath;
const QByteArray DefaultRegistryKeyPath("Software\\CORVANTA");
std::atomic<bool> IniWritable{true};
std::atomic<bool> ShowIniWriteErrors{true};
const QByteArray RegistrySection("**REGISTRY**");

namespace {

// Run threads and the main thread share the INI object, whose lookups change
// its hashes; one lock keeps them apart. Recursive because the store calls
// itself (continuations, DeleteSetting after a write).
std::recursive_mutex& storeMutex() {
    static std::recursive_mutex m;
    return m;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray withoutLineBreaks(QByteArray s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

void ensureKeyPath() {
    if (RegistryKeyPath.isEmpty()) RegistryKeyPath = DefaultRegistryKeyPath;
}

bool usesRegistry(const QByteArray& Section) {
    return !SettingsIniFile || Section == RegistrySection;
}

void logNotStored(const QByteArray& Key, const QByteArray& Section, const QByteArray& Why) {
    ErrMsgs::LogErrorLine("WriteSetting: \"" + Key + "\" in section \"" + Section +
                          "\" was not stored: " + Why);
}

bool openStoreKey(platform::RegistryKey& key) {
    return key.open(RegistryRootKey.load(), RegistryKeyPath, true);
}

// One piece (at most MaxSettingValueLength long) under Key.
bool writeOne(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
              bool ClearContinuations, bool Reraise, int MaxAttempts) {
    std::unique_lock<std::recursive_mutex> lock(storeMutex());
    ensureKeyPath();
    if (usesRegistry(Section)) {
        platform::RegistryKey key;
        if (!openStoreKey(key)) {
            logNotStored(Key, Section,
                         "key store key \"" + RegistryKeyPath +
                             "\" cannot be opened: " + LastErrorText(true, 0));
            return false;
        }
        if (!key.writeString(Key, Value)) {
            const std::uint32_t code = platform::lastError();
            ERegistryException e(QStringLiteral("Failed to set data for '%1'").arg(QString::fromUtf8(Key)));
            platform::setLastError(code);
            throw e;
        }
    } else {
        if (!IniWritable.load()) return false;
        if (Section.isEmpty()) {
            logNotStored(Key, Section, "empty section");
            return false;
        }
        int failures = 0;
        for (;;) {
            std::exception_ptr error;
            try {
                SettingsIniFile->WriteString(Section, Key, Value);
                break;
            } catch (...) {
                error = std::current_exception();
            }
            const std::uint32_t code = platform::lastError();
            ++failures;
            const bool giveUp = code == platform::ERROR_ACCESS_DENIED || failures >= 50 ||
                                (MaxAttempts > 0 && failures >= MaxAttempts);
            if (!giveUp) {
                lock.unlock();
                sleepMs(100);
                lock.lock();
                if (!SettingsIniFile) { // the store was switched meanwhile
                    logNotStored(Key, Section, "the INI file was closed");
                    return false;
                }
                continue;
            }
            if (Reraise) {
                platform::setLastError(code);
                std::rethrow_exception(error);
            }
            const QByteArray message = ExceptionMessage(error);
            platform::setLastError(code);
            const QByteArray errorText = LastErrorText(true, 0);
            const QString fileName = SettingsIniFile->FileName();
            const bool memIni = dynamic_cast<TKrMemIniFile*>(SettingsIniFile.get()) != nullptr;
            lock.unlock();
            logNotStored(Key, Section, message + " (" + errorText + ")");
            if (ShowIniWriteErrors.load()) {
                // The value may hold credentials, so only its length is shown.
                ShowWarning("Error writing to INI file.\r\n\r\nException message: " + message + "\r\n" +
                            "Last Win32 Error: " + errorText + "\r\n\r\n" + "Tried to write to section \"" +
                            Section + "\"\r\n" + "INI file name is " + platform::encodeFileName(fileName) +
                            "\r\n" + "INI object type code is " + (memIni ? "M" : "I") + "\r\n\r\n" +
                            "Option string was (" + QByteArray::number(Value.size()) +
                            " characters, not shown)");
            }
            return false;
        }
    }
    lock.unlock();
    if (ClearContinuations) DeleteSetting(Key + '_', Section);
    return true;
}

} // namespace

bool WriteSetting(const QByteArray& Key, const QByteArray& Value, const QByteArray& Section,
                  bool ClearContinuations, bool Reraise, int MaxAttempts) {
    const QByteArray key = withoutLineBreaks(Key);
    const QByteArray value = withoutLineBreaks(Value);
    if (key.isEmpty()) {
        logNotStored(key, Section, "empty key");
        return false;
    }
    if (value.size() <= MaxSettingValueLength)
        return writeOne(key, value, Section, ClearContinuations, Reraise, MaxAttempts);
    // Every piece is stored, however long the value; the last one clears any
    // older continuation behind it.
    bool stored = true;
    QByteArray k = key;
    for (qsizetype pos = 0; pos < value.size(); pos += MaxSettingValueLength) {
        const bool last = pos + MaxSettingValueLength >= value.size();
        if (!writeOne(k, value.mid(pos, MaxSettingValueLength), Section, last, false, 0)) {
            stored = false;
            break;
        }
        k += '_';
    }
    return stored;
}

bool ReadRegistryValue(const platform::RegistryKey& Key, const QByteArray& Name, QByteArray& Value) {
    for (int attempt = 1; attempt <= 20; ++attempt) {
        platform::RegValue v;
        if (Key.readValue(Name, v) && v.type == platform::RegType::String) {
            Value = v.bytes;
            return true;
        }
        if (platform::lastError() == platform::ERROR_FILE_NOT_FOUND) return false;
        if (attempt < 20) sleepMs(250);
    }
    return false;
}

void ReadSetting(const QByteArray& Key, const QByteArray& Section, QByteArray& Value) {
    Value.clear();
    std::lock_guard<std::recursive_mutex> lock(storeMutex());
    ensureKeyPath();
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
        ErrMsgs::LogErrorLine("ReadSetting: key store key \"" + RegistryKeyPath +
                              "\" cannot be opened: " + LastErrorText(true, 0));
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

void DeleteSetting(const QByteArray& Key, const QByteArray& Section) {
    std::lock_guard<std::recursive_mutex> lock(storeMutex());
    ensureKeyPath();
    QByteArray k = Key;
    if (usesRegistry(Section)) {
        platform::RegistryKey key;
        if (!openStoreKey(key)) return;
        do {
            key.deleteValue(k);
            k += '_';
        } while (key.valueExists(k));
        return;
    }
    if (!IniWritable.load()) return;
    do {
        SettingsIniFile->DeleteKey(Section, k);
        k += '_';
    } while (SettingsIniFile->ValueExists(Section, k));
}

QByteArray EscapeIniValue(const QByteArray& Text) {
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

std::unique_ptr<TKrMemIniFile> OpenIniFileWithRetry(const QString& FileName, bool AskOnFailure) {
    for (;;) {
        const QString folder = QFileInfo(FileName).absolutePath();
        if (QFileInfo(folder).isDir()) {
            for (int attempt = 0; attempt < 51; ++attempt) {
                try {
                    return std::make_unique<TKrMemIniFile>(FileName);
                } catch (const std::exception&) {
                    sleepMs(100);
                }
            }
        } else {
            platform::setLastError(platform::ERROR_PATH_NOT_FOUND);
        }
        if (!AskOnFailure) return nullptr;
        const QByteArray question = "INI-Datei konnte nicht ge\xC3\xB6"
                                    "ffnet werden\r\n" +
                                    platform::encodeFileName(FileName) + "." + "\r\n" +
                                    LastErrorText(true, 0) + "\r\n\r\n" + "Erneut versuchen" + "?";
        if (!AskYesNoBox(question, true, false, 0)) return nullptr;
    }
}

std::unique_ptr<TKrIniFile> OpenIniBesideProgram(const QStringList& Names, int HighIndex, bool MoveFromRoot) {
    if (Names.isEmpty()) return nullptr;
    const int high = std::min<int>(HighIndex, int(Names.size()) - 1);
    const QString folder = platform::programDir();
    for (int i = 0; i <= high; ++i) {
        const QString candidate =
            NormalizePath(folder + QLatin1Char('/') + Names.at(i) + QStringLiteral(".ini"));
        if (QFileInfo(candidate).isFile()) return std::make_unique<TKrIniFile>(candidate);
    }
    const QString def = NormalizePath(folder + QLatin1Char('/') + Names.at(0) + QStringLiteral(".ini"));
    if (MoveFromRoot) {
        for (int j = 0; j <= high; ++j) {
            const QString old = QStringLiteral("/") + Names.at(j) + QStringLiteral(".ini");
            if (QFileInfo(old).isFile()) {
                QFile::rename(old, def);
                break;
            }
        }
    }
    return std::make_unique<TKrIniFile>(def);
}

std::unique_ptr<TKrIniFile> OpenIniInUserFolder(const QString& Name) {
    // The application-data folder of this platform is the config folder.
    const QString folder = platform::configDir();
    if (!platform::ensureDir(folder, 0700)) return nullptr;
    return std::make_unique<TKrIniFile>(
        NormalizePath(folder + QLatin1Char('/') + Name + QStringLiteral(".ini")));
}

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
    own.deleteValue(name);
    return result;
}

// ---- field codecs ----

namespace {

QByteArray encodeDigits(std::int64_t v, int count) {
    QByteArray r(count, ' ');
    for (int i = 0; i < count; ++i) {
        const std::int64_t d = v % 224; // signed, as the record has always been written
        v /= 224;
        r[i] = char((d + 32) & 0xFF);
    }
    return r;
}

std::int64_t decodeDigits(const QByteArray& Text) {
    std::int64_t v = 0;
    for (qsizetype i = Text.size() - 1; i >= 0; --i)
        v = v * 224 + (static_cast<unsigned char>(Text.at(i)) - 32);
    return v;
}

} // namespace

QByteArray EncodeDateTime5(TDateTime DateTime) {
    return encodeDigits(std::int64_t(std::trunc(DateTime * 864000.0)), 5);
}

TDateTime DecodeDateTime5(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty()) return 0;
    const std::int64_t v = Text.size() == 5 ? decodeDigits(Text) : 0;
    if (v < 5000000000LL) return (double(v) + 0.5) / 86400.0;
    return std::trunc(double(v) / 10.0 + 0.5) / 86400.0;
}

QByteArray EncodeTimeOfDay3(TDateTime DateTime) {
    const double frac = DateTime - std::trunc(DateTime);
    return encodeDigits(std::int64_t(std::trunc(frac * 9676800.0)), 3);
}

TDateTime DecodeTimeOfDay3(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 3) return 0;
    const double x = double(decodeDigits(Text)) / 9676800.0;
    return x - std::trunc(x);
}

QByteArray EncodeInt3(int Value) {
    return encodeDigits(Value, 3);
}

int DecodeInt3(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 3) return 0;
    return int(decodeDigits(Text));
}

QByteArray EncodeSmallByte(std::uint8_t B) {
    return QByteArray(1, char((0x20 + (B & 0x1F) + (B >> 5) * 64) & 0xFF));
}

std::uint8_t DecodeSmallByte(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 1) return 0;
    const unsigned c = static_cast<unsigned char>(Text.at(0));
    return std::uint8_t((c & 0x1F) + (c >> 6) * 32);
}

std::uint8_t DecodeCharMinusOne(const QByteArray& Text) {
    if (Basics::TrimA(Text).isEmpty() || Text.size() != 1) return 0;
    const unsigned c = static_cast<unsigned char>(Text.at(0));
    if (c == 0) throw ERangeError(QStringLiteral("Range check error"));
    return std::uint8_t(c - 1);
}

} // namespace Krutils
