// The copying status window: what it shows when created, how cancel, pause,
// close and minimise act on the run, the database-safe button, the fitted
// error line and the controls the run writes into.
#include "ui/main/CopyingStatus.h"

#include "base/KrutilsMessages.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "tests/ui/main/run/CopyingStatusSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using copyingstatustest::TCountingTraverser;
using copyingstatustest::TFakeRunHost;

namespace {

// The questions the window asks, answered from a list; While runs while the
// question is open (the user does something else meanwhile).
struct TQuestions {
    QStringList Asked;
    std::deque<int> Answers; // 1 yes, 0 no; none left: no
    std::function<void()> While;
    // Counted by bringBack over the whole test, not for each question.
    int BroughtBack = 0;
    // Hooks brought back before the question (the tray hook runs first).
    int BroughtBackAtQuestion = -1;
};
// The hooks are plain functions and cannot carry the fixture, so they reach its question list
// through this pointer. It is set before the hooks are installed and cleared after they are
// removed.
TQuestions* questions = nullptr;

// Stands in for the message box: it notes the text, lets While act as if the box were still open,
// and then hands out the next answer.
int answerBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    questions->Asked << Text;
    // Copied before While runs, so it counts what had happened by the time the question appeared.
    questions->BroughtBackAtQuestion = questions->BroughtBack;
    // While is emptied before it is called. A second question raised from inside it would
    // otherwise run it again without end.
    if (auto act = std::exchange(questions->While, nullptr)) act();
    // A question the test did not expect gets a no instead of blocking, and still shows up in the
    // size of Asked.
    if (questions->Answers.empty()) return 0;
    const int answer = questions->Answers.front();
    questions->Answers.pop_front();
    return answer;
}

void bringBack() {
    ++questions->BroughtBack;
}

const QString CancelQuestion = QStringLiteral("Soll der Vorgang abgebrochen werden?");

class CopyingStatusWindow : public ::testing::Test {
protected:
    TQuestions asked;
    TFakeRunHost host;
    std::unique_ptr<TFCopyingStatus> window;
    std::unique_ptr<tProfile> profile;
    // The traversers count their aborts into these, which is how a test sees that a cancel reached
    // each side.
    int leftAborts = 0, rightAborts = 0;

    // The list, the hooks and the host are in place before the window is built, so the window
    // finds them from its first moment.
    void SetUp() override {
        questions = &asked;
        Krutils::MessageBoxHook = &answerBox;
        Krutils::OnBeforeMessageBox = &bringBack;
        RunWindows::Host = &host;
        window = std::make_unique<TFCopyingStatus>();
    }
    void TearDown() override {
        // The window goes before the profile because it holds a plain pointer to it, and both go
        // while the host and the hooks are still there.
        window.reset();
        profile.reset();
        RunWindows::Host = nullptr;
        Krutils::MessageBoxHook = nullptr;
        Krutils::OnBeforeMessageBox = nullptr;
        questions = nullptr;
    }
    // A profile with a traverser on each side, attached to the window.
    void attachProfile(const QString& Name = QStringLiteral("Docs")) {
        profile = std::make_unique<tProfile>(nullptr);
        profile->ProfileName = Name;
        profile->LeftTraverser = std::make_unique<TCountingTraverser>(leftAborts);
        profile->RightTraverser = std::make_unique<TCountingTraverser>(rightAborts);
        // The window only borrows the profile. Tests that call this in a loop make a new window
        // first, so none keeps a pointer to the profile replaced above.
        window->Profile = profile.get();
    }
    void showWindow() {
        window->ShowWindow();
        // Lets the show events arrive before a test looks at the window.
        QApplication::processEvents();
    }
    // Measured in the label's current font, because a bold text is wider than the same text in
    // normal weight.
    int shownWidth(const QLabel& Label) { return QFontMetrics(Label.font()).horizontalAdvance(Label.text()); }
};

TEST_F(CopyingStatusWindow, CreatedWithItsCaptionSizeAndControls) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Synchronisations-Fortschritt"));
    EXPECT_EQ(window->size(), QSize(484, 293));
    EXPECT_FALSE(window->isModal());
    // The window has not been shown yet, so Visible here means the control's own flag. Whether it
    // is on screen would be false for every row.
    const struct {
        const char* Name;
        const char* Text;
        bool Visible;
    } controls[] = {
        {"lbCopying", "Kopiere", true},
        {"lbFileNumber", "File #", true},
        {"lbTotalBytes", "(0%)", true},
        {"lbTime", "Time Elapsed: 00:00:00", true},
        {"Label2", "von", true},
        {"lbFromDir", "", true},
        {"Label3", "nach", true},
        {"lbToDir", "", true},
        {"GroupBox1", " Kein Zugriff möglich - bitte schließen Sie diese Dateien: ", false},
        {"lbBytes", "0kB of ...", true},
        {"cbSpeedLimit", "Obey Speed Limit (1 MB/sec)", true},
        {"lbErrors", "Errors with X files. Last message=", false},
        {"btDatabaseModeOff", "Turn Off Database-Safe Mode", false},
        {"btPause", "Pause", true},
        {"btCancel", "Abbrechen", true},
        {"lbCopyingZIPPackage", "Copying ZIP package", false},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Name);
        // The table holds UTF-8 bytes; a Latin-1 conversion would garble the umlauts.
        EXPECT_EQ(window->Text(c.Name), QString::fromUtf8(c.Text));
        EXPECT_EQ(window->Visible(c.Name), c.Visible);
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(c.Name));
        ASSERT_NE(w, nullptr);
    }
    EXPECT_FALSE(window->Visible("Memo1"));
    EXPECT_FALSE(window->Visible("pbCopyingZIPPackage"));
    EXPECT_TRUE(window->Visible("pbBytes"));
    EXPECT_EQ(window->lbCopying->objectName(), QStringLiteral("lbCopying"));
    EXPECT_TRUE(window->lbCopying->font().bold());
    // The name is misspelt on purpose: an unknown control must throw, not be passed over. The next
    // two lines ask the same of a control of the wrong kind, a label taken as a bar and a bar
    // taken as a label.
    EXPECT_THROW(window->SetText("lbCopyng", QStringLiteral("x")), std::logic_error);
    EXPECT_THROW(window->Bar("lbCopying"), std::logic_error);
    EXPECT_THROW(window->Label("pbBytes"), std::logic_error);

    // The user journeys find every operable control by its accessible name.
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const bool operable = qobject_cast<QAbstractButton*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                              qobject_cast<QProgressBar*>(c) || qobject_cast<QGroupBox*>(c);
        // Names beginning with qt_ belong to widgets Qt creates inside its own controls, so they
        // are exempt.
        if (operable && !c->objectName().startsWith(u"qt_")) {
            EXPECT_FALSE(c->accessibleName().trimmed().isEmpty()) << c->objectName().toStdString();
        }
    }
}

// Showing enables the main window's Cancel action and the Cancel button;
// hiding and closing disable the action again.
TEST_F(CopyingStatusWindow, ShowHideAndMinimiseReachTheMainWindow) {
    // Disabled beforehand, so that finding it enabled later proves that showing did it.
    window->SetEnabled("btCancel", false);
    showWindow();
    EXPECT_TRUE(window->WindowShowing());
    EXPECT_TRUE(window->Enabled("btCancel"));
    EXPECT_EQ(host.CancelActionStates, QList<bool>({true}));
    window->HideWindow();
    EXPECT_FALSE(window->WindowShowing());
    // The host logs one state per change in order, so this also shows that neither step reported
    // twice.
    EXPECT_EQ(host.CancelActionStates, QList<bool>({true, false}));
    EXPECT_EQ(window->CancelValue, 0) << "hiding is not cancelling";

    showWindow();
    // The window was shown again above, so minimising starts from a showing window as it would for
    // the user.
    window->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(host.HiddenToTray, 1);
}

// Each case runs from the click to the abort of both traversers. A yes gives CancelValue -1 and
// one abort on each side; a no leaves 0 and none.
TEST_F(CopyingStatusWindow, CancelAsksAndAbortsBothSides) {
    const struct {
        const char* Case;
        QString Caption;
        std::deque<int> Answers;
        int Questions;
        int CancelValue;
    } cases[] = {
        {"No", QStringLiteral("Abbrechen"), {0}, 1, 0},
        {"Yes", QStringLiteral("Abbrechen"), {1}, 1, -1},
        {"skipping asks nothing", QStringLiteral("Überspringen"), {}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A cancelled window keeps its CancelValue of -1, so every case starts with a new one.
        window = std::make_unique<TFCopyingStatus>();
        attachProfile();
        leftAborts = rightAborts = 0;
        // Also puts BroughtBackAtQuestion back to -1, so the check for at least 1 below cannot
        // pass on a value from an earlier case.
        asked = TQuestions();
        asked.Answers = c.Answers;
        showWindow();
        // The caption is all that differs between cancelling and skipping here. Under
        // "Überspringen" the click asks nothing and still cancels.
        window->SetText("btCancel", c.Caption);
        window->btCancel->click();
        EXPECT_EQ(asked.Asked.size(), c.Questions);
        if (c.Questions) {
            EXPECT_EQ(asked.Asked.value(0), CancelQuestion);
            EXPECT_GE(asked.BroughtBackAtQuestion, 1) << "the program comes back from the tray first";
        }
        EXPECT_EQ(window->CancelValue, c.CancelValue);
        const int aborts = c.CancelValue ? 1 : 0;
        EXPECT_EQ(leftAborts, aborts);
        EXPECT_EQ(rightAborts, aborts);
        EXPECT_TRUE(window->WindowShowing()) << "the run closes the window, not the button";
    }
}

// The window must cope with no profile at all, and with a profile that has a traverser on one
// side.
TEST_F(CopyingStatusWindow, CancelWithoutProfileOrOneSideAndByEsc) {
    showWindow();
    asked.Answers = {1};
    // Escape has to take the same way as the button, question included. No profile is attached, so
    // CancelValue is the only trace of the cancel.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(asked.Asked, QStringList({CancelQuestion}));
    EXPECT_EQ(window->CancelValue, -1);

    window = std::make_unique<TFCopyingStatus>();
    attachProfile();
    profile->RightTraverser.reset();
    showWindow();
    // The first window used up its answer; without a new one this question would get a no.
    asked.Answers = {1};
    window->btCancel->click();
    EXPECT_EQ(window->CancelValue, -1);
    // The first window had no traversers, so the single abort comes from this click.
    EXPECT_EQ(leftAborts, 1);
}

// The close box while the cancel question is open closes without a second
// question and cancels; a No to the open question then keeps the cancel.
TEST_F(CopyingStatusWindow, CloseBoxWhileTheQuestionIsOpenCancels) {
    attachProfile();
    showWindow();
    bool closed = false;
    asked.Answers = {0};
    // Runs inside answerBox, before the 0 is handed back. The window is therefore already closed
    // and cancelled when the no arrives, and the no must not undo that.
    asked.While = [&] { closed = window->close(); };
    window->btCancel->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(asked.Asked.size(), 1);
    EXPECT_FALSE(window->WindowShowing());
    EXPECT_EQ(window->CancelValue, -1);
    // Looks at the last state reported. The fallback is true, so an empty list fails here too.
    EXPECT_EQ(host.CancelActionStates.value(host.CancelActionStates.size() - 1, true), false);

    // The guard is open again for the next question.
    EXPECT_FALSE(CopyingStatus::ConfirmCancel());
    // One question came from the button and one from the direct call, which found no answer left
    // and so got a no.
    EXPECT_EQ(asked.Asked.size(), 2);
}

TEST_F(CopyingStatusWindow, CloseRules) {
    // The shutdown case has a yes ready that must stay unused: the window refuses to close without
    // asking. The hidden case asks nothing either, yet closes and counts as a cancel.
    const struct {
        const char* Case;
        bool Shown, ShutdownRuns;
        std::deque<int> Answers;
        bool Closes;
        int Questions, CancelValue;
    } cases[] = {
        {"No keeps it open", true, false, {0}, false, 1, 0},
        {"Yes closes and cancels", true, false, {1}, true, 1, -1},
        {"shutdown runs: never", true, true, {1}, false, 0, 0},
        {"hidden: without a question", false, false, {}, true, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        window = std::make_unique<TFCopyingStatus>();
        asked = TQuestions();
        asked.Answers = c.Answers;
        // The host outlives the cases, so the flag is set in each round, also back to false.
        host.ShutdownRuns = c.ShutdownRuns;
        if (c.Shown) showWindow();
        // close() returns whether the window accepted it, so a refusal reads as false.
        EXPECT_EQ(window->close(), c.Closes);
        EXPECT_EQ(asked.Asked.size(), c.Questions);
        EXPECT_EQ(window->CancelValue, c.CancelValue);
        // A window that was shown and answered no gives true and not false, so it still shows; the
        // hidden one gives false whatever close() did.
        EXPECT_EQ(window->WindowShowing(), c.Shown && !c.Closes);
    }
}

TEST_F(CopyingStatusWindow, PauseHoldsUntilWeiter) {
    showWindow();
    QString captionDuring;
    std::int32_t pausedDuring = 0;
    // Armed before the click, because that click returns only when the pause is over. The timer
    // fires from inside the pause loop, reads the state there and clicks the same button again,
    // which is now "Weiter".
    QTimer::singleShot(300, window.get(), [&] {
        captionDuring = window->Text("btPause");
        pausedDuring = window->Paused;
        window->btPause->click();
    });
    QElapsedTimer clock;
    clock.start();
    window->btPause->click();
    // The timer ends the pause after 300 ms; 10 ms are left as slack. The upper limit below
    // catches a loop that is slow to notice the second click.
    EXPECT_GE(clock.elapsed(), 290) << "the loop held until Weiter";
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(captionDuring, QStringLiteral("Weiter"));
    EXPECT_EQ(window->btPause->accessibleName(), QStringLiteral("Pause"));
    // Paused is -1 while the loop holds and 0 once it was ended by "Weiter".
    EXPECT_EQ(pausedDuring, -1);
    EXPECT_EQ(window->Paused, 0);
    EXPECT_EQ(window->Text("btPause"), QStringLiteral("Pause"));
}

// While paused the window keeps answering (a screen reader asks one
// question after the other): it sleeps in slices of at most 20 ms and
// pumps between them.
TEST_F(CopyingStatusWindow, PauseLoopAnswersBetweenShortSlices) {
    showWindow();
    std::vector<int> slices;
    int posted = 0, delivered = 0;
    bool missed = false;
    // Replaces the real sleep, so the test sees the length of every slice. Each slice posts one
    // call: the first finds 0 posted and 0 delivered, the second must find 1 and 1, or no events
    // were handled between them.
    window->PauseSleep = [&](int Ms) {
        // What was posted during the slice before has been handled.
        if (delivered != posted) missed = true;
        slices.push_back(Ms);
        ++posted;
        QMetaObject::invokeMethod(
            qApp, [&delivered] { ++delivered; }, Qt::QueuedConnection);
        // Real time, so that the pump's own spacing lets every call through.
        QThread::msleep(unsigned(Ms));
        // Ends the pause from within the tenth slice; without it the outer click would not return.
        // The test is for equality, so a slice that still follows does not click again.
        if (slices.size() == 10) window->btPause->click();
    };
    window->btPause->click();
    EXPECT_EQ(window->Paused, 0);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GE(slices.size(), 10u);
    for (int ms : slices)
        EXPECT_LE(ms, 20);
    EXPECT_FALSE(missed) << "a slice went by without a pump";
}

TEST_F(CopyingStatusWindow, CancelEndsThePause) {
    attachProfile();
    showWindow();
    asked.Answers = {1};
    // The cancel arrives while the click on the next line is still inside the pause loop, and must
    // make that click return.
    QTimer::singleShot(200, window.get(), [&] { window->btCancel->click(); });
    window->btPause->click();
    EXPECT_EQ(window->CancelValue, -1);
    EXPECT_EQ(leftAborts, 1);
    // Unlike after "Weiter", Paused stays at -1.
    EXPECT_EQ(window->Paused, -1) << "the run ends; nobody continues";
}

// The run may free the window while its pause loop pumps.
TEST_F(CopyingStatusWindow, ReleasedInsideItsPauseLoop) {
    // Ownership leaves the fixture, since FreeCopyingStatus frees the window; otherwise TearDown
    // would delete it a second time.
    auto* freed = window.release();
    // Turns null when the window is destroyed, so it can be asked after the plain pointer is no
    // longer usable.
    QPointer<TFCopyingStatus> watch(freed);
    RunWindows::CopyingStatus = freed;
    freed->ShowWindow();
    // Tied to the application instead of the window, because the window is what goes away in this
    // call.
    QTimer::singleShot(150, qApp, [freed] { RunWindows::FreeCopyingStatus(); });
    freed->btPause->click();
    EXPECT_EQ(RunWindows::CopyingStatus, nullptr);
    // The test body has no event loop of its own to return to, so a deferred deletion is carried
    // out by hand before looking at the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// Switching the mode off always changes the profile of the run. The main window is told to show
// that profile again only if it is the one on show, so Docs is reshown in the first case and
// Photos is left alone in the second.
TEST_F(CopyingStatusWindow, DatabaseSafeModeOff) {
    const struct {
        const char* Case;
        QByteArray Shown;
        bool Reshown;
    } cases[] = {
        {"the profile on show follows", "Docs", true},
        {"another profile on show stays", "Photos", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        window = std::make_unique<TFCopyingStatus>();
        attachProfile(QStringLiteral("Docs"));
        profile->DatabaseSafe = true;
        host.ShownProfile = c.Shown;
        host.Reshown.clear();
        window->SetVisible("btDatabaseModeOff", true);
        // click() does nothing on a disabled button, and the button starts hidden, so both are set
        // up first.
        window->SetEnabled("btDatabaseModeOff", true);
        window->btDatabaseModeOff->click();
        EXPECT_FALSE(profile->DatabaseSafe);
        EXPECT_EQ(host.Reshown.size(), c.Reshown ? 1 : 0);
        if (c.Reshown) {
            // The very object of the run must be handed over, as that is where the mode was
            // changed.
            EXPECT_EQ(host.Reshown.value(0), profile.get());
        }
        EXPECT_FALSE(window->Enabled("btDatabaseModeOff"));
    }
}

TEST_F(CopyingStatusWindow, ErrorLineFitsTheBar) {
    const QString longMessage = QStringLiteral(
        "Fehler bei 12 Dateien. Letzte Meldung: Message from the remote side: the connection was "
        "reset while sending /home/user/Dokumente/Berichte/2026/Quartal 4/Zusammenfassung.odt");
    // An empty Expected means that only the general rules are checked. Line ends are cut out
    // without a blank, so "7\r\nDateien" becomes "7Dateien". At 60 pixels the short message no
    // longer fits in bold and turns into "7  Errors." in normal weight.
    const struct {
        const char* Case;
        int Width;
        QString Text, Expected;
        bool Bold;
    } cases[] = {
        {"fits at once", 454, QStringLiteral("Fehler bei 7 Dateien."),
         QStringLiteral("Fehler bei 7 Dateien."), true},
        {"line ends removed", 454, QStringLiteral("Fehler bei 7\r\nDateien."),
         QStringLiteral("Fehler bei 7Dateien."), true},
        {"prefix dropped", 60, QStringLiteral("Fehler bei 7 Dateien."), QStringLiteral("7  Errors."), false},
        {"message shortened", 454, longMessage, QString(), false},
        {"narrow", 120, longMessage, QString(), false},
        {"very narrow", 20, longMessage, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // The width of this bar is the room the error line has to fit into, so resizing it makes
        // the narrow cases.
        window->pbBytes->resize(c.Width, window->pbBytes->height());
        window->ShowErrorLine(c.Text);
        const QString shown = window->lbErrors->text();
        if (!c.Expected.isEmpty()) {
            EXPECT_EQ(shown, c.Expected);
        }
        EXPECT_EQ(window->lbErrors->font().bold(), c.Bold);
        // Three pixels more than the bar are tolerated.
        EXPECT_LE(shownWidth(*window->lbErrors), c.Width + 3);
        if (c.Text == longMessage) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("Fehler bei "))) << shown.toStdString();
            // The wide bar leaves room to see "Message from" abbreviated to "Msg from"; in the
            // narrower ones that part may be cut off.
            if (c.Width == 454) {
                EXPECT_TRUE(shown.contains(QStringLiteral("Msg from"))) << shown.toStdString();
            }
        }
    }
}

TEST_F(CopyingStatusWindow, BarsAndLabelsForTheRun) {
    // Ranges beyond 32 bits show the same fraction.
    const std::int64_t big = 20'000'000'000LL;
    // QProgressBar counts in int, which ends at 2,147,483,647, so 20,000,000,000 has to be scaled
    // for the widget. BarMaximum and BarPosition must still return the unscaled numbers.
    window->SetBarRange("pbTotalBytes", 0, big);
    window->SetBarPosition("pbTotalBytes", big / 4);
    EXPECT_EQ(window->BarMaximum("pbTotalBytes"), big);
    EXPECT_EQ(window->BarPosition("pbTotalBytes"), big / 4);
    const QProgressBar& total = *window->pbTotalBytes;
    // A quarter of the range, 5,000,000,000 of 20,000,000,000, has to show as 0.25 on the widget's
    // own scale.
    EXPECT_NEAR(double(total.value()) / total.maximum(), 0.25, 1e-6);
    window->SetBarPosition("pbTotalBytes", big * 2);
    EXPECT_EQ(window->BarPosition("pbTotalBytes"), big) << "kept within the range";

    ProgressDisplay::tProgressBar* bytes = window->Bar("pbBytes");
    EXPECT_EQ(bytes, window->Bar("pbBytes")) << "one adapter per bar";
    // Set through the adapter and read back by name and from the widget, to show that all three
    // reach the same bar. A range as small as 500 arrives unscaled, so 125 stays 125.
    bytes->SetMax(500);
    bytes->SetPosition(125);
    bytes->SetVisible(false);
    EXPECT_EQ(window->BarMaximum("pbBytes"), 500);
    EXPECT_EQ(window->pbBytes->value(), 125);
    EXPECT_FALSE(window->Visible("pbBytes"));

    window->Label("lbCopyingZIPPackage")->SetCaption(QStringLiteral("Übertrage 3 MB"));
    EXPECT_EQ(window->Text("lbCopyingZIPPackage"), QStringLiteral("Übertrage 3 MB"));

    window->SetChecked("cbSpeedLimit", true);
    EXPECT_TRUE(window->Checked("cbSpeedLimit"));
    window->SetText("cbSpeedLimit", QStringLiteral("Tempolimit (1,00 MB/sec)"));
    // The accessible name has to follow a changed caption, or a screen reader would still announce
    // the old limit.
    EXPECT_EQ(window->cbSpeedLimit->accessibleName(), QStringLiteral("Tempolimit (1,00 MB/sec)"));

    // Fitted with an ellipsis, never wider than the label.
    const QString path =
        QStringLiteral("Kopiere /home/user/") + QString(120, u'x') + QStringLiteral("/ende.txt");
    window->FitText("lbCopying", path);
    const QString fitted = window->Text("lbCopying");
    EXPECT_TRUE(fitted.contains(QChar(0x2026))) << fitted.toStdString();
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("Kopiere")));
    // Measured after fitting and in the font the label has now, since fitting may change the font.
    EXPECT_LE(QFontMetrics(window->lbCopying->font()).horizontalAdvance(fitted), window->lbCopying->width());
    window->FitText("lbCopying", QStringLiteral("Kopiere a.txt"));
    EXPECT_TRUE(window->lbCopying->font().bold()) << "a short name keeps the bold caption";
}

TEST_F(CopyingStatusWindow, LockedFilesMemoShowsTheRunsLines) {
    showWindow();
    // The group box and the memo inside it both start hidden, so each needs its own call.
    window->SetVisible("GroupBox1", true);
    window->SetVisible("Memo1", true);
    QStringList* lines = window->MemoLines();
    // The same list has to come back each time, because the run keeps the pointer and appends to
    // it directly.
    ASSERT_EQ(lines, window->MemoLines());
    lines->append(QStringLiteral("/data/a.db"));
    lines->append(QStringLiteral("/data/b.db"));
    // Shown at a later pump, without the run telling the window.
    QTRY_COMPARE_WITH_TIMEOUT(window->Memo1->toPlainText(), QStringLiteral("/data/a.db\n/data/b.db"), 2000);

    QStringList many;
    // 200 lines are more than the memo can show at once, so scrolling to 50 is possible.
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("/data/file%1.db").arg(i);
    window->SetMemoLines(many);
    window->Memo1->verticalScrollBar()->setValue(50);
    many << QStringLiteral("/data/late.db");
    // New text would normally send the view back to the top, away from the line the user is
    // reading.
    window->SetMemoLines(many);
    EXPECT_EQ(window->Memo1->verticalScrollBar()->value(), 50) << "the scroll position stays";
    EXPECT_EQ(*window->MemoLines(), many);
    EXPECT_TRUE(window->Text("Memo1").endsWith(QStringLiteral("/data/late.db")));
}

TEST_F(CopyingStatusWindow, Pictures) {
    // Makes pictures for looking at and checks nothing, so it is skipped unless a folder was
    // given.
    if (windowstest::ScreenshotFolder().isEmpty()) GTEST_SKIP() << "no --screenshot folder";
    window->FitText("lbCopying", QStringLiteral("Kopiere Bericht Quartal 4 2026.odt"));
    window->SetText("lbFileNumber", QStringLiteral("Datei Nr. 3 von 12"));
    window->SetText("lbTime", QStringLiteral("Verstrichene Zeit: 00:00:07"));
    window->SetBarRange("pbFileNumber", 0, 12);
    window->SetBarPosition("pbFileNumber", 3);
    window->SetText("lbTotalBytes", QStringLiteral("3,4 MB von 25,1 MB ( 13.55%)"));
    // The bars are set to agree with the captions: 3,480 of 25,700 is about 13.5 percent, and
    // further down 1,200 of 20,000 is 6 percent.
    window->SetBarRange("pbTotalBytes", 0, 25'700);
    window->SetBarPosition("pbTotalBytes", 3'480);
    window->FitText("lbFromDir", QStringLiteral("/home/anna/Dokumente/Berichte/2026"));
    window->FitText("lbToDir", QStringLiteral("/media/backup/Dokumente/Berichte/2026"));
    window->SetText("lbBytes", QStringLiteral("1,2 MB von 20,0 MB (  6.00%)"));
    window->SetBarRange("pbBytes", 0, 20'000);
    window->SetBarPosition("pbBytes", 1'200);
    window->SetText("cbSpeedLimit", QStringLiteral("Tempolimit (1,00 MB/sec)"));
    window->SetChecked("cbSpeedLimit", true);
    showWindow();
    windowstest::Screenshot(*window, QStringLiteral("CopyingStatus"));

    // The second picture shows the wait for locked files: the box with their names appears, and
    // the "von" and "nach" labels are hidden.
    window->SetVisible("GroupBox1", true);
    window->SetVisible("Label2", false);
    window->SetVisible("Label3", false);
    window->SetMemoLines(
        {QStringLiteral("/home/anna/Dokumente/Kasse.db"), QStringLiteral("/home/anna/Mail/inbox.mbox")});
    window->SetVisible("Memo1", true);
    window->SetVisible("btDatabaseModeOff", true);
    window->SetText("lbBytes", QStringLiteral("Warten auf (exklusiven) Zugriff auf 2 Datei(en)"));
    window->SetText("lbCopying", QStringLiteral("Warte seit  0m  3s"));
    window->ShowErrorLine(
        QStringLiteral("Fehler bei 2 Dateien. Letzte Meldung: Die Datei wird von einem anderen "
                       "Prozess verwendet: /home/anna/Dokumente/Kasse.db"));
    // The error label starts hidden, so it is made visible separately from setting its text.
    window->SetVisible("lbErrors", true);
    windowstest::Screenshot(*window, QStringLiteral("CopyingStatusLockedFiles"));
}

} // namespace
