// Packing of wide file names into their stored form and back, beside iconv
// converting the same names between UTF-8 and UTF-16LE.
#include "base/SysUtilsW.h"
#include "bench/BenchSupport.h"

#include <QList>
#include <QString>
#include <chrono>
#include <cstdio>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

using bench::msSince;

namespace {

QList<QString> makeNames(int count) {
    static const char16_t latin1[] = u"äöüßÄÖÜéèçñåøæ";
    static const char16_t other[] = u"ΩΣλЖшя日本語中文한국";
    std::mt19937 rng(42);
    QList<QString> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Kinds 0 to 5 stay pure ASCII. In the others each character has a 15% chance of coming
        // from the set, so a short one can still end up all ASCII: at length 6 that is 0.85^6,
        // about 38%.
        const int kind = int(rng() % 10); // 6 ASCII, 3 Latin-1, 1 other
        const int len = 6 + int(rng() % 30);
        QString s;
        s.reserve(len + 4);
        for (int j = 0; j < len; ++j) {
            const int r = int(rng() % 100);
            if (kind >= 6 && r < 15) {
                const char16_t* set = kind == 9 ? other : latin1;
                // Counts up to the closing zero and leaves it out, so no name receives a null
                // character. Each character in the sets is a single UTF-16 unit, so a random pick
                // cannot take half a pair.
                const size_t n = std::char_traits<char16_t>::length(set);
                s.append(QChar(set[rng() % n]));
            } else {
                s.append(QChar(char16_t('a' + rng() % 26)));
            }
        }
        s.append(QLatin1String(".txt"));
        names.append(s);
    }
    return names;
}

} // namespace

int main() {
    const int count = 1000000;
    const QList<QString> names = makeNames(count);
    std::vector<std::string> utf8;
    utf8.reserve(count);
    for (const QString& n : names)
        utf8.push_back(n.toStdString());

    // Ours: wide -> packed -> wide.
    auto start = std::chrono::steady_clock::now();
    std::size_t checksum = 0;
    for (const QString& n : names) {
        const QByteArray packed = SysUtilsW::PackWide(n);
        const QString back = SysUtilsW::UnpackWide(packed);
        // Adds up sizes only: it keeps the results in use but does not check that back equals n.
        checksum += std::size_t(packed.size()) + std::size_t(back.size());
    }
    const double ours = msSince(start);

    // Peer: UTF-8 -> UTF-16LE -> UTF-8 with iconv(3).
    iconv_t toWide = iconv_open("UTF-16LE", "UTF-8");
    // Naming the byte order keeps iconv from writing a byte order mark, so each unit is exactly
    // two bytes.
    iconv_t fromWide = iconv_open("UTF-8", "UTF-16LE");
    if (toWide == iconv_t(-1) || fromWide == iconv_t(-1)) {
        std::perror("iconv_open");
        return 1;
    }
    // Ample for the longest name, 35 characters plus .txt: 78 bytes in UTF-16LE and at most 35 * 3
    // + 4 = 109 in UTF-8. Both buffers are reused, while the loop above makes new objects for each
    // name.
    std::vector<char> wide(1024), narrow(1024);
    start = std::chrono::steady_clock::now();
    std::size_t peerChecksum = 0;
    for (std::string& s : utf8) {
        // iconv moves the pointers and lowers the counts it is given, so all four are set afresh
        // for each name and each direction.
        char* in = s.data();
        size_t inLeft = s.size();
        char* out = wide.data();
        size_t outLeft = wide.size();
        iconv(toWide, &in, &inLeft, &out, &outLeft);
        const size_t wideBytes = wide.size() - outLeft;
        char* in2 = wide.data();
        size_t in2Left = wideBytes;
        char* out2 = narrow.data();
        size_t out2Left = narrow.size();
        iconv(fromWide, &in2, &in2Left, &out2, &out2Left);
        // Counts bytes in both forms, so abc.txt adds 14 + 7 = 21. The other checksum counts
        // UTF-16 units for the unpacked name, so the two totals need not agree.
        peerChecksum += wideBytes + (narrow.size() - out2Left);
    }
    const double peer = msSince(start);
    iconv_close(toWide);
    iconv_close(fromWide);

    std::printf("bench_pack: %d names (checksums %zu / %zu)\n", count, checksum, peerChecksum);
    std::printf("  PackWide+UnpackWide: %10.1f ms\n", ours);
    std::printf("  iconv UTF-8<->UTF-16LE: %7.1f ms\n", peer);
    std::printf("  ratio ours/iconv:    %10.2f\n", ours / peer);
    return 0;
}
