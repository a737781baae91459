#include "profile/LoggablePath.h"

#include "base/KrutilsPaths.h"

#include <QList>

namespace Loggable {

namespace {

const QString Scheme = QStringLiteral("://");
const QString WrappedBegin = QStringLiteral("{CRDB}");
const QString WrappedEnd = QStringLiteral("{CREN}");

bool endsAuthority(QChar C) {
    return C == QLatin1Char('/') || C.isSpace() || C == QLatin1Char('"') || C == QLatin1Char('\'') ||
           C == QLatin1Char('<') || C == QLatin1Char('>') || C.unicode() < 0x20;
}

// Removes the credentials after the "://" at Pos; the text up to Next (the
// following URL or the end) may hold them.
void stripAt(QString& Text, qsizetype Pos, qsizetype Next) {
    const qsizetype start = Pos + Scheme.size();
    qsizetype cut = -1;
    // The stored forms end the credentials with U+00FF, which may follow
    // characters such as "/" of a password.
    const qsizetype sep = Text.lastIndexOf(Krutils::CredentialSeparator, Next - 1);
    if (sep >= start) {
        cut = sep;
    } else {
        qsizetype end = start;
        while (end < Next && !endsAuthority(Text.at(end)))
            ++end;
        const qsizetype at = Text.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) cut = at;
    }
    if (cut >= start) Text.remove(start, cut + 1 - start);
}

} // namespace

QString Path(const QString& PathOrText) {
    QString t = PathOrText;
    // Scrambled credentials are no secret kept: drop them with their separator.
    for (qsizetype b = t.indexOf(WrappedBegin); b >= 0; b = t.indexOf(WrappedBegin, b)) {
        const qsizetype e = t.indexOf(WrappedEnd, b);
        if (e < 0) {
            t.truncate(b);
            break;
        }
        qsizetype stop = e + WrappedEnd.size();
        if (stop < t.size() && t.at(stop) == Krutils::CredentialSeparator) ++stop;
        t.remove(b, stop - b);
    }
    QList<qsizetype> starts;
    for (qsizetype p = t.indexOf(Scheme); p >= 0; p = t.indexOf(Scheme, p + Scheme.size()))
        starts.append(p);
    // From the last URL backwards, so the earlier positions stay valid.
    for (qsizetype i = starts.size() - 1; i >= 0; --i) {
        const qsizetype next = i + 1 < starts.size() ? starts.at(i + 1) : t.size();
        stripAt(t, starts.at(i), next);
    }
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
    return t;
}

QByteArray PathA(const QString& PathOrText) {
    return Path(PathOrText).toUtf8();
}

} // namespace Loggable
