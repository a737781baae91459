#include "engine/prepare/TemporaryNames.h"

#include "platform/FileNames.h"

#include <QCryptographicHash>

namespace TemporaryNames {

namespace {

// The longest name the file systems we write to accept, in bytes.
constexpr qsizetype NameMax = 255;
constexpr qsizetype TagLength = 8;

QString tagOf(const QString& Stem) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("Tallowmere temporary copy\n"));
    hash.addData(platform::encodeFileName(Stem));
    return QString::fromLatin1(hash.result().toHex().left(TagLength));
}

} // namespace

QString NameFor(const QString& Name) {
    // The destination's own name where it fits, else a digest of it.
    QString stem = Name;
    if (platform::encodeFileName(Name).size() + 2 + TagLength + qsizetype(qstrlen(Suffix)) > NameMax)
        stem = QLatin1Char('~') + QString::fromLatin1(QCryptographicHash::hash(platform::encodeFileName(Name),
                                                                               QCryptographicHash::Sha256)
                                                          .toHex()
                                                          .left(32));
    return QLatin1Char('.') + stem + QLatin1Char('.') + tagOf(stem) + QLatin1String(Suffix);
}

bool IsTemporaryName(const QString& Name) {
    const qsizetype suffix = qsizetype(qstrlen(Suffix));
    // "." stem "." tag suffix, with a stem of one character at least; most
    // names fail at the ending.
    if (Name.size() < suffix + TagLength + 3 || !Name.endsWith(QLatin1String(Suffix)) ||
        !Name.startsWith(QLatin1Char('.')))
        return false;
    const qsizetype dot = Name.size() - suffix - TagLength - 1;
    if (Name.at(dot) != QLatin1Char('.')) return false;
    return QStringView(Name).mid(dot + 1, TagLength) == tagOf(Name.mid(1, dot - 1));
}

} // namespace TemporaryNames
