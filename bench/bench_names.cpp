// Decoding listed destination names, and sorting a file list with the
// engine's order, beside GNU sort over keys of the same folders and names
// (LC_ALL=C, then a UTF-8 locale). GNU sort's figure includes starting the
// process and reading and writing its files.
#include "bench/BenchSupport.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using bench::msSince;

namespace {

// Gives 3 to 14 ASCII letters, about a quarter of them capitals. The mixed case makes the exact
// and the case-ignoring order differ.
QString randomWord(std::mt19937& rng) {
    QString s;
    const int len = 3 + int(rng() % 12);
    for (int i = 0; i < len; ++i)
        s.append(QChar(char16_t((rng() % 4 == 0 ? 'A' : 'a') + rng() % 26)));
    return s;
}

// Builds names as a destination listing might hold them. Three of the nine forms are empty, so
// about a third of the names carry no marker and show what the decoder costs on plain names.
std::vector<QString> listedNames(int count) {
    static const char* const exts[] = {".txt", ".doc", ".jpg", ".pdf"};
    static const char* const forms[] = {"",
                                        ".d20240131-t235959",
                                        "",
                                        ".s12345.zip",
                                        ".s100.3crypt",
                                        ";7",
                                        ".d20240231-t120000",
                                        "",
                                        ".d20240101-t120000.s5000.incomplete"};
    std::mt19937 rng(11);
    std::vector<QString> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int form = int(rng() % 9);
        QString n = randomWord(rng);
        const QString ext = QLatin1String(exts[rng() % 4]);
        // Forms 1 and 6 stand before the extension, as in abc.d20240131-t235959.txt; the others
        // follow it, as in abc.txt.s12345.zip. Form 6 names 31 February, a day that does not
        // exist.
        if (form == 1 || form == 6)
            n += QLatin1String(forms[form]) + ext;
        else
            n += ext + QLatin1String(forms[form]);
        names.push_back(n);
    }
    return names;
}

// The same folders and names in two shapes, one key line per entry, so that both sorts handle the
// same number of items.
struct Tree {
    TFileList entries;
    QByteArray keys; // folder/name lines for GNU sort
};

// Grows a random tree from the root, which is the empty string. Each new folder joins the list
// that later entries draw their parent from, so the tree deepens as it grows. The fixed seed
// yields the same tree for each call within a build.
Tree makeTree(int count) {
    std::mt19937 rng(5);
    std::vector<QString> folders = {QString()};
    Tree t;
    t.entries.reserve(count);
    while (int(t.entries.size()) < count) {
        auto e = std::make_unique<TFileListEntry>();
        const QString folder = folders[rng() % folders.size()];
        const bool isFolder = rng() % 8 == 0;
        const QString name = randomWord(rng) + (isFolder ? QString() : QStringLiteral(".txt"));
        SyncFileStuff::SetEntryFolder(*e, folder);
        SyncFileStuff::SetEntryName(*e, name);
        e->IsFolderLeft = isFolder;
        if (isFolder) folders.push_back(folder + u'/' + name);
        // Keys start with a slash, also in the root: Abc.txt there becomes /Abc.txt, and inside
        // folder /Def it becomes /Def/Abc.txt.
        t.keys += (folder + u'/' + name).toUtf8() + '\n';
        t.entries.push_back(std::move(e));
    }
    // Entries are created with parents before their children; shuffling removes that head start.
    // The keys keep the order of creation.
    std::shuffle(t.entries.begin(), t.entries.end(), rng);
    return t;
}

// Returns the wall time of one sort process. The time means something only when ok comes back
// true: it turns false if the key file could not be written in full, or if sort did not start or
// ended with an error.
double gnuSortMs(const QByteArray& keys, const QString& locale, bool& ok) {
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("keys")));
    ok = in.open(QIODevice::WriteOnly) && in.write(keys) == keys.size();
    // Flushes Qt's write buffer; without it sort could read a file that lacks its last lines.
    in.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    p.setProcessEnvironment(env);
    const auto t = std::chrono::steady_clock::now();
    p.start(QStringLiteral("sort"),
            {QStringLiteral("-o"), dir.filePath(QStringLiteral("out")), in.fileName()});
    ok = ok && p.waitForFinished(-1) && p.exitCode() == 0;
    return msSince(t);
}

} // namespace

int main() {
    const int decodeCount = 1000000;
    const int sortCount = 200000;
    SyncFileStuff::TRunContext context;
    context.StampTimesInUtc = true;
    // context is declared before scope and so outlives it; the loop over caseSensitive changes it
    // while scope is still alive.
    const SyncFileStuff::TRunContextScope scope(context);

    const std::vector<QString> names = listedNames(decodeCount);
    auto t = std::chrono::steady_clock::now();
    long decoded = 0;
    for (const QString& n : names) {
        // Making the item is part of the measured time, since decoding changes it in place and
        // each name needs a fresh one.
        SysUtilsW::TSearchRecW item = SyncFileStuff::MakeListedItem(n, 2000, 0);
        std::uint32_t marker = 0;
        SyncFileStuff::DecodeDestinationName(item, marker, true, true);
        // Counts a name as decoded when its length changed.
        decoded += item.Name.size() != n.size();
    }
    const double decodeMs = msSince(t);
    std::printf("decode %d listed names: %.0f ms, %.0f ns per name (%ld carried markers)\n", decodeCount,
                decodeMs, decodeMs * 1e6 / decodeCount, decoded);

    for (bool caseSensitive : {true, false}) {
        context.CaseSensitiveNames = caseSensitive;
        // Rebuilt for each mode, because the sort below leaves the entries in order and a second
        // sort would start from sorted input.
        Tree tree = makeTree(sortCount);
        t = std::chrono::steady_clock::now();
        std::sort(tree.entries.begin(), tree.entries.end(),
                  [](const auto& a, const auto& b) { return SyncFileStuff::CompareEntries(*a, *b) < 0; });
        const double oursMs = msSince(t);
        std::printf("CompareEntries (%s), %d entries: %.0f ms, %.0f ns per name\n",
                    caseSensitive ? "exact case" : "ignoring case", sortCount, oursMs,
                    oursMs * 1e6 / sortCount);
        // Neither locale ignores case and sort gets no -f, so in the case-ignoring round the peer
        // still sorts by exact case.
        for (const QString& locale : {QStringLiteral("C"), QStringLiteral("C.UTF-8")}) {
            bool ok = false;
            const double peerMs = gnuSortMs(tree.keys, locale, ok);
            if (!ok) {
                std::printf("  GNU sort (LC_ALL=%s) did not run\n", qPrintable(locale));
                continue;
            }
            // A ratio above 1 means CompareEntries took longer: 120 ms against 80 ms prints 1.50.
            std::printf("  GNU sort (LC_ALL=%s): %.0f ms, %.0f ns per name, ratio ours/sort %.2f\n",
                        qPrintable(locale), peerMs, peerMs * 1e6 / sortCount, oursMs / peerMs);
        }
    }
    return 0;
}
