// scan, copy and compare: the folder traverser and the verified copy, for
// shell checks.
#include "tests/tmxprobe/Probe.h"

#include "base/KrFileCopy.h"
#include "base/KrFolderTraverse.h"

#include <QList>
#include <algorithm>

namespace {

QString hex32(std::uint32_t v) {
    // toUpper binds to the digits alone, so the prefix keeps its small x: 0xab gives 0x000000AB.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

struct Listed {
    QString name;
    std::uint32_t attr;
    std::int64_t size;
    FileTime64 lastWrite;
};

// Lists Folder level by level: each level sorted by name, its subfolders
// after it. Links are listed but never entered.
void scanLevel(KrFolderTraverse::tKrFolderTraverse& t, const QString& root, const QString& rel) {
    const QString folder = rel.isEmpty() ? root : root + QChar(PathDelim) + rel;
    SysUtilsW::TSearchRecW rec;
    QList<Listed> entries;
    int code = t.FindFirst(folder + QStringLiteral("/*"), 0x37, 1, 2, false, false, rec);
    while (code == 0) {
        if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String(".."))
            entries.append({rec.Name, std::uint32_t(rec.Attr), rec.Size, rec.FindData.ftLastWriteTime});
        code = t.FindNext(rec);
    }
    // The search is closed before any subfolder is entered. The level is already held in entries,
    // so the recursion can reuse the same traverser with only one search open at a time.
    t.FindClose(rec);
    // Only 18 counts as the normal end of a listing. Any other code prints one error line in place
    // of the level, entries read so far included, and the caller goes on with its next folder.
    if (code != 18) {
        probe::out(QStringLiteral("%1\terror\t%2").arg(rel.isEmpty() ? QStringLiteral(".") : rel).arg(code));
        return;
    }
    // The comparison goes by UTF-16 code units and not by locale, so the output is the same on
    // every machine; "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (const Listed& e : entries) {
        const QString path = rel.isEmpty() ? e.name : rel + QChar(PathDelim) + e.name;
        probe::out(QStringLiteral("%1\t%2\t%3\t%4").arg(path, hex32(e.attr)).arg(e.size).arg(e.lastWrite));
    }
    // A second pass, so that the whole level is printed before anything below it. An entry with
    // 0x10 set is entered unless 0x400 is set too: 0x10 is followed, 0x410 is only listed, which
    // keeps a link to a parent folder from recursing without end.
    for (const Listed& e : entries) {
        if ((e.attr & 0x10) && !(e.attr & 0x400))
            scanLevel(t, root, rel.isEmpty() ? e.name : rel + QChar(PathDelim) + e.name);
    }
}

int scanCommand(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: scan DIR"));
    KrFolderTraverse::tKrWindowsFolderTraverse t;
    t.BasePath = args.at(0);
    if (!t.DirectoryExists(args.at(0)))
        return probe::fail(QStringLiteral("%1: %2").arg(t.LastError).arg(QString::fromUtf8(t.LastErrorText)));
    scanLevel(t, args.at(0), QString());
    return 0;
}

// The option may stand anywhere among the arguments. The copy's result is printed as the first
// line and the exit code stays 0 whatever it is, so a check has to read the output.
int copyCommand(const QStringList& args) {
    const bool digests = args.contains(QStringLiteral("--digests"));
    QStringList paths = args;
    paths.removeAll(QStringLiteral("--digests"));
    if (paths.size() != 2) return probe::fail(QStringLiteral("usage: copy SRC DST [--digests]"));
    KrMD5Utils::TMD5 md5;
    const std::int64_t rc =
        KrFileCopy::CopyFile(paths.at(0), paths.at(1), false, false, true, false, nullptr, false, nullptr,
                             digests ? &md5 : nullptr, nullptr, nullptr, nullptr);
    probe::out(QString::number(rc));
    // Without --digests md5 was never handed to the copy and is empty, so nothing is printed. Only
    // whole digests count: a shorter rest at the end is left out.
    for (qsizetype i = 0; i + KrMD5Utils::DigestLength <= md5.size(); i += KrMD5Utils::DigestLength)
        probe::out(QString::fromLatin1(md5.mid(i, KrMD5Utils::DigestLength).toHex()));
    return 0;
}

int compareCommand(const QStringList& args) {
    if (args.size() != 2) return probe::fail(QStringLiteral("usage: compare A B"));
    probe::out(QString::number(KrFileCopy::CompareFilesBinary(args.at(0), args.at(1), true, false, nullptr,
                                                              nullptr, nullptr, nullptr)));
    return 0;
}

} // namespace

TMX_PROBE("scan", "DIR", scanCommand);
TMX_PROBE("copy", "SRC DST [--digests]", copyCommand);
TMX_PROBE("compare", "A B", compareCommand);
