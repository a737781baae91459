#pragma once
// The two-sided fixture with a real server on the right: the profile's right
// side is the server's URL, and what arrived is read from the folder the
// server keeps its files in.
#include "engine/run/UploadAhead.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/support/TwoSidedFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <unistd.h>
#include <utime.h>
#include <utility>

namespace testsupport {

class RemoteProfileFixture : public TwoSidedFixture {
protected:
    void UseServerOnTheRight(const QString& Url, const TInternetProtocolSettings& Settings) {
        CopyPhase = true;
        Profile().RightPath = Url;
        Profile().RightProtocol = Settings;
    }
    void TwoWaySmartTracking() {
        Profile().LeftToRight = Profile().RightToLeft = true;
        Profile().SmartTracking = Profile().SmartTrackingCopy1 = true;
        Profile().BothChangedMode = 0;
    }
    // Count files in ten folders, each with its own content and time.
    static QString ManyFiles(int Count) {
        QStringList items;
        for (int i = 0; i < Count; ++i)
            items << QStringLiteral("D%1/f%2=content %2 @+%3").arg(i % 10).arg(i).arg(i * 60);
        return items.join(QStringLiteral(", "));
    }
    // Relative path -> (content, modification time in seconds) of every
    // file below Folder.
    static std::map<QString, std::pair<QByteArray, qint64>> FilesBelow(const QString& Folder, bool Times) {
        std::map<QString, std::pair<QByteArray, qint64>> files;
        QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            files[path.mid(Folder.size() + 1)] = {
                f.readAll(), Times ? QFileInfo(path).lastModified().toSecsSinceEpoch() : 0};
        }
        return files;
    }
    // What the server holds below ServerFolder, as FilesBelow gives it; a
    // server that keeps no plain folder reads its files its own way.
    virtual std::map<QString, std::pair<QByteArray, qint64>> ServerFiles(const QString& ServerFolder,
                                                                          bool Times) {
        return FilesBelow(ServerFolder, Times);
    }
    // The server's folder holds the left tree byte for byte, and with Times
    // with the same modification times.
    void ExpectServerFolderMatchesLeft(const QString& ServerFolder, bool Times = true) {
        const auto left = FilesBelow(Left(), Times);
        const auto server = ServerFiles(ServerFolder, Times);
        EXPECT_EQ(left.size(), server.size()) << RunLogText().toStdString();
        EXPECT_TRUE(left == server) << RunLogText().toStdString();
    }
    void ExpectNothingToDo() {
        EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun.")) << RunLogText().toStdString();
    }

    // The fixture's default time (2024-01-01T10:00:00Z) in seconds.
    static constexpr qint64 DefaultSeconds = 1704103200;
    // A file written into a server's folder behind the engine's back: its
    // bytes, its time and, where the server serves as another account, its
    // owner.
    static void WriteServerFile(const QString& Path, const QByteArray& Data, qint64 Seconds, int Owner = -1,
                                int Group = -1) {
        const QByteArray name = QFile::encodeName(Path);
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Data);
        f.close();
        const utimbuf times{Seconds, Seconds};
        ASSERT_EQ(::utime(name.constData(), &times), 0);
        if (Owner >= 0) {
            ASSERT_EQ(::chown(name.constData(), uid_t(Owner), gid_t(Group)), 0);
        }
    }
    // A file written into the server's folder directly, with its time.
    virtual void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) {
        (void)Path, (void)Data, (void)Seconds;
        ADD_FAILURE() << "this server's fixture cannot write into its folder";
    }

    // 200 files copied to the server, then a run with nothing to do.
    void CopiesATreeThenHasNothingToDo(const QString& ServerFolder, bool Times) {
        Build(sdLeft, ManyFiles(200));
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ResultText(), QByteArray("200 kopiert")) << RunLogText().toStdString();
        ExpectServerFolderMatchesLeft(ServerFolder, Times);

        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        ExpectNothingToDo();
    }

    // Two-way SmartTracking: a change on each side crosses over, and then
    // nothing is left to do.
    void TwoWayCarriesAChangeOnEachSide(const QString& ServerFolder, bool Times) {
        TwoWaySmartTracking();
        // A server that cannot take our times shows its own upload time, so
        // the run records what the server reports after each upload.
        if (!Times) Profile().DetectUnchangedRight = true;
        Build(sdLeft, ManyFiles(20));
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ResultText(), QByteArray("20 kopiert")) << RunLogText().toStdString();

        // Edits made now, later than every time the first run gave a file;
        // on whole minutes, as a listing may show no seconds.
        const qint64 now = (QDateTime::currentSecsSinceEpoch() + 120) / 60 * 60;
        Write(sdLeft, QStringLiteral("D1/f1"), "left edit",
              DefaultFixtureTime() + (now - DefaultSeconds) * 10000000LL);
        WriteOnServer(QStringLiteral("D3/f3"), "server edit", now + 60);
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ResultText(), QByteArray("2 kopiert")) << RunLogText().toStdString();
        ExpectServerFolderMatchesLeft(ServerFolder, Times);
        QFile left(Left() + QStringLiteral("/D3/f3"));
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_EQ(left.readAll(), QByteArray("server edit"));

        Run();
        ExpectNothingToDo();
    }

    // A backslash and blanks at either end are part of a name on the server:
    // each file arrives under the name the server holds, with its own
    // content, and the next run has nothing to do.
    void NamesArriveAsTheServerHoldsThem(const QString& ServerFolder) {
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
        const std::map<QString, std::pair<QByteArray, qint64>> files{
            {QStringLiteral("back\\slash.txt"), {"backslash", 0}},
            {QStringLiteral("slash.txt"), {"slash", 0}},
            {QStringLiteral(" lead.txt"), {"leading blank", 0}},
            {QStringLiteral("trail.txt "), {"trailing blank", 0}},
            {QStringLiteral(" dir /in\\side "), {"inside", 0}}};
        ASSERT_TRUE(QDir().mkpath(ServerFolder + QStringLiteral("/ dir ")));
        for (const auto& [path, content] : files)
            WriteOnServer(path, content.first, DefaultSeconds);
        Build(sdLeft, QString());
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(ResultText(), QByteArray("5 kopiert")) << RunLogText().toStdString();
        EXPECT_TRUE(FilesBelow(Left(), false) == files) << Describe(sdLeft).toStdString();

        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        ExpectNothingToDo();
    }

    // Empties the test's folder on the server (each server's fixture
    // knows whose it must be).
    virtual void ClearServerFolder() { ADD_FAILURE() << "this server's fixture cannot clear its folder"; }

    // What an upload run leaves that must not depend on how many
    // connections carried it: the result, the run log (digits aside, which
    // hold the times of the run), the server's files with their times and
    // the reference database's records (their time of recording aside).
    // For a download run (the server's files to an emptied left side)
    // Server holds the left side's files, hidden ones included, and a
    // folder's record leaves out the time the run made it at.
    struct TUploadOutcome {
        QByteArray Result, Log;
        std::map<QString, std::pair<QByteArray, qint64>> Server;
        std::map<QString, QString> Records;
    };
    // Without Times the server's times are left out (an object store gives
    // each upload its own).
    TUploadOutcome UploadWithConnections(unsigned Count, const QString& ServerFolder, bool Download = false,
                                         bool Times = true) {
        if (Download)
            ClearLeft();
        else
            ClearServerFolder();
        QFile::remove(DatabasePath());
        QDir(LogFolder()).removeRecursively();
        RunWithConnections(Count);
        TUploadOutcome o;
        o.Result = ResultText();
        o.Log = RunLogText();
        o.Log = QString::fromUtf8(o.Log).remove(QRegularExpression(QStringLiteral("[0-9]"))).toUtf8();
        o.Server = Download ? FilesBelow(Left(), true) : ServerFiles(ServerFolder, Times);
        if (auto* db = Host().tSyncProfilePrep::Database.get()) {
            for (const auto& [path, content] : FilesBelow(Left(), false)) {
                QString key = u'/' + path;
                for (bool folder = false;; folder = true) {
                    SyncDatabase::TSyncDbRecord r;
                    QString text = QStringLiteral("none");
                    if (db->FindPathRecord(key, r) > 0) {
                        text.clear();
                        for (const std::int32_t slot : {db->LeftSlot, db->RightSlot}) {
                            const SyncDatabase::TSyncDbSideSlot s = r.Slot(slot);
                            const bool time = Times || slot != db->RightSlot;
                            text += QStringLiteral("%1 %2 %3 %4; ")
                                        .arg(s.LastAction)
                                        .arg(!time || (Download && folder && slot == db->LeftSlot) ? 0 : s.FileTime)
                                        .arg(s.Size)
                                        .arg(s.Flags);
                        }
                    }
                    o.Records[key] = text;
                    key.truncate(key.lastIndexOf(u'/'));
                    if (key.isEmpty()) break;
                }
            }
        }
        return o;
    }

    static void ExpectSameOutcome(const TUploadOutcome& Pooled, const TUploadOutcome& One) {
        EXPECT_EQ(Pooled.Result, One.Result);
        EXPECT_EQ(Pooled.Log.toStdString(), One.Log.toStdString());
        EXPECT_TRUE(Pooled.Server == One.Server);
        EXPECT_EQ(Pooled.Records.size(), One.Records.size());
        EXPECT_TRUE(Pooled.Records == One.Records);
    }

    // A run over Count connections (1: the one-connection path); the pool
    // is back at its default afterwards.
    void RunWithConnections(unsigned Count) {
        UploadAhead::tUploadAhead::UseConnectionCount(Count);
        Run();
        UploadAhead::tUploadAhead::UseConnectionCount(0);
    }

    // A first upload of many small files (and an empty one) over a pool of
    // connections leaves what the run over one connection leaves; a second
    // run has nothing to do.
    void PooledUploadEqualsOneConnection(const QString& ServerFolder, bool Times = true) {
        Profile().SmartTracking = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        Build(sdLeft, ManyFiles(150) + QStringLiteral(", D3/empty=, top=top file"));
        const TUploadOutcome one = UploadWithConnections(1, ServerFolder, false, Times);
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(one.Result, QByteArray("152 kopiert")) << RunLogText().toStdString();
        ExpectServerFolderMatchesLeft(ServerFolder, Times);
        const TUploadOutcome pooled = UploadWithConnections(4, ServerFolder, false, Times);
        ExpectSameOutcome(pooled, one);
        Run();
        ExpectNothingToDo();
    }

    // A run cancelled while the pool uploads ahead leaves only whole files
    // on the server (no temporary one), each recorded as arrived, and every
    // file recorded as arrived is there.
    // Arrived is how many files at least came before the cancel (at the
    // 40th start of a transfer).
    void CancelledPooledUploadIsConsistent(const QString& ServerFolder, bool Times = true,
                                           std::size_t Arrived = 39) {
        Profile().SmartTracking = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        Build(sdLeft, ManyFiles(150));
        RunPooledCancelledAtFortiethStart();
        const auto left = FilesBelow(Left(), Times);
        const auto server = ServerFiles(ServerFolder, Times);
        ExpectWholeAndRecorded(left, server, true, Arrived);
        // The next run carries the rest.
        Run();
        EXPECT_EQ(ResultText(), QByteArray::number(qsizetype(left.size() - server.size())) + " kopiert")
            << RunLogText().toStdString();
        ExpectServerFolderMatchesLeft(ServerFolder, Times);
    }

    // A run over four connections, cancelled at the 40th start of a transfer.
    void RunPooledCancelledAtFortiethStart() {
        int started = 0;
        BeforeCopyPhase = [&](HeadlessHost& h) {
            h.OnFileStart = [&] {
                if (++started == 40) h.CancelRequest = 1;
            };
        };
        RunWithConnections(4);
        BeforeCopyPhase = nullptr;
    }

    using TFiles = std::map<QString, std::pair<QByteArray, qint64>>;
    // After a cancelled run from Source: what Arrived is whole (some, not
    // all) and recorded as there on that side, and nothing else is.
    void ExpectWholeAndRecorded(const TFiles& Source, const TFiles& Arrived, bool ArrivedRight, std::size_t AtLeast) {
        EXPECT_GE(Arrived.size(), AtLeast);
        EXPECT_LT(Arrived.size(), Source.size());
        for (const auto& [path, file] : Arrived) {
            const auto it = Source.find(path);
            ASSERT_TRUE(it != Source.end()) << "arrived, not a source file: " << path.toStdString();
            EXPECT_TRUE(it->second == file) << path.toStdString();
        }
        auto* db = Host().tSyncProfilePrep::Database.get();
        ASSERT_TRUE(db);
        for (const auto& [path, file] : Source) {
            SyncDatabase::TSyncDbRecord r;
            const std::int32_t slot = ArrivedRight ? db->RightSlot : db->LeftSlot;
            const bool recorded =
                db->FindPathRecord(u'/' + path, r) > 0 && (r.Slot(slot).Flags & SyncDatabase::SlotExists) != 0;
            EXPECT_EQ(recorded, Arrived.count(path) == 1) << path.toStdString();
        }
    }

    void ClearLeft() {
        QDir(Left()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Left()));
    }
    // The server holds what one upload of Files made (with their times);
    // then the runs go from the server to the left side only.
    void FilesOnServerToDownload(const QString& Files) {
        Profile().SmartTracking = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        Build(sdLeft, Files);
        RunWithConnections(1);
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
    }

    // A first download of many small files (and an empty one) over a pool
    // of connections leaves on the left side what the run over one
    // connection leaves, and no temporary file; a second run has nothing
    // to do.
    void PooledDownloadEqualsOneConnection(const QString& ServerFolder) {
        FilesOnServerToDownload(ManyFiles(150) + QStringLiteral(", D3/empty=, top=top file"));
        // Their times are the server's, which may not keep ours.
        const auto uploaded = FilesBelow(Left(), false);
        const TUploadOutcome one = UploadWithConnections(1, ServerFolder, true);
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(one.Result, QByteArray("152 kopiert")) << RunLogText().toStdString();
        EXPECT_TRUE(FilesBelow(Left(), false) == uploaded);
        const TUploadOutcome pooled = UploadWithConnections(4, ServerFolder, true);
        ExpectSameOutcome(pooled, one);
        Run();
        ExpectNothingToDo();
    }

    // A run cancelled while the pool downloads ahead leaves only whole
    // files on the left side (no temporary one), each recorded as arrived,
    // and every file recorded as arrived is there. (Their times are those
    // of the listing, as without the pool.)
    void CancelledPooledDownloadIsConsistent() {
        FilesOnServerToDownload(ManyFiles(150));
        const auto server = FilesBelow(Left(), false);
        ClearLeft();
        QFile::remove(DatabasePath());
        RunPooledCancelledAtFortiethStart();
        const auto left = FilesBelow(Left(), false);
        ExpectWholeAndRecorded(server, left, false, 39);
        // The next run carries the rest.
        Run();
        EXPECT_EQ(ResultText(), QByteArray::number(qsizetype(server.size() - left.size())) + " kopiert")
            << RunLogText().toStdString();
        EXPECT_TRUE(FilesBelow(Left(), false) == server);
    }
};

} // namespace testsupport
