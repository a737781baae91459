// A profile's mask list against many file names, compiled once, beside
// glibc fnmatch (FNM_CASEFOLD) over the same names and patterns. Also the
// cost of compiling the list, which is what a caller pays when it does not
// keep the compiled form.
#include "bench/BenchSupport.h"
#include "profile/SyncFileStuff.h"
#include "profile/WideMasks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fnmatch.h>
#include <random>
#include <vector>

using bench::msSince;

namespace {

// The fixed seed gives each run of the same build the same names, so its figures can be compared.
// About one name in twenty starts with ~ and one in twenty with Backup_, which gives the prefix
// masks something to find; .TMP in capitals matches *.tmp only when case is ignored.
QList<QString> makeNames(int count) {
    static const char* const exts[] = {".txt", ".doc", ".TMP", ".jpg", ".pdf", ".cpp", ".h", ".log"};
    static const char16_t latin1[] = u"äöüßÄÖÜé";
    std::mt19937 rng(7);
    QList<QString> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString s;
        const int kind = int(rng() % 20);
        if (kind == 0) s.append(u'~');
        if (kind == 1) s.append(QLatin1String("Backup_"));
        const int len = 4 + int(rng() % 20);
        for (int j = 0; j < len; ++j) {
            // Splits 0 to 99 into 5% Latin-1 letters, 10% digits, 15% capitals and 70% small
            // letters: 3 takes a letter such as ä, 12 a digit, 20 a capital and 50 a small letter.
            const int r = int(rng() % 100);
            if (r < 5)
                s.append(QChar(latin1[rng() % 8]));
            else if (r < 15)
                s.append(QChar(char16_t('0' + rng() % 10)));
            else
                s.append(QChar(char16_t((r < 30 ? 'A' : 'a') + rng() % 26)));
        }
        s.append(QLatin1String(exts[rng() % 8]));
        names.append(s);
    }
    return names;
}

} // namespace

int main() {
    // fnmatch reads its strings by the current locale. In the default C locale it would not decode
    // the UTF-8 names, nor fold ä and Ä together.
    std::setlocale(LC_ALL, "C.UTF-8");
    const int count = 1000000;
    const QString list = QStringLiteral("*.txt;.doc;~*;*.tmp;backup_[0-9]*");
    // Must stay in step with list, where *.doc is spelled .doc: the match counts printed at the
    // end are the only sign that each side did the same work.
    const char* const patterns[] = {"*.txt", "*.doc", "~*", "*.tmp", "backup_[0-9]*"};

    const QList<QString> names = makeNames(count);
    // Converted before the clock starts, so that fnmatch is not charged for the change from
    // UTF-16.
    std::vector<QByteArray> utf8;
    utf8.reserve(names.size());
    for (const QString& n : names)
        utf8.push_back(n.toUtf8());

    const SyncFileStuff::CompiledMaskList compiled(list, QString());
    const QString noPath;
    auto t = std::chrono::steady_clock::now();
    long ours = 0;
    for (const QString& n : names)
        ours += compiled.Matches(n, noPath) ? 1 : 0;
    const double oursMs = msSince(t);

    t = std::chrono::steady_clock::now();
    long peer = 0;
    for (const QByteArray& n : utf8) {
        for (const char* p : patterns) {
            if (fnmatch(p, n.constData(), FNM_CASEFOLD) == 0) {
                ++peer;
                // A name that fits two patterns, such as ~a.txt, counts once, like the yes-or-no
                // answer of the compiled list.
                break;
            }
        }
    }
    const double peerMs = msSince(t);

    // Here the list goes in as text for each name, so the time includes getting from that text to
    // its masks.
    t = std::chrono::steady_clock::now();
    long cached = 0;
    for (const QString& n : names)
        cached += SyncFileStuff::MatchesMaskList(n, noPath, list, QString()) ? 1 : 0;
    const double cachedMs = msSince(t);

    const int compiles = 100000;
    t = std::chrono::steady_clock::now();
    long sink = 0;
    for (int i = 0; i < compiles; ++i) {
        // Built anew in each round, inside the clock. names.at(i) stays in range because compiles
        // is below count.
        const SyncFileStuff::CompiledMaskList one(list, QString());
        sink += one.Matches(names.at(i), noPath) ? 1 : 0;
    }
    const double compileMs = msSince(t);

    const int single = 200000;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < single; ++i)
        sink += WideMasks::MatchesMask(names.at(i), QStringLiteral("*.txt")) ? 1 : 0;
    const double singleMs = msSince(t);
    const WideMasks::CompiledMask one(QStringLiteral("*.txt"));
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < single; ++i)
        sink += one.Matches(names.at(i)) ? 1 : 0;
    const double oneMs = msSince(t);

    std::printf("names: %d, mask list \"%s\" (%ld / %ld / %ld matched)\n", count, list.toUtf8().constData(),
                ours, peer, cached);
    std::printf("compiled list:             %8.1f ms  %6.1f ns/name\n", oursMs, oursMs * 1e6 / count);
    std::printf("fnmatch FNM_CASEFOLD:      %8.1f ms  %6.1f ns/name\n", peerMs, peerMs * 1e6 / count);
    std::printf("ratio ours/fnmatch:        %8.2f\n", oursMs / peerMs);
    std::printf("MatchesMaskList (cached):  %8.1f ms  %6.1f ns/name\n", cachedMs, cachedMs * 1e6 / count);
    std::printf("compile + match per call:  %8.1f ns/call (5-item list)\n", compileMs * 1e6 / compiles);
    std::printf("MatchesMask \"*.txt\":       %8.1f ns/call, compiled once %6.1f ns/call\n",
                singleMs * 1e6 / single, oneMs * 1e6 / single);
    // sink is a sum of zeros and ones, so the exit code is 0; using it here keeps the results of
    // the timed loops from being discarded.
    return sink < 0 ? 1 : 0;
}
