/*
 * Drives the file selection dialog as a user would and checks the selection text it gives back.
 * The fixture builds a left and a right folder below separate bases; run() registers the clicks,
 * calls Go, and returns the selection Go has changed. "*" stands for all files, "-" for none, and
 * otherwise names are joined with "|". Go finds the counterpart folder by exchanging one base for
 * the other, and names and bases compare as the file system of the side does, which the last test
 * varies through a made-up mount table.
 */
#include "platform/Volumes.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/AdvSelectFiles.h"
#include "ui/widgets/FileExplorerW.h"
#include "ui/widgets/KrButton.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using modalanswers::WhenModalShows;

// Creates an empty file; the dialog's tests look at names and sides, not at contents.
void makeFile(const QString& path) {
    const int fd = ::open(path.toUtf8().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

QStringList captions(TFAdvSelectFiles& dlg) {
    QStringList out;
    for (const auto& it : dlg.lvFiles->Model().items())
        out << it.caption;
    return out;
}

// Gives captions in list order, with the side in front, so a file found on both sides appears once
// as "[LR]".
QStringList ticked(TFAdvSelectFiles& dlg) {
    QStringList out;
    for (const auto& it : dlg.lvFiles->Model().items())
        if (it.checked) out << it.caption;
    return out;
}

// The folders the list shows ("" for none), without the list's closing "/".
QString shownFolder(TFAdvSelectFiles& dlg, bool second) {
    const auto& m = dlg.lvFiles->Model();
    // Validity is asked before the path is read, so a side that is not shown counts as empty
    // whatever path the model still holds.
    if (!(second ? m.directory2Valid() : m.directoryValid())) return {};
    QString d = second ? m.directory2() : m.directory();
    if (d.endsWith('/')) d.chop(1);
    return d;
}

// Clicks the check box of the item with that caption, as a user would.
void clickCheckBox(TFAdvSelectFiles& dlg, const QString& caption) {
    TMFileExplorerW& list = *dlg.lvFiles;
    const int row = int(captions(dlg).indexOf(caption));
    ASSERT_GE(row, 0) << caption.toStdString();
    const QModelIndex idx = list.model()->index(row, 0);
    // Scrolled into view before measuring, since a click outside the viewport would miss the row.
    list.scrollTo(idx);
    QStyleOptionViewItem opt;
    opt.initFrom(&list);
    opt.rect = list.visualRect(idx);
    // The style reserves room for a check box only when this feature is set; without it the
    // rectangle would hold no box to aim at.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &list);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
}

// Left {a.txt, b.txt, File.txt}, right {b.txt, c.txt, file.txt}, one level
// below each base.
class SelectFilesDialog : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString leftBase, rightBase, left, right;
    TSelectFilesProfile profile;
    void SetUp() override {
        leftBase = tmp.path() + "/Quelle";
        rightBase = tmp.path() + "/Ziel";
        left = leftBase + "/Docs";
        right = rightBase + "/Docs";
        // The bases come before the folders inside them because mkdir creates a single level.
        for (const QString& d : {leftBase, rightBase, left, right})
            ASSERT_EQ(::mkdir(d.toUtf8().constData(), 0755), 0);
        // File.txt here and file.txt on the right differ by case alone, which the test of file
        // systems relies on.
        for (const char* n : {"a.txt", "b.txt", "File.txt"})
            makeFile(left + "/" + n);
        for (const char* n : {"b.txt", "c.txt", "file.txt"})
            makeFile(right + "/" + n);
    }
    // The mount table's path is a setting of the whole program, so it is reset even after tests
    // that never changed it; otherwise a later test would read a file already deleted with its
    // temporary folder.
    void TearDown() override { platform::setMountInfoFile(QString()); }

    // Pretends that the temporary folder is a mount of the given type.
    void mountTmpAs(const char* fsType) {
        QFile f(tmp.path() + "/mountinfo");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("20 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        // The second entry makes the temporary folder a mount of its own below the root, so that
        // paths inside it get fsType while the rest stays ext4.
        f.write(QByteArray("30 20 8:17 / ") + tmp.path().toUtf8() + " rw - " + fsType + " /dev/sdb1 rw\n");
        // Closed before it is announced, so that the text is on disk when the table is read.
        f.close();
        platform::setMountInfoFile(f.fileName());
    }

    // Runs Go with Act answering the dialog; returns the selection.
    QString run(const QString& folder, QString selection, bool isLeft,
                const std::function<void(TFAdvSelectFiles&)>& act, TFAdvSelectFiles* keep = nullptr) {
        // The selection is a copy that Go changes in place. A dialog passed as keep is used again
        // across calls; otherwise a new one lives for this call alone.
        TFAdvSelectFiles local;
        TFAdvSelectFiles& dlg = keep ? *keep : local;
        // Both placement settings are off so that no stored window position affects a test or is
        // left behind by one.
        dlg.RestorePlacement = false;
        dlg.SavePlacementOnHide = false;
        // Registered before Go, which does not return until the dialog is closed. For that reason
        // act has to end with a click that closes it, OK or Cancel.
        WhenModalShows([&](QWidget&) { act(dlg); });
        dlg.Go(folder, leftBase, rightBase, selection, profile, isLeft, false);
        return selection;
    }
};

TEST_F(SelectFilesDialog, CaptionsButtonsAndTheirAnswers) {
    TFAdvSelectFiles dlg;
    struct Case {
        const char* button; // clicked before OK; empty for none
        QString start;      // selection handed in
        QString expected;
    };
    // The buttons replace the earlier ticks and do not add to them: starting from a.txt and c.txt,
    // the button for files on both sides leaves b.txt alone. Ticking everything gives "*", not a
    // list of names.
    const Case cases[] = {
        {"", "a.txt|c.txt", "a.txt|c.txt"},
        {"Alle", "-", "*"},
        {"Keine", "*", "-"},
        {"Keine", "a.txt|b.txt", "-"},
        {"Dateien auf beiden Seiten", "a.txt|c.txt", "b.txt"},
        {"Abbrechen", "a.txt", "a.txt"}, // cancel keeps what was handed in
    };
    // The captions and the list are the same in each round, so they are checked and pictured in
    // the first one only.
    bool checkedLook = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QString got = run(
            left, c.start, true,
            [&](TFAdvSelectFiles& d) {
                if (!checkedLook) {
                    checkedLook = true;
                    EXPECT_EQ(d.windowTitle(), "Dateiauswahl für " + left);
                    QStringList names;
                    for (TKrButton* b : {d.btAll, d.btNone, d.btMatching, d.btRefresh, d.btOK, d.btCancel}) {
                        names << b->text();
                        // The accessible name is the caption in plain form, without the marker for
                        // the shortcut key.
                        EXPECT_EQ(b->accessibleName(), TKrButton::PlainCaption(b->text()));
                    }
                    EXPECT_EQ(names, QStringList({"&Alle", "&Keine", "&Dateien auf beiden Seiten",
                                                  "Ak&tualisieren", "&OK", "Ab&brechen"}));
                    EXPECT_FALSE(d.lvFiles->accessibleName().isEmpty());
                    EXPECT_EQ(captions(d), QStringList({"[L  ] a.txt", "[LR] b.txt", "[ R] c.txt",
                                                        "[L  ] File.txt", "[ R] file.txt"}));
                    windowstest::Screenshot(d, "SelectFilesDialog");
                }
                if (*c.button) {
                    auto* b = modalanswers::Control<QPushButton>(d, c.button);
                    ASSERT_NE(b, nullptr);
                    QTest::mouseClick(b, Qt::LeftButton);
                }
                // Cancel has already closed the dialog, so OK is clicked only while it is still
                // open.
                if (d.isVisible()) QTest::mouseClick(d.btOK, Qt::LeftButton);
            },
            &dlg);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SelectFilesDialog, TicksByClickAndKeepsThemOnRefresh) {
    const QString got = run(left, "a.txt", true, [&](TFAdvSelectFiles& d) {
        clickCheckBox(d, "[ R] c.txt");
        EXPECT_EQ(ticked(d), QStringList({"[L  ] a.txt", "[ R] c.txt"}));
        // a.txt goes, b.txt is now on the left only; both ticks that still
        // name a file survive the refresh, the vanished one does not return.
        clickCheckBox(d, "[LR] b.txt");
        ASSERT_EQ(::unlink((left + "/a.txt").toUtf8().constData()), 0);
        ASSERT_EQ(::unlink((right + "/b.txt").toUtf8().constData()), 0);
        makeFile(left + "/neu.txt");
        QTest::mouseClick(d.btRefresh, Qt::LeftButton);
        // The tick follows the name and not the caption: b.txt was ticked as "[LR]" and is now "[L
        // ]". The new file neu.txt comes in without a tick.
        EXPECT_EQ(ticked(d), QStringList({"[L  ] b.txt", "[ R] c.txt"}));
        QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    // The result carries bare names without their sides.
    EXPECT_EQ(got, "b.txt|c.txt");
}

TEST_F(SelectFilesDialog, FoldersOfEitherSideAndOutsideTheBase) {
    struct Case {
        QString folder;
        bool isLeft;
        QString directory, directory2;
    };
    const QString elsewhere = tmp.path() + "/Quelle2";
    ASSERT_EQ(::mkdir(elsewhere.toUtf8().constData(), 0755), 0);
    // The flag isLeft says which base the folder is measured against. For the right folder the
    // left one is worked out from it: Ziel/Docs gives Quelle/Docs. A folder outside its base is
    // shown alone in the first place, and a closing slash makes no difference.
    const Case cases[] = {
        {left, true, left, right},
        {left + "/", true, left, right},
        {right, false, left, right},
        {right + "/", false, left, right}, // the left side's names always carry "L"
        {leftBase, true, leftBase, rightBase},
        {elsewhere, true, elsewhere, ""}, // shares the prefix, yet lies outside
        {left, false, left, ""},          // not below the right base
    };
    // One dialog for all, as the program keeps one: no folder of an earlier
    // call may linger.
    TFAdvSelectFiles dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        run(
            c.folder, "", c.isLeft,
            [&](TFAdvSelectFiles& d) {
                EXPECT_EQ(shownFolder(d, false), c.directory);
                EXPECT_EQ(shownFolder(d, true), c.directory2);
                QTest::mouseClick(d.btCancel, Qt::LeftButton);
            },
            &dlg);
    }
}

TEST_F(SelectFilesDialog, EmptyFolderAndProfileMasksGiveAll) {
    const QString empty = leftBase + "/Leer";
    ASSERT_EQ(::mkdir(empty.toUtf8().constData(), 0755), 0);
    // With no files to tick, OK turns even "-" into "*".
    EXPECT_EQ(run(empty, "-", true, [](TFAdvSelectFiles& d) { QTest::mouseClick(d.btOK, Qt::LeftButton); }),
              "*");

    // The mask hides c.txt and bild.png from the list. Ticking the four names that remain still
    // gives "*", so "all" means all files the profile lets through.
    profile.MatchesFileMasks = [](const QString& name) { return name.endsWith(".txt") && name != "c.txt"; };
    makeFile(left + "/bild.png");
    const QString got = run(left, "", true, [](TFAdvSelectFiles& d) {
        EXPECT_EQ(captions(d), QStringList({"[L  ] a.txt", "[LR] b.txt", "[L  ] File.txt", "[ R] file.txt"}));
        QTest::mouseClick(d.btAll, Qt::LeftButton);
        QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    EXPECT_EQ(got, "*");
}

// Names and base prefixes compare exactly on a Linux file system and ignore
// case only where the side's file system does.
TEST_F(SelectFilesDialog, CaseFollowsTheSidesFileSystem) {
    struct Case {
        const char* fsType;
        QString selection, folder;
        QStringList ticked;
        QString directory2;
    };
    // On ext4 "File.txt" ticks the left file alone and "FILE.TXT|B.txt" nothing; on vfat
    // "File.txt" ticks both spellings and "B.TXT" finds b.txt. The same goes for the base:
    // "quelle/Docs" lies below Quelle on vfat and so has a counterpart, while on ext4 it has none.
    const Case cases[] = {
        {"ext4", "File.txt", left, {"[L  ] File.txt"}, right},
        {"ext4", "FILE.TXT|B.txt", left, {}, right},
        {"ext4", "a.txt", tmp.path() + "/quelle/Docs", {}, ""},
        {"vfat", "File.txt", left, {"[L  ] File.txt", "[ R] file.txt"}, right},
        {"vfat", "B.TXT", left, {"[LR] b.txt"}, right},
        // Only the counterpart is asked of the mixed-case folder: the real
        // file system below the pretended mount does not ignore case.
        {"vfat", "a.txt", tmp.path() + "/quelle/Docs", {}, rightBase + "/Docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fsType) + " " + c.selection.toStdString() + " " + c.folder.toStdString());
        // The table is written anew in each round, before Go looks up the file system of the two
        // sides.
        mountTmpAs(c.fsType);
        run(c.folder, c.selection, true, [&](TFAdvSelectFiles& d) {
            EXPECT_EQ(shownFolder(d, true), c.directory2);
            EXPECT_EQ(ticked(d), c.ticked);
            QTest::mouseClick(d.btCancel, Qt::LeftButton);
        });
    }
}

} // namespace
