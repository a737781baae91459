// ZIP packages for local destinations: files copied left to right are added
// to archives of many files, each closed after a number of files or a size,
// tested, and copied to the right base (or its hand-over folder for a
// receiving service) by a background thread while the run goes on.
//
// A package is deleted only once it is complete at its destination; one
// whose creation or transfer failed stays where it is, with its path in the
// run log. In move mode the sources of a package are deleted only after
// that package arrived.
#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "engine/run/UploadAhead.h"
#include "engine/run/ZipPackages.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTPTraverser.h"

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr QChar Sep = QLatin1Char('/');

QString fileNameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(Sep) + 1);
}

// Copies Package, a file of the private temporary folder, to Destination
// + ".$$$" and renames it into place: 0 or an error code. The copy must be
// whole (copied bytes equal the size). Destination is a name in the folder
// the loop's thread holds until the transfer ended.
std::uint32_t copyLocal(const QString& Package, const platform::HeldName& Destination, std::atomic<int>& Percent) {
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    platform::FileInfo info;
    int src = -1;
    for (int attempt = 0; attempt <= 100 && src < 0; ++attempt) {
        src = PackageFiles::openTempFile(Package, in, &info);
        if (src < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (src < 0) return platform::lastError();
    const platform::HeldName temp(Destination.folder, Destination.name + QStringLiteral(".$$$"));
    platform::OpenOptions out;
    out.access = platform::Access::Write;
    out.disposition = platform::Disposition::CreateNew;
    out.noFollow = true;
    // What the package holds is for the running account only.
    out.createMode = 0600;
    platform::deleteFileAt(temp);
    const int dst = platform::openFileAt(temp, out);
    if (dst < 0) {
        const std::uint32_t e = platform::lastError();
        platform::closeFile(src);
        return e;
    }
    std::vector<char> buffer(65512);
    std::int64_t copied = 0;
    std::uint32_t result = 0;
    while (copied < info.size) {
        const std::int64_t n = platform::readFull(src, buffer.data(), std::int64_t(buffer.size()));
        if (n <= 0) {
            result = 100;
            break;
        }
        if (platform::writeFull(dst, buffer.data(), n) != n) {
            result = platform::lastError() != 0 ? platform::lastError() : 101;
            break;
        }
        copied += n;
        Percent = int(copied * 100 / std::max<std::int64_t>(info.size, 1));
    }
    if (result == 0 && copied != info.size) result = 100;
    if (result == 0) platform::setFileTimesFd(dst, 0, 0, info.lastWriteTime);
    platform::closeFile(dst);
    platform::closeFile(src);
    if (result != 0) {
        platform::deleteFileAt(temp);
        return result;
    }
    if (!platform::moveFileAt(temp, Destination, platform::MOVEFILE_REPLACE_EXISTING)) {
        result = platform::lastError();
        platform::deleteFileAt(temp);
    }
    return result;
}

} // namespace

// The ZIP state of a run.
struct TZipRunState {
    TdmZIPPackages Zip;
    // The package's path as the log names it (the archive itself is opened
    // through its folder held below the right base when it is built there).
    QString PackageName;
    // The folder at the top of the right base that the open package is
    // built in, and the one the running transfer writes into: held until
    // the next package, so that a link put there later is never followed.
    platform::PinnedPath PackageFolder, TransferFolder;
    // The private temporary folder, where packages on their way are built.
    PackageFiles::TempFolder Temp;
    // Files in the open package, and the sources whose deletion (move
    // mode) waits for that package.
    std::int32_t FilesInPackage = 0;
    using PendingSource = TZipPendingSourceRef;
    std::vector<PendingSource> OpenSources, TransferSources;
    // The running transfer.
    std::thread Transfer;
    std::atomic<bool> TransferDone{true};
    std::atomic<std::uint32_t> TransferResult{0};
    std::atomic<int> Percent{0};
    QString TransferSource, TransferDestination;
    // Why an upload to a server failed (the server's text).
    QByteArray TransferErrorText;
    // The destination asked for by the last transfer, and how often in a
    // row.
    QString LastAsked;
    std::int32_t Repeat = 0;
    // The packages handed over, by their names in the package folder of
    // PendingBase, that may still wait there for the receiving service.
    QStringList Pending;
    QString PendingBase;
    bool PendingHandOver = false;

    ~TZipRunState() {
        if (Transfer.joinable()) Transfer.join();
    }
};

TZipRunState& tSyncProfileRun::zipState() {
    if (!ZipState) ZipState = std::make_shared<TZipRunState>();
    return *ZipState;
}

bool tSyncProfileRun::zipStateActive() const {
    return ZipState && ZipState->Zip.IsActive();
}

QString tSyncProfileRun::GetIncomingPackagesFolder() {
    return PackageFiles::packageFolder(RightPathExpanded, ZipViaRemoteService);
}

bool tSyncProfileRun::OpenNewZIPPackage(std::int32_t CompressionLevel) {
    SetCheckpoint("OpenNewZIPPackage");
    TZipRunState& z = zipState();
    // An archive still open is written before its folder is let go.
    if (z.Zip.IsActive()) z.Zip.CloseArchive();
    z.Zip.CompressionLevel = CompressionLevel;
    const bool noStamp = ZipWithoutTimestamp && !ZipViaRemoteService;
    // A package for a server is built here and uploaded once closed.
    const bool rightRemote = Krutils::IsRemoteURL(RightPathExpanded);
    // The folder the package is built in, as the log names it, and held.
    QString folder;
    int held = -1;
    const bool inPlace = !rightRemote && (ZipDirectlyToDestination || noStamp);
    if (inPlace) {
        folder = GetIncomingPackagesFolder();
        if (PackageFiles::holdPackageFolder(z.PackageFolder, RightPathExpanded, ZipViaRemoteService,
                                            FollowJunctionPoints))
            held = z.PackageFolder.descriptor();
    } else if (z.Temp.hold()) {
        folder = z.Temp.path();
        held = z.Temp.descriptor();
    }
    if (held < 0) {
        if (RunLogOn && !folder.isEmpty())
            WriteLog("Zippen nicht möglich: " + Loggable::PathA(folder) +
                     "  This Right Path=" + Loggable::PathA(RightPathExpanded) + "\r\n  " +
                     RunTexts::errorText(platform::lastError()));
        return false;
    }
    const QString base = ZipViaRemoteService ? QStringLiteral("Tmx ZIP Package ")
                         : ZipNameWithProfile && !ZipViaRemoteService
                             ? Krutils::MakeValidFileName(ProfileName)
                             : QStringLiteral("Backup");
    QString name, file;
    // The name is claimed by creating it exclusively, readable by the
    // running account only, so that two runs never write one package. A
    // stamped name taken meanwhile (by runs of other profiles or processes
    // that pack in the same second into the same temporary folder) is built
    // again a second later.
    platform::OpenOptions claim;
    claim.access = platform::Access::Write;
    claim.disposition = platform::Disposition::CreateNew;
    claim.noFollow = true;
    claim.createMode = 0600;
    const auto claimName = [&] {
        const int fd = platform::openFileAt(platform::HeldName(held, file), claim);
        if (fd < 0) return false;
        platform::closeFile(fd);
        return true;
    };
    const auto taken = [] {
        return platform::lastError() == platform::ERROR_FILE_EXISTS ||
               platform::lastError() == platform::ERROR_ALREADY_EXISTS;
    };
    bool claimed = false, exists = false;
    for (int wait = 0; wait < 120; ++wait) {
        QString stamp;
        if (!noStamp) {
            const TDateTime now = Krutils::NowLocalDateTime();
            stamp = QLatin1Char(' ') +
                    Krutils::MakeValidFileName(Krutils::FormatShortDate(now) + QLatin1Char(' ') + Krutils::LongTimeText(now));
        }
        name = Krutils::NormalizePath(folder + Sep + base + stamp + QStringLiteral(".zip"));
        file = fileNameOf(name);
        // The temporary folder's files are named as that folder was found.
        if (!inPlace) name = folder + Sep + file;
        claimed = claimName();
        exists = !claimed && taken();
        if (claimed || !exists || noStamp) break;
        QThread::msleep(1000);
    }
    const platform::HeldName archive(held, file);
    if (!claimed && !exists) {
        if (RunLogOn)
            WriteLog("Zippen nicht möglich: " + Loggable::PathA(name) +
                     "  This Right Path=" + Loggable::PathA(RightPathExpanded) + "\r\n  " +
                     RunTexts::errorText(platform::lastError()));
        return false;
    }
    if (exists && !ZipPackageOpened) {
        if (ReplaceZipPackages && !ZipViaRemoteService) {
            if (platform::deleteFileAt(archive)) {
                if (RunLogOn) WriteLog("Bereits existierende ZIP-Datei wurde gelöscht: " + Loggable::PathA(name));
                claimed = claimName();
                exists = !claimed && taken();
            } else if (RunLogOn) {
                WriteLog("Existierende ZIP-Datei konnte nicht gelöscht werden, " +
                         RunTexts::errorText(platform::lastError()) + ": " + Loggable::PathA(name));
            }
        } else if (RunLogOn) {
            WriteLog("ZIP-Datei existiert bereits: " + Loggable::PathA(name));
        }
        if (exists) {
            // A package that stood there before this run is added to, but
            // first becomes a file of the running account, readable by it
            // only: a copy takes its place, so that neither its mode nor
            // whoever owned it decides who reads the package.
            platform::OpenOptions in;
            in.noFollow = true;
            platform::FileInfo info;
            const int from = platform::openFileAt(archive, in, &info);
            const platform::HeldName temp(held, file + QStringLiteral(".$$$"));
            platform::deleteFileAt(temp);
            const int to = from < 0 ? -1 : platform::openFileAt(temp, claim);
            std::uint32_t error = from < 0 || to < 0 ? platform::lastError() : 0;
            if (error == 0) error = platform::copyFileData(from, to, info.size);
            if (to >= 0) platform::closeFile(to);
            if (from >= 0) platform::closeFile(from);
            if (error == 0 && !platform::moveFileAt(temp, archive, platform::MOVEFILE_REPLACE_EXISTING))
                error = platform::lastError();
            if (error != 0) {
                if (to >= 0) platform::deleteFileAt(temp);
                if (RunLogOn)
                    WriteLog("Zippen nicht möglich: " + Loggable::PathA(name) + "  This Right Path=" +
                             Loggable::PathA(RightPathExpanded) + "\r\n  " + RunTexts::errorText(error));
                return false;
            }
        }
    }
    const QByteArray password = EncryptionMethod == 3 ? EncryptionPassword.toUtf8() : QByteArray();
    z.Zip.OpenArchive(archive, name, password, claimed);
    z.PackageName = name;
    ZipPackageOpened = true;
    if (!z.Zip.IsActive()) {
        if (RunLogOn)
            WriteLog("Zippen nicht möglich: " + Loggable::PathA(name) + "  This Right Path=" +
                     Loggable::PathA(RightPathExpanded) + "\r\n  " + z.Zip.ErrorText);
        return false;
    }
    z.FilesInPackage = 0;
    return true;
}

std::int32_t tSyncProfileRun::AddZIP(const QString& SourcePath, bool PackageMode) {
    SetCheckpoint("AddZIP");
    TZipRunState& z = zipState();
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(LeftPathExpanded)) + Sep;
    QString stored = SourcePath;
    if (stored.startsWith(base)) stored = stored.mid(base.size());
    if (PackageMode && ZipViaRemoteService) stored = QStringLiteral("../") + stored;
    if (auto* l = GetCopyingLabel()) l->SetCaption(QStringLiteral("Zippen von  ") + fileNameOf(SourcePath));
    // The source is read through its folder held from its base, and only
    // while it is still the file the scan listed; what goes into the
    // package (data, size, time) all comes from that one descriptor.
    const bool listed = Phase && SourcePath == Phase->Current.Paths.LeftPath;
    const QString sourceBase = listed ? Phase->Current.Paths.LeftBase : LeftPathExpanded;
    platform::OpenOptions read;
    read.access = platform::Access::Read;
    platform::FileInfo status;
    const int fd = OpenHeldSource(GetRealPath(sourceBase, true, false, sdLeft),
                                  GetRealPath(SourcePath, true, false, sdLeft), read, status,
                                  listed ? Phase->LeftSize : -1, listed ? Phase->LeftTime : 0);
    const bool added = fd >= 0 && z.Zip.AddFile(fd, status, stored);
    if (fd < 0) {
        const std::uint32_t error = platform::lastError();
        if (SourceLeftError(error)) {
            // Left: the package goes on without it, and the entry fails
            // with that reason (no plain copy of it, no wait for access).
            LogSourceLeft(SourcePath, error);
            return std::int32_t(error);
        }
        z.Zip.WindowsError = error;
    }
    if (added) {
        ++z.FilesInPackage;
        const bool toServer = Krutils::IsRemoteURL(RightPathExpanded);
        if (PackageMode && (toServer || (!ZipDirectlyToDestination && !(ZipWithoutTimestamp && !ZipViaRemoteService))) &&
            !IsAborted()) {
            const std::int64_t size = z.Zip.Size();
            if (z.FilesInPackage >= std::max(1, FilesPerPackage) ||
                size >= (MaxPackageSize < 4096 ? 5242880 : MaxPackageSize))
                closeZipPackage(true);
        }
        return 0;
    }
    const std::uint32_t code = z.Zip.WindowsError != 0 ? z.Zip.WindowsError : CopyResult::ZipFailure;
    LastMessage = "FEHLER " + QByteArray::number(code) +
                  " beim Erstellen der ZIP-Datei - Datei entweder zu groß, oder nicht genügend Platz im TEMP-Ordner";
    return std::int32_t(code);
}

void tSyncProfileRun::closeZipPackage(bool Transfer) {
    if (!ZipState || !ZipState->Zip.IsActive()) return;
    TZipRunState& z = *ZipState;
    const QString name = z.PackageName;
    const bool empty = z.Zip.Count() == 0;
    if (!z.Zip.CloseArchive() || empty) {
        if (!empty) {
            ZipCreationFailed = true;
            if (RunLogOn) WriteLog("Fehler beim Erstellen der ZIP-Datei: " + Loggable::PathA(name) + " " + z.Zip.ErrorText);
        }
        z.OpenSources.clear();
        return;
    }
    if (Transfer && UseZipPackages) StartZipPackageTransfer();
    else deletePackageSources(z.OpenSources);
}

void tSyncProfileRun::TestZipIntegrity() {
    TZipRunState& z = zipState();
    ShowProgressText(QStringLiteral("Überprüfung der Zip-Datei"), false);
    if (!z.Zip.TestArchive(EncryptionMethod == 3 ? EncryptionPassword.toUtf8() : QByteArray())) {
        ZipCreationFailed = true;
        // The package stays for inspection; its path is in the log.
        if (RunLogOn) WriteLog(z.Zip.ErrorText + ": " + Loggable::PathA(z.PackageName));
    }
    ShowProgressText(QString(), false);
}

void tSyncProfileRun::StartZipPackageTransfer() {
    TZipRunState& z = zipState();
    const bool rightRemote = Krutils::IsRemoteURL(RightPathExpanded);
    const bool transfers =
        rightRemote || (!ZipDirectlyToDestination && !(ZipWithoutTimestamp && !ZipViaRemoteService));
    const QString package = z.Zip.ArchiveFileName;
    if (!transfers) {
        // Built where it belongs: its sources may go.
        deletePackageSources(z.OpenSources);
        return;
    }
    WaitForZipPackageTransfer();
    const QString folder = GetIncomingPackagesFolder();
    // The copy goes into the folder held from the right base: a link put in
    // its place is never followed, before or during the copy.
    const bool held = rightRemote || PackageFiles::holdPackageFolder(z.TransferFolder, RightPathExpanded,
                                                                     ZipViaRemoteService, FollowJunctionPoints);
    const std::uint32_t holdError = held ? 0 : platform::lastError();
    QString destination = rightRemote ? folder + Sep + fileNameOf(package)
                                      : Krutils::NormalizePath(folder + Sep + fileNameOf(package));
    const bool failedBefore = ZipCreationFailed;
    TestZipIntegrity();
    if (ZipCreationFailed && !failedBefore) {
        z.OpenSources.clear();
        return;
    }
    if (destination == z.LastAsked) {
        ++z.Repeat;
        destination.insert(destination.size() - 4, QStringLiteral("-%1").arg(z.Repeat + 1));
    } else {
        z.Repeat = 0;
        z.LastAsked = destination;
    }
    if (held && !rightRemote) {
        if (z.PendingBase != RightPathExpanded || z.PendingHandOver != ZipViaRemoteService) z.Pending.clear();
        z.PendingBase = RightPathExpanded;
        z.PendingHandOver = ZipViaRemoteService;
        z.Pending << fileNameOf(destination);
    }
    z.TransferSource = package;
    z.TransferDestination = destination;
    z.TransferSources = std::move(z.OpenSources);
    z.OpenSources.clear();
    if (RunLogOn) {
        if (ZipViaRemoteService)
            WriteLog("Starting ZIP Package transfer, destination=" + Loggable::PathA(destination));
        else
            WriteLog("Copying ZIP Package to " + Loggable::PathA(destination));
    }
    z.TransferDone = false;
    z.Percent = 0;
    z.TransferErrorText.clear();
    ZipTransferRunning = true;
    if (rightRemote) {
        // Uploads run in this thread, through the side's own connection.
        z.TransferResult = transferPackageRemote(package, destination, z.TransferErrorText);
        z.TransferDone = true;
        return;
    }
    if (!held) {
        // Kept where it is, with the reason in the log.
        z.TransferResult = holdError != 0 ? holdError : std::uint32_t(platform::ERROR_PATH_NOT_FOUND);
        z.TransferDone = true;
        return;
    }
    TZipRunState* state = &z;
    const platform::HeldName target(z.TransferFolder.descriptor(), fileNameOf(destination));
    z.Transfer = std::thread([state, package, target] {
        state->TransferResult = copyLocal(package, target, state->Percent);
        state->TransferDone = true;
    });
}

void tSyncProfileRun::WaitForZipPackageTransfer() {
    if (!ZipState) return;
    TZipRunState& z = *ZipState;
    if (z.Transfer.joinable()) {
        while (!z.TransferDone) {
            PumpMessages();
            QThread::msleep(20);
        }
        z.Transfer.join();
    }
    if (!ZipTransferRunning) return;
    ZipTransferRunning = false;
    const std::uint32_t code = z.TransferResult;
    if (code != 0) {
        const QByteArray why = z.TransferErrorText.isEmpty() ? RunTexts::errorText(code) : z.TransferErrorText;
        ZipTransferErrorText = "ZIP Package transfer error: " + why + ", code " +
                               QByteArray::number(code) + "\r\n      destination was " +
                               Loggable::PathA(z.TransferDestination);
        if (RunLogOn) {
            WriteLog(ZipTransferErrorText);
            WriteLog("Das ZIP-Paket bleibt erhalten: " + Loggable::PathA(z.TransferSource));
        }
        ZipTransferFailed = true;
        z.TransferResult = 0;
        z.TransferSources.clear();
        return;
    }
    PackageFiles::deleteTempFile(z.TransferSource);
    ++ZipPackagesTransferred;
    deletePackageSources(z.TransferSources);
}

void tSyncProfileRun::deletePackageSources(std::vector<TZipPendingSourceRef>& Sources) {
    for (const auto& s : Sources) {
        TDeleteOptions o;
        o.RecycleBin = RecycleDeleted;
        TSideCounters c;
        c.Deleted = s.Counter;
        DeleteSideFile(s.Path, s.Base, false, s.Time, o, c);
    }
    Sources.clear();
}

void tSyncProfileRun::deferPackageSourceDeletion(const QString& Path, const QString& Base, FileTime64 Time,
                                                 std::int32_t* Counter) {
    zipState().OpenSources.push_back({Path, Base, Time, Counter});
}

std::int32_t tSyncProfileRun::CountPendingPackages() {
    if (!ZipState) return 0;
    TZipRunState& z = *ZipState;
    // A package the receiving service took is gone from the folder.
    PackageFiles::keepWaitingPackages(z.Pending, z.PendingBase, z.PendingHandOver, FollowJunctionPoints);
    return std::int32_t(z.Pending.size());
}

void tSyncProfileRun::finishZipPackages() {
    if (!ZipState) return;
    closeZipPackage(UseZipPackages);
    WaitForZipPackageTransfer();
}

std::uint32_t tSyncProfileRun::transferPackageRemote(const QString& Package, const QString& Destination,
                                                     QByteArray& ErrorText) {
    SyncFTPTraverser::tKrFTPFolderTraverse* t = remoteSide(true);
    if (!t) {
        ErrorText = Loggable::PathA(Destination) + ": FTP Traverser not found";
        return CopyResult::RemoteFailure;
    }
    // Sent from the package opened here, in the private temporary folder.
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    in.share = t->BackEnd ? t->BackEnd->LocalUploadShare() : platform::Share::Read;
    platform::FileInfo info;
    const int fd = PackageFiles::openTempFile(Package, in, &info);
    if (fd < 0) {
        ErrorText = Loggable::PathA(Package) + ": " + RunTexts::errorText(platform::lastError());
        return CopyResult::RemoteFailure;
    }
    UploadAhead::tOpenedFile package(fd);
    const std::int64_t size = info.size;
    t->TotalSize = size;
    t->FirstHalf = t->SecondHalf = false;
    // The package goes up under a temporary name and takes its own only
    // when complete, so a failed upload never stands as a package.
    const bool viaTemp = t->CanRename();
    const QString upload = viaTemp ? Destination + QStringLiteral(".$$$") : Destination;
    RemoteTransferStarted = false;
    try {
        std::int32_t created = 0;
        t->ForceDirectories(Destination, created, true, true);
        Results->FoldersCreatedRight += created;
        t->PutFile(Package, package, size, upload, false, false, -1, nullptr, false);
        if (viaTemp) {
            if (t->FileExists(Destination, 0) && !t->DeleteFile(Destination))
                throw Exception(QStringLiteral("Datei konnte nicht ersetzt werden: ") + Destination);
            t->RenameFile(upload, Destination);
        }
        return 0;
    } catch (const std::exception& e) {
        QString text = RemoteErrors::MessageOf(e);
        text.remove(QStringLiteral("\r\n"));
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        for (const QString& p : {upload, Destination, t->ToRemotePath(upload), t->ToRemotePath(Destination)})
            text.remove(p + QStringLiteral(": "));
        ErrorText = Loggable::PathA(text);
        // Only what this upload wrote goes: the temporary name, or the
        // destination itself once the server began to receive it.
        if (viaTemp || RemoteTransferStarted) {
            try {
                t->DeleteFile(upload);
            } catch (...) {
            }
        }
        return CopyResult::RemoteFailure;
    }
}
