// The S3 side against the local S3 server, beside s3cmd (signature version 2)
// on the same server and data: one 1 GiB upload and download, 1,000 objects
// of 4 KiB, and a listing of 100,000 keys. The server is the slower party
// for both clients, so the ratios are a rough guide only. Its file store
// reads the whole folder for every page of 1,000 keys, so a listing costs
// it keys^2 / 1,000 directory entries (about 3.5 s a page at 100,000 keys
// on a loaded machine) while the client waits; seeding the keys takes as
// long again.
// Options: --mib=N (size of the large object), --small=N, --keys=N.
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "remote/s3/SyncFTP_AmazonDM.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// The same pair goes to the server's command line, to connect() and to s3cmd(), so both clients
// sign with credentials the server was started with.
const QString Key = QStringLiteral("BENCHKEY");
const QString Secret = QStringLiteral("bench/secret");

// Owns the node child process. The port stays 0 until start() has read it from the child's output,
// so nothing may use it before start() returns true.
struct TServer {
    QProcess process;
    std::uint16_t port = 0;
    bool start(const QString& Data) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("S3RVER_MODULES"), QStringLiteral(TMX_S3RVER_DIR "/node_modules"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("node"), {QStringLiteral(TMX_S3_SERVER_SRC "/launch.js"), Data,
                                               QStringLiteral("0"), Key, Secret});
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            // Waiting in slices of 100 ms lets the loop notice an early exit of the child or the
            // 20 s deadline. Output is accumulated because the line may arrive in pieces.
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            // The newline must have arrived too, or a port cut short by a partial read would be
            // accepted. From a line ending in ":4568", the digits after the last colon give 4568;
            // text that is no number converts to 0 and counts as failure.
            if (const qsizetype at = out.indexOf("listening "); at >= 0 && out.indexOf('\n', at) > at) {
                const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
                port = std::uint16_t(line.mid(line.lastIndexOf(':') + 1).toUInt());
                return port != 0;
            }
        }
        std::fprintf(stderr, "s3rver did not start (run scripts/setup-s3rver): %s\n", out.constData());
        return false;
    }
    ~TServer() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// The caller owns the client, which is already in Folder, so later calls pass bare object names.
// No server address is passed here; main() writes the endpoint setting before the first call.
std::unique_ptr<TdmAmazon> connect(const QString& Folder) {
    auto b = std::make_unique<TdmAmazon>();
    b->FTPSetConnection(QStringLiteral("s3://"), QStringLiteral("benchbucket"), Key, Secret, QString(), 20000,
                        TInternetProtocolSettings{}, false);
    b->FTPConnect(20000, true);
    b->FTPChangeDirectory(Folder);
    return b;
}

QStringList s3cmd(std::uint16_t Port, const QStringList& Args) {
    const QString host = QStringLiteral("--host=127.0.0.1:%1").arg(Port);
    const QString hostBucket = QStringLiteral("--host-bucket=127.0.0.1:%1").arg(Port);
    // With /dev/null as its configuration, s3cmd ignores the user's own settings and takes
    // everything from these arguments. The bucket host has no bucket placeholder, so the bucket
    // goes in the path and needs no name lookup. Without multipart, an upload is a single PUT.
    return QStringList{QStringLiteral("-c"),
                       QStringLiteral("/dev/null"),
                       QStringLiteral("--access_key=") + Key,
                       QStringLiteral("--secret_key=") + Secret,
                       host,
                       hostBucket,
                       QStringLiteral("--no-ssl"),
                       QStringLiteral("--signature-v2"),
                       QStringLiteral("--disable-multipart"),
                       QStringLiteral("--no-progress"),
                       QStringLiteral("--quiet")} +
           Args;
}

// Repeats one pseudo-random block of 1 MiB until Size is reached. The same seed gives the same
// bytes on each run.
void writeFile(const QString& Path, qint64 Size, unsigned Seed) {
    QByteArray block(1 << 20, Qt::Uninitialized);
    std::mt19937 rng(Seed);
    for (char& c : block)
        c = char(rng());
    QFile f(Path);
    f.open(QIODevice::WriteOnly);
    // The last write is cut to what remains: a Size of 4096 takes one write of 4096 bytes, and 1
    // GiB takes 1,024 full blocks.
    for (qint64 done = 0; done < Size; done += block.size())
        f.write(block.constData(), std::min<qint64>(block.size(), Size - done));
}

} // namespace

// Returns 1 if the server does not start and 2 if the final listing does not hold exactly the
// requested number of keys.
int main(int argc, char** argv) {
    const long mib = bench::argValue(argc, argv, "--mib", 1024);
    const long small = bench::argValue(argc, argv, "--small", 1000);
    const long keys = bench::argValue(argc, argv, "--keys", 100000);
    QTemporaryDir home;
    qputenv("TALLOWMERE_HOME", home.path().toUtf8());
    // Declared after home, so it is destroyed first: the child is told to stop before its data
    // folder is deleted.
    TServer server;
    if (!server.start(home.filePath(QStringLiteral("s3data")))) return 1;
    Krutils::WriteSetting(uS3Storage::EndpointKey, QStringLiteral("127.0.0.1:%1").arg(server.port).toUtf8(),
                          "Main");
    // A negative result means s3cmd could not be run; its timings below then stay at -1.
    const bool peer = bench::runTool(QStringLiteral("s3cmd"), {QStringLiteral("--version")}) >= 0;
    const bench::Columns cols{46, 12, "s", 2};

    // One large object.
    const QString big = home.filePath(QStringLiteral("big.bin"));
    // Widening before the shift keeps large sizes from overflowing where long has 32 bits: 1024
    // becomes 1,073,741,824 bytes.
    writeFile(big, qint64(mib) << 20, 1);
    auto b = connect(QStringLiteral("/large"));
    const double put = bench::timed([&] { b->FTPPutFile(big, nullptr, QStringLiteral("ours.bin"), 0, 0); });
    const QString down = home.filePath(QStringLiteral("down.bin"));
    const double get = bench::timed([&] { b->FTPGetFile(QStringLiteral("ours.bin"), down, true, false); });
    QFile::remove(down);
    // Uploads the same source file under another name, so big must stay on disk until this has
    // run.
    const double peerPut =
        peer ? bench::runTool(QStringLiteral("s3cmd"),
                              s3cmd(server.port, {QStringLiteral("put"), big,
                                                  QStringLiteral("s3://benchbucket/large/peer.bin")}))
             : -1;
    const double peerGet =
        peer ? bench::runTool(QStringLiteral("s3cmd"),
                              s3cmd(server.port, {QStringLiteral("get"), QStringLiteral("--force"),
                                                  QStringLiteral("s3://benchbucket/large/peer.bin"), down}))
             : -1;
    QFile::remove(down);
    QFile::remove(big);
    const QByteArray what = QByteArray::number(qlonglong(mib)) + " MiB";
    bench::report(("PUT of one object of " + what).constData(), put, "s3cmd", peerPut, cols);
    bench::report(("GET of one object of " + what).constData(), get, "s3cmd", peerGet, cols);

    // Many small objects.
    const QString smallDir = home.filePath(QStringLiteral("small"));
    QDir().mkpath(smallDir);
    for (long i = 0; i < small; ++i)
        writeFile(smallDir + QStringLiteral("/f%1.bin").arg(i), 4096, unsigned(i));
    auto s = connect(QStringLiteral("/small"));
    // The files and the connection are ready before the clock starts. The s3cmd time below also
    // includes its process start and its scan of the folder.
    const double putSmall = bench::timed([&] {
        for (long i = 0; i < small; ++i)
            s->FTPPutFile(smallDir + QStringLiteral("/f%1.bin").arg(i), nullptr,
                          QStringLiteral("f%1.bin").arg(i), 0, 0);
    });
    const double peerSmall =
        peer ? bench::runTool(
                   QStringLiteral("s3cmd"),
                   s3cmd(server.port, {QStringLiteral("put"), QStringLiteral("--recursive"), smallDir + u'/',
                                       QStringLiteral("s3://benchbucket/peer-small/")}))
             : -1;
    bench::report(QByteArray(QByteArray::number(qlonglong(small)) + " PUTs of 4 KiB").constData(), putSmall,
                  "s3cmd", peerSmall, cols);

    // A listing of many keys, seeded by several clients at once.
    std::atomic<long> next{0};
    std::vector<std::thread> seeders;
    for (int t = 0; t < 8; ++t)
        seeders.emplace_back([&] {
            // Each thread has a client of its own; the threads share only the counter.
            auto c = connect(QStringLiteral("/many"));
            // The atomic increment hands out every index once, without a lock. Each thread stops
            // on its first index at or past keys, so with 100,000 keys the counter ends at
            // 100,008.
            for (long i = next++; i < keys; i = next++) {
                QByteArray empty;
                QBuffer src(&empty);
                src.open(QIODevice::ReadOnly);
                // Zero-padding to seven digits makes 42 into k0000042, so names sort in number
                // order.
                c->FTPPut(src, nullptr, QStringLiteral("k%1").arg(i, 7, 10, QLatin1Char('0')), 0, 0);
            }
        });
    // All keys must be stored before the listing is timed, or the count would fall short.
    for (std::thread& t : seeders)
        t.join();
    auto l = connect(QStringLiteral("/many"));
    int listed = 0;
    const double list = bench::timed([&] {
        l->FTPListDirectory(QString(), true, true);
        listed = l->FTPDirectoryListing()->Count();
    });
    const double peerList =
        peer ? bench::runTool(QStringLiteral("s3cmd"),
                              s3cmd(server.port, {QStringLiteral("ls"), QStringLiteral("--recursive"),
                                                  QStringLiteral("s3://benchbucket/many/")}))
             : -1;
    bench::report(QByteArray("listing of " + QByteArray::number(listed) + " keys").constData(), list, "s3cmd",
                  peerList, cols);
    return listed == keys ? 0 : 2;
}
