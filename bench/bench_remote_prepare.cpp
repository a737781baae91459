// The preparation of a run whose right side is a server: the left tree on
// disk and the same keys on the in-memory server, scanned and compared into
// one file list, beside find(1) over both trees on disk; then twice the
// keys, to show that the cost grows linearly.
// Sizes: --keys=N (default 100000, 10 to a folder, 100 folders to a parent).
#include "base/QuestionHooks.h"
#include "bench/BenchSupport.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/BackEndFactory.h"
#include "tests/support/HeadlessHost.h"
#include "tests/support/MemoryBackEnd.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr FileTime64 KeyTime = 133485408000000000;

QString keyOf(long i) {
    return QStringLiteral("/t%1/f%2/k%3.dat").arg(i / 1000).arg(i / 10 % 100).arg(i);
}

bool writeTree(const QString& Dir, long Keys) {
    for (long i = 0; i < Keys; ++i) {
        const QString path = Dir + keyOf(i);
        if (i % 10 == 0) platform::forceDirectories(path.left(path.lastIndexOf(u'/')));
        const int fd = ::open(platform::encodeFileName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return false;
        if (::write(fd, "xxxxxxxxx", size_t(i % 10)) < 0) return false;
        ::close(fd);
        platform::setFileTimes(path, KeyTime, KeyTime, KeyTime);
    }
    return true;
}

// Seconds to prepare the left tree against the server holding Keys keys;
// Entries receives the size of the file list and Cpu the processor seconds
// (a shared machine's wall time says little about how the cost grows).
double prepare(const QString& Left, long Keys, long& Entries, double& Cpu) {
    auto store = std::make_shared<testsupport::TMemoryStore>();
    for (long i = 0; i < Keys; ++i)
        store->PutFile(QStringLiteral("/right") + keyOf(i), QByteArray(int(i % 10), 'x'), KeyTime);
    BackEndFactory::SetOverride(
        [store](std::int32_t) { return std::make_unique<testsupport::TMemoryBackEnd>(store); });
    testsupport::HeadlessHost host(nullptr);
    host.Logging = false;
    host.LeftPath = Left;
    host.RightPath = QStringLiteral("ftp://host/right");
    host.RightProtocol.Protocol = TInternetProtocolSettings::FtpLibrary2;
    host.RightProtocol.AbsolutePath = true;
    host.LeftToRight = true;
    host.RightToLeft = false;
    host.IncludeSubfolders = true;
    auto scope = host.EnterRunThread();
    bool built = false;
    const std::clock_t cpuStart = std::clock();
    const double secs = bench::timed([&] {
        host.ResolveBasePaths(false);
        host.DecideCaseRules();
        built = host.BuildFileList(true, false, false, true, true, false);
    });
    Cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (!built) std::fprintf(stderr, "building failed: %s\n", host.LastResult.constData());
    Entries = long(host.FileList.size());
    BackEndFactory::SetOverride({});
    return secs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each line as it is measured: removing a large tree at the end takes long.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    SyncProfilePrep::GlobalNeverSplitJobs = true;
    const long keys = bench::argValue(argc, argv, "--keys", 100000);
    double first = 0, firstCpu = 0;
    bench::Columns cols;
    cols.what = 48;
    for (const long n : {keys, 2 * keys}) {
        QTemporaryDir tmp;
        if (!tmp.isValid()) return 1;
        const QString left = tmp.path() + QStringLiteral("/left"),
                      copy = tmp.path() + QStringLiteral("/copy");
        if (!writeTree(left, n) || !writeTree(copy, n)) return 1;
        const QStringList findArgs = {left, copy, QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\n")};
        bench::runTool(QStringLiteral("find"), findArgs); // warm the cache
        const double peer = bench::runTool(QStringLiteral("find"), findArgs);
        long entries = 0;
        double cpu = 0;
        const double ours = prepare(left, n, entries, cpu);
        // Keys plus their folders and parents.
        const long expected = n + n / 10 + n / 1000;
        if (entries != expected)
            std::fprintf(stderr, "file list: %ld entries, %ld expected\n", entries, expected);
        char label[96];
        std::snprintf(label, sizeof label, "prepare disk vs server, %ld keys", n);
        bench::report(label, ours, "find", peer, cols);
        std::printf("  processor time of the preparation: %.3f s\n", cpu);
        if (n == keys) {
            first = ours;
            firstCpu = cpu;
        } else {
            std::printf("  twice the keys take %.2f times as long (processor time %.2f times)\n",
                        ours / first, cpu / firstCpu);
        }
    }
    return 0;
}
