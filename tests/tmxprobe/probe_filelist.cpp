// filelist: the file list's items of one or two folders, for shell checks.
#include "tests/tmxprobe/Probe.h"

#include "kit/FileExplorerModel.h"

namespace {

// Fills a FileExplorer model without any view: the mask, the file types and one or two folders are
// set first, then updateFileList builds the items, which go out as caption, tab and first sub
// text. Each folder is checked right after it is set, so a bad path ends the command before
// anything is listed.
int filelistCommand(const QStringList& args) {
    using namespace FileExplorer;
    Model model;
    TFileType type = ftReadOnly | ftArchive | ftNormal;
    QStringList folders;
    for (int i = 0; i < args.size(); ++i) {
        // With nothing after it, --mask falls to the last branch and counts as a folder, as an
        // unknown option does.
        if (args.at(i) == QLatin1String("--mask") && i + 1 < args.size())
            model.setMask(args.at(++i));
        else if (args.at(i) == QLatin1String("--hidden"))
            type |= ftHidden;
        else
            folders << args.at(i);
    }
    if (folders.isEmpty() || folders.size() > 2)
        return probe::fail(QStringLiteral("usage: filelist [--mask M] [--hidden] LEFT [RIGHT]"));
    model.setFileType(type);
    model.setDirectory(folders.at(0));
    if (!model.directoryValid()) return probe::fail(QStringLiteral("no folder: ") + folders.at(0));
    if (folders.size() == 2) {
        model.setDirectory2(folders.at(1));
        if (!model.directory2Valid()) return probe::fail(QStringLiteral("no folder: ") + folders.at(1));
    }
    model.updateFileList();
    for (const Item& item : model.items())
        probe::out(item.caption + QLatin1Char('\t') + item.sub.value(0));
    return 0;
}

} // namespace

TMX_PROBE("filelist", "[--mask M] [--hidden] LEFT [RIGHT]", filelistCommand);
