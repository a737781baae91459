/*
 * Sets up the wizard's tests around one private INI file. SetUpWizard has to come first: it
 * deletes the file, fixes the clock and routes message boxes and decisions to recorders;
 * TearDownWizard takes these out again. Open starts a shown main window on the file, while Store
 * and Stored write and read profiles beside it. They all share the global
 * Krutils::SettingsIniFile, so Store closes it only if it opened it itself.
 */
#include "tests/ui/main/wizard/WizardSupport.h"

#include "app/TmxMainFormCommon.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "kit/KitBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/PagesForm.h"
#include "ui/main/OptionDialogs.h"

#include <QApplication>
#include <QFile>

namespace wizardtest {

QStringList Boxes;
std::deque<int> BoxAnswers;
TDateTime WizardFixture::Now = 0;

namespace {

int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    Boxes << Text;
    // Only questions take an answer; a warning or a note is just OK.
    const bool question = Kind == Krutils::TBoxKind::YesNo || Kind == Krutils::TBoxKind::YesNoCancel;
    // With BoxAnswers {0, 1} the first question gets No and the second Yes; a warning in between
    // uses up nothing.
    if (!question || BoxAnswers.empty()) return 0;
    const int answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
}

} // namespace

void WizardFixture::SetUpWizard(const QString& Ini) {
    IniPath = Ini;
    QFile::remove(IniPath);
    Boxes.clear();
    BoxAnswers.clear();
    Now = pagesform::at(2026, 3, 10, 12, 0);
    // The lambda reads Now at every call, so a test moves the time by changing Now.
    SyncProfileBaseClass::SetClock([] { return Now; });
    Krutils::MessageBoxHook = &recordBox;
    KitBackend::Install(&Backend);
    Decision::ReloadRememberedAnswers();
    OptionDialogs::InstallFactory();
    TmxMainFormCommon::SettingsReadOnly = false;
    // A window closed by an earlier test left its start-up option in the
    // key store: without one the window starts as a first start does.
    Krutils::SettingsIniFile.reset();
    Krutils::DeleteSetting("StartupOption", Krutils::RegistrySection);
}

void WizardFixture::TearDownWizard() {
    KitBackend::Install(nullptr);
    Krutils::MessageBoxHook = nullptr;
    SyncProfileBaseClass::SetClock({});
    TmxMainFormCommon::SettingsReadOnly = false;
    Krutils::SettingsIniFile.reset();
}

std::unique_ptr<TWizardWindow> WizardFixture::Open() {
    auto window = std::make_unique<TWizardWindow>(QStringList{QStringLiteral("/INI=") + IniPath});
    window->show();
    QApplication::processEvents();
    return window;
}

void WizardFixture::Store(const QString& Name, const std::function<void(tSyncProfileBase&)>& Change) {
    // With a window open its store is used and left open; before Open the file is written and
    // released, so that the window can load it.
    const bool open = bool(Krutils::SettingsIniFile);
    if (!open) Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(IniPath);
    tSyncProfileBase p(Name.toUtf8());
    pagesform::PagesForm(p);
    if (Change) Change(p);
    ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    if (!open) {
        Krutils::SettingsIniFile->UpdateFile();
        Krutils::SettingsIniFile.reset();
    }
}

std::unique_ptr<tSyncProfileBase> WizardFixture::Stored(const QString& Name) {
    auto p = std::make_unique<tSyncProfileBase>(Name.toUtf8());
    // A name that is not stored gives nullptr, which tests use to show that nothing was saved.
    if (!p->LoadFromStorage()) return nullptr;
    return p;
}

QStringList WizardFixture::Decisions() const {
    QStringList out;
    for (const auto& b : Backend.Boxes)
        out << b.Text;
    return out;
}

} // namespace wizardtest
