/*
 * Checks the yes/no question window through Decision::AskDecision, which blocks until it is
 * answered. Each test therefore sets up a callback with WhenModalShows first; the callback looks
 * at the open window and then presses a key, clicks a button or runs the countdown by hand. The
 * answers are 1 for Yes, 0 for No and -1 for Cancel. A question that was remembered as answered
 * opens no window and so needs no callback.
 */
#include "ui/widgets/DecisionWindow.h"

#include "base/KrutilsMessages.h"
#include "kit/Decision.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

using modalanswers::WhenModalShows;

namespace {

class DecisionWindow : public ::testing::Test {
protected:
    void SetUp() override { WidgetsBackend::InstallWindows(); }
    void TearDown() override { WidgetsBackend::UninstallWindows(); }
};

tDecisionWindow& asDecision(QWidget& W) {
    auto* d = qobject_cast<tDecisionWindow*>(&W);
    // On a mismatch the message names the class of the window that opened instead.
    EXPECT_NE(d, nullptr) << W.metaObject()->className();
    return *d;
}

} // namespace

TEST_F(DecisionWindow, CountdownTakesTheDefaultAfterItsTicks) {
    // The flags start with the value that fails the checks below, so a callback that never ran
    // cannot pass unnoticed.
    struct Seen {
        QString caption, yes, no, cancel, first;
        bool noIsDefault = false, skipShown = true;
        QStringList later;
        int elapsedMs = 0;
    } seen;
    WhenModalShows([&](QWidget& w) {
        tDecisionWindow& d = asDecision(w);
        seen.caption = d.windowTitle();
        seen.yes = d.YesButton()->text();
        seen.no = d.NoButton()->text();
        seen.cancel = d.CancelButton()->text();
        seen.first = d.CountDownLabel()->text();
        seen.noIsDefault = d.NoButton()->isDefault() && !d.YesButton()->isDefault();
        seen.skipShown = d.SkipBox()->isVisible();
        windowstest::Screenshot(d, QStringLiteral("DecisionCountdown"));
        // Each tick stands for the timer's interval running out.
        while (d.isVisible()) {
            // The interval is added before OnTimer runs, because the tick may set a new one.
            // Nothing is really waited for: the sum is the time a user would have seen pass, 100 +
            // 4 * 1000 = 4100 ms.
            seen.elapsedMs += d.Timer()->interval();
            d.OnTimer();
            // The fifth tick closes the window, so only the four texts for 4, 3, 2 and 1 seconds
            // are collected.
            if (d.isVisible()) seen.later << d.CountDownLabel()->text();
        }
    });
    const int answer = Decision::AskDecision("Weiter machen?", false, true, {}, 5);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(seen.caption, "Frage");
    EXPECT_EQ(seen.yes, "&Ja");
    EXPECT_EQ(seen.no, "&Nein");
    EXPECT_EQ(seen.cancel, "&Abbrechen");
    EXPECT_EQ(seen.first, "HINWEIS: in 5 Sekunden wird automatisch Nein als Antwort angenommen.");
    EXPECT_TRUE(seen.noIsDefault);
    EXPECT_FALSE(seen.skipShown);
    // Fatal, because the loop below reads the elements 0 to 3.
    ASSERT_EQ(seen.later.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen.later[i], TFDecision::CountdownText(4 - i, false));
    // The first tick comes after 100 ms, the others a second apart.
    EXPECT_EQ(seen.elapsedMs, 4100);

    // A countdown of 1 answers at the first tick.
    int ticks = 0, firstInterval = 0;
    WhenModalShows([&](QWidget& w) {
        tDecisionWindow& d = asDecision(w);
        firstInterval = d.Timer()->interval();
        // The limit of 10 ends the loop even if the countdown never closes the window; ticks then
        // shows the failure.
        while (d.isVisible() && ticks < 10) {
            ++ticks;
            d.OnTimer();
        }
    });
    EXPECT_EQ(Decision::AskDecision("Weiter?", true, false, {}, 1), 1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(firstInterval, 100);
}

TEST_F(DecisionWindow, KeysAndButtonsAnswer) {
    // cancelCaption is compared only where withCancel is set; the other rows leave it empty.
    struct Case {
        const char* name;
        QByteArray question;
        bool defaultYes, withCancel;
        std::function<void(tDecisionWindow&)> act;
        int answer;
        QString cancelCaption;
    };
    // Both helpers return the action for a row. They capture by value because the returned
    // function is called long after the helper has ended.
    auto key = [](Qt::Key k) { return [k](tDecisionWindow& d) { QTest::keyClick(&d, k); }; };
    auto click = [](const char* caption) {
        return [caption](tDecisionWindow& d) {
            // Looked up by the plain caption: "Ja" finds the button whose text is "&Ja".
            QPushButton* b = modalanswers::Control<QPushButton>(d, QString::fromUtf8(caption));
            ASSERT_NE(b, nullptr) << caption;
            b->click();
        };
    };
    const Case cases[] = {
        {"Enter takes No", "Frage eins", false, true, key(Qt::Key_Return), 0, "&Abbrechen"},
        {"Enter takes Yes", "Frage eins", true, false, key(Qt::Key_Return), 1, {}},
        {"Esc cancels", "Frage eins", true, true, key(Qt::Key_Escape), -1, "&Abbrechen"},
        {"Esc=Ende names Cancel", "Noch eine Datei? (Esc=Ende)", true, true, click("Ende"), -1, "Ende"},
        {"Yes", "Frage zwei", false, false, click("Ja"), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString cancelCaption;
        bool cancelShown = false;
        WhenModalShows([&](QWidget& w) {
            tDecisionWindow& d = asDecision(w);
            cancelShown = d.CancelButton()->isVisible();
            cancelCaption = d.CancelButton()->text();
            c.act(d);
            // A key the window ignored must not leave it waiting.
            if (d.isVisible()) d.NoButton()->click();
        });
        // The countdown of 60 seconds is long enough for the answer to come from the action and
        // not from the timer.
        EXPECT_EQ(Decision::AskDecision(c.question, c.defaultYes, c.withCancel, {}, 60), c.answer);
        EXPECT_EQ(cancelShown, c.withCancel);
        if (c.withCancel) {
            EXPECT_EQ(cancelCaption, c.cancelCaption);
        }
        // This global tells a cancel apart from a No, so it must be set for -1 and cleared again
        // for 0 and 1.
        EXPECT_EQ(Krutils::LastAnswerWasCancel, c.answer < 0);
    }
}

TEST_F(DecisionWindow, NumberedQuestionOffersNotToAskAgain) {
    bool boxShown = false;
    // Starts with a text so that the check for an empty label proves that the label was read:
    // without a countdown it shows nothing.
    QString boxText, countdownText = QStringLiteral("unset");
    WhenModalShows([&](QWidget& w) {
        tDecisionWindow& d = asDecision(w);
        boxShown = d.SkipBox()->isVisible();
        boxText = d.SkipBox()->text();
        countdownText = d.CountDownLabel()->text();
        windowstest::Screenshot(d, QStringLiteral("DecisionNumbered"));
        // Below the buttons, inside the window.
        EXPECT_GE(d.SkipBox()->y(), d.YesButton()->geometry().bottom());
        EXPECT_LE(d.SkipBox()->geometry().bottom(), d.height());
        // The box has to be ticked before the button is clicked, since the click closes the
        // window.
        d.SkipBox()->setChecked(true);
        d.YesButton()->click();
    });
    // Kind 2 remembers the answer given; the next time nothing is shown.
    EXPECT_EQ(Decision::AskDecision("Programm beenden?", false, false, {}, 0, 7, 2), 1);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxText, "Dies nicht noch einmal fragen");
    EXPECT_TRUE(countdownText.isEmpty());
    // Question 7 has the seventh character, which is index 6; "Y" is the remembered Yes.
    EXPECT_EQ(Decision::SkippedQuestions().mid(6, 1), "Y");
    // No callback is set up this time. The default is No, so an answer of 1 can only come from the
    // remembered one.
    EXPECT_EQ(Decision::AskDecision("Programm beenden?", false, false, {}, 0, 7, 2), 1);
}

TEST_F(DecisionWindow, LongQuestionGrowsTheWindowAndKeepsTheButtonsBelowIt) {
    const QByteArray question = "Eine lange Frage, die viel breiter ist als das Fenster in seiner "
                                "Grundform,\r\nmit einer zweiten Zeile?";
    WhenModalShows([&](QWidget& w) {
        tDecisionWindow& d = asDecision(w);
        windowstest::Screenshot(d, QStringLiteral("DecisionLong"));
        const QRect label = d.QuestionLabel()->geometry();
        // right() is the label's last pixel, so right() + 1 is the first one beyond it; at least 5
        // more must remain to the window's edge.
        EXPECT_GE(d.width(), label.right() + 1 + 5);
        // 15 pixels were made room for; the countdown row takes 6 of them.
        EXPECT_GE(d.YesButton()->Top() - (label.bottom() + 1), 9);
        EXPECT_LE(d.YesButton()->geometry().bottom(), d.height());
        d.NoButton()->click();
    });
    // The default is Yes, so 0 shows that the click on No decided.
    EXPECT_EQ(Decision::AskDecision(question, true, true, {}, 30), 0);
}

// The window that was active when the question opened is deleted while the
// question is still up (as a run's status window is once the run is over):
// the question must survive it and answer, and the window goes afterwards.
TEST_F(DecisionWindow, SurvivesTheDeletionOfTheWindowItBelongsTo) {
    auto* owner = new QWidget;
    // Closing must not delete the window; only the deleteLater below may do that.
    owner->setAttribute(Qt::WA_DeleteOnClose, false);
    owner->show();
    QApplication::setActiveWindow(owner);
    // Becomes null as soon as the window is deleted, so the test can ask without touching a dead
    // object.
    QPointer<QWidget> watch(owner);
    bool ownedByIt = false;
    WhenModalShows([&](QWidget& w) {
        ownedByIt = w.parentWidget() == owner;
        owner->deleteLater();
        QApplication::processEvents();
        // processEvents does not deliver a deferred deletion requested at the same event-loop
        // level. Asking for that event type by name does, so the deletion is really attempted
        // while the question is open.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch) << "deleted under the open question";
        asDecision(w).YesButton()->click();
    });
    EXPECT_EQ(Decision::AskDecision("Weiter machen?", false, true, {}, 5), 1);
    EXPECT_TRUE(ownedByIt);
    // Nobody runs an event loop after the answer, so the postponed deletion has to be delivered by
    // hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch) << "deleted once the question is answered";
    // Normally null by now, and deleting null does nothing. If the check above failed, this frees
    // the window.
    delete watch.data();
}
