// Status of many files through GetStat against find(1), and a large copy
// through the copy stand-in against cp(1), on the same data with a warm cache.
// Sizes: --files=N (default 100000) and --copy-mib=M (default 1024).
#include "base/WinFile64.h"
#include "bench/BenchSupport.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using bench::argValue;
using bench::report;
using bench::runTool;
using bench::seconds;

namespace {

const bench::Columns kColumns{34, 6};

} // namespace

int main(int argc, char** argv) {
    const long files = argValue(argc, argv, "--files", 100000);
    const long copyMiB = argValue(argc, argv, "--copy-mib", 1024);
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;

    // A tree of `files` files, 1000 to a folder.
    QStringList names;
    names.reserve(files);
    for (long i = 0; i < files; ++i) {
        const QString dir = tmp.path() + QStringLiteral("/tree/d%1").arg(i / 1000);
        if (i % 1000 == 0) platform::forceDirectories(dir);
        const QString name = dir + QStringLiteral("/file%1.dat").arg(i);
        const int fd = ::open(platform::encodeFileName(name).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return 1;
        if (::write(fd, "0123456789", size_t(i % 10)) < 0) return 1;
        ::close(fd);
        names.append(name);
    }
    const QString tree = tmp.path() + "/tree";
    runTool("find", {".", "-printf", "%T@ %s\n"}, tree); // warm the cache

    QElapsedTimer t;
    t.start();
    std::int64_t sum = 0;
    WinFile64::tWinFile64 f;
    for (const QString& name : names) {
        f.FileName = name;
        const auto stat = f.GetStat(false);
        sum += static_cast<const WinFile64::tWinFile64Stat&>(*stat).LastWriteTime & 1;
    }
    const double ours = seconds(t);
    const double find = runTool("find", {".", "-printf", "%T@ %s\n"}, tree);
    char label[64];
    std::snprintf(label, sizeof label, "GetStat of %ld files", files);
    report(label, ours, "find", find, kColumns);
    if (sum < 0) std::puts("");

    // One large file copied through the copy stand-in and through cp.
    const QString src = tmp.path() + "/big", dst1 = tmp.path() + "/big.ours", dst2 = tmp.path() + "/big.cp";
    {
        std::vector<char> block(1024 * 1024);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + i / 4096);
        const int fd = ::open(platform::encodeFileName(src).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        for (long i = 0; i < copyMiB; ++i)
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) return 1;
        ::close(fd);
    }
    t.restart();
    if (!platform::copyFile(src, dst1, false)) return 1;
    const double copy = seconds(t);
    const double cp = runTool("cp", {src, dst2}, tmp.path());
    std::snprintf(label, sizeof label, "copy of %ld MiB", copyMiB);
    report(label, copy, "cp", cp, kColumns);
    return 0;
}
