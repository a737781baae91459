#pragma once
// The built file list as text, for tests and shell checks: one line per
// entry with its relative path (folders end in "/"), action code, the size
// and the modification time (UTC) of each side ("-" where the side has no
// item) and, for a conflict, its reason.
#include "platform/Fs.h"
#include "profile/FileListEntry.h"
#include "profile/SyncFileStuffEntries.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString FileTimeText(FileTime64 Time) {
    std::int64_t s = 0;
    long ns = 0;
    platform::unixFromFileTime(Time, s, ns);
    QString t = QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (ns != 0) t += QStringLiteral(".%1").arg(ns / 100, 7, 10, QLatin1Char('0'));
    return t + QLatin1Char('Z');
}

// "A/b" for the entry b in folder /A; a folder gets a trailing "/".
inline QString EntryPath(const TFileListEntry& E) {
    QString folder = SyncFileStuff::GetEntryFolderW(E);
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    QString path = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    path += SyncFileStuff::GetEntryNameW(E, false);
    if (E.IsFolderLeft) path += QLatin1Char('/');
    return path;
}

inline QString EntryLine(const TFileListEntry& E) {
    const auto side = [&](bool Exists, bool Folder, std::int64_t Size, FileTime64 Time) {
        if (!Exists) return QStringLiteral("-\t-");
        return (Folder ? QStringLiteral("<DIR>") : QString::number(Size)) + QLatin1Char('\t') +
               FileTimeText(Time);
    };
    const QString l = side(E.Lexists, E.IsFolderLeft, E.SizeLeft, E.TimeLeft);
    const QString r = side(E.Rexists, E.IsFolderRight, E.SizeRight, E.TimeRight);
    QString line = EntryPath(E) + QLatin1Char('\t') + QString::number(int(E.Action)) + QLatin1Char('\t') +
                   l.section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') +
                   r.section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') +
                   l.section(QLatin1Char('\t'), 1, 1) + QLatin1Char('\t') +
                   r.section(QLatin1Char('\t'), 1, 1);
    if (E.Action == cmConflict && !E.InfoText.isEmpty())
        line += QLatin1Char('\t') + QString::fromUtf8(E.InfoText);
    return line;
}

inline QString FileListText(const TFileList& List) {
    QStringList lines;
    for (const auto& e : List)
        lines << EntryLine(*e);
    return lines.join(QLatin1Char('\n'));
}

} // namespace testsupport
