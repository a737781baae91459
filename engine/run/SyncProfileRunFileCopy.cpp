// Copying one entry in one direction: the destination name (stamps, the
// markers of compressed and encrypted files), the move by rename within one
// file system, the copy routine, deleting the source in move mode, the log
// line of the file and its statistics, and the AppleDouble companion.
#include "base/KrAppleDouble.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"

#include <algorithm>

using RunTexts::errorText;

namespace {

QByteArray sizeText(std::int64_t Size) {
    return SyncFileStuff::FormatSizeShort(QStringLiteral(" "), Size).toUtf8();
}

// A URL (a local path starts with "/": the common case is told at once).
bool isUrl(const QString& Path) {
    return !Path.startsWith(QLatin1Char('/')) && Krutils::IsRemoteURL(Path);
}

// The destination of a listed name lies inside its base, whatever the name
// holds.
bool destinationInsideBase(const TFileCopyJob& J) {
    if (J.DestBase.isEmpty() || isUrl(J.DestPath)) return true;
    if (!J.Name.isEmpty() && Krutils::JoinChildName(QStringLiteral("x"), J.Name).isEmpty()) return false;
    // The usual case at once: below the base, no step that normalising
    // could change ("//", "/." or "/..").
    const qsizetype baseLength =
        J.DestBase.endsWith(QLatin1Char('/')) ? J.DestBase.size() - 1 : J.DestBase.size();
    if (baseLength > 0 && J.DestPath.size() > baseLength + 1 &&
        J.DestPath.startsWith(QStringView(J.DestBase).left(baseLength)) &&
        J.DestPath.at(baseLength) == QLatin1Char('/') && !J.DestPath.contains(QLatin1String("/.")) &&
        !J.DestPath.contains(QLatin1String("//")))
        return true;
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(J.DestBase));
    const QString path = Krutils::NormalizePath(J.DestPath);
    return Krutils::IsPathWithin(path, base.isEmpty() ? QStringLiteral("/") : base);
}

} // namespace

std::int32_t tSyncProfileRun::FileCopy(TFileCopyJob& J) {
    SetCheckpoint("Copy 1");
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": FileCopy start\r\n");
    const double start = Now();
    J.Copied = false;
    J.CreationFailed = false;
    J.FailureSide = 0;
    const bool l2r = J.LeftToRight;
    const QByteArray dirText = l2r ? QByteArrayLiteral("L->R") : QByteArrayLiteral("L<-R");
    const TSide destSide = l2r ? sdRight : sdLeft;

    TDCopy copy(*this, J);
    copy.SourceRemote = IsRemoteTraverser(J.SourceTraverser) || isUrl(J.SourcePath);
    const bool zipPackage = UseZipPackages && !ZipCreationFailed && l2r && J.SourceSize <= MaxSizeForPackage;
    const bool destUrl = isUrl(J.DestPath);
    // A file for a package is packed here; the package goes to a server
    // once it is closed.
    const bool destServer =
        (IsRemoteTraverser(J.DestTraverser) || destUrl) && (destUrl || IntermediateFolder.isEmpty());
    copy.DestRemote = destServer && !zipPackage;
    J.DestPath = ApplyPathReplacement(J.DestPath, destServer, destSide);
    // A path joined from checked names lies inside its base as long as
    // nothing (a replacement rule, the caller) changed it since.
    const bool inside =
        (!J.JoinedDestPath.isEmpty() && J.DestPath == J.JoinedDestPath) || destinationInsideBase(J);
    const QString sourceText = J.SourcePath;

    if (!inside) {
        J.FailureSide = 2;
        if (RunLogOn)
            WriteLog("Ungültiger Name, die Datei wird nicht kopiert: " + Loggable::PathA(J.DestPath));
        recordFileStatistics(start, false, J);
        return platform::ERROR_INVALID_NAME;
    }

    const QChar destDelim = SyncFileStuff::PathDelimiterFor(destServer);
    const QChar sourceDelim = SyncFileStuff::PathDelimiterFor(copy.SourceRemote);
    if (l2r && StoreTimestampsInNameRight && IntermediateFolder.isEmpty())
        SyncFileStuff::AppendTimestampSuffix(J.DestPath, J.SourceTime, destDelim);
    if (!l2r && (J.Flags & EntryFlags::StampInName))
        SyncFileStuff::AppendTimestampSuffix(J.SourcePath, J.SourceTime, sourceDelim);

    if (!l2r && (J.Flags & EntryFlags::ZipPackage)) {
        J.SourcePath += QStringLiteral(".s%1.zip").arg(J.SourceSize);
        J.DestPath += QStringLiteral(".zip");
        copy.Zipped = copy.IndividuallyCompressed = true;
    } else if (UnzipAll && J.SourcePath.size() > 4 &&
               J.SourcePath.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive)) {
        copy.Zipped = true;
    }

    SetCheckpoint("Copy 2");
    const std::uint32_t method = (J.Flags & EntryFlags::CryptMethodMask) >> EntryFlags::CryptMethodShift;
    if (!l2r && method > 0) {
        if (J.Flags & EntryFlags::CryptSizeInName) J.SourcePath += QStringLiteral(".s%1").arg(J.SourceSize);
        J.SourcePath += QStringLiteral(".%1crypt").arg(method);
    }
    const QString sourceName = J.SourcePath;
    copy.UnreplacedSourcePath = J.SourcePath;
    copy.NoteListedDestination();

    std::int32_t result = 0;
    bool done = false;
    if (!zipPackage && MoveFilesMode == 1 && !MoveDeletedFiles && !(CompressIndividually && l2r) &&
        EncryptionMethod == 0 && (method == 0 || l2r) && !copy.SourceRemote && !copy.DestRemote) {
        result = moveByRename(J, copy, sourceText, done);
        if (result != 0) return result;
        if (done) {
            recordFileStatistics(start, false, J);
            return 0;
        }
    }

    SetCheckpoint("Copy 3");
    PumpMessages();
    if (IsAborted()) {
        if (RunLogOn) WriteLog("Benutzerabbruch bei Datei " + Loggable::PathA(J.DestPath));
        return CopyResult::Aborted;
    }

    SetCheckpoint("Copy 4");
    bool packaged = false;
    if (zipPackage) {
        SetCheckpoint("DCopy06");
        result = -1;
        if ((ZipState && zipStateActive()) || OpenNewZIPPackage(1)) result = AddZIP(J.SourcePath, true);
        // A source left because a folder on its way is no folder any more,
        // or because it changed since the listing, fails as it is: logged
        // once, neither waited for nor copied another way.
        const bool left = result > 0 && SourceLeftError(std::uint32_t(result));
        if (result == 0 || left || result == CopyResult::SourceLocked ||
            (LockedFilesFirstPass && (result == 5 || result == 32 || result == 33))) {
            packaged = true;
            J.Copied = result == 0;
            if (left) J.FailureSide = 1;
        } else {
            ZipCreationFailed = true;
            if (RunLogOn)
                WriteLog("Fehler beim Erstellen des ZIP-Paketes, es wird im normalen Kopiermodus fortgefahren.\r\n" +
                         LastMessage + "\r\nFEHLER " + QByteArray::number(result));
        }
    }
    if (!packaged) {
        if (zipPackage && destServer) {
            // No package could take it: the file goes to the server itself.
            copy.DestRemote = true;
            copy.NoteListedDestination();
        }
        if (!copy.DestRemote) sweepDestinationFolder(J.DestBase, J.DestFolder);
        result = copy.Execute();
        J.Copied = true;
    }
    SetCheckpoint("Copy 5");
    if (result == 0 && !l2r && method > 0 && !copy.DestRemote && (DecryptRightToLeft || copy.Zipped))
        result = decryptArrival(J, std::int32_t(method));
    if (result == 0 && copy.Zipped && !copy.DestRemote) result = unzipArrival(J, copy.IndividuallyCompressed);

    SetCheckpoint("Copy 6m");
    if (!IsAborted() && !ConnectionLost) {
        if (MoveFilesMode == 1 && result == 0 && packaged) {
            // The source goes once its package has arrived.
            deferPackageSourceDeletion(sourceName, J.SourceBase, J.SourceTime, J.DeletedSourceCounter);
        } else if (MoveFilesMode == 1 && result == 0) {
            LastMessage.clear();
            if (RunLogTimeStamps) WriteLogText(TimeOfDay() + "-");
            TDeleteOptions o;
            o.RecycleBin = RecycleDeleted;
            TSideCounters c;
            c.Deleted = J.DeletedSourceCounter;
            if (DeleteSideFile(sourceName, J.SourceBase, !l2r, J.SourceTime, o, c) != 0 && RunLogOn)
                WriteLog("LÖSCHEN FEHLER " + Loggable::PathA(sourceName) + ": " +
                         errorText(platform::lastError()) + " / " + LastMessage);
        } else if (ClearArchiveFlags && result == 0) {
            // Through the source's folder held from its base, never a link.
            const platform::HeldName held = HeldLocalNameOf(
                J.SourceBase, sourceName.left(std::max<qsizetype>(sourceName.lastIndexOf(QLatin1Char('/')), 1)),
                sourceName);
            if (held.isValid()) SyncFileStuff::ClearArchiveAttributeAt(held);
        }
    }

    SetCheckpoint("Copy 6r");
    if (RunLogOn && (result != 0 || !RunLogAbbreviated) && !J.Companion) {
        const std::int64_t moved = J.TransferredSize >= 0 ? J.TransferredSize : J.SourceSize;
        QByteArray sizes = sizeText(moved);
        if (CompressIndividually && J.SourceSize >= 0 && J.SourceSize != moved)
            sizes = sizeText(J.SourceSize) + " / " + sizes;
        QByteArray line = LogTimePrefix();
        if (MoveFilesMode == 1)
            line += "VERSCHIEBE " + dirText + " " + Loggable::PathA(sourceText) + "  (" + sizes + ")\r\n";
        else
            line += "KOPIERE " + dirText + " " +
                    Loggable::PathA(SyncFileStuff::NormalizeAnyPath(sourceText)) + "  (" + sizes + ")";
        // One write per file: the line and the line of its result.
        WriteLogText(line + ErrorCodeLine(result));
    }

    if (SplitResourceForks && !J.Companion) {
        const std::int32_t companion = copyAppleDoubleCompanion(J);
        if (result == 0) result = companion;
    }
    // Only messages about a failure need the destination's text.
    if (result != 0 && J.DestPathText.isEmpty()) J.DestPathText = Loggable::PathA(J.DestPath);
    recordFileStatistics(start, J.Copied, J);
    return result;
}

std::int32_t tSyncProfileRun::moveByRename(TFileCopyJob& J, TDCopy& Copy, const QString& SourceText,
                                           bool& Moved) {
    Moved = false;
    ShowMoving(J.Name);
    if (const std::int32_t r = Copy.HandleDestFile(nullptr, false); r != 0) return r;
    bool ok = false;
    // The source leaves from its folder held from its base: a folder on its
    // way that became a link never gives up a file of elsewhere.
    const qsizetype cut = J.SourcePath.lastIndexOf(QLatin1Char('/'));
    platform::PinnedPath sourceFolder;
    if (cut <= 0 || !HoldLocalFolderAt(sourceFolder, J.SourceBase, J.SourcePath.left(cut))) return 0;
    const platform::HeldName source = platform::heldChild(sourceFolder, J.SourcePath.mid(cut + 1));
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        const platform::HeldName dest = HeldLocalNameOf(J.DestBase, J.DestFolder, J.DestPath);
        ok = dest.isValid() && platform::moveFileAt(source, dest, platform::MOVEFILE_REPLACE_EXISTING);
        if (ok) break;
        if (!dest.isValid() && platform::lastError() != platform::ERROR_PATH_NOT_FOUND) break;
        // Another file system: the file is copied (and the source deleted
        // once the copy is complete).
        if (platform::lastError() == platform::ERROR_NOT_SAME_DEVICE) return 0;
        if (attempt > 0) break;
        std::int32_t created = 0;
        SyncMakeSurePathExists(J.DestFolder, created, J.DestBase);
        if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
        if (created == 0) break;
    }
    if (!ok) return 0;
    if (RunLogOn)
        WriteLog("VERSCHIEBE " + QByteArray(J.LeftToRight ? "L->R" : "L<-R") + " " +
                 Loggable::PathA(SyncFileStuff::NormalizeAnyPath(SourceText)));
    const auto fileAt = [](const platform::HeldName& Name) {
        platform::FileInfo info;
        return Name.isValid() && platform::statAt(Name, info) && !info.isDirectory();
    };
    if (!fileAt(source)) {
        if (J.DeletedSourceCounter) ++*J.DeletedSourceCounter;
    } else if (fileAt(HeldLocalNameOf(J.DestBase, J.DestFolder, J.DestPath)) && !IsAborted()) {
        TDeleteOptions o;
        o.RecycleBin = RecycleDeleted;
        TSideCounters c;
        c.Deleted = J.DeletedSourceCounter;
        if (DeleteSideFile(J.SourcePath, J.SourceBase, !J.LeftToRight, J.SourceTime, o, c) != 0 && RunLogOn)
            WriteLog("LÖSCHEN FEHLER " + Loggable::PathA(J.SourcePath) + ": " +
                     errorText(platform::lastError()));
    } else {
        return 0;
    }
    Moved = true;
    return 0;
}

void tSyncProfileRun::recordFileStatistics(double StartSeconds, bool Copied, const TFileCopyJob& J) {
    Results->RecordFileTiming(Now() - StartSeconds, Copied, J.SourceSize);
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": FileCopy end\r\n");
}

void tSyncProfileRun::sweepDestinationFolder(const QString& Base, const QString& Folder) {
    if (Folder.isEmpty() || Folder == LastSweptFolder) return;
    LastSweptFolder = Folder;
    if (SweptFolders.contains(Folder)) return;
    SweptFolders.insert(Folder);
    // A folder this run made holds nothing a killed run could have left.
    if (std::binary_search(CreatedFolders.cbegin(), CreatedFolders.cend(), Folder)) return;
    // What a killed run left here goes before anything new is written,
    // looked for in the folder held from the base, never through a link.
    platform::PinnedPath held;
    if (HoldFolderAt(held, Base, Folder)) CopyTemporary::SweepFolderAt(held.descriptor());
}

std::int32_t tSyncProfileRun::copyAppleDoubleCompanion(TFileCopyJob& J) {
    const QString companionName = ResourceForkPrefix + J.Name;
    // The companion on its way is the program's own file in the private
    // temporary folder, reached through that folder held open.
    PackageFiles::TempFolder tempFolder;
    QString temp;
    const int claimed = tempFolder.claim(QStringLiteral("companion"), temp);
    if (claimed < 0) return 0;
    platform::closeFile(claimed);
    const platform::HeldName heldTemp = tempFolder.at(temp);
    std::int32_t result = 0;
    TFileCopyJob c;
    c.LeftToRight = J.LeftToRight;
    c.Name = companionName;
    c.Folder = J.Folder;
    c.Companion = true;
    c.SourceTraverser = J.SourceTraverser;
    c.DestTraverser = J.DestTraverser;
    c.SourceBase = J.SourceBase;
    c.DestExists = true;
    c.DeletedSourceCounter = J.DeletedSourceCounter;
    c.RenamedDestCounter = J.RenamedDestCounter;
    c.CreatedFoldersDestCounter = J.CreatedFoldersDestCounter;
    const QByteArray keptText = J.DestPathText;
    if (J.LeftToRight) {
        // The streams come from the source opened through its folder held
        // from the base, as the file itself was read: a folder swapped for
        // a link since the scan never lends the companion another file's
        // streams.
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        platform::FileInfo status;
        const int fd = OpenHeldSource(GetRealPath(J.SourceBase, true), GetRealPath(J.SourcePath, true), o, status,
                                      J.SourceSize, J.SourceTime);
        if (fd < 0) {
            const std::uint32_t error = platform::lastError();
            // A source gone since (moved away, say) has no streams to carry.
            if (SourceLeftError(error)) {
                LogSourceLeft(J.SourcePath, error);
                result = std::int32_t(error);
            }
        } else {
            platform::OpenOptions w;
            w.access = platform::Access::Write;
            w.disposition = platform::Disposition::CreateAlways;
            w.noFollow = true;
            w.createMode = 0600;
            const int out = platform::openFileAt(heldTemp, w);
            const bool written = out >= 0 && KrAppleDouble::AfpStreamsToAppleDoubleFd(fd, out);
            if (out >= 0) platform::closeFile(out);
            platform::closeFile(fd);
            const QString dest = written ? Krutils::JoinChildName(J.DestFolder, companionName) : QString();
            if (!dest.isEmpty()) {
                c.SourcePath = temp;
                c.DestPath = dest;
                c.DestBase = J.DestBase;
                c.DestFolder = J.DestFolder;
                const platform::HeldName heldDest = HeldLocalNameOf(J.DestBase, J.DestFolder, dest);
                platform::FileInfo info;
                c.DestExists = heldDest.isValid() && platform::statAt(heldDest, info) && !info.isDirectory();
                FileCopy(c);
            }
        }
    } else {
        const qsizetype cut = J.SourcePath.lastIndexOf(QLatin1Char('/'));
        const QString source = Krutils::JoinChildName(J.SourcePath.left(cut), companionName);
        if (!source.isEmpty()) {
            c.SourcePath = source;
            c.DestPath = temp;
            c.DestFolder = temp.left(temp.lastIndexOf(QLatin1Char('/')));
            // The streams go to the file in the folder held from its base,
            // from the companion as the copy left it.
            if (FileCopy(c) == 0) {
                const platform::HeldName held = HeldLocalNameOf(J.DestBase, J.DestFolder, J.DestPath);
                platform::OpenOptions r;
                r.access = platform::Access::Read;
                r.noFollow = true;
                const int in = held.isValid() ? platform::openFileAt(heldTemp, r) : -1;
                if (in >= 0) {
                    KrAppleDouble::AppleDoubleToAfpStreamsAt(in, held);
                    platform::closeFile(in);
                }
            }
        }
    }
    platform::deleteFileAt(heldTemp);
    J.DestPathText = keptText;
    return result;
}
