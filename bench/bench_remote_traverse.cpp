// Scanning a remote side through the remote traverser, from the in-memory
// back-end, against find(1) over the same tree on disk; then the same with
// twice the keys, to show that the cost grows linearly.
// Two listings: folder by folder (like FTP), and one listing of full keys
// for the whole tree (like an object store), which the traverser splits
// into folders with its folder index.
// Sizes: --keys=N (default 100000, 10 to a folder, 100 folders to a parent).
#include "bench/BenchSupport.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "remote/BackEndFactory.h"
#include "remote/SyncFTPTraverser.h"
#include "tests/support/MemoryBackEnd.h"

#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using bench::argValue;
using bench::report;
using bench::runTool;
using bench::timed;

namespace {

QString keyOf(long i) {
    return QStringLiteral("/t%1/f%2/k%3.dat").arg(i / 1000).arg(i / 10 % 100).arg(i);
}

long scanTree(tKrFTPFolderTraverse& t, const QString& folder) {
    long files = 0;
    QStringList subfolders;
    SysUtilsW::TSearchRecW rec;
    for (int code = t.FindFirst(folder + "/*", 0x37, 1, 2, false, false, rec); code == 0;
         code = t.FindNext(rec)) {
        if (rec.Attr & 0x10)
            subfolders.append(rec.Name);
        else
            ++files;
    }
    for (const QString& s : subfolders)
        files += scanTree(t, folder + "/" + s);
    return files;
}

// Seconds to scan `keys` keys through the traverser.
double scanRemote(long keys, bool fullPaths, long& listed) {
    auto store = std::make_shared<testsupport::TMemoryStore>();
    for (long i = 0; i < keys; ++i)
        store->PutFile(keyOf(i), QByteArray(int(i % 10), 'x'), 133485408000000000);
    BackEndFactory::SetOverride([store, fullPaths](std::int32_t) {
        auto b = std::make_unique<testsupport::TMemoryBackEnd>(store);
        b->FullPathListings = fullPaths;
        return b;
    });
    tKrFTPFolderTraverse t(
        fullPaths ? TInternetProtocolSettings::AmazonS3 : TInternetProtocolSettings::FtpLibrary2, nullptr);
    TInternetProtocolSettings s;
    s.AbsolutePath = true;
    t.Connect(QStringLiteral("ftp://host/"), true, s, nullptr, nullptr, false, false, true);
    const double secs = timed([&] { listed = scanTree(t, QString()); });
    BackEndFactory::SetOverride({});
    return secs;
}

double scanDisk(long keys, const QString& dir) {
    for (long i = 0; i < keys; ++i) {
        const QString path = dir + keyOf(i);
        if (i % 10 == 0) platform::forceDirectories(path.left(path.lastIndexOf(u'/')));
        const int fd = ::open(platform::encodeFileName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return -1;
        if (::write(fd, "xxxxxxxxx", size_t(i % 10)) < 0) return -1;
        ::close(fd);
    }
    runTool("find", {".", "-printf", "%s %T@ %p\n"}, dir); // warm the cache
    return runTool("find", {".", "-printf", "%s %T@ %p\n"}, dir);
}

} // namespace

int main(int argc, char** argv) {
    const long keys = argValue(argc, argv, "--keys", 100000);
    double first[2] = {0, 0};
    for (const long n : {keys, 2 * keys}) {
        QTemporaryDir tmp;
        if (!tmp.isValid()) return 1;
        const double peer = scanDisk(n, tmp.path());
        for (const bool fullPaths : {false, true}) {
            long listed = 0;
            const double ours = scanRemote(n, fullPaths, listed);
            if (listed != n) std::fprintf(stderr, "listed %ld of %ld keys\n", listed, n);
            char label[80];
            std::snprintf(label, sizeof label, "%s: %ld keys in %ld folders",
                          fullPaths ? "full keys" : "by folder", n, n / 10);
            report(label, ours, "find", peer, {52, 12, "s", 2});
            if (n == keys)
                first[fullPaths] = ours;
            else
                std::printf("  %s: twice the keys take %.2f times as long\n",
                            fullPaths ? "full keys" : "by folder", ours / first[fullPaths]);
        }
    }
    return 0;
}
