/*
 * Checks what the Krutils message and question calls put on the screen, using real widgets. These
 * calls are modal and return only after an answer, so a test first registers a handler with
 * WhenModalShows and then makes the call. The handler runs while the window is up, copies what it
 * sees into the test's locals and clicks a button, which lets the call return. Expectations on the
 * copied values and on the returned answer follow after that.
 */
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "kit/Decision.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/DecisionWindow.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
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
        // A global that the countdown test sets to 60; left so, later questions would open the
        // countdown window instead of a message box.
        Krutils::QuestionTimeoutLevel = 0;
        WidgetsBackend::UninstallWindows();
    }
};

// Holds copies, because they are checked after the box has been answered. The owner is kept as a
// bare pointer and is only compared, not followed.
struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget* owner = nullptr;
};

// Notes the box and clicks the button with Caption.
void answerBox(SeenBox& Seen, const QString& Caption, const QString& Picture = {}) {
    // Seen is taken by reference and must outlive the modal call; Caption and Picture are copied,
    // since the handler runs after answerBox() has returned and its arguments may be gone.
    WhenModalShows([&Seen, Caption, Picture](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        // A failed ASSERT leaves just this handler, not the test that registered it.
        ASSERT_NE(box, nullptr) << w.metaObject()->className();
        Seen.caption = box->windowTitle();
        Seen.text = box->text();
        Seen.icon = box->icon();
        Seen.owner = box->parentWidget();
        for (QAbstractButton* b : box->buttons())
            Seen.buttons << b->text();
        // Must come before the click, which closes the box.
        if (!Picture.isEmpty()) windowstest::Screenshot(*box, Picture);
        // Captions are given without the mnemonic mark: "Ja" finds the button whose text is "&Ja".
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
    // The box takes the active window as its owner, so the owner check below needs main to be
    // active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    SeenBox warning;
    answerBox(warning, QStringLiteral("OK"), QStringLiteral("BoxWarning"));
    EXPECT_TRUE(Krutils::ShowWarningW(QStringLiteral("Der Ordner fehlt.")));
    EXPECT_EQ(warning.caption, "Hinweis");
    EXPECT_EQ(warning.text, "Der Ordner fehlt.");
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.owner, &main);

    // Nein and Abbrechen both answer false; LastAnswerWasCancel is what tells them apart, hence
    // the separate column.
    struct Case {
        const char* name;
        bool withCancel;
        const char* click;
        bool answer, cancelled;
    };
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
        // The order of a message box's buttons depends on the platform's layout, so both lists are
        // sorted and just their contents compared.
        question.buttons.sort();
        expected.sort();
        EXPECT_EQ(question.buttons, expected) << question.buttons.join(u',').toStdString();
    }
}

TEST_F(MessageBoxes, QuestionTimeoutLevelAsksWithTheCountdownWindow) {
    // Above zero, the question goes to the countdown window; the 60 reappears as the seconds in
    // its text.
    Krutils::QuestionTimeoutLevel = 60;
    QString countdown;
    WhenModalShows([&](QWidget& w) {
        auto* d = qobject_cast<tDecisionWindow*>(&w);
        ASSERT_NE(d, nullptr) << w.metaObject()->className();
        countdown = d->CountDownLabel()->text();
        // Yes is the opposite of the Nein that the countdown would assume, so a true result proves
        // that the click decided and not the timeout.
        d->YesButton()->click();
    });
    EXPECT_TRUE(Krutils::AskYesNoW(QStringLiteral("Fortfahren"), false, false));
    EXPECT_EQ(countdown, "HINWEIS: in 60 Sekunden wird automatisch Nein als Antwort angenommen.");
}

TEST_F(MessageBoxes, ExceptionShowsMessageClassAndAddress) {
    SeenBox seen;
    answerBox(seen, QStringLiteral("OK"));
    // The address is a made-up number, chosen with letters among its digits so that upper case can
    // be checked.
    Krutils::ShowExceptionError(std::runtime_error("Kaputt"), reinterpret_cast<const void*>(0x1234abcd));
    EXPECT_EQ(seen.caption, "Hinweis");
    EXPECT_EQ(seen.text, "Error\r\n\r\nKaputt\r\n\r\nstd::runtime_error at 1234ABCD");
    // Exactly eight upper-case hex digits must end the text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" at [0-9A-F]{8}$")).match(seen.text).hasMatch());
}

// A long path without blanks wraps inside the box instead of making it
// wider than the screen (and cut off there); the text as given is what a
// screen reader reads.
TEST_F(MessageBoxes, LongPathsWrapInsideTheBox) {
    // Builds 390 characters without a blank: 16 for the start, ten parts of 31 and two of 32, as
    // the numbers 10 and 11 take two digits.
    QString path = QStringLiteral("/media/sicherung");
    for (int i = 0; i < 12; ++i)
        path += QStringLiteral("/Unterordner_mit_langem_Namen_%1").arg(i);
    const QString text =
        QStringLiteral("Die Datenbank konnte nicht gespeichert werden:\r\n") + path + QStringLiteral(".db");
    // Without this flag the test would pass even if no box ever came up, because the other checks
    // sit inside the handler.
    bool seen = false;
    WhenModalShows([&](QWidget& w) {
        seen = true;
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr);
        // The name Qt itself gives the text label of a message box.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->width(), screen.width());
        // Nothing of the text lies beyond the label's edge.
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
        EXPECT_LE(label->x() + label->width(), box->width());
        EXPECT_EQ(label->accessibleName(), text);
        QString shown = label->text();
        // U+200B is the zero-width space, an invisible place to break a line. With those removed,
        // the shown text must equal the given one, while the accessible name must be free of them
        // from the start.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown, text);
        windowstest::Screenshot(*box, QStringLiteral("BoxLongPath"));
        QPushButton* ok = modalanswers::Control<QPushButton>(*box, QStringLiteral("OK"));
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    Krutils::ShowWarningW(text);
    EXPECT_TRUE(seen);
}
