// The access test before the run: with the option "run only if all files
// can be copied", every source is opened for reading and every destination
// that will be written is opened for writing before anything is copied, and
// the first failure stops the run. The same walk creates the destination
// folders and, in the intermediate pass of a two-pass run, drops the files
// the intermediate folder already holds.
#include "engine/run/SyncProfileRun.h"

#include "base/KrutilsPaths.h"
#include "engine/run/CopyPhase.h"
#include "kit/Progress.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

namespace {

// Walks FileList once, builds both full paths of each included file entry and lets the entry's
// action decide which side is read and which is written. Two lambdas do the work: testRead opens a
// source, testWrite prepares and probes a destination, and both report failure by throwing
// ERunException with one of these texts and the path. The walk also changes shared state: folder
// counters in Results, and in an intermediate pass PreviewStatistics and the entry's Action. That
// is why the loop looks at Action again between the two directions.
const char ReadFailure[] =
    "kann nicht von Datei lesen - Abbruch wegen der Option \"Zugriff vor Ausführung testen\": ";
const char WriteFailure[] =
    "kann nicht auf Datei schreiben - Abbruch wegen der Option \"Zugriff vor Ausführung testen\": ";

// The two copy-both actions satisfy this test and copiesToLeft alike, so such an entry is handled
// in both directions.
bool copiesToRight(int A) {
    return A == cmLeftToRight || A == cmLeftToRightAfterRename || A == cmRenameLeftCopyBoth ||
           A == cmRenameRightCopyBoth;
}

bool copiesToLeft(int A) {
    return A == cmRightToLeft || A == cmRightToLeftAfterRename || A == cmRenameLeftCopyBoth ||
           A == cmRenameRightCopyBoth;
}

// The actions whose destination is written in place (not after a rename).
bool writesRight(int A) {
    // Narrower than copiesToRight: for cmRenameLeftCopyBoth the left source is still read-tested,
    // but testWrite is not called for the right side, so its folder is not created here either.
    return A == cmLeftToRight || A == cmRenameRightCopyBoth;
}

bool writesLeft(int A) {
    return A == cmRightToLeft || A == cmRenameLeftCopyBoth;
}

} // namespace

bool tSyncProfileRun::IsOutlookDataFile(const QString& Path) {
    return Path.endsWith(QLatin1String(".PST"), Qt::CaseInsensitive);
}

bool tSyncProfileRun::IsAccessOrSharingError(std::uint32_t Code) {
    return Code == 5 || Code == 32 || Code == 33;
}

void tSyncProfileRun::TestAccessBeforeRun() {
    const bool option = CheckDestinationWriteable;
    const bool threadMode = SyncProfileBaseClass::ThreadMode.load();
    // The left side is judged once for the whole run; the right side is judged per entry from its
    // joined path.
    const bool leftLocal = !Krutils::IsRemoteURL(LeftPathExpanded);
    if (!threadMode) {
        TFProgress::StartCount(nullptr, std::int32_t(FileList.size()));
        TFProgress::SetText(nullptr, QStringLiteral("Prüfung, ob alle Dateien kopierbar sind"));
    }
    // Ends the progress display on every way out, including the exceptions thrown by the tests. In
    // thread mode none was started, so Active is false.
    struct ProgressEnd {
        bool Active;
        ~ProgressEnd() {
            if (Active) TFProgress::StopProgress(Progress::FProgress);
        }
    } progressEnd{!threadMode};

    const auto testRead = [&](const QString& Path, const QString& Base, bool Left) {
        // Opened as the copy reads it: by its name in its folder held from
        // the base.
        const platform::HeldName real = HeldSourceNameOf(GetRealPath(Base, Left), GetRealPath(Path, Left));
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        // Share::None asks for the file exclusively, in database-safe runs and for names ending in
        // .pst in any letter case. Other sources tolerate concurrent readers and writers.
        o.share =
            (DatabaseSafe || IsOutlookDataFile(Path)) ? platform::Share::None : platform::Share::ReadWrite;
        o.noFollow = false;
        // An invalid held name becomes -1 and so fails just like an open that was refused.
        const int fd = real.isValid() ? platform::openFileAt(real, o) : -1;
        if (fd < 0) throw ERunException(QString::fromUtf8(ReadFailure) + Path);
        platform::closeFile(fd);
    };
    // May set E.Action to cmNot, so the caller must read the action again afterwards.
    const auto testWrite = [&](TFileListEntry& E, const QString& Dest, FileTime64 SourceTime,
                               std::int64_t SourceSize, bool ToRight) {
        std::int32_t& created = ToRight ? Results->FoldersCreatedRight : Results->FoldersCreatedLeft;
        // "/b/sub/a.txt" is cut to "/b/sub/" and then to "/b/sub". Without a slash, lastIndexOf
        // gives -1, the folder is empty and nothing is created.
        const QString folder =
            Krutils::StripTrailingSlashW(Dest.left(Dest.lastIndexOf(QLatin1Char('/')) + 1));
        const QString base =
            ToRight ? SyncFileStuff::GetEntryRightBase(E) : SyncFileStuff::GetEntryLeftBase(E);
        // Comes before the option check, so folders are created even when no access test is
        // wanted, and before the probe, which needs the folder to exist.
        if (!folder.isEmpty()) SyncMakeSurePathExists(folder, created, base);
        if (IntermediatePass) {
            platform::FileInfo info;
            const platform::HeldName held = HeldNameOf(base, folder, Dest);
            if (held.isValid() && platform::statAt(held, info) && !info.isDirectory() &&
                info.size == SourceSize) {
                const bool imprecise = IgnoreSeconds || (E.Flags & EntryFlags::ImpreciseTime);
                // Equal times count as a match, and so do times that differ only within the run's
                // configured tolerances.
                if (SyncFileStuff::CompareFileTimes(info.lastWriteTime, SourceTime, !imprecise) == 0 ||
                    SyncFileStuff::FileTimesMatch(info.lastWriteTime, SourceTime, IgnoreSmallTimeDifferences,
                                                  IgnoreExactHourDifferences, imprecise, MaxHourDifference,
                                                  MaxSecondsDifference)) {
                    // Setting cmNot cancels both copies of a copy-both entry, so it leaves both
                    // totals. The counters must be adjusted before Action is overwritten, because
                    // these tests read it.
                    if (copiesToRight(E.Action)) {
                        --PreviewStatistics.LeftToRightCount;
                        // Subtracting a negative size would raise the total.
                        if (SourceSize > 0) PreviewStatistics.LeftToRightBytes -= SourceSize;
                    }
                    if (copiesToLeft(E.Action)) {
                        --PreviewStatistics.RightToLeftCount;
                        if (SourceSize > 0) PreviewStatistics.RightToLeftBytes -= SourceSize;
                    }
                    E.Action = cmNot;
                    return;
                }
            }
        }
        if (!option) return;
        // Probed through the folder the run holds: a level that became a
        // link is a destination that cannot be written.
        const QString realPath = GetRealPath(Dest, !ToRight);
        const QString realFolder =
            Krutils::StripTrailingSlashW(realPath.left(realPath.lastIndexOf(QLatin1Char('/')) + 1));
        // Resolves the name afresh on each call instead of keeping one result, and turns an
        // unreachable folder into the write failure.
        const auto reach = [&] {
            const platform::HeldName held = HeldNameOf(base, realFolder, realPath);
            if (!held.isValid()) throw ERunException(QString::fromUtf8(WriteFailure) + Dest);
            return held;
        };
        platform::FileInfo info;
        const bool exists = platform::statAt(reach(), info);
        if (exists && !StoreTimestampsInNameRight &&
            (info.attributes & (platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                                platform::FILE_ATTRIBUTE_SYSTEM))) {
            // Only an answer of 0 clears the read-only bit; hidden and system bits stay. A refusal
            // does not throw here, it leaves the decision to the open below.
            if (ConfirmOverwriteOrDelete(0, QString(), Dest, true, 0, info.size, 0, info.lastWriteTime) == 0)
                platform::setAttributesAt(reach(), info.attributes & ~platform::FILE_ATTRIBUTE_READONLY);
        }
        // The question may have let the held folder go: reached again.
        const platform::HeldName real = reach();
        platform::OpenOptions o;
        o.access = platform::Access::ReadWrite;
        o.share = platform::Share::None;
        o.noFollow = true;
        // An existing file is only opened and closed again, so its content stays as it was.
        if (exists) {
            o.disposition = platform::Disposition::OpenExisting;
            const int fd = platform::openFileAt(real, o);
            if (fd < 0) throw ERunException(QString::fromUtf8(WriteFailure) + Dest);
            platform::closeFile(fd);
            return;
        }
        // A probe is only ever a file this test made itself: created with
        // O_EXCL and removed again; an existing file is never truncated.
        o.disposition = platform::Disposition::CreateNew;
        // If a file of that name has appeared since statAt, CreateNew fails and the run stops.
        const int fd = platform::openFileAt(real, o);
        if (fd < 0) throw ERunException(QString::fromUtf8(WriteFailure) + Dest);
        platform::closeFile(fd);
        platform::deleteFileAt(real);
    };

    for (std::size_t i = 0; i < FileList.size(); ++i) {
        // Cancellation is polled at entries 0, 200, 400 and so on. A break ends the walk without
        // an exception, leaving the remaining entries untested and their folders uncreated.
        if (i % 200 == 0) {
            if (!threadMode) {
                if (!TFProgress::UpdateProgress(nullptr, std::int32_t(i))) break;
            } else if (IsAborted()) {
                break;
            }
        }
        TFileListEntry& e = *FileList[i];
        if (!e.Included || (e.Flags & EntryFlags::ShareEntry) || e.IsFolderLeft || e.IsFolderRight) continue;
        const QString name = SyncFileStuff::GetEntryNameW(e, false);
        QString leftPath, leftFolder, rightPath, rightFolder;
        // An entry whose paths cannot be joined is passed over silently; the copy phase checks the
        // paths again in entryPaths and reports a bad name there.
        if (!JoinEntryPath(SyncFileStuff::GetEntryLeftBase(e), SyncFileStuff::GetEntryFolderW(e), name,
                           leftPath, leftFolder) ||
            !JoinEntryPath(SyncFileStuff::GetEntryRightBase(e),
                           FlatRightSide ? QString() : SyncFileStuff::GetEntryFolderW(e), name, rightPath,
                           rightFolder))
            continue;
        const bool rightLocal = !Krutils::IsRemoteURL(rightPath);
        // Kept as a copy because testWrite may change e.Action while the direction tests still
        // need the original value.
        const int action = e.Action;
        // Traced for cmRenameLeftCopyBoth with both sides local and the option on: the left file
        // is read, the right file is read, then the left destination is write-tested.
        if (copiesToRight(action)) {
            if (option && leftLocal) testRead(leftPath, SyncFileStuff::GetEntryLeftBase(e), true);
            // Called even with the option off, since testWrite also creates folders and drops
            // files already held.
            if (writesRight(action) && rightLocal) testWrite(e, rightPath, e.TimeLeft, e.SizeLeft, true);
        }
        // Reads the entry, not the local copy: if testWrite has just dropped it, the opposite
        // direction must not be tested or counted down a second time.
        if (e.Action == cmNot) continue;
        if (copiesToLeft(action)) {
            if (option && rightLocal) testRead(rightPath, SyncFileStuff::GetEntryRightBase(e), false);
            if (writesLeft(action) && leftLocal) testWrite(e, leftPath, e.TimeRight, e.SizeRight, false);
        }
    }
}
