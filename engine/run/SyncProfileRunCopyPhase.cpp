// The copy phase: the prepared file list carried out entry by entry in list
// order, in further passes while files wait for access; each outcome
// counted, reported and recorded in the reference database; then the
// folders that were marked or emptied removed, the database saved and the
// run's one-line result text built.
//
// The loop runs for every entry of a first full copy, so the work it adds
// to a file is kept small: no settings are read, no log text is built while
// logging is off, and the host is shown progress at most a few times a
// second.
#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrFileShares.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "base/TestHold.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/Progress.h"
#include "platform/DriveTypes.h"
#include "platform/ErrorCodes.h"
#include "platform/FsAt.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/ConnectionSettings.h"
#include "remote/SyncFTPTraverser.h"

#include <cmath>
#include <limits>

using RunTexts::errorText;

namespace {

bool isCopyLeftToRight(int Action) {
    return Action == cmLeftToRight || Action == cmLeftToRightAfterRename || Action == cmRenameLeftCopyBoth ||
           Action == cmRenameRightCopyBoth;
}

bool isCopyRightToLeft(int Action) {
    return Action == cmRightToLeft || Action == cmRightToLeftAfterRename || Action == cmRenameLeftCopyBoth ||
           Action == cmRenameRightCopyBoth;
}

// Actions the main loop hands to the processing of an entry.
bool isProcessed(int Action) {
    return Action == cmLeftToRight || Action == cmRightToLeft ||
           (Action >= cmMove && Action <= cmAdjustFolderTime) ||
           (Action >= cmOwner && Action <= cmAttributes);
}

// An access problem: the entry keeps its action and is tried again in a
// later pass.
bool isAccessProblem(std::int32_t Code) {
    return Code == 5 || Code == 32 || Code == 33 || Code == 100 || Code == 107 || Code == 108;
}

// Codes whose text the loop does not show as the last message (they have
// their own reports).
bool hasOwnReport(std::int32_t Code) {
    return Code == 2 || (Code >= 98 && Code <= 101) || Code == 103 || (Code >= 107 && Code <= 109) ||
           Code == 217 || Code == 218;
}

QByteArray percentText(std::int32_t I, std::int32_t Count) {
    const double p = Count > 0 ? double(I) * 100.0 / double(Count) : 0.0;
    return SysUtilsW::FloatToStrLocal(p, 0, 1).trimmed();
}

bool isFolderEntry(const TFileListEntry& E) {
    return E.IsFolderLeft || E.IsFolderRight;
}

} // namespace

int HoldWhileNameGoes(const TCopyPhase* Phase, const platform::HeldName& At) {
    if (!Phase || !Phase->Ahead || !At.isValid()) return -1;
    return platform::holdItemAt(At);
}

void LetGoLater(TCopyPhase* Phase, int Fd) {
    if (Fd < 0) return;
    if (Phase && Phase->Ahead)
        Phase->Ahead->ReleaseLater(Fd);
    else
        platform::closeFile(Fd);
}

// ---- The entry point of the run driver ----

void tSyncProfileRun::CarryOut() {
    SetCheckpoint("Action-6");
    InitDeletionPermissions();
    if (tSyncProfilePrep::Database) {
        SyncSimpleMemDatabase::tSyncSimpleMemDatabase& db = *tSyncProfilePrep::Database;
        // Room for every entry of the list besides what the database holds:
        // the copy phase must never run out of records half way.
        const std::int64_t want = std::int64_t(db.RecordCount) + EntryCount + 3000;
        if (want > std::numeric_limits<std::int32_t>::max() || !db.Reserve(std::int32_t(want)))
            throw ERunException(QStringLiteral("Not enough memory for the SmartTracking database."));
    }
    SetCheckpoint("Action-7");
    CopyFiles();
    FreeVolumeShadowCopies();
}

// ---- CopyFiles ----

void tSyncProfileRun::CopyFiles() {
    SetCheckpoint("CopyF-M0");
    QByteArray openExisting;
    Krutils::ReadSetting("CreateNewByOpeningExisting", "Main", openExisting);
    CreateNewByOpeningExisting = openExisting.trimmed().toUpper().startsWith('J');
    // The second pass of a two-pass run continues the first pass's counts.
    if (IntermediateFolder.isEmpty()) Results->Reset();
    if (PartialUpdating && UseRemoteMd5Service) WriteChecksumRequest();

    SetCheckpoint("CopyF-M1");
    if (ProblemList)
        ProblemList->clear();
    else
        ProblemList = std::make_unique<QStringList>();
    if (ErrorList)
        ErrorList->clear();
    else
        ErrorList = std::make_unique<QStringList>();

    SetCheckpoint("CopyF-M2");
    Phase = std::make_unique<TCopyPhase>();
    struct PhaseEnd {
        tSyncProfileRun& R;
        ~PhaseEnd() { R.Phase.reset(); }
    } phaseEnd{*this};

    SetCheckpoint("CopyF-M3");
    if (KeepMultipleVersions && UseVersionsFolder && !VersionsInOlderSubfolder) {
        // The versions folder at the top of each destination side.
        const auto makeTop = [this](const QString& Base, std::int32_t& Counter) {
            if (Base.isEmpty() || Krutils::IsRemoteURL(Base)) return;
            const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(Base));
            const QString folder = Krutils::JoinChildName(base, VersionsFolder);
            // Made from the base, never through a link in its place; a file
            // that cannot go there says so when its version is kept.
            if (!folder.isEmpty()) SyncMakeSurePathExists(folder, Counter, base);
        };
        if (RightToLeft) makeTop(LeftPathExpanded, Results->FoldersCreatedLeft);
        if (LeftToRight) makeTop(RightPathExpanded, Results->FoldersCreatedRight);
    }

    SetCheckpoint("CopyF-M4");
    std::int64_t bufferSize = GetCopyBufferSize();
    if (PreviewStatistics.LargestFile != 0 && PreviewStatistics.LargestFile < bufferSize)
        bufferSize = PreviewStatistics.LargestFile;
    bufferSize = std::max<std::int64_t>(bufferSize, 1024);

    SetCheckpoint("CopyF-M5");
    {
        struct BufferRelease {
            std::vector<char>& B;
            ~BufferRelease() {
                B.clear();
                B.shrink_to_fit();
            }
        } release{CopyBuffer};
        CopyBuffer.clear();
        CopyBuffer.shrink_to_fit();
        AllocateCopyBuffer(std::int32_t(bufferSize));
        SetCheckpoint("CopyF-M6");
        connectRemoteSides();
        copyMain();
        ReleaseHeldFolder();
        ReleaseHeldSourceFolder();
    }

    SetCheckpoint("CopyF-M7");
    DisableCancelButton();
    finishZipPackages();

    SetCheckpoint("CopyF-M8");
    CloseProgressWindow();
    SetCheckpoint("CopyFM8a");
    Phase->SharingViolations = 0;
    // The process's current folder is never changed: other threads of the
    // program resolve relative paths against it.

    SetCheckpoint("CopyF-M9");
    try {
        removeEmptyFolders();
    } catch (const std::exception& e) {
        if (RunLogOn) WriteLogText("\r\nException deleting folders: " + QByteArray(e.what()) + "\r\n");
    }
    // The servers are done with: nothing after this point reaches them.
    disconnectRemoteSides();
    if (tSyncProfilePrep::Database) {
        recordCreatedFolders();
        recordChangedFolderTimes();
    }
    if (!SyncProfileBaseClass::ThreadMode) TFProgress::EndProgress(Progress::FProgress, false);

    SetCheckpoint("CopyF-MB");
    LastResult = resultText();

    SetCheckpoint("CopyF-MC");
    SaveReferenceDatabase();
    SetCheckpoint("CopyF-MD");
    OnCopyPhaseDone();

    if (!IsUnattendedRun()) {
        if (Phase->SharingViolations > 0) ReportError(SystemTexts::FoldersInUse, false, true, 0);
        if (TooManyErrors && !StoppedForLackOfSpace)
            ReportError(QStringLiteral("Abbruch - zu viele Fehler"), false, true, 0);
        RunState = 1;
        if (!SyncProfileBaseClass::ThreadMode) TFProgress::EndProgress(Progress::FProgress, false);
        SetCheckpoint("CopyFMD2");
        if (StopPath.isEmpty()) {
            FreeVolumeShadowCopies();
            if (!SkipResults && IntermediateFolder.isEmpty()) {
                ShowResults(*Results);
                PartResultsShown = true;
            }
        }
    }
    SetCheckpoint("CopyF-ME");
}

// ---- The result text ----

QByteArray tSyncProfileRun::resultText() {
    const std::int32_t copied = Results->FilesAddedRight + Results->FilesAddedLeft;
    const std::int32_t planned = PreviewStatistics.LeftToRightCount + PreviewStatistics.RightToLeftCount;
    QByteArray text = QByteArray::number(copied) + " kopiert";
    if (planned != copied) {
        QByteArray prefix;
        if (TimeWindowEnded(true))
            prefix = "Ende des Zeitfensters: ";
        else if (CopyOnlyCount > 0 && copied == CopyOnlyCount)
            prefix = "Nur ";
        else
            prefix = "UNVOLLSTÄNDIG: ";
        text = prefix + text + " von " + QByteArray::number(planned);
    } else if (Results->FilesWithErrors > 0) {
        // A deletion or move that failed, or a destination left alone
        // because it changed meanwhile, keeps the sides apart as surely as
        // a missing copy.
        text = "UNVOLLSTÄNDIG: " + text;
    }
    IncompleteForAccessOnly = !text.contains("UNVOLLSTÄNDIG: ") && !InaccessiblePaths.isEmpty();
    if (IncompleteForAccessOnly) text = MarkUnreadPaths(text);
    if (ZipCreationFailed && ZipTransferFailed)
        text = "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP und beim Kopieren zum Zielrechner. "
               "Vorgang vermutlich unvollständig!";
    else if (ZipCreationFailed)
        text = "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP. Vorgang vermutlich unvollständig!";
    else if (ZipTransferFailed)
        text = "Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang unvollständig!";
    if (ZipTransferErrorText.isEmpty() && WithoutDeletions)
        ZipTransferErrorText = "Löschen deaktiviert, siehe (Un)Beaufsichtigt";
    if (!ZipTransferErrorText.isEmpty()) text += ", " + ZipTransferErrorText;
    const std::int32_t conflicts = Results->Conflicts;
    if (conflicts == 1)
        text += ", 1 Konflikt";
    else if (conflicts > 1)
        text += ", " + QByteArray::number(conflicts) + " Konflikte";
    const std::int32_t moved = Results->FilesMovedLeft + Results->FilesMovedRight;
    if (moved > 0) text += ", " + QByteArray::number(moved) + " verschoben";
    const std::int32_t deleted = Results->FilesDeletedLeft + Results->FilesDeletedRight;
    if (deleted > 0) text += ", " + QByteArray::number(deleted) + " gelöscht";
    // A run that only brought owners and permissions up to date did
    // something: "0 kopiert" alone would read as if it had not.
    if (Results->SecurityUpdates > 0)
        text += ", " + QByteArray::number(Results->SecurityUpdates) + " Besitzer/Rechte aktualisiert";
    // Nothing to do only when nothing failed or was refused either: those
    // are in the error report, and the text must not hide them.
    const bool failures = Results->FilesWithErrors > 0 || (ErrorList && !ErrorList->isEmpty()) ||
                          (ProblemList && !ProblemList->isEmpty()) || TooManyErrors;
    // Nor when the run created or removed folders or brought owners and
    // permissions up to date: it changed a side.
    const bool changed = Results->FoldersCreatedLeft + Results->FoldersCreatedRight +
                             Results->FoldersRemovedLeft + Results->FoldersRemovedRight +
                             Results->SecurityUpdates >
                         0;
    if (text == "0 kopiert" && !failures && !changed) text = "Es gab nichts zu tun.";
    return text;
}

// ---- CopyMain ----

void tSyncProfileRun::copyMain() {
    TCopyPhase& ph = *Phase;
    const std::int64_t left = PreviewStatistics.LeftToRightBytes, right = PreviewStatistics.RightToLeftBytes;
    Results->TotalBytes = left < 0 || right < 0 ? -1 : left + right;
    StartCopyProgress();
    ZipTransferErrorText.clear();
    ph.AccessWaitStart = std::int32_t(0xED464F5Fu);
    ph.FilesDone = 0;
    ph.ShownErrorCount = 0;
    LastMessage.clear();
    SetCheckpoint("CopMain0");

    const bool lockedFilesMode = VolumeShadowing == 2 && MoveFilesMode == 0;
    const std::int32_t count = std::int32_t(FileList.size());
    if (mayCopyAhead()) ph.Ahead = std::make_unique<CopyAhead::tCopyAhead>(CopyAhead::tCopyAhead::WorkerCount());
    ph.AheadNext = 0;
    ph.UploadSide = mayUploadAhead(ph.UploadsLeftToRight);
    ph.UploadNext = 0;
    for (std::int32_t pass = 1;; ++pass) {
        ph.Pass = pass;
        LockedFilesFirstPass = pass == 1 && lockedFilesMode;
        SetCheckpoint("CopMain1");
        ph.DatabaseMode = false;
        Results->FilesWaitingForAccess = 0;
        Results->LockedFiles = 0;
        Results->FilesWithErrors = 0;

        SetCheckpoint("CopMai1a");
        ph.MessageList = BeginLockedFilesList();
        ph.FileNumber = std::int32_t(ph.FilesDone);
        Results->Conflicts = 0;

        SetCheckpoint("CopMai1b");
        bool endLoop = false;
        for (std::int32_t i = 0; i < count && !endLoop; ++i) {
            if (IsAborted()) break;
            TFileListEntry& e = *FileList[std::size_t(i)];
            if (e.Included && e.Action != cmNot && e.Action != cmUndetermined && pass == 1)
                ScrollPreviewToEntry(i);

            if (tSyncProfilePrep::Database && pass == 1) {
                SetCheckpoint("CopMai1c");
                SyncDatabase::tSyncDatabase& db = *tSyncProfilePrep::Database;
                const TFileListEntry* previous = i > 0 ? FileList[std::size_t(i) - 1].get() : nullptr;
                if (!previous || previous->LeftBase != e.LeftBase)
                    db.SelectLeftSlot(SyncFileStuff::GetEntryLeftBase(e),
                                      SyncFileStuff::GetEntryRightBase(e));
                if (!previous || previous->RightBase != e.RightBase)
                    db.SelectRightSlot(SyncFileStuff::GetEntryRightBase(e), db.LeftSlot);
                if (i == 0) db.FindSpareVolumeSlot();
            }

            SetCheckpoint("CopMain2");
            if (e.Included && e.Action == cmConflict) ++Results->Conflicts;
            ph.Transferred = 0;
            if (e.Included && isProcessed(e.Action)) {
                noteChangedFolders(e);
                processEntry(e, i);
                endLoop = ph.ResultCode == -2;
                if (!endLoop && (IsAborted() || StopRun)) endLoop = true;
            } else {
                databaseBookkeeping(e, i);
                if (IsAborted() || StopRun) endLoop = true;
            }

            if (ph.Ahead && !endLoop) fillCopyAhead(i);
            if (ph.UploadSide && !endLoop) fillUploadAhead(i);
            SetCheckpoint("CopMainA");
            if (!endLoop && CopyOnlyCount > 0 &&
                Results->FilesAddedRight + Results->FilesAddedLeft >= CopyOnlyCount) {
                const QByteArray text = "Die festgelegte Höchstzahl zu kopierender Dateien wurde erreicht.";
                if (!IsUnattendedRun()) Krutils::ShowWarning(text);
                if (RunLogOn) WriteLogText("\r\n" + text + "\r\n\r\n");
                endLoop = true;
            }
        }

        // Later passes retry single files: what was copied ahead and not
        // taken goes now.
        ph.Ahead.reset();
        ph.Uploads.reset();
        ph.UploadSide = nullptr;
        SetCheckpoint("CopManAB");
        bool endPhase = false;
        const bool again = passEnd(pass, endPhase);
        if (endPhase || IsAborted() || StopRun) break;
        SetCheckpoint("CopMainB");
        if (!again) break;
    }
    LockedFilesFirstPass = false;
    EndCopyProgress();

    SetCheckpoint("CopMainE");
    const qsizetype problems = ProblemList->size() + ErrorList->size();
    if (problems > 0 && RunLogOn) {
        QByteArray text = "\r\n(Zugriffs-)Fehler bei " + QByteArray::number(problems) + " Datei(en):\r\n";
        for (const QString& line : *ProblemList)
            text += Loggable::PathA(line) + "\r\n";
        text += "\r\n";
        for (const QString& line : *ErrorList)
            text += Loggable::PathA(line) + "\r\n";
        WriteLogText(text);
    }
}

// ---- An entry that is not processed ----

void tSyncProfileRun::databaseBookkeeping(TFileListEntry& E, std::int32_t Index) {
    if (!tSyncProfilePrep::Database || Phase->Pass != 1) return;
    // A conflict stays recorded as it was: recording both sides as they
    // are now would tell the next run that nothing changed on either.
    if (E.Action == cmConflict) return;
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase& db = *tSyncProfilePrep::Database;
    if (db.OutOfMemory) return;
    TCopyPhase& ph = *Phase;
    QString key = SyncDatabase::tSyncDatabase::EntryRelativePath(E);
    ++ph.BookkeepingCount;
    if (ph.BookkeepingCount % 2500 == 0) ShowFolders(key, QString());
    const std::int32_t index = db.FindPath(key, true, false);
    if (index < 0) {
        const std::int32_t stored = db.StoreEntry(E, false, !PartialUpdating);
        if (PartialUpdating && stored > 0)
            SyncPartialUpdateLogic::StoreSliceDigests(PartialUpdate, E, stored, true);
        ++ph.BookkeepingAdded;
        if (ph.BookkeepingAdded % 20 == 0)
            ShowProgressText(QString::fromUtf8("Hinzufügen zur Datenbank, Datei Nr. " +
                                               QByteArray::number(Index) + " von " +
                                               QByteArray::number(EntryCount) + " (" +
                                               percentText(Index, EntryCount) + "%)"),
                             true);
    } else {
        // A record that holds the entry keeps its time of recording: a run
        // changes only the records of what changed.
        if (!db.RecordHoldsEntry(E, index)) {
            if (PartialUpdating) SyncPartialUpdateLogic::StoreSliceDigests(PartialUpdate, E, index, false);
            db.UpdateEntryRecord(E, index);
        }
        if (ph.BookkeepingCount % 2500 == 0)
            ShowProgressText(QString::fromUtf8("Überprüfung von Datenbankeintrag Nr. " +
                                               QByteArray::number(Index) + " von " +
                                               QByteArray::number(EntryCount) + " (" +
                                               percentText(Index, EntryCount) + "%)"),
                             true);
    }
    PumpMessages();
}

// ---- Copying ahead ----

bool tSyncProfileRun::mayCopyAhead() const {
    // Only the plain copy of a local file is made ahead: every form that
    // changes the bytes, the name, the way the source is opened or what
    // happens to the source is left to the loop alone.
    const bool remote = IsRemoteTraverser(LeftTraverser.get()) || IsRemoteTraverser(RightTraverser.get()) ||
                        Krutils::IsRemoteURL(LeftPathExpanded) || Krutils::IsRemoteURL(RightPathExpanded);
    const bool security = CopiesSecurity() && LeftSupportsSecurity && RightSupportsSecurity;
    return CopyAhead::tCopyAhead::WorkerCount() > 0 && !remote && !security && MoveFilesMode == 0 &&
           !UseZipPackages && !CompressIndividually && EncryptionMethod == 0 && !StoreTimestampsInNameRight &&
           IntermediateFolder.isEmpty() && !PartialUpdating && VolumeShadowing != 2 && !DontMirrorTimestamps &&
           !DatabaseSafe && !UnzipAll;
}

void tSyncProfileRun::fillCopyAhead(std::int32_t Current) {
    TCopyPhase& ph = *Phase;
    // A speed limit paces every byte through the loop's own copy.
    if (ph.Pass != 1 || MediumChanged || DiskExchanged || SpeedLimitEnabled()) return;
    if (ph.AheadNext <= Current) ph.AheadNext = Current + 1;
    CopyAhead::tCopyAhead& ahead = *ph.Ahead;
    // Refilled in batches, when half the window is taken.
    const std::size_t outstanding = ahead.Outstanding();
    if (outstanding > CopyAhead::Window / 2) return;
    std::vector<std::unique_ptr<CopyAhead::tPreparedCopy>> batch;
    const std::int32_t count = std::int32_t(FileList.size());
    for (; ph.AheadNext < count && outstanding + batch.size() < CopyAhead::Window; ++ph.AheadNext) {
        const TFileListEntry& e = *FileList[std::size_t(ph.AheadNext)];
        // Entries the loop only records touch no file.
        if (!e.Included || !isProcessed(e.Action)) continue;
        const bool l2r = e.Action == cmLeftToRight;
        const bool copies = l2r || e.Action == cmRightToLeft;
        // Deleting a file or bringing its attributes up to date makes no
        // folder: the look-ahead passes it. A file moved may make the
        // folder it goes to.
        if (!copies && !isFolderEntry(e) && e.TypeChange == TTypeChange::None && e.Action != cmMove) continue;
        const std::int64_t size = l2r ? e.SizeLeft : e.SizeRight;
        // The copy of a new file, or of one that replaces a file. Whether
        // a replacement goes ahead at all (confirmed, room for it) and
        // whether the file it replaces is still as listed the loop decides
        // when it names the copy: a copy it does not take vanishes unnamed.
        // Versions kept of the old file or an append to it are left to the
        // loop. Anything else stops the look-ahead until the loop has done
        // it: a folder it makes may be where the next files go.
        const bool destExists = l2r ? e.Rexists : e.Lexists;
        const bool plain = copies && !isFolderEntry(e) && e.TypeChange == TTypeChange::None &&
                           (!destExists || (!KeepMultipleVersions && !AlwaysAppend)) && size >= 0 &&
                           size <= CopyAhead::MaxSize &&
                           (e.Flags & (EntryFlags::StampInName | EntryFlags::ZipPackage |
                                       EntryFlags::CryptMethodMask | EntryFlags::ShareEntry)) == 0 &&
                           (e.Flags2 & (EntryFlags::RereadSides | EntryFlags::ErrorOrMarkBit)) == 0;
        if (!plain) break;
        if (!JoinCachedEntryPaths(e, FlatRightSide, ph.AheadPaths)) break;
        const TEntryPaths& p = ph.AheadPaths.Paths;
        auto copy = std::make_unique<CopyAhead::tPreparedCopy>();
        copy->Key = &e;
        copy->LeftToRight = l2r;
        copy->SourcePath = l2r ? p.LeftPath : p.RightPath;
        copy->DestPath = l2r ? p.RightPath : p.LeftPath;
        copy->SourceBase = l2r ? p.LeftBase : p.RightBase;
        copy->DestBase = l2r ? p.RightBase : p.LeftBase;
        copy->FollowLinks = FollowJunctionPoints;
        // Opened exclusively by the loop.
        if (copy->SourcePath.endsWith(QLatin1String(".PST"), Qt::CaseInsensitive)) break;
        copy->SourceOnCdRom = (l2r ? LeftDriveType : RightDriveType) == platform::DRIVE_CDROM;
        copy->Replaces = destExists;
        batch.push_back(std::move(copy));
    }
    ahead.Submit(batch);
}

// ---- Uploading ahead ----

SyncFTPTraverser::tKrFTPFolderTraverse* tSyncProfileRun::mayUploadAhead(bool& LeftToRight) {
    if (UploadAhead::tUploadAhead::ConnectionCount() < 2) return nullptr;
    tKrFTPFolderTraverse* left = remoteSide(false);
    tKrFTPFolderTraverse* right = remoteSide(true);
    // Between a local side and one remote side only.
    if ((left != nullptr) == (right != nullptr)) return nullptr;
    tKrFTPFolderTraverse* side = right ? right : left;
    if (Krutils::IsRemoteURL(right ? LeftPathExpanded : RightPathExpanded)) return nullptr;
    // Which of its transfers may be staged the side tells (StagesUploads,
    // StagesDownloads).
    if (!ConnectionSettings::IsFtp(side->Kind) && side->Kind != TInternetProtocolSettings::Sftp &&
        side->Kind != TInternetProtocolSettings::AmazonS3)
        return nullptr;
    LeftToRight = right != nullptr;
    Phase->StageUploads = side->StagesUploads();
    Phase->StageDownloads = side->StagesDownloads();
    // Only the plain upload or download of a new file is staged: every
    // form that changes the bytes, the name or writes into the destination
    // in place, continues or appends is left to the loop alone, and so is
    // anything a speed limit paces.
    const bool plain = (Phase->StageUploads || Phase->StageDownloads) && MoveFilesMode == 0 &&
                       !UseZipPackages && !CompressIndividually && EncryptionMethod == 0 &&
                       !StoreTimestampsInNameRight && IntermediateFolder.isEmpty() && !PartialUpdating &&
                       VolumeShadowing != 2 && !DontMirrorTimestamps && !AutoResume && !UnzipAll &&
                       !SpeedLimitEnabled();
    return plain ? side : nullptr;
}

void tSyncProfileRun::fillUploadAhead(std::int32_t Current) {
    TCopyPhase& ph = *Phase;
    if (ph.Pass != 1 || SpeedLimitEnabled()) return;
    if (ph.UploadNext <= Current) ph.UploadNext = Current + 1;
    // A server that refused every further connection.
    if (ph.Uploads && !ph.Uploads->Usable()) return;
    const std::size_t outstanding = ph.Uploads ? ph.Uploads->Outstanding() : 0;
    if (outstanding > UploadAhead::Window / 2) return;
    std::vector<std::unique_ptr<UploadAhead::tStagedUpload>> batch;
    const std::int32_t count = std::int32_t(FileList.size());
    bool stopped = false;
    for (; ph.UploadNext < count && outstanding + batch.size() < UploadAhead::Window; ++ph.UploadNext) {
        const TFileListEntry& e = *FileList[std::size_t(ph.UploadNext)];
        if (!e.Included || !isProcessed(e.Action)) continue;
        const bool l2r = e.Action == cmLeftToRight;
        const std::int64_t size = l2r ? e.SizeLeft : e.SizeRight;
        // A new file toward or from the remote side only; anything else
        // stops the look-ahead until the loop has done it (a folder it
        // makes may be where the next files go).
        const bool toRemote = l2r == ph.UploadsLeftToRight;
        const bool plain = (l2r || e.Action == cmRightToLeft) &&
                           (toRemote ? ph.StageUploads : ph.StageDownloads) && !isFolderEntry(e) &&
                           e.TypeChange == TTypeChange::None && !(l2r ? e.Rexists : e.Lexists) && size >= 0 &&
                           size <= UploadAhead::MaxSize &&
                           (e.Flags & (EntryFlags::StampInName | EntryFlags::ZipPackage |
                                       EntryFlags::CryptMethodMask | EntryFlags::ShareEntry)) == 0 &&
                           (e.Flags2 & (EntryFlags::RereadSides | EntryFlags::ErrorOrMarkBit)) == 0;
        stopped = true;
        if (!plain) break;
        if (!JoinCachedEntryPaths(e, FlatRightSide, ph.UploadPaths)) break;
        const TEntryPaths& p = ph.UploadPaths.Paths;
        auto upload = std::make_unique<UploadAhead::tStagedUpload>();
        upload->SourcePath = l2r ? p.LeftPath : p.RightPath;
        upload->DestPath = l2r ? p.RightPath : p.LeftPath;
        upload->Size = size;
        upload->Time = l2r ? e.TimeLeft : e.TimeRight;
        upload->HasTime = true;
        upload->Download = !toRemote;
        if (upload->Download) {
            const QString& folder = l2r ? p.RightFolder : p.LeftFolder;
            const QString& base = l2r ? p.RightBase : p.LeftBase;
            // What a killed run left in the folder goes before the pool
            // writes there, not under the pool's hands when the loop gets
            // there.
            sweepDestinationFolder(base, folder);
            // The worker writes through the folder held here, from the
            // base: a folder swapped for a link meanwhile never takes a
            // byte. One that cannot be held is left to the loop.
            if (!HoldFolderAt(upload->Folder, base, folder)) break;
            upload->Name = upload->DestPath.mid(upload->DestPath.lastIndexOf(QLatin1Char('/')) + 1);
        } else {
            const QString& folder = l2r ? p.LeftFolder : p.RightFolder;
            const QString& base = l2r ? p.LeftBase : p.RightBase;
            // The worker reads the source through its folder held here,
            // from the base (one hold for the files of a folder): a folder
            // swapped for a link meanwhile never lends it a file. One that
            // cannot be held is left to the loop, which says why.
            if (!ph.UploadSourceFolder || ph.UploadSourceFolderPath != folder || ph.UploadSourceBase != base) {
                auto held = std::make_shared<platform::PinnedPath>();
                if (!HoldFolderAt(*held, base, folder)) break;
                ph.UploadSourceFolder = std::move(held);
                ph.UploadSourceFolderPath = folder;
                ph.UploadSourceBase = base;
            }
            upload->SourceFolder = ph.UploadSourceFolder;
            upload->Name = upload->SourcePath.mid(upload->SourcePath.lastIndexOf(QLatin1Char('/')) + 1);
            upload->FollowLinks = FollowJunctionPoints;
        }
        stopped = false;
        batch.push_back(std::move(upload));
    }
    if (stopped) ph.UploadSourceFolder.reset();
    if (batch.empty()) return;
    if (!ph.Uploads)
        ph.Uploads = std::make_unique<UploadAhead::tUploadAhead>(
            *ph.UploadSide, this, UploadAhead::tUploadAhead::ConnectionCount() - 1);
    ph.Uploads->Submit(batch);
}

std::unique_ptr<UploadAhead::tStagedUpload> tSyncProfileRun::takeStagedUpload(const QString& SourcePath,
                                                                              const QString& DestPath) {
    TCopyPhase* ph = Phase.get();
    if (!ph || !ph->Uploads) return nullptr;
    return ph->Uploads->Take(SourcePath, DestPath);
}

// ---- An entry that is processed ----

void tSyncProfileRun::processEntry(TFileListEntry& E, std::int32_t Index) {
    (void)Index;
    TCopyPhase& ph = *Phase;
    SetCheckpoint("CopMain3");
    if (SyncProfilePrep::LogTiming) WriteLogText(TimeWithMs() + ": Main Copy Loop\r\n");
    ph.ResultCode = -1;

    if ((E.Flags & EntryFlags::ShareEntry) && ProcessesShares()) {
        shareStep(E);
        return;
    }
    if (isFolderEntry(E)) {
        folderSteps(E);
        return;
    }

    SetCheckpoint("CopMain4");
    if (TestHold::Active()) TestHold::Before("copy", SyncFileStuff::GetEntryNameW(E, false));
    SetFileNumberPosition(ph.FileNumber);
    ++ph.FileNumber;
    ShowFileNumber(ph.FileNumber);
    if (Phase->Pass >= 3 || !(VolumeShadowing == 2 && MoveFilesMode == 0)) {
        const std::int32_t remaining = PreviewStatistics.ActionCount - std::int32_t(ph.FilesDone);
        if (ph.ShownErrorCount > remaining) {
            ph.ShownErrorCount = remaining;
            ShowErrorSummary("Fehler bei " + QByteArray::number(remaining) + " Dateien");
        }
    }
    PumpMessages();

    SetCheckpoint("CopMain5");
    try {
        if (UseTimeWindow && TimeWindowEnded(true)) {
            if (RunLogOn) WriteLogText("\r\n\r\n*****\r\n\r\nABORT BECAUSE TIME WINDOW EXCEEDED");
            ph.ResultCode = -2;
            return;
        }
        centralProcessing(E);
        SetCheckpoint("CopMain6");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& ex) {
        exceptionDuringEntry(E, QString::fromUtf8(ex.what()));
    }
    SetCheckpoint("CopMain7");

    if (ph.ResultCode != 0) {
        ++Results->FilesWithErrors;
        const std::int32_t code = ph.ResultCode;
        if (!hasOwnReport(code)) {
            LastMessage = errorText(std::uint32_t(code));
            if (!LastMessage.isEmpty())
                ShowLastMessage(LastMessage + " (" + SyncFileStuff::GetEntryNameA(E, false) + ")");
        }
        if (code == 98 || code == 99) ShowLastMessage(LastMessage);
        if (!LockedFilesFirstPass)
            ShowErrorSummary("Fehler bei " + QByteArray::number(Results->FilesWithErrors) + " Dateien");
        ph.ShownErrorCount = Results->FilesWithErrors;
        if (ErrorLimit() < Results->FilesWithErrors) {
            StopRun = true;
            TooManyErrors = true;
            // The report of the pass is cleared at its end: the log says at
            // once why the run stops here.
            if (RunLogOn) WriteLog("Abbruch - zu viele Fehler");
            AddCopyPhaseMessage(QStringLiteral("Abbruch - zu viele Fehler"));
            ProblemList->append(QStringLiteral("Abbruch - zu viele Fehler"));
        }
    }

    SetCheckpoint("CopMain8");
    bool endLoop = false;
    classifyResult(E, endLoop);

    SetCheckpoint("CopMain9");
    if (ph.ResultCode == 0) UpdateDatabaseRecord(E);
    SetFileNumberPosition(ph.FileNumber);
    OnCopyProgress(0, 0, 0);
    PumpMessages();
    if (endLoop) ph.ResultCode = -2;
}

void tSyncProfileRun::exceptionDuringEntry(TFileListEntry& E, const QString& Message) {
    TCopyPhase& ph = *Phase;
    std::uint32_t last = platform::lastError();
    ph.ResultCode = std::int32_t(last);
    const QByteArray text = "Konnte nicht verarbeiten: \"" + SyncFileStuff::GetEntryNameA(E, false) +
                            "\"\r\n" + "in Ordner \"" + SyncFileStuff::GetEntryFolderA(E) + "\".\r\n" +
                            "Fehlermeldung: \"" + Loggable::PathA(Message) + "\".\r\n" +
                            "Vorgesehene Aktion war: " + SyncFileStuff::ActionName(E.Action) + "\r\n" +
                            SystemTexts::LastSystemErrorPrefix.toUtf8() +
                            (last != 0 ? errorText(last) : QByteArray::number(last));
    if (!IsUnattendedRun()) Krutils::ShowWarning(text);
    if (RunLogOn) WriteLogText(TimeOfDay() + " - " + text + "\r\n");
    // An entry that failed this way counts as one without access: a later
    // pass may try it again.
    if (ph.ResultCode == 0) ph.ResultCode = platform::ERROR_ACCESS_DENIED;
}

void tSyncProfileRun::markUnsuccessful(TFileListEntry& E, std::int32_t Code) {
    E.Action = cmUnsuccessful;
    E.RecordedAction = cmUnsuccessful;
    E.Flags2 = (E.Flags2 & ~(EntryFlags::ErrorCodeMask | EntryFlags::ErrorOrMarkBit)) |
               (std::uint32_t(Code) & (EntryFlags::ErrorCodeMask | EntryFlags::ErrorOrMarkBit));
}

void tSyncProfileRun::classifyResult(TFileListEntry& E, bool& EndLoop) {
    TCopyPhase& ph = *Phase;
    const std::int32_t code = ph.ResultCode;
    const auto name = [&E]() {
        return SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) + SyncFileStuff::GetEntryNameW(E, false);
    };
    switch (code) {
    case 0: {
        SetCheckpoint("CopMai8a");
        const int processed = ph.ProcessedAction;
        ph.FilesDone += processed == E.Action ? 1.0 : 0.5;
        if (processed == cmMove) {
            if (E.Lexists) {
                ++Results->FilesMovedLeft;
                Results->BytesMovedLeft += ph.LeftSize;
            } else {
                ++Results->FilesMovedRight;
                Results->BytesMovedRight += ph.RightSize;
            }
        }
        if (processed == E.Action) E.Action = cmUndetermined;
        E.RecordedAction = TEntryAction(processed);
        if (isCopyLeftToRight(processed)) {
            ++Results->FilesAddedRight;
            Results->BytesAddedRight += E.SizeLeft;
            Results->DestBytesRight += ph.Transferred;
            if (processed == cmLeftToRight && MoveFilesMode == 1) Results->BytesDeletedLeft += E.SizeLeft;
        }
        if (isCopyRightToLeft(processed)) {
            ++Results->FilesAddedLeft;
            Results->BytesAddedLeft += E.SizeRight;
            Results->DestBytesLeft += ph.Transferred;
            if (processed == cmRightToLeft && MoveFilesMode == 1) Results->BytesDeletedRight += E.SizeRight;
        }
        if (processed == cmLeftToRightAfterRename || processed == cmRightToLeftAfterRename)
            E.RecordedAction = cmNot;
        else if (processed == cmRenameLeftCopyBoth)
            E.RecordedAction = cmRightToLeft;
        else if (processed == cmRenameRightCopyBoth)
            E.RecordedAction = cmLeftToRight;
        break;
    }
    case 2:
        SetCheckpoint("CopMai8c");
        OnStopped();
        ReportError(
            name() + QStringLiteral(" (Datei oder Laufwerk/Gerät/Netzwerkverbindung existiert nicht mehr)"),
            false, true, 2);
        markUnsuccessful(E, code);
        break;
    case 19:
        SetCheckpoint("CopMai8d");
        OnStopped();
        ReportError(name() + QStringLiteral(" (schreibgeschützt)"), true, true, 19);
        markUnsuccessful(E, code);
        break;
    case 98:
    case 99:
        SetCheckpoint("CopMai8e");
        OnStopped();
        ReportError(name() + QStringLiteral(" (") + QString::fromUtf8(LastMessage) + QLatin1Char(')'), true,
                    true, 0);
        markUnsuccessful(E, code);
        break;
    case 101: {
        SetCheckpoint("CopMai8f");
        const QByteArray path =
            SyncFileStuff::GetEntryFolderA(E) + "/" + SyncFileStuff::GetEntryNameA(E, false);
        if (!StoppedForLackOfSpace) {
            OnStopped();
            ReportError(name() + QStringLiteral(" (Ziel voll, geschützt, oder Zieldatei ist geöffnet)"), true,
                        true, 0);
            if (RunLogOn) WriteLog("Ziel voll, geschützt, oder Zieldatei ist geöffnet: " + path);
        } else if (RunLogOn) {
            WriteLog("FEHLER: " + path);
        }
        if (RunLogOn) WriteLogText("  -  " + errorText(platform::lastError()));
        markUnsuccessful(E, code);
        break;
    }
    case 217:
        EndLoop = true;
        break;
    default:
        if (isAccessProblem(code)) {
            accessProblem(E);
            break;
        }
        SetCheckpoint("CopMai8h");
        OnStopped();
        if (code == CopyResult::Refused) {
            if (IsUnattendedRun())
                ReportError(name() + QStringLiteral(" (Erlaubnis fehlt im Profil auf dem Registerblatt "
                                                    "\"Unbeaufsichtigt\")"),
                            false, true, 0);
            else
                ReportError(name() + QStringLiteral(" (Bestätigung vom Benutzer verweigert)"), false, true,
                            0);
        } else {
            ReportError(name() + QStringLiteral(" (Fehler ") + QString::number(code) + QLatin1Char(':') +
                            QString::fromUtf8(errorText(std::uint32_t(code))) + QLatin1Char(')'),
                        true, true, std::uint32_t(code));
        }
        PumpMessages();
        markUnsuccessful(E, code);
        break;
    }
}

void tSyncProfileRun::accessProblem(TFileListEntry& E) {
    TCopyPhase& ph = *Phase;
    const std::int32_t code = ph.ResultCode;
    SetCheckpoint("CopMai8g");
    if (!LockedFilesFirstPass) OnStopped();
    if (Results->FilesWaitingForAccess == 0) {
        PumpMessages();
        if (ph.MessageList) ph.MessageList->clear();
        ProblemList->clear();
        SetCheckpoint("CopMa8g1");
        if (!LockedFilesFirstPass) ShowLockedFilesPanel();
    }
    if (code == 107 || code == 32 || code == 33 || code == 5) {
        SetCheckpoint("CopMa8g2");
        ph.DatabaseMode = true;
        if (!LockedFilesFirstPass) ShowDatabaseModeButton(DatabaseSafe);
    }
    const int processed = ph.ProcessedAction;
    const bool copy = isCopyLeftToRight(processed) || isCopyRightToLeft(processed);
    if ((code == 32 || code == 33 || code == 5) && copy && ph.FailureSide == 1) ++Results->LockedFiles;
    const auto add = [&](const QString& Path) {
        const QString shown = SyncProfileBaseClass::StripUrlCredentials(Path);
        AddCopyPhaseMessage(shown);
        ProblemList->append(shown + QStringLiteral(" (") + QString::number(code) + QLatin1Char(':') +
                            QString::fromUtf8(errorText(std::uint32_t(code))) + QLatin1Char(')'));
    };
    if (isCopyLeftToRight(processed)) {
        SetCheckpoint("CopMa8g3");
        add(ph.LeftPath);
    }
    if (isCopyRightToLeft(processed)) {
        SetCheckpoint("CopMa8g5");
        add(ph.RightPath);
    }
    SetCheckpoint("CopMai8x");
    if (processed == cmMove) add(E.Lexists ? ph.LeftPath : ph.RightPath);
    if (processed == cmDelete) {
        if (E.Rexists) add(ph.RightPath);
        if (E.Lexists) add(ph.LeftPath);
    }
    PumpMessages();
    ++Results->FilesWaitingForAccess;
}

// ---- The end of a pass ----

bool tSyncProfileRun::passEnd(std::int32_t Pass, bool& EndPhase) {
    TCopyPhase& ph = *Phase;
    const auto passTest = [&](bool ShadowMade) {
        return (tSyncProfileBase::WaitForFileAccess && Results->FilesWaitingForAccess != 0) ||
               (ShadowMade && Pass == 1);
    };
    if (Results->FilesWaitingForAccess == 0) {
        ShowLastMessage(" ");
        ProblemList->clear();
        if (ph.MessageList) {
            QStringList* list = ph.MessageList;
            ph.MessageList = nullptr;
            SetLockedFilesList(list);
        }
        return false;
    }
    SetFileNumberPosition(std::int32_t(ph.FilesDone));
    ShowFileNumber(std::int32_t(ph.FilesDone));
    PumpMessages();

    bool shadowMade = false;
    if (Pass == 1 && VolumeShadowing == 2 && Results->LockedFiles > 0 && MoveFilesMode == 0 &&
        GetCancelFlag()->load() == 0) {
        TFProgress::SetCancelCaption(nullptr, QByteArrayLiteral("Überspringen"));
        std::atomic<bool> cancel{false};
        StartVolumeShadowCopies(GetCopyingLabel(),
                                PreviewStatistics.LeftToRightCount > Results->FilesAddedRight,
                                PreviewStatistics.RightToLeftCount > Results->FilesAddedLeft, &cancel);
        TFProgress::SetCancelCaption(nullptr, QByteArrayLiteral("Abbrechen"));
        if (!SyncProfileBaseClass::ThreadMode) GetCancelFlag()->store(0);
        shadowMade = LeftShadow != nullptr || RightShadow != nullptr;
        if (!shadowMade) {
            ShowLockedFilesPanel();
            if (ph.DatabaseMode) ShowDatabaseModeButton(DatabaseSafe);
        }
    }
    const bool again = passTest(shadowMade);
    if (!shadowMade) {
        if (ph.MessageList) {
            QStringList* list = ph.MessageList;
            ph.MessageList = nullptr;
            SetLockedFilesList(list);
        }
        if (!ph.DatabaseMode) ShowDatabaseModeButton(false);
        for (const QString& line : *ProblemList)
            ReportError(line + QStringLiteral(" (Zugriffsproblem)"), false, false, 0);
        if (again) {
            // The time spent waiting is no copying time.
            const double waitStart = Now();
            const bool goOn = WaitForFileAccess(ph.AccessWaitStart, *Results);
            CopyProgressState.CopyStart += Now() - waitStart;
            if (!goOn) {
                EndPhase = true;
                return false;
            }
        }
        if (IsAborted() || StopRun) EndPhase = true;
    }
    return again;
}

// ---- Folders ----

void tSyncProfileRun::folderSteps(TFileListEntry& E) {
    TCopyPhase& ph = *Phase;
    SetCheckpoint("CopMai3e");
    // This step may rename or move folders: paths are resolved afresh.
    ReleaseHeldFolder();
    ReleaseHeldSourceFolder();
    const QString folder = SyncFileStuff::GetEntryFolderW(E);
    const QString name = SyncFileStuff::GetEntryNameW(E, false);
    ShowProgressText(QStringLiteral("Verarbeite ") + Krutils::NormalizePath(folder + QChar(PathDelim) + name),
                     false);
    QString leftPath, rightPath;
    if (!entryPaths(E, leftPath, rightPath)) {
        if (RunLogOn)
            WriteLog("Ungültiger Name, der Ordner wird nicht bearbeitet: " +
                     Loggable::PathA(folder + QChar(PathDelim) + name));
        return;
    }
    const int action = E.Action;
    // A server folder that cannot be made waits like a locked file.
    const auto remoteFolderRefused = [this](const QString& Path) {
        const QString shown = SyncProfileBaseClass::StripUrlCredentials(Path);
        const QString text = QStringLiteral(
            "Fehler beim Erstellen des Ordners. Eventuell erlaubt der Server diesen Namen nicht:");
        if (RunLogOn) WriteLog(text.toUtf8() + "\r\n" + Loggable::PathA(shown));
        ++Results->FilesWaitingForAccess;
        AddCopyPhaseMessage(text + QStringLiteral("\r\n") + shown);
        ProblemList->append(text + QStringLiteral("\r\n") + shown);
        ShowLockedFilesPanel();
    };
    // A folder that cannot be made (a level of it became a link, or the
    // disk refuses it) fails its entry: nothing below it is written.
    const auto localFolderRefused = [this](TFileListEntry& Entry, const QString& Path) {
        const std::uint32_t code = SyncFileStuff::LastFolderError();
        if (RunLogOn)
            WriteLog("Fehler beim Erstellen des Ordners: " + Loggable::PathA(Path) +
                     "\r\n  -  Letzte Meldung: " + errorText(code));
        OnStopped();
        ++Results->FilesWithErrors;
        ReportError(Path + QStringLiteral(" (Fehler ") + QString::number(code) + QLatin1Char(':') +
                        QString::fromUtf8(errorText(code)) + QLatin1Char(')'),
                    true, true, code);
        markUnsuccessful(Entry, std::int32_t(code));
    };
    if (isCopyLeftToRight(action) && !IsMovedFilesOnlyView() && !FlatRightSide && !UseZipPackages) {
        if (Krutils::IsRemoteURL(rightPath)) {
            SetCheckpoint("CopMai3f");
            if (forceRemoteFolder(true, rightPath, Results->FoldersCreatedRight)) {
                E.RecordedAction = E.Action;
                UpdateDatabaseRecord(E);
            } else {
                remoteFolderRefused(rightPath);
            }
        } else {
            SetCheckpoint("CopMai3g");
            if (CreateFolderWithSecurity(leftPath, rightPath, cmLeftToRight, Results->FoldersCreatedRight,
                                         SyncFileStuff::GetEntryRightBase(E), SyncFileStuff::GetEntryLeftBase(E))) {
                E.RecordedAction = E.Action;
                UpdateDatabaseRecord(E);
            } else {
                localFolderRefused(E, rightPath);
            }
        }
    }
    if (isCopyRightToLeft(action) && !IsMovedFilesOnlyView()) {
        if (Krutils::IsRemoteURL(leftPath)) {
            // A server folder that cannot be made is a folder without access,
            // and nothing is recorded for it.
            SetCheckpoint("CopMai3h");
            if (forceRemoteFolder(false, leftPath, Results->FoldersCreatedLeft)) {
                E.RecordedAction = E.Action;
                UpdateDatabaseRecord(E);
            } else {
                remoteFolderRefused(leftPath);
            }
        } else {
            SetCheckpoint("CopMai3i");
            if (CreateFolderWithSecurity(rightPath, leftPath, cmRightToLeft, Results->FoldersCreatedLeft,
                                         SyncFileStuff::GetEntryLeftBase(E), SyncFileStuff::GetEntryRightBase(E))) {
                E.RecordedAction = E.Action;
                UpdateDatabaseRecord(E);
            } else {
                localFolderRefused(E, leftPath);
            }
        }
    }

    SetCheckpoint("CopMai3j");
    switch (action) {
    case cmMove: {
        QString target, targetFolder;
        const QString moved = SyncFileStuff::GetEntryMovedFolder(E);
        const bool onLeft = E.Lexists;
        const QString base =
            onLeft ? SyncFileStuff::GetEntryLeftBase(E) : SyncFileStuff::GetEntryRightBase(E);
        if (!JoinEntryPath(base, moved, name, target, targetFolder)) break;
        SetCheckpoint(onLeft ? QByteArrayLiteral("CopMai3l") : QByteArrayLiteral("CopMai3k"));
        if (Krutils::IsRemoteURL(target)) {
            forceRemoteFolder(!onLeft, target,
                              onLeft ? Results->FoldersCreatedLeft : Results->FoldersCreatedRight);
        } else if (!SyncMakeSurePathExists(
                       target, onLeft ? Results->FoldersCreatedLeft : Results->FoldersCreatedRight, base)) {
            // Made from its base like every folder the run writes to: one
            // that became a link (or lies below one) fails the entry.
            localFolderRefused(E, target);
            break;
        }
        if (RemoveEmptiedFolders)
            AddMarkedName(onLeft ? ph.LeftFolders : ph.RightFolders, onLeft ? leftPath : rightPath);
        break;
    }
    case cmDelete:
    case cmDeleteFromSource: {
        if (DeletionPermissions.AnsweredForAll[3] && !DeletionPermissions.Allowed[3]) break;
        if (RunLogOn) {
            if (E.Rexists)
                WriteLog("Ordner zur Löschung vorgemerkt:" + Loggable::PathA(rightPath));
            else if (E.Lexists)
                WriteLog("Ordner zur Löschung vorgemerkt:" + Loggable::PathA(leftPath));
            else
                WriteLog("Ordner sollte gelöscht werden, existiert aber bereits nicht mehr:" +
                         Loggable::PathA(folder + QChar(PathDelim) + name));
        }
        if (E.Rexists || (action == cmDeleteFromSource && RightToLeft))
            AddMarkedName(ph.RightFolders, QLatin1Char('*') + rightPath);
        if (E.Lexists || (action == cmDeleteFromSource && LeftToRight))
            AddMarkedName(ph.LeftFolders, QLatin1Char('*') + leftPath);
        break;
    }
    case cmAdjustCase: {
        SetCheckpoint("CopMai3n");
        const QString& path = LeftToRight ? rightPath : leftPath;
        // Only the case of the last name changes: the old spelling is the
        // one the side lists (the alternate name), the new one the entry's.
        QString old = path;
        if (E.AltNames && E.AltNames->size() == 1) {
            QString oldPath, unused;
            if (JoinEntryPath(LeftToRight ? SyncFileStuff::GetEntryRightBase(E)
                                          : SyncFileStuff::GetEntryLeftBase(E),
                              folder, E.AltNames->first(), oldPath, unused))
                old = oldPath;
        }
        if (Krutils::IsRemoteURL(path)) {
            tKrFTPFolderTraverse* t = remoteSide(LeftToRight);
            if (old != path && !(t && t->DoRename(old, path))) ph.ResultCode = CopyResult::RemoteFailure;
        } else {
            const std::int32_t rc = RenameCaseHeld(
                LeftToRight ? SyncFileStuff::GetEntryRightBase(E) : SyncFileStuff::GetEntryLeftBase(E), old, path);
            if (rc != 0) ph.ResultCode = rc;
        }
        break;
    }
    case cmAdjustFolderTime:
    case cmOwner:
    case cmGroup:
    case cmPermissions:
    case cmOwnPerm:
    case cmGrpPerm:
    case cmAttributes:
        SetCheckpoint("CopMai3o");
        // A server folder has no security or times to carry over.
        if (Krutils::IsRemoteURL(LeftToRight ? rightPath : leftPath)) break;
        // Reached from its base like every folder the run writes to: one
        // that became a link (or lies below one) fails its entry.
        if (!(LeftToRight
                  ? CreateFolderWithSecurity(leftPath, rightPath, action, Results->FoldersCreatedRight,
                                             SyncFileStuff::GetEntryRightBase(E), SyncFileStuff::GetEntryLeftBase(E))
                  : CreateFolderWithSecurity(rightPath, leftPath, action, Results->FoldersCreatedLeft,
                                             SyncFileStuff::GetEntryLeftBase(E),
                                             SyncFileStuff::GetEntryRightBase(E)))) {
            localFolderRefused(E, LeftToRight ? rightPath : leftPath);
            break;
        }
        if (action >= cmOwner && action <= cmGrpPerm) ++Results->SecurityUpdates;
        break;
    default:
        break;
    }
    SetCheckpoint("CopMai3z");
}

// ---- Shares ----

void tSyncProfileRun::shareStep(TFileListEntry& E) {
    const std::int64_t leftIndex = E.SizeLeft, rightIndex = E.SizeRight;
    const QString leftBase = SyncFileStuff::GetEntryLeftBase(E),
                  rightBase = SyncFileStuff::GetEntryRightBase(E);
    const int action = E.Action;
    if (action == cmDelete) {
        if (E.Lexists && IsValidLeftShareIndex(leftIndex))
            KrFileShares::DeleteShare(leftBase, LeftShareInfo[qsizetype(leftIndex - 1)]);
        if (E.Rexists && IsValidRightShareIndex(rightIndex))
            KrFileShares::DeleteShare(rightBase, RightShareInfo[qsizetype(rightIndex - 1)]);
        return;
    }
    // The source side's share made (or brought up to date) on the other side.
    const auto copyShare = [&](bool L2R) {
        SetCheckpoint(L2R ? QByteArrayLiteral("CopMai3a") : QByteArrayLiteral("CopMai3c"));
        const std::int64_t index = L2R ? leftIndex : rightIndex;
        if (!(L2R ? IsValidLeftShareIndex(index) : IsValidRightShareIndex(index))) return;
        const LM::SHARE_INFO_502& share = (L2R ? LeftShareInfo : RightShareInfo)[qsizetype(index - 1)];
        const QString local =
            L2R ? TranslateLeftToRightPath(share.shi502_path) : TranslateRightToLeftPath(share.shi502_path);
        SyncMakeSurePathExists(local, L2R ? Results->FoldersCreatedRight : Results->FoldersCreatedLeft,
                               L2R ? rightBase : leftBase);
        SetCheckpoint(L2R ? QByteArrayLiteral("CopMai3b") : QByteArrayLiteral("CopMai3d"));
        LM::SHARE_INFO_502 record = share;
        record.shi502_path =
            L2R ? TranslateLeftSharePath(share.shi502_path) : TranslateRightSharePath(share.shi502_path);
        if (KrFileShares::CreateOrUpdateShare(L2R ? rightBase : leftBase, local, record,
                                              L2R ? E.Rexists : E.Lexists,
                                              action == (L2R ? cmLeftToRight : cmRightToLeft)))
            ++(L2R ? Results->FilesAddedRight : Results->FilesAddedLeft);
    };
    if (action == cmLeftToRight || (LeftToRight && !RightToLeft && action != cmRightToLeft))
        copyShare(true);
    else if (action == cmRightToLeft || (RightToLeft && !LeftToRight && action != cmLeftToRight))
        copyShare(false);
}
