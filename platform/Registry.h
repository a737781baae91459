#pragma once
// The key store that stands in for the Windows registry. Each root is one
// file: the current user's in configDir(), the machine's in machineDir(), and
// under the Users root every account's own file, found by account name (the
// current account's is configDir()). A key is a path of names joined by "\";
// it holds typed values (string, integer, binary). Key and value names
// compare without regard to case.
//
// The program, its worker processes and the service share these files: every
// change reads the file, applies the change and replaces the file through
// DurableFile under an exclusive flock (FileUpdateLock), so concurrent writers
// lose nothing and a crash leaves the old or the new file. A file that cannot
// be parsed is reported (ERROR_REGISTRY_CORRUPT) and never replaced; a FIFO,
// socket or device at its path fails at once (ERROR_ACCESS_DENIED). New files
// are 0600 in 0700 folders.
//
// Failures return false and set the per-thread last error (Windows numbers).
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace platform {

enum class RegRoot { CurrentUser, LocalMachine, Users };

// Numbers as the Windows value types, since callers and logs name them so.
enum class RegType : std::uint32_t { String = 1, Binary = 3, Integer = 4 };

constexpr std::uint32_t ERROR_REGISTRY_CORRUPT = 1015;
constexpr std::uint32_t ERROR_INVALID_DATATYPE = 1804;
constexpr std::uint32_t ERROR_KEY_DELETED = 1018;

struct RegValue {
    RegType type = RegType::String;
    QByteArray bytes;         // String and Binary
    std::int64_t integer = 0; // Integer
};

// The file that holds a root; for the Users root, hive is the account name.
// Empty when the account does not exist.
QString registryFile(RegRoot root, const QByteArray& hive = QByteArray());

// Name of the current account, the name of its hive under the Users root.
QByteArray currentUserHive();

// Hives under the Users root: the current account's, then every other
// account whose key-store file exists, in the order of the account database.
QList<QByteArray> listUserHives();

// The values of one key during RegistryKey::editValues. Reads see the file
// as it is under the lock with the changes made so far.
class RegistryValueEditor {
public:
    virtual ~RegistryValueEditor() = default;
    virtual bool exists(const QByteArray& name) const = 0;
    virtual bool read(const QByteArray& name, RegValue& value) const = 0;
    virtual void write(const QByteArray& name, const RegValue& value) = 0;
    // False when there is no such value.
    virtual bool remove(const QByteArray& name) = 0;
};

// An open key. Each call reads the file as it is now (parsed files are cached
// by inode, size and times), so changes of other processes are seen at once.
class RegistryKey {
public:
    // Under the Users root the first element of path is the hive; an empty
    // path there opens the root itself, whose subkeys are the hives.
    // create makes the key (and its parents) when missing.
    bool open(RegRoot root, const QByteArray& path, bool create);
    void close();
    bool isOpen() const { return open_; }

    bool valueExists(const QByteArray& name) const;
    bool readValue(const QByteArray& name, RegValue& value) const;
    // Typed reads fail with ERROR_FILE_NOT_FOUND for a missing value and
    // ERROR_INVALID_DATATYPE for a value of another type.
    bool readString(const QByteArray& name, QByteArray& value) const;
    bool readInteger(const QByteArray& name, std::int64_t& value) const;
    bool readBinary(const QByteArray& name, QByteArray& value) const;

    bool writeValue(const QByteArray& name, const RegValue& value);
    bool writeString(const QByteArray& name, const QByteArray& value);
    bool writeInteger(const QByteArray& name, std::int64_t value);
    bool writeBinary(const QByteArray& name, const QByteArray& value);
    // Deleting a missing value fails with ERROR_FILE_NOT_FOUND.
    bool deleteValue(const QByteArray& name);

    // Runs edit on the key's values under the file's lock and replaces the
    // file once when it changed something, so that a kill leaves all of the
    // changes or none. A key deleted meanwhile comes back when edit writes
    // to it. When edit returns false (with the last error set) nothing is
    // written; false too when the file cannot be read or written.
    bool editValues(const std::function<bool(RegistryValueEditor&)>& edit);

    bool valueNames(QList<QByteArray>& names) const;
    bool subKeyNames(QList<QByteArray>& names) const;
    // Removes a subkey with everything below it.
    bool deleteSubKey(const QByteArray& name);

private:
    bool usersRoot() const { return root_ == RegRoot::Users && path_.isEmpty(); }
    bool fail(std::uint32_t code) const;

    bool open_ = false;
    RegRoot root_ = RegRoot::CurrentUser;
    QString file_;
    QByteArray path_; // within the file, normalised, no hive
};

// Drops the parsed-file cache (tests and benchmarks).
void clearRegistryCache();

} // namespace platform
