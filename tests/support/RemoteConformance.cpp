/*
 * Runs one set of checks against each back-end target that the fixture is given as a parameter.
 * SetUp connects a back-end and makes a folder named after the test, the helpers Put, Get and List
 * work inside it, and TearDown removes it. What a target cannot do, according to its capabilities,
 * is skipped rather than failed. Key stores return whole key paths instead of folder entries,
 * which List and removeTree handle separately. The last test lends the connected back-end to a
 * traverser and must take it back.
 */
#include "tests/support/RemoteConformance.h"

#include "base/KrutilsDates.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "remote/BackEndFactory.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPTraverser.h"
#include "remote/ftp/FtpBackEnd.h"
#include "remote/sftp/SyncFTP_SecureBlackBoxDM.h"
#include "tests/support/TestHome.h"

#include <QBuffer>
#include <QDateTime>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <random>

namespace conformance {

// The sequence of mt19937 is fixed by the C++ standard, so the same size and seed give the same
// bytes on any platform. Size 0 gives an empty array.
QByteArray Content(qint64 Size, unsigned Seed) {
    QByteArray d(Size, Qt::Uninitialized);
    std::mt19937 rng(Seed);
    for (qint64 i = 0; i < Size; ++i)
        d[i] = char(rng() & 0xFF);
    return d;
}

namespace {

QString localFile(const QString& Name) {
    return testsupport::testHome() + u'/' + Name;
}

// A file that cannot be opened gives a marker text instead of an empty array, so that it cannot
// pass for one that was correctly written with no content.
QByteArray readLocal(const QString& Path) {
    platform::FileDevice f;
    return f.openFile(Path, platform::FileDevice::Mode::Read) ? f.readAll() : QByteArray("<missing>");
}

void writeLocal(const QString& Path, const QByteArray& Data) {
    platform::FileDevice f;
    ASSERT_TRUE(f.openFile(Path, platform::FileDevice::Mode::Rewrite));
    ASSERT_EQ(f.write(Data), Data.size());
}

// A failure that must not be retried: the entry is simply not there.
void expectPermanentFailure(const std::function<void()>& Op, const char* What) {
    try {
        Op();
        ADD_FAILURE() << What << " succeeded";
    } catch (const std::exception& e) {
        const auto c = RemoteErrors::Classify(e);
        EXPECT_NE(c, RemoteErrors::TRemoteErrorClass::Retry)
            << What << ": " << RemoteErrors::MessageOf(e).toStdString();
    }
}

// A source that fails every read past CutAt, as a connection that breaks
// there: every attempt of an upload ends at the same place.
class TCutSource : public QIODevice {
public:
    TCutSource(const QByteArray& Data, qint64 CutAt) : data_(Data), cutAt_(CutAt) {
        open(QIODevice::ReadOnly);
    }
    // Random access lets an upload rewind for another attempt, and size() still promises all the
    // data, so the break comes in the middle of a transfer.
    bool isSequential() const override { return false; }
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char* To, qint64 Max) override {
        const qint64 at = pos();
        if (at >= data_.size()) return 0;
        // Bytes before the cut are still delivered: with the cut at 512000, a read of 16384 at
        // 507904 gives 4096, and the next one fails. The end of the data is tested first, so a cut
        // at or past the end never shows.
        if (at >= cutAt_) {
            setErrorString(QStringLiteral("the source broke off"));
            return -1;
        }
        const qint64 n = std::min(Max, std::min<qint64>(cutAt_, data_.size()) - at);
        std::memcpy(To, data_.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 cutAt_;
};

} // namespace

std::string TargetName(const ::testing::TestParamInfo<TTarget>& Info) {
    return Info.param.Name;
}

void PrintTo(const TTarget& Target, std::ostream* Out) {
    *Out << Target.Name;
}

void BackEndConformance::SetUp() {
    B = GetParam().Connect();
    // A skip here passes over the test body, but TearDown still runs and has to cope with an empty
    // B.
    if (!B) GTEST_SKIP() << "the server of this target cannot run here";
    Caps = B->Capabilities();
    if (!GetParam().ServerSetsTimes) Caps.CanSetTimes = false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromLatin1(info->name());
    // name() ends in a slash and the parameter's name, so only the first part is taken; the slash
    // would otherwise turn the name into a path of two folders.
    name = QStringLiteral("t-") + name.section(u'/', 0, 0);
    QString root = GetParam().Root;
    // A root of "/" becomes empty, so that Dir starts with one slash and not two.
    while (root.endsWith(u'/'))
        root.chop(1);
    Dir = root + u'/' + name;
    B->FTPChangeDirectory(root.isEmpty() ? QStringLiteral("/") : root);
    // Usually there is nothing to remove and the attempt throws, which is no error here. When it
    // succeeds, removeTree ends in the parent, so the folder can be made again by its bare name.
    try {
        removeTree(Dir); // what an interrupted earlier run left
    } catch (...) {
    }
    if (Caps.CanWrite) B->FTPMakeDirectory(name);
    B->FTPChangeDirectory(Dir);
    B->CurrentFolder = Dir;
}

void BackEndConformance::TearDown() {
    if (!B || !Caps.CanWrite) return;
    try {
        removeTree(Dir);
    } catch (...) {
        // Leftovers are removed by the next run's SetUp.
    }
}

void BackEndConformance::removeTree(const QString& Folder) {
    B->FTPChangeDirectory(Folder);
    B->CurrentFolder = Folder;
    B->FTPListDirectory(QString(), true, true);
    // The items are copied because the recursive calls below list other folders through the same
    // back-end while this loop is still running.
    std::vector<TRemoteListItem> items;
    if (TRemoteListing* l = B->FTPDirectoryListing()) items = l->Items;
    if (KeyStore()) {
        // The listing holds every key of the subtree.
        B->FTPChangeDirectory(QStringLiteral("/"));
        // The names are whole keys counted from the top, hence the change to "/" first. Once the
        // keys are gone, no folder is left to remove.
        for (const TRemoteListItem& i : items)
            B->FTPDeleteFile(i.FileName);
        return;
    }
    for (const TRemoteListItem& i : items) {
        if (i.ItemType == ItemFolder)
            removeTree(Folder + u'/' + i.FileName);
        else
            B->FTPDeleteFile(Folder + u'/' + i.FileName);
    }
    // Moves up before removing, so that the folder is not the current one. "/data/t-x" splits into
    // "/data" and "t-x"; "/t-x" has an empty parent, which stands for "/".
    const QString parent = Folder.left(Folder.lastIndexOf(u'/'));
    B->FTPChangeDirectory(parent.isEmpty() ? QStringLiteral("/") : parent);
    B->FTPRemoveDirectory(Folder.mid(Folder.lastIndexOf(u'/') + 1));
}

void BackEndConformance::Put(const QString& Name, const QByteArray& Data) {
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    B->FTPPut(source, nullptr, Name, Data.size(), 0);
}

QByteArray BackEndConformance::Get(const QString& Name) {
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    B->FTPGet(Name, sink, false);
    return data;
}

// Lists Dir, or the folder Sub below it, and returns the entries by name, so that the server's
// order does not matter. Without a listing the map is empty. CurrentFolder points to Dir again
// afterwards.
std::map<QString, TRemoteListItem> BackEndConformance::List(const QString& Sub) {
    B->CurrentFolder = Sub.isEmpty() ? Dir : Dir + u'/' + Sub;
    B->FTPListDirectory(QString(), true, true);
    std::map<QString, TRemoteListItem> r;
    if (TRemoteListing* l = B->FTPDirectoryListing()) {
        for (const TRemoteListItem& i : l->Items) {
            if (!KeyStore()) {
                r[i.FileName] = i;
                continue;
            }
            // Whole keys of the subtree: the folder's own entries are the
            // first steps below it.
            QString folder = B->CurrentFolder.mid(1) + u'/';
            // With CurrentFolder "/t-x" the prefix is "t-x/". The key "t-x/a.txt" becomes the file
            // "a.txt", and "t-x/sub/b.txt" becomes the folder "sub"; further keys below sub fall
            // on the same map entry, so it appears once.
            if (!i.FileName.startsWith(folder)) continue;
            const QString rest = i.FileName.mid(folder.size());
            const qsizetype slash = rest.indexOf(u'/');
            if (slash < 0) {
                r[rest] = i;
                r[rest].FileName = rest;
            } else {
                TRemoteListItem f;
                f.FileName = rest.left(slash);
                f.ItemType = ItemFolder;
                r[f.FileName] = f;
            }
        }
    }
    B->CurrentFolder = Dir;
    return r;
}

TEST_P(BackEndConformance, WritesListsAndReadsBack) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    for (const qint64 size : {qint64(0), qint64(1), qint64(32768), qint64(5) * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("s%1.bin").arg(size);
        const QByteArray data = Content(size, unsigned(size));
        Put(name, data);
        const auto entries = List();
        ASSERT_TRUE(entries.count(name));
        EXPECT_EQ(entries.at(name).ItemType, ItemFile);
        EXPECT_EQ(entries.at(name).Size, size);
        // EXPECT_TRUE keeps a mismatch from printing megabytes of data, as EXPECT_EQ would try to.
        EXPECT_TRUE(Get(name) == data);
    }
}

TEST_P(BackEndConformance, CopiesLocalFilesBothWays) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    const QByteArray data = Content(300000, 7);
    const QString up = localFile(QStringLiteral("conformance-up.bin"));
    const QString down = localFile(QStringLiteral("conformance-down.bin"));
    writeLocal(up, data);
    B->FTPPutFile(up, nullptr, QStringLiteral("f.bin"), data.size(), 0);
    writeLocal(down, "stale bytes that must go");
    B->FTPGetFile(QStringLiteral("f.bin"), down, true, false);
    EXPECT_TRUE(readLocal(down) == data);
    if (Caps.CanResume) {
        // The local file holds a correct first part of 123456 bytes; with the last argument true,
        // the download has to add the remaining 176544.
        writeLocal(down, data.left(123456));
        B->FTPGetFile(QStringLiteral("f.bin"), down, true, true);
        EXPECT_TRUE(readLocal(down) == data);
    }
}

TEST_P(BackEndConformance, ReadsFromAnOffset) {
    if (!Caps.CanWrite || !Caps.CanResume) GTEST_SKIP() << "cannot resume";
    const QByteArray data = Content(200000, 3);
    Put(QStringLiteral("r.bin"), data);
    // No offset is passed. The back-end has to take it from the 70000 bytes already in the sink
    // and fetch the other 130000; appending the whole file would give 270000.
    QByteArray got = data.left(70000);
    QBuffer sink(&got);
    sink.open(QIODevice::ReadWrite);
    B->FTPGet(QStringLiteral("r.bin"), sink, true);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST_P(BackEndConformance, ContinuesAnInterruptedUpload) {
    if (!Caps.CanWrite || !Caps.CanResume) GTEST_SKIP() << "cannot resume";
    const QByteArray data = Content(250000, 4);
    Put(QStringLiteral("u.bin"), data.left(100000));
    QByteArray copy = data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    // The source holds the whole file and stands at its start, while the offset says that 100000
    // bytes have arrived. Sending its first 150000 bytes instead of its last would still give the
    // right size, so the content is compared.
    B->FTPPut(source, nullptr, QStringLiteral("u.bin"), data.size(), 100000);
    EXPECT_TRUE(Get(QStringLiteral("u.bin")) == data);
}

TEST_P(BackEndConformance, SetsTheModificationTime) {
    if (!Caps.CanWrite || !Caps.CanSetTimes) GTEST_SKIP() << "cannot set times";
    Put(QStringLiteral("t.txt"), "time");
    // Ten days ago, 6 s after a whole minute: listings that give old files
    // only their date still show the time of day of such a file.
    const std::int64_t secs = (QDateTime::currentSecsSinceEpoch() - 10 * 86400) / 60 * 60 + 6;
    const FileTime64 when = platform::kUnixEpochAsFileTime + FileTime64(secs) * 10000000;
    if (!B->FTPSetFileTime(QStringLiteral("t.txt"), &when)) {
        // Only a back-end that was not sure (modes 1 and 2) may learn that
        // the server refuses, and it must say so from then on.
        ASSERT_LT(Caps.TimeSetMode, 4) << "setting the time failed";
        EXPECT_EQ(B->TimeSetMode(), 0);
        GTEST_SKIP() << "the server refuses to set times";
    }
    const auto entries = List();
    ASSERT_TRUE(entries.count(QStringLiteral("t.txt")));
    const FileTime64 listed =
        Krutils::LocalDateTimeToFileTime(entries.at(QStringLiteral("t.txt")).ModifiedDate);
    // A listing that drops the seconds is 6 s, or 60000000 units of 100 ns, off, which passes with
    // a resolution of 60 s and fails with one of 1 s.
    EXPECT_LE(std::llabs(listed - when), FileTime64(Caps.TimeResolutionSeconds) * 10000000);
}

TEST_P(BackEndConformance, RenamesWithoutReplacing) {
    if (!Caps.CanWrite || !Caps.CanRename) GTEST_SKIP() << "cannot rename";
    Put(QStringLiteral("a.txt"), "alpha");
    Put(QStringLiteral("keep.txt"), "keep");
    B->FTPRename(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
    auto entries = List();
    EXPECT_FALSE(entries.count(QStringLiteral("a.txt")));
    ASSERT_TRUE(entries.count(QStringLiteral("b.txt")));
    EXPECT_EQ(Get(QStringLiteral("b.txt")), QByteArray("alpha"));
    // Into another folder, by path.
    B->FTPMakeDirectory(QStringLiteral("sub"));
    B->FTPRename(QStringLiteral("b.txt"), Dir + QStringLiteral("/sub/c.txt"));
    EXPECT_TRUE(List(QStringLiteral("sub")).count(QStringLiteral("c.txt")));
    entries = List();
    EXPECT_FALSE(entries.count(QStringLiteral("b.txt")));
    EXPECT_EQ(Get(QStringLiteral("keep.txt")), QByteArray("keep"));
}

TEST_P(BackEndConformance, DeletesFilesAndRefusesMissingOnes) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    Put(QStringLiteral("d.txt"), "delete me");
    B->FTPDeleteFile(QStringLiteral("d.txt"));
    EXPECT_FALSE(List().count(QStringLiteral("d.txt")));
    // Key stores are left out, since they may report success for a key that does not exist.
    if (!KeyStore())
        expectPermanentFailure([&] { B->FTPDeleteFile(QStringLiteral("d.txt")); }, "deleting a missing file");
    expectPermanentFailure([&] { Get(QStringLiteral("missing.txt")); }, "reading a missing file");
}

TEST_P(BackEndConformance, MakesAndRemovesFolders) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    if (KeyStore()) {
        B->FTPMakeDirectory(QStringLiteral("sub"));
        // In a key store, List derives a folder from the keys below it, so a file is written there
        // before the listing is checked.
        Put(QStringLiteral("sub/inner.txt"), "inner");
        const auto entries = List();
        ASSERT_TRUE(entries.count(QStringLiteral("sub")));
        EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
        EXPECT_TRUE(List(QStringLiteral("sub")).count(QStringLiteral("inner.txt")));
        EXPECT_EQ(Get(QStringLiteral("sub/inner.txt")), QByteArray("inner"));
        B->FTPDeleteFile(QStringLiteral("sub/inner.txt"));
        B->FTPRemoveDirectory(QStringLiteral("sub"));
        EXPECT_FALSE(List().count(QStringLiteral("sub")));
        return;
    }
    B->FTPMakeDirectory(QStringLiteral("sub"));
    auto entries = List();
    ASSERT_TRUE(entries.count(QStringLiteral("sub")));
    EXPECT_EQ(entries.at(QStringLiteral("sub")).ItemType, ItemFolder);
    Put(QStringLiteral("sub/inner.txt"), "inner");
    // Removal must refuse a folder with content, and the read after it shows that the file inside
    // survived.
    EXPECT_THROW(B->FTPRemoveDirectory(QStringLiteral("sub")), std::exception);
    EXPECT_EQ(Get(QStringLiteral("sub/inner.txt")), QByteArray("inner"));
    B->FTPDeleteFile(QStringLiteral("sub/inner.txt"));
    B->FTPRemoveDirectory(QStringLiteral("sub"));
    EXPECT_FALSE(List().count(QStringLiteral("sub")));
    B->FTPChangeDirectory(Dir);
    EXPECT_EQ(B->FTPCurrentDirectory(), Dir);
    EXPECT_THROW(B->FTPChangeDirectory(Dir + QStringLiteral("/sub")), std::exception);
}

// A back-end may skip asking the server for the folder it changed to last,
// never for one it left, lost with the connection, or saw removed or renamed.
TEST_P(BackEndConformance, ReentersOnlyTheFolderItIsIn) {
    if (!Caps.CanWrite || KeyStore()) GTEST_SKIP() << "no folders to enter";
    // Only the FTP and SFTP back-ends keep a folder; the others ask every time.
    if (!dynamic_cast<TFtpBackEnd*>(B.get()) && !dynamic_cast<TdmSyncFTP_SecureBlackBox*>(B.get()))
        GTEST_SKIP() << "asks the server for every folder";
    const QString sub = Dir + QStringLiteral("/sub"), moved = Dir + QStringLiteral("/moved");
    B->FTPMakeDirectory(QStringLiteral("sub"));
    B->FTPChangeDirectory(sub);
    EXPECT_FALSE(B->ReenterFolder(Dir));
    B->CurrentFolder = Dir;
    // Either answer is allowed, but a yes has to set CurrentFolder, which the line above moved
    // away.
    if (B->ReenterFolder(sub)) { EXPECT_EQ(B->CurrentFolder, sub); }

    B->FTPRename(sub, moved);
    EXPECT_FALSE(B->ReenterFolder(sub));
    B->FTPChangeDirectory(moved);
    // The folder belongs to the connection, so the remembered path must not survive a reconnect.
    B->FTPDisconnect();
    B->FTPConnect(20000, true);
    EXPECT_FALSE(B->ReenterFolder(moved));
    B->FTPChangeDirectory(moved);
    B->FTPChangeDirectory(Dir);
    B->FTPChangeDirectory(moved);
    B->FTPRemoveDirectory(moved);
    EXPECT_FALSE(B->ReenterFolder(moved));
    EXPECT_THROW(B->FTPChangeDirectory(moved), std::exception);
    // The failed change must not leave the removed folder remembered as the current one.
    EXPECT_FALSE(B->ReenterFolder(moved));
    B->FTPChangeDirectory(Dir);
}

TEST_P(BackEndConformance, OddNamesRoundTrip) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    // Names that are easily mangled on the way: a blank separates words, ä needs an agreed
    // encoding, # starts a fragment in a URL and a leading dash looks like an option.
    for (const QString& name : {QStringLiteral("with blank.txt"), QStringLiteral("ä.txt"),
                                QStringLiteral("#hash.txt"), QStringLiteral("-dash.txt")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray data = name.toUtf8() + " content";
        Put(name, data);
        ASSERT_TRUE(List().count(name));
        EXPECT_EQ(Get(name), data);
        B->FTPDeleteFile(name);
        EXPECT_FALSE(List().count(name));
    }
}

// Uploads go through the remote traverser, as a run sends them: one that
// breaks off leaves the server's former file as it was and nothing of
// itself, one that arrives whole replaces the former file.
TEST_P(BackEndConformance, AFailedUploadKeepsTheFormerFile) {
    if (!Caps.CanWrite) GTEST_SKIP() << "read-only back-end";
    const QByteArray former = Content(100000, 11), fresh = Content(3 * 1024 * 1024, 12);
    Put(QStringLiteral("cutvictim.bin"), former);
    Put(QStringLiteral("whole.bin"), former);

    // The traverser takes the connected back-end over for each upload and
    // gives it back for the checks.
    const std::int32_t kind = B->Settings.Protocol;
    const TInternetProtocolSettings settings = B->Settings;
    // The traverser's constructor gets the fixture's back-end from the factory. The override is
    // cleared right after, because B is empty from then on and a second call would hand out
    // nothing.
    BackEndFactory::SetOverride([this](std::int32_t) { return std::move(B); });
    SyncFTPTraverser::tKrFTPFolderTraverse t(kind, nullptr);
    BackEndFactory::SetOverride({});
    ASSERT_TRUE(t.BackEnd);
    // Runs however the test ends, even after a failed ASSERT, and before t is destroyed, so that
    // TearDown has a back-end again and its Owner does not point to a dead t.
    const auto giveBack = qScopeGuard([&] {
        if (t.BackEnd) B = std::move(t.BackEnd);
        B->Owner = nullptr;
    });
    t.Settings = settings;
    t.Settings.AbsolutePath = true;
    t.Sleep = [](int) {};
    const std::int32_t retries = SyncFTP::FTPRetries.load();
    // The retry count is shared beyond this test, so it is lowered only until the guard below
    // restores it.
    SyncFTP::FTPRetries = SyncFTP::MinRetries;
    const auto restoreRetries = qScopeGuard([retries] { SyncFTP::FTPRetries = retries; });
    const FileTime64 when = platform::kUnixEpochAsFileTime + FileTime64(1700000000) * 10000000;
    const auto upload = [&](const QString& Name, QIODevice& Source) {
        // After takeBack the traverser has no back-end and is handed it again; Owner is set each
        // time because takeBack clears it.
        if (!t.BackEnd) t.BackEnd = std::move(B);
        t.BackEnd->Owner = &t;
        t.PutFile(QString(), &Source, fresh.size(), Dir + u'/' + Name, false, false, -1, &when, false);
    };
    const auto takeBack = [&] {
        if (t.BackEnd) B = std::move(t.BackEnd);
        B->Owner = nullptr;
    };
    const auto incomplete = [&] {
        QStringList names;
        for (const auto& [name, item] : List())
            if (name.endsWith(QLatin1String(".incomplete"))) names << name;
        return names;
    };

    // Breaks after 512000 of 3145728 bytes, well past the former file's 100000, so a partial
    // replacement would show in the size.
    TCutSource cut(fresh, 500 * 1024);
    QByteArray copy = fresh;
    QBuffer whole(&copy);
    whole.open(QIODevice::ReadOnly);
    // A target that cuts uploads itself gets the intact source; the others get the source that
    // breaks.
    EXPECT_ANY_THROW(upload(QStringLiteral("cutvictim.bin"),
                            GetParam().CutsUploads ? static_cast<QIODevice&>(whole) : cut));
    // What the run does with what the upload reports as left behind.
    if (!t.IncompleteUpload.isEmpty()) t.DeleteFile(t.IncompleteUpload);
    // List and Get go through B, which is empty while the traverser holds the back-end.
    takeBack();
    const auto entries = List();
    ASSERT_TRUE(entries.count(QStringLiteral("cutvictim.bin")));
    EXPECT_EQ(entries.at(QStringLiteral("cutvictim.bin")).Size, former.size());
    EXPECT_TRUE(Get(QStringLiteral("cutvictim.bin")) == former);
    EXPECT_EQ(incomplete(), QStringList());

    // The failed upload may have read part of this buffer, so it is set back to the start.
    whole.seek(0);
    upload(QStringLiteral("whole.bin"), whole);
    takeBack();
    EXPECT_EQ(List().at(QStringLiteral("whole.bin")).Size, fresh.size());
    EXPECT_TRUE(Get(QStringLiteral("whole.bin")) == fresh);
    EXPECT_EQ(incomplete(), QStringList());
}

} // namespace conformance
