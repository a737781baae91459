/*
 * Builds the four schedule sub-pages (basic, advanced, more, network) and keeps their controls
 * consistent with one another. The basic page is a simplified view of the advanced one: its time
 * and interval are written into the advanced and network fields, and an advanced interval it
 * cannot show switches the simplified mode off. Since a setter in code raises the same signals as
 * the user's typing, two flags stop the echo: held_.Updating, shared with the window, silences
 * most handlers, and pickersFromCode_ silences only the date and time pickers. Handlers that must
 * still react to a change made in code therefore have to be called outside an UpdatingScope. The
 * controls are built and given their defaults before the signals are connected, and the enabled
 * states are set last.
 */
#include "ui/main/SchedulePage.h"

#include "base/KrutilsDates.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QValidator>

#include <cstdint>
#include <initializer_list>

namespace {

constexpr std::int64_t DayMs = 86400000;
// A start moved forward by cbScheduledChange lies at least this far ahead of the clock.
constexpr std::int64_t LeadMs = 15000;
// The largest numbers the stored profile keeps for the schedule's fields
// (beyond them a repeat reads back as none, or the column overflows).
constexpr int MaxDays = 400, MaxHours = 1200, MaxMinutes = 9999, MaxSeconds = 59, MaxRandomDelay = 99999,
              MaxPause = 223;

// Sets the window's Updating flag for a scope and puts back what it was, so
// that a handler called while a caller already holds the flag leaves it set.
class UpdatingScope {
public:
    explicit UpdatingScope(TProfileFormHeld& Held) : held_(Held), was_(Held.Updating) {
        held_.Updating = true;
    }
    ~UpdatingScope() { held_.Updating = was_; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    TProfileFormHeld& held_;
    bool was_;
};

// The same save and restore for a plain bool, used with pickersFromCode_. It keeps a reference, so
// the flag must outlive the scope.
class FlagScope {
public:
    explicit FlagScope(bool& Flag) : flag_(Flag), was_(Flag) { flag_ = true; }
    ~FlagScope() { flag_ = was_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

// The edits hold whatever was typed; a text that is no decimal number reads
// as Default.
int readInt(const QLineEdit* Edit, int Default) {
    bool ok = false;
    const int v = Edit->text().trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

// The control's own enabled flag, whatever its parents are.
bool ownEnabled(const QWidget* W) {
    return !W->testAttribute(Qt::WA_Disabled);
}

void enable(std::initializer_list<QWidget*> Controls, bool On) {
    for (QWidget* w : Controls)
        w->setEnabled(On);
}

// Returns the control itself, so that creating, naming and assigning fit in one expression.
template <class T> T* named(T* Control, const char* Name, const QString& Accessible) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Accessible);
    return Control;
}

QLabel* label(const char* Name, const QString& Text, QWidget* Parent) {
    return named(new QLabel(Text, Parent), Name, Text);
}

// Digits only, up to the largest number the setting keeps: letters, signs
// and blanks never get in, so that nothing typed reads silently as 0. An
// empty field is let through while typing.
class TDigitsValidator : public QValidator {
public:
    // Max is the largest number accepted, so with 59 the field takes "59" but refuses the digit
    // that would make it "60". The validator limits typing only; setText from code is not held
    // back by it.
    TDigitsValidator(int Max, QObject* Parent) : QValidator(Parent), max_(Max) {}
    State validate(QString& Input, int& Pos) const override {
        (void)Pos;
        if (Input.isEmpty()) return Intermediate;
        // Nine digits are at most 999999999, which fits in an int, so the conversion below cannot
        // overflow. Leading zeros count towards the nine.
        if (Input.size() > 9) return Invalid;
        for (const QChar c : Input)
            if (c < u'0' || c > u'9') return Invalid;
        return Input.toInt() <= max_ ? Acceptable : Invalid;
    }

private:
    int max_;
};

QLineEdit* numberEdit(const char* Name, const QString& Accessible, int Max, QWidget* Parent) {
    auto* e = named(new QLineEdit(Parent), Name, Accessible);
    e->setFixedWidth(48);
    e->setValidator(new TDigitsValidator(Max, e));
    return e;
}

QTimeEdit* timeEdit(const char* Name, const QString& Format, const QString& Accessible, QWidget* Parent) {
    auto* t = named(new QTimeEdit(Parent), Name, Accessible);
    t->setDisplayFormat(Format);
    return t;
}

// Local wall time of the schedule's clock, split into day and time of day.
bool nowParts(QDate& Date, QTime& Time) {
    // Returns false when the clock's value cannot be split; the callers then fall back on the
    // system clock or leave the pickers as they are.
    return Krutils::DecodeDateTime(SyncProfileBaseClass::CurrentTime(), Date, Time);
}

// Rounds down, where C++ division rounds towards zero: -1 divided by DayMs gives -1 here instead
// of 0. What remains after taking the whole days off is thus between 0 and DayMs - 1, a valid time
// of day.
std::int64_t floorDiv(std::int64_t A, std::int64_t B) {
    std::int64_t q = A / B;
    if ((A % B != 0) && ((A < 0) != (B < 0))) --q;
    return q;
}

// One line of controls, kept to the left by the stretch at its end. The page's layout takes
// ownership of the row, and Indent moves dependent controls under the box they belong to.
QHBoxLayout* row(QVBoxLayout* Page, std::initializer_list<QWidget*> Controls, int Indent = 0) {
    auto* r = new QHBoxLayout;
    if (Indent) r->addSpacing(Indent);
    for (QWidget* w : Controls)
        r->addWidget(w);
    r->addStretch(1);
    Page->addLayout(r);
    return r;
}

} // namespace

TSchedulePage::TSchedulePage(TProfileFormHeld& Held, QWidget* Parent) : QWidget(Parent), held_(Held) {
    setObjectName(QStringLiteral("tsSchedule"));
    setAccessibleName(QStringLiteral("Zeitplan"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageControl3 = new QTabWidget(this);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    PageControl3->setAccessibleName(QStringLiteral("Zeitplan"));
    outer->addWidget(PageControl3);

    buildBasic();
    buildAdvanced();
    buildMore();
    buildNet();
    PageControl3->setCurrentWidget(tsBasic);
    connectHandlers();

    // The dependent enabled states of the values set above.
    UpdatingScope updating(held_);
    cbUseSimplifiedChange();
    cbCheckNetworkClick();
    cbTimeWindowClick();
    // Set directly, because cbScheduledClick and cbRepeatClick return at once while Updating is
    // held. cbRepeat is ticked by default but cbScheduled is not, so the interval fields start
    // disabled.
    enable({pickDate, pickTime, cbRepeat, cbMonthly}, false);
    enable({edDays, edHours, edMinutes, Label5, Label6, Label7, edRandomDelay, lbRandomDelay}, false);
}

void TSchedulePage::buildBasic() {
    // Created without a parent; addTab hands it over to the tab widget, which then owns it.
    tsBasic = new QWidget;
    tsBasic->setObjectName(QStringLiteral("tsBasic"));
    PageControl3->addTab(tsBasic, QStringLiteral("Einfach"));
    tsBasic->setAccessibleName(QStringLiteral("Einfach"));
    auto* page = new QVBoxLayout(tsBasic);

    cbUseSimplified = named(new QCheckBox(QStringLiteral("Vereinfachte Zeitplanung verwenden"), tsBasic),
                            "cbUseSimplified", QStringLiteral("Vereinfachte Zeitplanung verwenden"));
    // Both radio buttons have tsBasic as their parent, so Qt makes them exclude each other:
    // checking one in code clears the other and raises toggled on both.
    rbRunEveryDay = named(new QRadioButton(QStringLiteral("Jeden Tag um"), tsBasic), "rbRunEveryDay",
                          QStringLiteral("Jeden Tag um"));
    pickTime2 = timeEdit("pickTime2", QStringLiteral("HH:mm"), QStringLiteral("Jeden Tag um"), tsBasic);
    rbRunEvery =
        named(new QRadioButton(QStringLiteral("Alle"), tsBasic), "rbRunEvery", QStringLiteral("Alle"));
    edMins2 = numberEdit("edMins2", QStringLiteral("Minuten"), MaxMinutes, tsBasic);
    Label26 = label("Label26", QStringLiteral("Minuten"), tsBasic);
    edSecs = numberEdit("edSecs", QStringLiteral("Sekunden"), MaxSeconds, tsBasic);
    Label30 = label("Label30", QStringLiteral("Sekunden"), tsBasic);
    Label26->setBuddy(edMins2);
    Label30->setBuddy(edSecs);
    rbRunEveryDay->setChecked(true);
    // These defaults are in place before connectHandlers runs, so they neither start the
    // simplified schedule nor mark it as edited.
    edMins2->setText(QStringLiteral("10"));
    edSecs->setText(QStringLiteral("0"));
    pickTime2->setTime(QTime(22, 0));

    row(page, {cbUseSimplified});
    page->addSpacing(8);
    row(page, {rbRunEveryDay, pickTime2}, 20);
    row(page, {rbRunEvery, edMins2, Label26, edSecs, Label30}, 20);
    page->addStretch(1);
}

void TSchedulePage::buildAdvanced() {
    tsAdvanced = new QWidget;
    tsAdvanced->setObjectName(QStringLiteral("tsAdvanced"));
    PageControl3->addTab(tsAdvanced, QStringLiteral("Erweitert"));
    tsAdvanced->setAccessibleName(QStringLiteral("Erweitert"));
    auto* page = new QVBoxLayout(tsAdvanced);

    cbScheduled = named(new QCheckBox(QStringLiteral("Nächster Start:"), tsAdvanced), "cbScheduled",
                        QStringLiteral("Nächster Start:"));
    pickDate = named(new QDateEdit(tsAdvanced), "pickDate", QStringLiteral("Nächster Start: Datum"));
    pickDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    pickDate->setCalendarPopup(true);
    // Dates from 1900 on keep the stored day numbers positive.
    pickDate->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    pickTime = timeEdit("pickTime", QStringLiteral("HH:mm:ss"), QStringLiteral("Nächster Start: Uhrzeit"),
                        tsAdvanced);
    cbRepeat = named(new QCheckBox(QStringLiteral("Wiederholen alle"), tsAdvanced), "cbRepeat",
                     QStringLiteral("Wiederholen alle"));
    edDays = numberEdit("edDays", QStringLiteral("Tage"), MaxDays, tsAdvanced);
    Label5 = label("Label5", QStringLiteral("Tage"), tsAdvanced);
    edHours = numberEdit("edHours", QStringLiteral("Stunden"), MaxHours, tsAdvanced);
    Label6 = label("Label6", QStringLiteral("Stunden"), tsAdvanced);
    edMinutes = numberEdit("edMinutes", QStringLiteral("Minuten"), MaxMinutes, tsAdvanced);
    Label7 = label("Label7", QStringLiteral("Minuten"), tsAdvanced);
    Label5->setBuddy(edDays);
    Label6->setBuddy(edHours);
    Label7->setBuddy(edMinutes);
    cbMonthly = named(new QCheckBox(QStringLiteral("Monatlich wiederholen"), tsAdvanced), "cbMonthly",
                      QStringLiteral("Monatlich wiederholen"));
    cbRandomDelay = named(new QCheckBox(QStringLiteral("Zufällige Verzögerung von bis zu"), tsAdvanced),
                          "cbRandomDelay", QStringLiteral("Zufällige Verzögerung von bis zu"));
    edRandomDelay = numberEdit("edRandomDelay", QStringLiteral("Zufällige Verzögerung in Minuten"),
                               MaxRandomDelay, tsAdvanced);
    lbRandomDelay = label("lbRandomDelay", QStringLiteral("Minuten"), tsAdvanced);
    lbRandomDelay->setBuddy(edRandomDelay);
    cbHandleMissedJobs = named(new QCheckBox(QStringLiteral("Verpasste Starts sofort nachholen"), tsAdvanced),
                               "cbHandleMissedJobs", QStringLiteral("Verpasste Starts sofort nachholen"));
    lbLastRun = label("lbLastRun", QString(), tsAdvanced);
    lbLastRunResult = label("lbLastRunResult", QString(), tsAdvanced);
    lbLastSuccess = label("lbLastSuccess", QString(), tsAdvanced);
    lbLastSuccessResult = label("lbLastSuccessResult", QString(), tsAdvanced);
    // The four labels start with no text, and label() uses the text as the accessible name, so
    // they need fixed names here.
    lbLastRun->setAccessibleName(QStringLiteral("Letzter Start"));
    lbLastRunResult->setAccessibleName(QStringLiteral("Ergebnis des letzten Starts"));
    lbLastSuccess->setAccessibleName(QStringLiteral("Letzter Erfolg"));
    lbLastSuccessResult->setAccessibleName(QStringLiteral("Ergebnis des letzten Erfolgs"));
    for (QLabel* l : {lbLastRun, lbLastRunResult, lbLastSuccess, lbLastSuccessResult})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The day comes from the schedule's own clock, and from the system only if that one cannot be
    // split. Together with 22:00 and a repeat of one day, the advanced defaults match the daily
    // start on the basic page.
    QDate today;
    QTime now;
    if (!nowParts(today, now)) today = QDate::currentDate();
    pickDate->setDate(today);
    pickTime->setTime(QTime(22, 0));
    cbRepeat->setChecked(true);
    edDays->setText(QStringLiteral("1"));
    edHours->setText(QStringLiteral("0"));
    edMinutes->setText(QStringLiteral("0"));
    edRandomDelay->setText(QStringLiteral("0"));
    cbHandleMissedJobs->setChecked(true);

    row(page, {cbScheduled, pickDate, pickTime});
    row(page, {cbRepeat, edDays, Label5, edHours, Label6, edMinutes, Label7}, 20);
    row(page, {cbMonthly}, 20);
    row(page, {cbRandomDelay, edRandomDelay, lbRandomDelay});
    row(page, {cbHandleMissedJobs});
    page->addSpacing(8);
    row(page, {lbLastRun, lbLastRunResult});
    row(page, {lbLastSuccess, lbLastSuccessResult});
    page->addStretch(1);
}

void TSchedulePage::buildMore() {
    tsSchedMore = new QWidget;
    tsSchedMore->setObjectName(QStringLiteral("tsSchedMore"));
    PageControl3->addTab(tsSchedMore, QStringLiteral("Mehr"));
    tsSchedMore->setAccessibleName(QStringLiteral("Mehr"));
    auto* page = new QVBoxLayout(tsSchedMore);

    auto* days = new QLabel(QStringLiteral("Nur an diesen Wochentagen starten:"), tsSchedMore);
    auto day = [this](const char* Name, const char* Text) {
        const QString t = QString::fromUtf8(Text);
        return named(new QCheckBox(t, tsSchedMore), Name, t);
    };
    // connectHandlers ties no handler to the weekday boxes: they change no other control on the
    // page.
    cbMonday = day("cbMonday", "Montag");
    cbTuesday = day("cbTuesday", "Dienstag");
    cbWednesday = day("cbWednesday", "Mittwoch");
    cbThursday = day("cbThursday", "Donnerstag");
    cbFriday = day("cbFriday", "Freitag");
    cbSaturday = day("cbSaturday", "Samstag");
    cbSunday = day("cbSunday", "Sonntag");
    cbTimeWindow = named(new QCheckBox(QStringLiteral("Nur im Zeitfenster von"), tsSchedMore), "cbTimeWindow",
                         QStringLiteral("Nur im Zeitfenster von"));
    dtMinTime =
        timeEdit("dtMinTime", QStringLiteral("HH:mm"), QStringLiteral("Zeitfenster von"), tsSchedMore);
    Label80 = label("Label80", QStringLiteral("bis"), tsSchedMore);
    dtMaxTime =
        timeEdit("dtMaxTime", QStringLiteral("HH:mm"), QStringLiteral("Zeitfenster bis"), tsSchedMore);
    Label80->setBuddy(dtMaxTime);
    cbStopRunningProfiles = named(
        new QCheckBox(QStringLiteral("Laufende Profile am Ende des Zeitfensters abbrechen"), tsSchedMore),
        "cbStopRunningProfiles", QStringLiteral("Laufende Profile am Ende des Zeitfensters abbrechen"));
    cbIgnoreTimeWindowOnWeekends =
        named(new QCheckBox(QStringLiteral("Zeitfenster an Wochenenden nicht beachten"), tsSchedMore),
              "cbIgnoreTimeWindowOnWeekends", QStringLiteral("Zeitfenster an Wochenenden nicht beachten"));
    cbCacheRight =
        named(new QCheckBox(QStringLiteral("Dateiliste der rechten Seite zwischenspeichern"), tsSchedMore),
              "cbCacheRight", QStringLiteral("Dateiliste der rechten Seite zwischenspeichern"));
    dtMinTime->setTime(QTime(0, 0));
    dtMaxTime->setTime(QTime(0, 0));

    page->addWidget(days);
    // Four days in the first row and three in the second; the empty fifth column takes the spare
    // width, so the boxes stay on the left.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 0, 0);
    grid->addWidget(cbMonday, 0, 0);
    grid->addWidget(cbTuesday, 0, 1);
    grid->addWidget(cbWednesday, 0, 2);
    grid->addWidget(cbThursday, 0, 3);
    grid->addWidget(cbFriday, 1, 0);
    grid->addWidget(cbSaturday, 1, 1);
    grid->addWidget(cbSunday, 1, 2);
    grid->setColumnStretch(4, 1);
    page->addLayout(grid);
    page->addSpacing(8);
    row(page, {cbTimeWindow, dtMinTime, Label80, dtMaxTime});
    row(page, {cbStopRunningProfiles}, 20);
    row(page, {cbIgnoreTimeWindowOnWeekends}, 20);
    page->addSpacing(8);
    row(page, {cbCacheRight});
    page->addStretch(1);
}

void TSchedulePage::buildNet() {
    tsNet = new QWidget;
    tsNet->setObjectName(QStringLiteral("tsNet"));
    PageControl3->addTab(tsNet, QStringLiteral("Netzwerk"));
    tsNet->setAccessibleName(QStringLiteral("Netzwerk"));
    auto* page = new QVBoxLayout(tsNet);

    cbCheckNetwork =
        named(new QCheckBox(QStringLiteral("Starten, sobald die Laufwerke verfügbar sind"), tsNet),
              "cbCheckNetwork", QStringLiteral("Starten, sobald die Laufwerke verfügbar sind"));
    Label17 = label("Label17", QStringLiteral("Zugriff versuchen alle"), tsNet);
    // edMins3 and edSecs3 mirror edMins2 and edSecs of the basic page: a change to either pair
    // outside Updating is copied to the other.
    edMins3 = numberEdit("edMins3", QStringLiteral("Zugriff versuchen alle: Minuten"), MaxMinutes, tsNet);
    Label73 = label("Label73", QStringLiteral("Minuten"), tsNet);
    edSecs3 = numberEdit("edSecs3", QStringLiteral("Zugriff versuchen alle: Sekunden"), MaxSeconds, tsNet);
    Label74 = label("Label74", QStringLiteral("Sekunden"), tsNet);
    Label75 = label("Label75", QStringLiteral("Nach einem erfolgreichen Lauf"), tsNet);
    Label76 = label("Label76", QStringLiteral("pausieren für"), tsNet);
    edPauseHours = numberEdit("edPauseHours", QStringLiteral("Pause: Stunden"), MaxPause, tsNet);
    Label77 = label("Label77", QStringLiteral("Stunden"), tsNet);
    edPauseMinutes = numberEdit("edPauseMinutes", QStringLiteral("Pause: Minuten"), MaxPause, tsNet);
    Label78 = label("Label78", QStringLiteral("Minuten"), tsNet);
    Label17->setBuddy(edMins3);
    Label76->setBuddy(edPauseHours);
    edMins3->setText(QStringLiteral("1"));
    edSecs3->setText(QStringLiteral("0"));
    edPauseHours->setText(QStringLiteral("0"));
    edPauseMinutes->setText(QStringLiteral("0"));

    row(page, {cbCheckNetwork});
    row(page, {Label17, edMins3, Label73, edSecs3, Label74}, 20);
    page->addSpacing(8);
    row(page, {Label75}, 20);
    row(page, {Label76, edPauseHours, Label77, edPauseMinutes, Label78}, 20);
    page->addStretch(1);
}

// Must run after all four build methods, as it uses their controls. toggled and textChanged also
// fire for changes made in code, so most handlers check held_.Updating themselves.
void TSchedulePage::connectHandlers() {
    connect(cbUseSimplified, &QCheckBox::toggled, this, [this] { cbUseSimplifiedChange(); });
    // Switching between the radio buttons raises toggled on both; only the one that becomes
    // checked acts, so a switch is handled once.
    connect(rbRunEveryDay, &QRadioButton::toggled, this, [this](bool On) {
        if (On) rbRunEveryDayClick();
    });
    connect(rbRunEvery, &QRadioButton::toggled, this, [this](bool On) {
        if (On) rbRunEveryClick();
    });
    // The pause fields share this handler, so editing a pause also selects rbRunEvery and copies
    // the interval again.
    for (QLineEdit* e : {edMins2, edSecs, edPauseHours, edPauseMinutes})
        connect(e, &QLineEdit::textChanged, this, [this] { edMins2Change(); });
    connect(cbScheduled, &QCheckBox::toggled, this, [this] { cbScheduledClick(); });
    for (QCheckBox* c : {cbRepeat, cbRandomDelay, cbHandleMissedJobs})
        connect(c, &QCheckBox::toggled, this, [this] { cbRepeatClick(); });
    connect(cbMonthly, &QCheckBox::toggled, this, [this] { cbMonthlyClick(); });
    for (QLineEdit* e : {edDays, edHours})
        connect(e, &QLineEdit::textChanged, this, [this] { edDaysChange(); });
    for (QLineEdit* e : {edMinutes, edRandomDelay})
        connect(e, &QLineEdit::textChanged, this, [this] { edMinutesChange(); });
    connect(cbCheckNetwork, &QCheckBox::toggled, this, [this] { cbCheckNetworkClick(); });
    connect(edMins3, &QLineEdit::textChanged, this, [this] { edMins3Change(); });
    connect(edSecs3, &QLineEdit::textChanged, this, [this] { edSecs3Change(); });
    connect(cbTimeWindow, &QCheckBox::toggled, this, [this] { cbTimeWindowClick(); });

    // A picker moved by code, or by a transfer (which holds Updating), is no
    // edit of the user's.
    connect(pickTime2, &QTimeEdit::timeChanged, this, [this] {
        if (!pickersFromCode_ && !held_.Updating) pickTime2Change();
    });
    connect(pickTime, &QTimeEdit::timeChanged, this, [this] {
        if (!pickersFromCode_ && !held_.Updating) pickTimeChange();
    });
    connect(pickDate, &QDateEdit::dateChanged, this, [this] {
        if (!pickersFromCode_ && !held_.Updating) pickDateChange();
    });
}

// ---- Basic ----

void TSchedulePage::ApplySimplifiedSchedule() {
    if (!held_.Updating) {
        cbScheduled->setChecked(true);
        cbMonthly->setChecked(false);
        QDate today;
        QTime now;
        if (!nowParts(today, now)) {
            today = QDate::currentDate();
            now = QTime::currentTime();
        }
        if (rbRunEvery->isChecked()) {
            // The next whole minute at least 30 seconds ahead.
            const int minute = (now.msecsSinceStartOfDay() + 90000) / 60000 % 1440;
            // Without the flag, moving pickTime2 would run pickTime2Change, which selects
            // rbRunEveryDay and so undoes the user's choice. Since that handler is skipped,
            // ScheduleEdited is set by hand.
            FlagScope code(pickersFromCode_);
            pickTime2->setTime(QTime(minute / 60, minute % 60));
            held_.ScheduleEdited = true;
        }
        {
            FlagScope code(pickersFromCode_);
            // A time already reached today means tomorrow: with 22:00 chosen, 21:59 gives today
            // and 22:00 itself gives the next day.
            pickDate->setDate(now >= pickTime2->time() ? today.addDays(1) : today);
        }
        cbRepeat->setChecked(true);

        // From here on the fields are only copied to one another; without the flag each setText
        // would start edMins2Change or edDaysChange on values that are half written.
        UpdatingScope updating(held_);
        if (rbRunEveryDay->isChecked()) {
            edDays->setText(QStringLiteral("1"));
            edHours->setText(QStringLiteral("0"));
            edMinutes->setText(QStringLiteral("0"));
            edSecs->setText(QStringLiteral("0"));
            edSecs3->setText(edSecs->text());
        } else if (rbRunEvery->isChecked()) {
            edDays->setText(QStringLiteral("0"));
            edHours->setText(QStringLiteral("0"));
            // An empty minutes field counts as 10. The interval never ends up as zero: 0 minutes
            // and 30 seconds stay as they are, while 0 minutes and 0 seconds become 1 minute.
            int minutes = readInt(edMins2, 10);
            int seconds = readInt(edSecs, 0);
            if (seconds < 0) seconds = 0;
            if (seconds > 59) seconds = 59;
            if (minutes < 1) minutes = seconds != 0 ? 0 : 1;
            edMins2->setText(QString::number(minutes));
            edSecs->setText(QString::number(seconds));
            edMinutes->setText(edMins2->text());
            edMins3->setText(edMins2->text());
            edSecs3->setText(edSecs->text());
        }
        FlagScope code(pickersFromCode_);
        pickTime->setTime(pickTime2->time());
    }
    // Called after the scopes have ended, because both return while Updating is set.
    // cbScheduledClick refreshes the enabled states and, through cbScheduledChange, moves a start
    // that is too near or past.
    cbScheduledClick();
    cbRepeatClick();
}

// Ticking the box applies the basic settings; clearing it also clears the schedule and the network
// check. The enabled states at the end are set even under Updating, so callers can hold the flag
// and use this method just to refresh them.
void TSchedulePage::cbUseSimplifiedChange() {
    if (!held_.Updating) {
        if (cbUseSimplified->isChecked()) {
            ApplySimplifiedSchedule();
        } else {
            cbScheduled->setChecked(false);
            cbCheckNetwork->setChecked(false);
            cbScheduledClick();
        }
    }
    enable({rbRunEveryDay, pickTime2, rbRunEvery, edMins2, edSecs, Label26, Label30},
           cbUseSimplified->isChecked());
}

void TSchedulePage::rbRunEveryDayClick() {
    // While the simplified mode is off the radio buttons only record a choice; the schedule is
    // first written when cbUseSimplified is ticked.
    if (!held_.Updating && cbUseSimplified->isChecked()) ApplySimplifiedSchedule();
}

void TSchedulePage::rbRunEveryClick() {
    if (!held_.Updating && cbUseSimplified->isChecked()) ApplySimplifiedSchedule();
}

void TSchedulePage::pickTime2Change() {
    if (held_.Updating) return;
    // Choosing a time of day implies the daily start. If rbRunEvery was selected, this raises
    // toggled and so applies the daily schedule before the time is copied below.
    rbRunEveryDay->setChecked(true);
    {
        FlagScope code(pickersFromCode_);
        pickTime->setTime(pickTime2->time());
    }
    held_.ScheduleEdited = true;
}

void TSchedulePage::edMins2Change() {
    if (held_.Updating) return;
    // Both fields at zero, or empty, would mean no interval, so the seconds become 10. That
    // setText calls this method again through textChanged; the nested call finds 10 seconds and
    // goes no further down this branch.
    if (readInt(edMins2, 0) == 0 && readInt(edSecs, 0) == 0) {
        edSecs->setText(QStringLiteral("10"));
        edSecs3->setText(edSecs->text());
    }
    // Must come before Updating is set: if the daily start was selected, the switch has to reach
    // rbRunEveryClick so that the schedule is applied anew.
    rbRunEvery->setChecked(true);
    UpdatingScope updating(held_);
    edMinutes->setText(edMins2->text());
    edHours->setText(QStringLiteral("0"));
    edDays->setText(QStringLiteral("0"));
    // The network sub-page shows the same interval as its delay between
    // access attempts.
    edMins3->setText(edMins2->text());
    edSecs3->setText(edSecs->text());
}

// ---- Advanced ----

void TSchedulePage::cbScheduledClick() {
    if (held_.Updating) return;
    // Has to precede cbRepeatClick, which enables the interval fields only if cbRepeat itself is
    // enabled.
    enable({pickDate, pickTime, cbRepeat, cbMonthly}, cbScheduled->isChecked());
    cbRepeatClick();
    cbScheduledChange();
    if (!cbScheduled->isChecked()) {
        // Under the flag, the handlers of these two boxes only refresh their enabled states;
        // without it, clearing cbUseSimplified would lead back into this method.
        UpdatingScope updating(held_);
        cbUseSimplified->setChecked(false);
        cbCheckNetwork->setChecked(false);
    }
}

// Moves a start that is past, or less than 15 seconds ahead, to the next repetition. A later start
// stays untouched, and so do the pickers if the clock cannot be split.
void TSchedulePage::cbScheduledChange() {
    if (!cbScheduled->isChecked()) return;
    QDate today;
    QTime now;
    if (!nowParts(today, now)) return;
    // Whole milliseconds on one line of days, so that the step is exact.
    const std::int64_t lead = today.toJulianDay() * DayMs + now.msecsSinceStartOfDay() + LeadMs;
    std::int64_t next = pickDate->date().toJulianDay() * DayMs + pickTime->time().msecsSinceStartOfDay();
    if (next >= lead) return;
    // Seconds are no part of the interval; a negative one counts as none.
    const std::int64_t interval = std::int64_t(readInt(edDays, 0)) * DayMs +
                                  std::int64_t(readInt(edHours, 0)) * 3600000 +
                                  std::int64_t(readInt(edMinutes, 0)) * 60000;
    // Rounds the missing time up to whole intervals, so the start keeps its rhythm. With a start
    // at 10:00, a repeat of 10 minutes and the clock at 10:25:00, lead is 10:25:15; the gap of
    // 25:15 becomes 30 minutes and the start 10:30. A gap that is an exact multiple gets no extra
    // step. Without an interval the start is simply lead.
    if (interval > 0)
        next += (lead - next + interval - 1) / interval * interval;
    else
        next = lead;
    QDate date = QDate::fromJulianDay(floorDiv(next, DayMs));
    if (!date.isValid() || date > pickDate->maximumDate()) {
        // No repetition the pickers can show lies ahead.
        next = lead;
        date = QDate::fromJulianDay(floorDiv(next, DayMs));
    }
    // A start moved by the program is not the user's edit: the picker handlers are skipped, so
    // ScheduleEdited stays as it was and pickTime2 does not follow.
    FlagScope code(pickersFromCode_);
    pickDate->setDate(date);
    pickTime->setTime(QTime::fromMSecsSinceStartOfDay(int(next - floorDiv(next, DayMs) * DayMs)));
}

// The interval fields are usable only with a repeat that is ticked, enabled and not monthly. The
// random delay depends on its own box alone, so it can be set without a repeat.
void TSchedulePage::cbRepeatClick() {
    if (held_.Updating) return;
    enable({edDays, edHours, edMinutes, Label5, Label6, Label7},
           cbRepeat->isChecked() && ownEnabled(cbRepeat) && !cbMonthly->isChecked());
    // A monthly repeat cannot stand without the repeat itself. Clearing it comes back here through
    // cbMonthlyClick, and ends there because the second clearing changes nothing.
    if (!cbRepeat->isChecked()) cbMonthly->setChecked(false);
    enable({edRandomDelay, lbRandomDelay}, cbRandomDelay->isChecked());
}

void TSchedulePage::cbMonthlyClick() {
    if (held_.Updating) return;
    // Ticking cbRepeat already runs cbRepeatClick through its signal; in the other cases nothing
    // is toggled, so it is called directly.
    if (cbMonthly->isChecked() && !cbRepeat->isChecked())
        cbRepeat->setChecked(true);
    else
        cbRepeatClick();
    if (cbMonthly->isChecked()) {
        cbUseSimplified->setChecked(false);
        // cbUseSimplifiedChange is wanted here only for the enabled states of the basic controls,
        // which it sets even while the flag is held.
        UpdatingScope updating(held_);
        cbUseSimplifiedChange();
    }
}

void TSchedulePage::edDaysChange() {
    if (held_.Updating) return;
    bool keep;
    // In days/hours/minutes, 1/0/0 and 0/0/30 keep the simplified mode, while 2/0/0, 0/5/0 and
    // 1/0/30 end it. An empty days field counts as 0 in this first test but as 2 in the second, so
    // it ends the mode as well. The hours must read exactly "0".
    if (readInt(edDays, 0) == 0 && readInt(edMinutes, 0) == 0 && readInt(edSecs, 0) == 0) {
        keep = false;
    } else {
        // Only what the Basic sub-page can show: one day, or minutes and
        // seconds under a day.
        keep = readInt(edDays, 2) <= 1 && edHours->text().trimmed() == QLatin1String("0") &&
               (edDays->text().trimmed() != QLatin1String("1") ||
                edMinutes->text().trimmed() == QLatin1String("0"));
    }
    if (!keep) {
        // With the flag held, clearing the box only disables the basic controls. Otherwise
        // cbUseSimplifiedChange would also clear cbScheduled and drop the schedule being typed.
        UpdatingScope updating(held_);
        cbUseSimplified->setChecked(false);
    }
}

void TSchedulePage::edMinutesChange() {
    if (held_.Updating) return;
    edDaysChange();
    UpdatingScope updating(held_);
    // With the daily start selected the minutes are not copied, so edMins2 keeps its number for a
    // later switch to rbRunEvery.
    if (rbRunEvery->isChecked()) {
        edMins2->setText(edMinutes->text());
        edMins3->setText(edMins2->text());
    }
    // An interval typed on the advanced sub-page has no seconds.
    if (PageControl3->currentWidget() == tsAdvanced) {
        edSecs->setText(QStringLiteral("0"));
        edSecs3->setText(edSecs->text());
    }
}

void TSchedulePage::pickTimeChange() {
    if (held_.Updating) return;
    {
        // Keeps pickTime2Change from running, which would select the daily start merely because
        // the advanced time was changed.
        UpdatingScope updating(held_);
        FlagScope code(pickersFromCode_);
        pickTime2->setTime(pickTime->time());
    }
    held_.ScheduleEdited = true;
}

// Checks no flag itself: the connection has already dropped changes made by code or during a
// transfer.
void TSchedulePage::pickDateChange() {
    held_.ScheduleEdited = true;
}

// ---- Network ----

void TSchedulePage::cbCheckNetworkClick() {
    const bool on = cbCheckNetwork->isChecked();
    enable({edMins3, edSecs3, Label17, Label73, Label74, Label75, Label76, Label77, Label78, edPauseHours,
            edPauseMinutes},
           on);
    if (!on || held_.Updating) return;
    // The delay between access attempts is the simplified repeat interval.
    if (!cbUseSimplified->isChecked()) {
        cbUseSimplified->setChecked(true);
        cbUseSimplifiedChange();
    }
    // If the daily start was selected, the step above may have written an interval of one day;
    // choosing rbRunEvery replaces it with edMins2 and edSecs, which are also copied into edMins3
    // and edSecs3.
    if (!rbRunEvery->isChecked()) {
        rbRunEvery->setChecked(true);
        rbRunEveryClick();
    }
}

// Passes the delay on to the basic page, whose handler spreads it to the other fields. That
// handler writes edMins3 back under Updating, so the two fields do not keep calling each other.
void TSchedulePage::edMins3Change() {
    if (held_.Updating) return;
    edMins2->setText(edMins3->text());
    edMins2Change();
}

void TSchedulePage::edSecs3Change() {
    if (held_.Updating) return;
    // If the text differs, this already runs edMins2Change through textChanged. A 0 typed here
    // while the minutes are also 0 comes back as 10 seconds.
    edSecs->setText(edSecs3->text());
    edMins2Change();
}

// ---- More ----

void TSchedulePage::cbTimeWindowClick() {
    // Changes nothing but enabled states, so it needs no check of Updating and also serves the
    // constructor, which calls it with the flag held.
    enable({dtMinTime, dtMaxTime, Label80, cbStopRunningProfiles, cbIgnoreTimeWindowOnWeekends},
           cbTimeWindow->isChecked());
}
