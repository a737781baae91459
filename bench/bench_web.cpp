// WebDAV and HTTP sides on loopback servers, each figure beside a peer's on
// the same data:
//   WebDAV (apache2 mod_dav): one big file up and down (curl, rclone), many
//   4 KiB files up and down (rclone copy, one transfer at a time and its
//   default of four), a PROPFIND of a folder with many entries (rclone lsf);
//   HTTP (nginx autoindex): a site of index pages and files copied into an
//   empty folder (wget --mirror).
// Sizes: mib=1024 files=1000 entries=10000 pages=1000 pagefiles=10
// rounds=3: the big GET figures are the median of that many runs.
// Every big transfer starts once the writes of the one before are on disk:
// otherwise their writeback slows whoever comes next.
#include "bench/BenchSupport.h"
#include "platform/Fs.h"
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString dataFile(const QString& Path, qint64 Size) {
    platform::FileDevice f;
    f.openFile(Path, platform::FileDevice::Mode::Rewrite);
    QByteArray block(1 << 20, 'x');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) & 0xFF);
    // The last write is cut to what is left: a file of 4096 bytes takes one pass that writes the
    // first 4096 bytes of the block.
    for (qint64 done = 0; done < Size; done += block.size())
        f.write(block.constData(), std::min<qint64>(block.size(), Size - done));
    return Path;
}

// Builds the variables that define an rclone remote named dav without a config file, which is why
// the calls in main can write paths such as dav:big.bin. rclone takes the password of a remote
// only in its obscured form, so rclone itself is asked for it first; the trimming removes the line
// end of its output.
QStringList rcloneEnv(const QString& Url) {
    QProcess p;
    p.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("tpass")});
    p.waitForFinished();
    const QString obscured = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return {QStringLiteral("RCLONE_CONFIG_DAV_TYPE=webdav"), QStringLiteral("RCLONE_CONFIG_DAV_URL=") + Url,
            QStringLiteral("RCLONE_CONFIG_DAV_USER=tuser"),
            QStringLiteral("RCLONE_CONFIG_DAV_PASS=") + obscured,
            QStringLiteral("RCLONE_CONFIG_DAV_VENDOR=other")};
}

// Gives the wall time of one tool run in seconds, or -1 when it cannot finish or exits with a code
// other than 0. The clock starts before the process does, so its launch is part of the figure.
double runWithEnv(const QString& Program, const QStringList& Args, const QStringList& Env) {
    QProcess p;
    QStringList env = QProcess::systemEnvironment();
    env += Env;
    // Settings the user keeps for rclone would otherwise be read from the usual config folder and
    // could change the result.
    env += QStringLiteral("XDG_CONFIG_HOME=") + testsupport::testHome() + QStringLiteral("/xdg");
    p.setEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(Program, Args);
    // Without a limit (-1), because the default of 30 seconds would end the wait during a long
    // transfer.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) return -1;
    return bench::seconds(t);
}

void settle() {
    bench::shell(QStringLiteral("sync"));
}

// The median of Rounds settled runs (seconds; -1 for a failed run).
double medianOf(long Rounds, const std::function<double()>& Run) {
    std::vector<double> runs;
    // At least one run is made even for rounds=0, so the index below is valid.
    for (long i = 0; i < std::max(1L, Rounds); ++i) {
        // Settling happens before Run, which takes its own time, so the wait for the disk is not
        // part of any figure.
        settle();
        runs.push_back(Run());
    }
    std::sort(runs.begin(), runs.end());
    // For 3 runs this is index 1, the middle one; for an even number it is the upper of the two
    // middle ones, index 2 of 4.
    return runs[runs.size() / 2];
}

} // namespace

// The steps build on each other: the downloads read what the uploads before them left on the
// server, so a PUT part cannot be moved behind its GET part. The program's own figure is measured
// once per task and then printed beside several peers, as up is in two rows and down in three.
int main(int argc, char** argv) {
    const long mib = bench::argValue(argc, argv, "mib", 1024);
    const long files = bench::argValue(argc, argv, "files", 1000);
    const long entries = bench::argValue(argc, argv, "entries", 10000);
    const long pages = bench::argValue(argc, argv, "pages", 1000);
    const long pageFiles = bench::argValue(argc, argv, "pagefiles", 10);
    const long rounds = bench::argValue(argc, argv, "rounds", 3);
    // Holds all local data of the run, and is removed with its contents when main returns.
    QTemporaryDir home;
    // Set before the servers and clients are made, so that code reading the variable later finds
    // the temporary folder.
    qputenv("TALLOWMERE_HOME", home.path().toUtf8());
    const QString h = home.path();
    bench::Columns cols;
    cols.what = 46;
    cols.peer = 16;

    // ---- WebDAV ----
    webtest::TApache apache;
    if (!apache.Start()) {
        std::fprintf(stderr, "apache: %s\n", qPrintable(apache.Error));
        return 1;
    }
    const QString davUrl = QString::fromUtf8(apache.Url()) + QStringLiteral("/dav");
    const QStringList rclone = rcloneEnv(davUrl);
    // curl -u also uses Basic unless told otherwise, so both sides log in the same way.
    TInternetProtocolSettings basic;
    basic.AuthOptions = TInternetProtocolSettings::AuthBasic;
    auto dav = webtest::Connect<TdmCISWebDAV>(QStringLiteral("http://"),
                                              QStringLiteral("127.0.0.1:") + QString::number(apache.Port),
                                              QStringLiteral("/dav"), basic);
    // The transfers below name remote files relative to this folder (big.bin, small/f0.bin), while
    // curl needs the full address below davUrl.
    dav->FTPChangeDirectory(QStringLiteral("/dav"));
    dav->CurrentFolder = QStringLiteral("/dav");

    // The cast comes before the shift so that the size is computed in 64 bits: 1024 becomes
    // 1073741824 bytes, and 2048 would already pass the range of a 32-bit long.
    const QString big = dataFile(h + QStringLiteral("/big.bin"), qint64(mib) << 20);
    // One buffer serves all row labels, so a label may be rewritten only after the last row that
    // uses it has been reported.
    char what[80];
    std::snprintf(what, sizeof what, "WebDAV PUT %ld MiB", mib);
    settle();
    const double up = bench::timed([&] { dav->FTPPutFile(big, nullptr, QStringLiteral("big.bin"), 0, 0); });
    settle();
    // Each uploader writes a name of its own, so none of them replaces an existing file, and
    // big.bin stays in place as the source of all the big downloads.
    const double curlUp = bench::runTool(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("tuser:tpass"),
                                 QStringLiteral("-T"), big, davUrl + QStringLiteral("/big-curl.bin")});
    bench::report(what, up, "curl -T", curlUp, cols);
    settle();
    const double rcloneUp =
        runWithEnv(QStringLiteral("rclone"),
                   {QStringLiteral("copyto"), big, QStringLiteral("dav:big-rclone.bin")}, rclone);
    bench::report(what, up, "rclone copyto", rcloneUp, cols);
    // Each run writes a new file, removed after it.
    std::snprintf(what, sizeof what, "WebDAV GET %ld MiB", mib);
    const QString target = h + QStringLiteral("/down.bin");
    // The first removal clears what an earlier run may have left: rclone copyto would skip a
    // target it considers unchanged, and its time would then show no transfer. Both removals stay
    // outside the time that Run returns.
    const auto once = [&](const std::function<double()>& Run) {
        QFile::remove(target);
        const double t = Run();
        QFile::remove(target);
        return t;
    };
    const double down = medianOf(rounds, [&] {
        return once([&] {
            return bench::timed([&] { dav->FTPGetFile(QStringLiteral("big.bin"), target, true, false); });
        });
    });
    const double curlDown = medianOf(rounds, [&] {
        return once([&] {
            return bench::runTool(QStringLiteral("curl"),
                                  {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("tuser:tpass"),
                                   QStringLiteral("-o"), target, davUrl + QStringLiteral("/big.bin")});
        });
    });
    bench::report(what, down, "curl -o", curlDown, cols);
    const double rcloneDown = medianOf(rounds, [&] {
        return once([&] {
            return runWithEnv(QStringLiteral("rclone"),
                              {QStringLiteral("copyto"), QStringLiteral("dav:big.bin"), target}, rclone);
        });
    });
    bench::report(what, down, "rclone copyto", rcloneDown, cols);
    // rclone reads big files in four ranges at once; one stream:
    const double rcloneOne = medianOf(rounds, [&] {
        return once([&] {
            return runWithEnv(QStringLiteral("rclone"),
                              {QStringLiteral("copyto"), QStringLiteral("--multi-thread-streams=0"),
                               QStringLiteral("dav:big.bin"), target},
                              rclone);
        });
    });
    bench::report(what, down, "rclone 1 stream", rcloneOne, cols);
    // The uploads were the last to read the local copy; with the default size this frees 1 GiB
    // before the small files are written.
    QFile::remove(big);

    const QString small = h + QStringLiteral("/small");
    platform::forceDirectories(small);
    for (long i = 0; i < files; ++i)
        dataFile(small + QStringLiteral("/f%1.bin").arg(i), 4096);
    // A WebDAV server refuses a PUT into a folder that does not exist. This request is outside
    // manyUp, whereas rclone makes its target folder within its own time.
    dav->FTPMakeDirectory(QStringLiteral("small"));
    std::snprintf(what, sizeof what, "WebDAV PUT %ld x 4 KiB", files);
    // One client sends the files strictly one after the other, which makes the run with a single
    // transfer the closest comparison. The remote folder small filled here is also what the
    // downloads read later.
    const double manyUp = bench::timed([&] {
        for (long i = 0; i < files; ++i)
            dav->FTPPutFile(small + QStringLiteral("/f%1.bin").arg(i), nullptr,
                            QStringLiteral("small/f%1.bin").arg(i), 0, 0);
    });
    // The tool runs while the arguments are evaluated, so before the row is printed. Each rclone
    // run gets a fresh target (small1, small4), since files already present there would be
    // skipped.
    bench::report(what, manyUp, "rclone -j1",
                  runWithEnv(QStringLiteral("rclone"),
                             {QStringLiteral("copy"), QStringLiteral("--transfers=1"), small,
                              QStringLiteral("dav:small1")},
                             rclone),
                  cols);
    bench::report(what, manyUp, "rclone -j4",
                  runWithEnv(QStringLiteral("rclone"),
                             {QStringLiteral("copy"), small, QStringLiteral("dav:small4")}, rclone),
                  cols);
    const QString back = h + QStringLiteral("/back");
    platform::forceDirectories(back);
    std::snprintf(what, sizeof what, "WebDAV GET %ld x 4 KiB", files);
    const double manyDown = bench::timed([&] {
        for (long i = 0; i < files; ++i)
            dav->FTPGetFile(QStringLiteral("small/f%1.bin").arg(i), back + QStringLiteral("/f%1.bin").arg(i),
                            true, false);
    });
    // back1 and back4 do not exist yet, so both runs have every file to fetch.
    bench::report(what, manyDown, "rclone -j1",
                  runWithEnv(QStringLiteral("rclone"),
                             {QStringLiteral("copy"), QStringLiteral("--transfers=1"),
                              QStringLiteral("dav:small"), h + QStringLiteral("/back1")},
                             rclone),
                  cols);
    bench::report(
        what, manyDown, "rclone -j4",
        runWithEnv(QStringLiteral("rclone"),
                   {QStringLiteral("copy"), QStringLiteral("dav:small"), h + QStringLiteral("/back4")},
                   rclone),
        cols);

    // The entries are written straight into the folder the server publishes as /dav, which saves
    // one request for each of them.
    const QString wide = apache.DavData + QStringLiteral("/wide");
    platform::forceDirectories(wide);
    for (long i = 0; i < entries; ++i)
        webtest::WriteFile(wide + QStringLiteral("/entry-%1.txt").arg(i), "e");
    QString error;
    webtest::GiveTo(apache.DavData, QStringLiteral("www-data"), error);
    std::snprintf(what, sizeof what, "WebDAV PROPFIND %ld entries", entries);
    int listed = 0;
    // The time covers entering the folder, listing it and counting the parsed result, not the
    // request alone.
    const double propfind = bench::timed([&] {
        dav->FTPChangeDirectory(QStringLiteral("/dav/wide"));
        dav->FTPListDirectory(QString(), true, true);
        listed = dav->FTPDirectoryListing()->Count();
    });
    // A PROPFIND answer also describes the folder itself, which must not be counted: 10001 for
    // 10000 files would be reported here. A mismatch is only printed, and the run goes on.
    if (listed != entries) std::fprintf(stderr, "listed %d of %ld\n", listed, entries);
    bench::report(
        what, propfind, "rclone lsf",
        runWithEnv(QStringLiteral("rclone"), {QStringLiteral("lsf"), QStringLiteral("dav:wide")}, rclone),
        cols);
    // The client is released while its server still runs, and Apache is stopped before the HTTP
    // part starts.
    dav.reset();
    apache.Server.Stop();

    // ---- HTTP ----
    webtest::TNginx nginx;
    if (!nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx.Error));
        return 1;
    }
    // The contents differ from file to file as long as pagefiles is at most 1000: p=2, f=3 gives
    // 2003 fifty times, 200 bytes. With the defaults the sizes go from 50 to 300 bytes.
    for (long p = 0; p < pages; ++p)
        for (long f = 0; f < pageFiles; ++f)
            webtest::WriteFile(nginx.Data + QStringLiteral("/site/p%1/f%2.txt").arg(p).arg(f),
                               QByteArray::number(p * 1000 + f).repeated(50));
    auto http = webtest::Connect<TdmCIShttp>(QStringLiteral("http://"),
                                             QStringLiteral("127.0.0.1:") + QString::number(nginx.Port),
                                             QStringLiteral("/exact/site"));
    const QString mirror = h + QStringLiteral("/mirror");
    // The extra page is the index of the site folder itself, so 1000 subfolders make 1001 pages.
    std::snprintf(what, sizeof what, "HTTP walk %ld pages, %ld files", pages + 1, pages * pageFiles);
    long copied = 0;
    const double walk = bench::timed([&] {
        // Folders still to be walked, used as a stack: of p0, p1 and p2 pushed in that order, p2
        // is walked first.
        std::vector<QString> folders{QStringLiteral("/exact/site")};
        while (!folders.empty()) {
            const QString folder = folders.back();
            folders.pop_back();
            // The files below are fetched by bare name, so this folder has to stay current until
            // its last file is copied. That is why subfolders are only pushed and not entered at
            // once.
            http->FTPChangeDirectory(folder);
            http->FTPListDirectory(QString(), true, true);
            // A copy, so that the loop does not depend on the listing held by the client that the
            // downloads are using.
            const std::vector<TRemoteListItem> items = http->FTPDirectoryListing()->Items;
            // The folder begins with a slash and keeps its full path, as in mirror/exact/site/p3.
            const QString local = mirror + folder;
            platform::forceDirectories(local);
            for (const TRemoteListItem& i : items) {
                if (i.ItemType == ItemFolder) {
                    folders.push_back(folder + u'/' + i.FileName);
                } else {
                    http->FTPGetFile(i.FileName, local + u'/' + i.FileName, true, false);
                    ++copied;
                }
            }
        }
    });
    // Shows a walk that missed or repeated files, whose time could not be compared with the one of
    // wget.
    if (copied != pages * pageFiles) std::fprintf(stderr, "copied %ld of %ld\n", copied, pages * pageFiles);
    // The slash at the end of the address matters with --no-parent: without it wget would take
    // /exact/ as the folder it must not leave.
    bench::report(
        what, walk, "wget --mirror",
        bench::runTool(QStringLiteral("wget"),
                       {QStringLiteral("-q"), QStringLiteral("--mirror"), QStringLiteral("--no-parent"),
                        QStringLiteral("-P"), h + QStringLiteral("/wget"),
                        QString::fromUtf8(nginx.Url()) + QStringLiteral("/exact/site/")}),
        cols);
    // A tool that failed does not change the exit code; only a server that did not start gives 1.
    return 0;
}
