#pragma once
// The engine's record of one name found in a folder of either side: both
// sides' state, the markers of encoded destination names and the action
// decided for it. A profile's file list owns its entries; the accessors are
// in profile/SyncFileStuffEntries.h and the flag bits in profile/EntryFlags.h.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// Action codes of an entry (8-bit); stored with database records and written
// to logs by name, so the values never change.
enum TEntryAction : std::uint8_t {
    cmNot = 0,
    cmLeftToRight = 1,
    cmRightToLeft = 2,
    cmUndetermined = 3,
    cmConflict = 4,
    cmMove = 5,
    cmUnsuccessful = 6,
    cmDelete = 7,
    cmDeleteFromSource = 8,
    cmLeftToRightAfterRename = 9,
    cmRightToLeftAfterRename = 10,
    cmRenameLeftCopyBoth = 11,
    cmRenameRightCopyBoth = 12,
    cmAdjustCase = 13,
    cmAdjustFolderTime = 14,
    cmSkipped = 15,
    cmOwner = 16,
    cmGroup = 17,
    cmPermissions = 18,
    cmOwnPerm = 19,
    cmGrpPerm = 20,
    cmAttributes = 21,
};
inline constexpr int EntryActionCount = 22;

// The part an entry plays where a name changed between file and folder.
enum class TTypeChange : std::uint8_t {
    None = 0,
    Replaced,      // the losing side's item: it goes by the deletion rules
    Replaces,      // the winning side's item: copied once the other is gone
    BelowReplaced, // lies below a replaced folder
};

// Every field starts zero (ParentIndex: -1), as the merge expects of a new
// record. The text fields hold packed wide text (SysUtilsW::PackWide).
struct TFileListEntry {
    // Running counts of the preview preparation when it reached the entry.
    std::int32_t EntryOrdinal = 0;
    std::int32_t ActionOrdinal = 0;
    QByteArray LeftBase;
    QByteArray RightBase;
    // Relative folder ("/"-separated, with a leading "/"; empty at the top).
    QByteArray Folder;
    // Decoded name; a short-name alias starts with U+0001 (flags 0x4000).
    QByteArray Name;
    // Moved pair: relative folder of the other half; conflicts: the reason.
    QByteArray InfoText;
    // Names under which the entry is also known; owned, may be absent.
    std::unique_ptr<QStringList> AltNames;
    // Number of the folder in which the merge found the entry.
    std::int32_t Level = 0;
    bool LeftPresent = false; // the left time and size hold data
    bool RightPresent = false;
    bool Lexists = false;
    bool Rexists = false;
    std::uint32_t Flags = 0;
    std::uint32_t Flags2 = 0;
    FileTime64 TimeLeft = 0; // UTC
    FileTime64 TimeRight = 0;
    std::int64_t SizeLeft = 0;
    std::int64_t SizeRight = 0;
    // Listed attributes: Windows bits below 16, listing marks above.
    std::uint32_t AttrLeft = 0;
    std::uint32_t AttrRight = 0;
    bool PreviewMark = false;
    bool IsSpecial = false;
    bool IsFolderLeft = false;
    bool IsFolderRight = false;
    bool CopyMarkA = false;
    bool CopyMarkB = false;
    TEntryAction Action = cmNot;
    TEntryAction FirstAction = cmNot;
    TEntryAction RecordedAction = cmNot;
    // SmartTracking decision bytes.
    bool Lmodified = false;
    bool Rmodified = false;
    bool Lexistchanged = false;
    bool Rexistchanged = false;
    // State of the preparation, the preview and the copy phase; the third is
    // tested for moved entries, the fourth cleared before cmSkipped.
    std::uint8_t State[4] = {0, 0, 0, 0};

    // ---- Run state of the engine; never stored ----
    // A SmartTracking deletion moves the file into the folder for deleted
    // files instead of deleting it.
    bool MoveToDeletedFolder = false;
    // A folder or page that the HTTP walk found late and has not read yet.
    bool LateProcessing = false;
    // The scan below this folder entry was cut short (a cancel or a failure),
    // skipped items, or did not enter the folder: what is missing below it
    // is unknown, never "deleted".
    bool IncompleteBelow = false;
    // Position in the file list of the folder entry this entry lies in; -1
    // at the top level and until the post passes set it.
    std::int32_t ParentIndex = -1;
    // Marked by the user in the preview.
    bool Marked = false;
    // Shown in the preview (it passed the preview filters); the copy phase
    // carries out included entries only.
    bool Included = false;
    // A folder that the post passes may delete once nothing below it is kept.
    bool DeletionCandidate = false;
    // The copy phase created the destination of this entry in this run.
    bool CreatedByRun = false;
    // A name that is a folder on one side and a file on the other, decided
    // for one side: the merge splits it into the entry that goes and the
    // entry that takes its place (after it in the list).
    TTypeChange TypeChange = TTypeChange::None;
    // The other side holds a symbolic link of this name that the scan did
    // not enter: the entry stays a conflict, nothing is written or deleted
    // for it.
    bool LinkOnOtherSide = false;
};

// A profile's file list: entries in list order, released with the list.
using TFileList = std::vector<std::unique_ptr<TFileListEntry>>;
