#include "base/KrutilsPaths.h"

#include "base/BaseTypes.h"
#include "base/Exceptions.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QStringList>
#include <cstdlib>

namespace Krutils {

namespace {

// The 8-bit routines run through the wide ones on a Latin-1 view of their
// bytes: every byte maps to one character and back, so nothing is lost.
QString bytesView(const QByteArray& b) {
    return QString::fromLatin1(b);
}
QByteArray fromView(const QString& s) {
    return s.toLatin1();
}

// The credential separator as the 8-bit (UTF-8) texts carry it, seen through
// the Latin-1 view.
const QString kCredSepUtf8View = QStringLiteral("\u00C3\u00BF");

// Length of the scheme ("ftp:", "sftp:", "http:", "https:", "s3:") that
// starts the text, all lower or all upper case; 0 when there is none. Every
// scheme that IsRemoteURL knows belongs here: a URL that is not seen as one
// loses the second "/" of its "//" and reads as a local path afterwards.
qsizetype schemeLength(const QString& s) {
    static const QLatin1String kSchemes[][2] = {{QLatin1String("https:"), QLatin1String("HTTPS:")},
                                                {QLatin1String("http:"), QLatin1String("HTTP:")},
                                                {QLatin1String("ftp:"), QLatin1String("FTP:")},
                                                {QLatin1String("sftp:"), QLatin1String("SFTP:")},
                                                {QLatin1String("s3:"), QLatin1String("S3:")}};
    for (const auto& scheme : kSchemes)
        if (s.startsWith(scheme[0]) || s.startsWith(scheme[1])) return scheme[0].size();
    return 0;
}

bool isSep(QChar c) {
    return c == u'/' || c == u'\\';
}

// The normalization of both variants. Wide: URLs treat "\" as a separator
// after the scan start. 8-bit: every "\" of a URL becomes "/" first.
QString normalize(QString s, bool eightBit) {
    const qsizetype scheme = schemeLength(s);
    const bool url = scheme > 0;
    // The scan starts at the second "/" of "//", so the scheme's own pair
    // stays. Local paths keep a leading "//" (network path form).
    qsizetype start = url ? scheme + 1 : 1;
    qsizetype credBegin = -1;
    if (url && IsRemoteURL(s)) {
        // Whatever stands before the credential separator is the user name
        // and password; a password may hold "//", "::" or "..".
        const qsizetype cred =
            eightBit ? s.indexOf(kCredSepUtf8View, start) : s.indexOf(CredentialSeparator, start);
        if (cred >= 0) {
            credBegin = scheme + 2;
            start = cred + (eightBit ? kCredSepUtf8View.size() : 1);
        }
    }
    if (start > s.size()) start = s.size();

    if (url && eightBit) {
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (credBegin >= 0 && i >= credBegin && i < start) continue;
            if (s[i] == u'\\') s[i] = PathDelim;
        }
    }

    // A local path without doubled separators (the usual case) keeps its
    // text as it is.
    if (!url && s.indexOf(QLatin1String("//"), start) < 0) return ResolveDotDot(s, QChar(PathDelim));

    // Doubled separators, scanned over the whole rest of the text.
    QString out = s.left(start);
    out.reserve(s.size());
    for (qsizetype i = start; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool sep = url ? isSep(c) : c == PathDelim;
        if (sep) {
            if (i > start && (url ? isSep(s[i - 1]) : s[i - 1] == PathDelim)) continue;
            out.append(QChar(PathDelim));
        } else {
            out.append(c);
        }
    }

    if (url) {
        // "::" -> ":" only behind the credentials. Local names may hold "::".
        QString tail = out.mid(start);
        while (tail.contains(QLatin1String("::")))
            tail.replace(QLatin1String("::"), QLatin1String(":"));
        if (credBegin >= 0) return out.left(start) + ResolveDotDot(tail, QChar(PathDelim));
        return ResolveDotDot(out.left(start) + tail, QChar(PathDelim));
    }
    return ResolveDotDot(out, QChar(PathDelim));
}

// Position of the next resolvable-looking step (S + ".."), or -1.
qsizetype findStep(const QString& p, QChar sep) {
    const QString mid = QString(sep) + QLatin1String("..") + QString(sep);
    const qsizetype i = p.indexOf(mid);
    if (i > 0 && p[i - 1] != sep) return i;
    const QString tail = QString(sep) + QLatin1String("..");
    if (p.size() >= 4 && p.endsWith(tail) && p[p.size() - 4] != sep) return p.size() - 3;
    return -1;
}

} // namespace

QString ResolveDotDot(const QString& Path, QChar Separator) {
    // Every step below needs a "..".
    if (!Path.contains(QLatin1String(".."))) return Path;
    QString p = Path;
    // An absolute path (one separator first, not the "//" of a network
    // path) keeps its root: ".." never climbs above it.
    const bool rooted = p.startsWith(Separator) && !p.startsWith(QString(2, Separator));
    const QString rootStep = QString(Separator) + QLatin1String("..");
    for (;;) {
        if (rooted && p.startsWith(rootStep) && (p.size() == 3 || p[3] == Separator)) {
            // The root's parent is the root.
            p.remove(0, 3);
            if (p.isEmpty()) p = Separator;
            continue;
        }
        const qsizetype step = findStep(p, Separator);
        if (step < 0) break;
        qsizetype i = step - 1;
        while (i >= 0 && p[i] == u'.')
            --i;
        // A component made only of dots (or none at all) cannot be undone.
        if (i < 0 || p[i] == Separator) break;
        const qsizetype compSep = p.lastIndexOf(Separator, i);
        qsizetype end = step + 3; // the separator and ".."
        qsizetype begin = compSep;
        if (compSep < 0) {
            // The component starts a relative path: drop the separator after
            // the step too, so "a/../c" stays relative ("c", not "/c").
            begin = 0;
            if (end < p.size() && p[end] == Separator) ++end;
        } else if (compSep == 0 && rooted && end == p.size()) {
            begin = 1; // "/a/.." is the root, not an empty path
        }
        p.remove(begin, end - begin);
    }
    return p;
}

QByteArray ResolveDotDotA(const QByteArray& Path, char Separator) {
    return fromView(ResolveDotDot(bytesView(Path), QChar(uchar(Separator))));
}

QString NormalizePath(const QString& Path) {
    return normalize(Path, false);
}

QByteArray NormalizePathA(const QByteArray& Path) {
    return fromView(normalize(bytesView(Path), true));
}

bool IsRemoteURL(const QString& Path) {
    // Asked several times for every copied file: a local path (the usual
    // answer) is told by its first character.
    if (Path.isEmpty() || Path.front() == QLatin1Char('/')) return false;
    for (const char* prefix : {"ftp://", "sftp://", "http://", "https://", "s3://"})
        if (Path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
    return false;
}

bool IsRemoteURL(const QByteArray& Path) {
    return IsRemoteURL(bytesView(Path));
}

bool IsPathWithin(const QString& Path, const QString& Base, Qt::CaseSensitivity Cs) {
    if (Base.isEmpty() || Base.size() > Path.size()) return false;
    QString base = Base;
    if (!base.endsWith(QChar(PathDelim))) base += QChar(PathDelim);
    return Path.compare(base, Cs) == 0 || Path.startsWith(base, Cs);
}

bool SameTopFolder(const QString& A, const QString& B, Qt::CaseSensitivity Cs) {
    if (A.isEmpty()) return true;
    QString a = A;
    if (!a.endsWith(QChar(PathDelim))) a += QChar(PathDelim);
    // Root plus first folder: up to the first separator after the first two
    // characters ("/data/", or "//server/" of a network path).
    const qsizetype end = a.indexOf(QChar(PathDelim), 2);
    if (end < 0) {
        // A bare root.
        const QString a1 = StripTrailingBackslashW(a);
        const QString b1 = StripTrailingBackslashW(B);
        return a1.compare(b1, Cs) == 0;
    }
    return (B + QChar(PathDelim)).startsWith(a.left(end + 1), Cs);
}

bool IsSubURL(const QString& BaseURL, const QString& URL) {
    if (BaseURL.size() >= URL.size()) return false;
    if (BaseURL.isEmpty()) return true;
    if (!URL.startsWith(BaseURL)) return false;
    return BaseURL.endsWith(u'/') || URL[BaseURL.size()] == u'/';
}

QByteArray ExtractURLFileName(const QByteArray& URL) {
    const qsizetype q = URL.indexOf('?');
    if (q >= 0) {
        const QByteArray front = URL.left(q);
        return front.mid(front.lastIndexOf('/') + 1) + URL.mid(q);
    }
    return URL.mid(URL.lastIndexOf('/') + 1);
}

namespace {
QByteArray withoutQuery(const QByteArray& URL) {
    const qsizetype q = URL.indexOf('?');
    return q >= 0 ? URL.left(q) : URL;
}
} // namespace

QByteArray ExtractURLPath(const QByteArray& URL) {
    const QByteArray u = withoutQuery(URL);
    return u.left(u.lastIndexOf('/') + 1);
}

QByteArray ExtractURLExt(const QByteArray& URL) {
    const QByteArray u = withoutQuery(URL);
    const qsizetype dot = u.lastIndexOf('.');
    if (dot < 0 || dot < u.lastIndexOf('/')) return QByteArray();
    return u.mid(dot);
}

bool IsDynamicWebPage(const QByteArray& URL) {
    const QByteArray ext = ExtractURLExt(URL).toUpper();
    return ext == ".CGI" || ext == ".PHP" || ext == ".ASPX";
}

bool IsWebPage(const QByteArray& URL) {
    const QByteArray ext = ExtractURLExt(URL).toUpper();
    return ext == ".HTM" || ext == ".HTML" || IsDynamicWebPage(URL);
}

QByteArray StripTrailingSlash(const QByteArray& S) {
    return S.endsWith('/') ? S.left(S.size() - 1) : S;
}

QString StripTrailingSlashW(const QString& S) {
    return S.endsWith(u'/') ? S.left(S.size() - 1) : S;
}

QString StripTrailingBackslashW(const QString& S) {
    return S.endsWith(PathDelim) ? S.left(S.size() - 1) : S;
}

QString StripLeadingSlashW(const QString& S) {
    return S.startsWith(u'/') ? S.mid(1) : S;
}

QByteArray SlashesToBackslashes(const QByteArray& S) {
    return S;
}

QString SlashesToBackslashesW(const QString& S) {
    return S;
}

bool IsPathDelimiterChar(QChar C) {
    return C == PathDelim;
}

int CountBackslashes(const QByteArray& S) {
    return int(S.count(char(PathDelim)));
}

QByteArray ExtractPathRoot(const QByteArray& Path) {
    if (Path.size() == 2 && Path[0] != '/') {
        if (Path[1] != ':') throw Exception(QStringLiteral("Invalid path"));
        return Path;
    }
    if (!Path.startsWith("//")) {
        if (Path.startsWith('/')) return QByteArrayLiteral("/");
        const qsizetype slash = Path.indexOf('/');
        return slash < 0 ? QByteArray() : Path.left(slash);
    }
    // "//server/share/": the closing "/" is added when the path ends after
    // the share (or after the server when there is no share).
    const qsizetype afterServer = Path.indexOf('/', 2);
    if (afterServer < 0) return Path + '/';
    const qsizetype afterShare = Path.indexOf('/', afterServer + 1);
    if (afterShare < 0) return Path + '/';
    return Path.left(afterShare + 1);
}

QString StripDriveOrShare(const QString& Path) {
    if (!Path.startsWith(QLatin1String("//"))) return Path;
    const qsizetype afterServer = Path.indexOf(PathDelim, 2);
    if (afterServer < 0) return QString(QChar(PathDelim));
    const qsizetype afterShare = Path.indexOf(PathDelim, afterServer + 1);
    if (afterShare < 0) return QString(QChar(PathDelim));
    return Path.mid(afterShare);
}

void StripCommonTail(QString& A, QString& B, Qt::CaseSensitivity Cs) {
    for (;;) {
        const qsizetype sa = A.lastIndexOf(PathDelim);
        const qsizetype sb = B.lastIndexOf(PathDelim);
        if (A.mid(sa + 1).compare(B.mid(sb + 1), Cs) != 0) return;
        const QString cutA = sa < 0 ? QString() : A.left(sa);
        if (cutA == A) return;
        A = cutA;
        B = sb < 0 ? QString() : B.left(sb);
    }
}

bool PathContainsFolderName(const QString& Path, const QString& Name, Qt::CaseSensitivity Cs) {
    for (const QString& part : Path.split(QChar(PathDelim)))
        if (part.compare(Name, Cs) == 0) return true;
    return false;
}

QString ReplaceInvalidFileNameChars(const QString& Name) {
    QString out;
    out.reserve(Name.size());
    for (QChar c : Name) {
        switch (c.unicode()) {
        case u':':
            out += u'.';
            break;
        case u'<':
        case u'>':
        case u'*':
        case u'?':
        case u'|':
            break;
        case u'"':
            out += u'\'';
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString MakeValidFileName(const QString& Name) {
    QString out = ReplaceInvalidFileNameChars(Name);
    for (QChar& c : out)
        if (c == u'\\' || c == u'/') c = u'-';
    return out;
}

std::int32_t PathHash(const QByteArray& S) {
    // Stored in the reference database: the rule must not change.
    std::int64_t sum = 0;
    for (qsizetype i = 0; i < S.size(); ++i) {
        const std::uint32_t b = std::uint8_t(S[i]);
        switch ((i + 1) % 4) {
        case 1:
            sum += std::int64_t(b) * 256;
            break;
        case 2:
            sum += std::int64_t(b) * 65536;
            break;
        case 3:
            sum += std::int32_t(b << 24);
            break;
        default:
            sum += b;
            break;
        }
    }
    return std::int32_t(sum % 2147483648LL);
}

bool ExpandEnvVars(QString& Path) {
    QString out;
    out.reserve(Path.size());
    qsizetype i = 0;
    while (i < Path.size()) {
        const qsizetype open = Path.indexOf(u'%', i);
        if (open < 0) break;
        const qsizetype close = Path.indexOf(u'%', open + 1);
        if (close < 0) break;
        out += QStringView(Path).mid(i, open - i);
        const QString name = Path.mid(open + 1, close - open - 1);
        const char* value =
            name.isEmpty() ? nullptr : std::getenv(platform::encodeFileName(name).constData());
        if (value) {
            out += platform::decodeFileName(QByteArray(value));
            i = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing "%" open the next one.
            out += QStringView(Path).mid(open, close - open);
            i = close;
        }
    }
    out += QStringView(Path).mid(i);
    Path = out;
    return true;
}

QString JoinChildName(const QString& Folder, const QString& Name) {
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..") ||
        Name.contains(PathDelim) || Name.contains(QChar(u'\0'))) {
        platform::setLastError(platform::ERROR_INVALID_NAME);
        return QString();
    }
    if (Folder.isEmpty()) return Name;
    return Folder.endsWith(PathDelim) ? Folder + Name : Folder + QChar(PathDelim) + Name;
}

} // namespace Krutils
