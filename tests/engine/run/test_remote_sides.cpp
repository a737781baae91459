// Profiles whose right side is a server: the in-memory back-end stands
// behind the URL, and the two-sided fixture runs the real preparation and
// copy phase against it.
#include "base/KrutilsMessages.h"
#include "engine/run/CopyTemporary.h"
#include "profile/SyncFileStuff.h"
#include "remote/BackEndFactory.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPDialog.h"
#include "remote/SyncFTPTraverser.h"
#include "tests/support/TimeZone.h"
#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/ScriptedBackEnd.h"
#include "tests/support/TwoSidedFixture.h"

#include "platform/FileNames.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>

#include <unistd.h>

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
                if (OnCall) OnCall(Operation);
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
    // Set by whichever connection's transfer fails first.
    std::atomic<bool> TransferFailed{false};
    // Sees every call of every back-end first.
    std::function<void(const QString& Operation)> OnCall;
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
    // The user emptied the left folder and kept it: the server keeps it too.
    ExpectLeft(QStringLiteral("A/a1=one-edited @+600, B/, C/c1=sea-edited @+900"));
    ExpectRemote(QStringLiteral("A/a1=one-edited @+600, B/, C/c1=sea-edited @+900"));

    Run();
    ExpectNothingToDo();

    // The same the other way: what the server's listing held decides.
    {
        std::lock_guard<std::mutex> lock(Store->Mutex);
        Store->Entries.erase(RightRoot + QStringLiteral("/C/c1"));
    }
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_EQ(ResultText(), QByteArray("0 kopiert, 1 gelöscht")) << RunLogText().toStdString();
    ExpectLeft(QStringLiteral("A/a1=one-edited @+600, B/, C/"));
    ExpectRemote(QStringLiteral("A/a1=one-edited @+600, B/, C/"));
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

// An upload that fails, however it fails, leaves the server's former file
// as it was and nothing of the new one; a later run replaces it whole.
TEST_F(RemoteSides, FailedUploadKeepsTheFormerFileOnTheServer) {
    CopyPhase = true;
    Write(sdLeft, QStringLiteral("big"), QByteArray(200000, 'x'));
    FailingTransfer = QStringLiteral("FTPPut");
    for (const char* reply :
         {"550 Disk quota exceeded", "426 Connection closed; transfer aborted", "FORBIDDEN by policy"}) {
        SCOPED_TRACE(reply);
        BuildRemote(QString());
        Store->PutFile(RightRoot + QStringLiteral("/big"), "former", DefaultFixtureTime() - 600 * 10000000LL);
        TransferFailed = false;
        TransferFault = {TFaultKind::ProtocolReply, QString::fromLatin1(reply)};
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_TRUE(ResultText().startsWith("UNVOLLSTÄNDIG")) << ResultText().toStdString();
        QByteArray kept;
        EXPECT_TRUE(Store->ReadFile(RightRoot + QStringLiteral("/big"), kept) && kept == "former")
            << RunLogText().toStdString();
        EXPECT_EQ(DescribeRemote().toStdString(),
                  DescribeItems(ParseTree(QStringLiteral("big=former @-600"))).toStdString());
    }

    FailingTransfer.clear();
    TransferFailed = false;
    Run();
    EXPECT_EQ(ResultText(), QByteArray("1 kopiert")) << RunLogText().toStdString();
    ExpectRemote(QStringLiteral("big=") + QString(200000, QLatin1Char('x')));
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

TEST_F(RemoteSides, ADownloadNeverGoesThroughAFolderThatBecameALink) {
    // The local folder of a download becomes a link to a folder outside the
    // base after the run checked it: before the file is opened, or while
    // its bytes arrive; or the file that a download appends to becomes a
    // link to a file there. Outside stands what a run going through the
    // link would rename over its file there.
    struct Case {
        const char* What;
        const char* Operation;
        bool Append;
    };
    const Case cases[] = {{"before the file is opened", "FTPChangeDirectory", false},
                          {"while it arrives", "FTPGet", false},
                          {"appended to", "FTPChangeDirectory", true}};
    const QString outside = Root() + QStringLiteral("/outside");
    const QString planted = CopyTemporary::PathFor(outside + QStringLiteral("/f"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), outside}));
        ASSERT_TRUE(run(QStringLiteral("mkdir"), {outside}));
        writeAll(outside + QStringLiteral("/f"), "outside f");
        writeAll(planted, "planted");
        CopyPhase = true;
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
        Profile().AlwaysAppend = c.Append;
        Build(sdLeft, QStringLiteral("sub/f=old @-600"));
        BuildRemote(QStringLiteral("sub/f=old and more from the server"));
        std::atomic<bool> copying{false};
        std::atomic<bool> swapped{false};
        BeforeCopyPhase = [&](HeadlessHost&) { copying = true; };
        OnCall = [&](const QString& Operation) {
            if (!copying || Operation != QLatin1String(c.Operation) || swapped.exchange(true)) return;
            const QString at = Left() + (c.Append ? QStringLiteral("/sub/f") : QStringLiteral("/sub"));
            EXPECT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), at}));
            EXPECT_TRUE(run(QStringLiteral("ln"),
                            {QStringLiteral("-s"), c.Append ? outside + QStringLiteral("/f") : outside, at}));
        };
        Run();
        OnCall = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_EQ(readAll(outside + QStringLiteral("/f")), QByteArray("outside f"))
            << RunLogText().toStdString();
        EXPECT_EQ(readAll(planted), QByteArray("planted"));
        EXPECT_EQ(namesIn(outside).size(), 2) << namesIn(outside).join(u' ').toStdString();
        EXPECT_GT(Host().Results->FilesWithErrors, 0);
        // The failure names the file as the user knows it.
        QList<QByteArray> failed;
        for (const QByteArray& line : RunLogText().split('\n'))
            if (line.startsWith("/sub/f (")) failed << line;
        EXPECT_FALSE(failed.isEmpty()) << RunLogText().toStdString();
        for (const QByteArray& line : failed)
            EXPECT_FALSE(line.toLower().contains("/proc/")) << line.toStdString();
    }
}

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

namespace {

// Server-side forms of the copies: versions renamed on the server, encoded
// names, packages uploaded, and the credentials typed at the prompt.
class RemoteForms : public RemoteSides {
protected:
    void SetUp() override {
        RemoteSides::SetUp();
        CopyPhase = true;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        RemoteSides::TearDown();
    }
    // Name -> content of the server's files directly in Folder (below the
    // right root; empty for the root).
    std::map<QString, QByteArray> RemoteFiles(const QString& Folder) {
        std::map<QString, QByteArray> out;
        const QString prefix = RightRoot + QLatin1Char('/') + (Folder.isEmpty() ? QString() : Folder + QLatin1Char('/'));
        std::lock_guard<std::mutex> lock(Store->Mutex);
        for (const auto& [path, entry] : Store->Entries)
            if (!entry.Folder && path.startsWith(prefix) && !path.mid(prefix.size()).contains(QLatin1Char('/')))
                out[path.mid(prefix.size())] = entry.Data;
        return out;
    }
    QByteArray RemoteContent(const QString& Path) {
        QByteArray data("<missing>");
        Store->ReadFile(RightRoot + QLatin1Char('/') + Path, data);
        return data;
    }
    QByteArray LeftContent(const QString& Path) {
        QFile f(Left() + QLatin1Char('/') + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void FreshSides() {
        Build(sdLeft, QString());
        BuildRemote(QString());
        platform::deleteFile(DatabasePath());
        Profile().LeftToRight = true;
        Profile().RightToLeft = false;
    }
    static QByteArray Noise(int Size) {
        QByteArray data(Size, '\0');
        std::uint32_t x = 12345;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        return data;
    }
};

// A version's name on a server: the name, the file's local time in the
// default date and time form made a valid name, "-n" from the second one.
const QRegularExpression VersionName(
    QStringLiteral("^r\\.\\d\\d\\.\\d\\d\\.\\d{2,4} \\d\\d\\.\\d\\d\\.\\d\\d(-\\d+)?\\.txt$"));

TEST_F(RemoteForms, ReplacedFileBecomesAVersionOnTheServer) {
    testsupport::ScopedTimeZone zone("UTC");
    struct Case {
        const char* Mode;
        bool UseFolder, Below, Tree;
        const char* VersionsIn;
    } cases[] = {
        {"beside the file", false, false, false, "A/B"},
        {"below each folder", true, true, false, "A/B/Older"},
        {"tree", true, false, true, "Older/A/B"},
        {"top", true, false, false, "Older"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        FreshSides();
        Profile().KeepMultipleVersions = true;
        Profile().MaxVersions = 2;
        Profile().UseVersionsFolder = c.UseFolder;
        Profile().VersionsInOlderSubfolder = c.Below;
        Profile().VersionsOlderTree = c.Tree;
        Build(sdLeft, QStringLiteral("A/B/r.txt=new @+1200"));
        BuildRemote(QStringLiteral("A/B/r.txt=old @-600"));
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(RemoteContent(QStringLiteral("A/B/r.txt")), QByteArray("new")) << RunLogText().toStdString();
        auto versions = RemoteFiles(QString::fromLatin1(c.VersionsIn));
        versions.erase(QStringLiteral("r.txt"));
        ASSERT_EQ(versions.size(), 1u) << RunLogText().toStdString();
        EXPECT_TRUE(VersionName.match(versions.begin()->first).hasMatch()) << versions.begin()->first.toStdString();
        EXPECT_EQ(versions.begin()->second, QByteArray("old"));
        EXPECT_TRUE(RunLogText().contains("VERSCHIEBE ")) << RunLogText().toStdString();
    }
}

// Versions of one time take the numbered names; with all of them taken the
// file stays as it is and is not replaced.
TEST_F(RemoteForms, ServerVersionsOfOneTimeAreNumberedAndNeverLost) {
    testsupport::ScopedTimeZone zone("UTC");
    FreshSides();
    Profile().KeepMultipleVersions = true;
    Profile().MaxVersions = 2;
    const FileTime64 sameTime = DefaultFixtureTime() - 600 * 10000000LL;
    Build(sdLeft, QStringLiteral("r.txt=v2 @+600"));
    Store->PutFile(RightRoot + QStringLiteral("/r.txt"), "v1", sameTime);
    Run();
    ASSERT_EQ(RemoteFiles(QString()).size(), 2u) << RunLogText().toStdString();

    Store->PutFile(RightRoot + QStringLiteral("/r.txt"), "v2b", sameTime);
    Write(sdLeft, QStringLiteral("r.txt"), "v3", DefaultFixtureTime() + 1200 * 10000000LL);
    Run();
    auto files = RemoteFiles(QString());
    ASSERT_EQ(files.size(), 3u) << RunLogText().toStdString();
    EXPECT_EQ(files[QStringLiteral("r.txt")], QByteArray("v3"));
    QString first, second;
    for (const auto& [name, data] : files) {
        if (name == QLatin1String("r.txt")) continue;
        EXPECT_TRUE(VersionName.match(name).hasMatch()) << name.toStdString();
        (name.endsWith(QLatin1String("-2.txt")) ? second : first) = name;
    }
    EXPECT_EQ(files[first], QByteArray("v1"));
    EXPECT_EQ(files[second], QByteArray("v2b"));
    EXPECT_EQ(QString(first).replace(QLatin1String(".txt"), QLatin1String("-2.txt")), second);

    Store->PutFile(RightRoot + QStringLiteral("/r.txt"), "v3b", sameTime);
    Write(sdLeft, QStringLiteral("r.txt"), "v4", DefaultFixtureTime() + 1800 * 10000000LL);
    Run();
    files = RemoteFiles(QString());
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files[QStringLiteral("r.txt")], QByteArray("v3b")) << RunLogText().toStdString();
    EXPECT_TRUE(ResultText().startsWith("UNVOLLSTÄNDIG")) << ResultText().toStdString();
}

// Compressed and encrypted files go up under their encoded names and come
// back as the original bytes; an empty file is encrypted on the way up.
TEST_F(RemoteForms, EncodedFilesRoundTripThroughTheServer) {
    struct Case {
        const char* What;
        bool Compress;
        std::int32_t Method;
        const char* Name;
        QByteArray Data;
        const char* Stored;
    } cases[] = {
        {"AES", false, 2, "report.doc", Noise(1000), "report.doc.s1000.2crypt"},
        {"compressed", true, 0, "report.doc", Noise(1000), "report.doc.s1000.zip"},
        {"compressed and Triple DES", true, 1, "report.doc", Noise(1000), "report.doc.s1000.zip.1crypt"},
        {"empty, AES", false, 2, "empty", QByteArray(), "empty.s0.2crypt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshSides();
        Profile().CompressIndividually = c.Compress;
        Profile().EncryptionMethod = c.Method;
        Profile().EncryptionPassword = QStringLiteral("geheim");
        Profile().DecryptRightToLeft = true;
        Write(sdLeft, QString::fromLatin1(c.Name), c.Data);
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        const auto files = RemoteFiles(QString());
        ASSERT_EQ(files.size(), 1u) << RunLogText().toStdString();
        EXPECT_EQ(files.begin()->first, QString::fromLatin1(c.Stored)) << RunLogText().toStdString();
        // An empty file stays empty under its encoded name.
        if (c.Method > 0) { EXPECT_EQ(files.begin()->second.isEmpty(), c.Data.isEmpty()); }
        if (c.Method > 0 && !c.Data.isEmpty()) { EXPECT_FALSE(files.begin()->second.contains(c.Data.left(64))); }
        Run();
        ExpectNothingToDo();
        // The way back gives the bytes.
        Build(sdLeft, QString());
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(LeftContent(QString::fromLatin1(c.Name)), c.Data) << RunLogText().toStdString();
        // A changed file replaces its copy under the former encoded name.
        Profile().LeftToRight = true;
        Profile().RightToLeft = false;
        Write(sdLeft, QString::fromLatin1(c.Name), Noise(1001), DefaultFixtureTime() + 600 * 10000000LL);
        Run();
        const auto now = RemoteFiles(QString());
        ASSERT_EQ(now.size(), 1u) << RunLogText().toStdString();
        EXPECT_TRUE(now.begin()->first.contains(QLatin1String(".s1001"))) << now.begin()->first.toStdString();
    }
}

// Packages for a server are built locally and uploaded under a temporary
// name; a failed upload leaves the server's former package and nothing
// half-written.
TEST_F(RemoteForms, PackagesAreUploadedWhole) {
    FreshSides();
    Profile().UseZipPackages = true;
    Profile().FilesPerPackage = 2;
    Build(sdLeft, QStringLiteral("a=1, b=2, c=3"));
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    EXPECT_FALSE(Host().ZipTransferFailed) << RunLogText().toStdString();
    const auto packages = RemoteFiles(QString());
    ASSERT_EQ(packages.size(), 2u) << RunLogText().toStdString();
    const bool haveUnzip = !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
    QStringList entries;
    QTemporaryDir scratch;
    for (const auto& [name, data] : packages) {
        EXPECT_TRUE(name.startsWith(QLatin1String("Backup ")) && name.endsWith(QLatin1String(".zip")))
            << name.toStdString();
        if (!haveUnzip) continue;
        QFile f(scratch.filePath(QStringLiteral("p.zip")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), f.fileName()});
        unzip.waitForFinished(60000);
        for (const QByteArray& line : unzip.readAllStandardOutput().trimmed().split('\n'))
            entries << QString::fromUtf8(line);
    }
    entries.sort();
    if (haveUnzip) {
        EXPECT_EQ(entries, QStringList({"a", "b", "c"}));
    }

    // Without time stamps the package has one name; the upload fails after
    // its first block.
    FreshSides();
    Profile().ZipWithoutTimestamp = true;
    Profile().FilesPerPackage = 250;
    Write(sdLeft, QStringLiteral("big"), Noise(300000));
    Store->PutFile(RightRoot + QStringLiteral("/Backup.zip"), "former package", DefaultFixtureTime());
    FailingTransfer = QStringLiteral("FTPPut");
    TransferFault = {TFaultKind::ProtocolReply, QStringLiteral("550 Disk quota exceeded")};
    Run();
    EXPECT_TRUE(TransferFailed);
    EXPECT_TRUE(Host().ZipTransferFailed) << RunLogText().toStdString();
    const auto after = RemoteFiles(QString());
    ASSERT_EQ(after.size(), 1u) << RunLogText().toStdString();
    EXPECT_EQ(after.begin()->first, QStringLiteral("Backup.zip"));
    EXPECT_EQ(after.begin()->second, QByteArray("former package"));
    EXPECT_TRUE(RunLogText().contains("Disk quota exceeded")) << RunLogText().toStdString();
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/big")));
}

// No package can be made (no folder for temporary files): the run says so
// and sends each file to the server itself, and nothing lands in a local
// folder named like the server's address.
TEST_F(RemoteForms, FilesGoToTheServerWhenNoPackageCanBeMade) {
    FreshSides();
    Profile().UseZipPackages = true;
    Build(sdLeft, QStringLiteral("a=1, sub/b=22"));
    QTemporaryDir scratch;
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", scratch.path().toUtf8());
    writeAll(scratch.filePath(QStringLiteral("tallowmere-%1").arg(::getuid())), "no folder");
    const QString own = platform::stateDir() + QStringLiteral("/tmp");
    const bool ownWasThere = QFileInfo::exists(own);
    ASSERT_TRUE(QDir().mkpath(platform::stateDir()));
    if (!ownWasThere) writeAll(own, "no folder");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    Run();
    QDir::setCurrent(cwd);
    if (!ownWasThere) QFile::remove(own);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    ASSERT_FALSE(ownWasThere) << "the state folder already holds a folder for temporary files";
    EXPECT_TRUE(Host().ZipCreationFailed);
    EXPECT_TRUE(RunLogText().contains("es wird im normalen Kopiermodus fortgefahren")) << RunLogText().toStdString();
    ExpectRemote(QStringLiteral("a=1, sub/b=22"));
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tallowmere-%1").arg(::getuid())});
}

bool typeOwnerCredentials(TFSyncFTPModel& D) {
    D.User = QStringLiteral("owner");
    D.Password = QStringLiteral("s3cret-typed");
    return true;
}
bool answerYes(const QByteArray&, bool, bool, int) {
    return true;
}

// A password typed after a refused log-in is written into the stored
// profile in the store's form for credentials, never in the clear.
TEST_F(RemoteForms, TypedCredentialsAreStoredInTheProfile) {
    Store->User = QStringLiteral("owner");
    Store->Password = QStringLiteral("s3cret-typed");
    Profile().RightPath = QStringLiteral("ftp://owner:stale@host/right");
    Build(sdLeft, QStringLiteral("a=1"));
    Unattended = false;
    SyncProfileBaseClass::RunsWithoutWindows = false;
    const auto oldAsk = Krutils::OnAskQuestion.load();
    Krutils::OnAskQuestion = &answerYes;
    SyncFTPTraverser::ShowCredentialsDialog = &typeOwnerCredentials;
    Run();
    SyncFTPTraverser::ShowCredentialsDialog = nullptr;
    Krutils::OnAskQuestion = oldAsk;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ExpectRemote(QStringLiteral("a=1"));

    tSyncProfileBase stored(QByteArrayLiteral("Docs"));
    ASSERT_TRUE(stored.LoadFromStorage());
    QString scheme, host, folder, user, password;
    SyncFileStuff::SplitUrl(stored.RightPath, false, scheme, host, folder, user, password);
    EXPECT_EQ(user, QStringLiteral("owner"));
    EXPECT_EQ(password, QStringLiteral("s3cret-typed"));
    EXPECT_EQ(folder, QStringLiteral("right"));
    QFile ini(Root() + QStringLiteral("/store.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("s3cret-typed"));
    EXPECT_FALSE(RunLogText().contains("s3cret-typed"));
}

} // namespace
