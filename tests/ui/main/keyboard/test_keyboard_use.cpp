// The windows used by keyboard alone: the first focus, Tab and Shift+Tab
// round a window, Enter on the focused button, link labels reached and
// pressed by keyboard, one meaning per Alt+letter, and the names and texts
// that assistive tools read.
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/WizardPages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrForm.h"
#include "ui/widgets/WidgetsBackend.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QStringList& L, std::ostream* Os) {
    *Os << L.join(QStringLiteral(" | ")).toStdString();
}
QT_END_NAMESPACE

namespace {

class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    bool OpenWebPage(const QString&) override { return true; }
    void ShowTips(bool) override {}
};

QString describe(const QWidget* W) {
    if (!W) return QStringLiteral("(none)");
    return W->objectName() + QLatin1Char('/') + W->accessibleName();
}

class KeyboardUse : public ::testing::Test {
protected:
    QTemporaryDir dir;
    tScriptedBackend backend;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        KitBackend::Install(&backend);
        OptionDialogs::InstallFactory();
        Krutils::SettingsIniFile.reset();
        Krutils::DeleteSetting("StartupOption", Krutils::RegistrySection);
    }
    void TearDown() override {
        KitBackend::Install(nullptr);
        Krutils::SettingsIniFile.reset();
        Krutils::DeleteSetting("StartupOption", Krutils::RegistrySection);
    }

    // A first start: the wizard on an empty store, the window active.
    std::unique_ptr<TestWindow> openFresh() {
        auto w = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + dir.path() + "/f.ini"});
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QApplication::processEvents();
        return w;
    }
    static void advanced(TFSyncMain& W) {
        W.acAdvancedMode->trigger();
        QApplication::processEvents();
    }
    // Closes the window without the question about the profile on show.
    static void closeUnchanged(TFSyncMain& W) {
        W.Pages->Held().Modified = false;
        EXPECT_TRUE(W.close());
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    static void key(Qt::Key Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QWidget* target = focused() ? focused() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Key, Mods);
    }
    // The controls Tab visits from the focus until it comes back there (at
    // most Limit steps); empty when it never comes back.
    static QList<QWidget*> tabRound(Qt::KeyboardModifiers Mods = Qt::NoModifier, int Limit = 400) {
        QWidget* start = focused();
        QList<QWidget*> seen;
        for (int i = 0; i < Limit; ++i) {
            key(Qt::Key_Tab, Mods);
            if (focused() == start) return seen;
            if (!focused()) return {};
            seen << focused();
        }
        return {};
    }
};

// On a first start the wizard's first button has the focus; Tab goes down
// the welcome page and from its last button back to the first, Shift+Tab
// the other way round.
TEST_F(KeyboardUse, AFirstStartHasAFocusAndTabGoesRound) {
    auto w = openFresh();
    ASSERT_TRUE(w->WizardMode);
    TWizardPages& wiz = *w->Wizard;
    EXPECT_EQ(focused(), static_cast<QWidget*>(wiz.btPerformNew)) << describe(focused()).toStdString();

    const QList<QWidget*> forward = tabRound();
    ASSERT_FALSE(forward.isEmpty()) << "Tab stopped at " << describe(focused()).toStdString();
    EXPECT_EQ(forward.first(), static_cast<QWidget*>(wiz.btEasyEdit));
    EXPECT_EQ(forward.last(), static_cast<QWidget*>(wiz.btWizardExit));
    EXPECT_TRUE(forward.contains(wiz.HotLinkLabel6)) << "the link is on the way";
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), static_cast<QWidget*>(wiz.btWizardExit))
        << "Shift+Tab from the first goes to the last";

    // A step of the wizard goes round as well.
    wiz.btPerformNew->setFocus();
    key(Qt::Key_Return);
    ASSERT_EQ(wiz.Step(), TWizardPages::Step1);
    EXPECT_EQ(focused(), static_cast<QWidget*>(wiz.edWizardLeftPath));
    EXPECT_FALSE(tabRound().isEmpty()) << "Tab stopped at " << describe(focused()).toStdString();

    // The advanced mode's profile page: the run button has the focus, and
    // Tab passes every link of the page on its way round.
    advanced(*w);
    w->btRunNow->setFocus();
    const QList<QWidget*> page = tabRound();
    ASSERT_FALSE(page.isEmpty()) << "Tab stopped at " << describe(focused()).toStdString();
    for (THotLinkLabel* link : {w->Pages->hllShowSummary, w->Pages->hllVerifyNow, w->Pages->lbDefaults})
        EXPECT_TRUE(page.contains(link)) << link->objectName().toStdString();
    closeUnchanged(*w);
}

// Enter presses the focused push button, in the main window as in a
// dialog, and the focused one rather than the dialog's default.
TEST_F(KeyboardUse, EnterPressesTheFocusedButton) {
    auto w = openFresh();
    TWizardPages& wiz = *w->Wizard;
    wiz.btEasyEdit->setFocus();
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(wiz.Step(), TWizardPages::ChooseProfile);
    EXPECT_EQ(focused(), static_cast<QWidget*>(wiz.eltProfiles)) << describe(focused()).toStdString();
    closeUnchanged(*w);

    // The preview's Start and Cancel.
    for (bool start : {true, false}) {
        std::unique_ptr<TFSyncStatus> preview(SyncStatus::Create(nullptr));
        preview->show();
        QApplication::processEvents();
        EXPECT_EQ(focused(), static_cast<QWidget*>(preview->btStart)) << "the preview starts at Start";
        if (!start) preview->btCancel->setFocus();
        key(Qt::Key_Return);
        EXPECT_EQ(preview->Result(), start ? 1 : 2);
    }

    // A question whose default is Yes, answered No by Enter on "Nein".
    WidgetsBackend::InstallWindows();
    modalanswers::WhenModalShows([](QWidget& Box) {
        QPushButton* no = modalanswers::Control<QPushButton>(Box, QStringLiteral("Nein"));
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(Box.focusWidget(),
                  static_cast<QWidget*>(modalanswers::Control<QPushButton>(Box, QStringLiteral("Ja"))))
            << "the default button has the focus";
        no->setFocus();
        QTest::keyClick(no, Qt::Key_Return);
        if (Box.isVisible()) static_cast<QDialog&>(Box).reject();
    });
    EXPECT_EQ(Decision::AskDecision("Frage", true, false, {}, 0), 0);
    WidgetsBackend::UninstallWindows();
}

// A link label looks like a link, takes the focus, and Enter or Space
// does what a click does; assistive tools see a link they can press.
TEST_F(KeyboardUse, LinksAreReachedAndPressedByKeyboard) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* before = new QPushButton(QStringLiteral("Vorher"), &form);
    auto* link = new THotLinkLabel(&form);
    link->setText(QStringLiteral("Zusammenfassung anzeigen"));
    layout->addWidget(before);
    layout->addWidget(link);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QSignalSpy clicked(link, &THotLinkLabel::Clicked);

    EXPECT_EQ(link->palette().color(QPalette::Active, QPalette::WindowText),
              link->palette().color(QPalette::Active, QPalette::Link));
    EXPECT_TRUE(link->font().underline());

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(focused(), static_cast<QWidget*>(link));
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Link);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Zusammenfassung anzeigen"));
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 3);

    link->Hover = false;
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 3) << "a link without Hover ignores the keyboard as it ignores clicks";
}

// The accelerator letter of a caption, lower case; none without one.
QChar accelerator(const QString& Caption) {
    for (qsizetype i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != u'&') continue;
        if (Caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return Caption[i + 1].toLower();
    }
    return {};
}

// Which visible control of W (or the menu bar) uses which Alt+letter.
QMap<QChar, QStringList> accelerators(QMainWindow& W) {
    QMap<QChar, QStringList> used;
    auto note = [&](const QString& Caption, const QString& Who) {
        const QChar c = accelerator(Caption);
        if (!c.isNull()) used[c] << Who;
    };
    for (QAction* a : W.menuBar()->actions())
        if (a->isVisible()) note(a->text(), QStringLiteral("menu ") + a->text());
    for (QWidget* c : W.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&W)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) note(b->text(), b->objectName());
        if (auto* g = qobject_cast<QGroupBox*>(c)) note(g->title(), g->objectName());
        if (auto* l = qobject_cast<QLabel*>(c); l && l->buddy()) note(l->text(), l->objectName());
    }
    return used;
}

// The overview's "&alle" and the menu's "&Assistentenmodus" are both the
// program's given captions; Alt+A alternates between them.
const QStringList GivenPair{QStringLiteral("menu &Assistentenmodus"), QStringLiteral("btNowAll")};

QString clashes(const QMap<QChar, QStringList>& Used) {
    QString out;
    for (auto it = Used.begin(); it != Used.end(); ++it)
        if (it.value().size() > 1 && it.value() != GivenPair)
            out += QString(it.key()) + QStringLiteral(": ") + it.value().join(u',') + u'\n';
    return out;
}

// Every Alt+letter means one thing on each page of the main window, the
// menu bar's included.
TEST_F(KeyboardUse, EachAcceleratorIsUniqueOnItsPage) {
    auto w = openFresh();
    for (int step = TWizardPages::Welcome; step <= TWizardPages::ChooseProfile; ++step) {
        w->Wizard->SetStep(step);
        QApplication::processEvents();
        EXPECT_EQ(clashes(accelerators(*w)), QString()) << "wizard page " << step;
    }
    advanced(*w);
    for (int page = 0; page < w->PageControl1->count(); ++page) {
        if (!w->PageControl1->isTabVisible(page)) continue;
        w->PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        if (w->PageControl1->currentWidget() != w->tsMain) {
            EXPECT_EQ(clashes(accelerators(*w)), QString())
                << w->PageControl1->currentWidget()->objectName().toStdString();
            continue;
        }
        for (int sub = 0; sub < w->Pages->PageControl2->count(); ++sub) {
            w->Pages->PageControl2->setCurrentIndex(sub);
            QApplication::processEvents();
            EXPECT_EQ(clashes(accelerators(*w)), QString())
                << w->Pages->PageControl2->currentWidget()->objectName().toStdString();
        }
    }
    closeUnchanged(*w);
}

// What a screen reader reads: no "&" of an accelerator in a name, combo
// boxes named by their caption with their value as the value, and the
// preview's counters read with their counts.
TEST_F(KeyboardUse, AssistiveToolsReadNamesAndCounts) {
    auto w = openFresh();
    advanced(*w);
    QStringList withAmpersand;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        if (a && !accelerator(a->text(QAccessible::Name)).isNull())
            withAmpersand << c->objectName() + QStringLiteral("=") + a->text(QAccessible::Name);
    }
    EXPECT_EQ(withAmpersand.join(u'\n'), QString());

    QAccessibleInterface* masks = QAccessible::queryAccessibleInterface(w->Pages->cbFileMasks);
    ASSERT_NE(masks, nullptr);
    EXPECT_EQ(masks->text(QAccessible::Name), QStringLiteral("Dateimasken (Einschluss):"));
    EXPECT_EQ(masks->text(QAccessible::Value), QStringLiteral("(alle)"));
    EXPECT_EQ(masks->role(), QAccessible::ComboBox);
    closeUnchanged(*w);

    std::unique_ptr<TFSyncStatus> preview(SyncStatus::Create(nullptr));
    preview->SetTotalText("lbLeftToRight", QStringLiteral("12"));
    preview->SetTotalText("lbTotalFilesShown", QStringLiteral("30"));
    for (auto [label, name, count] :
         {std::tuple{static_cast<QWidget*>(preview->lbLeftToRight), "Nach R kopieren:", "12"},
          std::tuple{static_cast<QWidget*>(preview->lbTotalFilesShown), "Dateien:", "30"}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(name));
        ASSERT_NE(a->textInterface(), nullptr) << name;
        EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()), QLatin1String(count));
    }

    // The answers of a question, without their accelerator marks.
    QStringList names;
    modalanswers::WhenModalShows([&](QWidget& Box) {
        for (QPushButton* b : Box.findChildren<QPushButton*>())
            names << b->accessibleName();
        static_cast<QDialog&>(Box).reject();
    });
    WidgetsBackend::MessageBox(QStringLiteral("Frage?"), QStringLiteral("Tallowmere"),
                               Krutils::TBoxKind::YesNoCancel);
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Ja"), QStringLiteral("Nein")}));
}

} // namespace
