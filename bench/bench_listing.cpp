// Parsing FTP directory replies (LIST in the Unix format and MLSD) of
// 100,000 and 1,000,000 lines into the listing collection: time per line,
// and whether it stays linear. The peer is awk taking the name column out
// of the same reply, read from a file (its figure includes starting the
// process and reading the file).
#include "bench/BenchSupport.h"
#include "remote/UnavailableBackEnd.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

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
    int items = 0;
};

Figure parse(const QByteArray& reply, bool machine) {
    TUnavailableBackEnd host(QStringLiteral("bench"));
    Figure f;
    f.seconds = bench::timed([&] { host.ParseListing(reply, host.Listing, machine); });
    f.items = host.Listing->Count();
    return f;
}

double awkSeconds(const QByteArray& reply, bool machine) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("reply")));
    if (!f.open(QIODevice::WriteOnly) || f.write(reply) != reply.size()) return -1;
    f.close();
    const QString program =
        machine ? QStringLiteral("{ sub(/^[^ ]* /, \"\"); print }")
                : QStringLiteral("NR > 1 { for (i = 9; i <= NF; i++) printf \"%s \", $i; print \"\" }");
    return bench::runTool(QStringLiteral("awk"), {program, f.fileName()});
}

} // namespace

int main(int argc, char** argv) {
    const long small = bench::argValue(argc, argv, "--lines", 100000);
    const long large = small * 10;
    bench::Columns columns;
    columns.what = 34;
    columns.peer = 4;
    std::printf("ParseListing, seconds for the whole reply (peer: awk over the same reply)\n");
    for (const bool machine : {false, true}) {
        const char* kind = machine ? "MLSD" : "LIST";
        double perLine[2] = {0, 0};
        int k = 0;
        for (const long lines : {small, large}) {
            const QByteArray reply = machine ? mlsdReply(int(lines)) : listReply(int(lines));
            const Figure ours = parse(reply, machine);
            const double peer = awkSeconds(reply, machine);
            char what[64];
            std::snprintf(what, sizeof what, "%s %ld lines (%d items)", kind, lines, ours.items);
            bench::report(what, ours.seconds, "awk", peer, columns);
            perLine[k++] = ours.seconds / double(lines);
            std::printf("    %.0f ns per line\n", ours.seconds * 1e9 / double(lines));
        }
        std::printf("  %s: time per line at %ld lines / at %ld lines = %.2f (1.00 = linear)\n", kind, large,
                    small, perLine[1] / perLine[0]);
    }
    return 0;
}
