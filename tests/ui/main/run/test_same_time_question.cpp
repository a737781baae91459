// The question about files of the same time and different sizes, asked in
// the real choice window by an attended run of both directions: it names
// the first such file, is asked once, and its answer decides every one.
#include "tests/support/TwoSidedFixture.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/ChoiceWindows.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class SameTimeQuestion : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        WidgetsBackend::InstallWindows();
        Profile().LeftToRight = Profile().RightToLeft = true;
        Unattended = false;
    }
    void TearDown() override {
        WidgetsBackend::UninstallWindows();
        TwoSidedFixture::TearDown();
    }
};

} // namespace

TEST_F(SameTimeQuestion, NamesTheFirstFileAndDecidesForAll) {
    Build(sdLeft, QStringLiteral("Briefe/a=longer text, Briefe/b=longer text, c=same"));
    Build(sdRight, QStringLiteral("Briefe/a=short, Briefe/b=short, c=same"));
    int shown = 0;
    QString message, title;
    modalanswers::WhenModalShows([&](QWidget& W) {
        auto* w = qobject_cast<tChoiceWindow*>(&W);
        ASSERT_NE(w, nullptr);
        ++shown;
        message = w->MessageLabel()->text();
        title = w->windowTitle();
        windowstest::Screenshot(*w, QStringLiteral("SameTimeQuestion"));
        w->RadioButtons().at(1)->click();
        w->OkButton()->click();
    });
    Run();
    ASSERT_TRUE(Built());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(title, QStringLiteral("Bestätigung erforderlich"));
    EXPECT_EQ(message, QStringLiteral("Was soll mit Dateien geschehen, die identisches Datum und Uhrzeit, aber "
                                      "unterschiedliche Größe haben?\r\nErste betroffene Datei: Briefe/a"));
    EXPECT_EQ(ActionOf(QStringLiteral("Briefe/a")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("Briefe/b")), cmLeftToRight);
    EXPECT_EQ(ActionOf(QStringLiteral("c")), cmNot);
}
