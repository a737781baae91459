// The profile page when no stored profile is on show, closing the window
// while a run waits in its preview, the run button's and the links' texts,
// and "Website besuchen".
#include "app/RunWindows.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/ControlDump.h"
#include "ui/main/HelpPages.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/main/SyncStatus.h"
#include "ui/widgets/HLLabel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QStringList boxes;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    return 0;
}

// The window with the browser and the tips left out.
class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    QStringList Opened;
    bool OpenWebPage(const QString& Url) override {
        Opened << Url;
        return true;
    }
    void ShowTips(bool) override {}
};

class FirstPageAndClosing : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString ini, left, right;
    tScriptedBackend backend;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = dir.path() + QStringLiteral("/fresh.ini");
        left = dir.path() + QStringLiteral("/left");
        right = dir.path() + QStringLiteral("/right");
        ASSERT_TRUE(QDir().mkpath(left));
        ASSERT_TRUE(QDir().mkpath(right));
        QFile file(left + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("eins");
        file.close();
        boxes.clear();
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
        // Runs from the window show their windows, on the real clock.
        SyncProfileBaseClass::SetClock({});
        SyncProfileBaseClass::RunsWithoutWindows = false;
        Krutils::AnswerQuestionsWithDefault = false;
        startsAsFirst();
    }
    // A window closed earlier left its start-up option in the key store:
    // without one the window starts as a first start does.
    static void startsAsFirst() {
        Krutils::SettingsIniFile.reset();
        Krutils::DeleteSetting("StartupOption", Krutils::RegistrySection);
    }
    void TearDown() override {
        RunWindows::FreePreview();
        RunWindows::FreeCopyingStatus();
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        TmxMainFormCommon::SettingsReadOnly = false;
        startsAsFirst();
    }

    // A first start on an empty store: the wizard, then the advanced mode.
    std::unique_ptr<TestWindow> openFresh() {
        auto w = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + ini});
        w->show();
        QApplication::processEvents();
        EXPECT_TRUE(w->WizardMode);
        w->acAdvancedMode->trigger();
        QApplication::processEvents();
        return w;
    }
    static QString pages(TFSyncMain& W) { return DumpControls(*W.tsMain); }
    // What "Neu" with "Neues, leeres Profil erzeugen" shows.
    static QString afterNew(TFSyncMain& W) {
        W.NewProfile(true);
        return pages(W);
    }
    // Types the paths and the name into the page and saves.
    static void typeAndSave(TFSyncMain& W, const QString& Left, const QString& Right, const QString& Name) {
        W.Pages->edLeftPath->setText(Left);
        W.Pages->edRightPath->setText(Right);
        W.Pages->edProfileName->setText(Name);
        W.btSave->click();
    }
    static std::unique_ptr<tSyncProfileBase> stored(const QByteArray& Name) {
        auto p = std::make_unique<tSyncProfileBase>(Name);
        return p->LoadFromStorage() ? std::move(p) : nullptr;
    }
};

// Lines of Dump that differ from Other (for the failure text).
QStringList differing(const QString& Dump, const QString& Other) {
    const QStringList a = Dump.split(u'\n'), b = Other.split(u'\n');
    QStringList out;
    for (const QString& line : a)
        if (!b.contains(line)) out << line;
    return out;
}

// Before any profile was loaded the page shows a new profile, as "Neu"
// does, and nothing counts as edited; what is typed there and saved is a
// profile that copies.
TEST_F(FirstPageAndClosing, AFirstStartShowsANewProfileThatCopies) {
    auto w = openFresh();
    ASSERT_EQ(w->PageControl1->currentWidget(), w->tsMain);
    const QString first = pages(*w);
    EXPECT_TRUE(w->Pages->cbLeftToRight->isChecked());
    EXPECT_TRUE(w->Pages->cbRightToLeft->isChecked());
    EXPECT_FALSE(w->ProfileIsModified()) << "an untouched page asks nothing at close";

    typeAndSave(*w, left, right, QStringLiteral("Docs"));
    const auto p = stored("Docs");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->LeftToRight);
    EXPECT_TRUE(p->RightToLeft);
    EXPECT_TRUE(p->IncludeSubfolders);
    EXPECT_TRUE(p->WarnDeletions);
    EXPECT_TRUE(p->UnattendedSpecialWarnings);

    // A stored profile's unattended run, as the scheduler starts it.
    SyncProfileBaseClass::RunsWithoutWindows = true;
    tProfile run(w.get(), "Docs");
    ASSERT_TRUE(run.LoadFromStorage());
    run.Execute(true, false, true);
    SyncProfileBaseClass::RunsWithoutWindows = false;
    EXPECT_TRUE(QFile::exists(right + QStringLiteral("/a.txt"))) << run.LastResult.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    const QString neu = afterNew(*w);
    EXPECT_EQ(first, neu) << differing(first, neu).join(u'\n').toStdString();
    w->Pages->Held().Modified = false;
    EXPECT_TRUE(w->close());
}

// Deleting the last profile leaves the same new profile on the page.
TEST_F(FirstPageAndClosing, DeletingTheLastProfileShowsANewProfile) {
    auto w = openFresh();
    const QString neu = afterNew(*w);
    typeAndSave(*w, left, right, QStringLiteral("Docs"));
    w->Pages->cbWarnDeletions->setChecked(false);
    w->Pages->cbLeftToRight->setChecked(false);
    w->SaveProfile("Docs", true);
    backend.BoxAnswers = {1};
    w->btDeleteClick();
    EXPECT_FALSE(stored("Docs"));
    const QString shown = pages(*w);
    EXPECT_EQ(shown, neu) << differing(shown, neu).join(u'\n').toStdString();
    EXPECT_TRUE(w->close());
}

// Closing the window while a run waits in its preview cancels the run as
// "Abbrechen" does, and the window then closes as usual: the program ends
// instead of waiting hidden.
TEST_F(FirstPageAndClosing, ClosingDuringThePreviewCancelsTheRunAndCloses) {
    auto w = openFresh();
    typeAndSave(*w, left, right, QStringLiteral("Docs"));
    w->Pages->cbRightToLeft->setChecked(false);
    w->SaveProfile("Docs", true);
    ASSERT_TRUE(w->Pages->edProfileName->text() == QStringLiteral("Docs"));

    bool previewSeen = false, closeRefused = false, keptWaiting = false;
    int resultAfterClose = -1;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* preview = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
        if (!preview || !preview->isVisible()) return;
        if (!previewSeen && preview->Result() == 0) {
            previewSeen = true;
            // As the window manager's close button does.
            closeRefused = !w->close();
            resultAfterClose = preview->Result();
            return;
        }
        // The run would wait for good: let the test end.
        if (previewSeen && preview->Result() == 0 && ++ticks > 100) {
            keptWaiting = true;
            preview->btCancel->click();
        }
    });
    poll.start();
    w->btRunNow->click();
    poll.stop();

    ASSERT_TRUE(previewSeen);
    EXPECT_TRUE(closeRefused) << "the window may not close under the waiting run";
    EXPECT_EQ(resultAfterClose, 2) << "the close cancels the run";
    EXPECT_FALSE(keptWaiting);
    EXPECT_FALSE(QFile::exists(right + QStringLiteral("/a.txt")));
    // Once the run has returned the window closes by itself, as usual.
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
    EXPECT_EQ(RunWindows::Preview, nullptr);
    QByteArray current;
    Krutils::ReadSetting("CurrentProfileName", "Main", current);
    EXPECT_EQ(current, "Docs") << "the close wrote the window state";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

// The run button and the links read as the window's commands are named,
// and the help calls the run buttons as they read.
TEST_F(FirstPageAndClosing, RunButtonAndLinksTexts) {
    auto w = openFresh();
    EXPECT_EQ(w->btRunNow->text(), QStringLiteral("S&tarten"));
    const QString run = QString(w->btRunNow->text()).remove(u'&');
    const QString runChecked = QString(w->btRunMultipleNow->text()).remove(u'&');
    EXPECT_TRUE(HelpPages::Html(100).contains("<b>" + run + "</b>"));
    EXPECT_TRUE(HelpPages::Html(500).contains("<b>" + runChecked + "</b>"));
    EXPECT_TRUE(HelpPages::Tips().join(u'\n').contains("Schaltfläche \"" + run + "\""));
    for (const int context : {100, 500})
        EXPECT_FALSE(HelpPages::Html(context).contains(QStringLiteral("Ausführen"))) << context;
    EXPECT_EQ(w->Pages->hllVerifyNow->text(), QStringLiteral("Statistik jetzt anzeigen"));
    EXPECT_EQ(w->Pages->hllShowSummary->text(), QStringLiteral("Zusammenfassung anzeigen"));
    EXPECT_TRUE(w->close());
}

// "Website besuchen" opens the address of the setting "WebsiteURL" and
// shows only while that names a web page.
TEST_F(FirstPageAndClosing, WebsiteItemFollowsItsSetting) {
    auto w = openFresh();
    auto* item = w->findChild<QAction*>(QStringLiteral("VisitWebsite1"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isVisible()) << "no address by default";
    const struct {
        QByteArray value;
        bool shown;
    } cases[] = {{"https://tallowmere.example/", true},
                 {"  https://tallowmere.example/hilfe  ", true},
                 {"file:///etc/passwd", false},
                 {"http://tallowmere.example/", false},
                 {"", false}};
    for (const auto& c : cases) {
        Krutils::WriteSetting("WebsiteURL", c.value, "Main");
        w->Opened.clear();
        emit w->mnHelp->aboutToShow();
        EXPECT_EQ(item->isVisible(), c.shown) << c.value.constData();
        item->trigger();
        EXPECT_EQ(w->Opened, c.shown ? QStringList{QString::fromUtf8(c.value.trimmed())} : QStringList{})
            << c.value.constData();
    }
    EXPECT_TRUE(w->close());
}

} // namespace
