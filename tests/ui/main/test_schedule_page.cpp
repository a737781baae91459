/*
 * Drives a TSchedulePage through its own controls and checks what the other controls, their
 * enabled state and the shared TProfileFormHeld flags become. The fixture freezes the clock, loads
 * a profile's values with held.Updating set, runs the page's handlers, and clears
 * held.ScheduleEdited. Each test then clicks, types or pastes with Updating clear, so that the
 * page treats the change as a user's. The same minutes, seconds and time of day appear on several
 * sub-pages, so many checks compare these mirrors. Expected dates and times are worked out from
 * the frozen clock, which has to be set before the action that reads it.
 */
#include "ui/main/SchedulePage.h"

#include "base/KrutilsDates.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/widgets/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace {

// The next-run tables mix offsets from this date with literal dates in March and April 2026, so
// changing it means working those literals out again.
const QDate Today(2026, 3, 10);

// Holds the page, the flags it shares with its window, and helpers in two groups: show and its two
// wrappers load a profile, while type, paste and click act as the user. Loading ends with
// ScheduleEdited false, so a later true comes from the action under test.
class SchedulePage : public ::testing::Test {
protected:
    // The clock is fixed before the page is built, so anything the page reads from it, even during
    // construction, is noon on Today.
    void SetUp() override {
        setNow(QTime(12, 0));
        page = std::make_unique<TSchedulePage>(held);
    }
    // The clock is static state of SyncProfileBaseClass and would outlast the test, so the fixed
    // one is taken out here, after the page has gone.
    void TearDown() override {
        page.reset();
        SyncProfileBaseClass::SetClock({});
    }

    // The lambda captures the moment by value, so time stands still between calls. A test that
    // needs another time calls this again, and exact comparisons to the second hold however slowly
    // the test runs.
    static void setNow(QTime Time, QDate Date = Today) {
        const TDateTime now = Krutils::EncodeDateTime(Date, Time);
        SyncProfileBaseClass::SetClock([now] { return now; });
    }

    // Fills the controls as a shown profile does (Updating set), then runs
    // what the window runs of this page afterwards.
    void show(const std::function<void(TSchedulePage&)>& Fill) {
        // setText, setChecked and the pickers' setters emit change signals just as user input
        // does. Updating tells the page that these are loaded values, so that filling one control
        // does not rewrite the others.
        held.Updating = true;
        Fill(*page);
        held.Updating = false;
        // These two run with Updating clear and so can act in full, including moving a next run
        // that is already due. The three handlers after them run with it set and only settle what
        // is enabled.
        page->cbRepeatClick();
        page->cbScheduledClick();
        held.Updating = true;
        page->cbUseSimplifiedChange();
        page->cbCheckNetworkClick();
        page->cbTimeWindowClick();
        held.Updating = false;
        // The handlers above may have marked the schedule as edited, so the flag is cleared last.
        // Tests rely on it being false when this returns.
        held.ScheduleEdited = false;
    }

    // A scheduled simplified every-N-minutes profile.
    void showEveryMinutes(const QString& Minutes, const QString& Seconds) {
        // All three minute edits and both second edits are filled by hand, because the page does
        // not copy between mirrors while Updating is set. The next run, 13:00, is an hour past
        // SetUp's noon, so loading does not have to move it.
        show([&](TSchedulePage& p) {
            p.cbScheduled->setChecked(true);
            p.cbRepeat->setChecked(true);
            p.cbUseSimplified->setChecked(true);
            p.rbRunEvery->setChecked(true);
            p.pickDate->setDate(Today);
            p.pickTime->setTime(QTime(13, 0));
            p.edDays->setText(QStringLiteral("0"));
            p.edHours->setText(QStringLiteral("0"));
            p.edMinutes->setText(Minutes);
            p.edMins2->setText(Minutes);
            p.edMins3->setText(Minutes);
            p.edSecs->setText(Seconds);
            p.edSecs3->setText(Seconds);
        });
    }

    // An advanced schedule repeating after Days/Hours/Minutes.
    void showAdvanced(const QString& Days, const QString& Hours, const QString& Minutes) {
        // The next run is tomorrow at 22:00, ahead of the clock times the tests use with this
        // helper, and pickTime2 gets the same time because it mirrors pickTime. The simplified box
        // is off, so the interval may be one the Basic sub-page cannot show.
        show([&](TSchedulePage& p) {
            p.cbScheduled->setChecked(true);
            p.cbRepeat->setChecked(true);
            p.cbUseSimplified->setChecked(false);
            p.rbRunEveryDay->setChecked(true);
            p.pickDate->setDate(Today.addDays(1));
            p.pickTime->setTime(QTime(22, 0));
            p.pickTime2->setTime(QTime(22, 0));
            p.edDays->setText(Days);
            p.edHours->setText(Hours);
            p.edMinutes->setText(Minutes);
            p.edMins2->setText(Minutes);
            p.edMins3->setText(Minutes);
            p.edSecs->setText(QStringLiteral("0"));
            p.edSecs3->setText(QStringLiteral("0"));
        });
    }

    // What the user types, replacing the edit's text.
    static void type(QLineEdit* Edit, const QString& Text) {
        // A failed ASSERT returns from this helper only, and the calling test goes on. The object
        // name in the message tells which edit was disabled.
        ASSERT_TRUE(Edit->isEnabled()) << Edit->objectName().toStdString();
        Edit->selectAll();
        // Each key is a change of its own, so typing "25" passes through "2" and the page's
        // handlers run for both. Keys also go through the edit's validator, which setText does
        // not.
        QTest::keyClicks(Edit, Text);
    }
    // A paste replaces the text in one change.
    static void paste(QLineEdit* Edit, const QString& Text) {
        // setText skips the validator, so text such as "x" or " 1 " reaches the handlers. It emits
        // textChanged only if the text differs, so the edit must hold something else beforehand.
        ASSERT_TRUE(Edit->isEnabled()) << Edit->objectName().toStdString();
        Edit->setText(Text);
    }
    // click() does nothing on a disabled button, which would make a test fail later for an unclear
    // reason. Unlike setChecked it also emits clicked, so handlers tied to that signal run.
    static void click(QAbstractButton* Box) {
        ASSERT_TRUE(Box->isEnabled()) << Box->objectName().toStdString();
        Box->click();
    }

    // Joins the two advanced pickers, which together hold the next run; pickTime2 on the Basic
    // sub-page only repeats the time.
    QDateTime nextRun() const { return QDateTime(page->pickDate->date(), page->pickTime->time()); }

    // Declared before page and so destroyed after it, as the page works with this object for its
    // whole life: it reads Updating and sets ScheduleEdited.
    TProfileFormHeld held;
    std::unique_ptr<TSchedulePage> page;
};

TEST_F(SchedulePage, NamedControlsOnFourSubPages) {
    EXPECT_EQ(page->objectName(), QStringLiteral("tsSchedule"));
    // Asserted rather than expected, since widget(i) returns null past the last page and the loop
    // below dereferences it.
    ASSERT_EQ(page->PageControl3->count(), 4);
    const char* pages[] = {"tsBasic", "tsAdvanced", "tsSchedMore", "tsNet"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->PageControl3->widget(i)->objectName(), QLatin1String(pages[i]));
    EXPECT_EQ(page->PageControl3->currentWidget(), page->tsBasic);
    // Every named control except labels needs an accessible name for screen readers. Names
    // starting with "qt_" belong to child widgets that Qt creates itself, such as the line edit
    // inside a date picker.
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || qobject_cast<QLabel*>(w)) continue;
        if (w->objectName().startsWith(QLatin1String("qt_"))) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    // Searching from the sub-page rather than the whole page proves both that the control sits on
    // that sub-page and that the member points to that same widget.
    EXPECT_EQ(page->tsNet->findChild<QLineEdit*>(QStringLiteral("edMins3")), page->edMins3);
    EXPECT_EQ(page->tsSchedMore->findChild<QCheckBox*>(QStringLiteral("cbCacheRight")), page->cbCacheRight);
    EXPECT_EQ(page->tsAdvanced->findChild<QLabel*>(QStringLiteral("lbLastSuccess")), page->lbLastSuccess);

    page->resize(560, 300);
    for (QWidget* sub : {page->tsBasic, page->tsAdvanced, page->tsSchedMore, page->tsNet}) {
        showEveryMinutes(QStringLiteral("15"), QStringLiteral("0"));
        page->PageControl3->setCurrentWidget(sub);
        windowstest::Screenshot(*page, QStringLiteral("SchedulePage_") + sub->objectName());
    }
}

// Checking the simplified box writes the Basic choice into the advanced
// controls; the next run is today or tomorrow, whichever comes first.
TEST_F(SchedulePage, SimplifiedChoiceBecomesTheNextRun) {
    // Daily: 22:00 counts for today only if it is still ahead, so at exactly 22:00 the run is
    // tomorrow. Every N minutes: the expected times fit one minute from now, rounded to the
    // nearest minute, whatever N is. 10:15:40 gives 10:16:40 and so 10:17, 10:15:29 gives 10:16,
    // and 23:58:40 gives 00:00 on the next day.
    struct Case {
        const char* name;
        QTime now;
        bool everyMinutes;
        QTime dailyAt;
        QDate date;
        QTime time;
        const char *days, *minutes;
    } cases[] = {
        {"daily 22:00 chosen at 23:00", QTime(23, 0), false, QTime(22, 0), Today.addDays(1), QTime(22, 0),
         "1", "0"},
        {"daily 22:00 chosen at 21:00", QTime(21, 0), false, QTime(22, 0), Today, QTime(22, 0), "1", "0"},
        {"daily 22:00 chosen at 22:00", QTime(22, 0), false, QTime(22, 0), Today.addDays(1), QTime(22, 0),
         "1", "0"},
        {"every N minutes at 10:15:40", QTime(10, 15, 40), true, QTime(22, 0), Today, QTime(10, 17), "0",
         "5"},
        {"every N minutes at 10:15:29", QTime(10, 15, 29), true, QTime(22, 0), Today, QTime(10, 16), "0",
         "5"},
        {"every N minutes near midnight", QTime(23, 58, 40), true, QTime(22, 0), Today.addDays(1),
         QTime(0, 0), "0", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(c.now);
        show([&](TSchedulePage& p) {
            // With the schedule off, loading leaves the stale date alone. That date, the monthly
            // box and the 3 days 4 hours are all values which the click has to replace, so a
            // control left untouched shows up as a failure.
            p.cbScheduled->setChecked(false);
            p.cbUseSimplified->setChecked(false);
            p.cbMonthly->setChecked(true);
            (c.everyMinutes ? p.rbRunEvery : p.rbRunEveryDay)->setChecked(true);
            p.pickTime2->setTime(c.dailyAt);
            p.pickDate->setDate(Today.addDays(-20));
            p.edDays->setText(QStringLiteral("3"));
            p.edHours->setText(QStringLiteral("4"));
            p.edMinutes->setText(QStringLiteral("5"));
            p.edMins2->setText(QStringLiteral("5"));
            p.edSecs->setText(QStringLiteral("7"));
        });
        click(page->cbUseSimplified);

        EXPECT_TRUE(page->cbScheduled->isChecked());
        EXPECT_TRUE(page->cbRepeat->isChecked());
        EXPECT_FALSE(page->cbMonthly->isChecked());
        EXPECT_EQ(nextRun(), QDateTime(c.date, c.time));
        // The Basic time follows the next run in both modes, so the 22:00 loaded for the
        // every-N-minutes cases is replaced too, for example by 10:17.
        EXPECT_EQ(page->pickTime2->time(), c.time);
        EXPECT_EQ(page->edDays->text(), QLatin1String(c.days));
        EXPECT_EQ(page->edHours->text(), QStringLiteral("0"));
        EXPECT_EQ(page->edMinutes->text(), QLatin1String(c.minutes));
        // The loaded 7 seconds belong to the minute interval and survive there, while a daily run
        // clears them.
        EXPECT_EQ(page->edSecs->text(), c.everyMinutes ? QStringLiteral("7") : QStringLiteral("0"));
        EXPECT_EQ(page->edSecs3->text(), page->edSecs->text());
        // edMins3 was not filled above, so a 5 here can only have been copied from the Basic
        // minutes.
        if (c.everyMinutes) {
            EXPECT_EQ(page->edMins3->text(), QStringLiteral("5"));
        }
        EXPECT_EQ(held.ScheduleEdited, c.everyMinutes);
        EXPECT_TRUE(page->pickDate->isEnabled());
        EXPECT_TRUE(page->edMins2->isEnabled());
        // The flag must be clear again after the click; if it stayed set, the user's next edits
        // would be taken for loaded values.
        EXPECT_FALSE(held.Updating);
    }
}

// The every-N-minutes numbers as the Basic sub-page applies them.
TEST_F(SchedulePage, AppliedMinutesAndSecondsAreNormalised) {
    // Minutes that are blank or not a number become 10. Negative minutes count as 0, and 0 minutes
    // with 0 seconds becomes 1 minute, but 0 with 30 seconds stays, as the interval is not empty.
    // Seconds are held to 0 to 59, so 75 gives 59 and -3 gives 0.
    struct Case {
        const char *mins, *secs, *wantMins, *wantSecs;
    } cases[] = {
        {"0", "0", "1", "0"},   {"5", "75", "5", "59"},  {"0", "30", "0", "30"}, {"", "0", "10", "0"},
        {"x", "-3", "10", "0"}, {" 007", "5", "7", "5"}, {"-2", "0", "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mins) + "/" + c.secs);
        show([&](TSchedulePage& p) {
            p.cbUseSimplified->setChecked(true);
            p.cbScheduled->setChecked(true);
            // Starting from the daily choice makes the click on rbRunEvery a real change, and that
            // is what applies the numbers.
            p.rbRunEveryDay->setChecked(true);
            p.edMins2->setText(QLatin1String(c.mins));
            p.edSecs->setText(QLatin1String(c.secs));
        });
        click(page->rbRunEvery);
        EXPECT_EQ(page->edMins2->text(), QLatin1String(c.wantMins));
        EXPECT_EQ(page->edSecs->text(), QLatin1String(c.wantSecs));
        EXPECT_EQ(page->edMinutes->text(), page->edMins2->text());
        EXPECT_EQ(page->edMins3->text(), page->edMins2->text());
        EXPECT_EQ(page->edSecs3->text(), page->edSecs->text());
        EXPECT_EQ(page->edDays->text(), QStringLiteral("0"));
    }
}

TEST_F(SchedulePage, TypingTheBasicIntervalKeepsItAboveZero) {
    showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
    // Typing differs from applying: here 0 minutes stays as typed and the seconds go from 0 to 10,
    // whereas clicking rbRunEvery with 0 and 0 gives 1 minute. The user's text is not replaced
    // while they are typing.
    type(page->edMins2, QStringLiteral("0"));
    EXPECT_EQ(page->edSecs->text(), QStringLiteral("10"));
    EXPECT_EQ(page->edSecs3->text(), QStringLiteral("10"));
    EXPECT_EQ(page->edMinutes->text(), QStringLiteral("0"));
    EXPECT_TRUE(page->cbUseSimplified->isChecked());

    // A minute count typed on the Basic sub-page chooses every N minutes
    // and is the advanced interval.
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    // Turning the simplified box on as a load enables edMins2 but leaves the interval at one day,
    // so the switch to minutes checked below comes from the typing alone.
    held.Updating = true;
    page->cbUseSimplified->setChecked(true);
    page->cbUseSimplifiedChange();
    held.Updating = false;
    type(page->edMins2, QStringLiteral("25"));
    EXPECT_TRUE(page->rbRunEvery->isChecked());
    EXPECT_EQ(page->edMinutes->text(), QStringLiteral("25"));
    EXPECT_EQ(page->edMins3->text(), QStringLiteral("25"));
    EXPECT_EQ(page->edDays->text(), QStringLiteral("0"));
    EXPECT_EQ(page->edHours->text(), QStringLiteral("0"));

    // The network sub-page's mirrors write the Basic ones.
    held.Updating = true;
    // edMins3 and edSecs3 are disabled until the network box is on, and type() asserts that they
    // are enabled.
    page->cbCheckNetwork->setChecked(true);
    page->cbCheckNetworkClick();
    held.Updating = false;
    type(page->edMins3, QStringLiteral("7"));
    type(page->edSecs3, QStringLiteral("30"));
    EXPECT_EQ(page->edMins2->text(), QStringLiteral("7"));
    EXPECT_EQ(page->edMinutes->text(), QStringLiteral("7"));
    EXPECT_EQ(page->edSecs->text(), QStringLiteral("30"));
}

// An interval the Basic sub-page cannot show leaves the simplified schedule
// (the schedule itself stays on).
TEST_F(SchedulePage, IntervalsTheBasicPageCannotShowLeaveIt) {
    // The Basic sub-page can show exactly one day, or minutes and seconds that are not both zero
    // with no days or hours. So 1 day 5 minutes leaves it, as does 1 hour 5 minutes, which is not
    // turned into 65 minutes. Blanks around a number are ignored, but an empty or non-numeric
    // field does not count as 0.
    struct Case {
        const char *days, *hours, *minutes, *secs;
        bool keeps;
    } cases[] = {
        {"2", "0", "0", "0", false}, {"1", "0", "0", "0", true},  {"1", "0", "5", "0", false},
        {"0", "0", "5", "0", true},  {"0", "1", "5", "0", false}, {"x", "0", "0", "0", false},
        {"0", "0", "0", "0", false}, {"0", "0", "0", "10", true}, {" 1 ", "0", "0", "0", true},
        {"0", "", "5", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.days) + "/" + c.hours + "/" + c.minutes + "/" + c.secs);
        showEveryMinutes(QStringLiteral("9"), QLatin1String(c.secs));
        held.Updating = true;
        page->edHours->setText(QLatin1String(c.hours));
        page->edMinutes->setText(QLatin1String(c.minutes));
        // 99 is in none of the cases, so the paste below always changes the text and its handler
        // runs. Hours and minutes are set first because that handler judges all the fields
        // together.
        page->edDays->setText(QStringLiteral("99"));
        held.Updating = false;
        page->PageControl3->setCurrentWidget(page->tsAdvanced);
        paste(page->edDays, QLatin1String(c.days));
        EXPECT_EQ(page->cbUseSimplified->isChecked(), c.keeps);
        EXPECT_TRUE(page->cbScheduled->isChecked());
        EXPECT_EQ(page->rbRunEvery->isEnabled(), c.keeps);
    }

    // Minutes typed on the advanced sub-page carry no seconds and reach the
    // Basic mirrors.
    showEveryMinutes(QStringLiteral("9"), QStringLiteral("20"));
    page->PageControl3->setCurrentWidget(page->tsAdvanced);
    type(page->edMinutes, QStringLiteral("12"));
    EXPECT_EQ(page->edSecs->text(), QStringLiteral("0"));
    EXPECT_EQ(page->edSecs3->text(), QStringLiteral("0"));
    EXPECT_EQ(page->edMins2->text(), QStringLiteral("12"));
    EXPECT_EQ(page->edMins3->text(), QStringLiteral("12"));
    EXPECT_TRUE(page->cbUseSimplified->isChecked());
}

// Checking "Next Run:" moves a next run less than 15 seconds ahead to the
// first repetition at least that far ahead. Now is 12:00:00.
TEST_F(SchedulePage, NextRunMovesToTheFirstRepetitionAhead) {
    // The 15 second limit is inclusive: 12:00:15 stays, while 12:00:14 moves by one minute to
    // 12:01:14. Every 7 minutes from 11:00 needs nine steps, 63 minutes, to reach 12:03. Every 5 h
    // 30 min from noon three days ago needs 14 steps, 77 hours, to reach 17:00. An interval that
    // is zero, unreadable, negative in sum (1 day - 30 hours) or too large for the pickers gives
    // now plus 15 seconds.
    struct Case {
        const char* name;
        QDateTime next;
        const char *days, *hours, *minutes;
        QDateTime want;
    } cases[] = {
        {"past, one day", {QDate(2026, 3, 1), QTime(8, 0)}, "1", "0", "0", {Today.addDays(1), QTime(8, 0)}},
        {"past today, one day",
         {Today, QTime(11, 59, 50)},
         "1",
         "0",
         "0",
         {Today.addDays(1), QTime(11, 59, 50)}},
        {"exactly 15 s ahead", {Today, QTime(12, 0, 15)}, "1", "0", "0", {Today, QTime(12, 0, 15)}},
        {"14 s ahead, one minute", {Today, QTime(12, 0, 14)}, "0", "0", "1", {Today, QTime(12, 1, 14)}},
        {"every 7 minutes", {Today, QTime(11, 0)}, "0", "0", "7", {Today, QTime(12, 3)}},
        {"hourly since 2000", {QDate(2000, 1, 1), QTime(0, 0)}, "0", "1", "0", {Today, QTime(13, 0)}},
        {"hours and minutes", {Today.addDays(-3), QTime(12, 0)}, "0", "5", "30", {Today, QTime(17, 0)}},
        {"past, no interval", {QDate(2026, 3, 1), QTime(8, 0)}, "0", "0", "0", {Today, QTime(12, 0, 15)}},
        {"past, no numbers", {QDate(2026, 3, 1), QTime(8, 0)}, "x", "", "y", {Today, QTime(12, 0, 15)}},
        {"past, negative days", {QDate(2026, 3, 1), QTime(8, 0)}, "-1", "0", "0", {Today, QTime(12, 0, 15)}},
        {"past, negative in sum",
         {QDate(2026, 3, 1), QTime(8, 0)},
         "1",
         "-30",
         "0",
         {Today, QTime(12, 0, 15)}},
        {"future, no interval",
         {QDate(2026, 4, 1), QTime(9, 0)},
         "0",
         "0",
         "0",
         {QDate(2026, 4, 1), QTime(9, 0)}},
        {"past, beyond the pickers",
         {QDate(2026, 3, 1), QTime(8, 0)},
         "2000000000",
         "0",
         "0",
         {Today, QTime(12, 0, 15)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show([&](TSchedulePage& p) {
            // The box stays off while loading, otherwise the handlers run by show() could already
            // move the date and the click below would have nothing left to do.
            p.cbScheduled->setChecked(false);
            p.pickDate->setDate(c.next.date());
            p.pickTime->setTime(c.next.time());
            p.edDays->setText(QLatin1String(c.days));
            p.edHours->setText(QLatin1String(c.hours));
            p.edMinutes->setText(QLatin1String(c.minutes));
        });
        page->PageControl3->setCurrentWidget(page->tsAdvanced);
        click(page->cbScheduled);
        EXPECT_EQ(nextRun(), c.want);
        // A next run moved by the page itself is not a user's edit.
        EXPECT_FALSE(held.ScheduleEdited);
        EXPECT_TRUE(page->pickDate->isEnabled());
    }
}

TEST_F(SchedulePage, UserEditsOfTheNextRunAreRecorded) {
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_FALSE(held.ScheduleEdited);
    // The picker emits its change signal for setTime as well, so with Updating clear this counts
    // as the user's own edit.
    page->pickTime->setTime(QTime(6, 30));
    EXPECT_TRUE(held.ScheduleEdited);
    EXPECT_EQ(page->pickTime2->time(), QTime(6, 30));

    // Loading again clears ScheduleEdited, so that the date is tested apart from the time.
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    page->pickDate->setDate(Today.addDays(5));
    EXPECT_TRUE(held.ScheduleEdited);

    // A daily time on the Basic sub-page chooses "every day" and is the
    // next run's time.
    showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
    page->pickTime2->setTime(QTime(7, 45));
    EXPECT_TRUE(page->rbRunEveryDay->isChecked());
    EXPECT_EQ(page->pickTime->time(), QTime(7, 45));
    EXPECT_EQ(page->edDays->text(), QStringLiteral("1"));
    EXPECT_TRUE(held.ScheduleEdited);
}

TEST_F(SchedulePage, SwitchingTheScheduleOffAndOn) {
    // Unchecking "Next Run:" ends the simplified schedule and the network
    // start with it.
    showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
    // Set as a load so that only the enabling follows, leaving the schedule as it was shown until
    // the click on cbScheduled.
    held.Updating = true;
    page->cbCheckNetwork->setChecked(true);
    page->cbCheckNetworkClick();
    held.Updating = false;
    page->PageControl3->setCurrentWidget(page->tsAdvanced);
    click(page->cbScheduled);
    EXPECT_FALSE(page->cbUseSimplified->isChecked());
    EXPECT_FALSE(page->cbCheckNetwork->isChecked());
    // The list takes controls from several sub-pages, as one click has to disable the advanced,
    // Basic and network controls together.
    for (QWidget* w : std::initializer_list<QWidget*>{page->pickDate, page->pickTime, page->cbRepeat,
                                                      page->cbMonthly, page->edDays, page->rbRunEvery,
                                                      page->edMins2, page->edMins3, page->edPauseHours})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // Unchecking the simplified box switches the schedule off too.
    showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
    click(page->cbUseSimplified);
    EXPECT_FALSE(page->cbScheduled->isChecked());
    EXPECT_FALSE(page->rbRunEvery->isEnabled());

    // A monthly repeat while simplified switches the schedule off.
    showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
    click(page->cbMonthly);
    EXPECT_TRUE(page->cbMonthly->isChecked());
    EXPECT_FALSE(page->cbUseSimplified->isChecked());
    EXPECT_FALSE(page->cbScheduled->isChecked());
    EXPECT_FALSE(page->rbRunEvery->isEnabled());

    // On an advanced schedule a monthly repeat needs the repeat box and
    // leaves the interval edits to it.
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    click(page->cbRepeat);
    EXPECT_FALSE(page->edDays->isEnabled());
    // The monthly box checks the repeat box again, yet edDays stays disabled, since a monthly
    // repeat does not use the interval.
    click(page->cbMonthly);
    EXPECT_TRUE(page->cbRepeat->isChecked());
    EXPECT_TRUE(page->cbScheduled->isChecked());
    EXPECT_FALSE(page->edDays->isEnabled());
    click(page->cbRepeat);
    EXPECT_FALSE(page->cbMonthly->isChecked());
}

// The network start forces the simplified every-N-minutes schedule: the
// delay between access attempts is its interval.
TEST_F(SchedulePage, NetworkStartMakesAnAdvancedScheduleSimplified) {
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    // Moved after loading, so that the 10:17 expected below, by the same rounding as for the
    // simplified choice, can only come from the click.
    setNow(QTime(10, 15, 40));
    ASSERT_FALSE(page->cbUseSimplified->isChecked());
    ASSERT_FALSE(page->edMins3->isEnabled());
    page->PageControl3->setCurrentWidget(page->tsNet);
    click(page->cbCheckNetwork);
    EXPECT_TRUE(page->cbUseSimplified->isChecked());
    EXPECT_TRUE(page->rbRunEvery->isChecked());
    EXPECT_TRUE(page->cbScheduled->isChecked());
    EXPECT_EQ(page->edDays->text(), QStringLiteral("0"));
    // The advanced schedule was loaded with 0 minutes and 0 seconds, which as an every-N-minutes
    // interval is raised to 1 minute.
    EXPECT_EQ(page->edMins2->text(), QStringLiteral("1"));
    EXPECT_EQ(page->edMinutes->text(), QStringLiteral("1"));
    EXPECT_EQ(page->edMins3->text(), QStringLiteral("1"));
    EXPECT_EQ(nextRun(), QDateTime(Today, QTime(10, 17)));
    for (QWidget* w :
         std::initializer_list<QWidget*>{page->edMins3, page->edSecs3, page->Label17, page->Label78,
                                         page->edPauseHours, page->edPauseMinutes})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(SchedulePage, EnablingRules) {
    showAdvanced(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_FALSE(page->edRandomDelay->isEnabled());
    click(page->cbRandomDelay);
    EXPECT_TRUE(page->edRandomDelay->isEnabled());
    EXPECT_TRUE(page->lbRandomDelay->isEnabled());

    EXPECT_FALSE(page->dtMinTime->isEnabled());
    click(page->cbTimeWindow);
    for (QWidget* w :
         std::initializer_list<QWidget*>{page->dtMinTime, page->dtMaxTime, page->Label80,
                                         page->cbStopRunningProfiles, page->cbIgnoreTimeWindowOnWeekends})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // With Updating set only the enabling rules run.
    held.Updating = true;
    // The simplified box alone is enough to keep pickDate and the Basic choice enabled, even with
    // cbScheduled off. As this is a load, cbScheduled is not checked in turn.
    page->cbScheduled->setChecked(false);
    page->cbUseSimplified->setChecked(true);
    EXPECT_TRUE(page->pickDate->isEnabled());
    EXPECT_TRUE(page->rbRunEvery->isEnabled());
    EXPECT_EQ(page->edDays->text(), QStringLiteral("1"));
    held.Updating = false;
}

} // namespace

// The number fields take digits only, up to what the stored profile keeps:
// letters, "-" and blanks typed by the user never get in, nor a number
// beyond the field's limit, so "Alle abc Minuten" cannot become a repeat of
// nothing.
TEST_F(SchedulePage, NumberFieldsTakeOnlyDigitsWithinTheirRange) {
    // A key is refused if the text it would give is over the limit, and the text before it stays:
    // "401" days stops at 40, while "400" is accepted. Refused characters are skipped rather than
    // ending the input, so "2e3" becomes 23. The field is a member pointer, so the table names a
    // control without depending on one page object.
    struct Case {
        QLineEdit* TSchedulePage::*field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {&TSchedulePage::edMins2, "abc", "5"},         {&TSchedulePage::edMins2, "-3", "3"},
        {&TSchedulePage::edMins2, "1 2", "12"},        {&TSchedulePage::edMins2, "99999", "9999"},
        {&TSchedulePage::edSecs, "75", "7"},           {&TSchedulePage::edSecs, "59", "59"},
        {&TSchedulePage::edSecs3, "60", "6"},          {&TSchedulePage::edDays, "401", "40"},
        {&TSchedulePage::edDays, "400", "400"},        {&TSchedulePage::edHours, "1201", "120"},
        {&TSchedulePage::edMinutes, "x7", "7"},        {&TSchedulePage::edRandomDelay, "100000", "10000"},
        {&TSchedulePage::edMins3, "+4", "4"},          {&TSchedulePage::edPauseHours, "224", "22"},
        {&TSchedulePage::edPauseMinutes, "2e3", "23"},
    };
    for (const Case& c : cases) {
        QLineEdit* edit = (*page).*c.field;
        SCOPED_TRACE(edit->objectName().toStdString() + " <- " + c.typed);
        showEveryMinutes(QStringLiteral("5"), QStringLiteral("0"));
        // The cases cover edits from all sub-pages, so the network and random delay boxes are
        // switched on to enable them; type() would otherwise fail on a disabled edit.
        held.Updating = true;
        page->cbCheckNetwork->setChecked(true);
        page->cbCheckNetworkClick();
        page->cbRandomDelay->setChecked(true);
        held.Updating = false;
        page->cbRepeatClick();
        // This needs the edit's direct parent to be the sub-page itself, because setCurrentWidget
        // accepts only widgets that are pages of the tab control.
        page->PageControl3->setCurrentWidget(edit->parentWidget());
        // A kept value of "5", the number loaded above, marks a case in which every key is
        // refused. A new case that really ends in 5 would also take this branch, where keys are
        // added after the old text instead of replacing it.
        if (QLatin1String(c.kept) == QLatin1String("5")) {
            // Nothing typed gets in: the field keeps its number.
            edit->setCursorPosition(edit->text().size());
            QTest::keyClicks(edit, QLatin1String(c.typed));
        } else {
            type(edit, QLatin1String(c.typed));
        }
        EXPECT_EQ(edit->text(), QLatin1String(c.kept));
    }
}
