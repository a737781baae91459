// The profile management of the main window: the selector and overview
// trees, the scheduler grid, and the commands that load, save, rename,
// delete and create profiles, over a temporary INI store. Questions and
// warnings are answered by the scripted backend, names by a script.
#include "tests/support/TestHome.h"
#include "tests/ui/main/PagesForm.h"
#include "tests/ui/widgets/WindowsTestSupport.h"

#include "app/Pipes.h"
#include "app/ProfileGrid.h"
#include "app/ServiceRecordCodec.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/ScriptedBackend.h"
#include "platform/FileNames.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/FakeServiceSocket.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SchedulePage.h"
#include "ui/main/SyncMainProfiles.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/PowerStringGridView.h"
#include "ui/widgets/WindowAccess.h"


#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Texts in failure messages as text.
static void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using Fill = std::function<void(tSyncProfileBase&)>;

using pagesform::at;

const TDateTime Now = at(2026, 3, 10, 12, 0);

QStringList warnings;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) warnings << Text;
    return 1;
}

// The window as the frame would host it, with scripted name prompts.
class TestWindow : public TFSyncMainProfiles {
public:
    // Answers of the name prompt in turn; none = Cancel (also when empty).
    std::deque<std::optional<QString>> Names;
    QStringList Prompts;
    int PageSwitches = 0;
    int Dpi = 96;
    SyncPipeClient::TdmSyncPipe* Channel = nullptr;

    bool AskProfileName(const QString& Prompt, const QString& Initial, QString& Value) override {
        Prompts << Prompt + QStringLiteral("|") + Initial;
        if (Names.empty() || !Names.front()) {
            if (!Names.empty()) Names.pop_front();
            Value.clear();
            return false;
        }
        Value = *Names.front();
        Names.pop_front();
        return true;
    }
    void ShowProfilePage() override { ++PageSwitches; }
    int ScreenPixelsPerInch() const override { return Dpi; }
    SyncPipeClient::TdmSyncPipe* ServiceChannel() const override { return Channel; }
};

class ProfileManagement : public ::testing::Test {
public:
    tScriptedBackend backend;
    KitBackend::tKitBackend* backendBefore = nullptr;
    QString iniPath;
    std::unique_ptr<TestWindow> win;
    std::unique_ptr<QWidget> host;

    void SetUp() override {
        warnings.clear();
        iniPath = QDir(testsupport::testHome()).filePath(QStringLiteral("manage.ini"));
        QFile::remove(iniPath);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniPath);
        TmxMainFormCommon::SettingsReadOnly = false;
        SyncProfileBaseClass::SetClock([] { return Now; });
        backendBefore = &KitBackend::Current();
        KitBackend::Install(&backend);
        Decision::Install();
        Krutils::MessageBoxHook = &recordBox;
        OptionDialogs::InstallFactory();
    }
    void TearDown() override {
        host.reset();
        win.reset();
        Krutils::MessageBoxHook = nullptr;
        KitBackend::Install(backendBefore == &KitBackend::Headless() ? nullptr : backendBefore);
        TmxMainFormCommon::SettingsReadOnly = false;
        SyncProfileBaseClass::SetClock({});
        Krutils::SettingsIniFile.reset();
    }

    static void store(const QString& Name, const Fill& Change = {}) {
        tSyncProfileBase p(Name.toUtf8());
        pagesform::PagesForm(p);
        if (Change) Change(p);
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    static std::unique_ptr<tSyncProfileBase> stored(const QString& Name) {
        auto p = std::make_unique<tSyncProfileBase>(Name.toUtf8());
        if (!p->LoadFromStorage()) return nullptr;
        return p;
    }

    // The window over the stored profiles, Select shown (with one profile
    // nothing is selected by itself).
    void open(const QByteArray& Select) {
        host.reset();
        win = std::make_unique<TestWindow>();
        win->CreateOptionDialogs();
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        auto* layout = new QVBoxLayout(host.get());
        auto* selector = new QWidget;
        auto* overview = new QWidget;
        auto* grid = new QWidget;
        win->Pages = new TProfilePages(*win, host.get());
        layout->addWidget(selector);
        layout->addWidget(win->Pages, 1);
        layout->addWidget(overview);
        layout->addWidget(grid);
        win->BuildProfileLists(selector, overview, grid);
        win->RefreshAllLists(Select);
        win->LoadSelectedProfile(QByteArray());
    }

    TProfilePages& pages() { return *win->Pages; }

    QStringList questions() const {
        QStringList q;
        for (const auto& b : backend.Boxes)
            q << b.Text;
        return q;
    }

    // "GROUP/ITEM" or "ITEM" per profile item of a tree, in tree order.
    static QStringList treeDump(const QTreeWidget& Tree) {
        QStringList out;
        for (int i = 0; i < Tree.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* top = Tree.topLevelItem(i);
            if (top->childCount() == 0) out << top->text(0);
            for (int c = 0; c < top->childCount(); ++c)
                out << top->text(0) + QStringLiteral("/") + top->child(c)->text(0);
        }
        return out;
    }

    // The user picks Item in the selector's popup.
    void pick(QTreeWidgetItem* Item) {
        TProfileTreeCombo& c = *win->cbProfile;
        c.Tree()->setCurrentItem(Item);
        const QModelIndex index = c.Tree()->currentIndex();
        c.setRootModelIndex(index.parent());
        c.setCurrentIndex(index.row());
        c.setRootModelIndex(QModelIndex());
    }
    QTreeWidgetItem* selectorItem(const QByteArray& Name) {
        for (QTreeWidgetItem* item : win->cbProfile->AllItems())
            if (win->ItemProfileName(item) == Name) return item;
        return nullptr;
    }
};

// ---- Trees ----

TEST_F(ProfileManagement, TreesGroupProfilesByTheirFirstWord) {
    for (const char* name : {"Backup Documents", "Backup Photos", "Backup: Docs", "Single Thing", "Alone"})
        store(QString::fromUtf8(name));
    open({});

    const QStringList expected = {"Alone", "Backup/Docs", "Backup/Documents", "Backup/Photos",
                                  "Single Thing"};
    EXPECT_EQ(treeDump(*win->cbProfile->Tree()), expected);
    EXPECT_EQ(treeDump(*win->clbMultiple), expected);
    // A refresh through the common form (the scheduler's) rebuilds the
    // selector instead of adding to it.
    static_cast<TFSyncMainCommon&>(*win).RefreshProfileList("Alone", true, true, Now, false);
    EXPECT_EQ(treeDump(*win->cbProfile->Tree()), expected);
    EXPECT_EQ(win->SelectedProfileName(), QByteArray("Alone"));
    // The collapsed group carries its member's name and tag.
    EXPECT_EQ(win->ItemProfileName(win->clbMultiple->topLevelItem(2)), QByteArray("Single Thing"));

    // Positions count the group items.
    for (const auto& [name, index] : {std::pair<QByteArray, int>{"Alone", 0},
                                      {"Backup: Docs", 2},
                                      {"Backup Photos", 4},
                                      {"Single Thing", 5},
                                      {"Nobody", 6}})
        EXPECT_EQ(win->FindProfileTreeIndex(name), index) << name.constData();

    // Overview: three columns, check boxes that a group passes on.
    QTreeWidget& o = *win->clbMultiple;
    ASSERT_EQ(o.columnCount(), 3);
    EXPECT_EQ(o.headerItem()->text(0), QStringLiteral("Profilname"));
    EXPECT_EQ(o.headerItem()->text(1), QStringLiteral("Timer"));
    EXPECT_EQ(o.headerItem()->text(2), QStringLiteral("Zusammenfassung"));
    QTreeWidgetItem* backup = o.topLevelItem(1);
    backup->setCheckState(0, Qt::Checked);
    for (int i = 0; i < backup->childCount(); ++i)
        EXPECT_EQ(backup->child(i)->checkState(0), Qt::Checked);
    EXPECT_TRUE(o.topLevelItem(1)->child(0)->text(2).contains(QStringLiteral("/data/left")));

    // Selecting a group in the overview moves to its first member; the edit
    // command shows it on the profile page.
    o.setCurrentItem(backup);
    EXPECT_EQ(win->ItemProfileName(o.currentItem()), QByteArray("Backup: Docs"));
    win->btEditClick();
    EXPECT_EQ(pages().edProfileName->text(), QStringLiteral("Backup: Docs"));
    EXPECT_EQ(win->SelectedProfileName(), QByteArray("Backup: Docs"));
    EXPECT_EQ(win->PageSwitches, 1);
    o.setCurrentItem(nullptr);
    win->btEditClick();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Bitte wählen Sie ein Profil zum Bearbeiten aus.")));

    win->clbMultiple->setMinimumHeight(160);
    windowstest::Screenshot(*win->clbMultiple, QStringLiteral("ProfileOverview"));
}

TEST_F(ProfileManagement, PickingAGroupShowsItsFirstMemberAfterOneQuestion) {
    for (const char* name : {"Backup Documents", "Backup Photos", "Alone"})
        store(QString::fromUtf8(name));
    open("Alone");
    ASSERT_EQ(pages().edProfileName->text(), QStringLiteral("Alone"));
    pages().edLeftPath->setText(QStringLiteral("/elsewhere"));
    backend.BoxAnswers.push_back(0);

    QTreeWidgetItem* group = win->cbProfile->Tree()->topLevelItem(1);
    ASSERT_EQ(group->text(0), QStringLiteral("Backup"));
    pick(group);

    EXPECT_EQ(questions(),
              QStringList{QStringLiteral("Änderungen speichern am aktuellen Profil \"Alone\" ?")});
    EXPECT_TRUE(backend.Boxes[0].DefaultYes);
    EXPECT_EQ(pages().edProfileName->text(), QStringLiteral("Backup Documents"));
    EXPECT_EQ(win->cbProfile->currentText(), QStringLiteral("Documents"));
    EXPECT_EQ(stored(QStringLiteral("Alone"))->LeftPath, QStringLiteral("/data/left"));
    EXPECT_FALSE(win->ProfileIsModified());

    windowstest::Screenshot(*win->cbProfile->parentWidget(), QStringLiteral("ProfileSelectorRow"));
    win->cbProfile->showPopup();
    windowstest::Screenshot(*win->cbProfile->view()->window(), QStringLiteral("ProfileSelectorPopup"));
    win->cbProfile->hidePopup();
}

// A screen reader hears the chosen profile as the box's value (as the box
// shows it: a group's member under its group), also where the program chose
// it, and the list holds it as its selected item before it is opened.
TEST_F(ProfileManagement, SelectorTellsAssistiveToolsTheChosenProfile) {
    for (const char* name : {"Backup Documents", "Backup Photos", "Alone"})
        store(QString::fromUtf8(name));
    {
        QWidget accessible;
        WindowAccess::Install(accessible);
    }
    for (const auto& [chosen, shown] : {std::pair{"Backup Photos", "Photos"}, std::pair{"Alone", "Alone"}}) {
        SCOPED_TRACE(chosen);
        open(chosen);
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(win->cbProfile);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Profil:"));
        EXPECT_EQ(box->text(QAccessible::Value), QString::fromUtf8(shown));
        QAccessibleTextInterface* text = box->textInterface();
        ASSERT_TRUE(text) << "no value a screen reader reads";
        EXPECT_EQ(text->text(0, text->characterCount()), QString::fromUtf8(shown));
        const QList<QTreeWidgetItem*> selected = win->cbProfile->Tree()->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(win->ItemProfileName(selected[0]), QByteArray(chosen));
    }
}

// ---- Commands ----

TEST_F(ProfileManagement, SaveAsRefusesEqualSignsAndKeepsTheOldProfile) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.LastStart = at(2026, 3, 1, 9, 0);
        P.LastSuccess = at(2026, 3, 1, 9, 5);
    });
    open("Docs");
    win->Names = {QStringLiteral("A=B"), QStringLiteral("  Copy ")};
    EXPECT_TRUE(win->SaveProfileAs());

    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("Der Profilname darf keine Gleichheitszeichen beinhalten.")});
    ASSERT_EQ(win->Prompts.size(), 2);
    EXPECT_EQ(win->Prompts[0], QStringLiteral("Bitte geben Sie den Namen für dieses Profil ein:|Docs"));
    EXPECT_EQ(win->CurrentProfile, QByteArray("Copy"));
    ASSERT_TRUE(stored(QStringLiteral("Copy")));
    EXPECT_EQ(stored(QStringLiteral("Copy"))->LastStart, 0);
    EXPECT_EQ(stored(QStringLiteral("Copy"))->LastSuccess, 0);
    ASSERT_TRUE(stored(QStringLiteral("Docs")));
    EXPECT_EQ(stored(QStringLiteral("Docs"))->LastStart, at(2026, 3, 1, 9, 0));
    EXPECT_EQ(win->SelectedProfileName(), QByteArray("Copy"));
    EXPECT_EQ(pages().tsSchedule->lbLastRunResult->text(), QString());
}

TEST_F(ProfileManagement, SaveAsOntoAnotherProfileAsksBeforeReplacingIt) {
    store(QStringLiteral("Docs"));
    store(QStringLiteral("Other"), [](tSyncProfileBase& P) { P.LeftPath = QStringLiteral("/other"); });
    open("Docs");
    const QString question =
        QStringLiteral("Das Profil \"Other\" existiert bereits. Soll es überschrieben werden?");

    // No: another name is asked for.
    win->Names = {QStringLiteral("Other"), QStringLiteral("Third")};
    backend.BoxAnswers.push_back(0);
    EXPECT_TRUE(win->SaveProfileAs());
    EXPECT_EQ(questions(), QStringList{question});
    EXPECT_FALSE(backend.Boxes[0].DefaultYes);
    EXPECT_EQ(stored(QStringLiteral("Other"))->LeftPath, QStringLiteral("/other"));
    EXPECT_TRUE(stored(QStringLiteral("Third")));

    // Yes: replaced.
    win->Names = {QStringLiteral("Other")};
    backend.BoxAnswers.push_back(1);
    EXPECT_TRUE(win->SaveProfileAs());
    EXPECT_EQ(stored(QStringLiteral("Other"))->LeftPath, QStringLiteral("/data/left"));
}

TEST_F(ProfileManagement, RenameStoresTheNewNameAndRemovesTheOld) {
    struct Case {
        const char* what;
        std::function<void(ProfileManagement&)> act;
        QStringList storedAfter;
    };
    const QList<Case> cases = {
        {"rename",
         [](ProfileManagement& T) {
             T.win->Names = {QStringLiteral("Renamed")};
             T.win->btRenameClick();
         },
         {"Other", "Renamed"}},
        {"rename cancelled",
         [](ProfileManagement& T) {
             T.win->Names = {std::nullopt};
             T.win->btRenameClick();
         },
         {"Docs", "Other"}},
        {"edited name, change answered Yes",
         [](ProfileManagement& T) {
             T.pages().edProfileName->setText(QStringLiteral("Renamed"));
             T.win->edProfileNameChange();
             T.backend.BoxAnswers.push_back(1);
             T.pick(T.selectorItem("Other"));
             EXPECT_EQ(T.questions(),
                       QStringList{QStringLiteral("Änderungen speichern am aktuellen Profil \"Renamed\" ?")});
             EXPECT_EQ(T.pages().edProfileName->text(), QStringLiteral("Other"));
         },
         {"Other", "Renamed"}},
        {"edited name, Save",
         [](ProfileManagement& T) {
             T.pages().edProfileName->setText(QStringLiteral("Renamed"));
             T.win->btSaveClick();
         },
         {"Other", "Renamed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(iniPath);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniPath);
        backend.Boxes.clear();
        store(QStringLiteral("Docs"), [](tSyncProfileBase& P) { P.RightFolderNaming = 1; });
        store(QStringLiteral("Other"));
        open("Docs");
        c.act(*this);
        QStringList now;
        for (const char* n : {"Docs", "Other", "Renamed"})
            if (stored(QString::fromUtf8(n))) now << QString::fromUtf8(n);
        EXPECT_EQ(now, c.storedAfter);
        // What the pages do not show survives under the new name.
        if (c.storedAfter.contains(QStringLiteral("Renamed"))) {
            EXPECT_EQ(stored(QStringLiteral("Renamed"))->RightFolderNaming, 1);
        }
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

TEST_F(ProfileManagement, SaveKeepsWhatThePagesDoNotShowAndTracksShutdownRuns) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.RightFolderNaming = 1;
        P.AttributeFilter = true;
        P.LegacyText1378 = QStringLiteral("kept");
    });
    open("Docs");
    EXPECT_FALSE(win->ProfileIsModified());
    pages().cbRunUponShutdown->setChecked(true);
    EXPECT_TRUE(win->ProfileIsModified());
    win->btSaveClick();
    EXPECT_FALSE(win->ProfileIsModified());
    auto p = stored(QStringLiteral("Docs"));
    EXPECT_EQ(p->RightFolderNaming, 1);
    EXPECT_TRUE(p->AttributeFilter);
    EXPECT_EQ(p->LegacyText1378, QStringLiteral("kept"));
    EXPECT_TRUE(p->RunUponShutdown);
    EXPECT_EQ(win->ShutdownProfileNames, QList<QByteArray>{"Docs"});
    win->btSaveClick();
    EXPECT_EQ(win->ShutdownProfileNames, QList<QByteArray>{"Docs"});
    pages().cbRunUponShutdown->setChecked(false);
    win->btSaveClick();
    EXPECT_TRUE(win->ShutdownProfileNames.isEmpty());
}

// A name too long for the files a run names after the profile (its
// reference database above all) is cut as the wizard cuts it, whichever
// command stores it; the field and the lists show the name it got.
TEST_F(ProfileManagement, OverlongNamesAreCutOnSaveSaveAsAndRename) {
    const QString ascii = QStringLiteral("Sicherung ") + QString(290, u'a');
    const QString umlauts = QStringLiteral("Übersicht ") + QString(290, u'ä');
    struct Case {
        const char* what;
        QString typed;
        std::function<void(ProfileManagement&, const QString&)> act;
        bool oldKept;
    };
    const QList<Case> cases = {
        {"Save", ascii,
         [](ProfileManagement& T, const QString& Typed) {
             T.pages().edProfileName->setText(Typed);
             T.win->btSaveClick();
         },
         false},
        {"Save As", ascii,
         [](ProfileManagement& T, const QString& Typed) {
             T.win->Names = {Typed};
             EXPECT_TRUE(T.win->SaveProfileAs());
         },
         true},
        {"Rename", umlauts,
         [](ProfileManagement& T, const QString& Typed) {
             T.win->Names = {Typed};
             T.win->btRenameClick();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(iniPath);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniPath);
        store(QStringLiteral("Docs"));
        open("Docs");
        c.act(*this, c.typed);

        const QByteArray name = win->CurrentProfile;
        EXPECT_FALSE(name.isEmpty());
        EXPECT_TRUE(c.typed.startsWith(QString::fromUtf8(name)));
        EXPECT_LT(QString::fromUtf8(name).size(), 255);
        // Cut no more than the files need.
        EXPECT_GT(name.size(), 150);
        const QString database = Krutils::MakeValidFileName(QString::fromUtf8(name)) + QStringLiteral(".syncdb");
        for (const QString& file : {database, QLatin1Char('.') + database + QStringLiteral(".journal"),
                                    database + QStringLiteral(".zip")})
            EXPECT_LE(platform::encodeFileName(file).size(), platform::MaxNameBytes) << file.size();
        EXPECT_TRUE(stored(QString::fromUtf8(name)));
        EXPECT_EQ(bool(stored(QStringLiteral("Docs"))), c.oldKept);
        EXPECT_EQ(pages().edProfileName->text(), QString::fromUtf8(name));
        EXPECT_EQ(win->SelectedProfileName(), name);
        EXPECT_FALSE(win->ProfileIsModified());
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

// A new profile is listed the moment it is saved, not only once another page
// was shown.
TEST_F(ProfileManagement, SaveListsANewProfileAtOnce) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first profile" : "beside another");
        QFile::remove(iniPath);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniPath);
        if (!first) store(QStringLiteral("Docs"));
        open(first ? QByteArray() : QByteArray("Docs"));
        win->NewProfile(false);
        pages().edProfileName->setText(QStringLiteral("Neu"));
        win->edProfileNameChange();
        win->btSaveClick();
        ASSERT_TRUE(stored(QStringLiteral("Neu")));
        const QStringList listed =
            first ? QStringList{QStringLiteral("Neu")} : QStringList{QStringLiteral("Docs"), QStringLiteral("Neu")};
        EXPECT_EQ(treeDump(*win->cbProfile->Tree()), listed);
        EXPECT_EQ(win->SelectedProfileName(), QByteArray("Neu"));
        EXPECT_EQ(treeDump(*win->clbMultiple), treeDump(*win->cbProfile->Tree()));
    }
}

TEST_F(ProfileManagement, DeleteAsksAndTheLastLeavesANewEmptyProfile) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.RightToLeft = false;
        P.FileMasks = QStringLiteral("*.txt");
    });
    store(QStringLiteral("Other"));
    open("Docs");

    win->btDeleteClick();
    EXPECT_EQ(questions(), QStringList{QStringLiteral("Profil löschen \"Docs\" ?")});
    EXPECT_FALSE(backend.Boxes[0].DefaultYes);
    EXPECT_TRUE(stored(QStringLiteral("Docs")));

    backend.BoxAnswers.push_back(1);
    win->btDeleteClick();
    EXPECT_FALSE(stored(QStringLiteral("Docs")));
    EXPECT_EQ(win->CurrentProfile, QByteArray("Other"));

    backend.BoxAnswers.push_back(1);
    win->btDeleteClick();
    EXPECT_FALSE(stored(QStringLiteral("Other")));
    EXPECT_TRUE(win->CurrentProfile.isEmpty());
    EXPECT_EQ(win->cbProfile->Selected(), nullptr);
    EXPECT_TRUE(pages().edProfileName->text().isEmpty());
    EXPECT_TRUE(pages().edLeftPath->text().isEmpty());
    EXPECT_TRUE(pages().cbLeftToRight->isChecked());
    EXPECT_TRUE(pages().cbRightToLeft->isChecked());
    EXPECT_EQ(pages().cbFileMasks->currentText(), QStringLiteral("(alle)"));
    EXPECT_EQ(pages().cbExcludeMasks->currentText(), QStringLiteral("(keine)"));
    EXPECT_TRUE(pages().cbWait->isChecked());
    EXPECT_EQ(pages().edWaitMins->text(), QStringLiteral("10"));
}

TEST_F(ProfileManagement, NewProfileFromTheCurrentKeepsItsSettings) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) { P.FileMasks = QStringLiteral("*.txt"); });
    open("Docs");
    backend.ChoiceAnswers.push_back({true, 1});
    win->btNewClick();
    EXPECT_TRUE(win->CurrentProfile.isEmpty());
    EXPECT_EQ(pages().edLeftPath->text(), QStringLiteral("/data/left"));
    EXPECT_EQ(pages().cbFileMasks->currentText(), QStringLiteral("*.txt"));
    EXPECT_TRUE(win->ProfileIsModified());
    backend.ChoiceAnswers.push_back({false, -1});
    win->btNewClick();
    EXPECT_EQ(pages().edLeftPath->text(), QStringLiteral("/data/left"));
    backend.ChoiceAnswers.push_back({true, 0});
    win->btNewClick();
    EXPECT_TRUE(pages().edLeftPath->text().isEmpty());
}

TEST_F(ProfileManagement, DefaultsLinkCountsAsAChangeOnlyWhereItChangesSomething) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.IgnoreSmallTimeDifferences = false;
        P.FileMasks = QStringLiteral("*.txt");
    });
    open("Docs");
    ASSERT_FALSE(pages().cbIgnore2Secs->isChecked());
    pages().lbDefaults->Clicked();
    EXPECT_TRUE(pages().cbIgnore2Secs->isChecked());
    EXPECT_EQ(pages().edLeftPath->text(), QStringLiteral("/data/left"));
    EXPECT_EQ(pages().cbFileMasks->currentText(), QStringLiteral("*.txt"));
    EXPECT_EQ(pages().edProfileName->text(), QStringLiteral("Docs"));
    EXPECT_FALSE(pages().Held().Modified);
    EXPECT_TRUE(win->ProfileIsModified());
    win->btSaveClick();
    pages().lbDefaults->Clicked();
    EXPECT_FALSE(win->ProfileIsModified());
}

TEST_F(ProfileManagement, NextRunCountsAsAChangeOnlyWhenTheUserEditedIt) {
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) { P.Scheduled = true; });
    open("Docs");
    ASSERT_FALSE(win->ProfileIsModified());
    // The scheduler moved the next run of the record the window compares with.
    QByteArray& shown = pages().Held().ShownOptionRecord;
    shown.replace(1025, 5, QByteArray(5, '7'));
    EXPECT_FALSE(win->ProfileIsModified());
    pages().tsSchedule->pickDate->setDate(QDate(2026, 4, 1));
    EXPECT_TRUE(pages().Held().ScheduleEdited);
    EXPECT_TRUE(win->ProfileIsModified());
}

TEST_F(ProfileManagement, DifferingPasswordsRefuseTheChangeAndTheSave) {
    store(QStringLiteral("Docs"));
    store(QStringLiteral("Other"));
    open("Docs");
    pages().cbEncryption->setChecked(true);
    pages().edEncryptionPassword->setEnabled(true);
    pages().edEncryptionPassword->setText(QStringLiteral("one"));
    pages().edConfirm->setText(QStringLiteral("two"));
    const QString warning =
        QStringLiteral("Profileinstellungen sind ungültig:\r\n\r\nAuf dem Registerblatt \"ZIP\" "
                       "stellen Sie bitte sicher, dass der Passwortsatz zweimal exakt gleich "
                       "eingegeben wird.");
    pick(selectorItem("Other"));
    EXPECT_EQ(win->SelectedProfileName(), QByteArray("Docs"));
    EXPECT_EQ(pages().edProfileName->text(), QStringLiteral("Docs"));
    EXPECT_FALSE(win->SaveProfile("Docs", true));
    // A refused Save As keeps the edits on show.
    pages().edLeftPath->setText(QStringLiteral("/edited"));
    win->Names = {QStringLiteral("Copy")};
    EXPECT_FALSE(win->SaveProfileAs());
    EXPECT_EQ(pages().edLeftPath->text(), QStringLiteral("/edited"));
    EXPECT_FALSE(stored(QStringLiteral("Copy")));
    EXPECT_EQ(warnings, (QStringList{warning, warning, warning}));
    EXPECT_FALSE(SyncProfileBaseClass::UsesEncryptionMethod(*stored(QStringLiteral("Docs"))));
}

TEST_F(ProfileManagement, ReadOnlySettingsWriteNothingAndAskNothing) {
    store(QStringLiteral("Docs"));
    store(QStringLiteral("Other"));
    open("Docs");
    TmxMainFormCommon::SettingsReadOnly = true;
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    pages().edLeftPath->setText(QStringLiteral("/changed"));
    pick(selectorItem("Other"));
    EXPECT_TRUE(questions().isEmpty());
    pages().edLeftPath->setText(QStringLiteral("/changed"));
    pages().edProfileName->setText(QStringLiteral("Renamed"));
    EXPECT_TRUE(win->SaveProfile("Renamed", true));
    EXPECT_EQ(win->CurrentProfile, QByteArray("Renamed"));
    EXPECT_FALSE(pages().Held().Modified);
    win->Names = {QStringLiteral("Docs")};
    win->SaveProfileAs();
    EXPECT_TRUE(questions().isEmpty());

    SyncProfileBaseClass::FlushIniFile();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_TRUE(stored(QStringLiteral("Other")));
    file.close();

    // The editing lock without a program password lifts at once.
    win->acEnableEditingExecute();
    EXPECT_FALSE(TmxMainFormCommon::SettingsReadOnly.load());
}

// After a save the service is told to read the profiles again.
TEST_F(ProfileManagement, SaveAsksTheServiceToReadTheProfilesAgain) {
    using namespace ServiceRecordCodec;
    servicetest::FakeServiceSocket server;
    ASSERT_TRUE(server.Active());
    std::vector<QByteArray>& received = server.Received;
    servicetest::NullPipeHost pipeHost;
    SyncPipeClient::TdmSyncPipe client(&pipeHost);

    store(QStringLiteral("Docs"));
    open("Docs");
    win->Channel = &client;
    win->btSaveClick();
    server.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].at(ofsMsgType), char(10));
    EXPECT_EQ(ReadString(received[0], ofsRequestedProfile), QByteArray("Docs"));
    win->Channel = nullptr;
}

// ---- The scheduler grid ----

TEST_F(ProfileManagement, GridShowsTimedProfilesWithoutCredentials) {
    store(QStringLiteral("Timed"), [](tSyncProfileBase& P) {
        P.Scheduled = true;
        P.NextRun = at(2026, 3, 12, 8, 0);
        P.LeftPath = QStringLiteral("ftp://user:secret@host/dir");
    });
    store(QStringLiteral("Plain"));
    open("Plain");
    TProfileGrid& grid = *win->ProfileGrid;
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << grid.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Termin", "Profilname", "Linke/Rechte Ordner", "Letzter Start / Status",
                                    "Steuerung"}));
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(1, 1), QByteArray("Plain"));
    EXPECT_EQ(grid.Cell(1, 2), QByteArray("Timed"));
    EXPECT_FALSE(grid.Cell(0, 2).isEmpty());
    EXPECT_FALSE(grid.Cell(2, 2).contains("secret"));
    EXPECT_FALSE(win->clbMultiple->topLevelItem(1)->text(2).contains(QStringLiteral("secret")));

    win->cbOnlyScheduledProfiles->setChecked(true);
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(1, 1), QByteArray("Timed"));
    EXPECT_EQ(win->Scheduler, nullptr);

    win->grdProfiles->setMinimumHeight(120);
    windowstest::Screenshot(*win->grdProfiles, QStringLiteral("SchedulerGrid"));
}

// The width the texts of a column want (the views keep it to themselves).
static int textWidth(QAbstractItemView& View, int Column) {
    return View.sizeHintForColumn(Column);
}

// Every column is at least as wide as its design width at the screen's
// pixels per inch and as its widest text, title included ("Steuerung" was
// cut to "Steueru"); the folders take what is left, and the whole stays
// within the grid.
TEST_F(ProfileManagement, GridColumnsFollowThePixelsPerInchAndTheirTexts) {
    open("Docs");
    win->grdProfiles->resize(800, 200);
    TProfileGrid& grid = *win->ProfileGrid;
    // At 144 pixels per inch the design widths alone leave the folders less
    // than their title in 800 pixels.
    const auto fits = [&](int Dpi, const std::array<int, 5>& Least, bool TitlesFit = true) {
        SCOPED_TRACE(Dpi);
        win->Dpi = Dpi;
        win->SizeProfileGridColumns();
        QHeaderView* header = win->grdProfiles->horizontalHeader();
        int sum = 0;
        for (int c = 0; c < 5; ++c) {
            const int width = win->grdProfiles->columnWidth(c);
            sum += width;
            EXPECT_GE(width, Least[std::size_t(c)]) << "column " << c;
            if (TitlesFit || c != 2) EXPECT_GE(width, header->sectionSizeHint(c)) << "column " << c;
            if (c != 2) EXPECT_GE(width, textWidth(*win->grdProfiles, c)) << "column " << c;
        }
        EXPECT_EQ(sum, win->grdProfiles->maximumViewportSize().width());
    };
    fits(96, {70, 130, 20, 190, 50});
    fits(144, {105, 195, 30, 285, 75}, false);
    // A long last result widens its column; the folders give way.
    grid.SetCell(3, 1,
                 QByteArray("01.03.2026 09:00:00\x01") + "(UNVOLLSTÄNDIG: 12 kopiert, 3 Fehler beim Lesen)");
    QApplication::processEvents();
    const int before = win->grdProfiles->columnWidth(3);
    fits(96, {70, 130, 20, 190, 50});
    EXPECT_GT(win->grdProfiles->columnWidth(3), 190);
    EXPECT_GE(win->grdProfiles->columnWidth(3), before);
    EXPECT_EQ(win->grdProfiles->horizontalHeader()->height(), 17);
}

// The overview's summary ("... / (UNVOLLSTÄNDIG ...") is not cut at the
// window's first width: each column takes its widest text, the summary up
// to the whole list, which then scrolls sideways.
TEST_F(ProfileManagement, OverviewColumnsTakeTheirTextsWidth) {
    store(QStringLiteral("Kurz"), [](tSyncProfileBase& P) {
        P.LeftPath = QStringLiteral("/a");
        P.RightPath = QStringLiteral("/b");
    });
    store(QStringLiteral("Lang"), [](tSyncProfileBase& P) {
        P.LeftPath = QStringLiteral("/home/benutzer/Dokumente/Projekte/Jahresabschluss");
        P.RightPath = QStringLiteral("/media/sicherung/Dokumente/Projekte/Jahresabschluss");
    });
    Krutils::WriteSetting("rep_Lang", "(UNVOLLSTÄNDIG: 12 kopiert, 3 Fehler)", "Reports");
    open("Kurz");
    QTreeWidget& o = *win->clbMultiple;
    host->show();
    QApplication::processEvents();
    const auto check = [&] {
        const int room = o.viewport()->width();
        ASSERT_GT(room, 100);
        for (int c = 0; c < 3; ++c) {
            const int natural = std::max(textWidth(o, c), o.header()->sectionSizeHint(c));
            EXPECT_GE(o.columnWidth(c), std::min(natural, room)) << "column " << c;
        }
    };
    check();
    // Narrower: still the texts' widths, the summary up to the list's width.
    host->resize(500, 700);
    QApplication::processEvents();
    check();
    EXPECT_GE(o.columnWidth(2), std::min(textWidth(o, 2), o.viewport()->width()));
}

TEST_F(ProfileManagement, GridCellsDrawTwoLinesAndLinks) {
    open("Docs");
    TProfileGrid& grid = *win->ProfileGrid;
    grid.SetCell(3, 1, QByteArray("01.03.2026 09:00\x01") + "Erfolgreich");
    grid.SetCell(4, 1, "[b]Abbruch");
    grid.SetCell(2, 1, "L: /a");
    const QRect cell(10, 20, 190, 34);
    const QFontMetrics font(win->grdProfiles->font());

    const TProfileGridCellLook two = win->ProfileGridCellLook(3, 1, cell, font);
    ASSERT_EQ(two.Pieces.size(), 2u);
    EXPECT_EQ(two.Pieces[0].Text, QStringLiteral("01.03.2026 09:00"));
    EXPECT_EQ(two.Pieces[1].Text, QStringLiteral("Erfolgreich"));
    EXPECT_EQ(two.Pieces[0].Rect.topLeft(), QPoint(12, 22));
    EXPECT_EQ(two.Pieces[0].Rect.height(), font.height() + 2);
    EXPECT_GT(two.Pieces[1].Rect.top(), two.Pieces[0].Rect.bottom());
    EXPECT_FALSE(two.Underlined);

    const TProfileGridCellLook link = win->ProfileGridCellLook(4, 1, cell, font);
    ASSERT_EQ(link.Pieces.size(), 1u);
    EXPECT_EQ(link.Pieces[0].Text, QStringLiteral("Abbruch"));
    EXPECT_TRUE(link.Underlined);
    EXPECT_EQ(link.TextColour, QColor(Qt::blue));

    const TProfileGridCellLook one = win->ProfileGridCellLook(2, 1, cell, font);
    ASSERT_EQ(one.Pieces.size(), 1u);
    EXPECT_TRUE(one.Pieces[0].Wrap);
    EXPECT_EQ(one.Pieces[0].Rect, cell.adjusted(2, 2, 0, 0));
}

// The frame's widgets are destroyed after this part of the window.
TEST_F(ProfileManagement, ControlsOutlivingTheWindowPartCallNothing) {
    store(QStringLiteral("Backup Docs"));
    store(QStringLiteral("Backup Mail"));
    auto part = std::make_unique<TestWindow>();
    auto widgets = std::make_unique<QWidget>();
    auto* selector = new QWidget(widgets.get());
    auto* overview = new QWidget(widgets.get());
    auto* grid = new QWidget(widgets.get());
    part->BuildProfileLists(selector, overview, grid);
    part->RefreshAllLists("Backup Mail");
    TProfileTreeCombo* combo = part->cbProfile;
    QTreeWidget* tree = part->clbMultiple;
    QCheckBox* only = part->cbOnlyScheduledProfiles;
    part.reset();
    combo->setCurrentIndex(-1);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->setCurrentItem(tree->topLevelItem(0));
    only->setChecked(true);
    widgets->resize(500, 400);
    widgets.reset();
}

// ---- Drive cache and the scheduler's paused questions ----

TEST_F(ProfileManagement, DriveCacheIsClearedPerProfile) {
    TFSyncMainProfiles w;
    for (const char* key : {"A\x01/x\\*.*", "AB\x01/y\\*.*", "A\x01/z\\*.*"}) {
        const int i = w.AllocDriveCacheEntry();
        w.DriveCache[std::size_t(i)].CacheKey = QString::fromUtf8(key);
        w.DriveCache[std::size_t(i)].CachedListing = std::make_unique<QList<QByteArray>>();
    }
    w.ClearDriveCache("A");
    ASSERT_EQ(w.DriveCache.size(), 2u);
    EXPECT_FALSE(w.DriveCache[0].CachedListing);
    EXPECT_EQ(w.DriveCache[1].CacheKey, QStringLiteral("AB\x01/y\\*.*"));
    EXPECT_EQ(w.AllocDriveCacheEntry(), 0);
    w.ClearDriveCache({});
    EXPECT_TRUE(w.DriveCache.empty());
}

class QuietScheduler : public TdmScheduler {
public:
    void NotifySchedulerState(bool, std::uint8_t, const QByteArray&, const QByteArray&) override {}
    void NotifySchedulerSensitiveState(bool) override {}
    void NotifyParallelProgress(const SyncMultiCom::TMultiComMessage&) override {}
    void UpdateProfileList(TDateTime) override {}
    std::unique_ptr<tProfile> CreateNewProfile() override { return nullptr; }
};

QuietScheduler* shownScheduler = nullptr;
bool timerRanDuringBox = true;
int boxWhileTimerChecked(const QString&, const QString&, Krutils::TBoxKind) {
    timerRanDuringBox = shownScheduler->Timer1.isActive();
    return 1;
}

TEST_F(ProfileManagement, SchedulerTimerPausesWhileTheWindowAsks) {
    QuietScheduler scheduler;
    shownScheduler = &scheduler;
    Krutils::MessageBoxHook = &boxWhileTimerChecked;
    for (const bool running : {true, false}) {
        if (running)
            scheduler.Timer1.start(100000);
        else
            scheduler.Timer1.stop();
        timerRanDuringBox = true;
        scheduler.ShowMessageTimerPaused("Bitte stoppen Sie zunächst den Timer.");
        EXPECT_FALSE(timerRanDuringBox);
        EXPECT_EQ(scheduler.Timer1.isActive(), running);
        backend.BoxAnswers.push_back(1);
        EXPECT_EQ(scheduler.AskWithTimerPaused("Frage?", false, false), 1);
        EXPECT_EQ(scheduler.Timer1.isActive(), running);
    }
    scheduler.Timer1.stop();
    shownScheduler = nullptr;
}

} // namespace
