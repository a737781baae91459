/*
 * Checks the boxes and questions Krutils raises once the widgets backend is installed. Each test
 * first arms an answer through WhenModalShows and then makes the Krutils call, which returns only
 * after the window is answered. The armed answer therefore runs from a timer inside that call,
 * where it notes what the window shows and clicks a button. The notes go into locals of the test
 * and are compared after the call returns.
 */
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "tests/ui/kit/widgets/ModalAnswers.h"
#include "tests/ui/kit/widgets/WindowsTestSupport.h"
#include "ui/kit/Decision.h"
#include "ui/kit/widgets/DecisionWindow.h"
#include "ui/kit/widgets/KrButton.h"
#include "ui/kit/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <stdexcept>

using modalanswers::WhenModalShows;

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // As at the program's start: the countdown question is the hook.
        Decision::Install();
        WidgetsBackend::InstallWindows();
    }
    void TearDown() override {
        // The level is global state, so the 60 set by the countdown test would otherwise turn
        // later questions into countdown windows too.
        Krutils::QuestionTimeoutLevel = 0;
        WidgetsBackend::UninstallWindows();
    }
};

struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget* owner = nullptr;
};

// Notes the box and clicks the button with Caption.
void answerBox(SeenBox& Seen, const QString& Caption, const QString& Picture = {}) {
    // This function returns before the box exists, so Caption and Picture are captured by value.
    // Seen is a reference and has to outlive the box.
    WhenModalShows([&Seen, Caption, Picture](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr) << w.metaObject()->className();
        Seen.caption = box->windowTitle();
        Seen.text = box->text();
        Seen.icon = box->icon();
        Seen.owner = box->parentWidget();
        for (QAbstractButton* b : box->buttons())
            Seen.buttons << b->text();
        // The picture is taken before the click, because the click closes the box.
        if (!Picture.isEmpty()) windowstest::Screenshot(*box, Picture);
        // Control drops the ampersands from button texts, so the caption "Ja" finds the button
        // "&Ja".
        QPushButton* b = modalanswers::Control<QPushButton>(*box, Caption);
        ASSERT_NE(b, nullptr) << Caption.toStdString();
        b->click();
    });
}

} // namespace

TEST_F(MessageBoxes, WarningsAndQuestionsAreBoxesOwnedByTheActiveWindow) {
    QWidget main;
    main.show();
    main.activateWindow();
    // The owner is expected to be the active window, so main has to be active before the first box
    // is raised.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    SeenBox warning;
    answerBox(warning, QStringLiteral("OK"), QStringLiteral("BoxWarning"));
    EXPECT_TRUE(Krutils::ShowWarningW(QStringLiteral("Der Ordner fehlt.")));
    EXPECT_EQ(warning.caption, "Hinweis");
    EXPECT_EQ(warning.text, "Der Ordner fehlt.");
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.owner, &main);

    struct Case {
        const char* name;
        bool withCancel;
        const char* click;
        bool answer, cancelled;
    };
    // No and Cancel both return false; only LastAnswerWasCancel tells them apart.
    const Case cases[] = {
        {"Yes", false, "Ja", true, false},
        {"No", false, "Nein", false, false},
        {"Cancel", true, "Abbrechen", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox question;
        answerBox(question, QString::fromUtf8(c.click), QStringLiteral("BoxQuestion"));
        EXPECT_EQ(Krutils::AskYesNoBox("Wirklich löschen?", false, c.withCancel, 0), c.answer);
        EXPECT_EQ(Krutils::LastAnswerWasCancel, c.cancelled);
        EXPECT_EQ(question.caption, "Frage");
        EXPECT_EQ(question.icon, QMessageBox::Question);
        QStringList expected =
            c.withCancel ? QStringList{"&Ja", "&Nein", "&Abbrechen"} : QStringList{"&Ja", "&Nein"};
        // Both lists are sorted so that the set of buttons counts and not their order in the box.
        question.buttons.sort();
        expected.sort();
        EXPECT_EQ(question.buttons, expected) << question.buttons.join(u',').toStdString();
    }
}

TEST_F(MessageBoxes, QuestionTimeoutLevelAsksWithTheCountdownWindow) {
    Krutils::QuestionTimeoutLevel = 60;
    QString countdown;
    WhenModalShows([&](QWidget& w) {
        auto* d = qobject_cast<tDecisionWindow*>(&w);
        ASSERT_NE(d, nullptr) << w.metaObject()->className();
        countdown = d->CountDownLabel()->text();
        d->YesButton()->click();
    });
    // The countdown text names Nein as the automatic answer, so a true result can only come from
    // the click on Yes.
    EXPECT_TRUE(Krutils::AskYesNoW(QStringLiteral("Fortfahren"), false, false));
    EXPECT_EQ(countdown, "HINWEIS: in 60 Sekunden wird automatisch Nein als Antwort angenommen.");
}

TEST_F(MessageBoxes, ExceptionShowsMessageClassAndAddress) {
    SeenBox seen;
    answerBox(seen, QStringLiteral("OK"));
    Krutils::ShowExceptionError(std::runtime_error("Kaputt"), reinterpret_cast<const void*>(0x1234abcd));
    EXPECT_EQ(seen.caption, "Hinweis");
    EXPECT_EQ(seen.text, "Error\r\n\r\nKaputt\r\n\r\nstd::runtime_error at 1234ABCD");
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" at [0-9A-F]{8}$")).match(seen.text).hasMatch());
}
