// Folder scans through the local traverser against find(1), and the verified
// copy and comparison against cp(1), md5sum(1) and cmp(1), on the same data
// with a warm cache.
// Sizes: --files=N (default 100000, 100 to a folder), --copy-mib=M (default
// 1024), --small-files=K (default 10000 files of 4 KiB), --repeat=R (default
// 3: the large copies take the best of R runs).
#include "base/KrFileCopy.h"
#include "base/KrFolderTraverse.h"
#include "bench/BenchSupport.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using bench::argValue;
using bench::report;
using bench::runTool;
using bench::timed;

namespace {

bool makeFile(const QString& name, long size, unsigned seed) {
    const int fd = ::open(platform::encodeFileName(name).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::vector<std::uint32_t> block(1 << 18);
    std::uint32_t x = seed;
    long left = size;
    while (left > 0) {
        for (auto& v : block)
            v = x = x * 1664525u + 1013904223u;
        const long n = std::min<long>(left, long(block.size() * 4));
        if (::write(fd, block.data(), size_t(n)) != n) return false;
        left -= n;
    }
    ::close(fd);
    return true;
}

// Lists every level below Folder, one FindFirst/FindNext loop per folder.
long scanTree(KrFolderTraverse::tKrFolderTraverse& t, const QString& folder) {
    long files = 0;
    QStringList subfolders;
    SysUtilsW::TSearchRecW rec;
    for (int code = t.FindFirst(folder + "/*", 0x37, 1, 2, false, false, rec); code == 0;
         code = t.FindNext(rec)) {
        if (rec.Attr & 0x10) {
            if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..") && !(rec.Attr & 0x400))
                subfolders.append(rec.Name);
        } else {
            ++files;
        }
    }
    t.FindClose(rec);
    for (const QString& s : subfolders)
        files += scanTree(t, folder + "/" + s);
    return files;
}

} // namespace

int main(int argc, char** argv) {
    const long files = argValue(argc, argv, "--files", 100000);
    const long copyMiB = argValue(argc, argv, "--copy-mib", 1024);
    const long smallFiles = argValue(argc, argv, "--small-files", 10000);
    const long repeat = std::max(1L, argValue(argc, argv, "--repeat", 3));
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    const QString dir = tmp.path();

    // ---- scanning -------------------------------------------------------
    for (long i = 0; i < files; ++i) {
        const QString sub = dir + QStringLiteral("/tree/d%1").arg(i / 100);
        if (i % 100 == 0) platform::forceDirectories(sub);
        if (!makeFile(sub + QStringLiteral("/file%1.dat").arg(i), i % 10, unsigned(i))) return 1;
    }
    KrFolderTraverse::tKrWindowsFolderTraverse traverser;
    runTool("find", {".", "-printf", "%s %T@ %p\n"}, dir + "/tree"); // warm the cache
    long listed = 0;
    const double scanOurs = timed([&] { listed = scanTree(traverser, dir + "/tree"); });
    const double scanFind = runTool("find", {".", "-printf", "%s %T@ %p\n"}, dir + "/tree");
    if (listed != files) std::fprintf(stderr, "listed %ld of %ld files\n", listed, files);
    char label[64];
    std::snprintf(label, sizeof label, "scan %ld files", files);
    report(label, scanOurs, "find", scanFind);

    // ---- large copies and comparison -----------------------------------
    const QString src = dir + "/big", dst = dir + "/big.copy", peer = dir + "/big.cp";
    if (!makeFile(src, copyMiB * 1024 * 1024, 7)) return 1;
    runTool("cat", {src}); // warm the cache
    // Each run starts without the other's dirty pages still being written back.
    auto fresh = [&] {
        QFile::remove(dst);
        QFile::remove(peer);
        ::sync();
    };

    // The machine's write-back makes single runs noisy: each figure is the
    // best of `repeat` alternating runs.
    auto best = [&](auto&& run) {
        double b = 1e300;
        for (long i = 0; i < repeat; ++i)
            b = std::min(b, run());
        return b;
    };
    KrMD5Utils::TMD5 digests;
    const double withDigests = best([&] {
        fresh();
        return timed([&] {
            KrFileCopy::CopyFile(src, dst, false, false, true, false, nullptr, false, nullptr, &digests,
                                 nullptr, nullptr, nullptr);
        });
    });
    const double cpMd5 = best([&] {
        fresh();
        return runTool("cp", {src, peer}) + runTool("md5sum", {src});
    });
    std::snprintf(label, sizeof label, "copy %ld MiB with digests", copyMiB);
    report(label, withDigests, "cp+md5sum", cpMd5);

    const double plain = best([&] {
        fresh();
        return timed([&] {
            KrFileCopy::CopyFile(src, dst, false, false, true, false, nullptr, false, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        });
    });
    // The engine copies with 1 MiB blocks.
    const double plainMiB = best([&] {
        fresh();
        return timed([&] {
            KrFileCopy::CopyFile(src, dst, false, false, true, false, nullptr, false, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 1024 * 1024);
        });
    });
    const double cpPlain = best([&] {
        fresh();
        return runTool("cp", {src, peer});
    });
    std::snprintf(label, sizeof label, "copy %ld MiB, 65,512-byte blocks", copyMiB);
    report(label, plain, "cp", cpPlain);
    std::snprintf(label, sizeof label, "copy %ld MiB, 1 MiB blocks", copyMiB);
    report(label, plainMiB, "cp", cpPlain);

    // The last cp run left the comparison's second file.
    std::int64_t equal = -1;
    const double cmpOurs = best([&] {
        return timed([&] {
            equal =
                KrFileCopy::CompareFilesBinary(src, peer, true, false, nullptr, nullptr, nullptr, nullptr);
        });
    });
    const double cmpPeer = best([&] { return runTool("cmp", {src, peer}); });
    if (equal != 0) std::fprintf(stderr, "comparison gave %lld\n", static_cast<long long>(equal));
    std::snprintf(label, sizeof label, "compare 2 x %ld MiB", copyMiB);
    report(label, cmpOurs, "cmp", cmpPeer);
    fresh();

    // ---- many small files ----------------------------------------------
    QStringList names;
    for (long i = 0; i < smallFiles; ++i) {
        const QString sub = QStringLiteral("d%1").arg(i / 100);
        if (i % 100 == 0) platform::forceDirectories(dir + "/small/" + sub);
        names.append(sub + QStringLiteral("/f%1").arg(i));
        if (!makeFile(dir + "/small/" + names.last(), 4096, unsigned(i))) return 1;
    }
    runTool("cat", names, dir + "/small"); // warm the cache
    const double smallOurs = timed([&] {
        QString lastSub;
        for (const QString& n : names) {
            const QString sub = n.section('/', 0, 0);
            if (sub != lastSub) platform::forceDirectories(dir + "/small.copy/" + sub);
            lastSub = sub;
            KrFileCopy::CopyFile(dir + "/small/" + n, dir + "/small.copy/" + n, false, false, true, false,
                                 nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
    const double smallPeer = runTool("cp", {"-r", dir + "/small", dir + "/small.cp"});
    std::snprintf(label, sizeof label, "copy %ld files of 4 KiB", smallFiles);
    report(label, smallOurs, "cp -r", smallPeer);
    return 0;
}
