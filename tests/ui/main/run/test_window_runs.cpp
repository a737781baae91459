// Runs of the profile on show from the main window (the run button) and of
// the profiles named on the command line, which with a display go through
// the window too: real engine runs on real folders, offscreen.
#include "tests/ui/main/run/WindowRunsSupport.h"

#include "app/RunWindows.h"
#include "app/TmxProfile.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/CopyingStatus.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/ShowStuff.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

using windowruns::Boxes;
using windowruns::DescribeTree;
using windowruns::TStatusCall;
using windowruns::WriteFile;

class WindowRuns : public windowruns::TWindowRunsTest {
protected:
    QString left, right;
    void SetUp() override {
        TWindowRunsTest::SetUp();
        left = Side(QStringLiteral("left"));
        right = Side(QStringLiteral("right"));
        WriteFile(left, QStringLiteral("a.txt"), "eins");
        WriteFile(left, QStringLiteral("sub/b.txt"), "zwei", 7200);
    }
};

// The button runs the settings the window shows, saved or not: the stored
// profile names a folder that does not exist, the window the real one.
TEST_F(WindowRuns, RunButtonRunsTheShownSettingsAndReportsTheStatus) {
    StoreProfile(QStringLiteral("Docs"), left, Side(QStringLiteral("nowhere")));
    auto w = OpenWindow(QStringLiteral("Docs"));
    w->Pages->edRightPath->setText(right);
    ASSERT_TRUE(w->btRunNow->isEnabled());
    w->btRunNow->click();

    EXPECT_EQ(DescribeTree(right), DescribeTree(left));
    EXPECT_FALSE(DescribeTree(right).isEmpty());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
    ASSERT_GE(w->StatusCalls.size(), 2u);
    EXPECT_EQ(w->StatusCalls.front(), (TStatusCall{QStringLiteral("Profil wird ausgeführt: Docs"), true, 3}));
    EXPECT_EQ(w->StatusCalls.back(), (TStatusCall{QStringLiteral("Tallowmere"), false, 10}));
    // The commands are back once the run has ended.
    EXPECT_TRUE(w->btRunNow->isEnabled());
    EXPECT_FALSE(w->ProfileRunActive);
}

TEST_F(WindowRuns, AnEmptyPathRunsNothing) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"));
    struct Case {
        QLineEdit* Emptied;
        const char* Message;
    } cases[] = {{w->Pages->edLeftPath, "Bitte geben Sie einen Pfad für die linke Seite an"},
                 {w->Pages->edRightPath, "Bitte geben Sie einen Pfad für die rechte Seite an"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        w->Pages->edLeftPath->setText(left);
        w->Pages->edRightPath->setText(right);
        c.Emptied->setText(QStringLiteral("   "));
        Boxes.clear();
        w->StatusCalls.clear();
        bool cancelled = true;
        EXPECT_FALSE(w->RunCurrentProfile(false, false, false, false, cancelled));
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(Boxes, QStringList{QString::fromUtf8(c.Message)});
        EXPECT_TRUE(w->StatusCalls.empty());
        EXPECT_TRUE(DescribeTree(right).isEmpty());
    }
}

// A base path the run refuses is said once, in the run's own words; the
// "Die folgende Meldung ..." box would only repeat it.
TEST_F(WindowRuns, APathErrorOfAnAttendedRunIsShownOnce) {
    StoreProfile(QStringLiteral("Docs"), left, right, [](tSyncProfileBase& P) { P.Unattended = false; });
    auto w = OpenWindow(QStringLiteral("Docs"));
    struct Case {
        const char* name;
        QString left, right, message;
    } cases[] = {
        {"equal paths", left, left,
         QStringLiteral("Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein!")},
        {"right inside left", left, left + QStringLiteral("/sub/neu"),
         QStringLiteral("Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein: der "
                        "rechte Pfad liegt innerhalb des linken!")},
        {"left inside right", left + QStringLiteral("/sub"), left,
         QStringLiteral("Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein: der "
                        "linke Pfad liegt innerhalb des rechten!")},
        {"relative left", QStringLiteral("docs"), right,
         QStringLiteral("Bitte geben Sie für die linke Seite einen vollständigen Pfad an, der mit \"/\" "
                        "beginnt: docs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->Pages->edLeftPath->setText(c.left);
        w->Pages->edRightPath->setText(c.right);
        Boxes.clear();
        bool cancelled = true;
        EXPECT_FALSE(w->RunCurrentProfile(false, false, false, false, cancelled));
        EXPECT_EQ(Boxes, QStringList{c.message}) << Boxes.join(u'|').toStdString();
        EXPECT_TRUE(DescribeTree(right).isEmpty());
    }
}

// A base path is saved only when it names a folder by itself: "~" of the
// user's own home becomes the home folder when the field is left, any other
// relative path is refused on saving with what is needed; remote sides and
// the other forms a base takes are no relative paths.
TEST_F(WindowRuns, RelativeBasePathsAreExpandedOrRefusedOnSaving) {
    const QByteArray homeBefore = qgetenv("HOME");
    const QString home = Side(QStringLiteral("home"));
    qputenv("HOME", home.toUtf8());
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"));
    const auto stored = [&w](bool Left) {
        tProfile p(w.get(), QByteArray("Docs"));
        p.LoadFromStorage();
        return Left ? p.LeftPath : p.RightPath;
    };
    struct Case {
        bool left;
        QString typed, shown;
        bool saved;
    } cases[] = {
        {true, QStringLiteral("~"), home, true},
        {false, QStringLiteral("~/Sicherung"), home + QStringLiteral("/Sicherung"), true},
        {true, QStringLiteral("docs"), QStringLiteral("docs"), false},
        {false, QStringLiteral("./docs"), QStringLiteral("./docs"), false},
        {true, QStringLiteral("~root/docs"), QStringLiteral("~root/docs"), false},
        {false, QStringLiteral("../x"), QStringLiteral("../x"), false},
        {false, QStringLiteral("ftp://host.example/dir"), QStringLiteral("ftp://host.example/dir"), true},
        {false, QStringLiteral("sftp://host.example/dir"), QStringLiteral("sftp://host.example/dir"), true},
        {true, QStringLiteral("*"), QStringLiteral("*"), true},
        {true, QStringLiteral("$MYDOCUMENTS/x"), QStringLiteral("$MYDOCUMENTS/x"), true},
        {false, QStringLiteral("BACKUP:/x"), QStringLiteral("BACKUP:/x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QLineEdit* field = c.left ? w->Pages->edLeftPath : w->Pages->edRightPath;
        w->Pages->edLeftPath->setText(left);
        w->Pages->edRightPath->setText(right);
        w->btSave->click();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        // Leaving the field.
        QTest::keyClick(field, Qt::Key_Tab);
        emit field->editingFinished();
        EXPECT_EQ(field->text(), c.shown);
        Boxes.clear();
        w->btSave->click();
        if (c.saved) {
            EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
            EXPECT_EQ(stored(c.left), c.shown);
        } else {
            EXPECT_EQ(
                Boxes,
                QStringList{QStringLiteral("Bitte geben Sie für die %1 Seite einen vollständigen "
                                           "Pfad an, der mit \"/\" beginnt: %2")
                                .arg(c.left ? QStringLiteral("linke") : QStringLiteral("rechte"), c.typed)});
            EXPECT_EQ(stored(c.left), c.left ? left : right);
        }
    }
    qputenv("HOME", homeBefore);
}

// The stored run-as password is a secret: the log-on dialog of the pages
// shows it in no field, and OK and saving keep it as it was.
TEST_F(WindowRuns, TheRunAsPasswordIsNeverShownAndKeptOnSaving) {
    StoreProfile(QStringLiteral("Docs"), left, right, [](tSyncProfileBase& P) {
        P.RunAsUser = QStringLiteral("sicherung");
        P.RunAsPassword = QStringLiteral("geheim-123");
    });
    auto w = OpenWindow(QStringLiteral("Docs"));
    bool seen = false;
    QStringList fieldTexts;
    modalanswers::WhenModalShows([&](QWidget& d) {
        seen = true;
        for (QLineEdit* e : d.findChildren<QLineEdit*>())
            fieldTexts << e->text() << e->displayText();
        QPushButton* ok = modalanswers::Control<QPushButton>(d, QStringLiteral("OK"));
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    emit w->Pages->hllRunAsUser->Clicked();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fieldTexts.contains(QStringLiteral("sicherung")));
    for (const QString& text : fieldTexts)
        EXPECT_FALSE(text.contains(QStringLiteral("geheim"))) << text.toStdString();
    w->btSave->click();
    tProfile stored(w.get(), QByteArray("Docs"));
    ASSERT_TRUE(stored.LoadFromStorage());
    EXPECT_EQ(stored.RunAsUser, QStringLiteral("sicherung"));
    EXPECT_EQ(stored.RunAsPassword, QStringLiteral("geheim-123"));
}

// A right base that cannot be reached: the run's message in a box, with the
// hint on "/S" only for runs of the command line.
TEST_F(WindowRuns, AnIncompleteRunIsReportedInABox) {
    StoreProfile(QStringLiteral("Docs"), left, QStringLiteral("/proc/nonexistent/right"));
    auto w = OpenWindow(QStringLiteral("Docs"));
    for (const bool listGiven : {false, true}) {
        SCOPED_TRACE(listGiven);
        w->RunListGiven = listGiven;
        Boxes.clear();
        bool cancelled = true;
        EXPECT_FALSE(w->RunCurrentProfile(true, false, false, false, cancelled));
        EXPECT_FALSE(cancelled);
        ASSERT_EQ(Boxes.size(), 1) << Boxes.join(u'\n').toStdString();
        EXPECT_TRUE(Boxes.front().startsWith(
            QStringLiteral("Die folgende Meldung entstand bei der Ausführung des Profils:\r\n\r\n")))
            << Boxes.front().toStdString();
        EXPECT_EQ(Boxes.front().endsWith(QStringLiteral(
                      "Sie können diese Meldung mit dem Kommandozeilenparameter /S vermeiden")),
                  listGiven)
            << Boxes.front().toStdString();
        EXPECT_EQ(w->StatusCalls.back(), (TStatusCall{QStringLiteral("Tallowmere"), false, 10}));
    }
    w->RunListGiven = false;
}

// A large file under a speed limit keeps the copying status window up; its
// Cancel, confirmed, stops the run long before the copy could end.
TEST_F(WindowRuns, CancelInTheStatusWindowStopsTheRun) {
    WriteFile(left, QStringLiteral("big.bin"), QByteArray(20 * 1024 * 1024, 'x'));
    StoreProfile(QStringLiteral("Docs"), left, right, [](tSyncProfileBase& P) {
        P.SpeedLimit = 1;
        P.ObeySpeedLimit = true;
    });
    auto w = OpenWindow(QStringLiteral("Docs"));
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* status = dynamic_cast<TFCopyingStatus*>(RunWindows::CopyingStatus);
        if (!status || !status->WindowShowing()) return;
        poll.stop();
        shown = true;
        windowstest::Screenshot(*status, QStringLiteral("CopyingStatusDuringRun"));
        status->btCancel->click();
    });
    poll.start();
    QElapsedTimer clock;
    clock.start();
    w->btRunNow->click();
    poll.stop();

    EXPECT_TRUE(shown);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(Boxes.contains(QStringLiteral("Soll der Vorgang abgebrochen werden?")))
        << Boxes.join(u'\n').toStdString();
    const QFileInfo big(right + QStringLiteral("/big.bin"));
    EXPECT_TRUE(!big.exists() || big.size() < 20 * 1024 * 1024);
    EXPECT_EQ(RunWindows::CopyingStatus, nullptr);
    EXPECT_EQ(w->StatusCalls.back(), (TStatusCall{QStringLiteral("Tallowmere"), false, 10}));
    EXPECT_TRUE(w->btRunNow->isEnabled());
}

// A cancelled entry asks before the next one, also with "/S": the copying
// status window's Cancel ends A, and No to the question leaves B alone.
TEST_F(WindowRuns, SilentSequenceAsksAfterACancelledEntry) {
    WriteFile(left, QStringLiteral("big.bin"), QByteArray(20 * 1024 * 1024, 'x'));
    StoreProfile(QStringLiteral("A"), left, right, [](tSyncProfileBase& P) {
        P.SpeedLimit = 1;
        P.ObeySpeedLimit = true;
    });
    const QString otherLeft = Side(QStringLiteral("left2")), otherRight = Side(QStringLiteral("right2"));
    WriteFile(otherLeft, QStringLiteral("c.txt"), "drei");
    StoreProfile(QStringLiteral("B"), otherLeft, otherRight);
    tScriptedBackend backend;
    backend.BoxAnswers = {1};
    backend.DecisionAnswers = {{tScriptedBackend::tDecisionAnswer::TAction::No}};
    KitBackend::Install(&backend);
    Decision::Install();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* status = dynamic_cast<TFCopyingStatus*>(RunWindows::CopyingStatus);
        if (!status || !status->WindowShowing()) return;
        poll.stop();
        status->btCancel->click();
    });
    poll.start();
    auto w = OpenWindow(QStringLiteral("A"),
                        {QStringLiteral("/RUN=A"), QStringLiteral("/RUN=B"), QStringLiteral("/S")});
    const bool ended =
        QTest::qWaitFor([&] { return w->RunListIndex >= 1 && !w->AutostartTimer.isActive(); }, 15000);
    KitBackend::Install(nullptr);
    ASSERT_TRUE(ended);
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_EQ(backend.Decisions.front().Question, QStringLiteral("Mit den anderen Profilen fortfahren?"));
    EXPECT_EQ(backend.Decisions.front().Countdown, 30);
    EXPECT_TRUE(backend.Decisions.front().YesIsDefault);
    EXPECT_TRUE(DescribeTree(otherRight).isEmpty());
    EXPECT_EQ(w->RunListIndex, 1);
    EXPECT_TRUE(w->RunList.isEmpty());
    EXPECT_TRUE(w->isVisible());
}

// The summary link shows the profile on show, unsaved settings included,
// and runs nothing.
TEST_F(WindowRuns, SummaryLinkShowsTheProfileOnShow) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"));
    w->Pages->cbRightToLeft->setChecked(true);
    QString caption, text;
    modalanswers::WhenModalShows([&](QWidget& Window) {
        caption = Window.windowTitle();
        if (auto* viewer = qobject_cast<TFShowStuff*>(&Window)) {
            text = viewer->Memo1->toPlainText();
            windowstest::Screenshot(Window, QStringLiteral("ProfileSummary"));
        }
        QMetaObject::invokeMethod(&Window, "accept", Qt::QueuedConnection);
    });
    w->Pages->hllShowSummaryClick();
    EXPECT_EQ(caption, QStringLiteral("Profil-Zusammenfassung"));
    EXPECT_EQ(
        text.split(u'\n').mid(0, 6),
        (QStringList{
            QStringLiteral("Profilname:Docs"), QString(), QStringLiteral("Linker Ausgangspfad : ") + left,
            QStringLiteral("Rechter Ausgangspfad: ") + right, QString(),
            QStringLiteral("Kopierrichtung: Bidirektional (Links nach Rechts und Rechts nach Links)")}));
    EXPECT_TRUE(DescribeTree(right).isEmpty());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
    EXPECT_TRUE(w->StatusCalls.empty() ||
                w->StatusCalls.back() == (TStatusCall{QStringLiteral("Tallowmere"), false, 10}));
    EXPECT_TRUE(w->btRunNow->isEnabled());
}

// The verify link scans both sides, shows the statistics and carries
// nothing out.
TEST_F(WindowRuns, VerifyLinkShowsTheStatisticsAndRunsNothing) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"));
    QString caption, text;
    modalanswers::WhenModalShows([&](QWidget& Window) {
        caption = Window.windowTitle();
        if (auto* viewer = qobject_cast<TFShowStuff*>(&Window)) text = viewer->Memo1->toPlainText();
        QMetaObject::invokeMethod(&Window, "accept", Qt::QueuedConnection);
    });
    w->Pages->hllVerifyNowClick();
    EXPECT_EQ(caption, QStringLiteral("Verifikations-Ergebnisse"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Verifikations-Ergebnisse für Profil Docs\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dateien, die nur auf der linken Seite existieren (2)")))
        << text.toStdString();
    EXPECT_TRUE(DescribeTree(right).isEmpty());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
    ASSERT_EQ(w->StatusCalls.size(), 2u);
    EXPECT_EQ(w->StatusCalls.front(), (TStatusCall{QStringLiteral("Profil wird ausgeführt: Docs"), true, 3}));
    EXPECT_EQ(w->StatusCalls.back(), (TStatusCall{QStringLiteral("Tallowmere"), false, 10}));
    EXPECT_TRUE(w->btRunNow->isEnabled());
}

// A run's profile shown again (the status window's database-safe button):
// the pages follow it.
TEST_F(WindowRuns, ReshowPutsTheRunsProfileIntoThePages) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"));
    ASSERT_TRUE(w->Pages->cbSubfolders->isChecked());
    tProfile running(w.get(), "Docs");
    ASSERT_TRUE(running.LoadFromStorage());
    running.IncludeSubfolders = false;
    w->ReshowProfile(running);
    EXPECT_FALSE(w->Pages->cbSubfolders->isChecked());
}

// ---- The command line through the window ----

// "/RUN=" leaves the window open after its runs; "/AUTOSTART" then goes to
// the scheduler page and comes back 100 ms later to start the scheduler.
TEST_F(WindowRuns, RunListThenSchedulerPage) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    auto w = OpenWindow(QStringLiteral("Docs"),
                        {QStringLiteral("/RUN=Docs"), QStringLiteral("/S"), QStringLiteral("/AUTOSTART")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->RunListGiven; }, 20000));
    EXPECT_EQ(DescribeTree(right), DescribeTree(left));
    EXPECT_EQ(w->RunListIndex, 1);
    // The window stays open, out of sight: "/AUTOSTART" puts it into the
    // notification area where the desktop has one, else only minimises it.
    EXPECT_TRUE(w->HiddenInTray() || w->isVisible());
    EXPECT_EQ(w->ExitCode, 0);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
    EXPECT_TRUE(w->AutostartPending);
    EXPECT_TRUE(w->AutostartTimer.isActive());
    EXPECT_EQ(w->AutostartTimer.interval(), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->AutostartPending; }, 5000));
    EXPECT_FALSE(w->AutostartTimer.isActive());
}

TEST_F(WindowRuns, CommandLineRunEndsTheProgramWithItsResult) {
    StoreProfile(QStringLiteral("Docs"), left, right);
    EXPECT_EQ(RunProgram({QStringLiteral("/RUNX=Docs"), QStringLiteral("/S")}), 0)
        << ProgramOutput.toStdString();
    EXPECT_EQ(DescribeTree(right), DescribeTree(left));
    EXPECT_EQ(StoredResult(QStringLiteral("Docs")), QByteArray("2 kopiert"));
    // The window reports the run, not the terminal of a run without one.
    EXPECT_FALSE(ProgramOutput.contains(QStringLiteral("Docs: 2 kopiert"))) << ProgramOutput.toStdString();

    StoreProfile(QStringLiteral("Docs"), left, QStringLiteral("/proc/nonexistent/right"));
    EXPECT_EQ(RunProgram({QStringLiteral("/RUNX=Docs"), QStringLiteral("/S")}), 51)
        << ProgramOutput.toStdString();
    // A name that no stored profile has runs nothing in its place.
    EXPECT_EQ(RunProgram({QStringLiteral("/RUNX=docs"), QStringLiteral("/S")}), 51)
        << ProgramOutput.toStdString();
    EXPECT_EQ(RunProgram({QStringLiteral("/RUNX=Nix*"), QStringLiteral("/S")}), 51)
        << ProgramOutput.toStdString();
}

// "/S" asks nothing, also where an attended run would ask whether a two-way
// profile that has no database yet should rather mirror one side: with a
// display the question would wait for ever, without one it would cancel.
TEST_F(WindowRuns, SilentRunSkipsTheFirstRunDirectionQuestion) {
    WriteFile(right, QStringLiteral("c.txt"), "drei");
    StoreOption("AskForExactMirrorIfSmartTrackingProfileNotExecutedForDays", "1");
    const auto twoWays = [](tSyncProfileBase& p) {
        p.RightToLeft = true;
        p.SmartTracking = true;
    };
    StoreProfile(QStringLiteral("Both"), left, right, twoWays);
    EXPECT_EQ(RunProgram({QStringLiteral("/RUNX=Both"), QStringLiteral("/S")}, {}, 30), 0)
        << ProgramOutput.toStdString();
    EXPECT_EQ(DescribeTree(right), DescribeTree(left));
    EXPECT_TRUE(QFileInfo::exists(left + QStringLiteral("/c.txt")));

    // Without a display, on fresh folders (no database: the question's case).
    const QString left2 = Side(QStringLiteral("left2")), right2 = Side(QStringLiteral("right2"));
    WriteFile(left2, QStringLiteral("a.txt"), "eins");
    WriteFile(right2, QStringLiteral("c.txt"), "drei");
    StoreProfile(QStringLiteral("Both2"), left2, right2, twoWays);
    EXPECT_EQ(RunProgramWithoutDisplay({QStringLiteral("/RUNX=Both2"), QStringLiteral("/S")}, 30), 0)
        << ProgramOutput.toStdString();
    EXPECT_EQ(DescribeTree(right2), DescribeTree(left2));
    EXPECT_EQ(StoredResult(QStringLiteral("Both2")), QByteArray("2 kopiert"));
}

// With "/S" a failed entry goes on to the next one without asking (a
// question would wait 30 seconds for its countdown, longer than allowed).
TEST_F(WindowRuns, SilentSequenceGoesOnAfterAFailedEntry) {
    StoreProfile(QStringLiteral("A"), left, QStringLiteral("/proc/nonexistent/right"));
    StoreProfile(QStringLiteral("B"), left, right);
    EXPECT_EQ(
        RunProgram({QStringLiteral("/RUNX=A"), QStringLiteral("/RUNX=B"), QStringLiteral("/S")}, {}, 25), 51)
        << ProgramOutput.toStdString();
    EXPECT_EQ(DescribeTree(right), DescribeTree(left));
    EXPECT_EQ(StoredResult(QStringLiteral("B")), QByteArray("2 kopiert"));
}

// A cancelled entry always asks before the next one: the deletion question
// of an attended run is cancelled, and the answer decides whether B runs.
TEST_F(WindowRuns, CancelledEntryAsksBeforeTheNext) {
    const QString mirror = Side(QStringLiteral("mirror"));
    WriteFile(mirror, QStringLiteral("old.txt"), "alt");
    StoreProfile(QStringLiteral("A"), left, mirror, [](tSyncProfileBase& P) {
        P.Unattended = false;
        P.ExactMirror = true;
        P.MayDeleteFiles = true;
        P.WarnDeletions = true;
        P.WarnDeletingFilesLimit = -1;
        P.WarnDeletingFolder = false;
        P.WarnDeletingFolderPercent = -1;
    });
    StoreProfile(QStringLiteral("B"), left, right);
    struct Case {
        const char* Answer;
        int Exit;
        bool BRuns;
    } cases[] = {{"Nein", 51, false}, {"Ja", 51, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        const int exit = RunProgram({QStringLiteral("/RUNX=A"), QStringLiteral("/RUNX=B")},
                                    QStringLiteral("Abbrechen|") + QString::fromUtf8(c.Answer), 25);
        EXPECT_EQ(exit, c.Exit) << ProgramOutput.toStdString();
        EXPECT_EQ(DescribeTree(right) == DescribeTree(left), c.BRuns) << DescribeTree(right).toStdString();
        EXPECT_TRUE(DescribeTree(mirror).contains(QStringLiteral("old.txt")));
    }
}

} // namespace
