/*
 * Deletes the listed paths one by one and turns a refusal into an exception, so a normal return
 * means the platform call accepted every path. DeleteToRecycleBin fills an operation with a single
 * path and hands it to Execute.
 */
#include "base/WqFileOp.h"

#include "base/WqGlueStr.h"
#include "platform/Trash.h"

namespace WqFileOp {

namespace {

[[noreturn]] void failed() {
    throw Exception(QStringLiteral("File operation failed"));
}

} // namespace

std::uint32_t TWqFileOperation::Flags() const {
    // The option values are the flag bits themselves, so masking is enough: fopAllowUndo |
    // fopSilent (0x44) with two destinations gives 0x45.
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
    // An empty list counts as a failure too.
    if (FunctionCode != FO_DELETE || Sources.isEmpty()) failed();
    for (const QString& path : Sources)
        if (!platform::deleteItem(path, (Options & fopAllowUndo) != 0)) failed();
}

bool DeleteToRecycleBin(const QString& Path) {
    TWqFileOperation op;
    op.Sources = QStringList{Path};
    op.Options = fopAllowUndo | fopNoConfirmation | fopSilent | fopNoErrorUI;
    op.Execute(FO_DELETE);
    return !op.Aborted;
}

} // namespace WqFileOp
