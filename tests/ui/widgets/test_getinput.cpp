/*
 * Drives the text prompt from inside its own call. whenShown arms a timer first, then a blocking
 * call opens the prompt, and the timer's answer types, reads the layout and clicks a button or
 * presses a key, which lets the call return. ask packs this order around GetInput::InputDialog;
 * the password test goes through Krutils::AskForText and the hook instead. The fixture pins the
 * screen area before a test runs, because the prompt's width depends on it.
 */
#include "ui/widgets/GetInput.h"

#include "base/KrutilsMessages.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

namespace {

// Runs Answer on the prompt once it shows; the answer must close it.
void whenShown(std::function<void(TfGetInput&)> Answer) {
    // The prompt does not exist yet when this runs, so the timer polls every 5 ms from the
    // prompt's event loop. It has no parent and removes itself after the first hit.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, Answer] {
        TfGetInput* prompt = GetInput::CurrentPrompt();
        if (!prompt || !prompt->isVisible()) return;
        // Stopped before the answer runs, so that events handled while it types or clicks cannot
        // start it a second time. The deletion is deferred because this lambda, with its captured
        // Answer, belongs to the timer's connection and is still running.
        timer->stop();
        timer->deleteLater();
        Answer(*prompt);
    });
    timer->start(5);
}

// An empty Text types nothing, so type(p, {}, false) merely cancels the prompt.
void type(TfGetInput& Prompt, const QString& Text, bool Confirm) {
    QTest::keyClicks(Prompt.edStdEdit, Text);
    (Confirm ? Prompt.OK : Prompt.Abbrechen)->click();
}

// Holds what InputDialog wrote to its output parameters.
struct Answered {
    bool cancelled = false;
    QString value;
};

// Returns only after the prompt has closed, so an answer may capture its caller's locals by
// reference. The option pointers go straight through to InputDialog, and the caller finds any
// write-back in its own variables.
Answered ask(const QString& Prompt, int MaxLength, std::function<void(TfGetInput&)> Answer,
             bool* Option1 = nullptr, bool* Option2 = nullptr, bool RadioMode = false,
             const QString& Note = QString()) {
    // Must come before InputDialog, which blocks: armed afterwards, nothing would ever answer the
    // prompt.
    whenShown(std::move(Answer));
    Answered a;
    GetInput::InputDialog(Prompt, MaxLength, a.cancelled, QString(), Note, QStringLiteral("&Erste Option"),
                          QStringLiteral("Zweite Option"), Option1, Option2, RadioMode, a.value);
    return a;
}

class GetInputDialog : public ::testing::Test {
protected:
    void SetUp() override { ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 1280, 1024)); }
    // Without this the area set by a test would stay in force for later tests in the same process.
    void TearDown() override { ScreenMetrics::SetAvailableAreaForTests(QRect()); }
};

// The cases sit on both sides of two limits: the prompt is 656 wide only if the length reaches 200
// and the screen is at least 1024 wide. A length of 199, or a screen of 1023, leaves it at 431.
TEST_F(GetInputDialog, CaptionAndWidthFollowTheCallAndTheScreen) {
    struct Case {
        const char* name;
        QString captionOverride;
        int maxLength;
        QRect screen;
        QString caption;
        int width;
    };
    const Case cases[] = {
        {"default", {}, 50, QRect(0, 0, 1280, 1024), QStringLiteral("Bitte angeben:"), 431},
        {"override", QStringLiteral("Passwort"), 50, QRect(0, 0, 1280, 1024), QStringLiteral("Passwort"),
         431},
        {"long on a wide screen", {}, 200, QRect(0, 0, 1024, 768), QStringLiteral("Bitte angeben:"), 656},
        {"long on a narrow screen", {}, 200, QRect(0, 0, 1023, 768), QStringLiteral("Bitte angeben:"), 431},
        {"199 stays", {}, 199, QRect(0, 0, 1280, 1024), QStringLiteral("Bitte angeben:"), 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenMetrics::SetAvailableAreaForTests(c.screen);
        // Set anew per case, empty ones included, just before the prompt that uses it up.
        GetInput::CaptionOverride = c.captionOverride;
        QString caption;
        int width = 0, editRight = 0, okLeft = 0;
        // The layout is copied out here because the prompt is gone by the time ask returns.
        const Answered a = ask(QStringLiteral("Name:"), c.maxLength, [&](TfGetInput& p) {
            caption = p.windowTitle();
            width = p.width();
            editRight = p.edStdEdit->geometry().right();
            okLeft = p.OK->Left();
            type(p, QStringLiteral("abc"), true);
        });
        EXPECT_FALSE(a.cancelled);
        EXPECT_EQ(a.value, QStringLiteral("abc"));
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(width, c.width);
        // The input line and the buttons keep their distance to the right edge.
        EXPECT_EQ(okLeft, c.width - (431 - 264));
        // QRect::right() is the last pixel inside, hence the + 1. The distance is 431 - 247 = 184,
        // so at width 656 the input line must end at 472, and OK must start at 656 - 167 = 489.
        EXPECT_EQ(editRight + 1, c.width - (431 - 247));
        // The override served one prompt only.
        EXPECT_TRUE(GetInput::CaptionOverride.isEmpty());
    }
}

TEST_F(GetInputDialog, ATwoLinePromptPutsTheInputSevenPixelsBelowIt) {
    int labelBottom = 0, editTop = 0, height = 0;
    ask(QStringLiteral("Erste Zeile\r\nzweite Zeile"), 50, [&](TfGetInput& p) {
        labelBottom = p.lbLabel->geometry().bottom() + 1;
        editTop = p.edStdEdit->y();
        height = p.height();
        windowstest::Screenshot(p, QStringLiteral("GetInput-TwoLines"));
        type(p, {}, false);
    });
    EXPECT_EQ(editTop, labelBottom + 7);
    // The window is 66 high with the input line at 32 and grows by a pixel for each pixel the line
    // moves down: with the line at 45 it would be 79.
    EXPECT_EQ(height, 66 + (editTop - 32));
}

TEST_F(GetInputDialog, PasswordsShowStarsAndComeBackClear) {
    QString shown;
    QByteArray value;
    // AskForText reaches the Qt prompt through this hook, so it has to be installed before the
    // first call.
    GetInput::InstallInputHook();
    whenShown([&](TfGetInput& p) {
        QTest::keyClicks(p.edStdEdit, QStringLiteral("geheim"));
        shown = p.edStdEdit->displayText();
        windowstest::Screenshot(p, QStringLiteral("GetInput-Password"));
        p.OK->click();
    });
    EXPECT_TRUE(Krutils::AskForText("Passwort:", 50, true, value));
    // One star for each of the six letters, while the value returned is the typed text.
    EXPECT_EQ(shown, QStringLiteral("******"));
    EXPECT_EQ(value, "geheim");
    EXPECT_FALSE(Krutils::PasswordInput);

    // The next prompt is plain again.
    whenShown([&](TfGetInput& p) {
        QTest::keyClicks(p.edStdEdit, QStringLiteral("offen"));
        shown = p.edStdEdit->displayText();
        p.Abbrechen->click();
    });
    EXPECT_FALSE(Krutils::AskForText("Name:", 50, false, value));
    EXPECT_EQ(shown, QStringLiteral("offen"));
    // Cancelling also empties value, which still held "geheim" from the first prompt.
    EXPECT_TRUE(value.isEmpty());

    // The hook itself clears the flag, a cancelled prompt included.
    Krutils::PasswordInput = true;
    whenShown([](TfGetInput& p) { type(p, QStringLiteral("x"), false); });
    QString entered;
    // Calls the hook directly, without AskForText around it, so only the hook can have reset the
    // flag.
    EXPECT_FALSE(Krutils::InputDialogHook.load()(QStringLiteral("Passwort:"), 50, entered));
    EXPECT_FALSE(Krutils::PasswordInput);
    EXPECT_TRUE(entered.isEmpty());
    // The hook is global, so it is taken out again before other tests run.
    Krutils::InputDialogHook = nullptr;
}

TEST_F(GetInputDialog, OptionsAreWrittenBackOnlyAfterOK) {
    for (const bool radio : {false, true}) {
        SCOPED_TRACE(radio ? "radio buttons" : "check boxes");
        // Starts as false/true, the opposite of what the answers choose, so a write-back in either
        // variable would show.
        bool one = false, two = true;
        // Cancel: empty value, options untouched although they were changed.
        Answered a = ask(
            QStringLiteral("Maske:"), 50,
            [&](TfGetInput& p) {
                // The cast gives both branches of the conditional a common type; a radio button
                // pointer and a check box pointer do not convert to each other.
                QAbstractButton* first = radio ? static_cast<QAbstractButton*>(p.rbOne) : p.cbOne;
                EXPECT_TRUE(first->isVisible());
                EXPECT_FALSE((radio ? static_cast<QAbstractButton*>(p.cbOne) : p.rbOne)->isVisible());
                first->setChecked(true);
                type(p, QStringLiteral("*.txt"), false);
            },
            &one, &two, radio);
        EXPECT_TRUE(a.cancelled);
        EXPECT_TRUE(a.value.isEmpty());
        EXPECT_FALSE(one);
        EXPECT_TRUE(two);

        a = ask(
            QStringLiteral("Maske:"), 50,
            [&](TfGetInput& p) {
                // The buttons stack at the right beside the options.
                QAbstractButton* first = radio ? static_cast<QAbstractButton*>(p.rbOne) : p.cbOne;
                QAbstractButton* second = radio ? static_cast<QAbstractButton*>(p.rbTwo) : p.cbTwo;
                EXPECT_EQ(p.OK->Left(), p.Abbrechen->Left());
                EXPECT_EQ(p.OK->Width(), p.Abbrechen->Width());
                EXPECT_EQ(p.Abbrechen->Top(), first->y());
                // These are the button's own bounds, one pixel inside the widget's geometry on
                // each side. A distance of 9 here therefore leaves 7 pixels between the real
                // widgets.
                EXPECT_EQ(p.OK->Top() + p.OK->Height() + 9, p.Abbrechen->Top());
                EXPECT_EQ(p.edStdEdit->x() + p.edStdEdit->width() + 12, p.OK->Left());
                EXPECT_EQ(p.height(), second->y() + second->height() + 5);
                if (!radio) {
                    windowstest::Screenshot(p, QStringLiteral("GetInput-Options"));
                    p.cbOne->setChecked(true);
                    p.cbTwo->setChecked(false);
                } else {
                    // One click is enough here: checking the first radio button clears the second,
                    // while the check boxes above are set one by one.
                    p.rbOne->setChecked(true);
                }
                type(p, QStringLiteral("*.txt"), true);
            },
            &one, &two, radio);
        EXPECT_FALSE(a.cancelled);
        EXPECT_EQ(a.value, QStringLiteral("*.txt"));
        EXPECT_TRUE(one);
        EXPECT_FALSE(two);
    }
}

TEST_F(GetInputDialog, ANoteGrowsTheWindowUpToTheScreen) {
    ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 600, 400));
    // Every run of five x becomes four and a blank, which turns the 300 characters into 60 short
    // words. Without the blanks the note would have no place to wrap.
    const QString note = QStringLiteral("Hinweis: ") +
                         QString(300, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx "));
    int width = 0;
    QRect noteRect;
    ask(
        QStringLiteral("Name:"), 50,
        [&](TfGetInput& p) {
            width = p.width();
            noteRect = p.Label1->geometry();
            type(p, {}, false);
        },
        nullptr, nullptr, false, note);
    EXPECT_EQ(width, 600);
    // The note's exclusive right end plus a margin of 5 must still lie within the window.
    EXPECT_LE(noteRect.right() + 1 + 5, width);
    EXPECT_GT(noteRect.height(), 20) << "the note wraps";
}

TEST_F(GetInputDialog, EnterConfirmsAndEscCancels) {
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter" : "Esc");
        const Answered a = ask(QStringLiteral("Name:"), 50, [enter](TfGetInput& p) {
            QTest::keyClicks(p.edStdEdit, QStringLiteral("Wert"));
            // The key goes to the input line, not to a button, so the prompt itself has to turn it
            // into OK or cancel. After Esc the typed "Wert" must not come back.
            QTest::keyClick(p.edStdEdit, enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(a.cancelled, !enter);
        EXPECT_EQ(a.value, enter ? QStringLiteral("Wert") : QString());
    }
}

} // namespace
