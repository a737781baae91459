// The options page's one-of-several groups as an assistive tool uses them:
// found in the window's accessibility tree as radio buttons, chosen with
// their first action (what a screen reader's "activate" runs), and the
// setting written as a click writes it.
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTabWidget>

#include <memory>
#include <optional>

namespace {

int noBox(const QString&, const QString&, Krutils::TBoxKind) {
    return 0;
}

QByteArray setting(const QByteArray& Key) {
    QByteArray v;
    Krutils::ReadSetting(Key, "Main", v);
    return v;
}

// The first node below Root, depth first, with this name (and this role,
// unless any role will do).
QAccessibleInterface* findNode(QAccessibleInterface* Root, std::optional<QAccessible::Role> Role,
                               const QString& Name) {
    if (!Root) return nullptr;
    for (int i = 0; i < Root->childCount(); ++i) {
        QAccessibleInterface* c = Root->child(i);
        if (!c) continue;
        if ((!Role || c->role() == *Role) && c->text(QAccessible::Name) == Name) return c;
        if (QAccessibleInterface* found = findNode(c, Role, Name)) return found;
    }
    return nullptr;
}

// Runs a node's first action, as an assistive tool activates it.
void activate(QAccessibleInterface* Node) {
    ASSERT_NE(Node, nullptr);
    QAccessibleActionInterface* actions = Node->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().first());
    QApplication::processEvents();
}

class OptionsAccessibleChoice : public ::testing::Test {
protected:
    QString ini;
    tScriptedBackend backend;

    void SetUp() override {
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/choice%1.ini").arg(++n);
        Krutils::MessageBoxHook = &noBox;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
    }
    void TearDown() override {
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::SettingsIniFile.reset();
    }
    std::unique_ptr<TFSyncMain> open(const QByteArray& Main) {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
        // No tip at start: it would take the focus.
        f.write("[Main]\r\nAvoidTip=J\r\n" + Main);
        f.close();
        auto w = std::make_unique<TFSyncMain>(QStringList{QStringLiteral("/INI=") + ini});
        w->show();
        QApplication::processEvents();
        w->acAdvancedMode->trigger();
        w->PageControl1->setCurrentWidget(w->tsOptions);
        QApplication::processEvents();
        return w;
    }
};

} // namespace

TEST_F(OptionsAccessibleChoice, LoggingChosenThroughAccessibilityWritesTheSetting) {
    // No log, shortened: the shortening must survive the choice.
    auto w = open("Logging=16\r\n");
    ASSERT_TRUE(w);
    ASSERT_EQ(w->rgLogging->ItemIndex(), 0);
    ASSERT_TRUE(w->cbAbbreviatedLogs->isChecked());

    QAccessibleInterface* group = findNode(QAccessible::queryAccessibleInterface(w.get()),
                                           QAccessible::Grouping, QStringLiteral("Logbuch"));
    ASSERT_NE(group, nullptr);
    QAccessibleInterface* none = findNode(group, std::nullopt, QStringLiteral("keins"));
    QAccessibleInterface* perProfile =
        findNode(group, std::nullopt, QStringLiteral("eigene Datei pro Profil"));
    ASSERT_NE(none, nullptr);
    ASSERT_NE(perProfile, nullptr);
    EXPECT_EQ(none->role(), QAccessible::RadioButton);
    EXPECT_EQ(perProfile->role(), QAccessible::RadioButton);
    EXPECT_TRUE(none->state().checked);

    activate(perProfile);
    EXPECT_TRUE(perProfile->state().checked);
    EXPECT_FALSE(none->state().checked);
    EXPECT_EQ(w->rgLogging->ItemIndex(), 2);
    EXPECT_EQ(setting("Logging"), "18");
    EXPECT_EQ(w->LoggingMode, 18);

    // And back: the other way round as well.
    activate(none);
    EXPECT_FALSE(perProfile->state().checked);
    EXPECT_EQ(setting("Logging"), "16");

    // The store group's items are radio buttons too (choosing one switches
    // the store: left to the page's own tests).
    QAccessibleInterface* store = findNode(QAccessible::queryAccessibleInterface(w.get()),
                                           QAccessible::Grouping, QStringLiteral("Einstellungen speichern"));
    ASSERT_NE(store, nullptr);
    EXPECT_NE(findNode(store, QAccessible::RadioButton, QStringLiteral("bestimmte INI-Datei...")), nullptr);
}
