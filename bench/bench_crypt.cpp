// AES-256-CBC file encryption in the encrypted-file layout against
// `openssl enc -aes-256-cbc -nopad` on the same file, warm cache, best of R
// runs. Our run has a progress callback installed that is called every 64
// input bytes, as during a profile run, and limits its own work by time.
// Sizes: --mib=M (default 1024), --repeat=R (default 3).
#include "base/LbProc.h"
#include "bench/BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using bench::argValue;
using bench::runTool;
using bench::seconds;

namespace {

// What a progress routine does: look at the clock now and then, update the
// display (here: a counter) at most ten times a second.
QElapsedTimer gClock;
qint64 gLastShown = 0;
long gCalls = 0, gShown = 0;
bool progress(std::int64_t, std::int64_t) {
    if ((++gCalls & 4095) != 0) return true;
    const qint64 now = gClock.elapsed();
    if (now - gLastShown >= 100) {
        gLastShown = now;
        ++gShown;
    }
    return true;
}

const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

} // namespace

int main(int argc, char** argv) {
    const long mib = argValue(argc, argv, "--mib", 1024);
    const long repeat = argValue(argc, argv, "--repeat", 3);
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain"), ours = dir.filePath("ours"), theirs = dir.filePath("theirs");
    {
        QFile f(plain);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 9));
        for (long i = 0; i < mib; ++i) {
            block[0] = char(i);
            f.write(block);
        }
    }
    const QByteArray key = QByteArray::fromHex(kKeyHex);
    double best = 1e30, bestPeer = 1e30;
    for (long r = 0; r < repeat; ++r) {
        LbProc::ProgressCallback = &progress;
        gClock.start();
        gLastShown = 0;
        QElapsedTimer t;
        t.start();
        LbProc::CryptFileRijndaelCbc(plain, ours, key, 32, true);
        best = std::min(best, seconds(t));
        LbProc::ProgressCallback = nullptr;

        const double peer =
            runTool("openssl", {"enc", "-aes-256-cbc", "-nopad", "-K", kKeyHex, "-iv",
                                "000102030405060708090a0b0c0d0e0f", "-in", plain, "-out", theirs});
        if (peer < 0) return 1;
        bestPeer = std::min(bestPeer, peer);
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    std::printf("AES-256-CBC, %ld MiB, best of %ld (callback every 64 bytes: %ld calls, %ld shown)\n", mib,
                repeat, gCalls / repeat, gShown);
    std::printf("  ours     %8.3f s  %8.1f MiB/s\n", best, mib / best);
    std::printf("  openssl  %8.3f s  %8.1f MiB/s\n", bestPeer, mib / bestPeer);
    std::printf("  ratio    %8.2f (goal: 1.30 or less)\n", best / bestPeer);
    return 0;
}
