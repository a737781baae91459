// Names starting with "." are ordinary user data here: a profile made new in
// the main window ("Neu", the defaults link) copies them, a stored profile
// that leaves them out keeps doing so, and the choice stays on the page.
// Real engine runs on real folders, offscreen.
#include "tests/ui/main/run/WindowRunsSupport.h"

#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using windowruns::Boxes;
using windowruns::DescribeTree;
using windowruns::WriteFile;

class WindowHiddenNames : public windowruns::TWindowRunsTest {
protected:
    QString left;
    void SetUp() override {
        TWindowRunsTest::SetUp();
        left = Side(QStringLiteral("left"));
        WriteFile(left, QStringLiteral("a.txt"), "eins");
        WriteFile(left, QStringLiteral(".hidden"), "geheim");
        WriteFile(left, QStringLiteral(".config/x"), "x");
    }

    // "Neu" answered with "Neues, leeres Profil erzeugen".
    static void newEmptyProfile(windowruns::TRecordingWindow& W) {
        tScriptedBackend backend;
        KitBackend::tKitBackend* before = &KitBackend::Current();
        KitBackend::Install(&backend);
        backend.ChoiceAnswers.push_back({true, 0});
        W.btNewClick();
        KitBackend::Install(before == &KitBackend::Headless() ? nullptr : before);
        EXPECT_EQ(backend.ChoicesShown, 1);
    }

    // Runs what the window shows, left to right into Right, without
    // questions; returns Right's tree.
    QString runShown(windowruns::TRecordingWindow& W, const QString& Right) {
        TProfilePages& p = *W.Pages;
        p.edLeftPath->setText(left);
        p.edRightPath->setText(Right);
        p.cbLeftToRight->setChecked(true);
        p.cbRightToLeft->setChecked(false);
        p.cbUnattended->setChecked(true);
        W.btRunNow->click();
        EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'\n').toStdString();
        return DescribeTree(Right);
    }
};

TEST_F(WindowHiddenNames, NewProfileCopiesHiddenFilesAndFolders) {
    StoreProfile(QStringLiteral("Alt"), left, Side(QStringLiteral("alt")),
                 [](tSyncProfileBase& P) { P.ProcessHiddenFiles = P.SearchHiddenFolders = false; });
    auto w = OpenWindow(QStringLiteral("Alt"));
    TProfilePages& p = *w->Pages;
    // The stored profile shows its own choice.
    EXPECT_FALSE(p.cbHiddenFiles->isChecked());
    EXPECT_FALSE(p.cbHiddenFolders->isChecked());

    newEmptyProfile(*w);
    EXPECT_TRUE(w->CurrentProfile.isEmpty());
    EXPECT_TRUE(p.cbHiddenFiles->isChecked());
    EXPECT_TRUE(p.cbHiddenFolders->isChecked());
    // Still the user's choice, on the page.
    for (QCheckBox* box : {p.cbHiddenFiles, p.cbHiddenFolders}) {
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_FALSE(box->isHidden()) << box->objectName().toStdString();
    }

    p.edProfileName->setText(QStringLiteral("Neu"));
    const QString tree = runShown(*w, Side(QStringLiteral("neu")));
    EXPECT_EQ(tree.toStdString(), DescribeTree(left).toStdString());
    EXPECT_TRUE(tree.contains(QLatin1String(".config/x=x@"))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QLatin1String(".hidden=geheim@"))) << tree.toStdString();

    // Saved, the profile keeps both on (the window's store is still open).
    ASSERT_TRUE(w->SaveProfile(QByteArrayLiteral("Neu"), false));
    tSyncProfileBase stored(QByteArrayLiteral("Neu"));
    ASSERT_TRUE(stored.LoadFromStorage());
    EXPECT_TRUE(stored.ProcessHiddenFiles && stored.SearchHiddenFolders);
}

TEST_F(WindowHiddenNames, StoredProfileKeepsLeavingThemOutUntilTheDefaultsLink) {
    StoreProfile(QStringLiteral("Alt"), left, Side(QStringLiteral("alt")),
                 [](tSyncProfileBase& P) { P.ProcessHiddenFiles = P.SearchHiddenFolders = false; });
    auto w = OpenWindow(QStringLiteral("Alt"));
    const QString before = runShown(*w, Side(QStringLiteral("alt")));
    EXPECT_TRUE(before.startsWith(QLatin1String("a.txt=eins@"))) << before.toStdString();
    EXPECT_FALSE(before.contains(QLatin1String(".hidden"))) << before.toStdString();
    EXPECT_FALSE(before.contains(QLatin1String(".config"))) << before.toStdString();

    w->Pages->lbDefaults->Clicked();
    EXPECT_TRUE(w->Pages->cbHiddenFiles->isChecked());
    EXPECT_TRUE(w->Pages->cbHiddenFolders->isChecked());
    EXPECT_EQ(runShown(*w, Side(QStringLiteral("alt"))).toStdString(), DescribeTree(left).toStdString());
}

} // namespace
