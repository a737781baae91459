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
//    of enclosing quotes (" or ') is removed.
//  - Line breaks cannot stand in a line, so a value written with CR, LF or
//    NUL stores them as NUL "r", NUL "n" and NUL "0"; reading turns these
//    pairs back (any other NUL is read as it stands). Every other byte is
//    written as it is, so values are byte-transparent apart from the
//    trimming and quote rules.
// Writes
//  - Every write reads the current file, changes it and replaces it through
//    DurableFile, under an exclusive flock of the file (FileUpdateLock), so
//    writers in several processes and threads never lose each other's keys.
//  - A changed key keeps its line; a new key goes after the last non-empty
//    line of its section; a new section goes at the end of the file.
//  - Deleting a key removes every line of it in its section; erasing a
//    section removes every section of that name with all its lines.
//  - Section names holding "]", key names holding "=" or starting with ";" or
//    "[", empty key names, and names holding CR, LF or NUL cannot be read
//    back as written and are refused (ERROR_INVALID_PARAMETER).
//  - A file that exists but cannot be read is never written.
//  - New files are created 0600; replaced files keep their mode.
// Reads use a per-process cache of the parsed file, keyed by device, inode,
// size and modification and change times; every write replaces the inode.
#include <QByteArray>
#include <QString>

namespace platform {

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

// Drops the parsed-file cache (tests and benchmarks).
void clearProfileCache();

} // namespace platform
