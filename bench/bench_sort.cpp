// The cancellable list sort beside std::sort on the same file-name entries
// and the same comparison.
#include "base/KrSort.h"
#include "base/SysUtilsW.h"
#include "bench/BenchSupport.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using bench::msSince;

namespace {

struct Entry {
    QString name;
    long long size;
};

int compareEntries(void* a, void* b) {
    return SysUtilsW::WideCompareOrdinal(static_cast<Entry*>(a)->name, static_cast<Entry*>(b)->name);
}

} // namespace

int main() {
    const int count = 1000000;
    std::mt19937 rng(7);
    std::vector<Entry> entries(count);
    for (int i = 0; i < count; ++i) {
        QString name = QStringLiteral("folder%1/").arg(rng() % 500);
        const int len = 4 + int(rng() % 16);
        for (int j = 0; j < len; ++j)
            name.append(QChar(char16_t('a' + rng() % 26)));
        entries[i] = Entry{name, i};
    }
    QList<void*> list;
    list.reserve(count);
    for (Entry& e : entries)
        list.append(&e);
    QList<void*> peerList = list;

    auto start = std::chrono::steady_clock::now();
    const bool cancel = false;
    KrSort::SortList(&list, compareEntries, false, &cancel);
    const double ours = msSince(start);

    start = std::chrono::steady_clock::now();
    std::sort(peerList.begin(), peerList.end(), [](void* a, void* b) { return compareEntries(a, b) < 0; });
    const double peer = msSince(start);

    bool same = true;
    for (int i = 0; i < count; ++i)
        same = same && compareEntries(list[i], peerList[i]) == 0;

    std::printf("bench_sort: %d entries, same order: %s\n", count, same ? "yes" : "NO");
    std::printf("  KrSort::SortList: %10.1f ms\n", ours);
    std::printf("  std::sort:        %10.1f ms\n", peer);
    std::printf("  ratio ours/std:   %10.2f\n", ours / peer);
    return same ? 0 : 1;
}
