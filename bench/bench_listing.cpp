// Parsing FTP directory replies (LIST in the Unix format and MLSD) of
// 100,000 and 1,000,000 lines into the listing collection: time per line,
// and whether it stays linear. The peer is awk taking the name column out
// of the same reply, read from a file (its figure includes starting the
// process and reading the file). Each figure is the best of --runs runs
// (3 unless told), as the machine is shared; the page faults per line show
// how much of a figure is memory touched for the first time.
#include "bench/BenchSupport.h"
#include "remote/SyncFTP_BaseDM.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// The back-end whose own listing parser is measured; it never reaches a
// server, so every call that would is refused.
class TListingHost : public TdmSyncFTP_Base {
public:
    ~TListingHost() override { FormDestroy(); }
    void FTPChangeDirectory(const QString&) override { refuse(); }
    void FTPListDirectory(const QString&, bool, bool) override { refuse(); }
    void FTPConnect(std::int32_t, bool) override { refuse(); }
    void FTPDisconnect() override {}
    bool FTPConnected() override { return false; }
    QString FTPCurrentDirectory() override { refuse(); }
    void FTPDeleteFile(const QString&) override { refuse(); }
    void FTPMakeDirectory(const QString&) override { refuse(); }
    void FTPRemoveDirectory(const QString&) override { refuse(); }
    void FTPRename(const QString&, const QString&) override { refuse(); }
    void FTPGet(const QString&, QIODevice&, bool) override { refuse(); }
    void FTPPut(QIODevice&, const FileTime64*, const QString&, std::int64_t, std::int64_t) override { refuse(); }
    void FTPAbort() override {}
    std::int32_t BlockSize() override { return 32768; }
    void SetTimeout(std::int32_t TimeoutMs) override { ConnTimeoutMs = TimeoutMs; }
    bool PreciseTimes() override { return false; }

private:
    [[noreturn]] static void refuse() { throw EKrFTPError(QStringLiteral("no server in the benchmark")); }
};

const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray name(std::mt19937& rng, int i) {
    QByteArray n = "file_" + QByteArray::number(i);
    if (rng() % 5 == 0) n += " with blanks";
    n += rng() % 3 == 0 ? ".txt" : ".dat";
    return n;
}

QByteArray listReply(int lines) {
    std::mt19937 rng(1);
    QByteArray r;
    r.reserve(qsizetype(lines) * 64);
    r += "total " + QByteArray::number(lines) + "\r\n";
    for (int i = 0; i < lines; ++i) {
        const bool folder = rng() % 10 == 0;
        r += folder ? "drwxr-xr-x" : "-rw-r--r--";
        r += "   1 owner group ";
        r += QByteArray::number(qulonglong(rng() % 100000000));
        r += ' ';
        r += Months[rng() % 12];
        r += ' ';
        r += QByteArray::number(1 + rng() % 28);
        r += rng() % 2 ? " 2019 " : " 10:15 ";
        r += name(rng, i);
        r += "\r\n";
    }
    return r;
}

QByteArray mlsdReply(int lines) {
    std::mt19937 rng(2);
    QByteArray r;
    r.reserve(qsizetype(lines) * 80);
    for (int i = 0; i < lines; ++i) {
        const bool folder = rng() % 10 == 0;
        r += folder ? "type=dir;"
                    : "type=file;size=" + QByteArray::number(qulonglong(rng() % 100000000)) + ';';
        r += "modify=20" + QByteArray::number(10 + rng() % 15) + "0" + QByteArray::number(1 + rng() % 9) +
             "1" + QByteArray::number(rng() % 10) + "101530;UNIX.mode=0644; ";
        r += name(rng, i);
        r += "\r\n";
    }
    return r;
}

struct Figure {
    double seconds = 0;
    double cpuSeconds = 0; // of this process: other load on the machine counts less
    long faults = 0;       // minor page faults: memory touched for the first time
    int items = 0;
};

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long faultsNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

Figure parse(const QByteArray& reply, bool machine, long runs) {
    Figure f;
    for (long r = 0; r < runs; ++r) {
        TListingHost host;
        // Every run starts with the memory freed before given back, as a
        // listing arriving in a real run finds it: otherwise the smaller
        // listing reuses the pages of the runs before it and the larger one
        // (beyond the allocator's mapping threshold) never does.
        malloc_trim(0);
        const double cpu = cpuNow();
        const long faults = faultsNow();
        const double s = bench::timed([&] { host.ParseListing(reply, host.Listing, machine); });
        const double c = cpuNow() - cpu;
        if (r == 0 || s < f.seconds) {
            f.seconds = s;
            f.faults = faultsNow() - faults;
        }
        if (r == 0 || c < f.cpuSeconds) f.cpuSeconds = c;
        f.items = host.Listing->Count();
    }
    return f;
}

double awkSeconds(const QByteArray& reply, bool machine, long runs) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("reply")));
    if (!f.open(QIODevice::WriteOnly) || f.write(reply) != reply.size()) return -1;
    f.close();
    const QString program =
        machine ? QStringLiteral("{ sub(/^[^ ]* /, \"\"); print }")
                : QStringLiteral("NR > 1 { for (i = 9; i <= NF; i++) printf \"%s \", $i; print \"\" }");
    double best = -1;
    for (long r = 0; r < runs; ++r) {
        const double s = bench::runTool(QStringLiteral("awk"), {program, f.fileName()});
        if (s < 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const long small = bench::argValue(argc, argv, "--lines", 100000);
    const long large = small * 10;
    const long runs = std::max(1L, bench::argValue(argc, argv, "--runs", 3));
    bench::Columns columns;
    columns.what = 34;
    columns.peer = 4;
    std::printf(
        "ParseListing, seconds for the whole reply, best of %ld runs (peer: awk over the same reply)\n",
        runs);
    for (const bool machine : {false, true}) {
        const char* kind = machine ? "MLSD" : "LIST";
        double perLine[2] = {0, 0}, cpuPerLine[2] = {0, 0};
        int k = 0;
        for (const long lines : {small, large}) {
            const QByteArray reply = machine ? mlsdReply(int(lines)) : listReply(int(lines));
            const Figure ours = parse(reply, machine, runs);
            const double peer = awkSeconds(reply, machine, runs);
            char what[64];
            std::snprintf(what, sizeof what, "%s %ld lines (%d items)", kind, lines, ours.items);
            bench::report(what, ours.seconds, "awk", peer, columns);
            perLine[k] = ours.seconds / double(lines);
            cpuPerLine[k++] = ours.cpuSeconds / double(lines);
            std::printf("    %.0f ns per line (CPU %.0f ns), %.1f page faults per 1000 lines\n",
                        ours.seconds * 1e9 / double(lines), ours.cpuSeconds * 1e9 / double(lines),
                        double(ours.faults) * 1000 / double(lines));
        }
        std::printf("  %s: time per line at %ld lines / at %ld lines = %.2f, CPU %.2f (1.00 = linear)\n",
                    kind, large, small, perLine[1] / perLine[0], cpuPerLine[1] / cpuPerLine[0]);
    }
    return 0;
}
