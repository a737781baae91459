/*
 * Decides slice by slice which parts of a large file must be written, by comparing MD5 digests,
 * and stores the digests in the database for a later run. The state of the current file lives in
 * one TPartialUpdateLogic record. ClearPartialUpdate resets it, the caller sets its mode flags,
 * and StartPartialFile then sizes the digest and slice lists from them. Each block passes through
 * SliceNeedsWrite or UpdateSliceDigest, MarkSliceWritten notes what was written, and
 * StoreSliceDigests finally attaches the digests to the entry's record.
 */
#include "profile/SyncPartialUpdateLogic.h"

#include "base/KrMD5Utils.h"
#include "base/KrutilsPaths.h"
#include "base/RunLogHook.h"
#include "base/WinFile64.h"
#include "platform/Fs.h"
#include "platform/ThisProcess.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffRunContext.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace SyncPartialUpdateLogic {

using SyncDatabase::TSyncDbRecord;

namespace {

bool runLogOn() {
    return RunLogHook::RunLogOpen();
}

// The answer is fetched once per process, so a debugger attached later does not change it.
bool underDebugger() {
    static const bool traced = platform::isTraced();
    return traced;
}

std::int32_t sliceOf(std::int64_t Position) {
    return std::int32_t(Position / SliceSize);
}

// The whole digest must be present: with 16-byte MD5 digests, slice 2 needs at least 48 bytes.
// Check this before digestAt, which does no range check.
bool hasDigest(const QByteArray& Digests, std::int64_t Slice) {
    return Slice >= 0 && Digests.size() >= (Slice + 1) * KrMD5Utils::DigestLength;
}

const std::uint8_t* digestAt(const QByteArray& Digests, std::int64_t Slice) {
    return reinterpret_cast<const std::uint8_t*>(Digests.constData()) + Slice * KrMD5Utils::DigestLength;
}

// Used when no digests for the present content can be had, so that the record does not keep ones
// describing older content.
void dropDigests(SyncDatabase::tSyncDatabase& Db, TSyncDbRecord& Record, std::int32_t Index) {
    Db.DeleteBinaryData(Record);
    Db.PutRecord(Index, Record);
}

} // namespace

// The "//" form is decided from the text alone; other paths need the mount table, and a path whose
// mount is not found counts as local.
bool TPartialUpdateRun::IsNetworkShare(const QString& BasePath) {
    if (BasePath.startsWith(QLatin1String("//"))) return true;
    platform::MountEntry m;
    return platform::mountOf(BasePath, m) && platform::isNetworkFileSystem(m.fsType);
}

void InitPartialUpdate(TPartialUpdateLogic& R, TPartialUpdateRun* Run) {
    R.Run = Run;
    R.CurrentDigests.clear();
    R.SliceCount = 0;
    R.DigestBytes = 0;
    R.FileSize = 0;
    R.DigestsEntry = nullptr;
    R.BufferLimit = 20971520;
}

// Run this before the mode flags are set for a file, because it clears DigestsKnown and
// ChangedSlicesOnly. Active and CompareWithOld keep their values.
void ClearPartialUpdate(TPartialUpdateLogic& R, bool Direction) {
    R.OldDigests.clear();
    R.CurrentDigests.clear();
    R.WorkingCopyName.clear();
    R.DigestsKnown = false;
    R.ChangedSlicesOnly = false;
    R.Direction = Direction;
}

void ResetWrittenSlices(TPartialUpdateLogic& R) {
    // A negative count would become a huge size_t, hence the lower limit of zero.
    R.WrittenSlices.assign(size_t(std::max(0, R.SliceCount)), false);
}

void StartPartialFile(TPartialUpdateLogic& R, std::int32_t& SliceSizeOut, std::int64_t SizeChangedSlicesMode,
                      std::int64_t SizeOtherwise) {
    // Forgets which entry the digests belong to, so StoreSliceDigests cannot take those of an
    // earlier file for this one.
    R.DigestsEntry = nullptr;
    if (R.Active) {
        SliceSizeOut = std::int32_t(SliceSize);
        R.FileSize = R.ChangedSlicesOnly ? SizeChangedSlicesMode : SizeOtherwise;
        R.SliceCount = KrMD5Utils::BlockCount(R.FileSize);
        R.DigestBytes = R.SliceCount * KrMD5Utils::DigestLength;
        // Known digests whose length does not fit the file's slice count describe another size, so
        // they are replaced by a zeroed list that UpdateSliceDigest fills in place.
        if (R.DigestsKnown && R.CurrentDigests.size() != R.DigestBytes) R.DigestsKnown = false;
        if (!R.DigestsKnown) R.CurrentDigests = QByteArray(R.DigestBytes, '\0');
    } else {
        R.FileSize = 0;
        R.SliceCount = 0;
        R.DigestBytes = 0;
    }
    R.CurrentSlice = 0;
    ResetWrittenSlices(R);
}

void SliceNeedsWrite(TPartialUpdateLogic& R, std::int64_t& Length, std::int64_t Position,
                     std::int64_t SourceSize, std::int64_t DestSize, std::int64_t BlockSize) {
    // Writing is the default; a block is skipped only when it lies wholly inside the destination
    // and both digests exist and match. For a 500,000-byte source at position 400,000 with
    // 200,000-byte blocks, Length becomes 100,000; if the destination has only 450,000 bytes, the
    // block is written without a comparison. Position should be a slice start, as each digest
    // covers a whole slice.
    R.NeedsWrite = true;
    if (!R.DigestsKnown) return;
    const std::int64_t L = std::min(SourceSize - Position, BlockSize);
    Length = L;
    const std::int32_t s = sliceOf(Position);
    if (Position + L <= DestSize && hasDigest(R.OldDigests, s) && hasDigest(R.CurrentDigests, s))
        R.NeedsWrite = !DigestsEqual(R, digestAt(R.CurrentDigests, s), digestAt(R.OldDigests, s));
    // A skipped slice is handled too: the next block's slice follows it.
    if (!R.NeedsWrite) R.CurrentSlice = s + 1;
}

void UpdateSliceDigest(TPartialUpdateLogic& R, const void* Data, std::int64_t Position, std::int64_t Length,
                       std::int64_t FileSize, bool DigestReady) {
    // Every early return below leaves this at true, so a block that could not be compared counts
    // as changed.
    R.SliceDiffers = true;
    // The digest list was sized for FileSize, so a block reaching past it ends partial handling
    // for the rest of the file.
    if (R.Active && R.ChangedSlicesOnly && Position + Length > FileSize) R.Active = false;
    if (!R.Active) return;
    const std::int32_t s = sliceOf(Position);
    // The position decides the index; the running counter may lag after blocks that did not pass
    // through here.
    if (s != R.CurrentSlice) {
        if (runLogOn())
            SyncFileStuff::WriteRunLog("Incorrect MD5 Slice Number Corrected: " +
                                       QByteArray::number(R.CurrentSlice) + " -> " + QByteArray::number(s));
        R.CurrentSlice = s;
    }
    R.CurrentSlice = R.CurrentSlice + 1;
    const std::int32_t index = R.CurrentSlice - 1;
    if (!R.DigestsKnown && !DigestReady) {
        if (!hasDigest(R.CurrentDigests, index) || Length < 0) return;
        try {
            KrMD5Utils::MD5OfBlock(Data, size_t(Length),
                                   reinterpret_cast<std::uint8_t*>(R.CurrentDigests.data()) +
                                       std::int64_t(index) * KrMD5Utils::DigestLength);
        } catch (...) {
            if (runLogOn())
                SyncFileStuff::WriteRunLog("Error calculating MD5 checksum at slice num " +
                                           QByteArray::number(R.CurrentSlice) + ", position " +
                                           QByteArray::number(Position) +
                                           ", number of bytes:" + QByteArray::number(Length));
            return;
        }
    }
    if (R.CompareWithOld && Position + Length <= FileSize && hasDigest(R.OldDigests, index) &&
        hasDigest(R.CurrentDigests, index) &&
        DigestsEqual(R, digestAt(R.CurrentDigests, index), digestAt(R.OldDigests, index)))
        R.SliceDiffers = false;
}

std::int64_t MarkSliceWritten(TPartialUpdateLogic& R, std::int64_t Bytes, std::int64_t Position) {
    const std::int64_t s = Position / SliceSize;
    // A position outside the list is not marked, but its bytes still count in the totals. Position
    // 400,000 marks index 2, which the log shows as slice 3.
    if (s >= 0 && s < std::int64_t(R.WrittenSlices.size())) R.WrittenSlices[size_t(s)] = true;
    if (R.Run) {
        TPartialUpdateTotals& t = R.Run->Totals();
        t.Written += Bytes;
        t.WrittenDir[R.Direction ? 0 : 1] += Bytes;
    }
    if (runLogOn() && underDebugger())
        SyncFileStuff::WriteRunLog("Wrote slice #" + QByteArray::number(s + 1) +
                                   " (1-based) (total slices=" + QByteArray::number(R.SliceCount) + ")");
    return Bytes;
}

// Counts bytes that did not need writing. No slice is marked, so LogPreviousSlice steps over them.
std::int64_t AddSavedBytes(TPartialUpdateLogic& R, std::int64_t Bytes) {
    if (R.Run) {
        TPartialUpdateTotals& t = R.Run->Totals();
        t.Saved += Bytes;
        t.SavedDir[R.Direction ? 0 : 1] += Bytes;
    }
    return Bytes;
}

// Walks back one slice at a time until a marked one is found. From 800,000 with only index 1
// marked, it tries 600,000 and 400,000 and returns 200,000. Position should be a slice start,
// since the steps keep its offset within the slice.
std::int64_t LogPreviousSlice(TPartialUpdateLogic& R, std::int64_t Position) {
    std::int64_t u = Position;
    std::int64_t s = 0;
    for (;;) {
        u = std::max<std::int64_t>(0, u - SliceSize);
        s = u / SliceSize;
        // Zero ends the search whether or not the first slice was written.
        if (u == 0) break;
        // Nothing is known of slices beyond the list: verifying from the
        // start is the only safe answer.
        if (s >= std::int64_t(R.WrittenSlices.size())) {
            u = 0;
            break;
        }
        if (R.WrittenSlices[size_t(s)]) break;
    }
    if (runLogOn() && underDebugger())
        SyncFileStuff::WriteRunLog("Previous written slice before " +
                                   QByteArray::number(Position / SliceSize + 1) + " is " +
                                   QByteArray::number(s + 1) + " (1-based)");
    return u;
}

bool DigestsEqual(const TPartialUpdateLogic&, const std::uint8_t* A, const std::uint8_t* B) {
    return std::memcmp(A, B, KrMD5Utils::DigestLength) == 0;
}

// RightFlat matters for the right side only. An empty entry folder leaves two separators in a row,
// which is why the joined path goes through NormalizePath.
QString EntryFilePath(const TFileListEntry& Entry, bool Left, bool RightFlat) {
    const QChar d(PathDelim);
    const QString name = SyncFileStuff::GetEntryNameW(Entry, false);
    QString path;
    if (Left)
        path = SyncFileStuff::GetEntryLeftBase(Entry) + d + SyncFileStuff::GetEntryFolderW(Entry) + d + name;
    else if (RightFlat)
        path = SyncFileStuff::GetEntryRightBase(Entry) + d + name;
    else
        path = SyncFileStuff::GetEntryRightBase(Entry) + d + SyncFileStuff::GetEntryFolderW(Entry) + d + name;
    return Krutils::NormalizePath(path);
}

// On false, CurrentDigests may be partly filled and must not be stored; StoreSliceDigests drops
// the record's digests in that case.
bool ComputeFileDigests(TPartialUpdateLogic& R, const TFileListEntry& Entry, bool Left) {
    const bool flat = R.Run && R.Run->RightSideFlat();
    QString path = EntryFilePath(Entry, Left, flat);
    if (R.Run) path = R.Run->GetRealPath(path, Left);
    WinFile64::tWinFile64 f;
    f.FileName = path;
    if (!f.OpenRead(false)) return false;
    platform::adviseSequentialRead(f.Handle);
    R.CurrentDigests.resize(qsizetype(R.SliceCount) * KrMD5Utils::DigestLength);
    std::unique_ptr<char[]> buf(new char[SliceSize]);
    bool ok = true;
    for (std::int32_t slice = 1; slice <= R.SliceCount; ++slice) {
        // The last slice takes the remainder: 500,000 bytes in three slices give 200,000, 200,000
        // and 100,000.
        const std::int64_t want =
            slice < R.SliceCount ? SliceSize : R.FileSize - SliceSize * std::int64_t(R.SliceCount - 1);
        const std::int32_t got = f.Read(buf.get(), std::int32_t(want));
        if (got != want) {
            ok = false;
            break;
        }
        KrMD5Utils::MD5OfBlock(buf.get(), size_t(want),
                               reinterpret_cast<std::uint8_t*>(R.CurrentDigests.data()) +
                                   std::int64_t(slice - 1) * KrMD5Utils::DigestLength);
    }
    f.Close();
    return ok;
}

// Picks the side whose file is described, reuses the digests from the copy if they fit, otherwise
// reads the file again, and writes the record back.
void StoreSliceDigests(TPartialUpdateLogic& R, const TFileListEntry& Entry, std::int32_t Index,
                       bool JustStored) {
    if (!R.Run) return;
    SyncDatabase::tSyncDatabase* db = R.Run->RunDatabase();
    if (!db) return;
    TSyncDbRecord rec;
    if (Index < 1 || !db->GetRecord(Index, rec) || rec.Kind() != SyncDatabase::KindPath) return;

    const bool leftLocal = R.Run->SideIsLocal(true);
    const bool rightLocal = R.Run->SideIsLocal(false);
    // With no local side there is no file to read digests from.
    if (!leftLocal && !rightLocal) {
        dropDigests(*db, rec, Index);
        return;
    }
    // The right side is read when it was the source or when the left is not local.
    bool useRight = rightLocal && (Entry.Action == cmRightToLeft || !leftLocal);
    if (leftLocal && rightLocal) {
        const bool leftShare = R.Run->IsNetworkShare(SyncFileStuff::GetEntryLeftBase(Entry));
        const bool rightShare = R.Run->IsNetworkShare(SyncFileStuff::GetEntryRightBase(Entry));
        // If exactly one of two local sides is on a network share, the other one is read, which
        // avoids fetching the whole file over the network.
        if (leftShare != rightShare) useRight = leftShare;
    }
    const std::int64_t Z = useRight ? Entry.SizeRight : Entry.SizeLeft;
    const std::int32_t slot = useRight ? db->RightSlot : db->LeftSlot;

    // For a record that was merely found, nothing is done when the file still matches it and its
    // digests are present, or when the file is too small to have any.
    if (!JustStored) {
        const FileTime64 ft = useRight ? Entry.TimeRight : Entry.TimeLeft;
        if (R.Run->FileMatchesDatabaseState(rec, ft, Entry.Flags, slot, Z) &&
            (Z < MinPartialSize || db->FindChunk(DigestKind, rec.Id(), 0) >= 0))
            return;
    }
    // Digests from the copy are used only when they describe this entry at
    // this size.
    const bool fromCopy =
        R.DigestsEntry == &Entry && R.FileSize == Z &&
        R.CurrentDigests.size() == std::int64_t(KrMD5Utils::BlockCount(Z)) * KrMD5Utils::DigestLength;
    if (!fromCopy) {
        R.FileSize = Z;
        R.SliceCount = KrMD5Utils::BlockCount(Z);
        R.DigestBytes = R.SliceCount * KrMD5Utils::DigestLength;
        R.CurrentDigests = QByteArray(R.DigestBytes, '\0');
        if (Z < MinPartialSize || !ComputeFileDigests(R, Entry, !useRight)) {
            dropDigests(*db, rec, Index);
            return;
        }
    }
    db->AddBinaryData(rec, DigestKind, R.CurrentDigests);
    db->PutRecord(Index, rec);
}

} // namespace SyncPartialUpdateLogic
