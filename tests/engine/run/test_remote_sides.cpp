// Profiles whose right side is a server: the in-memory back-end stands
// behind the URL, and the two-sided fixture runs the real preparation and
// copy phase against it.
#include "remote/BackEndFactory.h"
#include "remote/SyncFTP.h"
#include "tests/support/FileListText.h"
#include "tests/support/ScriptedBackEnd.h"
#include "tests/support/TwoSidedFixture.h"

#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace testsupport;

namespace {

const QString RightUrl = QStringLiteral("ftp://host/right");
const QString RightRoot = QStringLiteral("/right");

class RemoteSides : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        Store = std::make_shared<TMemoryStore>();
        Store->MakeFolder(RightRoot);
        BackEndFactory::SetOverride([this](std::int32_t) {
            auto b = std::make_unique<TScriptedBackEnd>(Store);
            TScriptedBackEnd* raw = b.get();
            raw->Journal = Journal;
            raw->Hook = [this, raw](const QString& Operation) {
                // After the first interrupted block the server refuses the
                // file for good: retries make no progress.
                if (Operation == FailingTransfer && TransferFailed) RaiseFault(TransferFault);
                if (Operation != QLatin1String("FTPListDirectory") || FailingFolder.isEmpty()) return;
                const QString listed =
                    raw->Resolve(raw->CurrentFolder.isEmpty() ? raw->WorkingFolder() : raw->CurrentFolder);
                if (listed == FailingFolder) RaiseFault(ListingFault);
            };
            raw->OnBlock = [this](const QString& Operation, std::int64_t Done) {
                if (Operation == FailingTransfer && Done > 0) {
                    TransferFailed = true;
                    RaiseFault(TransferFault);
                }
            };
            return b;
        });
        Profile().RightPath = RightUrl;
        Profile().RightProtocol.Protocol = TInternetProtocolSettings::FtpLibrary2;
        Profile().RightProtocol.AbsolutePath = true;
        SyncFTP::FTPRetries = SyncFTP::MinRetries;
    }
    void TearDown() override {
        BackEndFactory::SetOverride({});
        TwoSidedFixture::TearDown();
    }

    // The server's side in the fixture's table form.
    void BuildRemote(const QString& Table) {
        {
            std::lock_guard<std::mutex> lock(Store->Mutex);
            for (auto it = Store->Entries.begin(); it != Store->Entries.end();)
                it = it->first.startsWith(RightRoot + QLatin1Char('/')) ? Store->Entries.erase(it)
                                                                        : std::next(it);
        }
        for (const TreeItem& i : ParseTree(Table)) {
            if (i.Folder)
                Store->MakeFolder(RightRoot + QLatin1Char('/') + i.Path);
            else
                Store->PutFile(RightRoot + QLatin1Char('/') + i.Path, i.Content, i.Time);
        }
    }
    QString DescribeRemote() {
        std::vector<TreeItem> items;
        std::lock_guard<std::mutex> lock(Store->Mutex);
        for (const auto& [path, entry] : Store->Entries) {
            if (!path.startsWith(RightRoot + QLatin1Char('/'))) continue;
            TreeItem i;
            i.Path = path.mid(RightRoot.size() + 1);
            i.Folder = entry.Folder;
            i.Content = entry.Data;
            i.Time = entry.Modified;
            items.push_back(i);
        }
        std::sort(items.begin(), items.end(), [](const TreeItem& A, const TreeItem& B) {
            return platform::encodeFileName(A.Path) < platform::encodeFileName(B.Path);
        });
        return DescribeItems(items);
    }
    void ExpectRemote(const QString& Table) {
        EXPECT_EQ(DescribeRemote().toStdString(), DescribeItems(ParseTree(Table)).toStdString())
            << "server tree differs\n"
            << RunLogText().toStdString();
    }
    void ExpectLeft(const QString& Table) {
        EXPECT_EQ(Describe(sdLeft).toStdString(), DescribeItems(ParseTree(Table)).toStdString())
            << "left tree differs\n"
            << RunLogText().toStdString();
    }
    // Every included entry has nothing left to do.
    void ExpectNothingToDo() {
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        for (const auto& e : Host().FileList) {
            const int a = e->Included ? int(e->Action) : cmNot;
            EXPECT_TRUE(a == cmNot || a == cmUndetermined) << EntryLine(*e).toStdString();
        }
    }
    void TwoWaySmartTracking() {
        Profile().LeftToRight = Profile().RightToLeft = true;
        Profile().SmartTracking = Profile().SmartTrackingCopy1 = true;
        Profile().BothChangedMode = 0;
        // Deletions on one side are carried to the other.
        Profile().DeletionMode = 1;
        Profile().MayDeleteFiles = true;
    }

    std::shared_ptr<TMemoryStore> Store;
    // Every call of every back-end made for the server.
    std::shared_ptr<QStringList> Journal = std::make_shared<QStringList>();
    // Listings of this server folder fail with ListingFault.
    QString FailingFolder;
    TFault ListingFault;
    // Transfers of this kind ("FTPPut", "FTPGet") fail after their first
    // block with TransferFault, and every later one at once.
    QString FailingTransfer;
    TFault TransferFault;
    bool TransferFailed = false;
};

const QString Tree = QStringLiteral("A/a1=one, A/a2=two @+30, B/b1=bee, B/Sub/s1=deep, C/c1=sea, top=t");

TEST_F(RemoteSides, FirstCopyThenNothingToDo) {
    CopyPhase = true;
    Build(sdLeft, Tree);
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("6 kopiert")) << RunLogText().toStdString();
    ExpectRemote(Tree);
    // The connection is closed once the copy phase is done with it.
    ASSERT_FALSE(Journal->isEmpty());
    EXPECT_EQ(Journal->last(), QStringLiteral("FTPDisconnect()")) << Journal->join(u'\n').toStdString();

    Run();
    ExpectNothingToDo();
    EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun."));
    ExpectRemote(Tree);
}

TEST_F(RemoteSides, TwoWayCarriesAChangeOnEachSide) {
    CopyPhase = true;
    TwoWaySmartTracking();
    Build(sdLeft, QStringLiteral("A/a1=one, B/b1=bee"));
    BuildRemote(QStringLiteral("C/c1=sea"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    const QString synced = QStringLiteral("A/a1=one, B/b1=bee, C/c1=sea");
    ExpectLeft(synced);
    ExpectRemote(synced);

    // One file changes on each side, and one goes on the left.
    Write(sdLeft, QStringLiteral("A/a1"), "one-edited", DefaultFixtureTime() + 600 * 10000000LL);
    Store->PutFile(RightRoot + QStringLiteral("/C/c1"), "sea-edited",
                   DefaultFixtureTime() + 900 * 10000000LL);
    Remove(sdLeft, QStringLiteral("B/b1"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("2 kopiert, 1 gelöscht")) << RunLogText().toStdString();
    // The folder that the deletion emptied goes on the server; the left
    // one was emptied by the user and stays.
    ExpectLeft(QStringLiteral("A/a1=one-edited @+600, B/, C/c1=sea-edited @+900"));
    ExpectRemote(QStringLiteral("A/a1=one-edited @+600, C/c1=sea-edited @+900"));

    Run();
    ExpectNothingToDo();
}

TEST_F(RemoteSides, ExactMirrorDeletesOnTheServer) {
    CopyPhase = true;
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Build(sdLeft, QStringLiteral("A/a1=one"));
    BuildRemote(QStringLiteral("A/a1=one, A/old=gone, X/x1=extra, X/Deep/x2=extra"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectRemote(QStringLiteral("A/a1=one"));
    ExpectLeft(QStringLiteral("A/a1=one"));
}

TEST_F(RemoteSides, FailedListingDeletesNothingOnTheOtherSide) {
    struct Case {
        const char* Name;
        TFault Fault;
    };
    const Case cases[] = {
        {"denied", {TFaultKind::ProtocolReply, QStringLiteral("550 Permission denied")}},
        {"unexpected", {TFaultKind::Foreign, QStringLiteral("library failure")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FailingFolder.clear();
        CopyPhase = true;
        TwoWaySmartTracking();
        Profile().ExactMirror = false;
        Build(sdLeft, Tree);
        BuildRemote(QString());
        platform::deleteFile(DatabasePath());
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        ExpectRemote(Tree);

        // The listing of a folder in the middle of the server's tree fails:
        // its files must not read as deleted there.
        FailingFolder = RightRoot + QStringLiteral("/B");
        ListingFault = c.Fault;
        Run();
        ExpectLeft(Tree);
        ExpectRemote(Tree);
        EXPECT_FALSE(ResultText().contains("gelöscht")) << ResultText().toStdString();
    }
}

TEST_F(RemoteSides, FailedUploadLeavesNoPartOnTheServer) {
    CopyPhase = true;
    Write(sdLeft, QStringLiteral("big"), QByteArray(200000, 'x'));
    FailingTransfer = QStringLiteral("FTPPut");
    TransferFault = {TFaultKind::ProtocolReply, QStringLiteral("550 Disk quota exceeded")};
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_FALSE(Store->Exists(RightRoot + QStringLiteral("/big"))) << RunLogText().toStdString();
    EXPECT_TRUE(ResultText().startsWith("UNVOLLSTÄNDIG")) << ResultText().toStdString();

    // A server that refuses the file before receiving any of it keeps the
    // former one as it was.
    Store->PutFile(RightRoot + QStringLiteral("/big"), "former", DefaultFixtureTime() - 600 * 10000000LL);
    TransferFailed = true;
    Run();
    QByteArray kept;
    EXPECT_TRUE(Store->ReadFile(RightRoot + QStringLiteral("/big"), kept) && kept == "former")
        << RunLogText().toStdString();
    BuildRemote(QString());

    // The same with a reply that forbids: what arrived stays.
    TransferFailed = false;
    TransferFault = {TFaultKind::ProtocolReply, QStringLiteral("FORBIDDEN by policy")};
    Run();
    EXPECT_TRUE(Store->Exists(RightRoot + QStringLiteral("/big"))) << RunLogText().toStdString();
}

TEST_F(RemoteSides, FailedDownloadKeepsTheFormerFile) {
    CopyPhase = true;
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    Build(sdLeft, QStringLiteral("big=old content @-600"));
    BuildRemote(QString());
    Store->PutFile(RightRoot + QStringLiteral("/big"), QByteArray(200000, 'n'), DefaultFixtureTime());
    FailingTransfer = QStringLiteral("FTPGet");
    TransferFault = {TFaultKind::ProtocolReply, QStringLiteral("550 Read error")};
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectLeft(QStringLiteral("big=old content @-600"));

    FailingTransfer.clear();
    TransferFailed = false;
    Run();
    EXPECT_EQ(ResultText(), QByteArray("1 kopiert")) << RunLogText().toStdString();
    ExpectLeft(QStringLiteral("big=") + QString(200000, QLatin1Char('n')));
}

} // namespace

namespace {

TEST_F(RemoteSides, MovedFileIsRenamedOnTheServer) {
    CopyPhase = true;
    Profile().DetectMoved = true;
    Build(sdLeft, QStringLiteral("A/x=moved, k"));
    BuildRemote(QStringLiteral("A/x=moved, k"));
    Rename(sdLeft, QStringLiteral("A/x"), QStringLiteral("B/x"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    // Renamed on the server, not copied again: its time stays as it was.
    ExpectRemote(QStringLiteral("A/, B/x=moved, k"));
    EXPECT_TRUE(ResultText().contains("1 verschoben")) << ResultText().toStdString();
}

// A copy between two servers goes through memory below 1,000,000 bytes and
// through a temporary file from there on; both arrive whole.
TEST_F(RemoteSides, CopyBetweenTwoServers) {
    CopyPhase = true;
    Profile().LeftPath = QStringLiteral("ftp://host/left");
    Profile().LeftProtocol = Profile().RightProtocol;
    for (const int size : {999999, 1000000}) {
        SCOPED_TRACE(size);
        QByteArray data(size, 'a');
        data[size - 1] = 'z';
        BuildRemote(QString());
        Store->PutFile(QStringLiteral("/left/f"), data, DefaultFixtureTime());
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ResultText(), QByteArray("1 kopiert")) << RunLogText().toStdString();
        QByteArray arrived;
        ASSERT_TRUE(Store->ReadFile(RightRoot + QStringLiteral("/f"), arrived));
        EXPECT_TRUE(arrived == data);
    }
}

// What a server cannot do switches off what needs it, or refuses the run
// when the user's files depend on it.
class NoRenameBackEnd : public TScriptedBackEnd {
public:
    using TScriptedBackEnd::TScriptedBackEnd;
    bool CanRename() override { return false; }
};

TEST_F(RemoteSides, ServerWithoutRenames) {
    BackEndFactory::SetOverride([this](std::int32_t) { return std::make_unique<NoRenameBackEnd>(Store); });
    Build(sdLeft, QStringLiteral("a"));
    Profile().CreateEmptyFolders = true;
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_TRUE(RunLogText().contains("Leere Ordner können bei diesem Server nicht erstellt werden."))
        << RunLogText().toStdString();

    Profile().KeepMultipleVersions = true;
    Run();
    EXPECT_FALSE(Built());
    EXPECT_TRUE(ResultText().contains("Versionierung wird bei diesem Server nur in Kombination mit "
                                      "Dateinamenkodierung unterstützt."))
        << ResultText().toStdString();
}

TEST_F(RemoteSides, RefusedLoginEndsTheBuildAndTouchesNothing) {
    CopyPhase = true;
    Profile().LeftToRight = Profile().RightToLeft = true;
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Store->User = QStringLiteral("owner");
    Store->Password = QStringLiteral("secret");
    Build(sdLeft, QStringLiteral("a, B/b"));
    Run();
    EXPECT_FALSE(Built());
    EXPECT_TRUE(ResultText().contains("530")) << ResultText().toStdString();
    ExpectLeft(QStringLiteral("a, B/b"));
}

} // namespace

namespace {

// A local name that a server would read as something else fails its entry,
// and nothing of it is sent.
TEST_F(RemoteSides, NamesAServerWouldMisreadAreNotSent) {
    CopyPhase = true;
    Build(sdLeft, QStringLiteral("ok"));
    Write(sdLeft, QStringLiteral("back\\slash"), "x");
    Write(sdLeft, QStringLiteral("line\nfeed"), "x");
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectRemote(QStringLiteral("ok"));
    EXPECT_TRUE(ResultText().startsWith("UNVOLLSTÄNDIG: 1 kopiert von 3")) << ResultText().toStdString();
}

} // namespace
