// Changes applied to several stored profiles in one pass: the Multi Edit
// Tool, the path replacement and the overview's "Timer aktivieren". Each
// profile is loaded into the pages, changed there and stored with the
// ordinary save, so that the pages' rules apply as for a user's edit.
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/Get2Inputs.h"
#include "ui/main/MultiEditTool.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/KrElTreeUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <functional>
#include <memory>

using TmxMainFormCommon::SettingsReadOnly;

namespace {

const QByteArray NothingFound = QByteArrayLiteral("Suchtext in keinem Profil gefunden");
const QByteArray NothingChecked =
    QByteArrayLiteral("Bitte setzen Sie Häkchen neben die Profile, die Sie timen möchten.");

void processMessages() {
    QCoreApplication::processEvents();
}

// Item Index of the overview in tree order, or none. Asked anew at every
// step: the window's messages may refill the tree meanwhile.
QTreeWidgetItem* overviewItem(TFSyncMain& W, int Index) {
    if (!W.clbMultiple) return nullptr;
    const QList<QTreeWidgetItem*> items = KrElTreeUtils::AllItems(*W.clbMultiple);
    return Index < items.size() ? items.at(Index) : nullptr;
}

int overviewCount(TFSyncMain& W) {
    return W.clbMultiple ? int(KrElTreeUtils::AllItems(*W.clbMultiple).size()) : 0;
}

// Selects the profile Name in the selector and shows it in the pages.
bool loadProfile(TFSyncMain& W, const QByteArray& Name) {
    if (!W.cbProfile) return false;
    for (QTreeWidgetItem* item : W.cbProfile->AllItems())
        if (item->childCount() == 0 && W.ItemProfileName(item) == Name) {
            W.cbProfile->Select(item);
            W.LoadSelectedProfile(QByteArray());
            return true;
        }
    return false;
}

// The settings INI file held in memory for the length of a pass: every save
// writes the whole file once instead of going to the file value by value.
class TIniHeldInMemory {
public:
    // False when the file could not be opened (and the user gave up); the
    // store is then as it was.
    bool Open() {
        if (!Krutils::SettingsIniFile) return true;
        fileName_ = Krutils::SettingsIniFile->FileName();
        Krutils::SettingsIniFile.reset();
        std::unique_ptr<TKrMemIniFile> inMemory;
        try {
            inMemory = Krutils::OpenIniFileWithRetry(fileName_, true);
        } catch (const std::exception&) {
            inMemory.reset();
        }
        held_ = true;
        if (!inMemory) return false;
        Krutils::SettingsIniFile = std::move(inMemory);
        return true;
    }
    ~TIniHeldInMemory() {
        if (held_) Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(fileName_);
    }

private:
    QString fileName_;
    bool held_ = false;
};

// The frame of every pass: an error ends the pass and is shown as a
// warning; afterwards the lists are rebuilt (the overview keeping its
// collapsed groups and check marks) and the profile shown before is shown
// again.
void batchFrame(TFSyncMain& W, bool IniInMemory, bool FillGrid, const std::function<void()>& Pass) {
    const QByteArray shown = W.CurrentProfile;
    {
        TIniHeldInMemory ini;
        if (IniInMemory && !ini.Open()) return;
        try {
            Pass();
        } catch (...) {
            Krutils::ShowWarning(ExceptionMessage(std::current_exception()));
        }
    }
    W.RefreshLists(shown, FillGrid, true, SyncProfileBaseClass::CurrentTime(), true);
    W.CurrentProfile = shown;
    W.LoadSelectedProfile(QByteArray());
}

// Replaces every exact occurrence of Search in Value; each changed value
// adds a line "old -> new" to Changes.
void replaceIn(QString& Value, const QString& Search, const QString& Replacement, QString& Changes) {
    if (!Value.contains(Search, Qt::CaseSensitive)) return;
    const QString old = Value;
    Value.replace(Search, Replacement, Qt::CaseSensitive);
    Changes += QStringLiteral("\r\n") + old + QStringLiteral(" -> ") + Value;
}

int intOf(const QLineEdit* Edit) {
    return Edit->text().trimmed().toInt();
}

} // namespace

void TFSyncMain::connectBatchCommands() {
    btSchedule = btActivateTimer;
    connect(btSchedule, &QPushButton::clicked, this, [this] { btScheduleClick(); });
    connect(acMultiEditTool, &QAction::triggered, this, [this] { acMultiEditToolExecute(); });
    connect(mnReplaceDrives, &QAction::triggered, this, [this] { mnReplaceDrivesClick(); });
}

void TFSyncMain::SaveBatchProfile() {
    btSaveClick();
}

// ---- Multi Edit Tool ----

void TFSyncMain::acMultiEditToolExecute() {
    if (SettingsReadOnly.load()) return;
    if (!FMultiEditTool) {
        // A window of its own: a child would be disabled with the main
        // window. A child object of the window frees it.
        FMultiEditTool = new TFMultiEditTool();
        struct TOwner : QObject {
            TFMultiEditTool* Tool = nullptr;
            ~TOwner() override { delete Tool; }
        };
        auto* owner = new TOwner;
        owner->Tool = FMultiEditTool;
        owner->setParent(this);
    }
    DisableProfileCommands();
    setEnabled(false);
    // The window comes back however the pass ends.
    struct TEnableAgain {
        TFSyncMain& W;
        ~TEnableAgain() {
            W.EnableProfileCommands();
            W.setEnabled(true);
        }
    } again{*this};
    if (FMultiEditTool->exec() != QDialog::Accepted) return;

    TFMultiEditTool& tool = *FMultiEditTool;
    batchFrame(*this, true, true, [this, &tool] {
        const int count = overviewCount(*this);
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = overviewItem(*this, i);
            if (!item) break;
            const QByteArray name = ItemProfileName(item);
            if (name.isEmpty() || item->checkState(0) != Qt::Checked) continue;
            clbMultiple->setCurrentItem(item);
            clbMultiple->scrollToItem(item);
            processMessages();
            if (!loadProfile(*this, name)) continue;
            if (tool.cbDetectMoved->checkState() != Qt::PartiallyChecked)
                Pages->cbDetectMoved->setChecked(tool.cbDetectMoved->checkState() == Qt::Checked);
            if (tool.cbAdjustOnLeft->isChecked()) Pages->cbAdjustOnLeft->setChecked(true);
            if (tool.cbAdjustOnRight->isChecked()) Pages->cbAdjustOnRight->setChecked(true);
            if (tool.rbAdjustAuto->isChecked()) Pages->rbAdjustAuto->setChecked(true);
            if (tool.cbAttendedUseSafetyWarnings->checkState() != Qt::PartiallyChecked) {
                const bool on = tool.cbAttendedUseSafetyWarnings->checkState() == Qt::Checked;
                for (QCheckBox* box :
                     {Pages->cbWarnDeleting, Pages->cbWarnDeletingFolder, Pages->cbWarnDeletingFolderPerc})
                    box->setChecked(on);
            }
            if (tool.cbUnattendedSpecialWarnings->checkState() != Qt::PartiallyChecked)
                Pages->cbUnattendedSpecialWarnings->setChecked(
                    tool.cbUnattendedSpecialWarnings->checkState() == Qt::Checked);
            SaveBatchProfile();
        }
    });
}

// ---- Path replacement ----

void TFSyncMain::mnReplaceDrivesClick() {
    if (SettingsReadOnly.load() || !clbMultiple || !Pages) return;
    QString search, replacement;
    bool confirmEach = false;
    Get2Inputs::InputDialog2(QStringLiteral("Pfade austauschen"), QStringLiteral("Suchen nach"),
                             QStringLiteral("Ersetzen mit"), 100, 100, replacement, QString(), QString(),
                             QStringLiteral("Die Namen werden in allen Profilen ersetzt."),
                             QStringLiteral("Jede Ersetzung bestätigen"), &confirmEach, search);
    if (search.isEmpty() || replacement.isEmpty()) return;

    if (PageControl1->currentWidget() != tsMultiple) SwitchMainPage(tsMultiple);
    processMessages();
    // The overview is filled by the page's deferred refresh; a store
    // without profiles fills it with nothing.
    for (int n = 0; n < 1000 && clbMultiple->topLevelItemCount() == 0 &&
                    (OverviewNotFilled || DisplayRefreshPending || DisplayTimer.isActive());
         ++n) {
        QThread::msleep(100);
        processMessages();
    }

    const int count = overviewCount(*this);
    // The shared window is looked up at every step: what a loaded profile
    // does may free it and make another.
    TFProgress::StartCount(Progress::ProgressForm(), count, true);
    batchFrame(*this, false, false, [&] {
        bool found = false;
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = overviewItem(*this, i);
            if (!item) break;
            if (item->childCount() > 0) continue;
            if (!TFProgress::UpdateProgress(Progress::FProgress, i)) return;
            processMessages();
            item = overviewItem(*this, i);
            const QByteArray name = item ? ItemProfileName(item) : QByteArray();
            if (name.isEmpty() || !loadProfile(*this, name)) continue;

            QString changes;
            QString left = Pages->edLeftPath->text(), right = Pages->edRightPath->text();
            replaceIn(left, search, replacement, changes);
            replaceIn(right, search, replacement, changes);
            if (left != Pages->edLeftPath->text()) Pages->edLeftPath->setText(left);
            if (right != Pages->edRightPath->text()) Pages->edRightPath->setText(right);
            TProfileFormHeld& held = Pages->Held();
            for (QString* value : {&held.IntermediateRightPath, &held.DeletedFilesFolderLeft,
                                   &held.DeletedFilesFolderRight, &held.ExecuteBefore, &held.ExecuteAfter})
                replaceIn(*value, search, replacement, changes);
            if (changes.isEmpty()) continue;
            found = true;
            if (confirmEach) {
                const bool yes = Krutils::AskQuestionW(
                    QStringLiteral("Ersetzung für Profil \"") + QString::fromUtf8(CurrentProfile) +
                        QStringLiteral("\":") + changes + QStringLiteral("\r\n\r\nOK?"),
                    true, true);
                if (Krutils::LastAnswerWasCancel) return;
                if (!yes) continue;
            }
            SaveBatchProfile();
        }
        if (!found) Krutils::ShowWarning(NothingFound);
    });
    TFProgress::EndProgress(Progress::FProgress, true);
}

// ---- Overview scheduling ----

void TFSyncMain::btScheduleClick() {
    if (!clbMultiple || !Pages || !Pages->tsSchedule) return;
    TSchedulePage& schedule = *Pages->tsSchedule;
    batchFrame(*this, true, true, [this, &schedule] {
        bool scheduled = false;
        const int count = overviewCount(*this);
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = overviewItem(*this, i);
            if (!item) break;
            const QByteArray name = ItemProfileName(item);
            const bool checked = item->checkState(0) == Qt::Checked;
            if (name.isEmpty() || !loadProfile(*this, name)) continue;
            if (schedule.cbScheduled->isChecked() != checked) {
                if (checked && schedule.cbRepeat->isChecked() && intOf(schedule.edDays) == 0 &&
                    intOf(schedule.edHours) == 0 && intOf(schedule.edMinutes) == 0) {
                    // The simplified schedule builds a schedule that repeats.
                    if (schedule.cbUseSimplified->isChecked())
                        schedule.cbUseSimplifiedChange();
                    else
                        schedule.cbUseSimplified->setChecked(true);
                } else {
                    schedule.cbScheduled->setChecked(checked);
                }
                if (!SettingsReadOnly.load()) SaveBatchProfile();
            }
            if (schedule.cbScheduled->isChecked()) scheduled = true;
        }
        if (scheduled) {
            SwitchMainPage(tsScheduler);
            processMessages();
        } else {
            Krutils::ShowWarning(NothingChecked);
        }
    });
}
