// selectitems: the Select Items dialog shown and confirmed at once for two
// base folders and a base-folder selection text; prints the resulting text.
#include "tests/tmxprobe/Probe.h"

#include "profile/SyncFileStuff.h"
#include "ui/widgets/AdvSelectItems.h"

#include <QApplication>

namespace {

int selectitemsCommand(const QStringList& args) {
    if (args.size() != 3) return probe::fail(QStringLiteral("usage: selectitems LEFT RIGHT TEXT"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tmxprobe";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TFAdvSelectItems::TProfileSettings settings;
    settings.LeftPath = args.at(0);
    settings.RightPath = args.at(1);
    settings.IncludeSubfolders = true;
    // Macros expand for the current time (0), as the stored profile does.
    probe::out(TFAdvSelectItems::ConvertSilently(
        settings, args.at(2), [](const QString& Path) { return SyncFileStuff::ExpandPathMacros(Path, 0); }));
    return 0;
}

} // namespace

TMX_PROBE("selectitems", "LEFT RIGHT TEXT", selectitemsCommand);
