/*
 * Tests the tip dialog with its two sources of text, a string pool and a function that turns a
 * number into a tip. Execute() blocks while the window is open, so each test first queues its
 * checks with whileShown and then calls Execute(). The caption, heading and text function are
 * shared by all dialogs through KrTipDlg, so the fixture sets or clears them around each test.
 */
#include "ui/widgets/KrTipDlg.h"

#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/KrButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include <functional>

namespace {

// Runs Look on the tip window once it shows, then closes it with
// "Schließen".
void whileShown(std::function<void(TKrTipForm&)> Look) {
    // Polls every 5 ms until a visible tip window is the active modal one. Look is copied into the
    // handler because whileShown returns before it runs; what Look captures by reference must live
    // until Execute() is done.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, Look] {
        auto* form = qobject_cast<TKrTipForm*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) return;
        // Stopped before Look runs, since Look may process events and a further tick would enter
        // it again. deleteLater keeps the timer, and with it this handler, alive until the handler
        // has returned.
        timer->stop();
        timer->deleteLater();
        Look(*form);
        form->OkBtn->click();
    });
    timer->start(5);
}

class TipWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KrTipDlg::WindowCaption = QStringLiteral("Tallowmere Tipp");
        KrTipDlg::HeadingText = QStringLiteral("  Wussten Sie schon ...");
    }
    void TearDown() override {
        KrTipDlg::WindowCaption.clear();
        KrTipDlg::HeadingText.clear();
        KrTipDlg::NumberedText = nullptr;
    }
};

TEST_F(TipWindow, OneTipStaysAfterNext) {
    TElStringPool pool;
    pool.Items << QStringLiteral("Profile lassen sich in Gruppen ordnen, indem man ihrem Namen die Gruppe "
                                 "und einen Schrägstrich voranstellt. Die Gruppen erscheinen dann als "
                                 "Ordner im Profilbaum.");
    TKrTipDialog tips;
    tips.SetStringPool(&pool);
    tips.ShowNextTime = true;
    whileShown([&](TKrTipForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Tallowmere Tipp"));
        EXPECT_EQ(form.Label1->text(), QStringLiteral("  Wussten Sie schon ..."));
        EXPECT_EQ(form.NextBtn->text(), QStringLiteral("Nächster"));
        EXPECT_EQ(form.OkBtn->text(), QStringLiteral("Schließen"));
        EXPECT_EQ(form.NextTimeCB->text(), QStringLiteral("Beim Start zeigen"));
        EXPECT_TRUE(form.NextTimeCB->isChecked());
        // The first pass checks the tip as opened, the second after one click on Next, which has
        // to wrap round to the same tip.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(form.TipNumLabel->text(), QStringLiteral("Tipp Nr. 1 "));
            EXPECT_EQ(form.TipText->text(), pool.Items[0]);
            form.NextBtn->click();
        }
        windowstest::Screenshot(form, QStringLiteral("TipDialog"));
        form.NextTimeCB->setChecked(false);
    });
    tips.Execute();
    // The box was unticked in the window, and Execute() has carried that back to the property.
    EXPECT_FALSE(tips.ShowNextTime);
}

QString numbered(std::int32_t Id) {
    return QStringLiteral("Text %1").arg(Id);
}

TEST_F(TipWindow, NumberedTipsRunThroughTheirRangeAndWrap) {
    KrTipDlg::NumberedText = &numbered;
    TKrTipDialog tips;
    EXPECT_EQ(tips.StartID(), 10001);
    tips.SetStartID(10005); // above the end: the range runs from 10001
    tips.SetEndID(10003);   // below the start: ignored
    tips.SetStartID(-1);    // negative: ignored
    EXPECT_EQ(tips.StartID(), 10005);
    EXPECT_EQ(tips.EndID(), 10001);
    tips.ShowTipNumber = false;
    // The setters left start 10005 and end 10001 as they were given; the form is where the two
    // appear in rising order.
    whileShown([](TKrTipForm& form) {
        EXPECT_EQ(form.FirstTip, 10001);
        EXPECT_EQ(form.LastTip, 10005);
        EXPECT_FALSE(form.TipNumLabel->isVisible());
        // Five steps come back to the first tip, whichever it was; each
        // step is one on, after the last the first.
        const std::int32_t first = form.CurrentTip;
        for (int i = 0; i < 5; ++i) {
            const std::int32_t before = form.CurrentTip;
            form.NextBtn->click();
            EXPECT_EQ(form.CurrentTip, before == 10005 ? 10001 : before + 1);
            EXPECT_EQ(form.TipText->text(), numbered(form.CurrentTip));
            // The label is hidden here but its text is still kept up to date: tip 10003 reads
            // "Tipp Nr. 3 ".
            EXPECT_EQ(form.TipNumLabel->text(), QStringLiteral("Tipp Nr. %1 ").arg(form.CurrentTip - 10000));
        }
        EXPECT_EQ(form.CurrentTip, first);
    });
    tips.Execute();
}

TEST_F(TipWindow, FirstTipIsDrawnFromTheWholeRangeAndAPoolIsForgotten) {
    auto pool = std::make_unique<TElStringPool>();
    pool->Items << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("c");
    TKrTipDialog tips;
    tips.SetStringPool(pool.get());
    QSet<QString> seen;
    // Each round opens the window anew and notes its first tip. If the draws are even, one given
    // tip is missed 60 times with a chance of (2/3)^60, about 3 in 10^11.
    for (int i = 0; i < 60 && seen.size() < 3; ++i) {
        whileShown([&](TKrTipForm& form) { seen.insert(form.TipText->text()); });
        tips.Execute();
    }
    EXPECT_EQ(seen.size(), 3);
    // The pool goes while the dialog still exists; the dialog must then report null, not a
    // dangling pointer.
    pool.reset();
    EXPECT_EQ(tips.StringPool(), nullptr);
}

} // namespace
