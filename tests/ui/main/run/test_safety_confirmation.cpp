// The special safety confirmation: its layout for the sides that delete,
// its countdown (ticked by the test), its answers, and attended runs on
// the two-sided fixture answered in the real dialog.
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "tests/ui/main/run/RunProgressSupport.h"
#include "ui/main/SafetyConfirmations.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace runprogress;
using namespace testsupport;

namespace {

// Tests the dialog both on its own, fed with the fixed German texts of content(), and as a profile
// run opens it. content() fills both columns whatever its flags say, so ShowLeft and ShowRight
// alone decide what the layout test sees. A modal dialog blocks its caller, so those tests first
// register a callback with WhenModalShows, then make the blocking call, and check the outcome once
// it returns. The answer numbers are shared: the countdown must end with the same 5 that the
// button for running without deletions gives.
tSyncProfileRun::TSafetyDialogContent content(bool ShowLeft, bool ShowRight) {
    tSyncProfileRun::TSafetyDialogContent c;
    c.ProfileLabel = QStringLiteral("Profil: Docs");
    c.LeftSideLabel = QStringLiteral("LINKE SEITE: /home/anna/Dokumente");
    c.RightSideLabel = QStringLiteral("RECHTE SEITE: /media/sicherung/Dokumente");
    c.LeftFilesLabel = QStringLiteral("Zu löschende Dateien: 40 von 50 (80.00%)");
    c.RightFilesLabel = QStringLiteral("Zu löschende Dateien: 3 von 20 (15.00%)");
    c.LeftFoldersLabel = QStringLiteral("Ordner, bei denen ein hoher Anteil Dateien gelöscht wird: 2");
    c.RightFoldersLabel = QStringLiteral("Ordner, bei denen ein hoher Anteil Dateien gelöscht wird: 0");
    c.LeftFiles = QStringList{QStringLiteral("\\Briefe\\a.txt"), QStringLiteral("\\Briefe\\b.txt")};
    c.RightFiles = QStringList{QStringLiteral("\\Alt\\c.txt")};
    c.LeftFolders = QStringList{QStringLiteral("\\Briefe")};
    c.ShowLeft = ShowLeft;
    c.ShowRight = ShowRight;
    return c;
}

} // namespace

TEST(SafetyConfirmation, LayoutFollowsTheSidesThatDelete) {
    struct Case {
        const char* Name;
        bool ShowLeft, ShowRight;
        // x and width of the left files memo (-1: hidden), of the right one.
        int LeftX, LeftWidth, RightX, RightWidth;
        const char* Focus;
    };
    // The numbers fill the 616 pixel wide window with margins of 16. Two columns give 16 + 280 =
    // 296, a gap of 24, then 320 + 280 = 600; a single column takes the whole 16 + 584 = 600,
    // whichever side it shows.
    const Case cases[] = {
        {"Both", true, true, 16, 280, 320, 280, "memLeftFiles"},
        {"LeftOnly", true, false, 16, 584, -1, -1, "memLeftFiles"},
        {"RightOnly", false, true, -1, -1, 16, 584, "memRightFiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFSafetyConfirmations d;
        d.SetContent(content(c.ShowLeft, c.ShowRight));
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_EQ(d.size(), QSize(616, 454));
        EXPECT_EQ(d.windowTitle(),
                  QStringLiteral("Spezielle Sicherheits-Bestätigung zum Löschen erforderlich"));
        // A negative X stands for a column that must be hidden, and its position is then not
        // looked at. The object name in the message tells which of the five widgets of a column
        // failed.
        const auto check = [](QWidget* W, int X, int Width) {
            if (X < 0) {
                EXPECT_TRUE(W->isHidden()) << W->objectName().toStdString();
                return;
            }
            EXPECT_FALSE(W->isHidden()) << W->objectName().toStdString();
            EXPECT_EQ(W->x(), X) << W->objectName().toStdString();
            EXPECT_EQ(W->width(), Width) << W->objectName().toStdString();
        };
        // The casts give the braced list one element type; with pointers to different widget
        // classes it could not be deduced.
        for (QWidget* w : {(QWidget*)d.lbLeftSide, (QWidget*)d.lbLeftFiles, (QWidget*)d.memLeftFiles,
                           (QWidget*)d.lbLeftFolders, (QWidget*)d.memLeftFolders})
            check(w, c.LeftX, c.LeftWidth);
        for (QWidget* w : {(QWidget*)d.lbRightSide, (QWidget*)d.lbRightFiles, (QWidget*)d.memRightFiles,
                           (QWidget*)d.lbRightFolders, (QWidget*)d.memRightFolders})
            check(w, c.RightX, c.RightWidth);
        // Without a focused child the name becomes an empty string, so the comparison fails
        // instead of dereferencing null.
        EXPECT_EQ(d.focusWidget() ? d.focusWidget()->objectName() : QString(), QString::fromLatin1(c.Focus));
        // This holds in the RightOnly case too: the hidden memo is filled all the same. Names are
        // joined by line feeds with none after the last.
        EXPECT_EQ(d.memLeftFiles->toPlainText(), QStringLiteral("\\Briefe\\a.txt\n\\Briefe\\b.txt"));
        EXPECT_EQ(d.lbProfileName->text(), QStringLiteral("Profil: Docs"));
        const std::pair<QPushButton*, const char*> buttons[] = {
            {d.btConfirm, "LÖSCHUNGEN BESTÄTIGEN"},
            {d.btNoDeletions, "Ausführen ohne Löschen"},
            {d.btCancel, "Nicht ausführen"},
        };
        for (const auto& [button, caption] : buttons)
            EXPECT_EQ(button->text(), QString::fromUtf8(caption));
        // findChildren also returns hidden widgets, so the column that is not shown needs its
        // accessible names as well. The casts leave out helper widgets such as the viewports
        // inside the memos.
        for (QWidget* w : d.findChildren<QWidget*>())
            if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
            }
        windowstest::Screenshot(d, QStringLiteral("SafetyConfirmation") + QString::fromLatin1(c.Name));
        d.hide();
    }
}

TEST(SafetyConfirmation, CountdownRunsWithoutDeletionsAt120) {
    TFSafetyConfirmations d;
    d.SetContent(content(true, true));
    d.show();
    EXPECT_TRUE(d.Timer1->isActive());
    EXPECT_EQ(d.Timer1->interval(), 1000);
    // The slot is called directly and the test runs no event loop, so the real one-second timer
    // adds no ticks of its own. One tick leaves 120 - 1 = 119 seconds.
    d.Timer1Timer();
    EXPECT_EQ(d.lbSeconds->text(),
              QStringLiteral("HINWEIS: in 119 Sekunden wird das Profil ohne Löschungen ausgeführt."));
    // i runs from 2 to 119, which is 118 more ticks and 119 in all, so one second is left and the
    // dialog must still be open.
    for (int i = 2; i < 120; ++i)
        d.Timer1Timer();
    EXPECT_TRUE(d.isVisible()) << "one second left";
    EXPECT_EQ(d.lbSeconds->text(),
              QStringLiteral("HINWEIS: in 1 Sekunden wird das Profil ohne Löschungen ausgeführt."));
    // The 120th tick closes the dialog and must stop the timer too, or a hidden dialog would go on
    // counting.
    d.Timer1Timer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 5);
    EXPECT_FALSE(d.Timer1->isActive());

    // Shown again, the count starts afresh.
    d.show();
    d.Timer1Timer();
    EXPECT_EQ(d.Ticks(), 1);
}

TEST(SafetyConfirmation, EveryWayOutHasItsAnswer) {
    // Escape must give 2 like the button for not running, not the 0 that QDialog uses for a
    // rejected dialog.
    const struct {
        const char* Name;
        std::function<void(TFSafetyConfirmations&)> Act;
        int Result;
    } cases[] = {
        {"confirm", [](TFSafetyConfirmations& D) { D.btConfirm->click(); }, 1},
        {"without deletions", [](TFSafetyConfirmations& D) { D.btNoDeletions->click(); }, 5},
        {"do not run", [](TFSafetyConfirmations& D) { D.btCancel->click(); }, 2},
        {"Escape", [](TFSafetyConfirmations& D) { QTest::keyClick(&D, Qt::Key_Escape); }, 2},
        {"Enter in the list",
         [](TFSafetyConfirmations& D) {
             // Enter in a list must not confirm the deletions through a default button. If it did,
             // the dialog would be gone, the next line would click nothing and the result would be
             // 1 instead of 2.
             QTest::keyClick(D.memLeftFiles, Qt::Key_Return);
             // Ends the modal loop when Enter has rightly done nothing; otherwise Show would not
             // return before the countdown ran out.
             if (D.isVisible()) D.btCancel->click();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        modalanswers::WhenModalShows([&](QWidget& W) { c.Act(static_cast<TFSafetyConfirmations&>(W)); });
        EXPECT_EQ(SafetyConfirmations::Show(content(true, true), nullptr), c.Result);
    }
}

namespace {

class SafetyRun : public ProfileRunFixture {
protected:
    void SetUp() override {
        ProfileRunFixture::SetUp();
        // The mirror settings let a run delete files. WarnDeletions is off, yet the tests still
        // expect this dialog, so it must not depend on that setting.
        Profile().ExactMirror = true;
        Profile().MayDeleteFiles = true;
        Profile().WarnDeletions = false;
        Unattended = false;
    }
    FakeRunHost host;
};

} // namespace

TEST_F(SafetyRun, AttendedRunsFollowTheAnswerGivenInTheDialog) {
    const struct {
        const char* Button;
        bool Deleted;
        const char* Result; // nullptr: not the abort text
    } cases[] = {
        {"Nicht ausführen", false, "Abbruch Spez. Sicherheitsabfr.: s. Register (Un)beaufsichtigt"},
        {"Ausführen ohne Löschen", false, nullptr},
        {"LÖSCHUNGEN BESTÄTIGEN", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        // Both sides are built anew for each answer, as the confirming one removes files. x and y,
        // 2 of the 5 files on the right, have no partner on the left and are the ones to delete.
        Build(sdLeft, QStringLiteral("a, b, c"));
        Build(sdRight, QStringLiteral("a, b, c, x, y"));
        QString shownRight;
        modalanswers::WhenModalShows([&](QWidget& W) {
            auto& d = static_cast<TFSafetyConfirmations&>(W);
            shownRight = d.memRightFiles->toPlainText();
            modalanswers::Control<QPushButton>(W, QString::fromUtf8(c.Button))->click();
        });
        RunProfile();
        EXPECT_EQ(host.SafetyDialogs, 1);
        // The host lives through all three rounds, so without this reset the second would count 2
        // dialogs.
        host.SafetyDialogs = 0;
        EXPECT_EQ(shownRight, QStringLiteral("/x\n/y"));
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/x")), !c.Deleted);
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/y")), !c.Deleted);
        // The first two answers leave the same files on disk; the stored result text is what tells
        // a run that was called off from one that ran without deleting.
        if (c.Result)
            EXPECT_EQ(StoredResultText(), QByteArray(c.Result));
        else
            EXPECT_FALSE(StoredResultText().startsWith("Abbruch")) << StoredResultText().toStdString();
    }
}

TEST_F(SafetyRun, ManyDeletionsOnTheLeftListAThousandNames) {
    // Mirrored to the left: the left side loses 1,500 files, the right
    // none, so the left column has the dialog to itself.
    Profile().LeftToRight = false;
    Profile().RightToLeft = true;
    Build(sdLeft, QString());
    Build(sdRight, QStringLiteral("keep"));
    // Padding to four digits makes the order by name the order by number, f0000 to f1499, so the
    // first listed name is predictable.
    for (int i = 0; i < 1500; ++i)
        Write(sdLeft, QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')), "x");
    Write(sdLeft, QStringLiteral("keep"), "keep");
    // These take copies inside the callback, because the dialog is to be read while it is open and
    // the checks come after the run.
    QStringList lines;
    bool rightHidden = false;
    int leftWidth = 0;
    modalanswers::WhenModalShows([&](QWidget& W) {
        auto& d = static_cast<TFSafetyConfirmations&>(W);
        lines = d.memLeftFiles->toPlainText().split(u'\n');
        rightHidden = d.memRightFiles->isHidden() && d.lbRightFiles->isHidden();
        leftWidth = d.memLeftFiles->width();
        windowstest::Screenshot(d, QStringLiteral("SafetyConfirmationRun"));
        d.btNoDeletions->click();
    });
    RunProfile();
    // 1,000 names and the closing "[...]" make 1,001 lines, so 500 of the 1,500 files go unnamed.
    // The assertion stops the test here on a wrong count, before first() and last() could meet an
    // empty list.
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines.first(), QStringLiteral("/f0000"));
    EXPECT_EQ(lines.last(), QStringLiteral("[...]"));
    EXPECT_TRUE(rightHidden);
    EXPECT_EQ(leftWidth, 584);
    EXPECT_TRUE(QFile::exists(Left() + QStringLiteral("/f1499"))) << "run without deletions";
}
