#include "remote/TransferPool.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace TransferPool {

namespace {
std::atomic<unsigned> chosenCount{0};
} // namespace

void UseConnectionCount(unsigned Count) {
    chosenCount = std::min(Count, 16u);
}

unsigned ConnectionCount() {
    if (const unsigned chosen = chosenCount.load()) return chosen;
    static const unsigned count = [] {
        bool ok = false;
        const int set = qEnvironmentVariableIntValue("TALLOWMERE_TRANSFER_POOL", &ok);
        // Measured on first uploads of 2,000 small files to proftpd: two
        // connections took 0.59 of the time of one, four 0.55, eight 0.51
        // (within the noise of four); more only add log-ins, and four is
        // what other tools use.
        return ok && set >= 1 ? unsigned(std::min(set, 16)) : 4u;
    }();
    return count;
}

} // namespace TransferPool
