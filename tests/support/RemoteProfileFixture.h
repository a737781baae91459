#pragma once
// The two-sided fixture with a real server on the right: the profile's right
// side is the server's URL, and what arrived is read from the folder the
// server keeps its files in.
#include "tests/support/TwoSidedFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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
};

} // namespace testsupport
