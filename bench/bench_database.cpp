// The reference database beside the system tools on the same data:
//   load and save of --records=N path records (default 1,000,000) against cp
//   of the same file; a first-run StoreEntry of --store=N entries (default
//   200,000) in file-list order; --lookups=N FindPathRecord calls (default
//   1,000,000); the zipped copy of a --zip-mib=M database (default 100)
//   against zip -1 and unzip; ComputeFileDigests of a --digest-mib=M file
//   (default 4096) against md5sum.
#include "base/KrMD5Utils.h"
#include "base/SysUtilsW.h"
#include "bench/BenchSupport.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "profile/SyncZIP.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <random>

using SyncDatabase::TSyncDbRecord;
using SyncSimpleMemDatabase::tSyncSimpleMemDatabase;

using bench::argValue;
using bench::report;
using bench::runTool;
using bench::seconds;

namespace {

// Rows printed directly with printf pad their label with %-40s, the same 40 as here, so a change
// to one needs a change to the other.
const bench::Columns kColumns{40, 10};

// Puts 1,000 files in each folder: i = 1234567 becomes /folder01234/file0567.dat. The zero padding
// makes string order equal to numeric order, which fill relies on; this holds while i / 1000 has
// at most five digits.
QString pathName(long i) {
    return QStringLiteral("/folder%1/file%2.dat")
        .arg(i / 1000, 5, 10, QLatin1Char('0'))
        .arg(i % 1000, 4, 10, QLatin1Char('0'));
}

// A database of N path records in sort order, built without the per-entry path.
void fill(tSyncSimpleMemDatabase& Db, long N) {
    // The count is narrowed to 32 bits, so N + 1 has to fit in a signed 32-bit integer.
    Db.Reserve(std::int32_t(N + 1));
    Db.LeftSlot = 1;
    Db.RightSlot = 2;
    // Nothing here sorts: ascending i yields ascending paths, so the records are handed over in
    // the order the database keeps.
    for (long i = 0; i < N; ++i) {
        TSyncDbRecord r;
        r.SetPackedPath(SysUtilsW::PackWide(pathName(i)));
        // One slot value serves both sides, under the slot numbers set as LeftSlot and RightSlot
        // above; only the size differs from record to record.
        SyncDatabase::TSyncDbSideSlot s;
        s.Flags = 3;
        s.Size = i;
        r.SetSlot(1, s);
        r.SetSlot(2, s);
        Db.AddRecord(r);
    }
}

} // namespace

// Each step that can end the run early returns its own exit code, 1 to 8, so the code alone tells
// which one failed.
int main(int argc, char** argv) {
    const long records = argValue(argc, argv, "--records", 1000000);
    const long storeCount = argValue(argc, argv, "--store", 200000);
    const long lookups = argValue(argc, argv, "--lookups", 1000000);
    const long zipMiB = argValue(argc, argv, "--zip-mib", 100);
    const long digestMiB = argValue(argc, argv, "--digest-mib", 4096);
    // The folder is deleted with its contents when tmp goes out of scope, on the early returns
    // too. It has to hold the digest file, 4 GiB by default; each section removes its own big
    // files so that the sizes do not add up.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/bench_db-XXXXXX"));
    if (!tmp.isValid()) return 1;
    const QString dir = tmp.path();
    QElapsedTimer t;

    // ---- load and save ----
    {
        tSyncSimpleMemDatabase db;
        fill(db, records);
        const QString file = dir + QStringLiteral("/big.syncdb");
        t.start();
        if (!db.SaveToFile(file)) return 2;
        const double save = seconds(t);
        const double cp = runTool(QStringLiteral("cp"), {file, dir + QStringLiteral("/copy.syncdb")}, dir);
        // A plain cp may finish with its data still in the page cache, while the save includes an
        // fsync; syncing the copy gives a peer that also waits for the disk.
        const double cpSync = runTool(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("cp big.syncdb copy2.syncdb && sync copy2.syncdb")}, dir);
        // cp copies inside the kernel (copy_file_range) and never holds the
        // file in memory; dd with one block as large as the file reads into
        // and writes from fresh memory in one block, as the database does.
        const QString block = QStringLiteral("bs=%1").arg(QFile(file).size());
        const double ddWrite = runTool(QStringLiteral("dd"),
                                       {QStringLiteral("if=big.syncdb"), QStringLiteral("of=copy3.syncdb"),
                                        block, QStringLiteral("conv=fsync"), QStringLiteral("status=none")},
                                       dir);
        // Writing to /dev/null leaves only the reading to be timed, which makes this the peer of
        // the load rather than of the save.
        const double ddRead = runTool(QStringLiteral("dd"),
                                      {QStringLiteral("if=big.syncdb"), QStringLiteral("of=/dev/null"), block,
                                       QStringLiteral("status=none")},
                                      dir);
        std::printf("database of %ld path records, %.0f MB\n", records, double(QFile(file).size()) / 1e6);
        report("save (temporary file, fsync, rename)", save, "cp", cp, kColumns);
        report("save", save, "cp + sync", cpSync, kColumns);
        report("save", save, "dd fsync", ddWrite, kColumns);
        tSyncSimpleMemDatabase loaded;
        t.start();
        // The record count is checked as well, so that a load that came back short is not reported
        // as a fast one.
        if (!loaded.LoadFromFile(file, true) || loaded.PathCount != records) return 3;
        const double load = seconds(t);
        report("load", load, "cp", cp, kColumns);
        report("load", load, "dd read", ddRead, kColumns);

        // Lookups of random existing paths.
        std::mt19937 rng(1);
        // The keys are built before the clock starts, so formatting paths is not counted. The
        // fixed seed picks the same paths on every run with the same --records, and the loop goes
        // round these 1,000 keys: 1,000,000 lookups use each position 1,000 times.
        QStringList keys;
        keys.reserve(1000);
        for (int i = 0; i < 1000; ++i)
            keys << pathName(long(rng() % std::uint32_t(records)));
        TSyncDbRecord r;
        long found = 0;
        t.start();
        for (long i = 0; i < lookups; ++i)
            found += loaded.FindPathRecord(keys[int(i % 1000)], r) > 0;
        const double look = seconds(t);
        // Seconds become nanoseconds per call: 0.25 s for 1,000,000 lookups prints 250 ns. The
        // lower bound of 1 avoids dividing by zero with --lookups=0.
        std::printf("%-40s ours %8.3f s   %.0f ns per lookup (%ld found)\n", "FindPathRecord", look,
                    look * 1e9 / double(std::max(1L, lookups)), found);
        QFile::remove(dir + QStringLiteral("/copy.syncdb"));
        QFile::remove(dir + QStringLiteral("/copy2.syncdb"));
        QFile::remove(dir + QStringLiteral("/copy3.syncdb"));
        QFile::remove(file);
    }

    // ---- first-run StoreEntry in file-list order (folders first, then names) ----
    {
        tSyncSimpleMemDatabase db;
        db.LeftSlot = 1;
        db.RightSlot = 2;
        TFileListEntry e;
        // This one entry is reused for every call; only its folder and name change, and both must
        // be set before StoreEntry.
        e.Lexists = e.Rexists = true;
        // File-list order lists a folder's files before its subfolders,
        // while the database sorts "/d/a/f" before "/d/z": every file of the
        // subfolder is inserted in front of the parent's files.
        constexpr long perFolder = 100;
        // Each round stores 2 * 100 entries, so 200,000 gives 1,000 folders. Other counts round
        // down to a multiple of 200, but never below one folder: 250 stores 200.
        const long folders = std::max(1L, storeCount / (2 * perFolder));
        double moved = 0;
        t.start();
        for (long k = 0; k < folders; ++k) {
            const QString folder = QStringLiteral("/d%1").arg(k, 6, 10, QLatin1Char('0'));
            SyncFileStuff::SetEntryFolder(e, folder);
            for (long j = 0; j < perFolder; ++j) {
                SyncFileStuff::SetEntryName(e, QStringLiteral("z%1").arg(j, 4, 10, QLatin1Char('0')));
                db.StoreEntry(e, true, false);
            }
            SyncFileStuff::SetEntryFolder(e, folder + QStringLiteral("/a"));
            for (long j = 0; j < perFolder; ++j) {
                SyncFileStuff::SetEntryName(e, QStringLiteral("f%1").arg(j, 4, 10, QLatin1Char('0')));
                db.StoreEntry(e, true, false);
                // An estimate, not a measurement: each of these files goes in front of the
                // parent's 100 records, at 456 bytes each, so 45,600 bytes per insert. With 1,000
                // folders that makes 4,560 MB.
                moved += double(perFolder) * 456.0;
            }
        }
        const double s = seconds(t);
        std::printf("%-40s ours %8.3f s   %ld records, %.0f MB moved by inserts\n", "first-run StoreEntry", s,
                    long(db.PathCount), moved / 1e6);
    }

    // ---- zipped copy ----
    if (zipMiB > 0) {
        tSyncSimpleMemDatabase db;
        // Turns the wanted size into a record count at 456 bytes each, as in the estimate above:
        // 100 MiB gives 229,950 records.
        fill(db, zipMiB * 1048576 / 456);
        const QString file = dir + QStringLiteral("/Z.syncdb");
        db.SaveToFile(file);
        t.start();
        // The archive is named without its ending here; the file opened and removed further down
        // is Z.syncdb.zip.
        if (!SyncZIP::dmZIP().AddFileToArchive(QFile::encodeName(file), QFile::encodeName(file), true, false,
                                               false))
            return 4;
        const double add = seconds(t);
        // With -j zip stores the bare file name instead of the whole path, so unzip later puts the
        // file directly into peerout.
        const double zip =
            runTool(QStringLiteral("zip"), {QStringLiteral("-1qj"), QStringLiteral("peer.zip"), file}, dir);
        report("zipped copy: add", add, "zip -1", zip, kColumns);
        QDir().mkpath(dir + QStringLiteral("/out"));
        t.start();
        SyncZIP::TdmZIP& z = SyncZIP::dmZIP();
        if (!z.OpenArchive(QFile::encodeName(file + QStringLiteral(".zip")))) return 5;
        // The result is kept rather than tested at once, so that the archive is closed before a
        // failure returns. Opening and closing fall inside the measured time, as they do for the
        // unzip process.
        const bool ok =
            z.ExtractAll(QFile::encodeName(dir + QStringLiteral("/out")), QStringLiteral("Z.syncdb"));
        z.CloseArchive();
        if (!ok) return 6;
        const double extract = seconds(t);
        const double unzip = runTool(QStringLiteral("unzip"),
                                     {QStringLiteral("-oq"), QStringLiteral("peer.zip"), QStringLiteral("-d"),
                                      QStringLiteral("peerout")},
                                     dir);
        report("zipped copy: extract", extract, "unzip", unzip, kColumns);
        QDir(dir + QStringLiteral("/out")).removeRecursively();
        QDir(dir + QStringLiteral("/peerout")).removeRecursively();
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".zip"));
        QFile::remove(dir + QStringLiteral("/peer.zip"));
    }

    // ---- slice digests ----
    if (digestMiB > 0) {
        const QString file = dir + QStringLiteral("/digest.bin");
        {
            // The inner block closes the file, which flushes it, before cat and the digest runs
            // read it.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly)) return 7;
            QByteArray block(1 << 20, '\0');
            std::mt19937 rng(3);
            for (long m = 0; m < digestMiB; ++m) {
                for (int i = 0; i < block.size(); i += 4) {
                    const std::uint32_t v = rng();
                    std::memcpy(block.data() + i, &v, 4);
                }
                f.write(block);
            }
        }
        // Warm the cache for both alike.
        runTool(QStringLiteral("cat"), {file}, dir);
        TFileListEntry e;
        SyncFileStuff::SetEntryName(e, QStringLiteral("digest.bin"));
        // The name and the left base together lead to digest.bin in the temporary folder; the
        // right base stays unset.
        e.LeftBase = SysUtilsW::PackWide(dir);
        SyncPartialUpdateLogic::TPartialUpdateLogic r;
        // The cast comes before the shift because 4096 << 20 is 4,294,967,296, too large for 32
        // bits. The slice count is derived from this size, so the size is set first.
        r.FileSize = std::int64_t(digestMiB) << 20;
        r.SliceCount = KrMD5Utils::BlockCount(r.FileSize);
        t.start();
        if (!SyncPartialUpdateLogic::ComputeFileDigests(r, e, true)) return 8;
        const double ours = seconds(t);
        const double md5 = runTool(QStringLiteral("md5sum"), {file}, dir);
        report("ComputeFileDigests", ours, "md5sum", md5, kColumns);
        // The file size cancels out of the percentage, which leaves the inverse ratio of the
        // times: 8 s against 10 s for md5sum prints 125 %, and above 100 means ours is faster.
        std::printf("%-40s ours %8.0f MB/s   md5sum %8.0f MB/s   %.0f %% of its throughput\n", "",
                    double(r.FileSize) / 1e6 / ours, double(r.FileSize) / 1e6 / md5, 100.0 * md5 / ours);
        QFile::remove(file);
    }
    return 0;
}
