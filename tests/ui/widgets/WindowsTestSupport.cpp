/*
 * Gives the window tests one QApplication for the whole program and saves pictures of their
 * windows. The environment registers itself before main, reads the screenshot folder from the
 * command line and creates the application. Without that folder Screenshot does nothing, so tests
 * can call it unconditionally.
 */
#include "tests/ui/widgets/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QToolTip>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tmxtest {
extern int ArgumentCount;
extern char** Arguments;
} // namespace tmxtest

namespace windowstest {
namespace {

QString screenshotFolder;

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A platform already set wins. QApplication reads the variable when constructed, so this
        // comes first.
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Stops one short of the end, so a last "--screenshot" without a folder is ignored.
        for (int i = 1; i + 1 < tmxtest::ArgumentCount; ++i)
            if (std::strcmp(tmxtest::Arguments[i], "--screenshot") == 0)
                screenshotFolder = QString::fromLocal8Bit(tmxtest::Arguments[i + 1]);
        // Static because QApplication keeps references to argc and argv as long as it lives.
        static int argc = 1;
        static char name[] = "test_kit_windows";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        if (!screenshotFolder.isEmpty()) QDir().mkpath(screenshotFolder);
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<QApplication> app;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

QString ScreenshotFolder() {
    return screenshotFolder;
}

void Screenshot(QWidget& Window, const QString& Name) {
    if (screenshotFolder.isEmpty()) return;
    const bool wasVisible = Window.isVisible();
    if (!wasVisible) Window.show();
    (void)QTest::qWaitForWindowExposed(&Window);
    // A pointer resting on a control would show it hovered, or its hint.
    if (QScreen* screen = Window.screen()) QCursor::setPos(screen, screen->geometry().bottomRight());
    QToolTip::hideText();
    QApplication::processEvents();
    Window.grab().save(screenshotFolder + u'/' + Name + QStringLiteral(".png"));
    if (!wasVisible) Window.hide();
}

} // namespace windowstest
