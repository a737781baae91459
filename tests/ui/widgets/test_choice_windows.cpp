/*
 * Drives the two choice windows the way a user would and checks the number they answer. Choose
 * blocks while its window is open, so each test first hands WhenModalShows a callback; it copies
 * what the window shows into local variables, acts, and sees that the window closes. After Choose
 * has returned, the copies and the answer are compared. The fixture installs the widget windows
 * around each test. The last test needs no answer, so it builds the window directly and fits file
 * names into one of its labels.
 */
#include "ui/widgets/ChoiceWindows.h"

#include "kit/Choice.h"
#include "kit/InfoChoice.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

using modalanswers::WhenModalShows;

namespace {

class ChoiceWindows : public ::testing::Test {
protected:
    void SetUp() override { WidgetsBackend::InstallWindows(); }
    // Runs after a failed test too, so the installed windows do not stay behind for the next one.
    void TearDown() override { WidgetsBackend::UninstallWindows(); }
};

// Counts from 1, so the number in a caption is also the answer expected when that choice is taken.
// N = 0 gives an empty list.
QStringList numbered(int N) {
    QStringList l;
    for (int i = 1; i <= N; ++i)
        l << QStringLiteral("Möglichkeit %1").arg(i);
    return l;
}

} // namespace

TEST_F(ChoiceWindows, ChoiceShowsRadioButtonsUpToFiveAndAListBeyond) {
    // defaultChoice and answer count from 1. A default of 0 selects nothing, and an answer of 0
    // means cancelled or nothing selected.
    struct Case {
        const char* name;
        int choices, defaultChoice;
        std::function<void(tChoiceWindow&)> act;
        int answer;
    };
    const Case cases[] = {
        {"five, third clicked", 5, 1,
         [](tChoiceWindow& w) {
             // The buttons are indexed from 0, the answers from 1: index 2 is the third choice and
             // answers 3.
             w.RadioButtons()[2]->click();
             w.OkButton()->click();
         },
         3},
        {"five, Enter takes the default", 5, 2, [](tChoiceWindow& w) { QTest::keyClick(&w, Qt::Key_Return); },
         2},
        {"five, Esc cancels", 5, 2, [](tChoiceWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0},
        {"five, nothing selected", 5, 0, [](tChoiceWindow& w) { w.OkButton()->click(); }, 0},
        {"six, sixth picked from the list", 6, 1,
         [](tChoiceWindow& w) {
             // Row 5 is the sixth entry, so the answer is 6.
             w.List()->setCurrentRow(5);
             w.OkButton()->click();
         },
         6},
        {"six, Cancel", 6, 1, [](tChoiceWindow& w) { w.CancelButton()->click(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool usedList = false, radiosShown = false;
        int radios = 0;
        QString caption, group, ok, cancel, message;
        // The values are copied while the window is open and compared only after Choose has
        // returned, when the window may no longer exist.
        WhenModalShows([&](QWidget& widget) {
            auto* w = qobject_cast<tChoiceWindow*>(&widget);
            ASSERT_NE(w, nullptr);
            usedList = w->List()->isVisible();
            radiosShown = w->RadioGroup()->isVisible();
            radios = int(w->RadioButtons().size());
            caption = w->windowTitle();
            group = w->RadioGroup()->title();
            ok = w->OkButton()->text();
            cancel = w->CancelButton()->text();
            message = w->MessageLabel()->text();
            windowstest::Screenshot(*w, c.choices > 5 ? QStringLiteral("ChoiceList")
                                                      : QStringLiteral("ChoiceRadio"));
            c.act(*w);
            // Choose waits until the window is closed. If the action did not close it, Cancel
            // does, and the test goes on instead of hanging.
            if (w->isVisible()) w->CancelButton()->click();
        });
        const int answer = Choice::ChoiceForm()->Choose(QStringLiteral("Wie soll es weitergehen?"),
                                                        numbered(c.choices), c.defaultChoice);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(usedList, c.choices > 5);
        EXPECT_EQ(radiosShown, c.choices <= 5);
        // With six choices the list takes over completely and there are no radio buttons at all,
        // not just hidden ones.
        EXPECT_EQ(radios, c.choices <= 5 ? c.choices : 0);
        EXPECT_EQ(caption, "Bestätigung erforderlich");
        EXPECT_EQ(group, " Auswahl ");
        EXPECT_EQ(ok, "OK");
        EXPECT_EQ(cancel, "Abbrechen");
        EXPECT_EQ(message, "Wie soll es weitergehen?");
    }
}

// The window has to grow by what the longest choice needs beyond the basic form, and the buttons
// have to move along by the same amount.
TEST_F(ChoiceWindows, LongChoiceWidensTheWindow) {
    int width = 0, buttonLeft = 0, groupRight = 0, textWidth = 0;
    const QString longChoice =
        QStringLiteral("Diese Datei überschreiben und alle weiteren gleichartigen auch");
    WhenModalShows([&](QWidget& widget) {
        auto* w = qobject_cast<tChoiceWindow*>(&widget);
        width = w->width();
        buttonLeft = w->OkButton()->Left();
        groupRight = w->RadioGroup()->geometry().right();
        // Measured with the window's own font, so the expected width fits whatever font the
        // machine uses.
        textWidth = w->fontMetrics().horizontalAdvance(longChoice);
        w->CancelButton()->click();
    });
    Choice::ChoiceForm()->Choose(QStringLiteral("Frage"), {QStringLiteral("Kurz"), longChoice}, 1);
    // The growth is textWidth + 40 - 242. A text of 300 pixels adds 98: the window becomes 495
    // wide and the OK button moves from 276 to 374.
    EXPECT_EQ(width, 397 + (textWidth + 40 - 242));
    EXPECT_EQ(buttonLeft, 276 + (width - 397));
    EXPECT_LT(groupRight, buttonLeft);
}

TEST_F(ChoiceWindows, InfoChoiceShowsTheFilesAndTheSwitchOffBox) {
    const QList<QByteArray> choices = {"Diese Datei nicht löschen", "Diese Datei löschen",
                                       "Keine Dateien löschen", "Alle zu entfernenden Dateien löschen"};
    // An empty source means that only the destination is shown: the source heading is then empty
    // and the other one reads "Datei" instead of "Zieldatei".
    struct Case {
        const char* name;
        QString source;
        std::function<void(tInfoChoiceWindow&)> act;
        int answer;
        QString sourceHeading, destHeading;
    };
    const Case cases[] = {
        {"both files, box ticked answers the last", QStringLiteral("/quelle/a.txt"),
         [](tInfoChoiceWindow& w) {
             // Ticking the box selects the last choice by itself, so OK answers 4 although the
             // default is 1.
             w.SkipFutureBox()->click();
             EXPECT_TRUE(w.RadioButtons().last()->isChecked());
             w.OkButton()->click();
         },
         4, "Quelldatei", "Zieldatei"},
        {"another choice unticks the box", QStringLiteral("/quelle/a.txt"),
         [](tInfoChoiceWindow& w) {
             // The link works the other way as well: taking another choice clears the box, and the
             // answer is that choice, 2.
             w.SkipFutureBox()->click();
             w.RadioButtons()[1]->click();
             EXPECT_FALSE(w.SkipFutureBox()->isChecked());
             w.OkButton()->click();
         },
         2, "Quelldatei", "Zieldatei"},
        {"destination only, Enter takes the default", QString(),
         [](tInfoChoiceWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, 1, QString(), "Datei"},
        {"Esc cancels", QString(), [](tInfoChoiceWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0,
         QString(), "Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString sourceHeading, destHeading, box, destName;
        WhenModalShows([&](QWidget& widget) {
            auto* w = qobject_cast<tInfoChoiceWindow*>(&widget);
            ASSERT_NE(w, nullptr);
            sourceHeading = w->SourceHeading()->text();
            destHeading = w->DestHeading()->text();
            destName = w->DestName()->text();
            box = w->SkipFutureBox()->text();
            // The first case closes the window with the box ticked, so this also shows that a tick
            // is not carried over to the next question.
            EXPECT_FALSE(w->SkipFutureBox()->isChecked());
            windowstest::Screenshot(*w, QStringLiteral("InfoChoice"));
            c.act(*w);
            if (w->isVisible()) w->CancelButton()->click();
        });
        TFInfoChoice* form = InfoChoice::InfoChoiceForm();
        // The final 1 is the default choice; it is what Enter answers in the third case.
        const int answer = form->Choose("Ziel-Datei ist zu entfernen.", choices, c.source, "/ziel/a.txt",
                                        "1 Byte", "2 Bytes", "01.02.2026 10:00", "01.02.2026 11:00", 1);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(sourceHeading, c.sourceHeading);
        EXPECT_EQ(destHeading, c.destHeading);
        EXPECT_EQ(destName, "/ziel/a.txt");
        EXPECT_EQ(box, "Diesen Warnungstyp im Profil abschalten");
    }
}

TEST_F(ChoiceWindows, LongFileNamesAreFittedToTheWindow) {
    // The window is built on this object, which is therefore declared first and destroyed last.
    TFInfoChoice dialog;
    dialog.Choices = {QStringLiteral("Eins"), QStringLiteral("Zwei")};
    tInfoChoiceWindow w(dialog);
    QLabel& label = *w.DestName();
    // The space from the label's left edge to 9 pixels before the window's right edge. With a
    // window 500 wide and a label at 100 this would be 391.
    const int room = w.width() - label.x() - 9;
    // Three folders of 40 letters each make a path that is too long for the label, so it has to be
    // shortened.
    const QString filler = QString(40, u'x');
    struct Case {
        const char* name;
        QString path;
        std::function<void(const QString&)> check;
    };
    const Case cases[] = {
        {"short name unchanged", QStringLiteral("/ziel/a.txt"),
         [](const QString& t) { EXPECT_EQ(t, "/ziel/a.txt"); }},
        {"known folder name becomes ...",
         QStringLiteral("/mnt/c/Documents and Settings/Benutzer/Eigene Dateien/Berichte/Quartal/Zweites "
                        "Halbjahr/Entwurf/b.txt"),
         [](const QString& t) {
             // The folder with the known name is replaced, while the start of the path and the
             // file name stay readable.
             EXPECT_TRUE(t.startsWith(QStringLiteral("/mnt/c/..."))) << t.toStdString();
             EXPECT_TRUE(t.endsWith(QStringLiteral("/b.txt"))) << t.toStdString();
         }},
        {"cut after the first folder, the end kept",
         QStringLiteral("/home/") + filler + u'/' + filler + u'/' + filler + QStringLiteral("/ende.txt"),
         [](const QString& t) {
             EXPECT_TRUE(t.startsWith(QStringLiteral("/home/..."))) << t.toStdString();
             EXPECT_TRUE(t.endsWith(QStringLiteral("/ende.txt"))) << t.toStdString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the window's font and the full path, so the fitting done for the
        // case before has no effect on it.
        label.setFont(w.font());
        label.setText(c.path);
        w.FitFileNameLabel(label);
        c.check(label.text());
        // Uses the metrics of the label and not of the window, so the check measures the text in
        // the font it really has after fitting.
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), room);
    }
}
