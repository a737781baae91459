// Copying files through the run's FileCopy beside cp(1), on the shared data
// sets of mkdata.py (warm cache, best of --repeat runs):
// - one 1 GiB file, by the block copy and by the system copy function,
//   beside cp, from memory and again from the disk (its pages dropped
//   before each run); with the slice digests of partial updating beside cp
//   followed by md5sum of the copy;
// - 10,000 files of 4 KiB on average ("tree --files 10000
//   --max-file-size 8192"), one FileCopy per file as the copy phase calls
//   it, beside cp -r, with the overhead per file in microseconds and its
//   parts (open, temporary name, rename, times) measured on their own.
// Options: --repeat=R (3), --files=N (10000), --max-size=B (8192: the tree's
// largest file; 16384 with 100000 files is the tree of the first full copy),
// --big-mib=M (1024). The data
// goes to $TMX_BENCH_DATA (default /tmp/tmxbench) and is made once with
// mkdata.py ($TMX_MKDATA, else ../shared/bench/mkdata.py beside the source).
#include "bench/BenchSupport.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/SyncFileStuffEntries.h"
#include "tests/support/EntryFixture.h"
#include "tests/support/HeadlessHost.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

using bench::argValue;
using bench::report;
using bench::runTool;

namespace {

QString mkdataPath() {
    const QByteArray env = qgetenv("TMX_MKDATA");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    for (const char* up : {"/../shared/bench/mkdata.py", "/../../shared/bench/mkdata.py"}) {
        const QString p = QDir::cleanPath(QStringLiteral(TMX_SOURCE_DIR) + QLatin1String(up));
        if (QFileInfo::exists(p)) return p;
    }
    return QString();
}

bool ensureData(const QString& mkdata, const QStringList& args, const QString& marker) {
    if (QFileInfo::exists(marker)) return true;
    if (mkdata.isEmpty()) {
        std::fprintf(stderr, "mkdata.py not found (set TMX_MKDATA)\n");
        return false;
    }
    return runTool(QStringLiteral("python3"), QStringList{mkdata} + args) >= 0 && QFileInfo::exists(marker);
}

void removeTree(const QString& Path) {
    runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Path});
}

// Reads the files once so that every run starts from a warm cache.
void warm(const QString& Path) {
    runTool(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f -exec cat {} + >/dev/null"),
             QStringLiteral("sh"), Path});
}

// Drops the file's pages from memory (written to disk first), so that the
// next copy reads it from the disk as a backup of files nobody touched
// lately does.
void evict(const QString& Path) {
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Options {
    bool system = false, digests = false, log = false;
};

// One run: every path of Files copied from Left to Right through FileCopy.
double copyThrough(const QString& Left, const QString& Right, const QStringList& Files, const Options& o,
                   const QString& LogFolder) {
    testsupport::HeadlessHost h(nullptr, QByteArray("bench"));
    h.LeftPath = Left;
    h.RightPath = Right;
    h.LeftToRight = true;
    h.IncludeSubfolders = true;
    h.RunUnattended = true;
    h.Logging = o.log;
    h.LogFolder = LogFolder.toUtf8();
    h.PartialUpdating = h.UseRemoteMd5Service = o.digests;
    auto scope = h.EnterRunThread();
    h.ResolveBasePaths(false);
    h.OpenRunLog();
    h.UseWindowsCopy = o.system;
    h.StartCopyProgress();
    // The file list exists before the copy phase starts: its entries are
    // made before the clock runs.
    std::vector<std::unique_ptr<TFileListEntry>> entries;
    entries.reserve(std::size_t(Files.size()));
    for (const QString& f : Files)
        entries.push_back(testsupport::MakeEntry(h.LeftPathExpanded, h.RightPathExpanded, f, cmLeftToRight));
    int failed = 0;
    const double t = bench::timed([&] {
        for (const auto& e : entries) {
            TFileCopyJob job;
            if (!h.PrepareFileCopy(*e, true, job) || h.FileCopy(job) != 0) ++failed;
            h.OnCopyProgress(0, 0, 0);
        }
    });
    h.CloseRunLogFile();
    if (failed) std::fprintf(stderr, "%d copies failed\n", failed);
    return t;
}

template <typename F> double best(long Repeat, F&& Run) {
    double b = std::numeric_limits<double>::max();
    for (long i = 0; i < Repeat; ++i)
        b = std::min(b, Run());
    return b;
}

QStringList filesBelow(const QString& Root) {
    QStringList out;
    QDirIterator it(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(Root.size() + 1);
    std::sort(out.begin(), out.end());
    return out;
}

// Microseconds per file of one step, done for every file in Folder's copy.
template <typename F> double perFile(const QStringList& Files, F&& Step) {
    const double t = bench::timed([&] {
        for (const QString& f : Files)
            Step(f);
    });
    return t * 1e6 / double(std::max<qsizetype>(1, Files.size()));
}

} // namespace

int main(int argc, char** argv) {
    const long repeat = std::max(1L, argValue(argc, argv, "--repeat", 3));
    const long files = argValue(argc, argv, "--files", 10000);
    const long bigMiB = argValue(argc, argv, "--big-mib", 1024);
    const long maxSize = argValue(argc, argv, "--max-size", 8192);
    const QByteArray dataEnv = qgetenv("TMX_BENCH_DATA");
    const QString data =
        dataEnv.isEmpty() ? QStringLiteral("/tmp/tmxbench") : QString::fromLocal8Bit(dataEnv);
    platform::forceDirectories(data);
    const QString mkdata = mkdataPath();
    const QString big = data + QStringLiteral("/big-%1.bin").arg(bigMiB);
    const QString tree = data + QStringLiteral("/small-%1-%2").arg(files).arg(maxSize);
    if (!ensureData(mkdata,
                    {QStringLiteral("big"), big, QStringLiteral("--size"), QString::number(bigMiB << 20)},
                    big))
        return 1;
    if (!QFileInfo::exists(tree + "/dir00") &&
        !ensureData(mkdata,
                    {QStringLiteral("tree"), tree, QStringLiteral("--files"), QString::number(files),
                     QStringLiteral("--max-file-size"), QString::number(maxSize)},
                    tree + "/dir00"))
        return 1;
    // --profile=1: only one run of the small files through the block copy
    // into a new folder, nothing else in the process, for a profiler; 2:
    // the same with the run log.
    if (argValue(argc, argv, "--profile", 0) != 0) {
        const QString out = data + QStringLiteral("/profile-%1").arg(::getpid());
        Options o;
        o.log = argValue(argc, argv, "--profile", 0) == 2;
        platform::forceDirectories(out + "-logs");
        const double t = copyThrough(tree, out, filesBelow(tree), o, out + "-logs");
        std::printf("%.3f s, %.1f us per file (remove %s)\n", t, t * 1e6 / double(files), qPrintable(out));
        return 0;
    }
    const QString work = data + QStringLiteral("/work");
    removeTree(work);
    platform::forceDirectories(work + "/in");
    platform::forceDirectories(work + "/logs");
    // The big file alone in a base folder of its own.
    const QString bigBase = work + "/in";
    runTool(QStringLiteral("ln"), {big, bigBase + "/big.bin"});
    warm(big);
    warm(tree);

    bench::Columns c;
    c.what = 44;
    std::printf("FileCopy of one %ld MiB file (best of %ld)\n", bigMiB, repeat);
    const QString out = work + "/out";
    const auto cpBig = [&] {
        removeTree(out);
        platform::forceDirectories(out);
        return runTool(QStringLiteral("cp"), {big, out + "/big.bin"});
    };
    const double cp = best(repeat, cpBig);
    for (const bool system : {false, true}) {
        const double ours = best(repeat, [&] {
            removeTree(out);
            platform::forceDirectories(out);
            return copyThrough(bigBase, out, {QStringLiteral("big.bin")}, Options{system, false, false},
                               QString());
        });
        report(system ? "system copy function" : "block copy", ours, "cp", cp, c);
    }
    // The same from a source that is not in memory: here the disk's reading
    // speed counts, and how far ahead of the copy it is asked for.
    const double cpCold = best(repeat, [&] {
        evict(big);
        return cpBig();
    });
    for (const bool system : {false, true}) {
        const double ours = best(repeat, [&] {
            removeTree(out);
            platform::forceDirectories(out);
            evict(big);
            return copyThrough(bigBase, out, {QStringLiteral("big.bin")}, Options{system, false, false},
                               QString());
        });
        report(system ? "system copy function, source on disk" : "block copy, source on disk", ours, "cp",
               cpCold, c);
    }
    warm(big);
    const double cpMd5 = best(repeat, [&] {
        const double t = cpBig();
        return t + runTool(QStringLiteral("md5sum"), {out + "/big.bin"});
    });
    const double oursMd5 = best(repeat, [&] {
        removeTree(out);
        platform::forceDirectories(out);
        return copyThrough(bigBase, out, {QStringLiteral("big.bin")}, Options{false, true, false}, QString());
    });
    report("block copy with slice MD5s", oursMd5, "cp+md5sum", cpMd5, c);

    const QStringList list = filesBelow(tree);
    const double n = double(list.size());
    std::printf(
        "\nFileCopy of %lld files one by one, %.0f bytes on average (best of %ld)\n",
        static_cast<long long>(list.size()),
        [&] {
            double total = 0;
            for (const QString& f : list)
                total += double(QFileInfo(tree + "/" + f).size());
            return total / std::max(1.0, n);
        }(),
        repeat);
    const double cpr = best(repeat, [&] {
        removeTree(out);
        return runTool(QStringLiteral("cp"), {QStringLiteral("-r"), tree, out});
    });
    // cp -a keeps times and permission bits too, as every copy of ours does.
    const double cpa = best(repeat, [&] {
        removeTree(out);
        return runTool(QStringLiteral("cp"), {QStringLiteral("-a"), tree, out});
    });
    std::printf("%-44s %8.3f s\n", "(cp -a, keeping times and modes)", cpa);
    double oursSmall = 0;
    for (const bool system : {false, true})
        for (const bool log : {false, true}) {
            const double ours = best(repeat, [&] {
                removeTree(out);
                removeTree(work + "/logs");
                return copyThrough(tree, out, list, Options{system, false, log}, work + "/logs");
            });
            if (!system && !log) oursSmall = ours;
            const QByteArray what =
                QByteArray(system ? "system copy" : "block copy") + (log ? ", run log" : "");
            report(what.constData(), ours, "cp -r", cpr, c);
            std::printf("    overhead per file: %.1f us over cp -r, %.1f us over cp -a (ratio %.2f)\n",
                        (ours - cpr) * 1e6 / n, (ours - cpa) * 1e6 / n, ours / cpa);
        }

    // The parts of the per-file cost, each on its own over the same files,
    // beside what cp does for the same part.
    const QString parts = work + "/parts";
    const auto fresh = [&] {
        removeTree(parts);
        runTool(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("cd \"$1\" && find . -type d -exec mkdir -p \"$2/{}\" \\;"),
                 QStringLiteral("sh"), tree, parts});
    };
    const auto enc = [](const QString& Path) { return platform::encodeFileName(Path); };
    const double plainOpen = perFile(list, [&](const QString& f) {
        const int fd = ::open(enc(tree + "/" + f).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        ::fstat(fd, &st);
        ::close(fd);
    });
    const double ourOpen = perFile(list, [&](const QString& f) {
        platform::OpenOptions o;
        const int fd = platform::openFile(tree + "/" + f, o);
        platform::FileInfo i;
        platform::statFd(fd, i, QByteArray("x"));
        platform::closeFile(fd);
    });
    fresh();
    const double plainCreate = perFile(list, [&](const QString& f) {
        const int fd =
            ::open(enc(parts + "/" + f).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ::close(fd);
    });
    fresh();
    // The engine holds each folder once for the files in it, as here.
    platform::PinnedPath folder;
    QString folderPath;
    const auto heldIn = [&](const QString& f) {
        const QString path = parts + "/" + f;
        const qsizetype cut = path.lastIndexOf('/');
        if (folderPath != path.left(cut)) {
            folderPath = path.left(cut);
            folder.open(folderPath);
        }
        return platform::heldChild(folder, path.mid(cut + 1));
    };
    const double unnamed = perFile(list, [&](const QString& f) {
        const platform::HeldName at = heldIn(f);
        const int fd = CopyTemporary::CreateUnnamedAt(at.folder);
        platform::linkUnnamedFileAt(fd, at);
        platform::closeFile(fd);
    });
    const double named = perFile(list, [&](const QString& f) {
        QString temp;
        platform::closeFile(CopyTemporary::CreateAt(heldIn(f), temp));
    });
    const double rename = perFile(list, [&](const QString& f) {
        platform::moveFile(CopyTemporary::PathFor(parts + "/" + f), parts + "/" + f,
                           platform::MOVEFILE_REPLACE_EXISTING);
    });
    const double reopen = perFile(list, [&](const QString& f) {
        platform::closeFile(platform::openFile(parts + "/" + f, platform::OpenOptions()));
    });
    const double times =
        perFile(list,
                [&](const QString& f) {
                    const int fd = platform::openFile(parts + "/" + f, platform::OpenOptions());
                    platform::setFileTimesFd(fd, 0, 133485408000000000LL, 133485408000000000LL);
                    platform::setPermissionsFd(fd, 0644);
                    platform::FileInfo i;
                    platform::statFd(fd, i);
                    platform::closeFile(fd);
                }) -
        reopen;
    std::printf("\nParts of the per-file cost (us per file, each measured alone; cp's part beside it)\n");
    std::printf("  open source (share marks, one status)      %6.1f   plain open and fstat %6.1f\n", ourOpen,
                plainOpen);
    std::printf("  temporary name: unnamed file + link        %6.1f   plain create        %6.1f\n", unnamed,
                plainCreate);
    std::printf("  replacing: named temporary + rename        %6.1f + %.1f\n", named, rename);
    std::printf("  times, mode and check of the new file      %6.1f   (cp -r sets none)\n", times);
    std::printf("  whole copy per file: ours %.1f us, cp -r %.1f us, cp -a %.1f us\n", oursSmall * 1e6 / n,
                cpr * 1e6 / n, cpa * 1e6 / n);
    removeTree(work);
    return 0;
}
