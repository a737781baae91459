// The copy routine: the bytes of one source file to its destination. A
// local destination is written under a temporary name beside it and renamed
// into place once its size (and with partial updating its slice digests)
// checked out; only appending and a destination updated in place are
// written where they stand. Read and write errors are waited for, asked
// about or skipped as the profile says; every end cleans up.
#include "base/KrMD5Utils.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/Standard.h"
#include "base/SysUtilsW.h"
#include "engine/run/CopyAhead.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/RunTexts.h"
#include "kit/Choice.h"
#include "platform/CopyRange.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

using RunTexts::errorText;
namespace PU = SyncPartialUpdateLogic;

namespace {

// Holes are looked for only in files of several blocks: the question costs a
// system call that small files never repay.
constexpr std::int64_t HoleCheckMinimum = 4 * 1048576;
// A hole is skipped in steps the 32-bit block counts can hold.
constexpr std::int64_t MaxHoleStep = std::int64_t(1) << 30;

const QStringList& diskChoices() {
    static const QStringList c = {QStringLiteral("Erneut versuchen auf demselben Laufwerk"),
                                  QStringLiteral("Erneut versuchen nach Einlegen einer neuen Disk"),
                                  QStringLiteral("Diese Datei nicht erneut versuchen")};
    return c;
}

bool isAccessOrSharingError(std::uint32_t Code) {
    return Code == 5 || Code == 32 || Code == 33;
}

} // namespace

std::function<void(const QString& SourcePath)> TDCopy::AfterBytesCopied;

TDCopy::~TDCopy() {
    cleanUp(false);
}

bool TDCopy::sourceUnchangedSinceOpened(const platform::FileInfo* ReadAfterCopy) {
    platform::FileInfo now;
    // One status read of the open source: a writer that went on while it
    // was read moved its size or its times (the change time even when the
    // last-write time was set back). A copy made ahead was read so by its
    // worker.
    if (ReadAfterCopy) {
        if (!SourceAtOpenKnown) return true;
        now = *ReadAfterCopy;
    } else {
        if (AfterBytesCopied) AfterBytesCopied(J.SourcePath);
        if (!SourceAtOpenKnown || !Src || !Src->IsOpen() || !platform::statFd(Src->Handle, now)) return true;
    }
    if (now.size == SourceAtOpen.size && now.lastWriteTime == SourceAtOpen.lastWriteTime &&
        now.changeTime == SourceAtOpen.changeTime) {
        // The record of the entry holds what was copied, which is what the
        // file held when it was opened (a packed or encrypted file is
        // recorded by the size of its content, as listed).
        if (!Zipped && !IndividuallyCompressed && (J.Flags & EntryFlags::CryptMethodMask) == 0)
            J.SourceSize = now.size;
        return true;
    }
    if (R.RunLogOn)
        R.WriteLog("Datei während des Kopierens geändert: " + src() +
                   "\r\nDie Kopie wird nicht behalten; der nächste Lauf kopiert sie erneut.");
    Result = CopyResult::ChangedMeanwhile;
    J.FailureSide = 1;
    return false;
}

bool TDCopy::destinationAsListed() {
    if (!ListedDestKnown || J.DestPath != ListedDestPath) return true;
    // A new file's place is kept free by the commit itself (no status read
    // for each new file).
    if (!ListedDestExists && CommitKeepsExisting) return true;
    std::uint32_t unreachable = 0;
    if (!R.ChangedSinceListed(J.DestPath, J.DestBase, ListedDestExists, ListedDestSize, ListedDestTime,
                              &unreachable))
        return true;
    if (unreachable != 0) {
        // A folder on its way became a link: nothing is written there.
        if (R.RunLogOn)
            R.WriteLog("Nicht ersetzt, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " + dst() +
                       "\r\n  -  Letzte Meldung: " + RunTexts::errorText(unreachable));
        Result = std::int32_t(unreachable);
        J.FailureSide = 2;
        return false;
    }
    destinationChanged();
    return false;
}

void TDCopy::destinationChanged() {
    if (R.RunLogOn)
        R.WriteLog("Ziel seit dem Erstellen der Dateiliste geändert: " + dst() +
                   "\r\nEs bleibt, wie es ist; der nächste Lauf vergleicht es erneut.");
    Result = CopyResult::ChangedMeanwhile;
    J.FailureSide = 2;
}

QByteArray TDCopy::src() const {
    return Loggable::PathA(J.SourcePath);
}

QByteArray TDCopy::dst() const {
    return Loggable::PathA(J.DestPath);
}

std::int32_t TDCopy::Execute() {
    try {
        body();
    } catch (...) {
        cleanUp(false);
        throw;
    }
    cleanUp(false);
    return Result;
}

void TDCopy::cleanUp(bool Failed) {
    if (SyncProfilePrep::LogTiming)
        R.WriteLogText(tSyncProfileRun::TimeWithMs() + ": Copying Routine CleanUp\r\n");
    R.SetCheckpoint("CleanUp");
    closeHandle(Src.get());
    closeHandle(Dst.get());
    Closer = nullptr;
    Src.reset();
    Dst.reset();
    Stat.reset();
    if (Failed && Result == 0) Result = CopyResult::WriteFault;
    if (WorkingCopyFd >= 0) platform::closeFile(std::exchange(WorkingCopyFd, -1));
    if (!TempDest.isEmpty()) deleteTemporaryBesideDest(TempDest);
    // A temporary source lies in the program's own private folder.
    if (!TempSource.isEmpty()) PackageFiles::deleteTempFile(TempSource);
    TempDest.clear();
    TempSource.clear();
    NewVersion = Unnamed = false;
}

void TDCopy::discardNewVersion() {
    if (!NewVersion) return;
    Dst->Close();
    if (!TempDest.isEmpty()) deleteTemporaryBesideDest(TempDest);
    TempDest.clear();
    NewVersion = Unnamed = false;
}

void TDCopy::deleteTemporaryBesideDest(const QString& Path) {
    const platform::HeldName held = heldNameInDestFolder(Path);
    if (held.isValid()) {
        platform::deleteFileAt(held);
        return;
    }
    // Its folder is gone, and the file with it.
    if (platform::lastError() == platform::ERROR_PATH_NOT_FOUND) return;
    const std::uint32_t error = platform::lastError();
    if (R.RunLogOn)
        R.WriteLog("Nicht gelöscht, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                   Loggable::PathA(Path) + (error == 0 ? QByteArray() : " \"" + RunTexts::errorText(error) + "\""));
}

bool TDCopy::writesInPlace() const {
    return Append || R.PartialUpdate.CompareWithOld;
}

void TDCopy::body() {
    StartTime = R.Now();
    LastLongLogTime = StartTime;
    J.TransferredSize = -1;
    UncompressedSize = J.SourceSize;
    ExclusiveOpen = R.DatabaseSafe || J.SourcePath.endsWith(QLatin1String(".PST"), Qt::CaseInsensitive);
    R.CopyProgressState.CurrentSourceSize = J.SourceSize;
    WindowsCopyFlag = R.UseWindowsCopy && !J.Companion;
    R.SetCheckpoint("DCopy01");
    if (SyncProfilePrep::LogTiming)
        R.WriteLogText(tSyncProfileRun::TimeWithMs() + ": Central Copying Routine\r\n");
    else if (R.RunLogTimeStamps && !R.RunLogAbbreviated)
        R.WriteLogText(tSyncProfileRun::TimeOfDay() + "-");

    Result = 0;
    PU::ClearPartialUpdate(R.PartialUpdate, J.LeftToRight);
    SourceShadow = true;
    SourceNotReplaced = true;
    if (J.LeftToRight)
        ResumeOffset = (J.Flags2 & EntryFlags::RightIncomplete) ? J.DestSize : 0;
    else
        ResumeOffset = (J.Flags2 & EntryFlags::LeftSizeMarker) ? J.DestSize : -1;
    R.RetryWaitStart = 0;

    R.AnswerFileName.clear();
    decidePartialUpdating();
    if (Result != 0) return;
    PU::TPartialUpdateLogic& pu = R.PartialUpdate;

    if (R.AlwaysAppend && !J.Companion && !pu.Active && !pu.CompareWithOld && J.DestExists &&
        J.SourceSize > J.DestSize) {
        const bool forbidden = R.MoveFilesMode != 0 || (R.CompressIndividually && J.LeftToRight) ||
                               (R.EncryptionMethod > 0 && J.LeftToRight);
        // Only a plain file is appended to: a link at the destination is
        // replaced by a complete copy, never written through.
        platform::FileInfo info;
        const bool plainFile = platform::statAt(heldDestName(), info) && !info.isSymlink() &&
                               !info.isDirectory() && !info.isSpecial();
        if (forbidden) {
            if (R.RunLogOn)
                R.WriteLog("Appending/Resuming not used for " + src() +
                           " due to incompatibility with other settings.");
        } else {
            Append = plainFile;
        }
    }

    R.SetCheckpoint("DCopy01b");
    // Both are given descriptors opened through the folders the run holds;
    // their names only name them.
    Src = WinFile64::NewWinFileFd();
    R.SetCheckpoint("DCopy02");
    Dst = WinFile64::NewWinFileFd();

    if (J.ConflictCopy && !pu.CompareWithOld && !MakDstCN()) {
        std::uint32_t code = platform::lastError();
        if (code == 0) code = CopyResult::NoWindowsCode;
        Result = std::int32_t(code);
        if (R.RunLogOn)
            R.WriteLog("Fehler beim Umbenennen der Quelle : " + QByteArray::number(code) + " = " +
                       errorText(code) + "\r\nDateipfad         : " + src());
        J.FailureSide = 1;
        return;
    }

    const bool encodedHere = (R.CompressIndividually && J.LeftToRight && R.IntermediateFolder.isEmpty()) ||
                             ((R.EncryptionMethod == 1 || R.EncryptionMethod == 2) && J.LeftToRight &&
                              R.IntermediateFolder.isEmpty() && J.SourceSize != 0);
    if (!SourceRemote && (!DestRemote || encodedHere)) {
        // Everything the copy takes of the source, its data, times, mode,
        // owner and access lists, comes from the one descriptor opened here.
        Src->FileName = R.GetRealPath(J.SourcePath, SourceShadow, false, sourceSide());
        R.SetCheckpoint("DCopy02b");
        if (!openSource(R.CopiesSecurity() && R.LeftSupportsSecurity && R.RightSupportsSecurity)) return;
    } else if (!SourceRemote) {
        // A server's upload reads the source itself; its status and
        // security are read in the folder held from the base.
        Src->FileName = R.GetRealPath(J.SourcePath, SourceShadow, false, sourceSide());
        HeldSourceBase = R.GetRealPath(J.SourceBase, SourceShadow, false, sourceSide());
        R.SetCheckpoint("DCopy02b");
        const bool withSecurity = R.CopiesSecurity() && R.LeftSupportsSecurity && R.RightSupportsSecurity;
        for (bool done = !withSecurity; !done;) {
            Src->LastError = 0;
            Stat = Src->GetStatAt(R.HeldSourceNameOf(HeldSourceBase, Src->FileName), withSecurity);
            const bool ok = Src->LastError == 0;
            if (R.RetryAfterError(nullptr, ok, QByteArrayLiteral("Lesefehler"), false,
                                  ok ? 0 : Src->LastError)) {
                if (!ok) {
                    Result = std::int32_t(R.LastRetryError);
                    J.FailureSide = 1;
                    return;
                }
                done = true;
            }
        }
        if (Stat) J.SourceTime = Stat->LastWriteTime;
    }

    R.SetCheckpoint("DCopy03");
    if (!compressStep()) return;
    R.SetCheckpoint("DCopy04");
    if (!encryptStep()) return;
    R.SetCheckpoint("DCopy04e");
    if (!SourceRemote) Src->FileName = R.GetRealPath(J.SourcePath, SourceShadow, false, sourceSide());
    Dst->FileName = TempDest.isEmpty() ? J.DestPath : TempDest;
    R.SetCheckpoint("DCopy04m");
    R.CurrentName = J.Name;
    if (R.MoveFilesMode == 1)
        R.ShowMoving(J.Name);
    else
        R.ShowCopying(J.Name);
    R.SetCheckpoint("DCopy05");

    if (SourceRemote || DestRemote) {
        remoteTransfer();
        return;
    }
    R.SetCheckpoint("DCopy06");

    R.SetCheckpoint("DCopy07");
    // The source itself is open since the start; a temporary file that
    // replaced it lies in the program's own private folder, and is read
    // again only if it is still the file opened here.
    bool opened = Src->IsOpen();
    if (!opened) {
        Src->Reopen = nullptr;
        SourceOpenHeld = false;
    }
    for (; !opened;) {
        opened = Src->AdoptFd(openHeldSourceAgain(ExclusiveOpen));
        if (!opened)
            Src->LastError = platform::lastError() != 0 ? platform::lastError() : platform::ERROR_ACCESS_DENIED;
        OpenedStatusKnown = opened;
        if (R.RetryAfterError(Src.get(), opened, QByteArrayLiteral("Lesefehler"), ExclusiveOpen,
                              opened ? 0 : Src->LastError))
            break;
    }
    if (!opened) {
        sourceNotOpened(Src->LastError);
        return;
    }
    if (!SourceOpenHeld) {
        SourceOpenHeld = true;
        Src->Reopen = [this](bool DenyWrite) { return openHeldSourceAgain(DenyWrite); };
    }

    if (!ReadSourceTimes()) {
        Result =
            std::int32_t(R.LastRetryError != 0 ? R.LastRetryError : std::uint32_t(CopyResult::ReadFault));
        J.FailureSide = 1;
        return;
    }

    if (Cipher) {
        encryptedCopy();
        return;
    }
    const bool whole = !Append && !pu.Active && !pu.CompareWithOld;
    if (WindowsCopyFlag && whole && ((J.Prepared && preparedCopy()) || windowsCopy())) return;
    UnnamedMode = -1;

    // ---- The block copy ----
    R.SetCheckpoint("DCopy08");
    R.SetCheckpoint("DCopy09");
    for (Size = SourceStatSize; Size < 0;) {
        Size = Src->GetSize();
        if (R.RetryAfterError(Src.get(), Size >= 0, QByteArrayLiteral("Lesefehler"), ExclusiveOpen,
                              Size >= 0 ? 0 : Src->LastError))
            break;
    }
    if (Size < 0) {
        Result = std::int32_t(R.LastRetryError);
        J.FailureSide = 1;
        return;
    }
    if (J.SourceSize == -1) J.SourceSize = Size;

    if (Size != J.SourceSize && SourceNotReplaced && !J.Companion && !Zipped &&
        (J.Flags & EntryFlags::CryptMethodMask) == 0 && Src->FileName == J.SourcePath) {
        FileTime64 listedTime = 0;
        const std::int64_t listed = listedNow(listedTime);
        if (listed == Size) {
            if (R.RunLogOn)
                R.WriteLog("File size of " + src() +
                           " has changed since building the file list. Current size is: " +
                           QByteArray::number(Size) + " (this is not an error).");
        } else {
            if (R.RunLogOn) {
                if (R.LockedFilesFirstPass)
                    R.WriteLog(src() + " Kopieren wird erneut versucht nach Erstellen des Volume Snapshots");
                else
                    R.WriteLog("File system reports inconsistent file sizes for " + src() +
                               ".\r\nFile may be changing, skipping this file for now.");
            }
            Src->Close();
            cleanUp(false);
            Result = platform::ERROR_ACCESS_DENIED;
            J.FailureSide = 1;
            return;
        }
    }

    if (J.Prepared && whole && preparedCopy()) return;
    if (J.TransferredSize == -1) J.TransferredSize = Size;
    if (!copyLoop()) return;
    finishCopy();
}

bool TDCopy::windowsCopy() {
    RecheckDestinationExists();
    // The system's copy function carries the source's times and permission
    // bits, read from the open source.
    if (SourceStatSize < 0) return false;
    Size = SourceStatSize;
    unsigned mode = SourceMode;
    if (J.SourceOnCdRom) mode |= 0200;
    const bool zipped = (R.CompressIndividually && J.LeftToRight) || Zipped;
    // An unnamed new version can be born with its final permission bits
    // (no one can open it before it has a name); the mode read back with
    // the times says whether the umask or a folder's default ACL took any
    // away. Without that check the bits are set afterwards as always.
    UnnamedMode = zipped || R.DontMirrorTimestamps ? -1 : std::int32_t(mode);
    if (!CreateOrAppendDest()) {
        if (Dst->LastError != platform::ERROR_PATH_NOT_FOUND) return false;
        std::int32_t created = 0;
        R.SyncMakeSurePathExists(J.DestFolder, created, J.DestBase);
        if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
        if (!CreateOrAppendDest()) return false;
    }
    if (J.TransferredSize == -1) J.TransferredSize = Size;
    bool first = true;
    const auto progress = [this, &first](std::int64_t Total, std::int64_t Done) {
        const bool goOn = R.OnTransferProgress(Total, Done, first);
        first = false;
        return goOn ? platform::CopyProgressResult::Continue : platform::CopyProgressResult::Cancel;
    };
    // Under a speed limit the copy goes in the pieces of the block copy: each
    // piece is followed by its wait, so the pace stays even and the progress
    // shown moves with it.
    std::int64_t piece = 0;
    if (R.SpeedLimitEnabled()) piece = std::max<std::int64_t>(1024, std::int64_t(1048576.0 * R.SpeedLimit));
    const std::uint32_t code = platform::copyFileData(Src->Handle, Dst->Handle, Size, progress, nullptr, piece);
    // The descriptor's offset moved under the file object.
    Src->Position = -1;
    if (code != 0) {
        // Nothing is left behind; the block copy tries on its own.
        discardNewVersion();
        J.FailureSide = 0;
        return false;
    }
    const bool bornWithMode = NewVersion && CreatedMode == std::int32_t(mode) && !R.DontMirrorTimestamps;
    ModeApplied = !zipped && (bornWithMode || platform::setPermissionsFd(Dst->Handle, mode));
    platform::setFileTimesFd(Dst->Handle, 0, Stat->LastAccessTime, Stat->LastWriteTime);
    return finishWholeCopy(mode, bornWithMode, nullptr);
}

bool TDCopy::finishWholeCopy(unsigned Mode, bool BornWithMode, const platform::FileInfo* Written,
                             const platform::FileInfo* ReadAfterCopy) {
    // The times are checked (and the size and mode seen) on the open new
    // version, before it takes the destination's place: one status read per
    // file.
    VerifiedMode = -1;
    if (NewVersion && !R.DontMirrorTimestamps) VerifyDestTimestamp(true, Written);
    if (BornWithMode && VerifiedMode != std::int32_t(Mode))
        ModeApplied = platform::setPermissionsFd(Dst->Handle, Mode);
    if (!sourceUnchangedSinceOpened(ReadAfterCopy) || !sizeCheckedOut() || !finishTemporaryDestination())
        return true;
    // The security the profile copies is written on every copy, also when
    // the new file already has its times and mode.
    const bool security =
        R.CopiesSecurity() && R.LeftSupportsSecurity && R.RightSupportsSecurity && Stat && Stat->Security;
    if (!ModeApplied || R.DontMirrorTimestamps || VerifiedSize < 0 || security) {
        try {
            SetDestTimes(false);
        } catch (...) {
        }
    }
    cleanUp(false);
    Result = 0;
    if (SecurityRefused != 0) securityRefused();
    return true;
}

bool TDCopy::openSource(bool WithSecurity) {
    // A snapshot's files are reached from the snapshot's base.
    HeldSourceBase = R.GetRealPath(J.SourceBase, SourceShadow, false, sourceSide());
    bool opened = adoptPreparedSource();
    for (; !opened;) {
        opened = Src->AdoptFd(openHeldSourceAgain(ExclusiveOpen));
        if (!opened) {
            Src->LastError = platform::lastError() != 0 ? platform::lastError() : platform::ERROR_ACCESS_DENIED;
            // A link on the way is not waited for: it does not go away.
            if (tSyncProfileRun::SourceLeftError(Src->LastError)) break;
        }
        if (R.RetryAfterError(Src.get(), opened, QByteArrayLiteral("Lesefehler"), ExclusiveOpen,
                              opened ? 0 : Src->LastError))
            break;
    }
    if (!opened) {
        sourceNotOpened(Src->LastError);
        return false;
    }
    OpenedStatusKnown = true;
    SourceOpenHeld = true;
    // A read that fails later opens the same file again the same way,
    // never by its name.
    Src->Reopen = [this](bool DenyWrite) { return openHeldSourceAgain(DenyWrite); };
    Stat = Src->StatOfOpen(OpenedStatus, WithSecurity);
    J.SourceTime = Stat->LastWriteTime;
    return true;
}

int TDCopy::openHeldSourceAgain(bool DenyWrite) {
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.share = DenyWrite ? platform::Share::Read : platform::Share::ReadWrite;
    const bool again = SourceOpenHeld;
    platform::FileInfo status;
    const int fd = R.OpenHeldSource(HeldSourceBase, Src->FileName, o, again ? status : OpenedStatus);
    if (fd < 0 || !again) return fd;
    if (status.device != OpenedStatus.device || status.inode != OpenedStatus.inode) {
        // Another file stands there now: the copy would mix the two.
        platform::closeFile(fd);
        platform::setLastError(std::uint32_t(CopyResult::ChangedMeanwhile));
        return -1;
    }
    return fd;
}

void TDCopy::sourceNotOpened(std::uint32_t Error) {
    if (tSyncProfileRun::SourceLeftError(Error)) {
        R.LogSourceLeft(J.SourcePath, Error);
        Result = std::int32_t(Error);
        J.FailureSide = 1;
        cleanUp(false);
        return;
    }
    const bool exists = Error != platform::ERROR_FILE_NOT_FOUND && Error != platform::ERROR_PATH_NOT_FOUND;
    if (J.Companion && !exists) {
        Result = 0;
        cleanUp(false);
        return;
    }
    if (R.RunLogOn) {
        if (R.LockedFilesFirstPass && isAccessOrSharingError(Error))
            R.WriteLog(src() + " Kopieren wird erneut versucht nach Erstellen des Volume Snapshots");
        else
            R.WriteLog("\r\nDateipfad         : " + src() + "\r\nFehler beim Öffnen: " + QByteArray::number(Error) +
                       " = " + errorText(Error));
    }
    Result = !exists ? std::int32_t(platform::ERROR_FILE_NOT_FOUND)
                     : (Error == 9 ? CopyResult::SourceLocked : std::int32_t(Error));
    J.FailureSide = 1;
    cleanUp(false);
}

std::int64_t TDCopy::listedNow(FileTime64& LastWrite) {
    // Looked up in the folder the source was opened from, its name not
    // followed.
    const platform::HeldName held = R.HeldSourceNameOf(HeldSourceBase, Src->FileName);
    if (!held.isValid()) return -1;
    return R.ListedSizeAndTime(held, LastWrite);
}

bool TDCopy::adoptPreparedSource() {
    const CopyAhead::tPreparedCopy* p = J.Prepared.get();
    // Made for this very source and destination, opened the same way.
    if (!p || p->SourceFd < 0 || SourceRemote || DestRemote || ExclusiveOpen || Src->FileName != J.SourcePath ||
        p->SourcePath != J.SourcePath || p->DestPath != J.DestPath) {
        J.Prepared.reset();
        return false;
    }
    Src->Close();
    Src->Handle = std::exchange(J.Prepared->SourceFd, -1);
    // The worker's copy moved the descriptor's offset.
    Src->Position = -1;
    Src->LastError = 0;
    R.LastRetryError = 0;
    OpenedStatus = p->SourceInfo;
    OpenedStatusKnown = true;
    return true;
}

void TDCopy::closeHandle(WinFile64::tWinFile64* File) {
    if (!File) return;
    if (Closer && File->IsOpen()) {
        // Closing a file with its locks is a good part of a small file's
        // cost: the pool's workers do it beside the loop.
        Closer->CloseLater(std::exchange(File->Handle, -1));
        File->Position = 0;
    }
    File->Close();
}

bool TDCopy::preparedCopy() {
    // Taken or not, it serves only this attempt.
    const std::shared_ptr<CopyAhead::tPreparedCopy> prepared = std::move(J.Prepared);
    CopyAhead::tPreparedCopy& p = *prepared;
    RecheckDestinationExists();
    const bool zipped = (R.CompressIndividually && J.LeftToRight) || Zipped;
    unsigned mode = SourceMode;
    if (J.SourceOnCdRom) mode |= 0200;
    if (p.DestFd < 0 || zipped || R.DontMirrorTimestamps || SourceStatSize != p.SourceInfo.size || p.Mode != mode)
        return false;
    Size = SourceStatSize;
    UnnamedMode = CreatedMode = std::int32_t(mode);
    Dst->Close();
    Dst->Handle = std::exchange(p.DestFd, -1);
    Closer = p.Pool;
    Dst->Position = -1;
    Dst->FileName.clear();
    TempDest.clear();
    NewVersion = Unnamed = true;
    if (J.TransferredSize == -1) J.TransferredSize = Size;
    // The progress a copy in one go shows.
    if (!R.OnTransferProgress(Size, 0, true) || (Size > 0 && !R.OnTransferProgress(Size, Size, false))) {
        discardNewVersion();
        J.FailureSide = 0;
        return false;
    }
    ModeApplied = true;
    return finishWholeCopy(mode, true, &p.DestInfo, p.SourceAfterCopy ? &*p.SourceAfterCopy : nullptr);
}

bool TDCopy::copyLoop() {
    PU::TPartialUpdateLogic& pu = R.PartialUpdate;
    R.SetCheckpoint("DCopy9a");
    if (R.CopyBuffer.empty()) R.AllocateCopyBuffer(R.GetCopyBufferSize());
    const auto limitedBlock = [this]() {
        std::int32_t block = std::int32_t(std::min<std::size_t>(R.CopyBuffer.size(), 0x40000000));
        R.CopyProgressState.SpeedLimitActive = R.SpeedLimitEnabled();
        if (R.CopyProgressState.SpeedLimitActive && double(block) > 1048576.0 * R.SpeedLimit)
            block = std::max<std::int32_t>(1024, std::int32_t(1048576.0 * R.SpeedLimit));
        return block;
    };
    Block = limitedBlock();
    // A large source not in memory is read at the disk's pace only with a
    // wide read-ahead; small ones fit the first read-ahead window anyway.
    if (Size >= HoleCheckMinimum && Src->Handle >= 0) platform::adviseSequentialRead(Src->Handle);

restart:
    AheadLength = 0;
    R.SetCheckpoint("DCopy9b");
    PU::StartPartialFile(pu, Block, J.DestSize, Size);
    R.SetCheckpoint("DCopy9c");
    CountRead = CountWritten = 0;
    Position = 0;
    SeekBeforeWrite = false;
    VerifiedSize = -1;
    PendingRead = 0;
    HoleAtEnd = false;
    R.SetCheckpoint("DCopy9d");
    if (std::size_t(Block) > R.CopyBuffer.size()) R.AllocateCopyBuffer(Block);
    char* buffer = R.CopyBuffer.data();

    R.SetCheckpoint("DCopy9e");
    if (!Append && !pu.ChangedSlicesOnly) {
        // The first block is read before anything happens to the destination.
        const std::int32_t n = R.ReadWithRetry(*Src, buffer, {}, false, std::int32_t(std::min<std::int64_t>(Block, Size)), 0, ExclusiveOpen);
        if (n < 0) {
            handleFirstReadError();
            return false;
        }
        PendingRead = n;
    }

    R.SetCheckpoint("DCopy9f");
    R.SetCheckpoint("DCopy10");
    R.SetCheckpoint("DCop10a");
    if (pu.CompareWithOld) {
        const auto s = Dst->GetStatAt(heldNameInDestFolder(Dst->FileName), false);
        setDestAttributes(*Dst->StatWithoutProtection(*s));
    }
    R.SetCheckpoint("DCop10b");
    // Written where it stands: an edit made since the listing would be
    // written over at once.
    if (writesInPlace() && !destinationAsListed()) {
        Src->Close();
        return false;
    }
    if (!createDestination()) return false;

    R.SetCheckpoint("DCop10d");
    if (Append) {
        Position = Dst->GetSize();
        bool ok = Position >= 0 && Dst->Seek(Position) && Src->Seek(Position);
        if (ok) {
            PendingRead = R.ReadWithRetry(*Src, buffer, {}, true, Block, Position, ExclusiveOpen);
            ok = PendingRead > 0;
        }
        if (!ok) {
            const std::uint32_t err = Src->LastError != 0 ? Src->LastError : platform::lastError();
            Src->Close();
            Dst->Close();
            if (R.RunLogOn)
                R.WriteLog("Fehler beim Anhängen von Datei " + dst() +
                           "\r\n  -  Letzte Meldung: " + errorText(err));
            // Nothing was appended: the destination stays as it was, and the
            // file counts as failed.
            Result =
                err != 0 && err != platform::ERROR_HANDLE_EOF ? std::int32_t(err) : CopyResult::ReadFault;
            J.FailureSide = 1;
            return false;
        }
    }

    R.SetCheckpoint("DCop10c");
    R.StartFileProgress(true, Size > Block, Size, Position);
    R.SetCheckpoint("DCopy11");

    for (;;) {
        bool lastWhole = true;
        while (PendingRead > 0 || (Position < Size && lastWhole)) {
            R.PumpMessages();
            CountRead = 0;
            if (R.IsAborted()) {
                if (R.RunLogOn)
                    R.WriteLogText(tSyncProfileRun::TimeOfDay() + ": Benutzerabbruch bei Datei " + dst() +
                                   "\r\n  -  Letzte Meldung: " + errorText(platform::lastError()) + "\r\n");
                handleIncompleteDestination();
                cleanUp(true);
                Result = CopyResult::Aborted;
                return false;
            }
            if (R.RunLogOn && R.RunLogTimeStamps && R.Now() - LastLongLogTime > 1800.0) {
                R.WriteLogText(tSyncProfileRun::TimeOfDay() + ": KOPIERE " +
                               (J.LeftToRight ? "L->R" : "L<-R") + "  (bei Position " +
                               SyncFileStuff::FormatSize(false, Position).trimmed().toUtf8() + ") " +
                               Loggable::PathA(SyncFileStuff::NormalizeAnyPath(J.SourcePath)) + "\r\n" +
                               tSyncProfileRun::TimeOfDay() + "-");
                LastLongLogTime = R.Now();
            }
            R.ShowFileBytes(Position, Size, false);
            R.OnCopyProgress(Position, Size, 0);
            if (!pu.Active) {
                Block = limitedBlock();
                if (std::size_t(Block) > R.CopyBuffer.size()) R.AllocateCopyBuffer(Block);
                buffer = R.CopyBuffer.data();
            }

            bool written = false, digestReady = false;
            if (PendingRead > 0) {
                CountRead = PendingRead;
                PendingRead = 0;
            } else if (pu.ChangedSlicesOnly && Position < J.DestSize) {
                std::int64_t length = 0;
                PU::SliceNeedsWrite(pu, length, Position, Size, J.DestSize, Block);
                // The slice passes UpdateSliceDigest below like any other,
                // which moves on to the next.
                if (!pu.NeedsWrite) pu.CurrentSlice = std::int32_t(Position / PU::SliceSize);
                if (pu.NeedsWrite) {
                    CountRead = R.ReadWithRetry(*Dst, buffer, [this] { return openDestinationInPlace(); }, true, Block, Position, false);
                    if (CountRead == 0) J.DestSize = Position;
                } else {
                    CountRead = std::int32_t(std::min<std::int64_t>(J.DestSize - Position, Block));
                }
                SeekBeforeWrite = true;
            } else if (pu.Active && !pu.DigestsKnown && !pu.ChangedSlicesOnly &&
                       !R.CopyProgressState.SpeedLimitActive) {
                CountRead = readAheadSlice(buffer);
                digestReady = CountRead > 0;
            } else if (KernelCopy && !pu.Active) {
                // The kernel moves the bytes; holes of a sparse source stay
                // holes.
                std::int64_t data = Position, dataEnd = Size;
                if (Size >= HoleCheckMinimum) {
                    data = platform::nextDataOffset(Src->Handle, Position, Size);
                    if (data == Position) dataEnd = platform::nextHoleOffset(Src->Handle, Position, Size);
                    Src->Position = -1;
                }
                if (data > Position) {
                    CountRead = CountWritten =
                        std::int32_t(std::min<std::int64_t>(data - Position, MaxHoleStep));
                    HoleAtEnd = true;
                    SeekBeforeWrite = true;
                    written = true;
                } else {
                    const std::int64_t n =
                        platform::copyRange(Src->Handle, Position, Dst->Handle, Position,
                                            std::min<std::int64_t>(Block, dataEnd - Position));
                    if (n > 0) {
                        CountRead = CountWritten = std::int32_t(n);
                        HoleAtEnd = false;
                        SeekBeforeWrite = true;
                        written = true;
                    } else {
                        // Any trouble sends the rest through the buffer, which
                        // tells a read failure from a write failure.
                        KernelCopy = false;
                        SeekBeforeWrite = true;
                        Src->Position = -1;
                    }
                }
            }
            if (CountRead == 0 && !digestReady)
                CountRead = R.ReadWithRetry(*Src, buffer, {}, false,
                                            std::int32_t(std::min<std::int64_t>(Block, Size - Position)),
                                            Position, ExclusiveOpen);

            R.ShowFileBytes(Position + CountRead / 2, Size, false);
            if (CountRead <= 0) {
                handleLoopReadError();
                return false;
            }

            if (!written) {
                PU::UpdateSliceDigest(pu, buffer, Position, CountRead, J.DestSize, digestReady);
                if (!pu.SliceDiffers) {
                    SeekBeforeWrite = true;
                    CountWritten = CountRead;
                    PU::AddSavedBytes(pu, CountRead);
                    Position += CountRead;
                    R.ShowFileBytes(Position, Size, false);
                    continue;
                }
                if (pu.ChangedSlicesOnly && Position < J.DestSize) {
                    CountRead =
                        R.ReadWithRetry(*Src, buffer, {}, true, CountRead, Position, ExclusiveOpen);
                    if (CountRead <= 0) {
                        handleLoopReadError();
                        return false;
                    }
                }
                if (SeekBeforeWrite && !Dst->Seek(Position))
                    CountWritten = 0;
                else
                    CountWritten = Dst->Write(buffer, CountRead);
                if (CountWritten != CountRead) {
                    lastWhole = false;
                    const AfterWriteError next = handleWriteError();
                    if (next == AfterWriteError::End) return false;
                    if (next == AfterWriteError::Restart) goto restart;
                    lastWhole = true;
                    AheadLength = 0;
                    continue;
                }
                HoleAtEnd = false;
            }
            if (pu.Active && CountWritten > 0) PU::MarkSliceWritten(pu, CountWritten, Position);
            R.ConsecutiveFailures = 0;
            Position += CountRead;
            R.ShowFileBytes(Position, Size, false);
        }

        if (SyncProfilePrep::LogTiming)
            R.WriteLogText(tSyncProfileRun::TimeWithMs() + ": Copying Loop Done\r\n");
        if (!sourceUnchangedSinceOpened()) {
            // An unnamed or temporary new version goes; one written in
            // place keeps the time of writing, never the source's.
            if (NewVersion)
                discardNewVersion();
            else
                Dst->Close();
            return false;
        }
        bool ok = true;
        // A shorter new version of a file updated in place, or a copy whose
        // source ends in a hole: the file ends at the source's size.
        if (Position == Size && (pu.CompareWithOld || HoleAtEnd)) ok = Dst->Seek(Size) && Dst->Truncate();
        if (ok) {
            try {
                ok = SetDestTimes(true);
            } catch (...) {
                ok = false;
            }
        }
        if (ok || CountRead <= 0) return true;
        // The last block counts as not written.
        CountWritten = 0;
        Position -= CountRead;
        const AfterWriteError next = handleWriteError();
        if (next == AfterWriteError::End) return false;
        if (next == AfterWriteError::Restart) goto restart;
    }
}

namespace {

// Slices read ahead at a time (6.4 MB) and the threads digesting them.
constexpr std::int64_t AheadSlices = 32;
constexpr unsigned DigestThreads = 4;

} // namespace

void TDCopy::digestSlices(const char* Data, std::int64_t Length, std::uint8_t* Digests) {
    const std::int64_t slices = (Length + PU::SliceSize - 1) / PU::SliceSize;
    std::atomic<std::int64_t> next{0};
    const auto work = [&]() {
        for (std::int64_t s = next++; s < slices; s = next++)
            KrMD5Utils::MD5OfBlock(Data + s * PU::SliceSize,
                                   std::size_t(std::min(PU::SliceSize, Length - s * PU::SliceSize)),
                                   Digests + s * KrMD5Utils::DigestLength);
    };
    const unsigned helpers =
        unsigned(std::min<std::int64_t>(slices,
                                        std::clamp(std::thread::hardware_concurrency(), 1u, DigestThreads))) -
        1;
    std::vector<std::thread> threads;
    try {
        for (unsigned t = 0; t < helpers; ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: the rest is digested here.
    }
    work();
    for (auto& t : threads)
        t.join();
}

std::int32_t TDCopy::readAheadSlice(char* Buffer) {
    PU::TPartialUpdateLogic& pu = R.PartialUpdate;
    const std::int64_t want = std::min<std::int64_t>(Block, Size - Position);
    if (want <= 0 || Block != PU::SliceSize || Position % PU::SliceSize != 0) return 0;
    if (Position < AheadStart || Position + want > AheadStart + AheadLength) {
        AheadLength = 0;
        const std::int64_t bytes = std::min<std::int64_t>(AheadSlices * PU::SliceSize, Size - Position);
        if (Ahead.size() < std::size_t(bytes)) Ahead.resize(std::size_t(bytes));
        const std::int32_t n =
            R.ReadWithRetry(*Src, Ahead.data(), {}, false, std::int32_t(bytes), Position, ExclusiveOpen);
        if (n < 0) return -1;
        // A short read counts in whole slices only.
        const std::int64_t whole = n == bytes ? n : n - n % PU::SliceSize;
        const std::int64_t first = Position / PU::SliceSize;
        const std::int64_t slices = (whole + PU::SliceSize - 1) / PU::SliceSize;
        if (whole < want || pu.CurrentDigests.size() < (first + slices) * KrMD5Utils::DigestLength) return 0;
        digestSlices(Ahead.data(), whole,
                     reinterpret_cast<std::uint8_t*>(pu.CurrentDigests.data()) +
                         first * KrMD5Utils::DigestLength);
        AheadStart = Position;
        AheadLength = whole;
    }
    std::memcpy(Buffer, Ahead.data() + (Position - AheadStart), std::size_t(want));
    return std::int32_t(want);
}

bool TDCopy::createDestination() {
    for (;;) {
        if (CreateOrAppendDest()) return true;
        const std::uint32_t err = Dst->LastError;
        if (err == platform::ERROR_WRITE_PROTECT) {
            AbortChoice = false;
            R.OnStopped();
            if (!R.IsUnattendedRun() &&
                Krutils::AskQuestion("Das Medium ist schreibgeschützt. Bitte lösen Sie den Schreibschutz. "
                                     "Erneut versuchen?",
                                     true, true, 0))
                continue;
            const bool cancelled = Krutils::LastAnswerWasCancel && !R.IsUnattendedRun();
            Src->Close();
            Result = std::int32_t(err);
            J.FailureSide = 2;
            cleanUp(true);
            if (R.RunLogOn)
                R.WriteLog("Schreibschutzfehler, Datei " + dst() +
                           "\r\n  -  Letzte Meldung: " + errorText(err));
            if (cancelled) {
                R.RequestAbort();
                R.AbortFlag = -1;
            }
            return false;
        }

        // The creation loop: the folder is made, then the file again.
        bool folderOk = false, createdNow = false;
        std::uint32_t folderError = 0;
        for (;;) {
            std::int32_t created = 0;
            folderOk = R.SyncMakeSurePathExists(J.DestFolder, created, J.DestBase);
            if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
            createdNow = created > 0;
            if (folderOk) break;
            folderError = SyncFileStuff::LastFolderError();
            if (R.IsUnattendedRun() || R.DatabasePlacement == 2) break;
            const std::int32_t choice = Choice::ChoiceForm()->Choose(
                J.DestFolder + QStringLiteral("\r\n") + QString::fromUtf8(errorText(folderError)) +
                    QStringLiteral(
                        " Fehler beim Erstellen des Ordners. Das Laufwerk ist voll oder gesperrt."),
                diskChoices(), 0);
            if (choice == 0) {
                AbortChoice = true;
                break;
            }
            if (choice == 3) break;
            if (choice == 2) {
                Krutils::ShowWarning("Bitte legen Sie jetzt die neue Disk ein.");
                R.DiskExchanged = true;
            }
        }
        if (folderOk && createdNow && CreateOrAppendDest()) return true;

        const std::uint32_t code = folderOk ? Dst->LastError : folderError;
        Result = std::int32_t(code != 0 ? code : std::uint32_t(CopyResult::WriteFault));
        J.FailureSide = 2;
        Src->Close();
        if (R.RunLogOn)
            R.WriteLog("Fehler beim Erstellen: " + dst() + "\r\n  -  Letzte Meldung: " + errorText(code));
        cleanUp(false);
        J.CreationFailed = true;
        ++R.ConsecutiveFailures;
        if (AbortChoice) {
            R.RequestAbort();
            R.AbortFlag = -1;
        } else if (R.IsUnattendedRun() && R.ConsecutiveFailures > R.CreateErrorLimit()) {
            R.RequestAbort();
            R.StopRun = true;
        }
        if (!folderOk)
            R.ZipTransferErrorText =
                "Fehler beim Erstellen des Ordners. Das Laufwerk ist voll oder gesperrt.";
        return false;
    }
}

TDCopy::AfterWriteError TDCopy::handleWriteError() {
    PU::TPartialUpdateLogic& pu = R.PartialUpdate;
    for (;;) {
        std::uint32_t code = Dst->LastError != 0 ? Dst->LastError : platform::lastError();
        Result = std::int32_t(code);
        if (FirstWriteFailure < 0) FirstWriteFailure = R.Now();
        const QByteArray text = errorText(code);
        if (R.RunLogOn)
            R.WriteLogText(tSyncProfileRun::TimeOfDay() + ": Schreibfehler bei " + dst() + "\r\n" + text +
                           "\r\n");
        R.OnStopped();
        // An unnamed new version lives only while it is open.
        if (!Unnamed) Dst->Close();
        Standard::IOResultCached();
        enum { Skip, Retry, NewDisk } choice = Skip;

        if (R.DatabasePlacement != 2) {
            // A full disk does not empty itself: it is never waited for.
            const bool full = code == platform::ERROR_HANDLE_DISK_FULL || code == platform::ERROR_DISK_FULL;
            if (R.TolerateDisconnections && !full &&
                double(R.WaitMinutes) * 60.0 >= R.Now() - FirstWriteFailure) {
                R.ShowProgressText(
                    QStringLiteral("NEUVERSUCH (") + QString::fromUtf8(text) + QLatin1Char(')'), false);
                if (R.WaitRetryPause()) choice = Retry;
            } else if (!R.IsUnattendedRun() && !R.IsAborted()) {
                const std::int32_t answer = Choice::ChoiceForm()->Choose(
                    J.DestPath + QStringLiteral("\r\n") + QString::fromUtf8(text) +
                        QStringLiteral(" Schreibfehler (vermutlich ist das Ziellaufwerk voll)."),
                    diskChoices(), 0);
                if (answer == 1) choice = Retry;
                if (answer == 2) choice = NewDisk;
                if (answer == 0) AbortChoice = true;
            }
        }

        if (choice == NewDisk) {
            if (NewVersion)
                discardNewVersion();
            else
                deleteDestination();
            Krutils::ShowWarning("Bitte legen Sie jetzt die neue Disk ein.");
            R.DiskExchanged = true;
            std::int32_t created = 0;
            R.SyncMakeSurePathExists(J.DestFolder, created, J.DestBase);
            Src->Seek(0);
            Append = false;
            pu.Active = false;
            pu.CompareWithOld = false;
            return AfterWriteError::Restart;
        }

        if (choice == Retry) {
            const bool reopened = Unnamed ? Dst->IsOpen() : openDestinationInPlace();
            if (reopened) {
                R.ShowProgressText(QStringLiteral("Resume-Point wird berechnet"), false);
                std::int64_t at = Position;
                if (R.VerifySlices(*Src, *Dst, Block, at)) {
                    CountRead = CountWritten = 0;
                    pu.CurrentSlice = Block > 0 ? std::int32_t(at / Block) : 0;
                    Position = at;
                    PendingRead = 0;
                    SeekBeforeWrite = true;
                    Src->Position = -1;
                    if (R.RunLogOn)
                        R.WriteLogText("Neuanfang bei " +
                                       SyncFileStuff::FormatSize(false, at).trimmed().toUtf8() + "\r\n" +
                                       tSyncProfileRun::TimeOfDay() + "-");
                    R.ShowCopying(J.Name);
                    return AfterWriteError::Continue;
                }
                continue;
            }
            const bool folderThere = R.LocalFolderThere(J.DestBase, J.DestFolder);
            if (!folderThere) continue;
            // A file that vanished from a folder that is there: skipped.
        }

        // Skip.
        if (Result == 0)
            Result =
                std::int32_t(Dst->LastError != 0 ? Dst->LastError : std::uint32_t(CopyResult::WriteFault));
        if (NewVersion)
            discardNewVersion();
        else if (!(R.PartialUpdating && R.UseRemoteMd5Service))
            deleteDestination();
        J.FailureSide = 2;
        cleanUp(true);
        R.ShowNetworkErrorHint(std::uint32_t(Result));
        if (R.RunLogOn)
            R.WriteLogText("Schreibfehler bei " + dst() + "\r\n" + text +
                           " - diese Datei wird übersprungen\r\n");
        ++R.ConsecutiveFailures;
        if (AbortChoice || (R.IsUnattendedRun() && R.ConsecutiveFailures > R.CreateErrorLimit())) {
            R.RequestAbort();
            if (AbortChoice)
                R.AbortFlag = -1;
            else
                R.StopRun = true;
            R.ZipTransferErrorText = "ABGEBROCHEN WEGEN SCHREIBPROBLEMEN (Platte voll?)";
        } else {
            R.ZipTransferErrorText = "Schreibprobleme (voll?)";
        }
        return AfterWriteError::End;
    }
}

bool TDCopy::sizeCheckedOut() {
    platform::FileInfo info;
    // The size seen when the times were checked on the open file serves.
    const bool sizeOk = VerifiedSize >= 0 ? VerifiedSize == Size
                                          : (Dst && Dst->IsOpen() ? platform::statFd(Dst->Handle, info)
                                                                  : platform::statAt(heldNameInDestFolder(TempDest), info)) &&
                                                info.size == Size;
    const PU::TPartialUpdateLogic& pu = R.PartialUpdate;
    const bool digestsOk = !pu.Active || pu.CurrentSlice == pu.SliceCount;
    if (sizeOk && digestsOk) return true;
    if (R.RunLogOn) R.WriteLog("Die Kopie ist unvollständig und ersetzt das Ziel nicht: " + dst());
    Result = CopyResult::WriteFault;
    J.FailureSide = 2;
    return false;
}

bool TDCopy::finishCopy() {
    if ((NewVersion && (!sizeCheckedOut() || !finishTemporaryDestination())) ||
        (SecurityRefused != 0 && !securityRefused())) {
        cleanUp(false);
        return false;
    }
    // The service's answer served its file.
    if (!R.AnswerFileName.isEmpty()) R.RemoveAnswerFile(R.AnswerFileName);
    R.AnswerFileName.clear();
    cleanUp(false);
    Result = 0;
    R.SetCheckpoint("DCopyEND");
    return true;
}

bool TDCopy::finishTemporaryDestination() {
    if (!NewVersion) return true;
    // Where the list saw no file, one made meanwhile is someone's: the
    // commit never replaces it.
    const bool keepExisting = ListedDestKnown && !ListedDestExists && J.DestPath == ListedDestPath;
    CommitKeepsExisting = keepExisting;
    const std::int32_t prepared = HandleDestFile(nullptr, false);
    CommitKeepsExisting = false;
    if (prepared != 0) {
        Result = prepared;
        J.FailureSide = 2;
        return false;
    }
    const platform::HeldName dest = heldDestName();
    // The working copy is renamed over the destination within the folder
    // held for both; a temporary file has the name that goes with the
    // destination's.
    const QString temp = TempDest.isEmpty() || !dest.isValid() ? TempDest
                         : workingCopyInUse() ? TempDest.mid(TempDest.lastIndexOf(QLatin1Char('/')) + 1)
                                              : CopyTemporary::NameFor(dest.name);
    // The file the commit replaces is let go of beside the loop.
    const int replaced =
        J.DestExists && !keepExisting && dest.isValid() ? HoldWhileNameGoes(R.Phase.get(), dest) : -1;
    const bool committed =
        dest.isValid() && CopyTemporary::CommitAt(Dst->IsOpen() ? Dst->Handle : -1, temp, dest, !keepExisting);
    LetGoLater(R.Phase.get(), replaced);
    if (!committed) {
        if (dest.isValid() && keepExisting && platform::lastError() == platform::ERROR_ALREADY_EXISTS) {
            destinationChanged();
            return false;
        }
        const std::uint32_t code = platform::lastError();
        Result = std::int32_t(code != 0 ? code : std::uint32_t(CopyResult::NoWindowsCode));
        J.FailureSide = 2;
        return false;
    }
    closeHandle(Dst.get());
    TempDest.clear();
    NewVersion = Unnamed = false;
    Dst->FileName = J.DestPath;
    if (SecurityPending && !writeSecurity(J.DestPath)) return securityRefused();
    return true;
}

bool TDCopy::securityRefused() {
    // The data has its place, but its owner and rights could not be given
    // to it: the file counts as failed, and the next run tries again.
    Result = std::int32_t(SecurityRefused);
    J.FailureSide = 2;
    return false;
}

void TDCopy::handleFirstReadError() {
    std::uint32_t code = platform::lastError();
    if (code == 0) code = CopyResult::NoWindowsCode;
    Result = std::int32_t(code);
    const std::uint32_t fileError = Src->LastError;
    Src->Close();
    if (R.RunLogOn) {
        if (R.LockedFilesFirstPass && isAccessOrSharingError(code))
            R.WriteLog(src() + " Kopieren wird erneut versucht nach Erstellen des Volume Snapshots");
        else
            R.WriteLog("Lesefehler : " + QByteArray::number(code) + "/" + QByteArray::number(fileError) +
                       " = " + errorText(fileError != 0 ? fileError : code) +
                       "\r\nDateipfad         : " + src());
    }
    J.FailureSide = 1;
}

void TDCopy::handleLoopReadError() {
    const std::uint32_t err = Src->LastError;
    Result = err != 0 ? std::int32_t(err) : CopyResult::ReadFault;
    if (R.LockedFilesFirstPass && isAccessOrSharingError(err)) {
        if (R.RunLogOn)
            R.WriteLog(src() + " Kopieren wird erneut versucht nach Erstellen des Volume Snapshots");
    } else {
        R.OnStopped();
        const QByteArray text = errorText(std::uint32_t(Result));
        if (!R.IsUnattendedRun()) Krutils::ShowWarning("Lesefehler - " + text);
        if (R.RunLogOn)
            R.WriteLogText(tSyncProfileRun::TimeOfDay() + " - Lesefehler bei Position " +
                           QByteArray::number(Position) + ": " + dst() + "\r\n" + text + "\r\n");
    }
    handleIncompleteDestination();
    cleanUp(false);
    J.FailureSide = 1;
}

void TDCopy::handleIncompleteDestination() {
    if (!Dst) return;
    if (NewVersion) {
        // The destination itself is untouched when the working copy goes.
        const bool working = workingCopyInUse();
        discardNewVersion();
        if (R.RunLogOn && !working) R.WriteLog("Unvollständige Datei vom Ziellaufwerk gelöscht");
        return;
    }
    const bool workingCopy =
        !R.PartialUpdate.WorkingCopyName.isEmpty() && Dst->FileName == R.PartialUpdate.WorkingCopyName;
    if (R.PartialUpdating && R.UseRemoteMd5Service && TempDest.isEmpty() && !workingCopy) {
        // Updated in place with the service's digests: kept for the next run.
        const std::int64_t size = Dst->IsOpen() ? Dst->GetSize() : -1;
        Dst->Close();
        if (R.RunLogOn)
            R.WriteLog("Unvollständige Datei bleibt am Ziel erhalten, Größe: " + QByteArray::number(size) +
                       " Bytes");
        return;
    }
    Dst->Close();
    deleteDestination();
    if (!workingCopy && R.RunLogOn) R.WriteLog("Unvollständige Datei vom Ziellaufwerk gelöscht");
}
