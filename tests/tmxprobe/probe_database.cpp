// Reference database and partial-update digests for the shell checks:
//   db dump FILE             the text dump of the database in FILE
//   db store FILE PATH ...   stores each relative PATH (a file present on
//                            both sides, slots 1 and 2) and saves; the
//                            database is locked from load to save
//   db touch FILE            sets the last-used time of slot 1 to now and
//                            saves (the header alone changes); prints the
//                            path count
//   digests FILE             the 200,000-byte slice digests of FILE, one
//                            lower-case hex digest a line
#include "tests/tmxprobe/Probe.h"

#include "base/Exceptions.h"
#include "base/KrMD5Utils.h"
#include "base/KrutilsDates.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "profile/SyncSimpleMemDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

int load(SyncSimpleMemDatabase::tSyncSimpleMemDatabase& Db, const QString& File) {
    try {
        if (!Db.LoadFromFile(File, true))
            return probe::fail(QStringLiteral("cannot read ") + File + QStringLiteral(": ") +
                               platform::errorText(platform::lastError()));
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    return 0;
}

int dbCommand(const QStringList& args) {
    if (args.size() < 2) return probe::fail(QStringLiteral("usage: db dump FILE | db store FILE PATH ... | db touch FILE"));
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase db;
    // A dump only reads: it never waits for a writer.
    db.LockOnLoad = args[0] != QLatin1String("dump");
    if (const int rc = load(db, args[1])) return rc;
    if (args[0] == QLatin1String("dump")) {
        const QString temp =
            platform::privateTempDir() + QStringLiteral("/dbdump-%1.txt").arg(QString::number(getpid()));
        if (!db.DumpToText(temp)) return probe::fail(QStringLiteral("cannot write the dump"));
        QFile f(temp);
        if (!f.open(QIODevice::ReadOnly)) return probe::fail(QStringLiteral("cannot read the dump"));
        const QByteArray text = f.readAll();
        f.close();
        QFile::remove(temp);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    if (args[0] == QLatin1String("touch")) {
        SyncDatabase::TSyncDbRecord h;
        db.GetRecord(0, h);
        h.SetHdrLastUsed(1, Krutils::NowLocalDateTime());
        db.PutRecord(0, h);
        if (!db.Save())
            return probe::fail(QStringLiteral("save failed: ") + platform::errorText(platform::lastError()));
        probe::out(QStringLiteral("records %1").arg(db.PathCount));
        return 0;
    }
    if (args[0] == QLatin1String("store")) {
        db.LeftSlot = 1;
        db.RightSlot = 2;
        for (int i = 2; i < args.size(); ++i) {
            TFileListEntry e;
            QString rel = args[i];
            if (!rel.startsWith(QLatin1Char('/'))) rel.prepend(QLatin1Char('/'));
            const qsizetype cut = rel.lastIndexOf(QLatin1Char('/'));
            SyncFileStuff::SetEntryFolder(e, rel.left(cut));
            SyncFileStuff::SetEntryName(e, rel.mid(cut + 1));
            e.Lexists = e.Rexists = true;
            e.LeftPresent = e.RightPresent = true;
            const std::int32_t idx = db.StoreEntry(e, true, false);
            if (idx <= 0) return probe::fail(QStringLiteral("cannot store ") + args[i]);
        }
        if (!db.Save())
            return probe::fail(QStringLiteral("save failed: ") + platform::errorText(platform::lastError()));
        probe::out(QStringLiteral("records %1").arg(db.PathCount));
        return 0;
    }
    return probe::fail(QStringLiteral("unknown db command ") + args[0]);
}

int digestsCommand(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: digests FILE"));
    const QFileInfo info(args[0]);
    if (!info.isFile()) return probe::fail(QStringLiteral("not a file: ") + args[0]);
    TFileListEntry e;
    SyncFileStuff::SetEntryName(e, info.fileName());
    e.LeftBase = SysUtilsW::PackWide(info.absolutePath());
    SyncPartialUpdateLogic::TPartialUpdateLogic r;
    r.FileSize = info.size();
    r.SliceCount = KrMD5Utils::BlockCount(r.FileSize);
    r.DigestBytes = r.SliceCount * 16;
    if (!SyncPartialUpdateLogic::ComputeFileDigests(r, e, true))
        return probe::fail(QStringLiteral("read failed"));
    for (int s = 0; s < r.SliceCount; ++s)
        probe::out(QString::fromLatin1(r.CurrentDigests.mid(s * 16, 16).toHex()));
    return 0;
}

} // namespace

TMX_PROBE("db", "dump FILE | store FILE PATH ... | touch FILE", dbCommand);
TMX_PROBE("digests", "FILE", digestsCommand);
