/*
 * Checks path splitting, time and I/O status helpers, umlaut conversion and the list sort. The
 * sort tests keep small integers directly in void pointers, so no item needs memory of its own.
 * They compare with std::sort where the order is defined; where a sort is cancelled or its compare
 * function is random, they check only that the same items are still present.
 */
#include "base/KrAnsiCharUtils.h"
#include "base/KrDos.h"
#include "base/KrSort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <random>

TEST(KrDos, FSplit) {
    struct Case {
        const char *name, *dir, *base, *ext;
    };
    // The directory loses its trailing slash except for the root, and the extension starts at the
    // last dot of the file name. A dot in a directory, as in /a.b/c, does not count.
    for (const Case& c :
         {Case{"/data/report.txt", "/data", "report", ".txt"}, Case{"/data/archive", "/data", "archive", ""},
          Case{"/data/report.old.txt", "/data", "report.old", ".txt"},
          Case{"/report.txt", "/", "report", ".txt"}, Case{"name.tar", "", "name", ".tar"},
          Case{"/a.b/c", "/a.b", "c", ""}}) {
        QByteArray dir, name, ext;
        KrDos::FSplit(c.name, dir, name, ext);
        EXPECT_EQ(dir, QByteArray(c.dir)) << c.name;
        EXPECT_EQ(name, QByteArray(c.base)) << c.name;
        EXPECT_EQ(ext, QByteArray(c.ext)) << c.name;
    }
    // Bytes that are not UTF-8 survive the split.
    QByteArray dir, name, ext;
    KrDos::FSplit("/d\xff/n\xfe.x\xfd", dir, name, ext);
    EXPECT_EQ(dir + '/' + name + ext, QByteArray("/d\xff/n\xfe.x\xfd"));
}

TEST(KrDos, TimeAndIOResult) {
    // 1:02:03 is 3723 seconds, so 372300 hundredths plus 45. A full day has 8640000, which the
    // current time must stay below.
    EXPECT_EQ(KrDos::TimeOfDayHundredths(1, 2, 3, 45), 372345u);
    EXPECT_LT(KrDos::TimeOfDayHundredths(), 8640000u);
    KrDos::SetIOResult(5);
    // IOResultCached only looks at the code, whereas LastIOResult returns it and resets it to 0.
    // The order of these checks matters.
    EXPECT_EQ(KrDos::IOResultCached(), 5u);
    EXPECT_EQ(KrDos::LastIOResult(), 5u);
    EXPECT_EQ(KrDos::IOResultCached(), 0u);
    EXPECT_EQ(KrDos::StartDir(), QDir::currentPath().toUtf8());
}

TEST(KrAnsiCharUtils, Umlauts) {
    using namespace KrAnsiCharUtils;
    EXPECT_EQ(AnsiToOemUmlaut(u'Ä').unicode(), 0x8E);
    EXPECT_EQ(AnsiToOemUmlaut(u'ß').unicode(), 0xE1);
    EXPECT_EQ(AnsiToOemUmlaut(u'ü').unicode(), 0x81);
    EXPECT_EQ(AnsiToOemUmlaut(u'A'), QChar(u'A'));
    EXPECT_EQ(UpCaseUmlaut(u'ö'), QChar(u'Ö'));
    EXPECT_EQ(UpCaseUmlaut(u'ß'), QChar(u'ß'));
    EXPECT_EQ(UpCaseUmlaut(u'é'), QChar(u'é'));
    EXPECT_EQ(LowCaseUmlaut(u'Ü'), QChar(u'ü'));
    EXPECT_EQ(LowCaseUmlaut(u'É'), QChar(u'É'));
    EXPECT_EQ(LowCaseUmlaut(u'Q'), QChar(u'q'));
}

namespace {

// The pointers are compared as numbers and never dereferenced. Subtracting instead could overflow
// int when the difference is narrowed.
int compareInts(void* a, void* b) {
    const auto x = reinterpret_cast<std::intptr_t>(a), y = reinterpret_cast<std::intptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A fixed seed makes each run sort the same list. A range of 2 yields almost nothing but
// duplicates.
QList<void*> randomItems(int count, int range, unsigned seed) {
    std::mt19937 rng(seed);
    QList<void*> list;
    for (int i = 0; i < count; ++i)
        list.append(reinterpret_cast<void*>(std::intptr_t(rng() % range)));
    return list;
}

} // namespace

TEST(KrSort, SortsAscending) {
    for (int count : {0, 1, 2, 3, 17, 1000, 20000}) {
        for (int range : {2, 1000000}) {
            QList<void*> list = randomItems(count, range, unsigned(count + range));
            QList<void*> expected = list;
            std::sort(expected.begin(), expected.end());
            KrSort::SortList(&list, compareInts);
            EXPECT_EQ(list, expected) << count << " " << range;
        }
    }
    // A pattern that drives a middle-pivot quicksort deep.
    QList<void*> organ;
    // Values climb to 2000 in the middle and fall again, so a middle pivot starts with the largest
    // item and splits very unevenly.
    for (int i = 0; i < 4000; ++i)
        organ.append(reinterpret_cast<void*>(std::intptr_t(i < 2000 ? i : 4000 - i)));
    QList<void*> expected = organ;
    std::sort(expected.begin(), expected.end());
    KrSort::SortList(&organ, compareInts);
    EXPECT_EQ(organ, expected);
}

TEST(KrSort, EmptyListNeverCompares) {
    int calls = 0;
    QList<int> empty;
    KrSort::SortList(
        &empty, [&](int, int) { return ++calls; }, false);
    KrSort::SortList(static_cast<QList<void*>*>(nullptr), compareInts);
    EXPECT_EQ(calls, 0);
}

TEST(KrSort, CancelStopsAtNextThousandKeepingItems) {
    QList<void*> list = randomItems(10000, 1000000, 7);
    QList<void*> before = list;
    // Already set before the sort starts, but noticed only when the shared counter reaches a
    // multiple of 1000. From 20345, for example, it would stop at 21000 after 655 steps.
    const bool cancel = true;
    const std::uint32_t start = KrSort::SortCounter.load();
    KrSort::SortList(&list, compareInts, false, &cancel);
    const std::uint32_t end = KrSort::SortCounter.load();
    EXPECT_LE(end - start, 1000u);
    EXPECT_EQ(end % 1000, 0u);
    std::sort(list.begin(), list.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(list, before);
}

TEST(KrSort, PumpRunsOnlyWhenAsked) {
    // Static, so that the hook can use it without a capture. It keeps its value between runs and
    // is therefore reset.
    static int pumps = 0;
    pumps = 0;
    KrSort::SetPumpHook([] { ++pumps; });
    QList<void*> list = randomItems(20000, 1000000, 3);
    KrSort::SortList(&list, compareInts, false);
    EXPECT_EQ(pumps, 0);
    list = randomItems(20000, 1000000, 4);
    KrSort::SortList(&list, compareInts, true);
    EXPECT_GT(pumps, 0);
    KrSort::SetPumpHook(nullptr);
}

TEST(KrSort, InconsistentCompareStaysInBounds) {
    std::mt19937 rng(1);
    QList<void*> list = randomItems(5000, 100, 9);
    QList<void*> before = list;
    KrSort::SortList(
        &list, [&](void*, void*) { return int(rng() % 3) - 1; }, false);
    std::sort(list.begin(), list.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(list, before);
}
