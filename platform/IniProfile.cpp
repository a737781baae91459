#include "platform/IniProfile.h"

#include "platform/CaseFold.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QHash>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
constexpr std::uint32_t kErrorMoreData = 234; // ERROR_MORE_DATA

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QByteArray encodeValue(const QByteArray& v) {
    if (!v.contains('\r') && !v.contains('\n') && !v.contains('\0')) return v;
    QByteArray r;
    r.reserve(v.size() + 8);
    for (char c : v) {
        if (c == '\r')
            r.append('\0').append('r');
        else if (c == '\n')
            r.append('\0').append('n');
        else if (c == '\0')
            r.append('\0').append('0');
        else
            r.append(c);
    }
    return r;
}

QByteArray decodeValue(const QByteArray& raw) {
    QByteArray v = trimBlanks(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    if (!v.contains('\0')) return v;
    QByteArray r;
    r.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char c = v.at(i);
        if (c == '\0' && i + 1 < v.size()) {
            const char n = v.at(i + 1);
            if (n == 'r' || n == 'n' || n == '0') {
                r.append(n == 'r' ? '\r' : n == 'n' ? '\n' : '\0');
                ++i;
                continue;
            }
        }
        r.append(c);
    }
    return r;
}

enum class LineKind { Other, Header, Comment, Key };

struct Section {
    QByteArray name;                   // as written in the file, trimmed
    qsizetype header;                  // line index of "[name]"
    qsizetype end;                     // one past its last line
    QHash<QByteArray, qsizetype> keys; // folded name -> first line
    QList<QByteArray> keyNames;        // first spelling of each key, in order
};

struct ParsedIni {
    bool bom = false;
    QList<QByteArray> lines;
    QList<Section> sections;
    QHash<QByteArray, qsizetype> firstSection; // folded name -> index into sections
    QList<QByteArray> sectionNames;            // distinct, first spelling, in order

    void parse(const QByteArray& content);
    void index();
    const Section* find(const QByteArray& name) const {
        auto it = firstSection.constFind(caseFoldName(trimBlanks(name)));
        return it == firstSection.cend() ? nullptr : &sections.at(*it);
    }
    QByteArray serialize() const;
};

LineKind classify(const QByteArray& line, QByteArray* name, qsizetype* valueStart) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    if (i < line.size() && line.at(i) == '[') {
        const qsizetype close = line.indexOf(']', i + 1);
        if (close >= 0) {
            *name = trimBlanks(line.mid(i + 1, close - i - 1));
            return LineKind::Header;
        }
        return LineKind::Other;
    }
    if (i < line.size() && line.at(i) == ';') return LineKind::Comment;
    const qsizetype eq = line.indexOf('=', i);
    if (eq < 0) return LineKind::Other;
    *name = trimBlanks(line.mid(i, eq - i));
    if (name->isEmpty()) return LineKind::Other;
    *valueStart = eq + 1;
    return LineKind::Key;
}

void ParsedIni::parse(const QByteArray& content) {
    lines.clear();
    qsizetype pos = 0;
    bom = content.startsWith(kBom);
    if (bom) pos = kBom.size();
    while (pos < content.size()) {
        qsizetype nl = content.indexOf('\n', pos);
        qsizetype next;
        if (nl < 0) {
            nl = content.size();
            next = nl;
        } else {
            next = nl + 1;
        }
        qsizetype end = nl;
        if (end > pos && content.at(end - 1) == '\r') --end;
        lines.append(content.mid(pos, end - pos));
        pos = next;
    }
    index();
}

void ParsedIni::index() {
    sections.clear();
    firstSection.clear();
    sectionNames.clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        qsizetype valueStart = 0;
        switch (classify(lines.at(i), &name, &valueStart)) {
        case LineKind::Header: {
            if (!sections.isEmpty()) sections.last().end = i;
            Section s;
            s.name = name;
            s.header = i;
            s.end = lines.size();
            sections.append(s);
            const QByteArray folded = caseFoldName(name);
            if (!firstSection.contains(folded)) {
                firstSection.insert(folded, sections.size() - 1);
                sectionNames.append(name);
            }
            break;
        }
        case LineKind::Key:
            if (!sections.isEmpty()) {
                Section& s = sections.last();
                const QByteArray folded = caseFoldName(name);
                if (!s.keys.contains(folded)) {
                    s.keys.insert(folded, i);
                    s.keyNames.append(name);
                }
            }
            break;
        default:
            break;
        }
    }
}

QByteArray ParsedIni::serialize() const {
    qsizetype total = bom ? kBom.size() : 0;
    for (const QByteArray& l : lines)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    if (bom) out += kBom;
    for (const QByteArray& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// ---- cache of parsed files ----

struct CacheKey {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    bool operator==(const CacheKey& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// Every replacement gets a new inode and a fine-grained modification time
// (DurableFile), so this identifies one version of a file.
CacheKey keyOf(const struct stat& st) {
    return CacheKey{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct CacheEntry {
    CacheKey key;
    std::shared_ptr<const ParsedIni> parsed;
};

std::mutex gCacheMutex;
QHash<QByteArray, CacheEntry>& cache() {
    static QHash<QByteArray, CacheEntry> c;
    return c;
}

void remember(const QByteArray& path, const CacheKey& key, std::shared_ptr<const ParsedIni> parsed) {
    std::lock_guard<std::mutex> g(gCacheMutex);
    auto& c = cache();
    if (c.size() >= 32 && !c.contains(path)) c.clear();
    c.insert(path, CacheEntry{key, std::move(parsed)});
}

enum class LoadResult { Ok, Missing, Failed };

LoadResult loadParsed(const QString& fileName, std::shared_ptr<const ParsedIni>& parsed) {
    const QByteArray path = encodeFileName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            setLastError(ERROR_FILE_NOT_FOUND);
            return LoadResult::Missing;
        }
        setLastErrorFromErrno();
        return LoadResult::Failed;
    }
    if (S_ISDIR(st.st_mode)) {
        setLastError(ERROR_ACCESS_DENIED);
        return LoadResult::Failed;
    }
    {
        std::lock_guard<std::mutex> g(gCacheMutex);
        auto it = cache().constFind(path);
        if (it != cache().cend() && it->key == keyOf(st)) {
            parsed = it->parsed;
            return LoadResult::Ok;
        }
    }
    QByteArray content;
    struct stat held {};
    switch (readWholeFile(path, content, held)) {
    case ReadResult::Missing:
        setLastError(ERROR_FILE_NOT_FOUND);
        return LoadResult::Missing;
    case ReadResult::Failed:
        return LoadResult::Failed;
    case ReadResult::Ok:
        break;
    }
    auto p = std::make_shared<ParsedIni>();
    p->parse(content);
    parsed = p;
    // A file changed while it was read gets a new key and is read again later.
    if (held.st_size == content.size()) remember(path, keyOf(held), parsed);
    return LoadResult::Ok;
}

bool validName(const QByteArray& n) {
    return !n.contains('\r') && !n.contains('\n') && !n.contains('\0');
}

} // namespace

void clearProfileCache() {
    std::lock_guard<std::mutex> g(gCacheMutex);
    cache().clear();
}

qsizetype getPrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray& def,
                                  QByteArray& out, qsizetype bufferSize, const QString& fileName) {
    out.clear();
    if (bufferSize <= 0) return 0;
    std::shared_ptr<const ParsedIni> parsed;
    const LoadResult lr = loadParsed(fileName, parsed);
    const std::uint32_t loadError = lastError();

    const bool listing = !section || !key;
    if (!listing) {
        QByteArray v;
        bool found = false;
        if (lr == LoadResult::Ok) {
            if (const Section* s = parsed->find(*section)) {
                auto it = s->keys.constFind(caseFoldName(trimBlanks(*key)));
                if (it != s->keys.cend()) {
                    QByteArray name;
                    qsizetype valueStart = 0;
                    const QByteArray& line = parsed->lines.at(*it);
                    classify(line, &name, &valueStart);
                    v = decodeValue(line.mid(valueStart));
                    found = true;
                }
            }
        }
        if (!found) {
            v = def;
            while (!v.isEmpty() && v.back() == ' ')
                v.chop(1);
        }
        if (v.size() > bufferSize - 1) v.truncate(bufferSize - 1);
        out = v;
        if (lr == LoadResult::Failed) {
            setLastError(loadError);
            return -1;
        }
        setLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        return out.size();
    }

    QByteArray full;
    if (lr == LoadResult::Ok) {
        const QList<QByteArray>* names = nullptr;
        if (!section)
            names = &parsed->sectionNames;
        else if (const Section* s = parsed->find(*section))
            names = &s->keyNames;
        if (names) {
            for (const QByteArray& n : *names) {
                full += n;
                full += '\0';
            }
        }
    }
    if (lr == LoadResult::Failed) {
        setLastError(loadError);
        return -1;
    }
    if (full.size() + 1 <= bufferSize) {
        out = full;
        setLastError(ERROR_SUCCESS);
        return out.size();
    }
    // Does not fit: cut, end with the double NUL, and tell by bufferSize - 2.
    if (bufferSize < 2) return 0;
    out = full.left(bufferSize - 2);
    out += '\0';
    setLastError(kErrorMoreData);
    return bufferSize - 2;
}

bool writePrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray* value,
                               const QString& fileName) {
    if (!section) {
        if (key || value) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        setLastError(ERROR_SUCCESS); // nothing is held back, so a flush has nothing to do
        return true;
    }
    const QByteArray secName = trimBlanks(*section);
    if (!validName(secName) || secName.contains(']')) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QByteArray keyName;
    if (key) {
        keyName = trimBlanks(*key);
        if (keyName.isEmpty() || !validName(keyName) || keyName.contains('=') || keyName.startsWith(';') ||
            keyName.startsWith('[')) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    const bool storing = key && value;
    if (!storing) {
        // Deleting what is not there needs no lock and no rewrite; the store
        // deletes continuation keys after every write, so this is common.
        std::shared_ptr<const ParsedIni> current;
        const LoadResult lr = loadParsed(fileName, current);
        if (lr == LoadResult::Missing) {
            setLastError(ERROR_SUCCESS);
            return true;
        }
        if (lr == LoadResult::Ok) {
            const Section* s = current->find(secName);
            if (!s || (key && !s->keys.contains(caseFoldName(keyName)))) {
                setLastError(ERROR_SUCCESS);
                return true;
            }
        }
    }

    FileUpdateLock lock;
    if (!lock.lock(fileName, storing)) {
        if (!storing && lastError() == ERROR_FILE_NOT_FOUND) {
            setLastError(ERROR_SUCCESS); // nothing to delete
            return true;
        }
        return false;
    }
    QByteArray content;
    if (!lock.readAll(content)) return false;
    ParsedIni ini;
    ini.parse(content);

    bool changed = false;
    if (!key) {
        const QByteArray folded = caseFoldName(secName);
        for (qsizetype i = ini.sections.size() - 1; i >= 0; --i) {
            const Section& s = ini.sections.at(i);
            if (caseFoldName(s.name) != folded) continue;
            ini.lines.remove(s.header, s.end - s.header);
            changed = true;
        }
    } else if (!value) {
        if (const Section* s = ini.find(secName)) {
            const QByteArray folded = caseFoldName(keyName);
            for (qsizetype i = s->end - 1; i > s->header; --i) {
                QByteArray name;
                qsizetype valueStart = 0;
                if (classify(ini.lines.at(i), &name, &valueStart) == LineKind::Key &&
                    caseFoldName(name) == folded) {
                    ini.lines.removeAt(i);
                    changed = true;
                }
            }
        }
    } else {
        const QByteArray line = keyName + '=' + encodeValue(*value);
        if (const Section* s = ini.find(secName)) {
            auto it = s->keys.constFind(caseFoldName(keyName));
            if (it != s->keys.cend()) {
                ini.lines[*it] = line;
            } else {
                qsizetype at = s->end;
                while (at - 1 > s->header && trimBlanks(ini.lines.at(at - 1)).isEmpty())
                    --at;
                ini.lines.insert(at, line);
            }
        } else {
            ini.lines.append('[' + secName + ']');
            ini.lines.append(line);
        }
        changed = true;
    }
    if (!changed) {
        setLastError(ERROR_SUCCESS);
        return true;
    }
    struct stat written {};
    if (!writeFileDurably(fileName, ini.serialize(), 0600, &written)) return false;
    ini.index();
    remember(encodeFileName(fileName), keyOf(written), std::make_shared<const ParsedIni>(std::move(ini)));
    setLastError(ERROR_SUCCESS);
    return true;
}

} // namespace platform
