// The preview's work on single files before the run: deleting and renaming
// now, opening, the compare program, the base folders, stored versions and
// conflict reasons, on the trees of an attended run.
#include "app/TmxProfile.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "platform/Locations.h"
#include "profile/EntryFlags.h"
#include "profile/InternetProtocolSettings.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffNames.h"
#include "remote/SyncFTPTraverser.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/support/Privileges.h"
#include "tests/ui/main/preview/PreviewFileOpsSupport.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/KrLabel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace previewtest;

namespace {

class PreviewFileOps : public PreviewFileOpsFixture {
protected:
    TFileListEntry& entryOf(TFSyncStatus& W, int Row) {
        return *W.Profile->FileList[std::size_t(W.Profile->PreviewRows[std::size_t(Row)])];
    }
    QString sysText(int Code) { return QString::fromUtf8(Krutils::SysErrorText(Code, {}, {}, false)); }
};

// Both sides of a row go: the row says so in both date columns, the totals
// lose its copy once, and each file counts.
TEST_F(PreviewFileOps, DeletingBothSidesOfOneRow) {
    Build(sdLeft, QStringLiteral("a.txt=new left @+60, b.txt=b"));
    Build(sdRight, QStringLiteral("a.txt=old"));
    TPreviewStatistics before, after;
    QStringList cells;
    InPreview([&](TFSyncStatus& w) {
        const int row = RowOf(w, QStringLiteral("a.txt"));
        ASSERT_GT(row, 0);
        before = w.Profile->PreviewStatistics;
        Select(w, row, row);
        Backend.ChoiceAnswers.push_back({true, 0, false});
        w.DeleteNow(true, true);
        after = w.Profile->PreviewStatistics;
        windowstest::Screenshot(w, QStringLiteral("PreviewAfterDeletingBothSides"));
        for (int c = 2; c <= 6; ++c)
            cells << w.Cell(c, row);
        const TFileListEntry& e = entryOf(w, row);
        EXPECT_FALSE(e.Lexists || e.Rexists);
        EXPECT_EQ(e.Action, cmNot);
    });
    EXPECT_EQ(cells, QStringList({QStringLiteral("(gelöscht)"), QString(), QString(),
                                  QStringLiteral("(gelöscht)"), QString()}));
    EXPECT_EQ(before.LeftToRightCount, 2);
    EXPECT_EQ(after.LeftToRightCount, 1);
    EXPECT_EQ(after.ActionCount, before.ActionCount - 1);
    EXPECT_EQ(after.LeftToRightBytes, before.LeftToRightBytes - QByteArray("new left").size());
    EXPECT_FALSE(QFile::exists(Left() + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/a.txt")));
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/b.txt")));
    EXPECT_EQ(Backend.ChoicesShown, 1);
    EXPECT_EQ(Warnings, QStringList{QStringLiteral("2 Dateien wurden gelöscht.")});
}

// "Nein, überspringen." keeps a row; "Ja, alle markierten Dateien
// löschen." deletes it and the rest without asking again, each only where
// its file exists.
TEST_F(PreviewFileOps, DeleteAllMarkedAsksNoMore) {
    Build(sdLeft, QStringLiteral("f1, f2, f3, f4"));
    Build(sdRight, QString());
    InPreview([&](TFSyncStatus& w) {
        ASSERT_EQ(w.RowCount(), 5);
        Select(w, 1, 4);
        Backend.ChoiceAnswers.push_back({true, 1, false});
        Backend.ChoiceAnswers.push_back({true, 2, false});
        w.DeleteNow(true, true);
        EXPECT_NE(w.Cell(2, 1), QStringLiteral("(gelöscht)"));
        for (int row = 2; row <= 4; ++row) {
            EXPECT_EQ(w.Cell(2, row), QStringLiteral("(gelöscht)")) << row;
            EXPECT_EQ(w.Cell(5, row), QString()) << "nothing to delete on the right";
        }
    });
    EXPECT_EQ(Backend.ChoicesShown, 2);
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/f1")));
    for (const char* name : {"/f2", "/f3", "/f4"})
        EXPECT_FALSE(QFile::exists(Left() + QLatin1String(name))) << name;
    EXPECT_EQ(Warnings, QStringList{QStringLiteral("3 Dateien wurden gelöscht.")});
}

// The commands act on one range of rows, and only on rows the user selected:
// Ctrl+click selects its row alone instead of adding it (which the range
// would stretch over the rows between), and a selection with a gap, as an
// assistive tool may make, is acted on by no command at all.
TEST_F(PreviewFileOps, CommandsActOnlyOnTheSelectedRows) {
    Build(sdLeft, QStringLiteral("a.txt, b.txt, c.txt, d.txt, e.txt"));
    Build(sdRight, QString());
    QStringList marked, chosenRows, gapChoices;
    InPreview([&](TFSyncStatus& w) {
        ASSERT_EQ(w.RowCount(), 6);
        const auto click = [&w](const char* Name, Qt::KeyboardModifiers Mods) {
            const int row = RowOf(w, QString::fromLatin1(Name));
            ASSERT_GT(row, 0);
            const QRect cell = w.GridView->visualRect(w.Grid->index(row - 1, 1));
            QTest::mouseClick(w.GridView->viewport(), Qt::LeftButton, Mods, cell.center());
        };
        const auto selectedNames = [&w] {
            QStringList names;
            for (int row = 1; row < w.RowCount(); ++row)
                if (w.GridView->selectionModel()->isRowSelected(row - 1, {}))
                    names << w.Cell(1, row).trimmed();
            return names;
        };
        // Ctrl+D marks what is selected.
        click("a.txt", Qt::NoModifier);
        click("e.txt", Qt::ControlModifier);
        chosenRows = selectedNames();
        QTest::keyClick(w.GridView, Qt::Key_D, Qt::ControlModifier);
        for (int row = 1; row < w.RowCount(); ++row)
            if (entryOf(w, row).Action == cmDelete) marked << w.Cell(1, row).trimmed();
        // "Sofort löschen" -> "Nur links", all marked files.
        click("a.txt", Qt::NoModifier);
        click("e.txt", Qt::ControlModifier);
        w.PopupMenu1Popup();
        EXPECT_EQ(w.sbmnDeleteNow->title(), QStringLiteral("Sofort löschen: e.txt "));
        Backend.ChoiceAnswers.push_back({true, 2, false});
        w.DeleteNowLeft->trigger();
        // A gap between selected rows: no command acts.
        QItemSelectionModel* s = w.GridView->selectionModel();
        s->clearSelection();
        for (const char* name : {"a.txt", "c.txt"}) {
            const int row = RowOf(w, QString::fromLatin1(name));
            s->select(QItemSelection(w.Grid->index(row - 1, 0), w.Grid->index(row - 1, 6)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        const int shown = Backend.ChoicesShown;
        w.PopupMenu1Popup();
        EXPECT_FALSE(w.Delete1->isEnabled());
        EXPECT_FALSE(w.sbmnDeleteNow->menuAction()->isEnabled());
        QTest::keyClick(w.GridView, Qt::Key_D, Qt::ControlModifier);
        w.DeleteNowLeft->trigger();
        w.DeleteNow(true, true);
        EXPECT_EQ(Backend.ChoicesShown, shown);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            EXPECT_NE(entryOf(w, RowOf(w, QString::fromLatin1(name))).Action, cmDelete) << name;
    });
    EXPECT_EQ(chosenRows, QStringList{QStringLiteral("e.txt")});
    EXPECT_EQ(marked, QStringList{QStringLiteral("e.txt")});
    for (const char* name : {"/a.txt", "/b.txt", "/c.txt", "/d.txt"})
        EXPECT_TRUE(QFile::exists(Left() + QLatin1String(name))) << name;
    EXPECT_FALSE(QFile::exists(Left() + QStringLiteral("/e.txt")));
    EXPECT_EQ(Warnings, QStringList{QStringLiteral("Eine Datei wurde gelöscht.")});
}

// A file written after the list was made is not the file the user chose:
// deleting or renaming it at once leaves it as it is, and the message names
// it; its partner on the other side is handled.
TEST_F(PreviewFileOps, FilesChangedSinceTheListStay) {
    Build(sdLeft, QStringLiteral("a.txt=new left @+60, b.txt=new left @+60"));
    Build(sdRight, QStringLiteral("a.txt=old, b.txt=old"));
    const auto rewrite = [](const QString& Path) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("written after the list");
    };
    const QString head = QStringLiteral("\r\nSeit dem Erstellen der Dateiliste geändert, daher nicht ");
    QStringList rowA, rowB;
    InPreview([&](TFSyncStatus& w) {
        rewrite(Right() + QStringLiteral("/a.txt"));
        rewrite(Right() + QStringLiteral("/b.txt"));
        const int a = RowOf(w, QStringLiteral("a.txt"));
        Select(w, a, a);
        Backend.ChoiceAnswers.push_back({true, 0, false});
        w.DeleteNow(true, true);
        rowA << w.Cell(2, a) << w.Cell(5, a);
        const int b = RowOf(w, QStringLiteral("b.txt"));
        Select(w, b, b);
        AnswerPrompts({QStringLiteral("b2.txt")});
        w.RenameNow(true, true);
        rowB << w.Cell(1, b).trimmed() << w.Cell(2, b) << w.Cell(5, b);
    });
    EXPECT_EQ(Warnings,
              QStringList({QStringLiteral("Eine Datei wurde gelöscht.") + head +
                               QStringLiteral("gelöscht:\r\n") + Right() + QStringLiteral("/a.txt"),
                           QStringLiteral("Eine Datei wurde umbenannt.") + head +
                               QStringLiteral("umbenannt:\r\n") + Right() + QStringLiteral("/b.txt")}));
    EXPECT_FALSE(QFile::exists(Left() + QStringLiteral("/a.txt")));
    for (const char* name : {"/a.txt", "/b.txt"}) {
        QFile f(Right() + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.readAll(), QByteArray("written after the list")) << name;
    }
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/b2.txt")));
    EXPECT_FALSE(QFile::exists(Right() + QStringLiteral("/b2.txt")));
    ASSERT_EQ(rowA.size(), 2);
    EXPECT_EQ(rowA.at(0), QStringLiteral("(gelöscht)"));
    EXPECT_NE(rowA.at(1), QStringLiteral("(gelöscht)"));
    // The right file keeps the old name: the row now describes it alone.
    EXPECT_EQ(rowB, QStringList({QStringLiteral("b.txt"), QStringLiteral("(umbenannt)"), rowB.value(2)}));
    EXPECT_NE(rowB.value(2), QStringLiteral("(umbenannt)"));
}

// A folder swapped for a link after the scan: renaming a file of it reaches
// nothing outside the bases, even a file that looks exactly like the listed
// one.
TEST_F(PreviewFileOps, RenameDoesNotFollowAFolderSwappedForALink) {
    Build(sdLeft, QStringLiteral("sub/x.txt=L @+60"));
    Build(sdRight, QStringLiteral("sub/x.txt=R"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString lure = outside.path() + QStringLiteral("/x.txt");
    ASSERT_TRUE(QFile::copy(Left() + QStringLiteral("/sub/x.txt"), lure));
    {
        QFile f(lure);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QFileInfo(Left() + QStringLiteral("/sub/x.txt")).lastModified(),
                                  QFileDevice::FileModificationTime));
    }
    InPreview([&](TFSyncStatus& w) {
        ASSERT_TRUE(QFile::rename(Left() + QStringLiteral("/sub"), Left() + QStringLiteral("/sub.old")));
        ASSERT_TRUE(QFile::link(outside.path(), Left() + QStringLiteral("/sub")));
        const int row = RowOf(w, QStringLiteral("x.txt"));
        ASSERT_GT(row, 0);
        Select(w, row, row);
        AnswerPrompts({QStringLiteral("y.txt")});
        w.RenameNow(true, false);
        EXPECT_NE(w.Cell(2, row), QStringLiteral("(umbenannt)"));
    });
    EXPECT_TRUE(QFile::exists(lure));
    EXPECT_FALSE(QFile::exists(outside.path() + QStringLiteral("/y.txt")));
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/sub.old/x.txt")));
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings.first().startsWith(QStringLiteral("0 Dateien wurden umbenannt.\r\n")))
        << Warnings.first().toStdString();
}

// Renames never replace and take one plain name; what they do to the row
// depends on the sides renamed.
TEST_F(PreviewFileOps, RenameNow) {
    Build(sdLeft, QStringLiteral("one=L @+60, two=L @+60, same=L @+60, bad=L @+60, taken=T @+60, x=x @+60"));
    Build(sdRight, QStringLiteral("one=R, two=R, same=R, bad=R"));
    struct Case {
        const char* Row;
        bool Left, Right;
        QString Answer;
        QString Message;
    };
    const QString none = QStringLiteral("0 Dateien wurden umbenannt.\r\n");
    const std::vector<Case> cases = {
        {"one", true, false, QStringLiteral("one-new"), QStringLiteral("Eine Datei wurde umbenannt.")},
        {"two", true, true, QStringLiteral("two-new"), QStringLiteral("2 Dateien wurden umbenannt.")},
        {"same", true, true, QStringLiteral("same"), none},
        {"bad", true, true, QStringLiteral("a/b"), none + sysText(123)},
        {"bad", true, true, QStringLiteral("."), none + sysText(123)},
        {"bad", true, true, QStringLiteral(".."), none + sysText(123)},
        {"bad", true, false, QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), none + sysText(123)},
        {"x", true, false, QStringLiteral("taken"), none + sysText(183)},
    };
    InPreview([&](TFSyncStatus& w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Row) + " -> " + c.Answer.toStdString());
            const int row = RowOf(w, QString::fromLatin1(c.Row));
            ASSERT_GT(row, 0);
            Select(w, row, row);
            Warnings.clear();
            Prompts.clear();
            AnswerPrompts({c.Answer});
            w.RenameNow(c.Left, c.Right);
            // The system's text may add the cause's own words.
            ASSERT_EQ(Warnings.size(), 1);
            EXPECT_TRUE(Warnings.first().startsWith(c.Message)) << Warnings.first().toStdString();
            if (c.Answer == QLatin1String(c.Row)) {
                EXPECT_EQ(Warnings.first(), none);
            }
            ASSERT_EQ(Prompts.size(), 1);
            EXPECT_EQ(Prompts.first(),
                      QStringLiteral("Bitte geben Sie den neuen Namen ein für ") +
                          QString::fromLatin1(c.Row) + QStringLiteral(" auf ") +
                          (c.Right ? QStringLiteral("beide Seiten") : QStringLiteral("der linken Seite")));
        }
        // The left file alone: the row keeps only the right file, with no
        // action.
        const int one = RowOf(w, QStringLiteral("one"));
        EXPECT_EQ(w.Cell(2, one), QStringLiteral("(umbenannt)"));
        EXPECT_EQ(w.Cell(4, one), QString());
        EXPECT_EQ(entryOf(w, one).Action, cmNot);
        EXPECT_FALSE(entryOf(w, one).Lexists);
        // Both: the row and the entry carry the new name.
        const int two = RowOf(w, QStringLiteral("two-new"));
        ASSERT_GT(two, 0);
        EXPECT_EQ(SyncFileStuff::GetEntryNameW(entryOf(w, two), false), QStringLiteral("two-new"));
        EXPECT_EQ(entryOf(w, two).Action, cmLeftToRight);
    });
    for (const auto& [path, content] :
         std::vector<std::pair<QString, QByteArray>>{{Left() + "/one-new", "L"},
                                                     {Right() + "/one", "R"},
                                                     {Left() + "/two-new", "L"},
                                                     {Right() + "/two-new", "R"},
                                                     {Left() + "/bad", "L"},
                                                     {Right() + "/bad", "R"},
                                                     {Left() + "/taken", "T"},
                                                     {Left() + "/x", "x"}}) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(f.readAll(), content) << path.toStdString();
    }
}

// Several rows are opened only after a question whose default is No; each
// file goes to the desktop's opener as one argument.
TEST_F(PreviewFileOps, OpeningAsksFirstAndPassesEachPathWhole) {
    const QString name = QStringLiteral("a b \"c\" $(touch x).txt");
    Build(sdLeft, QStringLiteral("f1, f2"));
    Write(sdLeft, name, "x", testsupport::DefaultFixtureTime());
    Build(sdRight, QString());
    const QString out = Stubs.path() + QStringLiteral("/opened");
    MakeRecorder(QStringLiteral("xdg-open"), out);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(Stubs.path()) + ':' + path);
    QStringList lines;
    InPreview([&](TFSyncStatus& w) {
        ASSERT_EQ(w.RowCount(), 4);
        Select(w, 1, 3);
        w.OpenFiles(true, false);
        EXPECT_FALSE(QFile::exists(out)) << "No, the default, opens nothing";
        const int row = RowOf(w, name);
        ASSERT_GT(row, 0);
        Select(w, row, row);
        w.OpenFiles(true, false);
        lines = WaitForLines(out);
    });
    qputenv("PATH", path);
    ASSERT_GE(Backend.Boxes.size(), 1u);
    EXPECT_EQ(Backend.Boxes.front().Text, QStringLiteral("Öffnen: 3 Datei(en)?"));
    EXPECT_FALSE(Backend.Boxes.front().DefaultYes);
    EXPECT_EQ(Backend.Boxes.size(), 1u) << "one row opens without asking";
    EXPECT_EQ(lines, QStringList({QStringLiteral("1"), Left() + u'/' + name}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

// The compare program gets the two files as two arguments, whatever their
// names hold; without one the user is told where to set it.
TEST_F(PreviewFileOps, CompareHandsThePairToTheProgram) {
    const QString name = QStringLiteral("a b \"c\" $(touch x).txt");
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, name, "left", testsupport::DefaultFixtureTime() + 600000000LL);
    Write(sdRight, name, "right", testsupport::DefaultFixtureTime());
    const QString out = Stubs.path() + QStringLiteral("/compared");
    const QString stub = MakeRecorder(QStringLiteral("diff tool"), out);
    QStringList lines;
    InPreview([&](TFSyncStatus& w) {
        Select(w, 1, 1);
        w.CompareFiles();
        EXPECT_EQ(Warnings,
                  QStringList{QStringLiteral("Bitte geben Sie den Pfad zur Dateivergleichs-Software "
                                             "auf dem Registerblatt Optionen an.")});
        SetDiffTool(u'"' + stub + u'"');
        w.CompareFiles();
        lines = WaitForLines(out);
    });
    EXPECT_EQ(lines, QStringList({QStringLiteral("2"), Left() + u'/' + name, Right() + u'/' + name}));
    EXPECT_TRUE(Backend.Boxes.empty()) << "a local pair leaves nothing to clean up";
}

// A blank answer keeps the left base and still asks for the right; every
// entry takes the new right base and is read again before the run acts.
TEST_F(PreviewFileOps, EditPathsChangesTheBasesOfEveryEntry) {
    Build(sdLeft, QStringLiteral("A/a1, b"));
    Build(sdRight, QString());
    const QString other = Root() + QStringLiteral("/other");
    QString leftPath, rightPath, shownRight;
    std::vector<std::pair<QString, std::uint32_t>> entries;
    InPreview([&](TFSyncStatus& w) {
        AnswerPrompts({QStringLiteral("   "), other});
        w.EditPaths();
        leftPath = w.Profile->LeftPath;
        rightPath = w.Profile->RightPath;
        shownRight = w.lbRightBaseFolder->text();
        for (const auto& e : w.Profile->FileList)
            entries.emplace_back(SyncFileStuff::GetEntryLeftBase(*e) + u'|' +
                                     SyncFileStuff::GetEntryRightBase(*e),
                                 e->Flags2 & 0x10000040u);
    });
    EXPECT_EQ(Prompts, QStringList({QStringLiteral("Hier können Sie den linken Pfad ändern:"),
                                    QStringLiteral("Hier können Sie den rechten Pfad ändern:")}));
    ASSERT_EQ(Presets.size(), 2);
    EXPECT_TRUE(Presets.at(0).startsWith(Left())) << Presets.at(0).toStdString();
    EXPECT_TRUE(leftPath.startsWith(Left()));
    EXPECT_EQ(rightPath, other);
    EXPECT_EQ(shownRight, other);
    ASSERT_FALSE(entries.empty());
    for (const auto& [bases, flags] : entries) {
        EXPECT_TRUE(bases.startsWith(Left()) && bases.endsWith(u'|' + other)) << bases.toStdString();
        EXPECT_EQ(flags, 0x10000040u);
    }
}

// The reason of a conflict, "Unknown reason." once a copy command cleared
// it, and "No conflict." for any other row.
TEST_F(PreviewFileOps, WhyConflict) {
    Build(sdLeft, QStringLiteral("a @+60, b @+60"));
    Build(sdRight, QString());
    InPreview([&](TFSyncStatus& w) {
        TFileListEntry& a = entryOf(w, 1);
        a.Action = cmConflict;
        a.InfoText = SysUtilsW::PackWide(QStringLiteral("Beide Seiten geändert"));
        Select(w, 1, 1);
        w.WhyConflict();
        a.InfoText.clear();
        w.WhyConflict();
        Select(w, 2, 2);
        w.WhyConflict();
        Select(w, 1, 2);
        w.WhyConflict();
    });
    EXPECT_EQ(Warnings, QStringList({QStringLiteral("Beide Seiten geändert"),
                                     QStringLiteral("Unknown reason."), QStringLiteral("No conflict.")}))
        << "several rows have no reason";
}

} // namespace

namespace {

// A right side on a real FTP server: its file is fetched into the private
// temporary folder under its own name ("$" added while the name is taken),
// the preview waits for the compare program, then offers to delete the
// copy; renaming and opening refuse the server side.
TEST_F(PreviewFileOps, CompareFetchesTheServerFileFirst) {
    REQUIRE_ROOT();
    ftptest::TVsftpd server;
    QString error;
    ASSERT_TRUE(server.Start(false, error)) << error.toStdString();
    const QString name = QStringLiteral("cmp-%1.txt").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(server.Root + QStringLiteral("/cmp")));
    {
        QFile f(server.Root + QStringLiteral("/cmp/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("right");
        f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime);
    }
    QFile::setPermissions(server.Root + QStringLiteral("/cmp/") + name,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, name, "left");
    TInternetProtocolSettings s;
    s.Protocol = TInternetProtocolSettings::FtpLibrary1;
    s.Port = server.Port;
    s.Passive = true;
    Profile().RightPath =
        QStringLiteral("ftp://%1:%2@127.0.0.1/cmp").arg(server.Account, server.AccountPassword);
    Profile().RightProtocol = s;
    // Two-way: the pair shows whichever side the server's listing makes
    // the newer.
    Profile().RightToLeft = true;

    const QString temp = platform::privateTempDir();
    ASSERT_FALSE(temp.isEmpty());
    const QString taken = temp + u'/' + name, copy = taken + u'$';
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
    }
    QFile::remove(copy);
    const QString out = Stubs.path() + QStringLiteral("/compared");
    const QString stub =
        MakeRecorder(QStringLiteral("diff"), out, QStringLiteral("cat \"$2\" > '%1.right'").arg(out));
    SetDiffTool(u'"' + stub + u'"');
    QStringList lines, renameWarnings;
    bool serverAfterEdit = true, localAfterEdit = false;
    InPreview([&](TFSyncStatus& w) {
        const int row = RowOf(w, name);
        ASSERT_GT(row, 0);
        Select(w, row, row);
        w.CompareFiles();
        lines = WaitForLines(out);
        AnswerPrompts({QStringLiteral("renamed.txt")});
        Warnings.clear();
        w.RenameNow(false, true);
        w.OpenFiles(false, true);
        renameWarnings = Warnings;
        // A server side turned into a folder gets a folder's traverser.
        AnswerPrompts({QString(""), Right()});
        w.EditPaths();
        serverAfterEdit =
            dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(w.Profile->RightTraverser.get());
        localAfterEdit = w.Profile->RightTraverser != nullptr;
    });
    EXPECT_FALSE(serverAfterEdit);
    EXPECT_TRUE(localAfterEdit);
    EXPECT_EQ(lines, QStringList({QStringLiteral("2"), Left() + u'/' + name, copy}));
    QFile right(out + QStringLiteral(".right"));
    ASSERT_TRUE(right.open(QIODevice::ReadOnly));
    EXPECT_EQ(right.readAll(), QByteArray("right"));
    ASSERT_FALSE(Backend.Boxes.empty());
    EXPECT_EQ(Backend.Boxes.front().Text, QStringLiteral("Heruntergeladene Datei löschen ") + copy + u'?');
    EXPECT_TRUE(Backend.Boxes.front().DefaultYes);
    EXPECT_FALSE(QFile::exists(copy)) << "Yes, the default, deletes the copy";
    QFile other(taken);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
    other.remove();
    const QString refused =
        QStringLiteral("Diese Funktion ist nicht möglich bei Dateien auf FTP- und ähnlichen Servern");
    EXPECT_EQ(renameWarnings,
              QStringList({refused, QStringLiteral("0 Dateien wurden umbenannt.\r\n"), refused}));
    EXPECT_TRUE(QFile::exists(server.Root + QStringLiteral("/cmp/") + name));
}

} // namespace

namespace {

// The stored versions of a right file, the last first; choosing one shows
// its time in the row and makes it the entry's right time, for exactly one
// selected row.
TEST_F(PreviewFileOps, AlternateVersionsOfTheRightFile) {
    Build(sdLeft, QStringLiteral("a.txt=new @+60, b.txt=new @+60"));
    Build(sdRight, QStringLiteral("a.txt=old, b.txt=old"));
    const QStringList versions = {QStringLiteral("a.d20210102-t030405.txt"),
                                  QStringLiteral("a.d20200102-t030405.txt")};
    QStringList captions;
    QList<int> tags;
    FileTime64 chosen = 0, untouched = 0;
    QString shown, name;
    InPreview([&](TFSyncStatus& w) {
        const int row = RowOf(w, QStringLiteral("a.txt"));
        ASSERT_GT(row, 0);
        TFileListEntry& e = entryOf(w, row);
        e.AltNames = std::make_unique<QStringList>(versions);
        QMenu menu;
        w.AddAlternateItems(menu, e);
        for (QAction* a : menu.actions()) {
            captions << a->text();
            tags << a->data().toInt();
        }
        // Several rows: nothing is chosen.
        Select(w, 1, 2);
        menu.actions().at(0)->trigger();
        untouched = e.TimeRight;
        Select(w, row, row);
        menu.actions().at(0)->trigger();
        chosen = e.TimeRight;
        shown = w.Cell(5, row);
        name = SyncFileStuff::GetEntryNameW(e, false);
    });
    // Sorted: 2020 first, 2021 second; the menu lists the last first.
    ASSERT_EQ(captions.size(), 2);
    bool matches = false;
    EXPECT_EQ(captions.at(0),
              SyncFileStuff::DescribeDestinationName(versions.at(0), 0, 0, true, true, matches));
    EXPECT_TRUE(captions.at(0).startsWith(QStringLiteral("a.txt - ")));
    EXPECT_EQ(tags, QList<int>({2, 1}));
    FileTime64 expected = 0;
    SyncFileStuff::DecodeDestinationFileNameAndTime(versions.at(0), expected, true, true);
    ASSERT_NE(expected, 0);
    EXPECT_NE(untouched, expected);
    EXPECT_EQ(chosen, expected);
    QString text;
    Krutils::FileTimeToText(expected, true, false, text);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(name, QStringLiteral("a.txt")) << "the entry keeps its name";
}

} // namespace
