// Changes to several stored profiles from the main window: the Multi Edit
// Tool, the path replacement and the overview's "Timer aktivieren", over
// profiles stored in the window's INI file. Boxes and questions are
// answered by a script; the two dialogs by a timer once they show.
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/PagesForm.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/Get2Inputs.h"
#include "ui/main/MultiEditTool.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrElTreeUtils.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

// Texts in failure messages as text.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using Fill = std::function<void(tSyncProfileBase&)>;

// Every box shown, and the answers for the questions in turn (1 Yes, 0 No,
// -1 Cancel; Yes when none is left).
QStringList warnings, questions;
std::deque<int> answers;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) {
        warnings << Text;
        return 0;
    }
    questions << Text;
    if (answers.empty()) return 1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// The window that records which profiles its passes stored.
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    QStringList Saved;
    // Raises instead of saving this profile.
    QByteArray FailOn;
    void SaveBatchProfile() override {
        if (CurrentProfile == FailOn) throw Exception(QStringLiteral("Datenträger voll"));
        Saved << QString::fromUtf8(CurrentProfile);
        TFSyncMain::SaveBatchProfile();
    }
};

class BatchChanges : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString ini;
    tScriptedBackend backend;
    std::unique_ptr<TestWindow> w;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = dir.path() + QStringLiteral("/batch.ini");
        warnings.clear();
        questions.clear();
        answers.clear();
        KitBackend::Install(&backend);
        Decision::Install();
        Decision::ReloadRememberedAnswers();
        Krutils::MessageBoxHook = &recordBox;
        OptionDialogs::InstallFactory();
        w = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + ini});
        w->show();
        QApplication::processEvents();
        ASSERT_FALSE(w->StartRefused);
    }
    void TearDown() override {
        w.reset();
        Progress::AbortAll = false;
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        TmxMainFormCommon::SettingsReadOnly = false;
        Krutils::SettingsIniFile.reset();
    }

    // A profile as the window would have saved it, between two folders of
    // the temporary folder (nothing is run, so they need not exist).
    void store(const QString& Name, const Fill& Change = {}) {
        tSyncProfileBase p(Name.toUtf8());
        pagesform::PagesForm(p);
        p.LeftPath = dir.path() + u'/' + Name + QStringLiteral("-left");
        p.RightPath = dir.path() + u'/' + Name + QStringLiteral("-right");
        if (Change) Change(p);
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
        // Once through the window's pages, as the window stores a profile
        // (the remote-site defaults and the settings stamp filled in).
        tProfile shown(w.get(), Name.toUtf8());
        ASSERT_TRUE(shown.LoadFromStorage());
        shown.ShowInMainForm();
        shown.TakeSettingsFromMainForm();
        ASSERT_TRUE(shown.SaveToStorage()) << shown.LastStoreError.toStdString();
    }
    static std::unique_ptr<tSyncProfileBase> stored(const QString& Name) {
        auto p = std::make_unique<tSyncProfileBase>(Name.toUtf8());
        EXPECT_TRUE(p->LoadFromStorage()) << Name.toStdString();
        return p;
    }
    // The lines of the settings file that belong to the profile, as stored.
    QStringList lines(const QString& Name) const {
        QFile file(ini);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QRegularExpression mine(QStringLiteral("^[a-z]+_") + QRegularExpression::escape(Name) +
                                      QStringLiteral("="));
        QStringList out;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (mine.match(QString::fromUtf8(line)).hasMatch()) out << QString::fromUtf8(line);
        return out;
    }
    // The lists refilled from the store, Shown on the profile page, and
    // these profiles checked in the overview.
    void open(const QByteArray& Shown, const QStringList& Checked) {
        w->RefreshLists(Shown, true, false, SyncProfileBaseClass::CurrentTime(), true);
        w->CurrentProfile = Shown;
        w->LoadSelectedProfile(QByteArray());
        int found = 0;
        for (QTreeWidgetItem* item : KrElTreeUtils::AllItems(*w->clbMultiple)) {
            const QByteArray name = w->ItemProfileName(item);
            if (!name.isEmpty()) {
                const bool on = Checked.contains(QString::fromUtf8(name));
                item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
                found += on;
            }
        }
        ASSERT_EQ(found, Checked.size());
    }
    // Runs the Multi Edit Tool: Set prepares the form, then OK (or Cancel).
    void runTool(const std::function<void(TFMultiEditTool&)>& Set, bool Ok = true) {
        bool shown = false;
        modalanswers::WhenModalShows([&](QWidget& Window) {
            auto* tool = qobject_cast<TFMultiEditTool*>(&Window);
            ASSERT_NE(tool, nullptr);
            shown = true;
            EXPECT_FALSE(w->isEnabled());
            if (Set) Set(*tool);
            (Ok ? tool->btOK : tool->btCancel)->click();
        });
        w->acMultiEditTool->trigger();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(w->isEnabled());
    }
    // Runs the path replacement with these answers to its prompt.
    void replace(const QString& Search, const QString& Replacement, bool ConfirmEach) {
        bool shown = false;
        modalanswers::WhenModalShows([&](QWidget&) {
            TfGet2Inputs* prompt = Get2Inputs::CurrentPrompt();
            ASSERT_NE(prompt, nullptr);
            shown = true;
            EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Pfade austauschen"));
            EXPECT_EQ(prompt->lbLabel->text(), QStringLiteral("Suchen nach"));
            EXPECT_EQ(prompt->lbLabel2->text(), QStringLiteral("Ersetzen mit"));
            EXPECT_EQ(prompt->Label1->text(), QStringLiteral("Die Namen werden in allen Profilen ersetzt."));
            EXPECT_EQ(prompt->cbCheckBox->text(), QStringLiteral("Jede Ersetzung bestätigen"));
            EXPECT_EQ(prompt->edEdit->maxLength(), 100);
            prompt->edEdit->setText(Search);
            prompt->edEdit2->setText(Replacement);
            prompt->cbCheckBox->setChecked(ConfirmEach);
            prompt->OK->click();
        });
        w->mnReplaceDrives->trigger();
        EXPECT_TRUE(shown);
    }
};

// ---- Multi Edit Tool ----

// Every box grey and no side chosen: the checked profiles go through the
// ordinary save and come out as they were; the others are not saved. The
// profile shown before is shown again.
TEST_F(BatchChanges, MultiEditToolLeftGreySavesCheckedProfilesUnchanged) {
    store(QStringLiteral("Alpha"), [](tSyncProfileBase& p) {
        p.DetectMoved = true;
        p.WarnDeletingFilesLimit = 25;
    });
    store(QStringLiteral("Beta"));
    store(QStringLiteral("Gamma"), [](tSyncProfileBase& p) {
        p.RightToLeft = true;
        p.UnattendedSpecialWarnings = false;
        p.ExecuteBefore = QStringLiteral("/bin/true");
    });
    open("Beta", {QStringLiteral("Alpha"), QStringLiteral("Gamma")});
    QMap<QString, QStringList> before;
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}) {
        before[name] = lines(name);
        ASSERT_FALSE(before[name].isEmpty()) << name.toStdString();
    }

    runTool([](TFMultiEditTool& Tool) {
        windowstest::Screenshot(Tool, QStringLiteral("MultiEditTool"));
        QStringList unnamed;
        for (QAbstractButton* c : Tool.findChildren<QAbstractButton*>())
            if (!qobject_cast<QTabBar*>(c->parent()) && c->accessibleName().trimmed().isEmpty())
                unnamed << c->objectName();
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
        EXPECT_EQ(
            Tool.Label1->text(),
            QStringLiteral("Folgende Änderungen in allen mit Häkchen versehenen Profilen durchführen:"));
        EXPECT_EQ(Tool.ElPageControl1->currentIndex(), 0);
        EXPECT_EQ(Tool.ElPageControl1->tabText(1), QStringLiteral("Beaufsichtigt"));
        for (QCheckBox* box :
             {Tool.cbDetectMoved, Tool.cbAttendedUseSafetyWarnings, Tool.cbUnattendedSpecialWarnings})
            EXPECT_EQ(box->checkState(), Qt::PartiallyChecked) << box->objectName().toStdString();
        for (QRadioButton* side : {Tool.cbAdjustOnLeft, Tool.cbAdjustOnRight, Tool.rbAdjustAuto})
            EXPECT_FALSE(side->isChecked()) << side->objectName().toStdString();
    });

    EXPECT_EQ(w->Saved, (QStringList{"Alpha", "Gamma"}));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(lines(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(w->CurrentProfile, QByteArray("Beta"));
    EXPECT_EQ(w->Pages->edProfileName->text(), QStringLiteral("Beta"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    // The settings file is the profile-API file again after the pass.
    EXPECT_NE(dynamic_cast<TKrIniFile*>(Krutils::SettingsIniFile.get()), nullptr);
}

// Boxes set: the checked profiles take them (the three deletion warnings
// together), the unchecked one stays as it was. Cancel stores nothing, and
// the tool shows the choices of its last use.
TEST_F(BatchChanges, MultiEditToolAppliesItsChoicesToCheckedProfilesOnly) {
    const Fill warned = [](tSyncProfileBase& p) {
        p.WarnDeletingFilesLimit = 25;
        p.WarnDeletingFolder = true;
        p.WarnDeletingFolderPercent = 40;
        p.UnattendedSpecialWarnings = false;
        p.DetectMoved = false;
    };
    store(QStringLiteral("Alpha"), warned);
    store(QStringLiteral("Beta"), warned);
    store(QStringLiteral("Gamma"), warned);
    open("Alpha", {QStringLiteral("Alpha"), QStringLiteral("Gamma")});
    const QStringList betaBefore = lines(QStringLiteral("Beta"));

    runTool([](TFMultiEditTool& Tool) {
        Tool.cbAttendedUseSafetyWarnings->setCheckState(Qt::Unchecked);
        Tool.cbUnattendedSpecialWarnings->setCheckState(Qt::Checked);
        Tool.cbDetectMoved->setCheckState(Qt::Checked);
        Tool.cbAdjustOnLeft->setChecked(true);
    });

    EXPECT_EQ(w->Saved, (QStringList{"Alpha", "Gamma"}));
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Gamma")}) {
        const auto p = stored(name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_LT(p->WarnDeletingFilesLimit, 0);
        EXPECT_FALSE(p->WarnDeletingFolder);
        EXPECT_LT(p->WarnDeletingFolderPercent, 0);
        EXPECT_TRUE(p->UnattendedSpecialWarnings);
        EXPECT_TRUE(p->DetectMoved);
        EXPECT_EQ(p->MovedFileMode, 1);
    }
    EXPECT_EQ(lines(QStringLiteral("Beta")), betaBefore);

    // Cancel: the form kept its states, nothing is stored.
    w->Saved.clear();
    const QStringList alphaBefore = lines(QStringLiteral("Alpha"));
    runTool(
        [](TFMultiEditTool& Tool) {
            EXPECT_EQ(Tool.cbAttendedUseSafetyWarnings->checkState(), Qt::Unchecked);
            EXPECT_TRUE(Tool.cbAdjustOnLeft->isChecked());
            Tool.cbAttendedUseSafetyWarnings->setCheckState(Qt::Checked);
        },
        false);
    EXPECT_TRUE(w->Saved.isEmpty());
    EXPECT_EQ(lines(QStringLiteral("Alpha")), alphaBefore);
}

// An error ends the pass: it is shown as a warning, the profiles after it
// stay as they were, and the window, the settings file and the profile
// shown come back.
TEST_F(BatchChanges, MultiEditToolErrorEndsThePassAndRestoresTheWindow) {
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        store(QString::fromLatin1(name));
    open("Gamma", {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    const QStringList gammaBefore = lines(QStringLiteral("Gamma"));
    w->FailOn = "Beta";

    runTool([](TFMultiEditTool& Tool) { Tool.cbAttendedUseSafetyWarnings->setCheckState(Qt::Unchecked); });

    EXPECT_EQ(warnings, QStringList{QStringLiteral("Datenträger voll")});
    EXPECT_EQ(w->Saved, QStringList{"Alpha"});
    EXPECT_FALSE(stored(QStringLiteral("Alpha"))->WarnDeletingFolder);
    EXPECT_EQ(lines(QStringLiteral("Gamma")), gammaBefore);
    EXPECT_NE(dynamic_cast<TKrIniFile*>(Krutils::SettingsIniFile.get()), nullptr);
    EXPECT_EQ(w->CurrentProfile, QByteArray("Gamma"));
    EXPECT_TRUE(w->Pages->cbWarnDeletingFolder->isChecked());
    for (QPushButton* b : {w->btSave, w->btRunNow})
        EXPECT_TRUE(b->isEnabled());
}

// ---- Path replacement ----

// Exact occurrences only, in the paths and the held values; each profile
// asked with its changes as old -> new; No skips it, Cancel ends the pass.
TEST_F(BatchChanges, PathReplacementConfirmsEachProfileAndReplacesExactText) {
    store(QStringLiteral("Alpha"), [](tSyncProfileBase& p) {
        p.LeftPath = QStringLiteral("/data/a");
        p.ExecuteBefore = QStringLiteral("/data/run.sh /data");
    });
    store(QStringLiteral("Beta"), [](tSyncProfileBase& p) { p.RightPath = QStringLiteral("/data/b"); });
    store(QStringLiteral("Case"), [](tSyncProfileBase& p) {
        p.LeftPath = QStringLiteral("/Data/x");
        p.RightPath = QStringLiteral("/mnt/DATA/x");
    });
    store(QStringLiteral("Delta"), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/data/d"); });
    store(QStringLiteral("Echo"), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/data/e"); });
    open("Case", {});
    QMap<QString, QStringList> before;
    for (const QString& name :
         {QStringLiteral("Beta"), QStringLiteral("Case"), QStringLiteral("Delta"), QStringLiteral("Echo")})
        before[name] = lines(name);
    answers = {1, 0, -1};

    replace(QStringLiteral("/data"), QStringLiteral("/srv"), true);

    EXPECT_EQ(questions,
              (QStringList{"Ersetzung für Profil \"Alpha\":\r\n/data/a -> /srv/a\r\n/data/run.sh /data -> "
                           "/srv/run.sh /srv\r\n\r\nOK?",
                           "Ersetzung für Profil \"Beta\":\r\n/data/b -> /srv/b\r\n\r\nOK?",
                           "Ersetzung für Profil \"Delta\":\r\n/data/d -> /srv/d\r\n\r\nOK?"}));
    EXPECT_EQ(w->Saved, QStringList{"Alpha"});
    const auto alpha = stored(QStringLiteral("Alpha"));
    EXPECT_EQ(alpha->LeftPath, QStringLiteral("/srv/a"));
    EXPECT_EQ(alpha->ExecuteBefore, QStringLiteral("/srv/run.sh /srv"));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(lines(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsMultiple);
    EXPECT_EQ(w->CurrentProfile, QByteArray("Case"));
}

// Without confirmation every match is stored; a text found nowhere is
// reported, an empty replacement does nothing.
TEST_F(BatchChanges, PathReplacementWithoutMatchOrWithoutReplacement) {
    store(QStringLiteral("Alpha"), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/data/a"); });
    store(QStringLiteral("Beta"), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/Data/b"); });
    open("Alpha", {});
    const QStringList betaBefore = lines(QStringLiteral("Beta"));
    struct Case {
        QString Search, Replacement;
        QStringList Warnings, Saved;
    };
    const QList<Case> cases{
        {QStringLiteral("/nowhere"),
         QStringLiteral("/x"),
         {QStringLiteral("Suchtext in keinem Profil gefunden")},
         {}},
        {QStringLiteral("/data"), QString(), {}, {}},
        {QStringLiteral("/data"), QStringLiteral("/srv"), {}, {QStringLiteral("Alpha")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Search.toStdString() + " -> " + c.Replacement.toStdString());
        warnings.clear();
        w->Saved.clear();
        replace(c.Search, c.Replacement, false);
        EXPECT_EQ(warnings, c.Warnings);
        EXPECT_EQ(w->Saved, c.Saved);
        EXPECT_TRUE(questions.isEmpty());
    }
    EXPECT_EQ(stored(QStringLiteral("Alpha"))->LeftPath, QStringLiteral("/srv/a"));
    EXPECT_EQ(lines(QStringLiteral("Beta")), betaBefore);
}

// Without any profile the overview stays empty: the replacement does not
// wait for items that never come.
TEST_F(BatchChanges, PathReplacementWithoutProfilesEndsAtOnce) {
    QElapsedTimer clock;
    clock.start();
    replace(QStringLiteral("/data"), QStringLiteral("/srv"), false);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Suchtext in keinem Profil gefunden")});
    EXPECT_TRUE(w->Saved.isEmpty());
}

// Cancel in the progress window ends the pass after the profiles already
// stored.
TEST_F(BatchChanges, PathReplacementEndsWhenItsProgressIsCancelled) {
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        store(QString::fromLatin1(name), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/data/x"); });
    open("Alpha", {});
    const QStringList gammaBefore = lines(QStringLiteral("Gamma"));
    // The user cancels the progress while Beta's question shows, and
    // confirms Beta.
    Krutils::MessageBoxHook = [](const QString& Text, const QString& Caption, Krutils::TBoxKind Kind) {
        if (Text.contains(QStringLiteral("\"Beta\"")) && Progress::FProgress)
            Progress::FProgress->CancelButtonClick();
        return recordBox(Text, Caption, Kind);
    };

    replace(QStringLiteral("/data"), QStringLiteral("/srv"), true);

    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(w->Saved, (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(lines(QStringLiteral("Gamma")), gammaBefore);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// ---- Overview scheduling ----

// Nothing checked: every scheduled profile is unscheduled, and the user is
// told to check the profiles to time.
TEST_F(BatchChanges, ScheduleWithNothingCheckedUnschedulesAll) {
    const Fill timed = [](tSyncProfileBase& p) {
        p.Scheduled = true;
        p.RepeatSchedule = true;
        p.RepeatDays = 1;
        p.NextRun = SyncProfileBaseClass::CurrentTime() + 1;
    };
    store(QStringLiteral("Alpha"), timed);
    store(QStringLiteral("Beta"), timed);
    store(QStringLiteral("Gamma"));
    open("Gamma", {});
    const QStringList gammaBefore = lines(QStringLiteral("Gamma"));

    w->btSchedule->click();

    EXPECT_EQ(w->Saved, (QStringList{"Alpha", "Beta"}));
    EXPECT_FALSE(stored(QStringLiteral("Alpha"))->Scheduled);
    EXPECT_FALSE(stored(QStringLiteral("Beta"))->Scheduled);
    EXPECT_EQ(lines(QStringLiteral("Gamma")), gammaBefore);
    EXPECT_EQ(warnings, QStringList{QStringLiteral(
                            "Bitte setzen Sie Häkchen neben die Profile, die Sie timen möchten.")});
    EXPECT_NE(w->PageControl1->currentWidget(), w->tsScheduler);
    EXPECT_EQ(w->CurrentProfile, QByteArray("Gamma"));
}

// Checked profiles are scheduled (with repeat on and no interval through
// the simplified schedule), unchecked ones unscheduled; profiles whose
// state already fits are not saved. Then the scheduler page shows.
TEST_F(BatchChanges, ScheduleFollowsTheCheckMarks) {
    store(QStringLiteral("Alpha"), [](tSyncProfileBase& p) {
        p.RepeatSchedule = true;
        p.RepeatDays = p.RepeatHours = p.RepeatMinutes = 0;
    });
    store(QStringLiteral("Beta"), [](tSyncProfileBase& p) {
        p.RepeatSchedule = true;
        p.RepeatHours = 2;
    });
    const Fill timed = [](tSyncProfileBase& p) {
        p.Scheduled = true;
        p.RepeatSchedule = true;
        p.RepeatDays = 1;
        p.NextRun = SyncProfileBaseClass::CurrentTime() + 1;
    };
    store(QStringLiteral("Charlie"), timed);
    store(QStringLiteral("Delta"), timed);
    open("Beta", {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Charlie")});

    w->btSchedule->click();

    EXPECT_EQ(w->Saved, (QStringList{"Alpha", "Beta", "Delta"}));
    const auto alpha = stored(QStringLiteral("Alpha"));
    EXPECT_TRUE(alpha->Scheduled);
    EXPECT_TRUE(alpha->SimplifiedScheduling);
    EXPECT_TRUE(alpha->RepeatSchedule);
    EXPECT_GT(alpha->RepeatDays * 1440 + alpha->RepeatHours * 60 + alpha->RepeatMinutes, 0);
    const auto beta = stored(QStringLiteral("Beta"));
    EXPECT_TRUE(beta->Scheduled);
    EXPECT_FALSE(beta->SimplifiedScheduling);
    EXPECT_EQ(beta->RepeatHours, 2);
    EXPECT_TRUE(stored(QStringLiteral("Charlie"))->Scheduled);
    EXPECT_FALSE(stored(QStringLiteral("Delta"))->Scheduled);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
    EXPECT_EQ(w->CurrentProfile, QByteArray("Beta"));
}

// Read-only profiles: the Multi Edit Tool and the path replacement do
// nothing at all; the Schedule button changes the window but stores nothing.
TEST_F(BatchChanges, ReadOnlyProfilesAreNeverStored) {
    store(QStringLiteral("Alpha"), [](tSyncProfileBase& p) { p.LeftPath = QStringLiteral("/data/a"); });
    open("Alpha", {QStringLiteral("Alpha")});
    const QStringList before = lines(QStringLiteral("Alpha"));
    TmxMainFormCommon::SettingsReadOnly = true;

    // A window that shows anyway is counted and closed.
    int modals = 0;
    const auto closeModal = [&modals] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    };
    QTimer::singleShot(0, closeModal);
    w->acMultiEditTool->trigger();
    QTimer::singleShot(0, closeModal);
    w->mnReplaceDrives->trigger();
    QApplication::processEvents();
    EXPECT_EQ(modals, 0);
    w->btSchedule->click();

    EXPECT_TRUE(w->Saved.isEmpty());
    EXPECT_EQ(lines(QStringLiteral("Alpha")), before);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsScheduler);
}

} // namespace
