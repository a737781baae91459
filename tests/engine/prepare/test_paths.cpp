// From an entry's logical path to the path to open, finding entries,
// translating paths between the sides, and the one way paths reach logs.
#include "base/KrVssAbstract.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Snapshot.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using testsupport::HeadlessHost;

TEST(LoggablePath, CredentialsAndLineBreaksNeverReachALog) {
    const QChar sep(0x00FF);
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"/data/a@b:c.txt", "/data/a@b:c.txt"},
        {"ftp://anna:geheim@host/dir", "ftp://host/dir"},
        {"ftp://host/dir/a@b", "ftp://host/dir/a@b"},
        {QStringLiteral("sftp://anna:ge/heim") + sep + "host/x", "sftp://host/x"},
        {"S3://{CRDB}scrambled{CREN}" + QString(sep) + "bucket/k", "S3://bucket/k"},
        {"Fehler bei ftp://u:p@a/x und https://v:q@b/y.", "Fehler bei ftp://a/x und https://b/y."},
        {"name\nzweite\rzeile\x01", "name?zweite?zeile?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loggable::Path(c.in), c.out) << c.in.toStdString();
}

namespace {

QString snapDevice;

struct FakeSession : platform::SnapshotSession {
    std::int32_t addVolume(const QString&) override { return 0; }
    std::int32_t start() override { return 0; }
    std::int32_t queryStatus(std::int32_t& Status) override {
        Status = platform::SNAPSHOT_ASYNC_FINISHED;
        return 0;
    }
    std::int32_t cancel() override { return platform::SNAPSHOT_ASYNC_FINISHED; }
    QString devicePath() const override { return snapDevice; }
    void release() override {}
};

std::unique_ptr<platform::SnapshotSession> fakeSnapshots(std::int32_t& Result) {
    Result = 0;
    return std::make_unique<FakeSession>();
}

} // namespace

// A shadowed volume is read under the snapshot's device path; paths on
// other volumes stay; the replacement rule of a side maps a listed name
// back to its name on disk, on that side and for local paths only.
TEST(PathMapping, ShadowCopyAndReplacementRule) {
    QTemporaryDir tmp;
    const QString vol = tmp.path() + QStringLiteral("/vol");
    const QString mounts = tmp.path() + QStringLiteral("/mountinfo");
    QFile f(mounts);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    f.write("2 1 8:17 / " + vol.toUtf8() + " rw - ext4 /dev/sdb1 rw\n");
    f.close();
    platform::setMountInfoFile(mounts);
    platform::setSnapshotFactory(fakeSnapshots);
    KrVssAbstract::IdleHook.store(KrVssAbstract::NoIdle);
    snapDevice = QStringLiteral("/run/snapshot1");

    HeadlessHost p(nullptr);
    p.CurrentLeftBase = vol + QStringLiteral("/data");
    p.CurrentRightBase = tmp.path() + QStringLiteral("/right");
    p.StartVolumeShadowCopies(nullptr, true, false, nullptr);
    EXPECT_EQ(p.LeftShadowVolume, vol);
    EXPECT_EQ(p.GetRealPath(vol + QStringLiteral("/data/a.txt"), true, false, sdLeft),
              QStringLiteral("/run/snapshot1/data/a.txt"));
    EXPECT_EQ(p.GetRealPath(vol + QStringLiteral("/data/a.txt"), false, false, sdLeft),
              vol + QStringLiteral("/data/a.txt"));
    EXPECT_EQ(p.GetRealPath(vol + QStringLiteral("x/a.txt"), true, false, sdLeft),
              vol + QStringLiteral("x/a.txt"))
        << "a name that only begins like the volume";
    EXPECT_EQ(p.GetRealPath(QStringLiteral("/srv/x"), true, false, sdRight), QStringLiteral("/srv/x"));
    p.FreeVolumeShadowCopies();
    platform::setSnapshotFactory(nullptr);
    platform::setMountInfoFile(QString());
    KrVssAbstract::IdleHook.store(nullptr);

    p.LeftReplaceRule = QStringLiteral("Bericht=Report");
    EXPECT_EQ(p.GetRealPath(QStringLiteral("/l/Report 1.txt"), false, false, sdLeft),
              QStringLiteral("/l/Bericht 1.txt"));
    EXPECT_EQ(p.GetRealPath(QStringLiteral("/r/Report 1.txt"), false, false, sdRight),
              QStringLiteral("/r/Report 1.txt"));
    EXPECT_EQ(p.GetRealPath(QStringLiteral("ftp://h/Report 1.txt"), false, true, sdLeft),
              QStringLiteral("ftp://h/Report 1.txt"));
    EXPECT_EQ(p.GetRealPath(QStringLiteral("/l/Report 1.txt"), false, false, sdLeft, false),
              QStringLiteral("/l/Report 1.txt"));
}

TEST(PathMapping, EntriesAndTheOtherSide) {
    HeadlessHost p(nullptr);
    for (const auto& [folder, name] : {std::pair{"", "top"}, std::pair{"/a", "x"}, std::pair{"/a", "X"}}) {
        auto e = std::make_unique<TFileListEntry>();
        e->Folder = SysUtilsW::PackWide(QString::fromUtf8(folder));
        e->Name = SysUtilsW::PackWide(QString::fromUtf8(name));
        p.FileList.push_back(std::move(e));
    }
    EXPECT_EQ(p.IndexOfEntry(QStringLiteral("/"), QStringLiteral("top")), 0);
    EXPECT_EQ(p.IndexOfEntry(QStringLiteral("\\"), QStringLiteral("top")), 0);
    EXPECT_EQ(p.IndexOfEntry(QStringLiteral("/a"), QStringLiteral("X")), 2);
    EXPECT_EQ(p.IndexOfEntry(QStringLiteral("/a"), QStringLiteral("y")), -1);

    p.LeftPathExpanded = QStringLiteral("/home/u/docs");
    p.RightPathExpanded = QStringLiteral("/backup/u/docs");
    EXPECT_EQ(p.TranslateLeftToRightPath(QStringLiteral("/home/u/docs/a/b.txt")),
              QStringLiteral("/backup/u/docs/a/b.txt"));
    // Two levels above the left base: two levels above the right base.
    EXPECT_EQ(p.TranslateLeftToRightPath(QStringLiteral("/home/x.txt")), QStringLiteral("/backup/x.txt"));
    EXPECT_EQ(p.TranslateRightToLeftPath(QStringLiteral("/backup/u/docs/c")),
              QStringLiteral("/home/u/docs/c"));
    EXPECT_EQ(p.TranslateRightToLeftPath(QStringLiteral("/elsewhere/c")), QStringLiteral("/elsewhere/c"));

    QString mapped;
    KrFolderTraverse::tKrFolderTraverse* other = nullptr;
    bool fromRight = true;
    EXPECT_TRUE(p.MapPathToOtherSide(QStringLiteral("/home/u/docs/a"), nullptr, mapped, other, fromRight));
    EXPECT_FALSE(fromRight);
    EXPECT_EQ(mapped, QStringLiteral("/backup/u/docs/a"));
    // Outside the other base, also by ".." steps: never a place to write.
    EXPECT_FALSE(p.MapPathToOtherSide(QStringLiteral("/home/u/other"), nullptr, mapped, other, fromRight));
    EXPECT_FALSE(p.MapPathToOtherSide(QStringLiteral("/home/u/docs/../../../etc/x"), nullptr, mapped, other,
                                      fromRight));
}

// A file below a base is found from the base: a level swapped for a link
// hides it as a missing file would, in both ways the side's case rule asks.
TEST(PathMapping, SideFileExistsNeverFollowsALinkBelowTheBase) {
    QTemporaryDir tmp;
    const QString base = tmp.path() + QStringLiteral("/base");
    const QString outside = tmp.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/sub")) && QDir().mkpath(outside));
    for (const QString& f : {base + QStringLiteral("/sub/f.txt"), outside + QStringLiteral("/f.txt")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/ln")));
    HeadlessHost p(nullptr);
    struct Case {
        const char* path;
        bool exists;
    };
    const Case cases[] = {{"/sub/f.txt", true}, {"/ln/f.txt", false}, {"/sub/none", false}, {"/sub", false}};
    for (const bool inDoubt : {false, true}) {
        p.CaseSensitiveLeft = inDoubt;
        p.CaseDetectedLeft = false;
        for (const Case& c : cases)
            EXPECT_EQ(p.SideFileExists(base, base + QLatin1String(c.path), true), c.exists)
                << c.path << " in doubt " << inDoubt;
    }
}
