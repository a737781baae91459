// Folders a scan may not read, scanned as the unprivileged user 65534 (as
// root every folder can be read): such a folder is reported and never
// taken as empty; a base folder that cannot be read fails the run.
#include "profile/SyncFileStuffHelpers.h"
#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

using testsupport::HeadlessHost;

namespace {

class ScanAsNobody : public testsupport::TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        Unattended = false;
    }

    void chmodTree(const QString& Path, mode_t Mode) {
        ASSERT_EQ(::chmod(testsupport::enc(Path).constData(), Mode), 0) << Path.toStdString();
    }

    // Everything the run reads is open to the user 65534.
    void openTrees() {
        for (const QString& side : {Left(), Right()})
            ASSERT_TRUE(testsupport::run(QStringLiteral("chmod"),
                                         {QStringLiteral("-R"), QStringLiteral("a+rwX"), side}));
    }
};

// Bits of the child's answer.
enum : int { NotBuilt = 1, NoLine = 2, Empty = 4, Missing = 8, NotIncomplete = 16 };

int childCheck(HeadlessHost& H, const QStringList& Folders) {
    int result = 0;
    bool built = !H.BuildFailed;
    if (!built) result |= NotBuilt;
    for (const QString& folder : Folders) {
        // The reason is the refused access, whichever way it showed.
        const QString line = H.LeftPathExpanded + QLatin1Char('/') + folder + QStringLiteral(": ") +
                             QString::fromUtf8(SyncFileStuff::WindowsErrorText(5).trimmed());
        bool found = false;
        for (const QString& l : std::as_const(H.InaccessiblePaths))
            found = found || l.startsWith(line);
        if (!found) result |= NoLine;
        bool entry = false, incomplete = false;
        for (const auto& e : H.FileList) {
            const QString path = testsupport::EntryPath(*e);
            if (path == folder + QLatin1Char('/')) {
                entry = true;
                incomplete = e->IncompleteBelow;
            }
            if (path.startsWith(folder + QLatin1Char('/')) && path != folder + QLatin1Char('/'))
                result |= Empty;
        }
        if (!entry) result |= Missing;
        if (!incomplete) result |= NotIncomplete;
    }
    bool other = false;
    for (const auto& e : H.FileList)
        other = other || testsupport::EntryPath(*e) == QStringLiteral("open/o");
    if (!other) result |= Missing;
    return result;
}

} // namespace

TEST_F(ScanAsNobody, UnreadableFoldersAreReportedNotEmpty) {
    Build(sdLeft, QStringLiteral("closed/c, searchless/s, open/o"));
    openTrees();
    // 000: cannot be listed; r--: listed, but its items cannot be read.
    chmodTree(Left() + QStringLiteral("/closed"), 0);
    chmodTree(Left() + QStringLiteral("/searchless"), 0444);
    const int answer = RunAsNobody([](HeadlessHost& H) {
        return childCheck(H, {QStringLiteral("closed"), QStringLiteral("searchless")});
    });
    chmodTree(Left() + QStringLiteral("/closed"), 0755);
    chmodTree(Left() + QStringLiteral("/searchless"), 0755);
    EXPECT_EQ(answer, 0)
        << "bits: 1 not built, 2 no line, 4 taken as empty, 8 entry missing, 16 not incomplete";
}

TEST_F(ScanAsNobody, UnreadableBaseFailsTheRun) {
    Build(sdLeft, QStringLiteral("a"));
    openTrees();
    chmodTree(Left(), 0);
    const int answer = RunAsNobody([](HeadlessHost& H) {
        return (H.FileList.empty() ? 0 : 1) |
               (H.LastResult == "kann nicht auf linken Dateipfad zugreifen" ? 0 : 2);
    });
    chmodTree(Left(), 0755);
    EXPECT_EQ(answer, 0);
    const QByteArray log = testsupport::readAll(LogFolder() + QStringLiteral("/Docs.log"));
    EXPECT_TRUE(log.contains("Kann nicht auf linken Dateipfad zugreifen: " + Left().toUtf8() + "\r\n"))
        << log.toStdString();
    const QByteArray store = testsupport::readAll(Root() + QStringLiteral("/store.ini"));
    EXPECT_TRUE(store.contains("rep_Docs=kann nicht auf linken Dateipfad zugreifen")) << store.toStdString();
}
