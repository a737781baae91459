/*
 * Keeps a registry of keys and typed values in one text file per user plus one for the machine.
 * Reads go through loadStore, which parses a file into a Store and shares it through a cache for
 * as long as the file's status stays the same. Writes go through updateStore, which takes the
 * file's lock, reads the file afresh, applies a change and replaces the file. A RegistryKey holds
 * only a file name and a path, no parsed data, so each call sees what other processes have saved
 * meanwhile. Names keep their spelling but are compared in case-folded form.
 */
#include "platform/Registry.h"

#include "platform/CaseFold.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <QHash>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// File layout: a magic line, then "K <path>" lines each followed by the
// key's values "S|I|B <name> <data>", then "END" (a cut file is detected).
// Names and string data escape "%", "~", blanks and control bytes as %XX;
// "~" stands for an empty field. Binary data is hex, integers decimal.
const QByteArray kMagic("TMXREG 1");
const QByteArray kEnd("END");
const char* const kStoreName = "/registry.dat";

// Lines are split at newlines and fields at blanks, so neither may appear raw: "a b%" becomes
// "a%20b%25". A real "~" becomes "%7E" and so differs from the mark for an empty field. Bytes from
// 0x80 up stay as they are.
QByteArray escapeField(const QByteArray& s) {
    if (s.isEmpty()) return QByteArray("~");
    QByteArray r;
    r.reserve(s.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : s) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and pass for
        // a control character.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '%' || c == '~') {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += ch;
        }
    }
    return r;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescapeField(const QByteArray& s, QByteArray& out) {
    out.clear();
    if (s == "~") return true;
    // An empty field is written as "~", so nothing at all between two blanks means a damaged line.
    if (s.isEmpty()) return false;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s.at(i);
        if (c == '%') {
            // Two digits must follow the percent sign: "%4" fails here, as index 2 is already past
            // its end.
            if (i + 2 >= s.size()) return false;
            const int h = hexDigit(s.at(i + 1)), l = hexDigit(s.at(i + 2));
            if (h < 0 || l < 0) return false;
            out += char(h * 16 + l);
            i += 2;
        } else if (static_cast<unsigned char>(c) <= 0x20 || c == '~') {
            // escapeField never leaves these bytes raw, so the line was not written by it.
            return false;
        } else {
            out += c;
        }
    }
    return true;
}

// "\a\\b\" -> "a\b": the form keys are kept and compared in.
QByteArray normalisePath(const QByteArray& path) {
    QByteArray r;
    for (const QByteArray& part : path.split('\\')) {
        if (part.isEmpty()) continue;
        if (!r.isEmpty()) r += '\\';
        r += part;
    }
    return r;
}

// name keeps the spelling of the first write; lookups use its folded form in KeyData::byName.
struct ValueData {
    QByteArray name;
    RegValue value;
};

// byName holds positions in values, so both have to change together. values keeps the order in
// which the values were added, which is also their order in the file.
struct KeyData {
    QByteArray path;
    QList<ValueData> values;
    QHash<QByteArray, qsizetype> byName; // folded name -> index

    const ValueData* find(const QByteArray& name) const {
        auto it = byName.constFind(caseFoldName(name));
        return it == byName.cend() ? nullptr : &values.at(*it);
    }
};

// The tree is kept flat: each key carries its full path, and a parent is an entry of its own.
// byPath holds positions in keys and must follow every change of that list.
struct Store {
    QList<KeyData> keys;
    QHash<QByteArray, qsizetype> byPath; // folded path -> index

    // Needed after keys were removed, because the positions behind them have shifted.
    void reindex() {
        byPath.clear();
        for (qsizetype i = 0; i < keys.size(); ++i)
            byPath.insert(caseFoldName(keys.at(i).path), i);
    }
    const KeyData* find(const QByteArray& path) const {
        auto it = byPath.constFind(caseFoldName(path));
        return it == byPath.cend() ? nullptr : &keys.at(*it);
    }
    KeyData* find(const QByteArray& path) {
        auto it = byPath.constFind(caseFoldName(path));
        return it == byPath.cend() ? nullptr : &keys[*it];
    }
    // Creates path and its parents.
    KeyData& make(const QByteArray& path) {
        // For "A\B\C" this adds "A", "A\B" and "A\B\C" as far as they are missing. The path is
        // expected in the form normalisePath gives, since empty parts would become keys of their
        // own.
        const QList<QByteArray> parts = path.split('\\');
        QByteArray sofar;
        for (const QByteArray& p : parts) {
            if (!sofar.isEmpty()) sofar += '\\';
            sofar += p;
            if (!find(sofar)) {
                keys.append(KeyData{sofar, {}, {}});
                byPath.insert(caseFoldName(sofar), keys.size() - 1);
            }
        }
        // Looked up again because appending can move the entries; the reference is good only until
        // the next key is added or removed.
        return *find(path);
    }

    bool parse(const QByteArray& content);
    QByteArray serialize() const;
};

bool Store::parse(const QByteArray& content) {
    // One malformed line refuses the whole file, so that a damaged file is not loaded in part and
    // then saved back with the rest lost. After false the store may be half filled and must be
    // thrown away.
    keys.clear();
    byPath.clear();
    if (content.isEmpty()) return true; // created by a writer that has not finished yet
    QList<QByteArray> lines = content.split('\n');
    if (lines.isEmpty() || lines.first() != kMagic) return false;
    // The final newline leaves an empty last element, which has to go before the last line can be
    // compared with the end mark.
    if (lines.last().isEmpty()) lines.removeLast();
    if (lines.size() < 2 || lines.last() != kEnd) return false;
    // Value lines belong to the key line before them. Appending a key can move the list, so
    // current is set anew right after each append.
    KeyData* current = nullptr;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() == 2 && f.at(0) == "K") {
            QByteArray path;
            // A path in any other form could never be found again, because callers look up
            // normalised paths.
            if (!unescapeField(f.at(1), path) || normalisePath(path) != path || path.isEmpty()) return false;
            // Names that an older folding told apart can compare equal now;
            // such a key joins the first one, and of two such values the
            // first counts, as with repeated INI keys.
            if (KeyData* same = find(path)) {
                current = same;
                continue;
            }
            keys.append(KeyData{path, {}, {}});
            byPath.insert(caseFoldName(path), keys.size() - 1);
            current = &keys.last();
            continue;
        }
        // This also refuses a value line that comes before the first key.
        if (f.size() != 3 || !current || f.at(0).size() != 1) return false;
        ValueData v;
        if (!unescapeField(f.at(1), v.name)) return false;
        switch (f.at(0).at(0)) {
        case 'S':
            v.value.type = RegType::String;
            if (!unescapeField(f.at(2), v.value.bytes)) return false;
            break;
        case 'B': {
            v.value.type = RegType::Binary;
            const QByteArray& h = f.at(2);
            if (h != "~") {
                // fromHex skips characters that are not hex digits, so a damaged value would turn
                // into other data unnoticed; length and digits are checked first.
                if (h.size() % 2) return false;
                for (char c : h)
                    if (hexDigit(c) < 0) return false;
                v.value.bytes = QByteArray::fromHex(h);
            }
            break;
        }
        case 'I': {
            v.value.type = RegType::Integer;
            bool ok = false;
            v.value.integer = f.at(2).toLongLong(&ok);
            if (!ok) return false;
            break;
        }
        default:
            return false;
        }
        if (current->find(v.name)) continue;
        current->values.append(v);
        current->byName.insert(caseFoldName(v.name), current->values.size() - 1);
    }
    return true;
}

// Writes what parse reads, with keys and values in list order, so that loading and saving do not
// reorder the file.
QByteArray Store::serialize() const {
    QByteArray out = kMagic + '\n';
    for (const KeyData& k : keys) {
        out += "K " + escapeField(k.path) + '\n';
        for (const ValueData& v : k.values) {
            switch (v.value.type) {
            case RegType::String:
                out += "S " + escapeField(v.name) + ' ' + escapeField(v.value.bytes) + '\n';
                break;
            case RegType::Binary:
                out += "B " + escapeField(v.name) + ' ' +
                       (v.value.bytes.isEmpty() ? QByteArray("~") : v.value.bytes.toHex().toUpper()) + '\n';
                break;
            case RegType::Integer:
                out +=
                    "I " + escapeField(v.name) + ' ' + QByteArray::number(qlonglong(v.value.integer)) + '\n';
                break;
            }
        }
    }
    out += kEnd + '\n';
    return out;
}

// ---- cache of parsed files ----

struct CacheEntry {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    // Shared and const: a reader keeps its snapshot even when the entry is replaced or the cache
    // is cleared meanwhile.
    std::shared_ptr<const Store> store;
};

// Every replacement gets a new inode and a fine-grained modification time
// (DurableFile), so this identifies one version of a file.
bool sameFile(const CacheEntry& e, const struct stat& st) {
    return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Guards the table that cache() returns; cache() does not lock by itself, so its callers have to.
std::mutex gCacheMutex;
QHash<QByteArray, CacheEntry>& cache() {
    static QHash<QByteArray, CacheEntry> c;
    return c;
}

void remember(const QByteArray& path, const struct stat& st, std::shared_ptr<const Store> store) {
    std::lock_guard<std::mutex> g(gCacheMutex);
    // Keeps the table at 32 files or fewer: a 33rd path empties it first, while a new version of a
    // known path just replaces its entry.
    if (cache().size() >= 32 && !cache().contains(path)) cache().clear();
    cache().insert(path, CacheEntry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, std::move(store)});
}

// Missing file: an empty store. False with the last error set when the file
// cannot be read or parsed.
bool loadStore(const QString& file, std::shared_ptr<const Store>& store) {
    const QByteArray path = encodeFileName(file);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        // A store that was never written reads as empty, so lookups report a missing key instead
        // of a file error.
        if (errno == ENOENT || errno == ENOTDIR) {
            store = std::make_shared<Store>();
            return true;
        }
        setLastErrorFromErrno();
        return false;
    }
    if (!S_ISREG(st.st_mode)) { // a folder, or a FIFO or device that would block or never end
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    {
        // Held only for the lookup, not while reading and parsing. Two threads may thus parse the
        // same file at once; the later entry simply replaces the earlier.
        std::lock_guard<std::mutex> g(gCacheMutex);
        auto it = cache().constFind(path);
        if (it != cache().cend() && sameFile(*it, st)) {
            store = it->store;
            return true;
        }
    }
    QByteArray content;
    struct stat held {};
    switch (readWholeFile(path, content, held)) {
    // The file can vanish between the stat above and this read.
    case ReadResult::Missing:
        store = std::make_shared<Store>();
        return true;
    case ReadResult::Failed:
        return false;
    case ReadResult::Ok:
        break;
    }
    auto s = std::make_shared<Store>();
    if (!s->parse(content)) {
        setLastError(ERROR_REGISTRY_CORRUPT);
        return false;
    }
    store = s;
    // When the size does not match the bytes read, the file changed meanwhile. The content is
    // still used for this call, but not remembered under a status that may belong to another
    // version.
    if (held.st_size == content.size()) remember(path, held, s);
    return true;
}

// Read-modify-write under the file's lock. change returns false (with the
// last error set) to abort, and sets *changed when there is something to save.
bool updateStore(const QString& file, bool makeFolder, const std::function<bool(Store&, bool*)>& change) {
    // With a slash at position 0 the folder is the root, which needs no making.
    if (makeFolder) {
        const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !ensureDir(file.left(slash), 0700)) return false;
    }
    // The file is read only after the lock is taken, and not from the cache; otherwise a change
    // saved by another process in between would be overwritten.
    FileUpdateLock lock;
    if (!lock.lock(file, true)) return false;
    QByteArray content;
    if (!lock.readAll(content)) return false;
    auto s = std::make_shared<Store>();
    if (!s->parse(content)) {
        setLastError(ERROR_REGISTRY_CORRUPT);
        return false;
    }
    bool changed = false;
    // An abort leaves the file as it was, because change worked on a private copy only.
    if (!change(*s, &changed)) return false;
    if (changed) {
        // The status of the file just written goes into the cache with the store, so the next read
        // in this process need not parse it. The store must not be modified after that, as readers
        // share it.
        struct stat written {};
        if (!writeFileDurably(file, s->serialize(), 0600, &written)) return false;
        remember(encodeFileName(file), written, s);
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

QByteArray accountName(uid_t uid) {
    struct passwd pw {
    }, *res = nullptr;
    // The strings in pw point into this buffer, so the name is copied out before returning. An
    // account without an entry gets a name made from its number, such as "uid1000".
    char buf[16384];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return QByteArray(res->pw_name);
    return QByteArray("uid") + QByteArray::number(uid);
}

QString homeOf(const QByteArray& account) {
    struct passwd pw {
    }, *res = nullptr;
    char buf[16384];
    // An unknown account and one without a home folder both give an empty string, which
    // registryFile passes on as "no file".
    if (getpwnam_r(account.constData(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
        return decodeFileName(QByteArray(res->pw_dir));
    return QString();
}

} // namespace

void clearRegistryCache() {
    // Stores that readers still hold stay alive through their shared pointers; only later reads
    // parse again.
    std::lock_guard<std::mutex> g(gCacheMutex);
    cache().clear();
}

QByteArray currentUserHive() {
    return accountName(geteuid());
}

QString registryFile(RegRoot root, const QByteArray& hive) {
    switch (root) {
    case RegRoot::CurrentUser:
        return configDir() + QLatin1String(kStoreName);
    case RegRoot::LocalMachine:
        return machineDir() + QLatin1String(kStoreName);
    case RegRoot::Users:
        if (hive.isEmpty()) return QString();
        // The user's own hive leads to the same file as CurrentUser. open and editValues rely on
        // this when they compare file names to see whether a store is the user's own.
        if (caseFoldName(hive) == caseFoldName(currentUserHive()))
            return configDir() + QLatin1String(kStoreName);
        {
            const QString home = homeOf(hive);
            if (home.isEmpty()) return QString();
            return home + QStringLiteral("/.config/tallowmere") + QLatin1String(kStoreName);
        }
    }
    return QString();
}

QList<QByteArray> listUserHives() {
    const QByteArray self = currentUserHive();
    // The own account comes first and is listed even when it has no file yet.
    QList<QByteArray> result{self};
    FILE* f = std::fopen("/etc/passwd", "re");
    if (!f) return result;
    struct passwd pw {
    }, *res = nullptr;
    char buf[16384];
    // The buffer is used again for each entry, so the name is copied before the next round.
    // Reading stops at the end of the file or at the first error.
    while (fgetpwent_r(f, &pw, buf, sizeof buf, &res) == 0 && res) {
        const QByteArray name(res->pw_name);
        if (name == self || !res->pw_dir) continue;
        const QByteArray file =
            encodeFileName(decodeFileName(QByteArray(res->pw_dir)) + QStringLiteral("/.config/tallowmere") +
                           QLatin1String(kStoreName));
        struct stat st {};
        // Only accounts whose store file can be seen from here are listed; one in a home folder
        // closed to us is left out.
        if (::stat(file.constData(), &st) == 0) result.append(name);
    }
    std::fclose(f);
    return result;
}

bool RegistryKey::fail(std::uint32_t code) const {
    setLastError(code);
    return false;
}

bool RegistryKey::open(RegRoot root, const QByteArray& path, bool create) {
    // A failed open leaves the key closed, even if it was open before: open_ is set only where the
    // call succeeds.
    close();
    QByteArray p = normalisePath(path);
    root_ = root;
    if (root == RegRoot::Users) {
        // The root above the hives has neither file nor path. It can be opened to list the hives,
        // but nothing can be created there.
        if (p.isEmpty()) {
            if (create) return fail(ERROR_ACCESS_DENIED);
            path_.clear();
            open_ = true;
            return true;
        }
        // The first part names the hive and the rest is the path in its file: "user1\A\B" gives
        // hive "user1" and path "A\B", while "user1" alone leaves the path empty.
        const qsizetype slash = p.indexOf('\\');
        const QByteArray hive = slash < 0 ? p : p.left(slash);
        p = slash < 0 ? QByteArray() : p.mid(slash + 1);
        file_ = registryFile(root, hive);
        if (file_.isEmpty()) return fail(ERROR_FILE_NOT_FOUND);
        if (p.isEmpty()) {
            // The hive itself: it exists when its file does (ours always does).
            struct stat st {};
            if (::stat(encodeFileName(file_).constData(), &st) != 0 &&
                caseFoldName(hive) != caseFoldName(currentUserHive()))
                return fail(ERROR_FILE_NOT_FOUND);
            path_ = QByteArray();
            open_ = true;
            return true;
        }
    } else {
        file_ = registryFile(root);
        if (p.isEmpty()) return fail(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<const Store> s;
    // Looks without the lock first, so opening an existing key never writes.
    if (!loadStore(file_, s)) return false;
    if (!s->find(p)) {
        if (!create) return fail(ERROR_FILE_NOT_FOUND);
        // The folder may be made for the user's own store and the machine's, but not in another
        // user's home.
        const bool own = root != RegRoot::Users || file_ == registryFile(RegRoot::CurrentUser);
        if (!updateStore(file_, own, [&](Store& st, bool* changed) {
                // Checked again under the lock, as another process may have made the key since the
                // look above.
                if (!st.find(p)) {
                    st.make(p);
                    *changed = true;
                }
                return true;
            }))
            return false;
    }
    path_ = p;
    open_ = true;
    setLastError(ERROR_SUCCESS);
    return true;
}

void RegistryKey::close() {
    open_ = false;
    file_.clear();
    path_.clear();
}

bool RegistryKey::readValue(const QByteArray& name, RegValue& value) const {
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    // The hive list and a hive itself hold no values, only keys below them.
    if (usersRoot() || path_.isEmpty()) return fail(ERROR_FILE_NOT_FOUND);
    std::shared_ptr<const Store> s;
    if (!loadStore(file_, s)) return false;
    const KeyData* k = s->find(path_);
    // The key was there when it was opened, so its absence now gets a code of its own, apart from
    // that of a missing value.
    if (!k) return fail(ERROR_KEY_DELETED);
    const ValueData* v = k->find(name);
    if (!v) return fail(ERROR_FILE_NOT_FOUND);
    value = v->value;
    setLastError(ERROR_SUCCESS);
    return true;
}

// False also when the store cannot be read; the last error tells the cases apart.
bool RegistryKey::valueExists(const QByteArray& name) const {
    RegValue v;
    return readValue(name, v);
}

bool RegistryKey::readString(const QByteArray& name, QByteArray& value) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    // Types are not converted: an integer is not returned as text. On failure the caller's
    // variable keeps its content, here and in the two readers below.
    if (v.type != RegType::String) return fail(ERROR_INVALID_DATATYPE);
    value = v.bytes;
    return true;
}

bool RegistryKey::readInteger(const QByteArray& name, std::int64_t& value) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    if (v.type != RegType::Integer) return fail(ERROR_INVALID_DATATYPE);
    value = v.integer;
    return true;
}

bool RegistryKey::readBinary(const QByteArray& name, QByteArray& value) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    if (v.type != RegType::Binary) return fail(ERROR_INVALID_DATATYPE);
    value = v.bytes;
    return true;
}

namespace {

// Edits the store that updateStore has loaded under the lock. It holds references to that store
// and to the key's path, so it must not outlive the edit call. The key is looked up in each method
// because adding keys can move them.
class ValueEditor : public RegistryValueEditor {
public:
    ValueEditor(Store& store, const QByteArray& path) : store_(store), path_(path) {}
    bool exists(const QByteArray& name) const override {
        const KeyData* k = store_.find(path_);
        return k && k->find(name);
    }
    bool read(const QByteArray& name, RegValue& value) const override {
        const KeyData* k = store_.find(path_);
        const ValueData* v = k ? k->find(name) : nullptr;
        if (!v) return false;
        value = v->value;
        return true;
    }
    void write(const QByteArray& name, const RegValue& value) override {
        // A key another process deleted meanwhile comes back, as a value
        // written to it must not vanish.
        KeyData& k = store_.make(path_);
        auto it = k.byName.constFind(caseFoldName(name));
        if (it != k.byName.cend()) {
            RegValue& old = k.values[*it].value;
            // Writing an equal value leaves changed unset, which spares replacing the file. A
            // differing type counts as a change even with the same bytes.
            if (old.type == value.type && old.bytes == value.bytes && old.integer == value.integer) return;
            old = value;
        } else {
            k.values.append(ValueData{name, value});
            k.byName.insert(caseFoldName(name), k.values.size() - 1);
        }
        changed = true;
    }
    bool remove(const QByteArray& name) override {
        KeyData* k = store_.find(path_);
        if (!k) return false;
        const QByteArray folded = caseFoldName(name);
        auto it = k->byName.constFind(folded);
        if (it == k->byName.cend()) return false;
        // The index follows without hashing every name again, so that a
        // batch of deletes stays linear in the size of the key.
        const qsizetype at = *it;
        // With three values at 0, 1 and 2, removing the one at 1 moves the last from 2 to 1 and
        // leaves the first alone; the loop below does the same to the index.
        k->values.removeAt(at);
        k->byName.remove(folded);
        for (qsizetype& i : k->byName)
            if (i > at) --i;
        changed = true;
        return true;
    }
    bool changed = false;

private:
    Store& store_;
    const QByteArray& path_;
};

} // namespace

// Whatever edit does is saved in one replacement under one lock, so others see either the whole
// batch or none of it. When edit returns false nothing is saved.
bool RegistryKey::editValues(const std::function<bool(RegistryValueEditor&)>& edit) {
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    if (usersRoot() || path_.isEmpty()) return fail(ERROR_ACCESS_DENIED);
    const bool own = root_ != RegRoot::Users || file_ == registryFile(RegRoot::CurrentUser);
    return updateStore(file_, own, [&](Store& s, bool* changed) {
        ValueEditor editor(s, path_);
        if (!edit(editor)) return false;
        *changed = editor.changed;
        return true;
    });
}

bool RegistryKey::writeValue(const QByteArray& name, const RegValue& value) {
    return editValues([&](RegistryValueEditor& values) {
        values.write(name, value);
        return true;
    });
}

bool RegistryKey::writeString(const QByteArray& name, const QByteArray& value) {
    RegValue v;
    v.type = RegType::String;
    v.bytes = value;
    return writeValue(name, v);
}

bool RegistryKey::writeInteger(const QByteArray& name, std::int64_t value) {
    RegValue v;
    v.type = RegType::Integer;
    v.integer = value;
    return writeValue(name, v);
}

bool RegistryKey::writeBinary(const QByteArray& name, const QByteArray& value) {
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = value;
    return writeValue(name, v);
}

bool RegistryKey::deleteValue(const QByteArray& name) {
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    if (usersRoot() || path_.isEmpty()) return fail(ERROR_FILE_NOT_FOUND);
    {
        // A look without the lock reports a missing key or value before the store is locked or its
        // folder made.
        std::shared_ptr<const Store> s;
        if (!loadStore(file_, s)) return false;
        const KeyData* k = s->find(path_);
        if (!k || !k->find(name)) return fail(ERROR_FILE_NOT_FOUND);
    }
    bool found = false;
    if (!editValues([&](RegistryValueEditor& values) {
            found = values.remove(name);
            return true;
        }))
        return false;
    // Another process may have deleted the value between the look and the locked edit; that too is
    // reported as not found.
    return found ? true : fail(ERROR_FILE_NOT_FOUND);
}

bool RegistryKey::valueNames(QList<QByteArray>& names) const {
    names.clear();
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    // Success with an empty list, unlike readValue, which reports an error here.
    if (usersRoot() || path_.isEmpty()) return true;
    std::shared_ptr<const Store> s;
    if (!loadStore(file_, s)) return false;
    const KeyData* k = s->find(path_);
    if (!k) return fail(ERROR_KEY_DELETED);
    for (const ValueData& v : k->values)
        names.append(v.name);
    return true;
}

bool RegistryKey::subKeyNames(QList<QByteArray>& names) const {
    names.clear();
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    if (usersRoot()) {
        names = listUserHives();
        return true;
    }
    std::shared_ptr<const Store> s;
    if (!loadStore(file_, s)) return false;
    // The closing backslash keeps neighbours out: below "A", the key "A\B" is listed as "B",
    // "A\B\C" is dropped because its rest holds another backslash, and "AB" does not match. For a
    // hive itself the prefix is empty, which gives its top-level keys.
    const QByteArray prefix = path_.isEmpty() ? QByteArray() : caseFoldName(path_) + '\\';
    for (const KeyData& k : s->keys) {
        const QByteArray folded = caseFoldName(k.path);
        if (!folded.startsWith(prefix)) continue;
        const QByteArray rest = k.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains('\\')) names.append(rest);
    }
    return true;
}

bool RegistryKey::deleteSubKey(const QByteArray& name) {
    if (!open_) return fail(ERROR_INVALID_HANDLE);
    if (usersRoot()) return fail(ERROR_ACCESS_DENIED);
    const QByteArray sub = normalisePath(name);
    if (sub.isEmpty()) return fail(ERROR_INVALID_PARAMETER);
    // Everything below the key goes with it, since the keys under a deleted parent could no longer
    // be reached by listing.
    const QByteArray target = caseFoldName(path_.isEmpty() ? sub : path_ + '\\' + sub);
    bool found = false;
    if (!updateStore(file_, false, [&](Store& s, bool* changed) {
            // Runs backwards, so a removal moves only entries already visited.
            for (qsizetype i = s.keys.size() - 1; i >= 0; --i) {
                const QByteArray folded = caseFoldName(s.keys.at(i).path);
                // Comparing with the backslash added spares "A\BC" when "A\B" is deleted.
                if (folded == target || folded.startsWith(target + '\\')) {
                    s.keys.removeAt(i);
                    found = true;
                }
            }
            if (found) {
                // Done once after the loop; until then byPath holds old positions, so the loop
                // compares the paths themselves and does not use find.
                s.reindex();
                *changed = true;
            }
            return true;
        }))
        return false;
    return found ? true : fail(ERROR_FILE_NOT_FOUND);
}

} // namespace platform
