// INI files: load a 5 MB settings file (1,000 profiles with their companion
// values) and read every value, against Python's configparser on the same
// file; then 1,000 single-value writes into a 1 MB file through the
// profile functions, each a locked, durable rewrite, against configparser
// reading, changing and writing the file (without fsync) per value.
#include "base/KrIniFiles.h"
#include "bench/BenchSupport.h"
#include "platform/DurableFile.h"
#include "platform/IniProfile.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// The companion sections that makeIni() writes after [Profiles]. The first three letters, in lower
// case, become the key prefix, so BaseFolderItems holds bas_profile0, bas_profile1 and so on.
// Names that share a prefix don't clash, as their keys are in different sections.
const char* const kSections[] = {"BaseFolderItems",
                                 "FileMasks",
                                 "ExcludeMasks",
                                 "Reports",
                                 "MoveDeletedFilesInto",
                                 "MoveDeletedFilesIntoR",
                                 "ExecuteBefore",
                                 "ExecuteAfter",
                                 "IntermediateRightPath",
                                 "FolderMasks",
                                 "RunAsUser",
                                 "Restrictions",
                                 "CustomSettings",
                                 "Extra1",
                                 "Extra2"};

// Gives the same text for the same seed, so each run measures the same file. The + 1 keeps seed 0
// from starting at zero, and unsigned arithmetic lets the products wrap.
QByteArray filler(int seed, int length) {
    QByteArray r(length, ' ');
    unsigned x = unsigned(seed) * 2654435761u + 1;
    for (int i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // The remainder is 0 to 93, which gives 0x21 to 0x7E. A remainder of 4 gives 0x25, the
        // percent sign, which the next line turns into x.
        char c = char(0x21 + (x >> 16) % 94);                                   // printable, no blanks
        if (c == '%' || c == ';' || c == '#' || c == '"' || c == '\'') c = 'x'; // no quote pairs to strip
        r[i] = c;
    }
    return r;
}

// With 1000, 2000 and 180 the records take 2,000,000 bytes and the 15 companion sections
// 2,700,000; keys and line ends bring the file to about 5 MB.
QByteArray makeIni(int profiles, int recordLength, int companionLength) {
    QByteArray out = "[Profiles]\r\n";
    for (int p = 0; p < profiles; ++p)
        out += "opt_profile" + QByteArray::number(p) + "=" + filler(p, recordLength) + "\r\n";
    for (const char* s : kSections) {
        out += "\r\n[" + QByteArray(s) + "]\r\n";
        // The length of the text so far goes into the seed, so one profile's values differ from
        // section to section.
        for (int p = 0; p < profiles; ++p)
            out += QByteArray(s).left(3).toLower() + "_profile" + QByteArray::number(p) + "=" +
                   filler(p * 31 + int(out.size() % 97), companionLength) + "\r\n";
    }
    return out;
}

// Runs python3 and returns the figure it prints (seconds), or -1.
double python(const std::string& code) {
    // The shell sees the code inside double quotes, so the code may use only single quotes and
    // must avoid $, backquotes and backslashes.
    const std::string cmd = "python3 -c \"" + code + "\"";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    double t = -1;
    // A missing python3 or a script that stops with an error prints no number, which ends up here
    // as -1.
    if (std::fscanf(p, "%lf", &t) != 1) t = -1;
    pclose(p);
    return t;
}

// A peer time of -1 means that there was no result; the line then shows n/a in place of a
// comparison.
void row(const char* what, double ours, double peer) {
    if (peer > 0)
        bench::report(what, ours, "configparser", peer, {44, 12});
    else
        std::printf("%-44s ours %8.3f s   configparser n/a\n", what, ours);
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString big = dir.path() + QStringLiteral("/big.ini");
    const QByteArray content = makeIni(1000, 2000, 180);
    platform::writeFileDurably(big, content);
    std::printf("file: %.1f MB, 1000 profiles, %d sections\n", double(content.size()) / 1e6,
                int(std::size(kSections)) + 1);

    // Load and read every value.
    // Bytes of all values, read one by one.
    const auto readEveryValue = [](auto& ini) {
        // The sum gives the reads a result that is used, and lets main() check that both readers
        // saw the same amount of data.
        qsizetype total = 0;
        QList<QByteArray> sections, keys;
        ini.ReadSections(sections);
        for (const QByteArray& s : sections) {
            ini.ReadSection(s, keys);
            for (const QByteArray& k : keys)
                total += ini.ReadString(s, k, QByteArray()).size();
        }
        return total;
    };
    auto t0 = std::chrono::steady_clock::now();
    qsizetype total = 0;
    {
        // The reader is built and destroyed within the timed span, so loading the file counts
        // along with the reads.
        TKrMemIniFile ini(big);
        total = readEveryValue(ini);
    }
    const double memTime = bench::secondsSince(t0);

    // Cleared so that the second reader doesn't profit from profile data cached earlier in this
    // process.
    platform::clearProfileCache();
    t0 = std::chrono::steady_clock::now();
    qsizetype total2 = 0;
    {
        TKrIniFile ini(big);
        total2 = readEveryValue(ini);
    }
    const double profileTime = bench::secondsSince(t0);

    const std::string file = big.toStdString();
    // Without interpolation a percent sign stays plain text, optionxform=str keeps the case of
    // keys, and latin-1 accepts every byte value. The clock starts after the import, so starting
    // Python is not counted.
    const double peerRead = python("import configparser,time\n"
                                   "t=time.perf_counter()\n"
                                   "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                                   "c.optionxform=str\n"
                                   "c.read('" +
                                   file +
                                   "',encoding='latin-1')\n"
                                   "n=sum(len(c.get(s,k)) for s in c.sections() for k in c.options(s))\n"
                                   "print(time.perf_counter()-t)");
    row("load 5 MB + read all (TKrMemIniFile)", memTime, peerRead);
    row("load 5 MB + read all (TKrIniFile, profile)", profileTime, peerRead);
    if (total != total2)
        std::printf("WARNING: the two readers disagree (%lld vs %lld bytes)\n", (long long)total,
                    (long long)total2);

    // Single-value writes into a 1 MB file.
    const QString mid = dir.path() + QStringLiteral("/mid.ini");
    // The text comes to about 993,000 bytes, so the cut at 1,048,576 is only an upper limit and
    // removes nothing.
    platform::writeFileDurably(mid, makeIni(200, 2000, 180).left(1 << 20));
    t0 = std::chrono::steady_clock::now();
    {
        TKrIniFile ini(mid);
        // The 1000 writes go to 50 keys. The file has no [Main] at first, so writes 0 to 49 add
        // keys and the later ones replace values: write 50 changes value0 from 0 to 50.
        for (int i = 0; i < 1000; ++i)
            ini.WriteString("Main", "value" + QByteArray::number(i % 50), QByteArray::number(i));
    }
    const double writeTime = bench::secondsSince(t0);
    const std::string midFile = mid.toStdString();
    // Works on the file as our writes left it, and parses and writes all of it for each value.
    // Only 100 rounds are run, to be scaled up below.
    const double peerWrite100 = python("import configparser,time\n"
                                       "t=time.perf_counter()\n"
                                       "for i in range(100):\n"
                                       " c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                                       " c.optionxform=str\n"
                                       " c.read('" +
                                       midFile +
                                       "',encoding='latin-1')\n"
                                       " c.has_section('Main') or c.add_section('Main')\n"
                                       " c.set('Main','value%d'%(i%50),str(i))\n"
                                       " f=open('" +
                                       midFile +
                                       "','w',encoding='latin-1'); c.write(f); f.close()\n"
                                       "print(time.perf_counter()-t)");
    // A failed run stays -1 and is not scaled. A measured 3 s for 100 rewrites would be shown as
    // 30 s for 1000.
    row("1000 single writes into 1 MB (durable)", writeTime, peerWrite100 > 0 ? peerWrite100 * 10 : -1);
    std::printf("(configparser write figure: 100 rewrites measured, times 10; it does not fsync)\n");
    return 0;
}
