#pragma once
// Emulation of the Windows private-profile API (GetPrivateProfileStringA and
// WritePrivateProfileStringA) over plain INI files, for TKrIniFile. The stored
// profile record reads back through these rules (its reader checks the record
// length), so they are fixed here and tested:
//
// Files
//  - Files are byte strings: names and values are never re-encoded.
//  - Lines end with LF or CR LF when read; every line is written with CR LF.
//    A UTF-8 byte order mark at the start is skipped when reading and kept.
//  - Blanks and tabs at the start of a line are ignored for classifying it.
//  - "[" ... "]" starts a section; its name is the text up to the first "]",
//    trimmed of blanks and tabs; the rest of the line is ignored. A "[" line
//    without "]" is no header, just a line of the current section.
//  - A line starting with ";" is a comment. Any other line holding "=" is a
//    key: the name is the text before the first "=", the value the text after
//    it. Lines before the first section, comments and lines without "=" are
//    kept when the file is rewritten but are never keys.
// Lookups
//  - Sections and keys compare without regard to case (caseFoldName), after
//    trimming blanks and tabs. With repeated sections or keys the first one
//    counts, for reading and for writing.
//  - A value read is trimmed of blanks and tabs at both ends, then one pair
//    of enclosing quotes (" or ') is removed (unquoteIniValue). So that every
//    value reads back as written, a value that starts or ends with a blank,
//    a tab, another control character or a quote is written inside one more
//    pair of double quotes (quoteIniValue); the in-memory INI class follows
//    the same rule.
//  - Line breaks cannot stand in a line, so a value written with CR, LF or
//    NUL stores them as NUL "r", NUL "n" and NUL "0"; reading turns these
//    pairs back (any other NUL is read as it stands). Every other byte is
//    written as it is, so values are byte-transparent.
// Writes
//  - Every write reads the current file, changes it and replaces it through
//    DurableFile, under an exclusive flock of the file (FileUpdateLock), so
//    writers in several processes and threads never lose each other's keys.
//    Several changes made in one editPrivateProfile reach the file in one
//    replacement: all of them or none.
//  - A changed key keeps its line; a new key goes after the last non-empty
//    line of its section; a new section goes at the end of the file.
//  - Deleting a key removes every line of it in its section; erasing a
//    section removes every section of that name with all its lines.
//  - Section names holding "]", key names holding "=" or starting with ";" or
//    "[", empty key names, and names holding CR, LF or NUL cannot be read
//    back as written and are refused (ERROR_INVALID_PARAMETER).
//  - A file that exists but cannot be read is never written; a FIFO, socket
//    or device at the path fails at once (ERROR_ACCESS_DENIED), unopened.
//  - New files are created 0600; replaced files keep their mode.
// Reads use a per-process cache of the parsed file, keyed by device, inode,
// size and modification and change times; every write replaces the inode.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace platform {

// The stored form of a value and the way back (see the rules above).
QByteArray quoteIniValue(const QByteArray& value);
QByteArray unquoteIniValue(const QByteArray& stored);

// As GetPrivateProfileStringA with a buffer of bufferSize bytes:
//  - section and key given: the value (or def with trailing blanks removed),
//    cut to bufferSize - 1 bytes; returns its length.
//  - key null: the section's key names, each followed by NUL; section null:
//    the section names likewise. When they do not fit, the list is cut and
//    bufferSize - 2 is returned.
// A missing file reads as empty (last error ERROR_FILE_NOT_FOUND). A file
// that exists but cannot be read returns -1 with the last error set, and out
// receives def (or an empty list).
qsizetype getPrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray& def,
                                  QByteArray& out, qsizetype bufferSize, const QString& fileName);

// As WritePrivateProfileStringA: value null deletes the key, key null erases
// the section, section null (with key and value null) only flushes. False
// with the last error set when nothing could be written; the file is then
// unchanged.
bool writePrivateProfileString(const QByteArray* section, const QByteArray* key, const QByteArray* value,
                               const QString& fileName);

struct ParsedIniFile;

// The changes of one editPrivateProfile. Reads see the file as it is under
// the lock with the changes made so far. Names follow the rules above.
class PrivateProfileEditor {
public:
    // The value as a read gives it (not cut to any buffer); false when missing.
    bool read(const QByteArray& section, const QByteArray& key, QByteArray& value) const;
    bool exists(const QByteArray& section, const QByteArray& key) const;
    QList<QByteArray> sectionNames() const;
    QList<QByteArray> keyNames(const QByteArray& section) const;
    // As writePrivateProfileString; false (ERROR_INVALID_PARAMETER) for names
    // that cannot be read back, and nothing changes then.
    bool write(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    bool remove(const QByteArray& section, const QByteArray& key);
    bool eraseSection(const QByteArray& section);

private:
    friend bool editPrivateProfile(const QString&, const std::function<bool(PrivateProfileEditor&)>&);
    explicit PrivateProfileEditor(ParsedIniFile& ini);
    ParsedIniFile& ini_;
    bool changed_ = false;
};

// Runs edit on the file under its exclusive lock and replaces the file once
// with the result, so that a kill leaves all of the changes or none. When
// edit returns false (with the last error set) nothing is written. A missing
// file is created only when edit changes something; edit may then run a
// second time, on the file as it is once created and locked. False with the
// last error set when the file could not be read or written.
bool editPrivateProfile(const QString& fileName, const std::function<bool(PrivateProfileEditor&)>& edit);

// Drops the parsed-file cache (tests and benchmarks).
void clearProfileCache();

} // namespace platform
