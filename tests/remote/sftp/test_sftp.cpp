// The SFTP back-end against a real sshd (public-key logins; the password and
// keyboard-interactive cases are in test_sftp_accounts.cpp): the conformance
// table, host keys, client keys, transfers and partial updating.
#include "base/KrMD5Utils.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/RunLogHook.h"
#include "platform/Fs.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "remote/Certificates.h"
#include "remote/TransferLimits.h"
#include "remote/sftp/SshHostKeys.h"
#include "tests/remote/sftp/SftpTestSupport.h"
#include "tests/support/RemoteConformance.h"
#include "tests/support/TestHome.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace sshtest;
namespace pul = SyncPartialUpdateLogic;

namespace {

// Runs while static objects are initialised, before main, so the environment is registered by the
// time gtest starts. The comma expression turns the void call into a value for the constant.
const bool installed = (InstallServer(TSshServer::TKind::KeyOnly), true);

// The table is built before the server starts, when Server().Data is still empty. The folder is
// therefore worked out from PlannedDir and must stay equal to what Start puts into Data. The
// lambda runs later, inside a test, when the server is up.
conformance::TTarget sshdTarget() {
    return conformance::TTarget{"sshd",
                                [] {
                                    TrustServer();
                                    auto b = Connect();
                                    return std::unique_ptr<TdmSyncFTP_Base>(std::move(b));
                                },
                                TSshServer::PlannedDir() + QStringLiteral("/data")};
}

QString remoteDir(const char* Name) {
    return Server().Data + u'/' + QLatin1String(Name);
}

// A fresh folder below the data folder, made through the back-end (so the
// login owns it), current in B.
void freshFolder(TdmSyncFTP_SecureBlackBox& B, const QString& Folder) {
    B.FTPChangeDirectory(Server().Data);
    try {
        B.FTPMakeDirectory(Folder);
    } catch (const EKrFTPError&) {
    }
    // Making the folder may fail because it exists already, and that error is dropped. If it
    // failed for another reason, this change of folder throws instead.
    B.FTPChangeDirectory(Folder);
}

// Uploads Data from memory as a whole: the size is passed along with start offset 0. QBuffer wants
// a non-const array, hence the copy.
void put(TdmSyncFTP_SecureBlackBox& B, const QString& Name, const QByteArray& Data) {
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    B.FTPPut(source, nullptr, Name, Data.size(), 0);
}

// Turns the outcome of Op into a text, so a test can go on to check the state of the connection
// after a failure and still print the reason.
QString messageOf(const std::function<void()>& Op) {
    try {
        Op();
    } catch (const std::exception& e) {
        return RemoteErrors::MessageOf(e);
    }
    return QStringLiteral("<no error>");
}

} // namespace

// Runs the shared conformance tests against this server, with the target's name in the test names.
INSTANTIATE_TEST_SUITE_P(Sshd, BackEndConformance, ::testing::Values(sshdTarget()), conformance::TargetName);

// Needs no connection, since only the joining of names is checked: an absolute name ignores the
// folder, a folder ending in a slash gets no second one, and without a folder the name stays as it
// is.
TEST(SftpPaths, NamesAreJoinedToTheCurrentFolder) {
    TdmSyncFTP_SecureBlackBox b;
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"/home/u", "/abs/x.txt", "/abs/x.txt"},
        {"/home/u", "f.txt", "/home/u/f.txt"},
        {"/", "f.txt", "/f.txt"},
        {"/home/u/", "f.txt", "/home/u/f.txt"},
        {"/home/u", "sub/f.txt", "/home/u/sub/f.txt"},
        {"", "f.txt", "f.txt"},
    };
    for (const Case& c : cases) {
        b.CurrentFolder = QString::fromUtf8(c.folder);
        EXPECT_EQ(b.RemotePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.path))
            << c.folder << " " << c.name;
    }
}

// Each case writes its own known-hosts file, connects, and then checks three things: whether the
// connection stands, whether the user was asked, and whether the file holds the server's key
// afterwards. A changed key is refused without a question even when a user is there, unlike an
// unknown one.
TEST(SftpHostKeys, OnlyKnownOrAcceptedKeysPass) {
    ASSERT_EQ(ServerError(), QString());
    // Another host key of the same type, as a server that was replaced would show.
    const QString otherKey =
        QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDGZb0v2mB6Zd0iCQ3b3mPzXbR1nS5mH3pWZfR8d4fQm");
    struct Case {
        const char* what;
        QString knownHosts;
        bool attended;
        int answer; // what the question box answers; -2: no question may come
        bool connects;
        bool stored;
    } cases[] = {
        {"known", KnownHostsLine(Server()), false, -2, true, false},
        {"unknown, unattended", QString(), false, -2, false, false},
        {"unknown, attended, accepted", QString(), true, 1, true, true},
        {"unknown, attended, declined", QString(), true, 0, false, false},
        {"changed, attended", QStringLiteral("[127.0.0.1]:%1 ").arg(Server().Port) + otherKey + u'\n', true,
         -2, false, false},
    };
    // The hook's lambda captures nothing, so the answer goes in and the question comes out through
    // these statics.
    static int answer = 0;
    static QString asked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteKnownHosts(c.knownHosts);
        answer = c.answer;
        // Otherwise the question of an earlier case would pass for one asked in this case.
        asked.clear();
        Krutils::MessageBoxHook = [](const QString& Text, const QString&, Krutils::TBoxKind) {
            asked = Text;
            return answer;
        };
        // The log grows over the whole program, so only what follows this position belongs to the
        // current case.
        const qsizetype logBefore = Server().Log().size();
        auto b = NewBackEnd(ServerSettings("plain"));
        const QString error = messageOf([&] { b->FTPConnect(20000, !c.attended); });
        // Taken away before the checks, so that no later connection gets its answer from this
        // case.
        Krutils::MessageBoxHook = nullptr;
        EXPECT_EQ(b->FTPConnected(), c.connects) << error.toStdString();
        if (c.answer == -2) {
            EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
        } else {
            EXPECT_TRUE(asked.contains(Server().HostFingerprint)) << asked.toStdString();
        }
        if (!c.connects) {
            // Refused before any login, naming the key.
            EXPECT_TRUE(error.contains(Server().HostFingerprint)) << error.toStdString();
            EXPECT_FALSE(Server().Log().mid(logBefore).contains(QLatin1String("Accepted publickey")));
        }
        const QByteArray file = ReadLocal(SshHostKeys::KnownHostsFile());
        // Looks for the key alone, without host and type. It is there if the case wrote it
        // ("known") or if the user accepted it; in the "changed" case the file holds the other key
        // only.
        EXPECT_EQ(file.contains(Server().HostKeyLine.section(u' ', 1, 1).toUtf8()),
                  c.stored || c.what == std::string("known"))
            << file.toStdString();
    }
    // A key accepted once is known from then on, also unattended.
    auto again = NewBackEnd(ServerSettings("plain"));
    WriteKnownHosts(QString());
    Krutils::MessageBoxHook = [](const QString&, const QString&, Krutils::TBoxKind) { return 1; };
    again->FTPConnect(20000, false);
    Krutils::MessageBoxHook = nullptr;
    // The second connection has neither a hook nor a user, so it can succeed only because the
    // first answer was remembered.
    again->FTPDisconnect();
    EXPECT_NO_THROW(again->FTPConnect(20000, true));
    // Later tests expect the server to be trusted.
    TrustServer();
}

TEST(SftpHostKeys, TheQuestionHasNoDeadline) {
    ASSERT_EQ(ServerError(), QString());
    WriteKnownHosts(QString());
    // The user answers after the connection's timeout has passed.
    Krutils::MessageBoxHook = [](const QString&, const QString&, Krutils::TBoxKind) {
        QThread::msleep(1500);
        return 1;
    };
    auto b = NewBackEnd(ServerSettings("plain"));
    // The answer takes 1,500 ms and the timeout is 1,000 ms, so this connects only if the time
    // spent on the question does not count.
    const QString error = messageOf([&] { b->FTPConnect(1000, false); });
    Krutils::MessageBoxHook = nullptr;
    EXPECT_TRUE(b->FTPConnected()) << error.toStdString();
    TrustServer();
}

// Covers the two encrypted keys, a wrong pass phrase and a key file that is not there. The run log
// is collected for each case, because that is where the exact reason of a failure appears.
TEST(SftpClientKeys, EncryptedKeysLogInAndBadOnesAreLogged) {
    ASSERT_EQ(ServerError(), QString());
    TrustServer();
    struct Case {
        const char* key;
        QByteArray pass;
        bool connects;
        const char* runLog; // a run-log line must contain this
    } cases[] = {
        {"enc", TSshServer::KeyPassPhrase, true, nullptr},
        {"rsa", TSshServer::KeyPassPhrase, true, nullptr},
        {"enc", "not-it", false, "client_ed25519_enc cannot be used: wrong passphrase"},
        {"missing", "", false, "cannot be used: the file does not exist"},
    };
    // An entry of the list whose file does not exist, so the failure comes from reading the key
    // and not from looking up its name.
    Certificates::AddCertificate(ClientCertificates, "missing", (Server().Dir + "/no-such-key").toUtf8(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.pass.toStdString());
        QByteArrayList lines;
        // Declared before the scope that uses it, so it is destroyed after it.
        const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { lines << Line; };
        RunLogHook::TRunLogScope scope(writer);
        auto b = NewBackEnd(ServerSettings(c.key, c.pass));
        const QString error = messageOf([&] { b->FTPConnect(20000, true); });
        EXPECT_EQ(b->FTPConnected(), c.connects) << error.toStdString();
        if (!c.connects) {
            // The error itself is the same general one for a wrong pass phrase and a missing file;
            // only the run log tells them apart.
            EXPECT_EQ(error, QStringLiteral("Authentifizierung/Anmeldung fehlgeschlagen"));
        }
        if (c.runLog) {
            EXPECT_TRUE(lines.join('\n').contains(c.runLog)) << lines.join('\n').toStdString();
        }
        if (c.connects) {
            EXPECT_TRUE(lines.join('\n').contains("SSH Encryption Algorithms used:"));
            // The pass phrase must not get into the run log.
            EXPECT_FALSE(lines.join('\n').contains(c.pass));
        }
    }
}

TEST(SftpListing, AttributesMasksAndSkippedEntries) {
    auto b = Connect();
    const QString dir = remoteDir("listing");
    freshFolder(*b, dir);
    put(*b, QStringLiteral("summer.txt"), "s");
    put(*b, QStringLiteral("winter.TXT"), "ww");
    put(*b, QStringLiteral("other.bin"), "o");
    b->FTPMakeDirectory(QStringLiteral("folder"));
    // Made directly on the disk, which works because the server shares this machine. Both names
    // end in .txt, so the listing with a mask below would show them too if they were not skipped
    // by type.
    ASSERT_EQ(::symlink("summer.txt", (dir + "/link.txt").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe.txt").toLocal8Bit().constData(), 0666), 0);
    // Each listed time takes the zone offset of its own date (Berlin: +2 in
    // July, +1 in January).
    const FileTime64 july = platform::fileTimeFromUnix(1720000000, 0);    // 2024-07-03 09:46:40 UTC
    const FileTime64 january = platform::fileTimeFromUnix(1705000000, 0); // 2024-01-11 19:06:40 UTC
    // The times are set through the back-end and read back through the listing, so both
    // conversions are covered.
    ASSERT_TRUE(b->FTPSetFileTime(QStringLiteral("summer.txt"), &july));
    ASSERT_TRUE(b->FTPSetFileTime(QStringLiteral("winter.TXT"), &january));

    b->CurrentFolder = dir;
    b->FTPListDirectory(QString(), true, true);
    std::map<QString, TRemoteListItem> all;
    for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
        all[i.FileName] = i;
    // The four are the folder and the three uploaded files.
    EXPECT_EQ(all.size(), 4u); // no ".", "..", link or pipe
    EXPECT_EQ(all[QStringLiteral("folder")].ItemType, ItemFolder);
    EXPECT_EQ(all[QStringLiteral("winter.TXT")].Size, 2);
    const QDateTime summer = Krutils::DateTimeFields(all[QStringLiteral("summer.txt")].ModifiedDate);
    const QDateTime winter = Krutils::DateTimeFields(all[QStringLiteral("winter.TXT")].ModifiedDate);
    // 09:46:40 UTC plus two hours for summer time; the January file below gets one hour, 19:06:40
    // to 20:06:40. A single offset for both dates would fail one of the two checks.
    EXPECT_EQ(summer.time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("11:46:40"));
    EXPECT_EQ(winter.time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("20:06:40"));

    // The mask ignores case, so winter.TXT matches as well, while other.bin and the folder drop
    // out.
    b->FTPListDirectory(QStringLiteral("*.txt"), true, true);
    QStringList names;
    for (const TRemoteListItem& i : b->FTPDirectoryListing()->Items)
        names << i.FileName;
    names.sort();
    EXPECT_EQ(names, QStringList({"summer.txt", "winter.TXT"}));

    b->CurrentFolder = dir + QStringLiteral("/missing");
    // A missing folder must raise an error, as an empty listing would look like a folder without
    // files.
    EXPECT_THROW(b->FTPListDirectory(QString(), true, true), EKrFTPError);
}

// The configured hours are taken off when a time is written. With +2 the file gets 1580702706 -
// 7200 = 1580695506, with -3 it gets 1580702706 + 10800 = 1580713506.
TEST(SftpTimes, TimeZoneHoursShiftTheRemoteTime) {
    auto b = Connect();
    freshFolder(*b, remoteDir("times"));
    put(*b, QStringLiteral("t.txt"), "time");
    const std::int64_t utc = 1580702706; // 2020-02-03 04:05:06 UTC
    const FileTime64 when = platform::fileTimeFromUnix(utc, 0);
    for (const int hours : {0, 2, -3}) {
        TInternetProtocolSettings s = ServerSettings("plain");
        s.TimeZoneHours = hours;
        // The settings are handed over when a back-end is set up, so each shift needs a new one.
        auto shifted = NewBackEnd(s);
        shifted->FTPConnect(20000, true);
        shifted->CurrentFolder = remoteDir("times");
        ASSERT_TRUE(shifted->FTPSetFileTime(QStringLiteral("t.txt"), &when));
        // Read from the disk and not through the back-end, whose own shift could hide a mistake.
        EXPECT_EQ(QFileInfo(remoteDir("times") + "/t.txt").lastModified().toSecsSinceEpoch(),
                  utc - hours * 3600)
            << hours;
    }
    // A missing file is reported by the return value, without an exception.
    EXPECT_FALSE(b->FTPSetFileTime(QStringLiteral("missing.txt"), &when));
}

TEST(SftpTransfers, ResumedDownloadReadsOnlyTheRest) {
    // Declared before the back-end, which keeps a pointer to it, so it is destroyed after the
    // back-end.
    TRecordingOwner owner;
    auto b = Connect();
    b->Owner = &owner;
    freshFolder(*b, remoteDir("resume"));
    const QByteArray data = conformance::Content(300000, 1);
    put(*b, QStringLiteral("r.bin"), data);
    // The first 1,000 bytes differ from the server's: a download that read
    // them again would show it.
    QByteArray got(1000, 'L');
    QBuffer sink(&got);
    sink.open(QIODevice::ReadWrite);
    // The upload above has reported progress as well; without this, the first entry would be one
    // of its values.
    owner.Works.clear();
    b->FTPGet(QStringLiteral("r.bin"), sink, true);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got.left(1000) == QByteArray(1000, 'L'));
    EXPECT_TRUE(got.mid(1000) == data.mid(1000));
    ASSERT_FALSE(owner.Works.empty());
    // Progress counts from the start of the file and not from the resume point, so the first
    // report is the 1,000 bytes already there plus one block.
    EXPECT_EQ(owner.Works.front(), 1000 + TdmSyncFTP_SecureBlackBox::DownloadBlock);
    EXPECT_EQ(owner.Works.back(), data.size());
}

// Resumes a download and then an upload at offsets that do not fit a signed 32-bit number. Holes
// in both files keep the disk space and the transferred data small.
TEST(SftpTransfers, OffsetsBeyondTwoGiB) {
    auto b = Connect();
    freshFolder(*b, remoteDir("large"));
    // 2,147,483,648 + 4,096 = 2,147,487,744, while a signed 32-bit number ends at 2,147,483,647.
    const std::int64_t base = (std::int64_t(2) << 30) + 4096; // past 2 GiB
    const QByteArray tail = conformance::Content(300000, 2);
    const QString remote = remoteDir("large") + QStringLiteral("/sparse.bin");
    {
        // Sparse on both sides: only the tail holds data.
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.seek(base));
        ASSERT_EQ(f.write(tail), tail.size());
        // The file belongs to the account running the test, which need not be the login, and the
        // upload further down has to write to it.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                         QFileDevice::WriteOther);
    }
    const QString local = testsupport::testHome() + QStringLiteral("/sparse-local.bin");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The length decides where the download goes on: 100,000 bytes into the tail, so that
        // 200,000 of its 300,000 bytes are still to come.
        ASSERT_TRUE(f.resize(base + 100000));
    }
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(base));
        // The part counted as already loaded must hold the right bytes, since the whole tail is
        // compared afterwards.
        f.write(tail.left(100000));
    }
    b->FTPGetFile(QStringLiteral("sparse.bin"), local, true, true);
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.size(), base + tail.size());
        ASSERT_TRUE(f.seek(base));
        EXPECT_TRUE(f.read(tail.size()) == tail);
    }
    // And an upload continued from past 2 GiB.
    const QByteArray newTail = conformance::Content(200000, 3);
    {
        // Opened without Truncate, so the file keeps its length and only the first 200,000 bytes
        // of the tail change.
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(base));
        f.write(newTail);
    }
    // The total size is passed with a start 50,000 bytes into the tail, although the local file
    // differs from the remote one before that point too.
    b->FTPPutFile(local, nullptr, QStringLiteral("sparse.bin"), base + tail.size(), base + 50000);
    QFile f(remote);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), base + tail.size());
    ASSERT_TRUE(f.seek(base));
    // Still the old bytes, which shows that the upload did not begin before its offset.
    EXPECT_TRUE(f.read(50000) == tail.left(50000));
    // From 50,000 to 200,000 the new content must have arrived. Beyond that, both files held the
    // same bytes before the upload.
    EXPECT_TRUE(f.read(150000) == newTail.mid(50000, 150000));
    f.close();
    QFile::remove(local);
    QFile::remove(remote);
}

// Checks that refusals arrive as the exception that fits them, because callers decide by its type
// or class what to do next.
TEST(SftpTransfers, RefusalsAndMissingFiles) {
    auto b = Connect();
    freshFolder(*b, remoteDir("refusals"));
    // A folder the login may not write into.
    const QString locked = remoteDir("refusals") + QStringLiteral("/locked");
    b->FTPMakeDirectory(QStringLiteral("locked"));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    // Run as root, the folder is also given to root, which leaves the login with the rights of
    // others: read and enter.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(locked.toLocal8Bit().constData(), 0, 0), 0);
    }
    try {
        put(*b, QStringLiteral("locked/x.txt"), "x");
        ADD_FAILURE() << "uploaded into a locked folder";
    } catch (const EKrFTPAccessDenied& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open locked/x.txt"))) << e.what();
    }
    // A missing file is "not found", never worth a retry, and never an empty download.
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    try {
        b->FTPGet(QStringLiteral("missing.bin"), sink, false);
        ADD_FAILURE() << "downloaded a missing file";
    } catch (const std::exception& e) {
        EXPECT_EQ(RemoteErrors::Classify(e), RemoteErrors::TRemoteErrorClass::NotFound)
            << RemoteErrors::MessageOf(e).toStdString();
    }
    // Renames never replace an existing file.
    put(*b, QStringLiteral("a.txt"), "a");
    put(*b, QStringLiteral("b.txt"), "b");
    EXPECT_THROW(b->FTPRename(QStringLiteral("a.txt"), QStringLiteral("b.txt")), EKrFTPError);
    // The error alone would not prove it; the content shows that the target was left as it was.
    EXPECT_EQ(ReadLocal(remoteDir("refusals") + "/b.txt"), QByteArray("b"));
    // A folder with entries says so.
    b->FTPMakeDirectory(QStringLiteral("full"));
    put(*b, QStringLiteral("full/x"), "x");
    EXPECT_THROW(b->FTPRemoveDirectory(QStringLiteral("full")), EKrFTPFolderNotEmpty);
    EXPECT_THROW(b->FTPChangeDirectory(QStringLiteral("/no/such/folder")), EKrFTPError);
}

// A file that never ends (here /dev/zero behind a link) is read up to the
// limit the transfer engine sets and no further; the session stays usable.
TEST(SftpTransfers, ADownloadStopsAtItsLimit) {
    auto b = Connect();
    freshFolder(*b, remoteDir("endless"));
    const QString link = remoteDir("endless") + QStringLiteral("/zero.bin");
    // A link left from an earlier run would make the next step fail.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    b->DownloadLimit = 5;
    // The device has no end and its size is given as 0, so the limit can only be kept by counting
    // the bytes as they arrive.
    EXPECT_THROW(b->FTPGet(QStringLiteral("zero.bin"), sink, false), EKrFTPTooLarge);
    EXPECT_LE(got.size(), 5);
    // Set back before the same back-end is used again. The download that follows would go wrong if
    // data of the stopped one were still under way.
    b->DownloadLimit = -1;
    put(*b, QStringLiteral("five.bin"), "12345");
    QByteArray again;
    QBuffer second(&again);
    second.open(QIODevice::WriteOnly);
    b->FTPGet(QStringLiteral("five.bin"), second, false);
    EXPECT_EQ(again, QByteArray("12345"));
}

// Cancels a download and then an upload over one connection, and finally loads the file completely
// to show that the connection is still in step.
TEST(SftpTransfers, CancelStopsBothDirectionsAndKeepsTheConnection) {
    TRecordingOwner owner;
    auto b = Connect();
    b->Owner = &owner;
    freshFolder(*b, remoteDir("cancel"));
    const QByteArray data = conformance::Content(3 * 1024 * 1024, 4);
    put(*b, QStringLiteral("c.bin"), data);
    owner.Works.clear();
    // Cancels from within the first progress report, in the middle of a running transfer.
    owner.OnWork = [&](std::int64_t) { b->FTPAbort(); };
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        try {
            if (upload)
                put(*b, QStringLiteral("c2.bin"), data);
            else
                b->FTPGet(QStringLiteral("c.bin"), sink, false);
            ADD_FAILURE() << "not cancelled";
        } catch (const EKrFTPCanceled& e) {
            EXPECT_EQ(e.message(), QStringLiteral("OPERATION ABGEBROCHEN"));
        }
        // At most one more report may follow the one that cancelled, so the transfer stops soon
        // and does not run through its 3 MiB.
        EXPECT_LT(owner.Works.size(), 3u);
        owner.Works.clear();
        // The flag stays until the next change of folder.
        EXPECT_THROW(put(*b, QStringLiteral("c3.bin"), data), EKrFTPCanceled);
        owner.Works.clear();
        // Clears the cancel flag, so the next round of the loop starts with a usable back-end.
        b->FTPChangeDirectory(remoteDir("cancel"));
    }
    // Without this, the last download would cancel itself too.
    owner.OnWork = nullptr;
    EXPECT_TRUE(b->FTPConnected());
    got.clear();
    // The cancelled download has moved the position of the buffer; both the bytes and the position
    // must go back to the start.
    sink.seek(0);
    b->FTPGet(QStringLiteral("c.bin"), sink, false);
    EXPECT_TRUE(got == data);
}

// Freezes the server's session processes during a download and expects a timeout, a dropped
// connection and a working reconnect.
TEST(SftpTransfers, AServerThatStopsAnsweringTimesOut) {
    TRecordingOwner owner;
    auto b = Connect();
    b->Owner = &owner;
    freshFolder(*b, remoteDir("stalled"));
    // Large enough that much of the file is still to come when the server freezes after the first
    // report.
    put(*b, QStringLiteral("s.bin"), conformance::Content(24 * 1024 * 1024, 8));
    // Taken after Connect, because the processes of a session exist only while its connection is
    // open.
    const QList<qint64> sessions = Server().SessionPids();
    ASSERT_FALSE(sessions.isEmpty());
    // The server stops in the middle of the download.
    owner.OnWork = [&](std::int64_t) {
        // Work records the value before it calls OnWork, so the size is 1 at the first report, and
        // the signal is sent only once.
        if (owner.Works.size() == 1)
            for (const qint64 pid : sessions)
                ::kill(pid_t(pid), SIGSTOP);
    };
    // The upload left entries behind, with which the count above would never be 1.
    owner.Works.clear();
    b->SetTimeout(1000);
    QByteArray got;
    QBuffer sink(&got);
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b->FTPGet(QStringLiteral("s.bin"), sink, false), EKrFTPReadTimeout);
    // A generous bound for a timeout of one second, so that a slow machine does not fail the test.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_FALSE(b->FTPConnected());
    // A stopped process cannot notice that its connection is gone, so it has to be woken to come
    // to an end.
    for (const qint64 pid : sessions)
        ::kill(pid_t(pid), SIGCONT);
    // The next use connects again.
    b->EnsureConnected();
    b->CurrentFolder = remoteDir("stalled");
    b->FTPListDirectory(QString(), true, true);
    ASSERT_NE(b->FTPDirectoryListing(), nullptr);
    // The folder holds s.bin alone, so the count shows that the new connection lists the right
    // place.
    EXPECT_EQ(b->FTPDirectoryListing()->Count(), 1);
    b->Owner = nullptr;
}

// The setting changes the way an upload is written; the result on the server's disk must be the
// same, byte for byte.
TEST(SftpTransfers, CompleteFileAtOnceStillWritesEveryByte) {
    auto b = Connect();
    freshFolder(*b, remoteDir("atonce"));
    ASSERT_TRUE(Krutils::WriteSetting("SSHCompleteFileAtOnce", " 1 ", "Main"));
    const QByteArray data = conformance::Content(1500000, 5);
    put(*b, QStringLiteral("whole.bin"), data);
    // Removed again, so that the uploads of later tests run without it.
    Krutils::DeleteSetting("SSHCompleteFileAtOnce", "Main");
    EXPECT_TRUE(ReadLocal(remoteDir("atonce") + "/whole.bin") == data);
}

namespace {

// The least that the partial update logic needs around it: no database, both sides local, and no
// file that matches a recorded state. What the tests read from it are the totals.
class TPartialRun : public pul::TPartialUpdateRun {
public:
    SyncDatabase::tSyncDatabase* RunDatabase() override { return nullptr; }
    pul::TPartialUpdateTotals& Totals() override { return totals; }
    bool SideIsLocal(bool) override { return true; }
    bool FileMatchesDatabaseState(const SyncDatabase::TSyncDbRecord&, FileTime64, std::uint32_t, std::int32_t,
                                  std::int64_t) override {
        return false;
    }
    pul::TPartialUpdateTotals totals;
};

// Joins one MD5 digest per slice in file order; the last slice may be shorter. With slices of
// 200,000 bytes, 700,000 bytes give four digests, the last one over 100,000 bytes. Empty data
// gives an empty result.
QByteArray sliceDigests(const QByteArray& Data) {
    QByteArray d;
    for (qint64 p = 0; p < Data.size(); p += pul::SliceSize)
        d += KrMD5Utils::MD5OfBlock(Data.constData() + p,
                                    size_t(std::min<qint64>(pul::SliceSize, Data.size() - p)));
    return d;
}

} // namespace

// Each case uploads an old state as a whole and then a changed one with the partial update logic
// attached. The totals tell how many bytes were skipped and how many were written.
TEST(SftpPartialUpdate, OnlyChangedSlicesAreWritten) {
    TRecordingOwner owner;
    auto b = Connect();
    b->Owner = &owner;
    freshFolder(*b, remoteDir("partial"));
    const QByteArray old = conformance::Content(1000000, 6);

    struct Case {
        const char* what;
        qint64 remoteSize;
        std::function<QByteArray(const QByteArray&)> change;
        std::int64_t saved;
        std::int64_t written;
    } cases[] = {
        {"slice 3 changed", 1000000,
         [](const QByteArray& D) {
             QByteArray n = D;
             // Byte 450,000 lies in the third slice, 400,000 to 599,999. XOR with a value other
             // than 0 is sure to change the byte, so 200,000 bytes are written and 800,000 saved.
             n[450000] = char(n[450000] ^ 0x5A);
             return n;
         },
         800000, 200000},
        {"shrunk, last kept slice changed", 1000000,
         [](const QByteArray& D) {
             QByteArray n = D.left(700000);
             // Of the 700,000 bytes left, the last slice runs from 600,000 and is only 100,000
             // long. It holds the changed byte, so 100,000 are written and 600,000 saved.
             n[650000] = char(n[650000] ^ 0x5A);
             return n;
         },
         600000, 100000},
        {"grown", 1000000, [](const QByteArray& D) { return D + conformance::Content(123456, 7); }, 1000000,
         123456},
        // A remote file of one slice or less is written whole.
        {"small remote", 150000, [](const QByteArray& D) { return D.left(500000); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray remote = old.left(c.remoteSize);
        // No logic is attached at this point, so this is an ordinary upload that sets the starting
        // state.
        put(*b, QStringLiteral("p.bin"), remote);
        const QByteArray local = c.change(old);

        TPartialRun run;
        pul::TPartialUpdateLogic logic;
        pul::InitPartialUpdate(logic, &run);
        pul::ClearPartialUpdate(logic, true);
        logic.Active = true;
        // What the reference database recorded for the destination.
        logic.CompareWithOld = true;
        // These must describe the bytes now on the server, since a slice with an equal digest is
        // left as it is there.
        logic.OldDigests = sliceDigests(remote);
        owner.Partial = &logic;
        put(*b, QStringLiteral("p.bin"), local);
        // Detached again, both for the plain upload of the next case and because logic ends with
        // this round.
        owner.Partial = nullptr;

        // Compares the whole file, so it also shows that a shrunk file was cut to its new length.
        EXPECT_TRUE(ReadLocal(remoteDir("partial") + "/p.bin") == local);
        EXPECT_EQ(run.totals.Saved, c.saved);
        EXPECT_EQ(run.totals.Written, c.written);
        // After a partial upload the logic holds the digests of the new content. For a remote file
        // of one slice or less it has switched itself off, and both totals stay 0.
        if (c.remoteSize > pul::SliceSize) {
            EXPECT_TRUE(logic.CurrentDigests == sliceDigests(local));
        } else {
            EXPECT_FALSE(logic.Active);
        }
    }
}
