#pragma once
// The statistics of one profile run: what was added, replaced, moved,
// deleted and renamed on each side, folders created and removed, errors and
// conflicts, byte totals, copy times and rates, and what partial updating
// saved. The run owns one object; it adds up over all parts of a run and is
// written at the end of the run log, shown in the results window and put
// into the report e-mail.
#include "profile/SyncPartialUpdateLogic.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

// FTP restart attempts of the remote transfers; program-wide, part of the
// statistics of whichever run is active.
extern std::atomic<std::int32_t> FtpRestartAttempts;

class tSyncResults {
public:
    // Slowest rate and shortest time start here, so that any measured value
    // replaces them.
    static constexpr double Unmeasured = 2147483647.0;

    // Create: as Reset.
    tSyncResults();

    // Every counter and total 0, shortest time and slowest rate Unmeasured,
    // the program-wide FTP restart counter 0.
    void Reset();
    // The multi-line statistics text (CR LF line ends, sizes short, seconds
    // and rates with one decimal in the local format).
    QByteArray GetSummaryText() const;
    // The timing of one file: Seconds from the start of its copy to now. A
    // file copied in no measurable time changes nothing; rates count only
    // copied files of at least 1024 bytes.
    void RecordFileTiming(double Seconds, bool Copied, std::int64_t Size);

    std::int32_t FilesAddedRight = 0, FilesAddedLeft = 0;
    std::int32_t FilesReplacedLeft = 0, FilesReplacedRight = 0;
    std::int32_t FilesMovedLeft = 0, FilesMovedRight = 0;
    std::int32_t FilesDeletedLeft = 0, FilesDeletedRight = 0;
    std::int32_t FoldersCreatedLeft = 0, FoldersCreatedRight = 0;
    std::int32_t FoldersRemovedLeft = 0, FoldersRemovedRight = 0;
    std::int32_t NameChangesLeft = 0, NameChangesRight = 0;
    // Files and folders whose owner, group or permissions were brought up to
    // date without copying them.
    std::int32_t SecurityUpdates = 0;
    // Bytes of the whole copy job (caps the progress value; -1 unknown).
    std::int64_t TotalBytes = 0;
    std::int64_t BytesAddedRight = 0, BytesAddedLeft = 0;
    // Bytes written to destination files (differs from the source size for
    // compressed or encrypted copies).
    std::int64_t DestBytesRight = 0, DestBytesLeft = 0;
    std::int64_t BytesDeletedLeft = 0, BytesDeletedRight = 0;
    std::int64_t BytesMovedLeft = 0, BytesMovedRight = 0;
    std::int32_t FilesWithErrors = 0;
    std::int32_t FilesWaitingForAccess = 0;
    // Copies that failed with 5, 32 or 33.
    std::int32_t LockedFiles = 0;
    double ShortestCopyTime = Unmeasured, LongestCopyTime = 0, TotalCopyTime = 0;
    double FastestRate = 0, SlowestRate = Unmeasured;
    std::int64_t BytesTimed = 0, FilesTimed = 0;
    // Partial updating: written and saved bytes, overall and per direction
    // (index 0 left to right, 1 right to left); the partial-update logic
    // adds to them through the run.
    SyncPartialUpdateLogic::TPartialUpdateTotals Partial;
    // Sizes of all transfers begun.
    std::int64_t BytesStarted = 0;
    std::int32_t Conflicts = 0;

    std::int64_t PartialTransferTotal() const { return Partial.Written; }
    std::int64_t PartialTransferLeftToRight() const { return Partial.WrittenDir[0]; }
    std::int64_t PartialTransferRightToLeft() const { return Partial.WrittenDir[1]; }
    std::int64_t PartialSavingsTotal() const { return Partial.Saved; }
    std::int64_t PartialSavingsLeftToRight() const { return Partial.SavedDir[0]; }
    std::int64_t PartialSavingsRightToLeft() const { return Partial.SavedDir[1]; }
};
