/*
 * Converts folder selections between POSIX paths, selection lines, comma text and the two-sided
 * base-folder text. Going out, PathToLineForm escapes the names and joins them with backslashes,
 * BuildLine appends the marks, WriteCommaText quotes and joins the lines, and JoinSelectionText
 * pairs the sides; reading undoes these steps in reverse. Names have to be escaped before marks
 * and separators are added, and decoded after those are taken off, or a character of a name would
 * be read as grammar. Text in the older colon form is looked up on disk instead and comes out as
 * current lines.
 */
#include "kit/FolderSelection.h"

#include "base/KrutilsPaths.h"
#include "platform/Fs.h"

#include <algorithm>

namespace FolderSelection {

namespace {

constexpr QChar Quote = u'"';
constexpr QChar Comma = u',';
constexpr QChar Colon = u':';
constexpr QChar Percent = u'%';
// Undecodable bytes of a file name (platform/FileNames.h) are U+DC80..U+DCFF.
constexpr char16_t RawByteBase = 0xDC00;

// Every character accepted here fits one %XX escape: it is either ASCII or a raw byte in
// U+DC80..U+DCFF. The blank is not reserved, so lines can hold blanks and WriteCommaText has to
// quote them.
bool reservedInName(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F) return true;
    if (u >= 0xDC80 && u <= 0xDCFF) return true;
    switch (u) {
    case u'%':
    case u'\\':
    case u'/':
    case u'*':
    case u'?':
    case u'<':
    case u'>':
    case u'|':
    case u':':
    case u'"':
    case u',':
        return true;
    default:
        return false;
    }
}

// Writes exactly three characters from the low eight bits: "<" is 0x3C, so the halves 3 and 12
// give "%3C".
void appendEscaped(QString& out, unsigned byte) {
    static const char hex[] = "0123456789ABCDEF";
    out += Percent;
    out += QChar(hex[(byte >> 4) & 0xF]);
    out += QChar(hex[byte & 0xF]);
}

// Lower-case digits are accepted although appendEscaped writes upper case. DecodeName uses the
// same -1 for a digit missing at the end of the text.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// WriteCommaText and ReadCommaText must agree on this test: whatever the reader splits at, the
// writer has to quote.
bool blank(QChar c) {
    return c.unicode() <= u' ';
}

} // namespace

// ParseLine strips the marks from the end, so this order is part of the format: path "\a" with
// both marks and the selection "x|y" gives "\a*?<x|y>".
QString BuildLine(const TSelectionLine& Line) {
    QString s = Line.Path;
    if (Line.AllSubfolders) s += AllSubfoldersMark;
    if (Line.ObsoleteFiles) s += ObsoleteFilesMark;
    if (Line.HasFilePart) s += FilePartOpen + Line.FileSelection + FilePartClose;
    return s;
}

// ObsoleteFiles goes into the line in every state that writes one, while FileSelection is used
// only by states 12, 13 and 14. State 10 with path "\a" and no obsolete mark gives "\a*<|>".
bool LineForState(int State, const QString& Path, bool ObsoleteFiles, const QString& FileSelection,
                  QString& Line) {
    TSelectionLine l;
    l.Path = Path;
    l.ObsoleteFiles = ObsoleteFiles;
    switch (State) {
    case 5:
        l.AllSubfolders = true;
        break;
    case 6:
    case 8:
        break;
    case 10:
        l.AllSubfolders = true;
        l.HasFilePart = true;
        l.FileSelection = QString::fromLatin1(NoOwnFiles);
        break;
    case 12:
    case 13:
        l.HasFilePart = true;
        l.FileSelection = FileSelection;
        break;
    case 14:
        l.AllSubfolders = true;
        l.HasFilePart = true;
        l.FileSelection = FileSelection;
        break;
    default:
        Line.clear();
        return false;
    }
    Line = BuildLine(l);
    return true;
}

bool ParseLine(const QString& Line, TSelectionLine& Out, QString* Error) {
    Out = TSelectionLine();
    QString rest = Line;
    bool ok = true;
    // Escaped names hold no raw "<", so the first one starts the file part. In "\a<x>" it is at 2
    // of 5 characters, and the selection is the 5 - 2 - 2 = 1 character after it.
    const qsizetype open = rest.indexOf(FilePartOpen);
    if (open >= 0) {
        Out.HasFilePart = true;
        if (rest.endsWith(FilePartClose) && rest.size() - 1 > open) {
            Out.FileSelection = rest.mid(open + 1, rest.size() - open - 2);
        } else {
            Out.FileSelection = rest.mid(open + 1);
            ok = false;
            if (Error) *Error = QStringLiteral("selection line without closing \">\": %1").arg(Line);
        }
        rest.truncate(open);
    }
    // The marks come off in the reverse of BuildLine's order: "\a*?" loses "?" first, and only
    // then does "*" stand at the end.
    if (rest.endsWith(ObsoleteFilesMark)) {
        rest.chop(1);
        Out.ObsoleteFiles = true;
    }
    if (rest.endsWith(AllSubfoldersMark)) {
        rest.chop(1);
        Out.AllSubfolders = true;
    }
    Out.Path = rest;
    return ok;
}

// Escapes by code unit: "a:b" becomes "a%3Ab", and the undecodable byte U+DCE9 less RawByteBase
// becomes "%E9".
QString EncodeName(const QString& Name) {
    // "-" and "*" alone mean "no files" and "all files" in a folder's file
    // selection text, so names that are exactly those are escaped as well.
    if (Name == QLatin1String("-")) return QStringLiteral("%2D");
    QString out;
    out.reserve(Name.size());
    for (QChar c : Name) {
        const char16_t u = c.unicode();
        if (!reservedInName(c))
            out += c;
        else if (u >= 0xDC80 && u <= 0xDCFF)
            appendEscaped(out, u - RawByteBase);
        else
            appendEscaped(out, u);
    }
    return out;
}

QString DecodeName(const QString& Encoded, bool* Ok) {
    bool ok = true;
    QString out;
    out.reserve(Encoded.size());
    for (qsizetype i = 0; i < Encoded.size(); ++i) {
        const QChar c = Encoded.at(i);
        if (c == Percent) {
            // A missing digit at the end of the text counts as a bad one, so "%4" is kept
            // literally and nothing is read past the end.
            const int h = i + 1 < Encoded.size() ? hexValue(Encoded.at(i + 1)) : -1;
            const int l = i + 2 < Encoded.size() ? hexValue(Encoded.at(i + 2)) : -1;
            if (h >= 0 && l >= 0) {
                const unsigned byte = unsigned(h * 16 + l);
                // Values from 0x80 go back to the raw byte range, so "%E9" becomes U+DCE9 again
                // and not U+00E9.
                out += byte < 0x80 ? QChar(char16_t(byte)) : QChar(char16_t(RawByteBase + byte));
                // Skipping both digits keeps decoding to a single pass: "%2541" gives "%41", not
                // "A".
                i += 2;
                continue;
            }
            ok = false; // kept literally
        }
        out += c;
    }
    if (Ok) *Ok = ok;
    return out;
}

// Empty parts are dropped, so "/a//b/" becomes "\a\b", and "/" becomes a lone "\" from the leading
// separator alone.
QString PathToLineForm(const QString& PosixPath) {
    const QStringList parts = PosixPath.split(HalfSeparator, Qt::SkipEmptyParts);
    QString out;
    if (PosixPath.startsWith(HalfSeparator)) out += LineSeparator;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) out += LineSeparator;
        out += EncodeName(parts.at(i));
    }
    return out;
}

QString LineFormToPath(const QString& LinePath, bool* Ok) {
    bool ok = true;
    // Empty parts are kept here: the one before a leading "\" brings back the leading "/" in the
    // join. Splitting before decoding keeps an escaped "%5C" inside its name.
    const QStringList parts = LinePath.split(LineSeparator);
    QStringList decoded;
    decoded.reserve(parts.size());
    for (const QString& p : parts) {
        bool partOk = true;
        decoded << DecodeName(p, &partOk);
        ok = ok && partOk;
    }
    if (Ok) *Ok = ok;
    QString path = decoded.join(HalfSeparator);
    return path.isEmpty() && LinePath.startsWith(LineSeparator) ? QString(HalfSeparator) : path;
}

QString FileSelectionFromNames(const QStringList& Names) {
    // An empty list needs its own text, since joining nothing would give an empty selection. Names
    // are encoded before the join, so "a|b" stays one name as "a%7Cb".
    if (Names.isEmpty()) return QString::fromLatin1(NoOwnFiles);
    QStringList encoded;
    encoded.reserve(Names.size());
    for (const QString& n : Names)
        encoded << EncodeName(n);
    return encoded.join(FileNameSeparator);
}

QStringList NamesFromFileSelection(const QString& FileSelection, bool* Ok) {
    bool ok = true;
    QStringList names;
    // Skipping empty parts turns "|" back into an empty list. A name with a bad escape is still
    // returned, with Ok set to false.
    for (const QString& p : FileSelection.split(FileNameSeparator, Qt::SkipEmptyParts)) {
        bool partOk = true;
        names << DecodeName(p, &partOk);
        ok = ok && partOk;
    }
    if (Ok) *Ok = ok;
    return names;
}

QString VolumeIndependent(const QString& Line) {
    // Encoded names write ":" as "%3A", so a raw colon is taken as the end of a drive. "C:\a*"
    // gives "\a*", and "C:a" gives "\a" with the separator added.
    const qsizetype colon = Line.indexOf(Colon);
    if (colon >= 0) {
        QString rest = Line.mid(colon + 1);
        if (!rest.isEmpty() && !rest.startsWith(LineSeparator)) rest.prepend(LineSeparator);
        return rest;
    }
    if (Line.contains(QLatin1String("\\\\"))) {
        QString s = Line.mid(2);
        qsizetype slash = s.indexOf(LineSeparator);
        if (slash < 0) return QString(LineSeparator);
        // With "\\srv\share\dir" the text is now "share\dir"; the next separator, at 5, starts the
        // result "\dir".
        s = s.mid(slash + 1); // the server name
        slash = s.indexOf(LineSeparator);
        if (slash >= 0) return s.mid(slash); // the share name
        // The share root itself: only its markers stay.
        qsizetype i = 0;
        while (i < s.size() && s.at(i) != HalfSeparator && s.at(i) != FilePartOpen &&
               s.at(i) != FilePartClose)
            ++i;
        return LineSeparator + s.mid(i);
    }
    return Line;
}

QString NormalizeLine(const QString& Line) {
    QString s = Line;
    // Each pass removes one character and searches again, so longer runs shrink as well and the
    // loop ends.
    for (;;) {
        // Only characters 2 to 255 are searched: a leading "\\" of a network
        // path stays.
        const qsizetype at = s.mid(1, 254).indexOf(QLatin1String("\\\\"));
        if (at < 0) break;
        // The index counts from the second character, hence the + 1: in "C:\\a" the pair is found
        // at 1, and removing character 2 leaves "C:\a".
        s.remove(at + 1, 1);
    }
    for (;;) {
        const qsizetype at = s.indexOf(QLatin1String("::"));
        if (at < 0) break;
        s.remove(at, 1);
    }
    return s;
}

QString RebaseLine(const QString& Line, const QString& RootParsingName) {
    if (RootParsingName.startsWith(HalfSeparator)) return Line;
    QString drive;
    if (RootParsingName.size() >= 2 && RootParsingName.at(1) == Colon) {
        drive = RootParsingName.left(2);
    } else if (RootParsingName.startsWith(QLatin1String("\\\\"))) {
        // "\\server\share": up to the backslash after the share name.
        qsizetype end = RootParsingName.indexOf(LineSeparator, 2);
        // In "\\srv\share\dir" the separators are found at 5 and then at 11, so the first 11
        // characters, "\\srv\share", are the prefix.
        if (end >= 0) end = RootParsingName.indexOf(LineSeparator, end + 1);
        drive = end >= 0 ? RootParsingName.left(end) : RootParsingName;
    }
    QString prefix = drive;
    if (!prefix.endsWith(LineSeparator)) prefix += LineSeparator;
    // The line usually brings its own leading "\", which doubles the one of the prefix: "C:\" and
    // "\Work*" make "C:\\Work*", and normalizing gives "C:\Work*".
    return NormalizeLine(prefix + Line);
}

// Zero is returned only for identical lines. "\A" and "\a" tie in the first comparison and are
// ordered by the second, so a list can hold both.
int CompareLines(const QString& A, const QString& B) {
    const int c = QString::compare(A, B, Qt::CaseInsensitive);
    if (c != 0) return c;
    return QString::compare(A, B, Qt::CaseSensitive);
}

// Relies on lines_ being sorted by CompareLines. As that order has no ties between different
// lines, a duplicate can only stand at the insertion point, and one comparison finds it.
bool TFolderSelectionList::Add(const QString& Line) {
    auto at = std::lower_bound(lines_.begin(), lines_.end(), Line,
                               [](const QString& a, const QString& b) { return CompareLines(a, b) < 0; });
    if (at != lines_.end() && *at == Line) return false;
    lines_.insert(at, Line);
    return true;
}

QString TFolderSelectionList::CommaText() const {
    return WriteCommaText(lines_);
}

bool TFolderSelectionList::SetCommaText(const QString& Text, QString* Error) {
    bool ok = true;
    const QStringList read = ReadCommaText(Text, &ok, Error);
    lines_.clear();
    // Going through Add sorts the lines and drops repeats, whatever order Text has. After an
    // unterminated quote the list is still replaced by what could be read.
    for (const QString& l : read)
        Add(l);
    return ok;
}

QString WriteCommaText(const QStringList& Lines) {
    // Without the quotes this list would be written like an empty one and read back with no lines.
    if (Lines.size() == 1 && Lines.first().isEmpty()) return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (i > 0) out += Comma;
        const QString& l = Lines.at(i);
        // The line a "b" is written as "a ""b""" because an unquoted blank would end the item in
        // ReadCommaText.
        const bool quote =
            std::any_of(l.begin(), l.end(), [](QChar c) { return blank(c) || c == Comma || c == Quote; });
        if (!quote) {
            out += l;
            continue;
        }
        QString q = l;
        q.replace(Quote, QLatin1String("\"\""));
        out += Quote + q + Quote;
    }
    return out;
}

QStringList ReadCommaText(const QString& Text, bool* Ok, QString* Error) {
    bool ok = true;
    QStringList lines;
    const qsizetype n = Text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && blank(Text.at(p)))
            ++p;
    };
    skipBlanks();
    // At the top of each turn p stands on a character that is not blank. The text a b,"c,d" gives
    // the three lines a, b and c,d.
    while (p < n) {
        QString item;
        if (Text.at(p) == Quote) {
            ++p;
            bool closed = false;
            while (p < n) {
                if (Text.at(p) == Quote) {
                    // A doubled quote has to be tested before a closing one, or the item would end
                    // at its first inner quote.
                    if (p + 1 < n && Text.at(p + 1) == Quote) {
                        item += Quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                item += Text.at(p++);
            }
            if (!closed && ok) {
                ok = false;
                if (Error) *Error = QStringLiteral("comma text with an unterminated quote: %1").arg(Text);
            }
        } else {
            const qsizetype start = p;
            while (p < n && !blank(Text.at(p)) && Text.at(p) != Comma)
                ++p;
            item = Text.mid(start, p - start);
        }
        lines << item;
        skipBlanks();
        if (p < n && Text.at(p) == Comma) {
            // The loop ends once p reaches n, so the empty line after a final comma is added here:
            // "a," gives "a" and an empty line.
            if (p + 1 == n) lines << QString();
            ++p;
            skipBlanks();
        }
    }
    if (Ok) *Ok = ok;
    return lines;
}

TSplitSelectionText SplitSelectionText(const QString& Text) {
    TSplitSelectionText r;
    if (Text == QLatin1String(EverythingText)) {
        r.Kind = TSelectionTextKind::Everything;
        return r;
    }
    // Tested before the search for "/", which would otherwise cut the older form at a slash in one
    // of its paths. Left and Right stay empty, so the caller has to read Text itself.
    if (Text.startsWith(Colon)) {
        r.Kind = TSelectionTextKind::Legacy;
        return r;
    }
    const qsizetype slash = Text.indexOf(HalfSeparator);
    if (slash < 0) {
        r.Kind = TSelectionTextKind::NoHalves;
        r.Left = Text;
        return r;
    }
    r.Kind = TSelectionTextKind::Halves;
    r.Left = Text.left(slash);
    r.Right = Text.mid(slash + 1);
    return r;
}

QString JoinSelectionText(const QStringList& Left, const QStringList& Right) {
    // Two empty lists give "/", which SplitSelectionText still reads as two halves.
    return WriteCommaText(Left) + HalfSeparator + WriteCommaText(Right);
}

QList<TLegacyEntry> ReadLegacySelectionText(const QString& Text) {
    QList<TLegacyEntry> entries;
    QString rest = Text;
    while (rest.size() > 3 && rest.at(0) == Colon && rest.at(2) == Colon) {
        TLegacyEntry e;
        e.Kind = rest.at(1);
        // Compares the character code: the digit "2" has code 0x32 and does not set the flag.
        e.ObsoleteFiles = e.Kind.unicode() == 2;
        rest.remove(0, 3);
        const qsizetype end = rest.indexOf(Colon);
        if (end < 0) break; // an entry not followed by ":" is not read
        e.Path = rest.left(end);
        // The colon that ends a path also opens the next entry, so it stays in rest. With kind k,
        // ":k:a:k:b:" gives "a", then "b", and the last ":" is too short to go on.
        rest.remove(0, end);
        entries << e;
    }
    return entries;
}

TLegacyLines ResolveLegacySelection(const QString& Text, const QString& LeftBase, const QString& RightBase,
                                    bool IncludeSubfolders) {
    TLegacyLines result;
    const QList<TLegacyEntry> entries = ReadLegacySelectionText(Text);
    // Both sides try the same entries, so one that exists below both bases gives a line on each.
    for (const bool left : {true, false}) {
        const QString given = left ? LeftBase : RightBase;
        // A URL or a relative text names no folder of this machine; looking
        // it up would read whatever the current folder holds.
        if (Krutils::IsRemoteURL(given) || !given.startsWith(u'/')) continue;
        QString base = Krutils::NormalizePath(given);
        while (base.size() > 1 && base.endsWith(u'/'))
            base.chop(1);
        QStringList& lines = left ? result.Left : result.Right;
        QStringList files;
        for (const TLegacyEntry& e : entries) {
            QString rel = e.Path;
            rel.replace(u'\\', u'/');
            // A leading slash is dropped so that the entry is taken below the base. If nothing
            // remains, the entry names the base folder itself.
            while (rel.startsWith(u'/'))
                rel.remove(0, 1);
            const QString full = base + u'/' + rel;
            platform::FileInfo fi;
            const bool exists = platform::statTarget(full, fi);
            // An entry missing on this side is dropped without notice, and so is a folder when
            // subfolders take no part.
            if (IncludeSubfolders && exists && fi.isDirectory())
                lines << PathToLineForm(full) + (e.ObsoleteFiles ? QStringLiteral("*?") : QStringLiteral("*"));
            else if (exists && !fi.isDirectory())
                files << rel.section(u'/', -1);
        }
        // The files of a side share one line for the base folder. Without this test an empty list
        // would become "|" and add a line for a base nobody chose.
        if (!files.isEmpty())
            lines << PathToLineForm(base) + FilePartOpen + FileSelectionFromNames(files) + FilePartClose;
    }
    return result;
}

QString ResolveLegacySelectionText(const QString& Text, const QString& LeftBase, const QString& RightBase,
                                   bool IncludeSubfolders) {
    // If neither side gets a line, the result is "/", not an empty text.
    const TLegacyLines lines = ResolveLegacySelection(Text, LeftBase, RightBase, IncludeSubfolders);
    return JoinSelectionText(lines.Left, lines.Right);
}

} // namespace FolderSelection
