/*
 * Reads and edits INI files in the manner of the Windows private profile functions. A file is
 * split into lines, which hold the content, and an index of folded section and key names points
 * into them. Reads go through loadParsed, which shares finished parses in a cache guarded by
 * gCacheMutex. Writes go through editPrivateProfile, which locks the file, parses it afresh, runs
 * the edit, replaces the file and caches the new parse. Lines an edit leaves alone keep their
 * text, but all are written back ending in CRLF.
 */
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

// Such a byte at either end of a value could be lost on reading, where blanks are trimmed and
// outer quotes stripped. The unsigned cast keeps bytes from 0x80 up from counting as control
// characters where char is signed.
bool needsQuotes(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'';
}

// A value must stay on one line, so CR, LF and NUL become a NUL followed by r, n or 0. The three
// bytes a, LF, b are stored as four: a, NUL, n, b. Escaping NUL as well keeps the decoding
// unambiguous.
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

// Undoes the steps of write in reverse: outer blanks, then one pair of quotes, then the NUL
// escapes. Trimming before unquoting keeps blanks inside the quotes. A NUL before some other byte,
// or at the very end, is kept as it is.
QByteArray decodeValue(const QByteArray& raw) {
    const QByteArray v = unquoteIniValue(trimBlanks(raw));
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

// Covers the half-open line range from header to end, up to the next header or the end of the
// file. The line numbers are absolute, so inserting or removing a line further up must shift them.
struct Section {
    QByteArray name;                   // as written in the file, trimmed
    qsizetype header;                  // line index of "[name]"
    qsizetype end;                     // one past its last line
    QHash<QByteArray, qsizetype> keys; // folded name -> first line
    QList<QByteArray> keyNames;        // first spelling of each key, in order
};

// valueStart is set only for a key and counts in the untrimmed line: in Name = x the equals sign
// is at 5, so the name is Name and valueStart is 6. A [ without a closing ] makes the line Other
// even if it holds an equals sign.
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

} // namespace

// Apart from bom and lines, the members are an index over lines and must change with them. The
// index finds only the first section of a name and the first line of a key in it; later repeats
// stay in lines and are written back.
struct ParsedIniFile {
    bool bom = false;
    QList<QByteArray> lines;
    QList<Section> sections;
    QHash<QByteArray, qsizetype> firstSection; // folded name -> index into sections
    QList<QByteArray> sectionNames;            // distinct, first spelling, in order

    void parse(const QByteArray& content);
    void index();
    // Line changes that keep the index right without rebuilding it, so that
    // a batch of many changes stays linear in the size of the file.
    void insertLine(qsizetype at, const QByteArray& line);
    void removeLine(qsizetype at);
    const Section* find(const QByteArray& name) const {
        auto it = firstSection.constFind(caseFoldName(trimBlanks(name)));
        return it == firstSection.cend() ? nullptr : &sections.at(*it);
    }
    QByteArray serialize() const;
};

// A file that ends in a newline gives no extra empty line, and a last line without one still
// counts. One CR at the end of a line is dropped, so LF and CRLF files give the same lines.
void ParsedIniFile::parse(const QByteArray& content) {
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

// Rebuilds the index from lines alone. A new section runs to the end of the file until the next
// header cuts it short. Keys before the first header belong to no section and are passed over.
void ParsedIniFile::index() {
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

// Sections lie side by side, so a line inserted at the end of one becomes its last line: with
// ranges 0 to 3 and 3 to 6, inserting at 3 gives 0 to 4 and 4 to 7. The caller adds the new line's
// key afterwards, or it would be shifted too.
void ParsedIniFile::insertLine(qsizetype at, const QByteArray& line) {
    lines.insert(at, line);
    for (Section& s : sections) {
        if (s.header >= at) ++s.header;
        if (s.end >= at) ++s.end;
        if (s.end > at)
            for (qsizetype& k : s.keys)
                if (k >= at) ++k;
    }
}

// Meant for lines inside a section, not for headers. A key entry that points at the removed line
// is not dropped and would then name the following line, so the caller takes it out of keys first.
void ParsedIniFile::removeLine(qsizetype at) {
    lines.removeAt(at);
    for (Section& s : sections) {
        if (s.header > at) --s.header;
        if (s.end > at) {
            --s.end;
            for (qsizetype& k : s.keys)
                if (k > at) --k;
        }
    }
}

QByteArray ParsedIniFile::serialize() const {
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

namespace {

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
    std::shared_ptr<const ParsedIniFile> parsed;
};

std::mutex gCacheMutex;
// Takes no lock itself; callers hold gCacheMutex for as long as they use the map or an iterator
// into it.
QHash<QByteArray, CacheEntry>& cache() {
    static QHash<QByteArray, CacheEntry> c;
    return c;
}

void remember(const QByteArray& path, const CacheKey& key, std::shared_ptr<const ParsedIniFile> parsed) {
    std::lock_guard<std::mutex> g(gCacheMutex);
    auto& c = cache();
    // When 32 paths are held, a new one empties the whole map first; a newer version of a known
    // path just replaces its entry.
    if (c.size() >= 32 && !c.contains(path)) c.clear();
    c.insert(path, CacheEntry{key, std::move(parsed)});
}

enum class LoadResult { Ok, Missing, Failed };

LoadResult loadParsed(const QString& fileName, std::shared_ptr<const ParsedIniFile>& parsed) {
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
    if (!S_ISREG(st.st_mode)) { // a folder, or a FIFO or device that would block or never end
        setLastError(ERROR_ACCESS_DENIED);
        return LoadResult::Failed;
    }
    {
        // The lock covers only the lookup, so reading and parsing a file does not hold up other
        // threads. Two threads may parse the same file at once; the later remember then wins.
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
    auto p = std::make_shared<ParsedIniFile>();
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

// A null section lists the section names, a null key the key names of one section. bufferSize
// includes room for a closing NUL. The result is a length, or -1 when loading fails for a reason
// other than a missing file, which gives the default or an empty list.
qsizetype getPrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray& def,
                                  QByteArray& out, qsizetype bufferSize, const QString& fileName) {
    out.clear();
    if (bufferSize <= 0) return 0;
    std::shared_ptr<const ParsedIniFile> parsed;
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
        // A value that is too long is cut without an error: abcdef with bufferSize 5 gives abcd
        // and 4.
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
    // The 1 is for the final NUL that ends the list. The names a and bc take 5 bytes with their
    // own NULs and fit from bufferSize 6 up; with 5, out gets a, NUL, b and a NUL, and 3 is
    // returned.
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

// Wraps a value only when its first or last byte needs it. Quotes inside need no escape, because
// unquoteIniValue strips one outer pair and nothing more, so a value that has its own quotes gets
// a second pair and comes back whole.
QByteArray quoteIniValue(const QByteArray& value) {
    if (value.isEmpty() || (!needsQuotes(value.front()) && !needsQuotes(value.back()))) return value;
    return '"' + value + '"';
}

QByteArray unquoteIniValue(const QByteArray& stored) {
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front())
        return stored.mid(1, stored.size() - 2);
    return stored;
}

namespace {

bool validSectionName(const QByteArray& trimmed) {
    return validName(trimmed) && !trimmed.contains(']');
}

// Refuses what classify would not read back as the same key: an equals sign ends the name, a
// leading ; makes a comment and a leading [ a header. The name must be trimmed already.
bool validKeyName(const QByteArray& trimmed) {
    return !trimmed.isEmpty() && validName(trimmed) && !trimmed.contains('=') && !trimmed.startsWith(';') &&
           !trimmed.startsWith('[');
}

bool refuse() {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace

PrivateProfileEditor::PrivateProfileEditor(ParsedIniFile& ini) : ini_(ini) {}

bool PrivateProfileEditor::read(const QByteArray& section, const QByteArray& key, QByteArray& value) const {
    const Section* s = ini_.find(section);
    if (!s) return false;
    auto it = s->keys.constFind(caseFoldName(trimBlanks(key)));
    if (it == s->keys.cend()) return false;
    QByteArray name;
    qsizetype valueStart = 0;
    const QByteArray& line = ini_.lines.at(*it);
    classify(line, &name, &valueStart);
    value = decodeValue(line.mid(valueStart));
    return true;
}

bool PrivateProfileEditor::exists(const QByteArray& section, const QByteArray& key) const {
    const Section* s = ini_.find(section);
    return s && s->keys.contains(caseFoldName(trimBlanks(key)));
}

QList<QByteArray> PrivateProfileEditor::sectionNames() const {
    return ini_.sectionNames;
}

QList<QByteArray> PrivateProfileEditor::keyNames(const QByteArray& section) const {
    const Section* s = ini_.find(section);
    return s ? s->keyNames : QList<QByteArray>();
}

bool PrivateProfileEditor::write(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    const QByteArray secName = trimBlanks(section);
    const QByteArray keyName = trimBlanks(key);
    if (!validSectionName(secName) || !validKeyName(keyName)) return refuse();
    const QByteArray line = keyName + '=' + quoteIniValue(encodeValue(value));
    const QByteArray folded = caseFoldName(keyName);
    auto sec = ini_.firstSection.constFind(caseFoldName(secName));
    if (sec != ini_.firstSection.cend()) {
        Section& s = ini_.sections[*sec];
        auto it = s.keys.constFind(folded);
        if (it != s.keys.cend()) {
            // An identical line leaves changed_ alone, so editPrivateProfile can skip rewriting
            // the file.
            if (ini_.lines.at(*it) == line) return true;
            ini_.lines[*it] = line;
        } else {
            // After the section's last non-empty line; every key of the
            // section lies before it, so the new one is its last key.
            qsizetype at = s.end;
            while (at - 1 > s.header && trimBlanks(ini_.lines.at(at - 1)).isEmpty())
                --at;
            // With the header at 4, a key at 5, blank lines at 6 and 7 and end 8, the new line
            // goes in at 6 and end becomes 9, so the blank lines still separate the sections.
            ini_.insertLine(at, line);
            s.keys.insert(folded, at);
            s.keyNames.append(keyName);
        }
    } else {
        // A new section goes at the very end of the file: its header takes the next line index and
        // its key the one after, so no existing entry needs shifting.
        const qsizetype header = ini_.lines.size();
        ini_.lines.append('[' + secName + ']');
        ini_.lines.append(line);
        Section s;
        s.name = secName;
        s.header = header;
        s.end = header + 2;
        s.keys.insert(folded, header + 1);
        s.keyNames.append(keyName);
        ini_.sections.append(s);
        ini_.firstSection.insert(caseFoldName(secName), ini_.sections.size() - 1);
        ini_.sectionNames.append(secName);
    }
    changed_ = true;
    return true;
}

// Removing what is not there succeeds without marking a change. Only the first section of the name
// is searched, but repeats of the key within it go too, or the next one would take effect on the
// following parse.
bool PrivateProfileEditor::remove(const QByteArray& section, const QByteArray& key) {
    const QByteArray secName = trimBlanks(section);
    const QByteArray keyName = trimBlanks(key);
    if (!validSectionName(secName) || !validKeyName(keyName)) return refuse();
    auto sec = ini_.firstSection.constFind(caseFoldName(secName));
    if (sec == ini_.firstSection.cend()) return true;
    Section& s = ini_.sections[*sec];
    const QByteArray folded = caseFoldName(keyName);
    if (!s.keys.contains(folded)) return true;
    s.keys.remove(folded); // every line of the key goes
    // Backwards, so that a removal shifts only lines already visited.
    for (qsizetype i = s.end - 1; i > s.header; --i) {
        QByteArray name;
        qsizetype valueStart = 0;
        if (classify(ini_.lines.at(i), &name, &valueStart) == LineKind::Key && caseFoldName(name) == folded)
            ini_.removeLine(i);
    }
    s.keyNames.removeIf([&](const QByteArray& n) { return caseFoldName(n) == folded; });
    changed_ = true;
    return true;
}

// Takes out every section of that name, not just the first. Going from the last to the first keeps
// the line ranges of those still to come valid while lines shrinks; the index is rebuilt once at
// the end.
bool PrivateProfileEditor::eraseSection(const QByteArray& section) {
    const QByteArray secName = trimBlanks(section);
    if (!validSectionName(secName)) return refuse();
    const QByteArray folded = caseFoldName(secName);
    bool found = false;
    for (qsizetype i = ini_.sections.size() - 1; i >= 0; --i) {
        const Section& s = ini_.sections.at(i);
        if (caseFoldName(s.name) != folded) continue;
        ini_.lines.remove(s.header, s.end - s.header);
        found = true;
    }
    if (found) {
        ini_.index();
        changed_ = true;
    }
    return true;
}

// edit may run twice, so it must depend only on the editor it is given. For a missing file it
// first runs on an empty parse without a lock, and that result is thrown away. When edit returns
// false nothing is written, and the last error is whatever it left.
bool editPrivateProfile(const QString& fileName, const std::function<bool(PrivateProfileEditor&)>& edit) {
    // A missing file is only created when the edit has something to store;
    // the edit then runs again on the file as it is under the lock.
    for (bool create = false;; create = true) {
        FileUpdateLock lock;
        ParsedIniFile ini;
        if (lock.lock(fileName, create)) {
            QByteArray content;
            if (!lock.readAll(content)) return false;
            ini.parse(content);
        } else {
            const std::uint32_t err = lastError();
            if (create || (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)) return false;
            ini.parse(QByteArray());
        }
        PrivateProfileEditor editor(ini);
        if (!edit(editor)) return false;
        if (!editor.changed_) {
            setLastError(ERROR_SUCCESS);
            return true;
        }
        if (!lock.isLocked()) continue;
        struct stat written {};
        if (!writeFileDurably(fileName, ini.serialize(), 0600, &written)) return false;
        // Caching the parse under the status of the file just written lets the next read skip the
        // disk. The content must be serialized before this, as ini is moved from here.
        remember(encodeFileName(fileName), keyOf(written),
                 std::make_shared<const ParsedIniFile>(std::move(ini)));
        setLastError(ERROR_SUCCESS);
        return true;
    }
}

// A null key erases the section whatever value is, and a null value removes the key. With a null
// section both others must be null too: that is the flush form of the call.
bool writePrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray* value,
                               const QString& fileName) {
    if (!section) {
        if (key || value) return refuse();
        setLastError(ERROR_SUCCESS); // nothing is held back, so a flush has nothing to do
        return true;
    }
    const QByteArray secName = trimBlanks(*section);
    if (!validSectionName(secName)) return refuse();
    const QByteArray keyName = key ? trimBlanks(*key) : QByteArray();
    if (key && !validKeyName(keyName)) return refuse();
    if (!(key && value)) {
        // Deleting what is not there needs no lock and no rewrite; the store
        // deletes continuation keys after every write, so this is common.
        std::shared_ptr<const ParsedIniFile> current;
        // Only a shortcut: if it finds something to delete, or cannot load the file, the edit
        // below decides again on the content read under the lock.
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
    return editPrivateProfile(fileName, [&](PrivateProfileEditor& e) {
        if (!key) return e.eraseSection(secName);
        if (!value) return e.remove(secName, keyName);
        return e.write(secName, keyName, *value);
    });
}

} // namespace platform
