// Whole runs through the copy phase: a prepared list carried out between two
// local folders, the result texts, the error report and its limit, the
// permissions of an unattended run, exact-mirror deletions with folder
// removal, moved files, names that would lead outside the bases, and a
// second run that finds nothing to do.
#include "base/SysUtilsW.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffEntries.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class CopyPhaseRun : public TwoSidedFixture {
protected:
    CopyPhaseRun() { CopyPhase = true; }

    QByteArray StoredResult() const { return StoredResultText(); }
    int Count(const QByteArray& Text) const { return int(RunLogText().count(Text)); }
};

// The whole file, read through the name mapping (names that are not UTF-8
// included); empty when it cannot be read.
QByteArray bytesOf(const QString& Path) {
    const int fd = platform::openFile(Path, platform::OpenOptions());
    if (fd < 0) return QByteArray();
    QByteArray all;
    char buffer[4096];
    for (std::int64_t n; (n = platform::readFull(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, qsizetype(n));
    platform::closeFile(fd);
    return all;
}

// The names of a table that the tree tables cannot write: blanks, umlauts,
// "#" and a byte that is not UTF-8.
QStringList awkwardNames() {
    return {QStringLiteral("with blank.txt"), QStringLiteral("ä-umlaut.txt"), QStringLiteral("hash#1.txt"),
            platform::decodeFileName(QByteArray("raw\xff"
                                                "byte.txt")),
            QStringLiteral("plain.txt")};
}

} // namespace

TEST_F(CopyPhaseRun, FiftyFilesInThreeLevelsArriveWholeAndASecondRunFindsNothingToDo) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    const QStringList names = awkwardNames();
    int n = 0;
    for (const QString& top : {QStringLiteral("A b"), QStringLiteral("C#")}) {
        for (const QString& mid : {QStringLiteral("x ä"), QStringLiteral("y")}) {
            for (int i = 0; i < 5 && n < 50; ++i) {
                const QString folder =
                    top + QLatin1Char('/') + mid + (i % 2 ? QStringLiteral("/deep") : QString());
                for (const QString& name : names) {
                    if (n >= 50) break;
                    Write(sdLeft, folder + QLatin1Char('/') + QString::number(i) + name,
                          QByteArray("content ") + QByteArray::number(n),
                          DefaultFixtureTime() + FileTime64(n) * 10000000);
                    ++n;
                }
            }
        }
    }
    ASSERT_EQ(n, 50);
    Run();
    EXPECT_TRUE(Built());
    EXPECT_EQ(ResultText(), QByteArray("50 kopiert"));
    EXPECT_EQ(StoredResult(), QByteArray("50 kopiert"));
    EXPECT_TRUE(run(QStringLiteral("diff"), {QStringLiteral("-r"), Left(), Right()}));
    // Every file with its time stamp (Describe lists content and time).
    const auto filesOnly = [](const QString& Tree) {
        QStringList files;
        for (const QString& line : Tree.split(QLatin1Char('\n')))
            if (!line.endsWith(QLatin1Char('/'))) files << line;
        return files;
    };
    EXPECT_EQ(filesOnly(Describe(sdRight)), filesOnly(Describe(sdLeft)));
    EXPECT_EQ(Host().Results->FilesAddedRight, 50);
    EXPECT_EQ(Host().Results->FilesWithErrors, 0);

    Run();
    EXPECT_EQ(StoredResult(), QByteArray("Es gab nichts zu tun."));
    EXPECT_EQ(filesOnly(Describe(sdRight)), filesOnly(Describe(sdLeft)));
}

TEST_F(CopyPhaseRun, ResultTexts) {
    struct Case {
        const char* What;
        std::function<void()> Setup;
        QByteArray Expected;
    };
    const std::vector<Case> cases = {
        {"all copied", [this] { Build(sdLeft, "a, b, c"); }, "3 kopiert"},
        {"copy-only count",
         [this] {
             Build(sdLeft, "f1, f2, f3, f4, f5, f6, f7, f8, f9");
             Profile().CopyOnlyCount = 5;
         },
         "Nur 5 kopiert von 9"},
        {"two sources gone before the copy",
         [this] {
             Build(sdLeft, "f1, f2, f3, f4, f5, f6, f7, f8, f9");
             BeforeCopyPhase = [this](HeadlessHost&) {
                 Remove(sdLeft, "f3");
                 Remove(sdLeft, "f7");
             };
         },
         "UNVOLLSTÄNDIG: 7 kopiert von 9"},
        // Unattended runs without a database leave conflicts out of the
        // list; an attended one keeps them.
        {"one conflict",
         [this] {
             Unattended = false;
             Profile().RightToLeft = true;
             Build(sdLeft, "a=left side, b=same");
             Build(sdRight, "a=right, b=same");
         },
         "0 kopiert, 1 Konflikt"},
        {"two conflicts",
         [this] {
             Unattended = false;
             Profile().RightToLeft = true;
             Build(sdLeft, "a=left side, b=left side, c");
             Build(sdRight, "a=right, b=right");
         },
         "1 kopiert, 2 Konflikte"},
        {"one deleted",
         [this] {
             Profile().ExactMirror = true;
             Profile().MayDeleteFiles = true;
             Build(sdLeft, "a");
             Build(sdRight, "a, gone");
         },
         "0 kopiert, 1 gelöscht"},
        {"nothing",
         [this] {
             Build(sdLeft, "a");
             Build(sdRight, "a");
         },
         "Es gab nichts zu tun."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Build(sdLeft, QString());
        Build(sdRight, QString());
        Profile().CopyOnlyCount = 0;
        Profile().RightToLeft = false;
        Profile().ExactMirror = false;
        Profile().MayDeleteFiles = false;
        BeforeCopyPhase = nullptr;
        Unattended = true;
        c.Setup();
        Run();
        EXPECT_EQ(StoredResult(), c.Expected);
    }
}

TEST_F(CopyPhaseRun, FailedFilesAreListedAndTheErrorLimitEndsTheLoop) {
    Build(sdLeft, "a1, a2, a3, a4, a5, a6");
    BeforeBuild = [](HeadlessHost& h) { h.ErrorLimitValue = 3; };
    BeforeCopyPhase = [this](HeadlessHost&) {
        for (const char* name : {"a1", "a2", "a3", "a4"})
            Remove(sdLeft, name);
    };
    Run();
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("(Zugriffs-)Fehler bei 4 Datei(en):")) << log.constData();
    EXPECT_TRUE(log.contains("Abbruch - zu viele Fehler"));
    EXPECT_TRUE(log.contains("/a4 (Datei oder Laufwerk/Gerät/Netzwerkverbindung existiert nicht mehr)"));
    EXPECT_TRUE(Host().TooManyErrors);
    // The loop ended with the fourth failure: nothing after it was copied.
    ExpectTree(sdRight, QString());
    EXPECT_EQ(StoredResult(), QByteArray("UNVOLLSTÄNDIG: 0 kopiert von 6"));
}

TEST_F(CopyPhaseRun, UnattendedRunRefusesWhatTheProfileDoesNotPermit) {
    // Exact mirror without the permission to delete, and a newer right file
    // that the mirror would replace without the permission to overwrite
    // newer files.
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = false;
    Profile().OverwriteNewer = false;
    Build(sdLeft, "keep=left @+0, old=older @-7200");
    Build(sdRight, "keep=left @+0, old=newer @+0, extra");
    Run();
    ExpectTree(sdRight, "keep=left @+0, old=newer @+0, extra");
    const QByteArray log = RunLogText();
    const QByteArray refusal = "(Erlaubnis fehlt im Profil auf dem Registerblatt \"Unbeaufsichtigt\")";
    EXPECT_TRUE(log.contains("/extra " + refusal)) << log.constData();
    EXPECT_TRUE(log.contains("/old " + refusal));
    EXPECT_TRUE(log.contains("Neuere Datei wird nicht überschrieben: "));
    EXPECT_TRUE(log.contains("(Zugriffs-)Fehler bei 2 Datei(en):"));
    // Refusals are no "nothing to do".
    EXPECT_EQ(StoredResult(), QByteArray("UNVOLLSTÄNDIG: 0 kopiert von 1"));
}

TEST_F(CopyPhaseRun, RefusedDeletionsAloneAreNoNothingToDo) {
    Profile().ExactMirror = true;
    Build(sdLeft, "a");
    Build(sdRight, "a, extra");
    Run();
    // The sides stay apart: the run is no success either.
    EXPECT_EQ(StoredResult(), QByteArray("UNVOLLSTÄNDIG: 0 kopiert"));
    ExpectTree(sdRight, "a, extra");
}

TEST_F(CopyPhaseRun, ExactMirrorDeletesRightOnlyFilesAndFoldersIntoTheTrash) {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(platform::forceDirectories(Root() + QStringLiteral("/xdg")));
    qputenv("XDG_DATA_HOME", platform::encodeFileName(Root() + QStringLiteral("/xdg")));
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Profile().UnattendedSpecialWarnings = false;
    Profile().RecycleDeleted = true;
    Build(sdLeft, "a, B/b");
    Build(sdRight, "a, B/b, extra=to the trash, Old/, Old/inner/");
    Run();
    if (xdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
    ExpectTree(sdRight, "a, B/b");
    EXPECT_EQ(readAll(Root() + QStringLiteral("/xdg/Trash/files/extra")), QByteArray("to the trash"));
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("LÖSCHEN R " + (Right() + "/extra").toUtf8())) << log.constData();
    EXPECT_TRUE(log.contains("Ordner zur Löschung vorgemerkt:" + (Right() + "/Old").toUtf8()));
    EXPECT_TRUE(log.contains("ORDNER LÖSCHEN " + (Right() + "/Old/inner").toUtf8()));
    EXPECT_TRUE(log.contains("ORDNER LÖSCHEN " + (Right() + "/Old").toUtf8()));
    EXPECT_EQ(Host().Results->FoldersRemovedRight, 2);
    EXPECT_TRUE(StoredResult().endsWith(", 1 gelöscht")) << StoredResult().constData();
}

TEST_F(CopyPhaseRun, AFailedMoveIntoTheTrashKeepsTheFile) {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(platform::forceDirectories(Root() + QStringLiteral("/xdg")));
    qputenv("XDG_DATA_HOME", platform::encodeFileName(Root() + QStringLiteral("/xdg")));
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Profile().RecycleDeleted = true;
    Build(sdLeft, "a");
    Build(sdRight, "a");
    // A file where the Trash should be: nothing can go there.
    writeAll(Root() + QStringLiteral("/xdg/Trash"), "no folder");
    const QString odd = platform::decodeFileName(QByteArray("odd\xfe"));
    Write(sdRight, odd, "kept");
    Run();
    if (xdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
    EXPECT_EQ(bytesOf(Right() + QLatin1Char('/') + odd), QByteArray("kept"));
    platform::deleteFile(Right() + QLatin1Char('/') + odd);
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Das Verschieben in den Papierkorb von  ")) << log.constData();
    EXPECT_TRUE(log.contains("* FEHLER 5, "));
    EXPECT_EQ(Host().Results->FilesDeletedRight, 0);
    EXPECT_EQ(StoredResult(), QByteArray("UNVOLLSTÄNDIG: 0 kopiert"));
}

TEST_F(CopyPhaseRun, TheFolderForDeletedFilesLosesNothing) {
    Profile().ExactMirror = true;
    Profile().MayDeleteFiles = true;
    Profile().MoveDeletedFiles = true;
    Profile().DeletedFilesFolderRight = Root() + QStringLiteral("/deleted");
    Build(sdLeft, "a");
    // A folder deleted earlier holds the name of the file deleted now, and
    // a file deleted earlier the name of a folder the next one needs: the
    // older items move aside to numbered names, and all are kept.
    Build(sdRight, "a, P=the only copy, Q/z=in a folder");
    ASSERT_TRUE(platform::forceDirectories(Root() + QStringLiteral("/deleted/P/inner")));
    writeAll(Root() + QStringLiteral("/deleted/Q"), "deleted earlier");
    Run();
    ExpectTree(sdRight, "a");
    EXPECT_EQ(bytesOf(Root() + QStringLiteral("/deleted/P")), QByteArray("the only copy"));
    EXPECT_TRUE(SysUtilsW::DirectoryExistsW(Root() + QStringLiteral("/deleted/P.$1$/inner")));
    EXPECT_EQ(bytesOf(Root() + QStringLiteral("/deleted/Q/z")), QByteArray("in a folder"));
    EXPECT_EQ(bytesOf(Root() + QStringLiteral("/deleted/Q.$1$")), QByteArray("deleted earlier"));
    EXPECT_EQ(StoredResult(), QByteArray("0 kopiert, 2 gelöscht")) << RunLogText().constData();
}

TEST_F(CopyPhaseRun, UnmarkedFoldersThatStayFullAreReportedFiveTimes) {
    // Move mode: each source folder is to go once it is empty, but a file
    // the masks leave out keeps all six full.
    Profile().MoveFilesMode = 1;
    Profile().ExcludeMasks = QStringLiteral("*.keep");
    QString table;
    for (int i = 1; i <= 6; ++i)
        table += QStringLiteral("F%1/move.txt, F%1/stay.keep, ").arg(i);
    Build(sdLeft, table);
    Run();
    EXPECT_EQ(Host().Results->FilesAddedRight, 6);
    EXPECT_EQ(Count("ORDNER LÖSCHEN "), 5) << RunLogText().constData();
    EXPECT_EQ(Count(" FEHLER "), 5);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(readAll(Left() + QStringLiteral("/F%1/stay.keep").arg(i)),
                  QStringLiteral("F%1/stay.keep").arg(i).toUtf8());
}

TEST_F(CopyPhaseRun, NamesThatWouldLeadOutsideTheBasesTouchNothing) {
    Build(sdLeft, "a");
    Write(sdLeft, "inside/victim", "left");
    const QString outside = Root() + QStringLiteral("/outside");
    writeAll(outside, "must stay");
    BeforeCopyPhase = [](HeadlessHost& h) {
        // Entries as a damaged record or a foreign listing could name them.
        const auto add = [&h](const char* Folder, const char* Name, TEntryAction Action) {
            auto e = std::make_unique<TFileListEntry>();
            e->LeftBase = h.FileList.front()->LeftBase;
            e->RightBase = h.FileList.front()->RightBase;
            SyncFileStuff::SetEntryFolder(*e, QString::fromLatin1(Folder));
            SyncFileStuff::SetEntryName(*e, QString::fromLatin1(Name));
            e->Lexists = e->Rexists = e->LeftPresent = e->RightPresent = true;
            e->Action = e->FirstAction = Action;
            e->Included = true;
            h.FileList.push_back(std::move(e));
        };
        add("/..", "outside", cmDelete);
        add("/inside/../..", "outside", cmDelete);
        add("", "../outside", cmDelete);
        add("", "..", cmLeftToRight);
        add("", "a/b", cmLeftToRight);
        h.MayDeleteFiles = true;
    };
    Run();
    EXPECT_EQ(readAll(outside), QByteArray("must stay"));
    EXPECT_EQ(readAll(Left() + QStringLiteral("/inside/victim")), QByteArray("left"));
    EXPECT_EQ(Host().Results->FilesWithErrors, 5);
    EXPECT_EQ(Count("(Fehler 123:"), 5) << RunLogText().constData();
}

TEST_F(CopyPhaseRun, EntriesTheUserLeftOutAreNotCarriedOut) {
    Build(sdLeft, "a, b");
    BeforeCopyPhase = [](HeadlessHost& h) {
        for (const auto& e : h.FileList)
            if (SyncFileStuff::GetEntryNameW(*e, false) == QLatin1String("b")) e->Included = false;
        h.PreviewStatistics.LeftToRightCount = 1;
    };
    Run();
    ExpectTree(sdRight, "a");
    EXPECT_EQ(StoredResult(), QByteArray("1 kopiert"));
}

TEST_F(CopyPhaseRun, AMovedFileMovesOnTheDestinationSide) {
    // The left file went from A to B; the right side follows by a rename
    // instead of a copy and a deletion. (An attended run keeps the right
    // folder A in its list.)
    Unattended = false;
    Build(sdLeft, "B/x=moved");
    Build(sdRight, "A/x=moved, A/other");
    BeforeCopyPhase = [](HeadlessHost& h) { MarkMove(h, QStringLiteral("/A/x"), QStringLiteral("/B/x")); };
    Run();
    ExpectTree(sdRight, "A/other, B/x=moved");
    ExpectTree(sdLeft, "B/x=moved");
    EXPECT_TRUE(RunLogText().contains("VERSCHIEBE " + (Right() + "/A/x").toUtf8() + "\r\n      nach " +
                                      (Right() + "/B").toUtf8()))
        << RunLogText().constData();
    EXPECT_EQ(StoredResult(), QByteArray("0 kopiert, 1 verschoben"));
}

TEST_F(CopyPhaseRun, AStopMidwayLeavesExactlyTheFilesItCountsCopied) {
    // Small files in several folders: copied ahead on other threads while
    // the loop goes on, which must never show a file the loop did not take.
    Build(sdLeft, QString());
    Build(sdRight, QString());
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 40; ++i)
            Write(sdLeft, QStringLiteral("f%1/n%2").arg(f).arg(i), QByteArray("content ") + QByteArray::number(i),
                  DefaultFixtureTime() + FileTime64(i) * 10000000);
    int started = 0;
    BeforeCopyPhase = [&](HeadlessHost& h) {
        h.OnFileStart = [&] {
            if (++started == 50) h.CancelRequest = 1;
        };
    };
    Run();
    QStringList right;
    for (const QString& line : Describe(sdRight).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.endsWith(QLatin1Char('/'))) right << line;
    const QStringList left = Describe(sdLeft).split(QLatin1Char('\n'));
    EXPECT_EQ(right.size(), Host().Results->FilesAddedRight);
    EXPECT_GE(right.size(), 49);
    EXPECT_LT(right.size(), 120);
    // Each one whole, with its time.
    for (const QString& line : right) EXPECT_TRUE(left.contains(line)) << qPrintable(line);
    EXPECT_FALSE(run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("find '%1' -name '.*' | grep -q .").arg(Right())}))
        << "no hidden temporary left";
}
