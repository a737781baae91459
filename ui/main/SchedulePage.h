#pragma once
// The schedule page of the profile editing area: four sub-pages that hold
// the timing of one profile. The Basic sub-page is a front end for the
// advanced controls: what the user chooses there is written into them, and
// only they travel into the profile.
//
// As the window's other option controls, a check box or radio button set
// from code runs its click handler and an edit set from code runs its
// change handler (only when the value changes); the handlers return at once
// while the window's Updating flag is set. Date and time pickers are the
// exception: only the user's edits reach their handlers, since they record
// that the user changed the next run.
#include "app/ProfilePagesAccess.h"

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

class TSchedulePage : public QWidget {
    Q_OBJECT

public:
    explicit TSchedulePage(TProfileFormHeld& Held, QWidget* Parent = nullptr);

    QTabWidget* PageControl3;
    QWidget* tsBasic;
    QWidget* tsAdvanced;
    QWidget* tsSchedMore;
    QWidget* tsNet;

    // ---- Basic ----
    QCheckBox* cbUseSimplified;
    QRadioButton* rbRunEveryDay;
    QTimeEdit* pickTime2;
    QRadioButton* rbRunEvery;
    QLineEdit* edMins2;
    QLineEdit* edSecs;
    QLabel* Label26;
    QLabel* Label30;

    // ---- Advanced ----
    QCheckBox* cbScheduled;
    QDateEdit* pickDate;
    QTimeEdit* pickTime;
    QCheckBox* cbRepeat;
    QLineEdit* edDays;
    QLineEdit* edHours;
    QLineEdit* edMinutes;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QCheckBox* cbMonthly;
    QCheckBox* cbRandomDelay;
    QLineEdit* edRandomDelay;
    QLabel* lbRandomDelay;
    QCheckBox* cbHandleMissedJobs;
    QLabel* lbLastRun;
    QLabel* lbLastRunResult;
    QLabel* lbLastSuccess;
    QLabel* lbLastSuccessResult;

    // ---- More ----
    QCheckBox* cbMonday;
    QCheckBox* cbTuesday;
    QCheckBox* cbWednesday;
    QCheckBox* cbThursday;
    QCheckBox* cbFriday;
    QCheckBox* cbSaturday;
    QCheckBox* cbSunday;
    QCheckBox* cbTimeWindow;
    QTimeEdit* dtMinTime;
    QTimeEdit* dtMaxTime;
    QLabel* Label80;
    QCheckBox* cbStopRunningProfiles;
    QCheckBox* cbIgnoreTimeWindowOnWeekends;
    QCheckBox* cbCacheRight;

    // ---- Network ----
    QCheckBox* cbCheckNetwork;
    QLineEdit* edMins3;
    QLineEdit* edSecs3;
    QLabel* Label17;
    QLabel* Label73;
    QLabel* Label74;
    QLabel* Label75;
    QLabel* Label76;
    QLabel* Label77;
    QLabel* Label78;
    QLineEdit* edPauseHours;
    QLineEdit* edPauseMinutes;

    // Writes the Basic sub-page's choice into the advanced controls.
    void ApplySimplifiedSchedule();

    // ---- Handlers ----
    void cbUseSimplifiedChange();
    void rbRunEveryDayClick();
    void rbRunEveryClick();
    void pickTime2Change();
    // Also the change handler of edSecs, edPauseHours and edPauseMinutes.
    void edMins2Change();
    void cbScheduledClick();
    // Moves a next run that lies less than 15 seconds ahead to the first
    // repetition at least that far ahead (or to now + 15 s without one).
    void cbScheduledChange();
    // Also the click handler of cbRandomDelay and cbHandleMissedJobs.
    void cbRepeatClick();
    void cbMonthlyClick();
    // Also the change handler of edHours.
    void edDaysChange();
    // Also the change handler of edRandomDelay.
    void edMinutesChange();
    void pickTimeChange();
    void pickDateChange();
    void cbCheckNetworkClick();
    void edMins3Change();
    void edSecs3Change();
    void cbTimeWindowClick();

private:
    void buildBasic();
    void buildAdvanced();
    void buildMore();
    void buildNet();
    void connectHandlers();

    TProfileFormHeld& held_;
    // Set while this page moves a picker itself: the pickers' handlers are
    // for the user's edits only.
    bool pickersFromCode_ = false;
};
