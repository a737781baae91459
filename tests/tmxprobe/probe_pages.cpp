// pages: a stored profile shown in the profile editing pages (with the
// option dialogs, offscreen) and taken back, as the window does it before a
// save; prints the option record as "profile record" prints it.
#include "tests/tmxprobe/Probe.h"

#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"

#include <QApplication>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

const char* Usage = "pages roundtrip (--ini FILE | --registry) NAME";

int pagesCmd(const QStringList& args) {
    if (args.size() < 3 || args.at(0) != QLatin1String("roundtrip")) return probe::fail(Usage);
    const int at = probe::selectStore(args, 1);
    if (at < 0) return probe::fail(Usage);
    if (args.size() != at + 1) return probe::fail(Usage);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    SyncProfileBaseClass::RunsWithoutWindows = true;
    const QByteArray name = args.at(at).toUtf8();

    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char program[] = "tmxprobe";
    static char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    try {
        TFSyncMainCommon main;
        OptionDialogs::InstallFactory();
        main.CreateOptionDialogs();
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(new TProfilePages(main, &host));

        tProfile shown(&main, name);
        if (!shown.LoadFromStorage()) return probe::fail("no stored profile " + args.at(at));
        shown.ShowInMainForm();
        main.ProfilePages->UpdateOptionControls();
        // A save takes the pages into a fresh profile.
        tProfile taken(&main);
        taken.TakeSettingsFromMainForm();
        probe::outBytes(taken.BuildOptionRecord(true));
        return 0;
    } catch (const Exception& e) {
        return probe::fail(e.message());
    } catch (const std::logic_error& e) {
        return probe::fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

TMX_PROBE("pages", "roundtrip (--ini FILE | --registry) NAME", pagesCmd);
