#pragma once
// Shell file operations on lists of paths; the copy engine deletes to the
// recycle bin with it. The recycle bin is the freedesktop Trash.
#include "base/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace WqFileOp {

enum TWqFileOperationOption : std::uint32_t {
    fopAllowUndo = 0x40,
    fopConfirmMouse = 0x2,
    fopFilesOnly = 0x80,
    fopNoConfirmation = 0x10,
    fopNoConfirmMkDir = 0x200,
    fopRenameOnCollision = 0x8,
    fopSilent = 0x4,
    fopSimpleProgress = 0x100,
    fopNoErrorUI = 0x400,
};
// A set of options: the values or-ed together.
using TWqFileOperationOptions = std::uint32_t;

// Function codes of the shell operation.
inline constexpr std::uint32_t FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4;
inline constexpr std::uint32_t FOF_MULTIDESTFILES = 0x1, FOF_WANTMAPPINGHANDLE = 0x20;

class TWqFileOperation {
public:
    QStringList Sources;
    QStringList Destinations;
    TWqFileOperationOptions Options = fopAllowUndo;
    QString Title;
    // The user cancelled part of the operation (no dialog asks here, so it
    // stays false).
    bool Aborted = false;
    // No name mappings are made here; kept for the callers that ask.
    void* NameMappings = nullptr;
    bool WantMappingHandle = false;

    // The shell flags of Options and the two wants.
    std::uint32_t Flags() const;
    // Only FO_DELETE is carried out here: with fopAllowUndo into the Trash,
    // else for good (folders with their contents). Any failure, and any
    // other code, raises Exception "File operation failed"; items before the
    // failing one stay done.
    void Execute(std::uint32_t FunctionCode);
};

// Moves Path into the Trash; true unless the user aborted. A failure raises
// Exception "File operation failed".
bool DeleteToRecycleBin(const QString& Path);

} // namespace WqFileOp
