#pragma once
// The two-sided fixture with a real server on the right: the profile's right
// side is the server's URL, and what arrived is read from the folder the
// server keeps its files in.
#include "tests/support/TwoSidedFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <map>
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
        // A server may give an upload its own time: the database keeps the
        // one the server reports after the copy.
        Profile().DetectUnchangedRight = true;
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
    // The server's folder holds the left tree byte for byte, and with Times
    // with the same modification times.
    void ExpectServerFolderMatchesLeft(const QString& ServerFolder, bool Times = true) {
        const auto left = FilesBelow(Left(), Times);
        const auto server = FilesBelow(ServerFolder, Times);
        EXPECT_EQ(left.size(), server.size()) << RunLogText().toStdString();
        EXPECT_TRUE(left == server) << RunLogText().toStdString();
    }
    void ExpectNothingToDo() {
        EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun.")) << RunLogText().toStdString();
    }
};

} // namespace testsupport
