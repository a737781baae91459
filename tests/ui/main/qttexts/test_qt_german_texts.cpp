// Qt's own texts in the program's windows: the application is started by
// the windows module as TallowmereDE starts it, so the folder window that
// the profile page opens is Qt's own, with Qt's texts as the program shows
// them. The program's own captions stay as they are.
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/main/WindowsModule.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

class ProgramStart : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "TallowmereDE";
        static char* argv[] = {name, nullptr};
        app = tmx_windows_module()->Start(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<QCoreApplication> app;
};

[[maybe_unused]] const auto* start = ::testing::AddGlobalTestEnvironment(new ProgramStart);

QStringList boxes;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    boxes << Text;
    return 0;
}

// The texts a window shows on its buttons and labels, accelerators left out.
QStringList shownTexts(QWidget& Window) {
    QStringList texts;
    for (const QAbstractButton* b : Window.findChildren<QAbstractButton*>())
        if (b->isVisible()) texts << QString(b->text()).remove(u'&');
    for (const QLabel* l : Window.findChildren<QLabel*>())
        if (l->isVisible()) texts << QString(l->text()).remove(u'&');
    return texts;
}

TEST(QtGermanTexts, TheFolderWindowOfTheProfilePageIsGerman) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Krutils::MessageBoxHook = &recordBox;
    OptionDialogs::InstallFactory();
    Krutils::SettingsIniFile.reset();
    Krutils::DeleteSetting("StartupOption", Krutils::RegistrySection);
    auto w = std::make_unique<TFSyncMain>(QStringList{QStringLiteral("/INI=") + dir.filePath("s.ini")});
    w->show();
    QApplication::processEvents();
    if (w->WizardMode) w->acAdvancedMode->trigger();
    QApplication::processEvents();
    // The program's own captions beside it stay its own.
    EXPECT_EQ(w->btRunNow->text(), QStringLiteral("S&tarten"));
    EXPECT_EQ(w->Pages->btLeftPath->text(), QStringLiteral("..."));

    QStringList texts;
    QString title;
    // The folder window is modal: it is read and closed from the loop it runs.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog || !dialog->isVisible()) continue;
            title = dialog->windowTitle();
            texts = shownTexts(*dialog);
            dialog->reject();
        }
    });
    poll.start(50);
    w->Pages->btLeftPath->click();
    poll.stop();

    EXPECT_EQ(title, QStringLiteral("Bitte wählen Sie den Basisordner für die linke Seite:"));
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << all.toStdString();
    for (const char* english : {"Cancel", "Choose", "Directory:", "Look in:", "Files of type:"})
        EXPECT_FALSE(all.contains(QLatin1String(english))) << english << "\n" << all.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    w->close();
    Krutils::MessageBoxHook = nullptr;
}

} // namespace
