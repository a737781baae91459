#include "base/WqFileOp.h"

#include "base/WqGlueStr.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace WqFileOp {

namespace {

[[noreturn]] void failed() {
    throw Exception(QStringLiteral("File operation failed"));
}

// Qt names files through its own conversion; a name that it would change
// (bytes that are not UTF-8) could reach another file, so it is refused.
bool safeForQt(const QString& path) {
    return QFile::encodeName(path) == platform::encodeFileName(path);
}

} // namespace

std::uint32_t TWqFileOperation::Flags() const {
    std::uint32_t f =
        Options & (fopAllowUndo | fopConfirmMouse | fopFilesOnly | fopNoConfirmation | fopNoConfirmMkDir |
                   fopRenameOnCollision | fopSilent | fopSimpleProgress | fopNoErrorUI);
    if (WantMappingHandle) f |= FOF_WANTMAPPINGHANDLE;
    if (Destinations.size() > 1) f |= FOF_MULTIDESTFILES;
    return f;
}

void TWqFileOperation::Execute(std::uint32_t FunctionCode) {
    // The zero-separated lists of the shell call; here they only check that
    // every item is a usable path.
    QString from;
    WqGlueStr::GlueStrings(&Sources, QChar(0), QChar(0), from);
    Aborted = false;
    NameMappings = nullptr;
    if (FunctionCode != FO_DELETE || Sources.isEmpty()) failed();
    for (const QString& path : Sources) {
        if (path.isEmpty() || path.contains(QChar(0)) || !safeForQt(path)) failed();
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) failed();
        bool ok;
        if (Options & fopAllowUndo)
            ok = QFile::moveToTrash(path);
        else if (info.isDir() && !info.isSymLink())
            ok = QDir(path).removeRecursively();
        else
            ok = QFile::remove(path);
        if (!ok) failed();
    }
}

bool DeleteToRecycleBin(const QString& Path) {
    TWqFileOperation op;
    op.Sources = QStringList{Path};
    op.Options = fopAllowUndo | fopNoConfirmation | fopSilent | fopNoErrorUI;
    op.Execute(FO_DELETE);
    return !op.Aborted;
}

} // namespace WqFileOp
