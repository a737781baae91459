// The steps on the destination file around the transfer of the bytes:
// preparing an existing destination (versions, a protected file,
// recycling), free names for conflict copies, creating or opening the
// destination, and applying the source's times, permissions and security to
// the new file.
#include "base/KrFileSecurity.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/RunTexts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffHelpers.h"

#include <utility>

using RunTexts::errorText;

namespace {

// A file (or anything but a folder) at the held name; the name is looked at
// itself, unless the profile follows links on purpose. A folder that is
// missing or reached through a link holds none.
bool fileAt(const platform::HeldName& Name, bool FollowLinks) {
    platform::FileInfo info;
    if (!Name.isValid()) return false;
    const bool found = FollowLinks ? platform::statTargetAt(Name, info) : platform::statAt(Name, info);
    return found && !info.isDirectory();
}

void timing(tSyncProfileRun& R, const char* Step) {
    if (SyncProfilePrep::LogTiming) R.WriteLogText(tSyncProfileRun::TimeWithMs() + ": " + Step + "\r\n");
}

// Folder, name without extension, extension (from the last "." of the name;
// a name whose only dot leads it has none).
void splitPath(const QString& Path, QString& Folder, QString& Name, QString& Ext) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    Folder = Path.left(slash < 0 ? 0 : slash);
    const QString name = Path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        Name = name.left(dot);
        Ext = name.mid(dot);
    } else {
        Name = name;
        Ext.clear();
    }
}

bool asciiDigit(QChar C) {
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

} // namespace

void tSyncProfileRun::StripConflictNumber(QString& Name) {
    const qsizetype n = Name.size();
    if (n >= 2 && Name.at(n - 2) == QLatin1Char('-') && asciiDigit(Name.at(n - 1)))
        Name.chop(2);
    else if (n >= 4 && Name.at(n - 3) == QLatin1Char('-') && asciiDigit(Name.at(n - 2)) &&
             asciiDigit(Name.at(n - 1)))
        Name.chop(3);
}

// ---- Before the destination is replaced ----

std::int32_t TDCopy::HandleDestFile(WinFile64::tWinFile64* Dest, bool WithoutZipCheck) {
    // Nothing is replaced, kept as a version or deleted below a link that
    // took the place of a destination folder.
    if (!DestRemote && !heldDestName().isValid() && platform::lastError() != platform::ERROR_PATH_NOT_FOUND) {
        J.FailureSide = 2;
        return std::int32_t(platform::lastError());
    }
    if (R.MoveFilesMode == 3) {
        // The arriving file never replaces an existing one.
        if (R.UseFreeNumberedName(J)) return 0;
        if (fileAt(heldDestName(), R.FollowJunctionPoints)) {
            J.FailureSide = 2;
            return CopyResult::TargetExists;
        }
        return 0;
    }
    J.DestPathText.clear();
    if (!WithoutZipCheck && !destinationAsListed()) return Result;
    RecheckDestinationExists();
    std::int32_t result = 0;
    timing(R, "Handle Dest File: MultipleVersions/SyncFileExists");
    if (R.KeepMultipleVersions) {
        if (J.DestExists) {
            timing(R, "Handle Dest File: calling HandleMultipleVersions");
            const bool encoded =
                J.LeftToRight && !DestRemote &&
                (R.StoreTimestampsInNameRight || R.CompressIndividually || R.EncryptionMethod > 0);
            TSideCounters counters;
            counters.Renamed = J.RenamedDestCounter;
            counters.CreatedFolders = J.CreatedFoldersDestCounter;
            result = R.HandleMultipleVersions(J.DestPath, J.DestBase, encoded, J.DestTime,
                                              destSide() == sdRight, counters);
            if (result != 0) J.FailureSide = 2;
            timing(R, "Handle Dest File: HandleMultipleVersions done ");
        } else {
            timing(R, "Handle Dest File: dest does not exist");
        }
    } else if (J.DestExists) {
        timing(R, "Handle Dest File: SyncFileExists");
        // An open destination tells its own attributes; a closed one is
        // looked at through the folder the run holds, its name not followed.
        // Unknown (0) when it cannot be looked at.
        std::uint32_t attributes = 0;
        platform::FileInfo info;
        if (Dest && Dest->IsOpen()) {
            const QString& name = Dest->FileName;
            if (platform::statFd(Dest->Handle, info,
                                 platform::encodeFileName(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1))))
                attributes = info.attributes;
        } else if (platform::statAt(heldNameInDestFolder(Dest ? Dest->FileName : J.DestPath), info) &&
                   !info.isSpecial()) {
            attributes = info.attributes;
        }
        constexpr std::uint32_t protection = platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                                             platform::FILE_ATTRIBUTE_SYSTEM;
        if ((attributes & protection) != 0 && !R.StoreTimestampsInNameRight) {
            if (!J.Companion) {
                const std::int32_t answer = R.ConfirmOverwriteOrDelete(
                    0, J.SourcePath, J.DestPath, true, J.SourceSize, J.DestSize, J.SourceTime, J.DestTime);
                if (answer != 0) {
                    J.FailureSide = 2;
                    return answer;
                }
            }
            // A file replaced by a rename needs no write permission; only
            // one written where it stands does.
            // Lifted through the folder the run holds, never through a link.
            if (writesInPlace()) {
                const platform::HeldName held = heldDestName();
                if (held.isValid()) platform::setAttributesAt(held, attributes & ~protection);
            }
        }
        TDeleteOptions o;
        const TSideCounters none;
        if (R.RecycleOverwritten) {
            o.RecycleBin = true;
            R.DeleteSideFile(J.DestPath, J.DestBase, destSide() == sdRight, J.DestTime, o, none);
        } else if ((!SourceRemote && Krutils::IsRemoteURL(J.SourceBase)) ||
                   (J.Flags & EntryFlags::ShortNameAlias)) {
            // A download replaces the destination by a rename once it is
            // complete: the former file stays until then.
            R.DeleteSideFile(J.DestPath, QString(), destSide() == sdRight, J.DestTime, o, none);
        }
    } else {
        timing(R, "Handle Dest File: SyncFileExists: no");
    }
    if (result == 0 && IndividuallyCompressed && !WithoutZipCheck && J.DestPath.size() > 4 &&
        J.DestPath.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive))
        result = HandleDestFileWithoutZipSuffix();
    return result;
}

std::int32_t TDCopy::HandleDestFileWithoutZipSuffix() {
    const QString kept = J.DestPath;
    const bool keptExists = J.DestExists;
    J.DestPath.chop(4);
    J.DestExists = fileAt(heldNameInDestFolder(J.DestPath), R.FollowJunctionPoints);
    std::int32_t result;
    try {
        WinFile64::tWinFile64 own;
        own.FileName = J.DestPath;
        result = HandleDestFile(&own, true);
    } catch (...) {
        result = platform::ERROR_ACCESS_DENIED;
    }
    J.DestPath = kept;
    J.DestExists = keptExists;
    return result;
}

void TDCopy::NoteListedDestination() {
    // Only a destination under the very name the file list saw: names
    // stamped or suffixed on the way are another file's.
    ListedDestKnown =
        !J.Companion && !DestRemote && !J.JoinedDestPath.isEmpty() && J.DestPath == J.JoinedDestPath;
    ListedDestPath = J.DestPath;
    ListedDestExists = J.DestExists;
    ListedDestSize = J.DestSize;
    ListedDestTime = J.DestTime;
}

void TDCopy::RecheckDestinationExists() {
    if (R.CheckExistenceDuringCopying) J.DestExists = R.SideFileExists(J.DestBase, J.DestPath, destSide() == sdLeft);
}

// ---- Conflict copies ----

bool TDCopy::MakDstCN() {
    R.SetCheckpoint("MakDstCN");
    if (SourceRemote)
        throw ERunException(QStringLiteral("Renaming conflicting files not supported for FTP."));
    splitPath(J.SourcePath, SourceFolderPart, SourceNamePart, SourceExt);
    splitPath(J.DestPath, DestFolderPart, DestNamePart, DestExt);
    tSyncProfileRun::StripConflictNumber(SourceNamePart);
    tSyncProfileRun::StripConflictNumber(DestNamePart);
    const bool destLeft = destSide() == sdLeft;
    QString source, dest;
    for (std::int32_t n = 1;; ++n) {
        if (n > 1000000) {
            platform::setLastError(platform::ERROR_FILE_EXISTS);
            return false;
        }
        dest = ConflictDestName(n);
        source = ConflictSourceName(n);
        if (!R.SideFileExists(J.DestBase, dest, destLeft) && !R.SideFileExists(J.SourceBase, source, !destLeft))
            break;
    }
    // Renamed in its folder held from the base, never through a link that
    // took the folder's place.
    platform::PinnedPath folder;
    const auto inHeld = [&](const QString& Path) {
        return platform::heldChild(folder, Path.mid(SourceFolderPart.size() + 1));
    };
    if (!R.HoldFolderAt(folder, J.SourceBase, SourceFolderPart) ||
        !platform::moveFileAt(inHeld(J.SourcePath), inHeld(source), platform::MOVEFILE_COPY_ALLOWED))
        return false;
    J.RenamedSourcePath = source;
    J.SourcePath = source;
    UnreplacedSourcePath = source;
    J.DestPath = dest;
    J.DestPathText = Loggable::PathA(dest);
    return true;
}

QString TDCopy::ConflictSourceName(std::int32_t N) const {
    return Krutils::NormalizePath(SourceFolderPart + QLatin1Char('/') + SourceNamePart + QLatin1Char('-') +
                                  QString::number(N) + SourceExt);
}

QString TDCopy::ConflictDestName(std::int32_t N) const {
    return Krutils::NormalizePath(DestFolderPart + QLatin1Char('/') + DestNamePart + QLatin1Char('-') +
                                  QString::number(N) + DestExt);
}

// ---- Creating or opening the destination ----

bool TDCopy::openDestinationInPlace() {
    Dst->Close();
    platform::OpenOptions o;
    o.access = platform::Access::ReadWrite;
    o.share = platform::Share::None;
    o.disposition = platform::Disposition::OpenExisting;
    // A link put in the destination's place is never written through.
    o.noFollow = true;
    // The destination or the file beside it that takes its new version,
    // both in the destination folder the run holds.
    const platform::HeldName at = heldNameInDestFolder(Dst->FileName);
    if (!at.isValid()) {
        Dst->LastError = platform::lastError();
        return false;
    }
    const int fd = platform::openFileAt(at, o);
    if (fd < 0) {
        Dst->LastError = platform::lastError();
        return false;
    }
    Dst->Handle = fd;
    Dst->Position = 0;
    return true;
}

bool TDCopy::deleteDestination() {
    Dst->Close();
    // A server's file is its traverser's to remove; Dst names it by its URL,
    // which no local step may take for a path.
    if (DestRemote) {
        Dst->LastError = platform::ERROR_NOT_SUPPORTED;
        platform::setLastError(platform::ERROR_NOT_SUPPORTED);
        return false;
    }
    const platform::HeldName at = heldNameInDestFolder(Dst->FileName);
    return at.isValid() && platform::deleteFileAt(at);
}

QString TDCopy::heldDestPath() {
    return heldPathInDestFolder(J.DestPath);
}

QString TDCopy::heldPathInDestFolder(const QString& Path) {
    if (DestRemote || Path.isEmpty()) return Path;
    return R.HeldPathOf(J.DestBase, J.DestFolder, Path);
}

platform::HeldName TDCopy::heldDestName() {
    return heldNameInDestFolder(J.DestPath);
}

platform::HeldName TDCopy::heldNameInDestFolder(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QLatin1Char('/'));
    if (DestRemote || cut <= 0) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return platform::HeldName();
    }
    // A name that a replacement rule put in another folder of the side is
    // held from the base all the same, never reached by its path.
    const QString folder = Krutils::StripTrailingSlashW(J.DestFolder);
    const bool inDestFolder = cut == folder.size() && Path.startsWith(folder);
    return R.HeldNameOf(J.DestBase, inDestFolder ? J.DestFolder : Path.left(cut), Path);
}

bool TDCopy::setDestAttributes(const KrFile::tKrFileStat& S) {
    // A server's file takes its attributes through its traverser, never by
    // its URL taken for a local path.
    if (DestRemote) {
        Dst->LastError = platform::ERROR_NOT_SUPPORTED;
        return false;
    }
    platform::PinnedPath dest;
    if (!dest.openAt(heldNameInDestFolder(Dst->FileName)) ||
        !dest.setAttributes(static_cast<const WinFile64::tWinFile64Stat&>(S).Attributes)) {
        Dst->LastError = platform::lastError();
        return false;
    }
    return true;
}

bool TDCopy::CreateOrAppendDest() {
    timing(R, "CreateOrAppendDest");
    if (WorkingCopyFd >= 0 && workingCopyInUse()) {
        // The working copy made for this file is the new version.
        Dst->Close();
        Dst->Handle = std::exchange(WorkingCopyFd, -1);
        Dst->Position = 0;
        Dst->FileName = TempDest;
        NewVersion = true;
        Unnamed = false;
        timing(R, "CreateOrAppendDest done");
        return true;
    }
    bool ok = false;
    if (Append || R.PartialUpdate.CompareWithOld) {
        ok = openDestinationInPlace();
        if (!ok && (Dst->LastError == platform::ERROR_FILE_NOT_FOUND ||
                    Dst->LastError == platform::ERROR_PATH_NOT_FOUND)) {
            J.DestSize = 0;
            R.PartialUpdate.CompareWithOld = false;
        }
    }
    if (!ok && !(Append && Dst->IsOpen())) {
        // A new version goes to the temporary file beside the destination.
        // Reusing the old file (the program setting
        // "CreateNewByOpeningExisting") would write over it in place, which
        // a kill would leave half done.
        if (Append || R.PartialUpdate.CompareWithOld) {
            if (Dst->LastError != platform::ERROR_FILE_NOT_FOUND &&
                Dst->LastError != platform::ERROR_PATH_NOT_FOUND) {
                J.FailureSide = 2;
                timing(R, "CreateOrAppendDest done");
                return false;
            }
        }
        QString temp;
        const platform::HeldName dest = heldDestName();
        int fd = !dest.isValid() ? -1
                                 : CopyTemporary::CreateUnnamedAt(dest.folder,
                                                                  UnnamedMode >= 0 ? unsigned(UnnamedMode) : 0600);
        const bool unnamed = fd >= 0;
        CreatedMode = unnamed ? UnnamedMode : -1;
        if (fd < 0 && dest.isValid() && platform::lastError() == platform::ERROR_NOT_SUPPORTED)
            fd = CopyTemporary::CreateAt(dest, temp);
        if (fd >= 0) {
            Dst->Close();
            Dst->Handle = fd;
            Dst->Position = 0;
            // Named as the destination is: the held folder may be let go
            // before the commit, which reaches the name through it again.
            if (!temp.isEmpty()) temp = CopyTemporary::PathFor(J.DestPath);
            Dst->FileName = unnamed ? QString() : temp;
            TempDest = temp;
            NewVersion = true;
            Unnamed = unnamed;
            ok = true;
        } else {
            Dst->LastError = platform::lastError();
        }
    }
    if (!ok) J.FailureSide = 2;
    timing(R, "CreateOrAppendDest done");
    return ok;
}

// ---- Times, permissions, security ----

bool TDCopy::writeSecurity(const QString& Path) {
    SecurityPending = false;
    auto* sec = Stat ? dynamic_cast<KrFileSecurity::KrFileSecurityObject*>(Stat->Security.get()) : nullptr;
    if (!sec) return true;
    if (R.TranslatesSids())
        KrFileSecurity::TranslateSids(*sec, J.DestPath, J.LeftToRight ? R.TargetDomain : QString());
    R.SetCheckpoint("DCopy13b");
    if (R.FullSecurityProcessing() && R.CopiesAcls()) R.ApplyParentFolderSecurity(*sec, J.DestPath, false);
    R.SetCheckpoint("DCopy13c");
    std::uint32_t parts = 0;
    if (R.CopiesOwner()) parts |= KrFileSecurity::OWNER_SECURITY_INFORMATION;
    if (R.CopiesGroup()) parts |= KrFileSecurity::GROUP_SECURITY_INFORMATION;
    if (R.CopiesAcls()) parts |= KrFileSecurity::DACL_SECURITY_INFORMATION;
    // Owner and rights go to the file that was written, reached through
    // the folder the run holds: never through a link that someone put in
    // its place, or in place of one of its folders, meanwhile.
    platform::PinnedPath dest;
    bool ok = parts == 0;
    bool unreachable = false;
    const platform::HeldName held = ok ? platform::HeldName() : heldNameInDestFolder(Path);
    if (!ok && held.isValid() && dest.openAt(held)) {
        ok = KrFileSecurity::WriteSecurityFd(*sec, dest.descriptor(), parts, J.DestPath);
    } else if (!ok) {
        sec->LastError = platform::lastError();
        unreachable = !held.isValid() || SyncFileStuff::LevelRefused(sec->LastError);
    }
    if (!ok && R.RunLogOn)
        R.WriteLog("Unable to set security for : " + Loggable::PathA(J.DestPath) + ", Error Code=" +
                   QByteArray::number(sec->LastError) + ", Msg=" + errorText(sec->LastError));
    R.SetCheckpoint("DCopy13d");
    if (unreachable) {
        SecurityRefused =
            sec->LastError != 0 ? sec->LastError : std::uint32_t(platform::ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    return true;
}

bool TDCopy::ReadSourceTimes() {
    const bool withAttributes = !Stat;
    if (!Stat) Stat = std::make_unique<WinFile64::tWinFile64Stat>();
    platform::FileInfo info;
    // Read when the source was opened, a moment ago: not read again (unless
    // what was opened stands in for the source under another name, whose
    // hidden bit would not be the source's).
    bool ok = OpenedStatusKnown && Src->IsOpen() && Src->FileName == J.SourcePath;
    if (ok) info = OpenedStatus;
    OpenedStatusKnown = false;
    if (!ok) {
        const QByteArray name =
            platform::encodeFileName(J.SourcePath.mid(J.SourcePath.lastIndexOf(QLatin1Char('/')) + 1));
        for (;;) {
            ok = Src->IsOpen() && platform::statFd(Src->Handle, info, name);
            if (R.RetryAfterError(Src.get(), ok, QByteArrayLiteral("Lesefehler"), ExclusiveOpen,
                                  ok ? 0 : platform::lastError()))
                break;
        }
    }
    if (!ok) return false;
    if (!SourceAtOpenKnown && SourceNotReplaced) {
        SourceAtOpen = info;
        SourceAtOpenKnown = true;
    }
    Stat->CreationTime = info.creationTime;
    Stat->LastAccessTime = info.lastAccessTime;
    Stat->LastWriteTime = info.lastWriteTime;
    if (withAttributes) Stat->Attributes = info.attributes;
    // Set-id bits are not carried over: the copy's owner may not be the source's.
    SourceMode = info.mode & 0777;
    SourceModeKnown = true;
    SourceStatSize = info.size;
    J.SourceTime = Stat->LastWriteTime;
    return true;
}

bool TDCopy::SetDestTimes(bool AfterBlockCopy) {
    bool answer = true;
    std::uint32_t kept = 0;
    const bool replaced = !SourceNotReplaced;
    if (!Stat) Stat = std::make_unique<WinFile64::tWinFile64Stat>();
    if (((AfterBlockCopy || replaced) && !R.DontMirrorTimestamps) ||
        (R.DontMirrorTimestamps && !AfterBlockCopy)) {
        if (!Dst->IsOpen()) {
            R.SetCheckpoint("DCopy12b");
            if (!openDestinationInPlace()) {
                J.FailureSide = 2;
                return true;
            }
            R.SetCheckpoint("DCopy12c");
            ReadSourceTimes();
            R.SetCheckpoint("DCopy12d");
        }
        if (R.DontMirrorTimestamps) {
            const FileTime64 now = Krutils::LocalDateTimeToFileTime(Krutils::NowLocalDateTime());
            Stat->CreationTime = Stat->LastAccessTime = Stat->LastWriteTime = now;
        }
        if (!Dst->WriteTimes(*Stat)) {
            kept = platform::lastError();
            answer = false;
        }
    }
    const bool withAttributes = !(R.CompressIndividually && J.LeftToRight) && !Zipped;
    if (withAttributes && Dst->IsOpen() && SourceModeKnown) {
        unsigned mode = SourceMode;
        if (J.SourceOnCdRom) mode |= 0200;
        if (platform::setPermissionsFd(Dst->Handle, mode)) {
            ModeApplied = true;
        } else {
            kept = platform::lastError();
            answer = false;
        }
    }
    // A new version stays open until it has taken the destination's place
    // (an unnamed one exists only while it is open).
    if (!NewVersion) Dst->Close();
    R.SetCheckpoint("DCopy12e");

    std::unique_ptr<KrFile::tKrFileStat> attributes;
    bool setLater = false;
    if (withAttributes && !ModeApplied && Stat) {
        auto a = std::make_unique<WinFile64::tWinFile64Stat>();
        a->CreationTime = Stat->CreationTime;
        a->LastAccessTime = Stat->LastAccessTime;
        a->LastWriteTime = Stat->LastWriteTime;
        a->Attributes = J.SourceOnCdRom ? Stat->Attributes & ~std::uint32_t(platform::FILE_ATTRIBUTE_READONLY)
                                        : Stat->Attributes;
        attributes = std::move(a);
        if (Dst->StatIsProtected(*attributes)) {
            setDestAttributes(*Dst->StatWithoutProtection(*attributes));
            setLater = true;
        } else if (!setDestAttributes(*attributes)) {
            kept = Dst->LastError;
            answer = false;
        }
    }
    R.SetCheckpoint("DCopy12f");

    R.SetCheckpoint("DCopy13");
    if (R.CopiesSecurity() && R.LeftSupportsSecurity && R.RightSupportsSecurity && Stat && Stat->Security) {
        R.SetCheckpoint("DCopy13a");
        if (Unnamed)
            SecurityPending = true;
        else
            writeSecurity(Dst->FileName);
    }

    R.SetCheckpoint("DCopy14");
    if (answer) VerifyDestTimestamp(true);
    if (setLater) setDestAttributes(*attributes);
    if (!answer) platform::setLastError(kept);
    return answer;
}

void TDCopy::VerifyDestTimestamp(bool Record, const platform::FileInfo* Known) {
    R.SetCheckpoint("VerifyDestTimestamp");
    bool found = false;
    FileTime64 time = 0;
    if (!DestRemote && !R.DontMirrorTimestamps) {
        platform::FileInfo info;
        // A new version is checked on its open file (it may have no name yet).
        const bool open = Dst->IsOpen();
        if (open && Known) {
            info = *Known;
            found = true;
        } else {
            // Looked at where the run wrote it: through the held folder.
            found = open ? platform::statFd(Dst->Handle, info)
                         : platform::statAt(heldNameInDestFolder(Dst->FileName), info);
        }
        found = found && !info.isDirectory();
        if (!found) {
            if (R.RunLogOn)
                R.WriteLog("Not found for timestamp verification (" + Loggable::PathA(J.DestPath) +
                           "), error " + QByteArray::number(platform::lastError()));
        } else {
            time = info.lastWriteTime;
            if (open) {
                VerifiedSize = info.size;
                VerifiedMode = std::int32_t(info.mode & 07777);
            }
            const bool differs =
                Stat && time != Stat->LastWriteTime &&
                SyncFileStuff::CompareFileTimes(time, Stat->LastWriteTime, true) != 0 &&
                !SyncFileStuff::FileTimesMatch(time, Stat->LastWriteTime, R.IgnoreSmallTimeDifferences,
                                               R.IgnoreExactHourDifferences, R.IgnoreSeconds,
                                               R.MaxHourDifference, R.MaxSecondsDifference);
            if (differs && open) {
                if (Dst->WriteTimes(*Stat)) {
                    time = Stat->LastWriteTime;
                } else if (R.RunLogOn) {
                    const std::uint32_t code = platform::lastError();
                    R.WriteLog("Unable to set timestamp for " + Loggable::PathA(J.DestPath) +
                               ", Error Code=" + QByteArray::number(code) + ", Msg=" + errorText(code));
                }
            } else if (differs) {
                // Reached through the folder the run holds, its own name not
                // followed; setting times through the held file needs no
                // protection lifted.
                platform::PinnedPath f;
                if (f.openAt(heldNameInDestFolder(Dst->FileName))) {
                    if (!f.setTimes(Stat->LastAccessTime, Stat->LastWriteTime)) {
                        const std::uint32_t code = platform::lastError();
                        if (R.RunLogOn)
                            R.WriteLog("Unable to set timestamp for " + Loggable::PathA(Dst->FileName) +
                                       ", Error Code=" + QByteArray::number(code) +
                                       ", Msg=" + errorText(code));
                    } else {
                        time = Stat->LastWriteTime;
                    }
                } else if (R.RunLogOn) {
                    const std::uint32_t code = platform::lastError();
                    R.WriteLog("Unable to open file for setting timstamp: " + Loggable::PathA(Dst->FileName) +
                               ", Error Code=" + QByteArray::number(code) + ", Msg=" + errorText(code));
                }
            }
        }
    }
    const bool detect = J.LeftToRight ? R.DetectUnchangedRight : R.DetectUnchangedLeft;
    if (Record && R.SmartTracking && !DestRemote && detect && found) {
        (J.LeftToRight ? R.LastDestTimeLeftToRight : R.LastDestTimeRightToLeft) = time;
        if (R.RunLogOn) {
            QString text;
            Krutils::FileTimeToText(time, true, false, text);
            R.WriteLog("Destination file time is: " + text.toUtf8());
        }
    }
}

void TDCopy::CheckEffectiveDestTimestamp() {
    if (!R.SmartTracking || !J.DestTraverser) return;
    if (J.LeftToRight && R.DetectUnchangedRight)
        J.DestTraverser->GetLastDestFileTime(R.LastDestTimeLeftToRight);
    else if (!J.LeftToRight && R.DetectUnchangedLeft)
        J.DestTraverser->GetLastDestFileTime(R.LastDestTimeRightToLeft);
}
