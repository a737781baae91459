#pragma once
// What the wizard's tests share: the main window over a private INI store
// in wizard mode, with its boxes recorded and answered, its clock set by
// the test and its runs counted (or carried out by the engine).
#include "app/TmxProfile.h"
#include "kit/ScriptedBackend.h"
#include "ui/main/SyncMain.h"
#include "ui/main/WizardPages.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

class tSyncProfileBase;

namespace wizardtest {

// Warnings and plain questions in the order shown; questions take the
// answers in turn (none left: No).
extern QStringList Boxes;
extern std::deque<int> BoxAnswers;

class TWizardWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    // The profiles the wizard ran, by name; with RealRuns the engine runs
    // them too.
    QByteArrayList Runs;
    bool RealRuns = false;
    bool RunWizardProfile(tProfile& Profile) override {
        Runs << Profile.ProfileName.toUtf8();
        return RealRuns ? TFSyncMain::RunWizardProfile(Profile) : true;
    }
};

class WizardFixture {
public:
    void SetUpWizard(const QString& Ini);
    void TearDownWizard();

    // The window over the store, shown (a first start is in wizard mode).
    std::unique_ptr<TWizardWindow> Open();
    // Stores a profile as the editing pages would save it; Change sets more.
    void Store(const QString& Name, const std::function<void(tSyncProfileBase&)>& Change = {});
    std::unique_ptr<tSyncProfileBase> Stored(const QString& Name);
    // The questions asked with the scheduler's timer paused; the next one
    // is answered Yes after AnswerYes (otherwise: No, their default).
    QStringList Decisions() const;
    void AnswerYes() { Backend.BoxAnswers = {1}; }

    // The test's clock (SyncProfileBaseClass::CurrentTime).
    static TDateTime Now;
    tScriptedBackend Backend;
    QString IniPath;
};

} // namespace wizardtest
