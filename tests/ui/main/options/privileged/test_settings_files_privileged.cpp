// Export and import of all settings where another account has a hand in
// the file: a link it planted at the export's name, an import file it owns
// or may rewrite. Root creates the state and hands entries to nobody.
#include "app/SettingsExport.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "kit/ScriptedBackend.h"
#include "platform/TrustedPath.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/HeadlessProgram.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList warnings;
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    warnings << Text;
    return 0;
}

class TestWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    std::optional<QString> FileAnswer;
    bool ChooseOptionsFile(const QString&, const QString&, const QString&, bool, bool,
                           QString& Chosen) override {
        if (!FileAnswer) return false;
        Chosen = *FileAnswer;
        return true;
    }
};

QByteArray setting(const QByteArray& Key, const QByteArray& Section) {
    QByteArray v;
    Krutils::ReadSetting(Key, Section, v);
    return v;
}

// The program itself over the INI store, headless; its exit code.
int runProgram(QStringList Arguments, QString& Output) {
    return testsupport::runHeadless(QStringLiteral(TMX_TALLOWMERE_DE), Arguments, Output);
}

class SettingsFilesOfOthers : public ::testing::Test {
protected:
    QString home, ini;
    tScriptedBackend backend;

    void SetUp() override {
        REQUIRE_ROOT();
        home = testsupport::testHome();
        static int n = 0;
        ini = home + QStringLiteral("/settings%1.ini").arg(++n);
        warnings.clear();
        Krutils::MessageBoxHook = &recordBox;
        KitBackend::Install(&backend);
        Decision::ReloadRememberedAnswers();
        OptionDialogs::InstallFactory();
        SyncProfilePrep::GlobalUseWindowsAPI = false;
        SyncProfilePrep::GlobalNeverSplitJobs = false;
        Krutils::RegistryKeyPath = QByteArrayLiteral("Software\\Tallowmere");
    }
    void TearDown() override {
        KitBackend::Install(nullptr);
        Krutils::MessageBoxHook = nullptr;
        Krutils::SettingsIniFile.reset();
    }
    std::unique_ptr<TestWindow> open() {
        auto window = std::make_unique<TestWindow>(QStringList{QStringLiteral("/INI=") + ini});
        window->show();
        QApplication::processEvents();
        return window;
    }
    // A folder everybody may create entries in, as /tmp.
    QString sharedFolder(const char* Name, unsigned Mode) {
        const QString folder = home + QLatin1Char('/') + QLatin1String(Name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), Mode), 0);
        return folder;
    }
};

// Another account plants the export's name in a sticky folder open to
// everybody as a link to the user's file: the export refuses the name and
// the user's file keeps its content.
TEST_F(SettingsFilesOfOthers, ExportRefusesALinkAnotherAccountPlanted) {
    testsupport::writeAll(ini, "[Main]\r\nLogging=3\r\n");
    const QString thesis = home + QStringLiteral("/thesis.txt");
    testsupport::writeAll(thesis, "my thesis");
    const QString planted = sharedFolder("export-shared", 01777) + QStringLiteral("/export.ini");
    QFile::remove(planted);
    ASSERT_TRUE(QFile::link(thesis, planted));
    ASSERT_EQ(
        ::lchown(QFile::encodeName(planted).constData(), testsupport::kNobodyId, testsupport::kNobodyId), 0);

    auto w = open();
    w->FileAnswer = planted;
    w->btSavePrefs->click();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), SettingsExport::ExportRefusal(planted));
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Die Einstellungen werden nicht in ") + planted +
                                            QStringLiteral(" gespeichert: ")))
        << warnings.first().toStdString();
    EXPECT_TRUE(warnings.first().contains(QStringLiteral(" gehört dem Konto ")))
        << warnings.first().toStdString();
    EXPECT_EQ(testsupport::readAll(thesis), "my thesis");
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
}

// An import file that another account owns (and everybody may write), or
// that lies in a folder others may write, holding a command to run before
// the profile and the external compare program: refused with the same text
// as such a settings file given at start, nothing stored, and the next run
// of the profile does not run the command.
TEST_F(SettingsFilesOfOthers, ImportRefusesAFileAnotherAccountCanChange) {
    const QString left = home + QStringLiteral("/import-left"),
                  right = home + QStringLiteral("/import-right");
    ASSERT_TRUE(QDir().mkpath(left));
    ASSERT_TRUE(QDir().mkpath(right));
    testsupport::writeAll(left + QStringLiteral("/a.txt"), "eins");
    const QString marker = home + QStringLiteral("/command-ran");

    const QString foreign = home + QStringLiteral("/foreign.ini");
    const QString inOpenFolder = sharedFolder("import-open", 0777) + QStringLiteral("/mine.ini");
    for (const QString& file : {foreign, inOpenFolder}) {
        SCOPED_TRACE(file.toStdString());
        warnings.clear();
        QFile::remove(marker);
        QFile::remove(ini);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
        {
            tSyncProfileBase p("Docs");
            p.LeftPath = left;
            p.RightPath = right;
            p.LeftToRight = true;
            p.IncludeSubfolders = true;
            p.Unattended = true;
            ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
        }
        Krutils::SettingsIniFile.reset();

        testsupport::writeAll(
            file, "[Main]\r\nDiffTool=/usr/bin/touch " + QFile::encodeName(marker) +
                      "\r\nTrustedCAFile=/planted/ca.pem\r\n\r\n[ExecuteBefore]\r\nxbf_Docs=/usr/bin/touch " +
                      QFile::encodeName(marker) + "\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        if (file == foreign) {
            ASSERT_EQ(
                ::chown(QFile::encodeName(file).constData(), testsupport::kNobodyId, testsupport::kNobodyId),
                0);
        }

        auto w = open();
        w->FileAnswer = file;
        w->btLoadPrefs->click();
        EXPECT_EQ(warnings, QStringList{platform::untrustedPathText(file, platform::checkTrustedPath(file))});
        EXPECT_FALSE(w->SettingsImported);
        EXPECT_TRUE(w->isVisible());
        w.reset();

        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
        EXPECT_EQ(setting("xbf_Docs", "ExecuteBefore"), "");
        EXPECT_EQ(setting("DiffTool", "Main"), "");
        EXPECT_EQ(setting("TrustedCAFile", "Main"), "");
        Krutils::SettingsIniFile.reset();

        QString output;
        EXPECT_EQ(
            runProgram({QStringLiteral("/RUNX=Docs"), QStringLiteral("/S"), QStringLiteral("/INI=") + ini},
                       output),
            0)
            << output.toStdString();
        EXPECT_EQ(testsupport::readAll(right + QStringLiteral("/a.txt")), "eins");
        EXPECT_FALSE(QFile::exists(marker));
    }
}

} // namespace
