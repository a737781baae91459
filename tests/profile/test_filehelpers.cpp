// Engine file helpers: time tolerances, size texts, the two sort orders,
// folder creation, version markers and pruning, status copying, security
// comparison and error texts.
#include "base/Exceptions.h"
#include "base/KrFileSecurity.h"
#include "base/KrutilsMessages.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncFileStuffSecurity.h"

#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace SyncFileStuff;

namespace {

// Gives 100 ns ticks counted from 1601, the scale of Windows file times. The offset between 1601
// and 1970 is 11,644,473,600 s; it is added while the value is still in milliseconds, and the
// factor 10,000 then turns milliseconds into ticks.
FileTime64 utcMs(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    return (t.toMSecsSinceEpoch() + 11'644'473'600'000LL) * 10'000;
}

constexpr FileTime64 Second = 10'000'000;

// The default locale belongs to the whole process, so it is set back to C after each test;
// otherwise later tests would see German separators.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Creates the file or cuts an existing one down to a single byte. It returns void because the
// ASSERT macros need that, and a failure in here leaves only this helper, not the calling test.
void touch(const QString& path, FileTime64 mtime) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Closing comes before setting the time, since buffered data written out later would move the
    // modification time again.
    f.close();
    ASSERT_TRUE(platform::setFileTimes(path, 0, mtime, mtime));
}

} // namespace

TEST(FileTimes, PreciseComparisonWithinTheSameMinute) {
    // A gap of 1.5 s inside one minute counts as equal, while 1 s across the change of minute
    // gives -1 and 3 s inside a minute gives 1.
    EXPECT_EQ(CompareFileTimes(utcMs(2024, 3, 5, 12, 0, 10), utcMs(2024, 3, 5, 12, 0, 11, 500), true), 0);
    EXPECT_EQ(CompareFileTimes(utcMs(2024, 3, 5, 12, 0, 59, 500), utcMs(2024, 3, 5, 12, 1, 0, 500), true),
              -1);
    EXPECT_EQ(CompareFileTimes(utcMs(2024, 3, 5, 12, 0, 13), utcMs(2024, 3, 5, 12, 0, 10), true), 1);
    // Minute texts: seconds do not count, minutes do.
    EXPECT_EQ(CompareFileTimes(utcMs(2024, 3, 5, 12, 0, 1), utcMs(2024, 3, 5, 12, 0, 58), false), 0);
    // These are 59 s apart and differ, the pair above is 57 s apart and does not: the minute shown
    // decides, not the distance.
    EXPECT_EQ(CompareFileTimes(utcMs(2024, 3, 5, 12, 0, 1), utcMs(2024, 3, 5, 12, 1, 0), false), -1);
    // These times are counted in days, so 10.0 / 86400 is ten seconds; both lie in the same minute
    // after noon.
    EXPECT_EQ(CompareDateTimes(45356.5, 45356.5 + 10.0 / 86400), 0);
}

TEST(FileTimes, ToleranceRules) {
    const FileTime64 base = utcMs(2024, 3, 5, 10, 0, 0);
    struct Case {
        // Seconds from the first time to the second; negative when the second is the earlier one.
        std::int64_t diff;
        bool small, hours, minutes;
        int maxHours, maxSecs;
        bool expected;
    };
    // With small and hours both on, a whole number of hours may be off by maxSecs: 3598 is an hour
    // less 2 s and matches. 7199 is nearest to two hours, so it fails with maxHours 1, and 7200
    // matches once maxHours is 2. Without small the hour has to be exact, so 3600 matches and 3601
    // does not. In the last row, 100 s back from 10:00:00 is 09:58:20, another minute.
    const Case cases[] = {
        {2, true, true, false, 1, 2, true},     {3, true, true, false, 1, 2, false},
        {3598, true, true, false, 1, 2, true},  {3601, true, true, false, 1, 2, true},
        {7199, true, true, false, 1, 2, false}, {7200, true, true, false, 1, 2, false},
        {7200, true, true, false, 2, 2, true},  {3601, false, true, false, 1, 2, false},
        {3600, false, true, false, 1, 2, true}, {2, false, false, false, 1, 2, false},
        {40, true, false, true, 1, 2, true}, // 10:00:00 and 10:00:40: the same minute
        {-100, true, false, true, 1, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FileTimesMatch(base, base + c.diff * Second, c.small, c.hours, c.minutes, c.maxHours, c.maxSecs),
            c.expected)
            << c.diff << " s";
    // Local midnight between the two: still compared; two days apart: never.
    const FileTime64 beforeMidnight = utcMs(2024, 3, 5, 22, 59, 59); // 23:59:59 in Berlin
    EXPECT_TRUE(FileTimesMatch(beforeMidnight, beforeMidnight + 2 * Second, true, true, false, 1, 2));
    // 48 hours would fit well within the 1000 hours and 100000 seconds allowed here, so the
    // refusal comes from the distance in days and not from the tolerances.
    EXPECT_FALSE(FileTimesMatch(base, utcMs(2024, 3, 7, 10, 0, 0), true, true, false, 1000, 100000));
}

TEST(FileTimes, EachTimeRoundsToWholeSecondsAlikeBeforeTheDifference) {
    // D is read back as the smallest tolerance that matches, both ways round.
    auto observedD = [](FileTime64 A, FileTime64 B) -> int {
        // Hours and minutes are switched off, so the seconds tolerance alone decides and the first
        // match equals the difference. The upper end has to lie above the largest expected value,
        // 3601; -1 means nothing matched up to 3700.
        for (int d = 0; d <= 3700; ++d)
            if (FileTimesMatch(A, B, true, false, false, 0, d)) return d;
        return -1;
    };
    constexpr FileTime64 Tick = 1; // 100 ns
    const FileTime64 half = Second / 2;
    // Berlin in March is UTC+1: 22:59 UTC is 23:59 local.
    struct Case {
        const char* what;
        FileTime64 a, b;
        int d;
    };
    // Halves round up, whichever second they belong to. Rounding halves to even would turn 0.5 and
    // 1.5 into 0 and 2, giving 2 in the "one apart" row where 1 is expected. One tick below .5
    // rounds down and .5 itself rounds up, so 100 ns can make a whole second, while a tick below
    // 10:00:01 rounds to 10:00:01 and gives 0.
    const Case cases[] = {
        {"whole seconds", utcMs(2024, 3, 5, 10, 0, 0), utcMs(2024, 3, 5, 10, 0, 2), 2},
        {"both .5, two apart", utcMs(2024, 3, 5, 11, 35, 3, 500), utcMs(2024, 3, 5, 11, 35, 1, 500), 2},
        {"both .5, two apart, again", utcMs(2024, 3, 5, 11, 35, 2, 500), utcMs(2024, 3, 5, 11, 35, 0, 500),
         2},
        {"both .5, one apart", utcMs(2024, 3, 5, 10, 0, 0, 500), utcMs(2024, 3, 5, 10, 0, 1, 500), 1},
        {"100 ns across .5", utcMs(2024, 3, 5, 10, 0, 0) + half - Tick, utcMs(2024, 3, 5, 10, 0, 0) + half,
         1},
        {"100 ns above .5", utcMs(2024, 3, 5, 10, 0, 0) + half, utcMs(2024, 3, 5, 10, 0, 0) + half + Tick, 0},
        {"100 ns below a second", utcMs(2024, 3, 5, 10, 0, 1) - Tick, utcMs(2024, 3, 5, 10, 0, 1), 0},
        {"across local midnight, rounding up", utcMs(2024, 3, 5, 22, 59, 59, 500),
         utcMs(2024, 3, 5, 23, 0, 0, 400), 0},
        {"across local midnight", utcMs(2024, 3, 5, 22, 59, 58), utcMs(2024, 3, 5, 23, 0, 1), 3},
        {"an hour and a second", utcMs(2024, 3, 5, 10, 0, 0, 500), utcMs(2024, 3, 5, 11, 0, 1, 500), 3601},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(observedD(c.a, c.b), c.d) << c.what;
        // Swapping the arguments must not change the result, which would happen if the difference
        // were rounded instead of each time.
        EXPECT_EQ(observedD(c.b, c.a), c.d) << c.what << ", reversed";
    }
    // The hour rule takes the same D: 3601 s is one hour give or take 1 s.
    const Case& hour = cases[9];
    // Index 9 is the last row of the table above, so rows added or moved there have to keep it in
    // place.
    EXPECT_TRUE(FileTimesMatch(hour.a, hour.b, true, true, false, 1, 1));
    // The second of slack is not granted once small is off, although maxSecs is still 1.
    EXPECT_FALSE(FileTimesMatch(hour.a, hour.b, false, true, false, 1, 1));
    // Moving the first time on by one second leaves exactly 3600 s, which needs no slack at all.
    EXPECT_TRUE(FileTimesMatch(hour.a + Second, hour.b, false, true, false, 1, 0));
    // Minutes come from the rounded seconds: 10:00:59.5 is 10:01:00.
    EXPECT_TRUE(FileTimesMatch(utcMs(2024, 3, 5, 10, 0, 59, 500), utcMs(2024, 3, 5, 10, 1, 30), true, false,
                               true, 0, 0));
    // One millisecond less rounds down to 10:00:59, so the two times fall into different minutes
    // and no longer match.
    EXPECT_FALSE(FileTimesMatch(utcMs(2024, 3, 5, 10, 0, 59, 499), utcMs(2024, 3, 5, 10, 1, 30), true, false,
                                true, 0, 0));
}

TEST_F(GermanLocale, SizeTexts) {
    SysUtilsW::Win32FindDataW f;
    // Find data holds a size as two 32-bit halves; the cast to 32 bits cuts off the upper half for
    // the low field.
    auto findSize = [&](std::uint64_t size, bool showBytes) {
        f.nFileSizeHigh = std::uint32_t(size >> 32);
        f.nFileSizeLow = std::uint32_t(size);
        return FormatFindDataSize(f, showBytes);
    };
    // 5 GB still appears in megabytes, 5 * 1024 = 5120 with the German dot for thousands, whereas
    // 20 GB switches to gigabytes with two decimals. 2,000,000 / 1024 is 1953.125 and loses its
    // fraction.
    EXPECT_EQ(findSize(5ull << 30, false), QStringLiteral("5.120 MB"));
    EXPECT_EQ(findSize(20ull << 30, false), QStringLiteral("20,00 GB"));
    EXPECT_EQ(findSize(2'000'000, false), QStringLiteral("1.953 kB"));
    const QString bytes = findSize(999, true);
    EXPECT_EQ(bytes.trimmed(), QStringLiteral("999 Bytes"));
    // Byte counts are padded in front with blanks, hence the trimmed comparison before this one.
    EXPECT_TRUE(bytes.startsWith(u' '));
    // All 64 bits set is -1 when read as a signed number, the value that FormatSize shows as
    // unknown, too.
    EXPECT_EQ(findSize(0xFFFFFFFFFFFFFFFFull, true), QStringLiteral(" unbekannt "));
    EXPECT_EQ(FormatSize(true, -1), QStringLiteral(" unbekannt "));
    EXPECT_EQ(FormatSize(true, 0).trimmed(), QStringLiteral("0 Bytes"));
    EXPECT_EQ(FormatSizeForEdit(2'000'000), QStringLiteral("1.953 k"));
    EXPECT_EQ(FormatSizeWithBytes(999), QStringLiteral("999 Bytes"));
    EXPECT_EQ(FormatSizeWithBytes(2'000'000), QStringLiteral("1.953 kB"));
    // The first argument goes between number and unit, so an empty one gives "-1,5kB". 1,572,864
    // is 1.5 * 1024 * 1024. The short form keeps one decimal and the sign; the compact form has no
    // decimals and rounds 1.5 up to 2.
    EXPECT_EQ(FormatSizeShort(QStringLiteral(" "), 1'572'864), QStringLiteral("1,5 MB"));
    EXPECT_EQ(FormatSizeShort(QString(), -1536), QStringLiteral("-1,5kB"));
    EXPECT_EQ(FormatSizeShort(QStringLiteral(" "), 3ll << 30), QStringLiteral("3,0 GB"));
    EXPECT_EQ(FormatSizeCompact(QStringLiteral(" "), 1'572'864), QStringLiteral("2 MB"));

    struct Parse {
        const char* text;
        std::int64_t expected;
    };
    // Units count in steps of 1024 and may be written in either case, the comma is the decimal
    // sign and the dot separates thousands. The second argument, 7, comes back for text that is no
    // number, for empty text and for the last row, whose product of about 1.07e20 does not fit
    // into 64 signed bits.
    const Parse parses[] = {{"1,5 M", 1'572'864}, {"abc", 7},     {"12 kB", 12'288}, {"2g", 2ll << 30},
                            {"1.000", 1000},      {"  42  ", 42}, {"", 7},           {"99999999999 G", 7}};
    for (const Parse& p : parses)
        EXPECT_EQ(ParseSizeText(QString::fromUtf8(p.text), 7), p.expected) << p.text;
}

TEST_F(GermanLocale, FileListPutsFilesBeforeSubfoldersAndContentsAfterTheirFolder) {
    auto entry = [](const char* folder, const char* name, bool isFolder) {
        auto e = std::make_unique<TFileListEntry>();
        SetEntryFolder(*e, QString::fromUtf8(folder));
        SetEntryName(*e, QString::fromUtf8(name));
        // Being a folder on the left side is enough for the sort; nothing is set for the right
        // side.
        e->IsFolderLeft = isFolder;
        return e;
    };
    // "/a.txt" precedes "/B.txt" in both runs, although by character code "B" would come first.
    // Everything below "/a" has to be finished before "/ab" starts, which a plain comparison of
    // the joined paths does not guarantee.
    const QStringList expected = {"/a.txt", "/B.txt",       "/a",  "/a/x.txt",
                                  "/a/sub", "/a/sub/y.txt", "/ab", "/ab/z"};
    for (bool caseSensitive : {true, false}) {
        TFileList list;
        list.push_back(entry("/a/sub", "y.txt", false));
        list.push_back(entry("/ab", "z", false));
        list.push_back(entry("", "ab", true));
        list.push_back(entry("/a", "sub", true));
        list.push_back(entry("", "B.txt", false));
        list.push_back(entry("/a", "x.txt", false));
        list.push_back(entry("", "a", true));
        list.push_back(entry("", "a.txt", false));
        TRunContext context;
        // CompareEntries has no parameter for case, so the setting reaches it through the run
        // context, which is installed for this pass of the loop only.
        context.CaseSensitiveNames = caseSensitive;
        const TRunContextScope scope(context);
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& x, const auto& y) { return CompareEntries(*x, *y) < 0; });
        // A folder entry is stored like a file, with its parent as folder and its own name, so the
        // entry "a" in the root prints as "/a".
        QStringList order;
        for (const auto& e : list)
            order << GetEntryFolderW(*e) + u'/' + GetEntryNameW(*e, true);
        EXPECT_EQ(order, expected) << (caseSensitive ? "case-sensitive" : "ignoring case");
    }
}

TEST_F(GermanLocale, FolderListingOrder) {
    SysUtilsW::Win32FindDataW a, b;
    a.cFileName = QStringLiteral("a.txt");
    b.cFileName = QStringLiteral("B.txt");
    EXPECT_EQ(CompareFindItems(a, b), -1);
    EXPECT_EQ(CompareFindItems(b, a), 1);
    b.cFileName = QStringLiteral("A.txt");
    // Names that differ only in case must not compare as equal, or their order would depend on the
    // input. Which one comes first is left open; the two directions merely have to agree.
    EXPECT_NE(CompareFindItems(a, b), 0);
    EXPECT_EQ(CompareFindItems(a, b), -CompareFindItems(b, a));
    EXPECT_EQ(CompareFindItems(a, a), 0);
}

TEST(Folders, ForceFoldersCountsAndListsWhatItCreated) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The trailing slash must not count as a further level: three folders are made, listed from
    // the outermost inwards and without that slash.
    const QString path = tmp.path() + QStringLiteral("/t/x/y/");
    int count = 0;
    QStringList list;
    ASSERT_TRUE(ForceFolders(path, count, &list));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list, QStringList({tmp.path() + "/t", tmp.path() + "/t/x", tmp.path() + "/t/x/y"}));
    EXPECT_EQ(LastFolderError(), 0u);
    count = 0;
    list.clear();
    // Folders that already exist are a success too, but they are neither counted nor listed.
    ASSERT_TRUE(ForceFolders(path, count, &list));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(list.isEmpty());
    // An empty path succeeds with nothing to create, and the list may be null.
    EXPECT_TRUE(ForceFolders(QString(), count, nullptr));

    // A file in the way.
    touch(tmp.path() + QStringLiteral("/file"), 0);
    EXPECT_FALSE(ForceFolders(tmp.path() + QStringLiteral("/file/sub"), count, &list));
    // Because the error stays at 0 after a success, a value other than 0 belongs to this call.
    EXPECT_NE(LastFolderError(), 0u);
    EXPECT_TRUE(list.isEmpty());
}

TEST(Folders, ForceFoldersUnderAReadOnlyParentFails) {
    QTemporaryDir tmp;
    // QTemporaryDir lets only its owner in. Others get read and search permission here because the
    // attempt may run as another user, who has to pass this folder to reach the locked one.
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const QString locked = tmp.path() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The verdict is a plain number so that it can be handed back through asNobody: 0 is the
    // expected refusal, and 1 to 3 tell which check went wrong.
    const auto attempt = [&]() -> int {
        int count = 0;
        QStringList list;
        if (ForceFolders(locked + QStringLiteral("/a/b"), count, &list)) return 1;
        if (LastFolderError() != platform::ERROR_ACCESS_DENIED) return 2;
        if (!list.isEmpty() || count != 0) return 3;
        return 0;
    };
    // Root passes every permission check, so the attempt runs as another user there.
    EXPECT_EQ(::geteuid() == 0 ? testsupport::asNobody(attempt) : attempt(), 0);
    // Gives the owner write permission back, so that anything created inside by mistake can be
    // removed along with the temporary folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(Versions, StripVersionMarker) {
    struct Case {
        const char* name;
        bool stripped;
        const char* result;
    };
    // A marker is a dot, a dollar sign, at least one digit and another dollar sign, either before
    // the extension or at the end of the name. Without digits, or with a letter in their place,
    // the name stays as it was.
    const Case cases[] = {{"report.$3$.txt", true, "report.txt"}, {"README.$3$", true, "README"},
                          {"dir/a.$12$.doc", true, "dir/a.doc"},  {"a.$$.txt", false, "a.$$.txt"},
                          {"a.$x$.txt", false, "a.$x$.txt"},      {"a.txt", false, "a.txt"}};
    for (const Case& c : cases) {
        QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(StripVersionMarker(name), c.stripped) << c.name;
        EXPECT_EQ(name, QString::fromUtf8(c.result));
    }
}

TEST(Versions, PruneDeletesTheOldestOfTheSameNameOnly) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const FileTime64 t0 = utcMs(2024, 1, 1, 0, 0, 0);
    touch(tmp.path() + QStringLiteral("/A.txt;1"), t0); // another file on a case-sensitive side
    // Version n gets a time n minutes after t0, so the numbers and the ages run in the same order.
    for (int i = 1; i <= 5; ++i)
        touch(tmp.path() + QStringLiteral("/a.txt;%1").arg(i), t0 + i * 60 * Second);
    // The highest number but, at 10 s after t0, older than all the a.txt;n versions: age goes by
    // the file time, not by the number. It also shows that both marker forms count as versions of
    // the same name.
    touch(tmp.path() + QStringLiteral("/a.txt.$7$"), t0 + 10 * Second);
    const TRunContext caseSensitive;
    const TRunContextScope scope(caseSensitive);
    // Six versions of a.txt exist and the three oldest go: $7$, ;1 and ;2. The result is the
    // number of versions left, not the number deleted; the calls below, where the two differ, show
    // it.
    EXPECT_EQ(
        PruneFileVersions(3, tmp.path() + QStringLiteral("/*"), QByteArray(), QStringLiteral("a.txt"), 0), 3);
    QStringList left = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"A.txt;1", "a.txt;3", "a.txt;4", "a.txt;5"}));
    // A negative count deletes that many; the mask, too, tells the case apart.
    EXPECT_EQ(PruneFileVersions(-1, tmp.path() + QStringLiteral("/a.txt;*"), QByteArray(), QString(), 0), 2);
    // Of the three versions 3, 4 and 5 only the oldest was deleted, and the call returned the 2
    // that remain.
    left = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"A.txt;1", "a.txt;4", "a.txt;5"}));
    // Ignoring case, "A.txt;1" is the oldest version of the same name.
    TRunContext ignoringCase;
    ignoringCase.CaseSensitiveNames = false;
    const TRunContextScope inner(ignoringCase);
    // Three files count now, A.txt;1 with a.txt;4 and a.txt;5, so keeping two removes the one from
    // t0.
    EXPECT_EQ(
        PruneFileVersions(2, tmp.path() + QStringLiteral("/*"), QByteArray(), QStringLiteral("a.txt"), 0), 2);
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/A.txt;1")));

    // A "No" to the question ends the pruning.
    static QByteArrayList asked;
    // The handler captures nothing, so the questions are collected in a static list. The exchange
    // returns the handler installed before, which is needed to put it back.
    const auto previous = Krutils::OnAskQuestion.exchange([](const QByteArray& q, bool, bool, int) {
        asked << q;
        return false;
    });
    // Keeping 0 would delete both remaining versions, but the first refusal stops the loop: both
    // stay and only one question is asked.
    EXPECT_EQ(PruneFileVersions(0, tmp.path() + QStringLiteral("/*"), QByteArray("Löschen: "), QString(), 5),
              2);
    // Restored ahead of the ASSERT below, which would leave the test on failure with this handler
    // still in place.
    Krutils::OnAskQuestion.store(previous);
    ASSERT_EQ(asked.size(), 1);
    // The question is made of the text passed in, the full path of the oldest version and a blank
    // at the end.
    EXPECT_EQ(asked.at(0), "Löschen: " + (tmp.path() + "/a.txt;4").toUtf8() + ' ');
}

TEST(Versions, PruneThroughTheHeldFolderAsByThePattern) {
    // Both forms list and delete the same versions; the held one reaches
    // them through the folder it was given, wherever its path leads now.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const FileTime64 t0 = utcMs(2024, 1, 1, 0, 0, 0);
    const auto fill = [&](const QString& Folder) {
        // Besides making a folder that looks like a version, this creates the parent that the
        // files below need.
        QDir().mkpath(Folder + QStringLiteral("/a.txt;9")); // a folder is no version
        for (int i = 1; i <= 4; ++i)
            touch(Folder + QStringLiteral("/a.txt;%1").arg(i), t0 + i * 60 * Second);
        touch(Folder + QStringLiteral("/b.txt;1"), t0);
    };
    const QString byPath = tmp.path() + QStringLiteral("/path"), held = tmp.path() + QStringLiteral("/held");
    fill(byPath);
    fill(held);
    platform::PinnedPath folder;
    // The folder is opened before it is renamed; from here on the descriptor stands for the folder
    // itself and not for its path.
    ASSERT_TRUE(folder.openFolderBelow(held, held));
    ASSERT_TRUE(QDir().rename(held, tmp.path() + QStringLiteral("/moved")));
    // Fills a new folder at the old path with the same names, so that pruning by path instead of
    // by descriptor would delete files here and be noticed.
    fill(held); // what now stands at the old path is not touched
    const TRunContext caseSensitive;
    const TRunContextScope scope(caseSensitive);
    // Versions 1 and 2 of the four go. The folder a.txt;9 fits the mask but is not counted,
    // otherwise three would be left or one more file deleted.
    EXPECT_EQ(PruneFileVersions(2, byPath + QStringLiteral("/a.txt;*"), QByteArray(), QStringLiteral("a.txt"), 0), 2);
    EXPECT_EQ(PruneFileVersionsAt(2, folder.descriptor(), QStringLiteral("a.txt;*"), QByteArray(),
                                  QStringLiteral("a.txt"), 0),
              2);
    const QStringList kept = {"a.txt;3", "a.txt;4", "a.txt;9", "b.txt;1"};
    const auto names = [](const QString& Folder) {
        return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    EXPECT_EQ(names(byPath), kept);
    EXPECT_EQ(names(tmp.path() + QStringLiteral("/moved")), kept);
    // Four versions, the folder a.txt;9 and b.txt;1 are all still there.
    EXPECT_EQ(names(held).size(), 6);
}

TEST(Files, CopyFileStatusAndArchiveBit) {
    QTemporaryDir tmp;
    const QString src = tmp.path() + QStringLiteral("/src");
    const QString dst = tmp.path() + QStringLiteral("/dst");
    const FileTime64 t = utcMs(2020, 6, 1, 8, 30, 0);
    touch(src, t);
    // Leaves dst with a time other than the one in 2020, so that the equality checked below can
    // come only from the copy.
    touch(dst, 0);
    platform::FileInfo source;
    ASSERT_TRUE(platform::statPath(src, source));
    EXPECT_TRUE(CopyFileStatus(source, dst));
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(dst, info));
    EXPECT_EQ(info.lastWriteTime, t);
    EXPECT_FALSE(CopyFileStatus(source, tmp.path() + QStringLiteral("/missing")));
    ClearArchiveAttribute(dst); // a no-op here that must not fail
    ClearArchiveAttribute(tmp.path() + QStringLiteral("/missing"));

    // The held forms: the status goes to the name in the folder, never
    // through a link there.
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.openFolderBelow(tmp.path(), tmp.path()));
    // Sets dst back, since the call by path has already given it the expected time.
    touch(dst, 0);
    EXPECT_TRUE(CopyFileStatusAt(source, platform::heldChild(folder, QStringLiteral("dst"))));
    ASSERT_TRUE(platform::statPath(dst, info));
    EXPECT_EQ(info.lastWriteTime, t);
    touch(dst, 0);
    ASSERT_TRUE(QFile::link(dst, tmp.path() + QStringLiteral("/link")));
    EXPECT_FALSE(CopyFileStatusAt(source, platform::heldChild(folder, QStringLiteral("link"))));
    // The error has to be read directly after the failing call, before another platform call can
    // replace it.
    EXPECT_EQ(platform::lastError(), 1921u);
    ASSERT_TRUE(platform::statPath(dst, info));
    // The target of the link still has its own time, so the refusal came before anything was
    // written through the link.
    EXPECT_NE(info.lastWriteTime, t);
    EXPECT_FALSE(CopyFileStatusAt(source, platform::heldChild(folder, QStringLiteral("missing"))));
    EXPECT_EQ(platform::lastError(), 2u);
    ClearArchiveAttributeAt(platform::heldChild(folder, QStringLiteral("dst")));
    // These calls return nothing; the test is that neither a present nor a missing name brings
    // them down.
    ClearArchiveAttributeAt(platform::heldChild(folder, QStringLiteral("missing")));
}

TEST(Files, VolumeLabelPaths) {
    // A colon alone does not make a volume label: neither a path that starts with a slash nor an
    // address with a scheme may be changed.
    QString path = QStringLiteral("/home/a:b/c");
    ResolveVolumeLabelPath(path);
    EXPECT_EQ(path, QStringLiteral("/home/a:b/c"));
    path = QStringLiteral("ftp://host:21/x");
    ResolveVolumeLabelPath(path);
    EXPECT_EQ(path, QStringLiteral("ftp://host:21/x"));
    // Here the text before the colon is looked up as a label. When no volume has it, the call
    // throws with the label in the message and does not return the path as it was.
    path = QStringLiteral("NO_SUCH_LABEL_G:/data");
    try {
        ResolveVolumeLabelPath(path);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Datenträger konnte nicht gefunden werden:  NO_SUCH_LABEL_G"));
    }
    // The lookup itself reports an unknown label by an empty result; turning that into an
    // exception is left to ResolveVolumeLabelPath.
    EXPECT_TRUE(FindDriveByVolumeLabel(QStringLiteral("NO_SUCH_LABEL_G")).isEmpty());
}

TEST(Small, ErrorTextsAndServerPaths) {
    // Code 0 has a fixed text without a line end, texts for known errors end in CR LF, and an
    // unknown code gives an empty text.
    EXPECT_EQ(WindowsErrorText(0), QByteArray("Kein Fehler"));
    const QByteArray denied = WindowsErrorText(5);
    EXPECT_FALSE(denied.isEmpty());
    EXPECT_TRUE(denied.endsWith("\r\n"));
    EXPECT_TRUE(WindowsErrorText(987654).isEmpty());
    // The server name must be followed by nothing but the slash; a share name after it, with or
    // without a slash at its end, makes the answer false.
    EXPECT_TRUE(IsUncServerOnly(QStringLiteral("//server/")));
    EXPECT_FALSE(IsUncServerOnly(QStringLiteral("//server/share")));
    EXPECT_FALSE(IsUncServerOnly(QStringLiteral("//server/share/")));
    EXPECT_FALSE(IsUncServerOnly(QStringLiteral("/srv/")));
    EXPECT_EQ(IfThenInt(true, 1, 2), 1);
    EXPECT_EQ(IfThenByte(false, 1, 2), 2);
}

namespace {

// Carries no owner, group or rights, because the comparer below answers from its own fields and
// never looks at the records.
struct FakeSecurity : WinFile64::tFileSecurity {
    std::uint32_t Parts() const override { return 7; }
    std::uint32_t ErrorCode() const override { return 0; }
};

struct FakeProvider : WinFile64::tFileSecurityProvider {
    std::unique_ptr<WinFile64::tFileSecurity> Read(const QString&) override {
        return std::make_unique<FakeSecurity>();
    }
    std::unique_ptr<WinFile64::tFileSecurity> ReadOpen(int, const QString&) override {
        return std::make_unique<FakeSecurity>();
    }
    bool Write(WinFile64::tFileSecurity&, const QString&, std::uint32_t) override { return true; }
};

// Each field is the answer to one question, true meaning that the two sides agree. sawParent keeps
// the inheritance setting of the latest permission comparison.
struct FakeComparer : TSecurityComparer {
    bool owner = true, group = true, perms = true;
    bool sawParent = false;
    bool SameOwner(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&) override {
        return owner;
    }
    bool SameGroup(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&) override {
        return group;
    }
    bool SamePermissions(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&, bool,
                         const TSecurityComparisonState& s) override {
        sawParent = s.AccountForInheritance;
        return perms;
    }
};

} // namespace

TEST(Security, DifferencesBecomeSecurityActions) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/L") && QDir().mkpath(tmp.path() + "/R"));
    // The files have to exist although the records are made up: the provider answers for any path,
    // yet the missing name further down is reported as unreadable.
    touch(tmp.path() + "/L/f.txt", 0);
    touch(tmp.path() + "/R/f.txt", 0);
    FakeProvider provider;
    FakeComparer comparer;
    WinFile64::SetFileSecurityProvider(&provider);
    SetSecurityComparer(&comparer);
    struct Case {
        bool owner, group, perms;
        TEntryAction expected;
    };
    // A false field is a difference. Owner or group combined with permissions has an action of its
    // own, and when nothing differs the entry keeps the action it came with.
    const Case cases[] = {{false, true, true, cmOwner},       {false, true, false, cmOwnPerm},
                          {true, false, true, cmGroup},       {true, false, false, cmGrpPerm},
                          {true, true, false, cmPermissions}, {true, true, true, cmUndetermined}};
    for (const Case& c : cases) {
        comparer.owner = c.owner;
        comparer.group = c.group;
        comparer.perms = c.perms;
        TFileListEntry e;
        e.Action = cmUndetermined;
        SetEntryName(e, QStringLiteral("f.txt"));
        CompareEntrySecurity(tmp.path() + "/L", tmp.path() + "/R", e, {}, true, true, true, true, true, true);
        EXPECT_EQ(e.Action, c.expected);
    }
    // The second of the flags passed above asks for the parent's inheritance to be considered, and
    // this shows that it reaches the comparer.
    EXPECT_TRUE(comparer.sawParent);

    // An unreadable side is logged and changes nothing.
    QByteArrayList log;
    TRunContext context;
    // Collects the lines by reference; log is declared before the context and its scope and so
    // outlives both.
    context.RunLog = [&](const QByteArray& line) { log << line; };
    const TRunContextScope scope(context);
    TFileListEntry e;
    e.Action = cmUndetermined;
    SetEntryName(e, QStringLiteral("missing.txt"));
    CompareEntrySecurity(tmp.path() + "/L", tmp.path() + "/R", e, {}, true, false, false, true, true, true);
    EXPECT_EQ(e.Action, cmUndetermined);
    // The name is missing in both folders, which makes two entries. The first belongs to the left
    // side and holds the path and the error in a single text with a line break inside.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.at(0).startsWith("Unable to read attributes for " +
                                     (tmp.path() + "/L/missing.txt").toUtf8() + "\r\nError Code = 2, Msg="));
    // Both objects are locals registered by address, so they are taken out before they go.
    SetSecurityComparer(nullptr);
    WinFile64::SetFileSecurityProvider(nullptr);
}

namespace {

// Two real files L/f.txt and R/f.txt read through the installed security
// records and compared by the default comparer.
class RealSecurity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(tmp.path() + "/L") && QDir().mkpath(tmp.path() + "/R"));
        touch(left(), 0);
        touch(right(), 0);
        // The mode of a new file depends on the process's umask. Setting it explicitly makes both
        // sides equal whatever the umask is.
        setMode(left(), 0644);
        setMode(right(), 0644);
        KrFileSecurity::InstallFileSecurityProvider();
    }
    void TearDown() override { WinFile64::SetFileSecurityProvider(nullptr); }
    QString left() const { return tmp.path() + "/L/f.txt"; }
    QString right() const { return tmp.path() + "/R/f.txt"; }
    static void setMode(const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // Uses a fresh entry each time, so no earlier result carries over. cmUndetermined comes back
    // both for sides that agree and for a side that could not be read, so a test expecting it
    // needs another check to tell the two apart.
    TEntryAction compare(bool withParent, bool perms, bool group, bool owner) {
        TFileListEntry e;
        e.Action = cmUndetermined;
        SetEntryName(e, QStringLiteral("f.txt"));
        CompareEntrySecurity(tmp.path() + "/L", tmp.path() + "/R", e, {}, true, withParent, true, perms,
                             group, owner);
        return e.Action;
    }
    QTemporaryDir tmp;
};

} // namespace

TEST_F(RealSecurity, ModesCompareThroughTheSecurityRecords) {
    // The starting point: same owner, group and mode, so the later results come from the changes
    // made after this line.
    EXPECT_EQ(compare(false, true, true, true), cmUndetermined);
    // Equal lists stay equal when the destination's parent passes nothing on.
    EXPECT_EQ(compare(true, true, true, true), cmUndetermined);
    setMode(right(), 0600);
    EXPECT_EQ(compare(false, true, true, true), cmPermissions);
    EXPECT_EQ(compare(true, true, true, true), cmPermissions);
    // The modes still differ here, but a part that is switched off must not affect the action.
    EXPECT_EQ(compare(true, false, true, true), cmUndetermined) << "permissions not compared";
}

TEST_F(RealSecurity, OwnerAndGroupDifferencesWhereRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    constexpr uid_t nobody = 65534;
    // A group of -1 tells chown to leave the group alone, so only the owner differs afterwards.
    ASSERT_EQ(::chown(QFile::encodeName(right()).constData(), nobody, gid_t(-1)), 0);
    EXPECT_EQ(compare(true, true, true, true), cmOwner);
    EXPECT_EQ(compare(true, true, true, false), cmUndetermined) << "owner not compared";
    // 0640 against 0644 adds a difference in permissions to the one in the owner, which turns
    // cmOwner into cmOwnPerm.
    setMode(right(), 0640);
    EXPECT_EQ(compare(true, true, true, true), cmOwnPerm);
    // Puts the owner back and changes the group in the same call; the mode is still 0640, hence
    // group with permissions. Only setting the mode back to 0644 leaves the group by itself.
    ASSERT_EQ(::chown(QFile::encodeName(right()).constData(), ::getuid(), nobody), 0);
    EXPECT_EQ(compare(true, true, true, true), cmGrpPerm);
    setMode(right(), 0644);
    EXPECT_EQ(compare(true, true, true, true), cmGroup);
}

// Only a decision is taken, but on the side as the scan reached it: a link
// put at the name or in place of a folder below the side's base since is
// not read through (the item counts as unreadable, the entry stays).
TEST_F(RealSecurity, LinksPutOnTheWayAreNotReadThrough) {
    const QString elsewhere = tmp.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere + "/d"));
    touch(elsewhere + "/f.txt", 0);
    touch(elsewhere + "/d/f.txt", 0);
    // The targets get 0600 while the left files have 0644, so reading through a link would show up
    // as cmPermissions.
    setMode(elsewhere + "/f.txt", 0600);
    setMode(elsewhere + "/d/f.txt", 0600);
    const auto compareBelow = [this](const QString& Folder) {
        TFileListEntry e;
        e.Action = cmUndetermined;
        SetEntryName(e, QStringLiteral("f.txt"));
        // The last two paths are the bases of the sides; the part of the path below them is where
        // a link is refused.
        CompareEntrySecurity(tmp.path() + "/L/" + Folder, tmp.path() + "/R/" + Folder, e, {}, true, true,
                             true, true, true, true, tmp.path() + "/L", tmp.path() + "/R");
        return e.Action;
    };

    // A link at the name.
    ASSERT_TRUE(QFile::remove(right()));
    ASSERT_TRUE(QFile::link(elsewhere + "/f.txt", right()));
    EXPECT_EQ(compare(false, true, true, true), cmUndetermined);

    // A folder below the base that became a link.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/L/d"));
    // The left side has a real folder d with a readable file, so the link on the right is the only
    // obstacle.
    touch(tmp.path() + "/L/d/f.txt", 0);
    setMode(tmp.path() + "/L/d/f.txt", 0644);
    ASSERT_TRUE(QFile::link(elsewhere + "/d", tmp.path() + "/R/d"));
    EXPECT_EQ(compareBelow("d"), cmUndetermined);
    // Where the profile follows links on purpose, they are read through.
    TFileListEntry e;
    e.Action = cmUndetermined;
    SetEntryName(e, QStringLiteral("f.txt"));
    // The final argument lets links be followed. With the same files as before, 0644 is now
    // compared with 0600 and the difference appears, which proves that the link alone held it back
    // above.
    CompareEntrySecurity(tmp.path() + "/L/d", tmp.path() + "/R/d", e, {}, true, false, true, true, true, true,
                         tmp.path() + "/L", tmp.path() + "/R", true);
    EXPECT_EQ(e.Action, cmPermissions);
}
