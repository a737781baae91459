#pragma once
// Partial updating: a large file is cut into 200,000-byte slices, each
// described by its MD5 digest, and only the slices whose digest differs from
// the destination's are written. The digests of a handled file are kept in
// the reference database as binary data of kind 1 of its path record.
//
// Slices are addressed by position (position div 200,000) everywhere, so the
// answer for a block never depends on which blocks were seen before it.
#include "base/BaseTypes.h"
#include "profile/FileListEntry.h"
#include "profile/SyncDatabase.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace SyncPartialUpdateLogic {

inline constexpr std::int64_t SliceSize = 200000;
// Files below two slices are never handled partially.
inline constexpr std::int64_t MinPartialSize = 400000;
inline constexpr std::uint8_t DigestKind = 1;

// The run's totals of partial updating; index 0 is the direction chosen by
// a set Direction flag, index 1 the other.
struct TPartialUpdateTotals {
    std::int64_t Written = 0;
    std::int64_t WrittenDir[2] = {0, 0};
    std::int64_t Saved = 0;
    std::int64_t SavedDir[2] = {0, 0};
};

// What the record needs of the run that owns it.
class TPartialUpdateRun {
public:
    virtual ~TPartialUpdateRun() = default;
    // The profile's reference database; may be null.
    virtual SyncDatabase::tSyncDatabase* RunDatabase() = 0;
    virtual TPartialUpdateTotals& Totals() = 0;
    // The side is read through the local traverser (not a remote one).
    virtual bool SideIsLocal(bool Left) = 0;
    // The right side keeps all files in its base folder.
    virtual bool RightSideFlat() { return false; }
    // Size and time of a file equal the state in that side slot of Record.
    virtual bool FileMatchesDatabaseState(const SyncDatabase::TSyncDbRecord& Record, FileTime64 FileTime,
                                          std::uint32_t EntryFlags, std::int32_t Slot, std::int64_t Size) = 0;
    // The path through which a side's file is read (shadow copy, replacement
    // rule); unchanged by default.
    virtual QString GetRealPath(const QString& Path, bool Left) {
        (void)Left;
        return Path;
    }
    // The base folder lies on a network share ("//server/share" or a
    // network mount).
    virtual bool IsNetworkShare(const QString& BasePath);
};

struct TPartialUpdateLogic {
    QByteArray CurrentDigests;
    std::int32_t SliceCount = 0;
    std::int32_t DigestBytes = 0;
    std::int32_t Reserved1 = 0;
    std::int64_t FileSize = 0;
    const TFileListEntry* DigestsEntry = nullptr;
    std::int32_t BufferLimit = 0; // 20 MiB after InitPartialUpdate; read by the copy engine
    std::int32_t CopyCounter = 0;
    TPartialUpdateRun* Run = nullptr;
    std::int32_t CurrentSlice = 0;
    QByteArray OldDigests;
    QString WorkingCopyName;
    bool CompareWithOld = false;
    bool Active = false;
    bool DigestsKnown = false;
    bool ChangedSlicesOnly = false;
    bool NeedsWrite = false;
    bool SliceDiffers = false;
    bool Direction = false;
    QByteArray SkipReason;
    std::vector<bool> WrittenSlices;
};

void InitPartialUpdate(TPartialUpdateLogic& R, TPartialUpdateRun* Run);
void ClearPartialUpdate(TPartialUpdateLogic& R, bool Direction);
void StartPartialFile(TPartialUpdateLogic& R, std::int32_t& SliceSizeOut, std::int64_t SizeChangedSlicesMode,
                      std::int64_t SizeOtherwise);
// Before a block at Position in the changed-slices mode: sets NeedsWrite
// and, when the digests are known, Length := the block's length.
void SliceNeedsWrite(TPartialUpdateLogic& R, std::int64_t& Length, std::int64_t Position,
                     std::int64_t SourceSize, std::int64_t DestSize, std::int64_t BlockSize);
// A block passes: its digest is kept (unless known) and SliceDiffers set.
// DigestReady: the caller already put the block's digest in CurrentDigests.
void UpdateSliceDigest(TPartialUpdateLogic& R, const void* Data, std::int64_t Position, std::int64_t Length,
                       std::int64_t FileSize, bool DigestReady = false);
std::int64_t MarkSliceWritten(TPartialUpdateLogic& R, std::int64_t Bytes, std::int64_t Position);
std::int64_t AddSavedBytes(TPartialUpdateLogic& R, std::int64_t Bytes);
void ResetWrittenSlices(TPartialUpdateLogic& R);
// The start of the nearest slice before Position that was written in this
// copy, or 0.
std::int64_t LogPreviousSlice(TPartialUpdateLogic& R, std::int64_t Position);
bool DigestsEqual(const TPartialUpdateLogic& R, const std::uint8_t* A, const std::uint8_t* B);
// After the entry's record at Index was written (JustStored) or found.
void StoreSliceDigests(TPartialUpdateLogic& R, const TFileListEntry& Entry, std::int32_t Index,
                       bool JustStored);
// Reads the side's local file into CurrentDigests (FileSize and SliceCount
// set by the caller). False when it cannot be opened or is short.
bool ComputeFileDigests(TPartialUpdateLogic& R, const TFileListEntry& Entry, bool Left);
// The local path of an entry's file on one side.
QString EntryFilePath(const TFileListEntry& Entry, bool Left, bool RightFlat);

} // namespace SyncPartialUpdateLogic
