// Copies of one file to, from or between remote sides: the bytes go
// through the remote traversers' transfer engine instead of the block copy.
// Downloads and uploads are written beside their destination and renamed
// into place once complete, so a failed one leaves the former file as it
// was; what a failed upload left on the server is removed unless the
// profile resumes interrupted transfers.
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/LbClass.h"
#include "base/SysUtilsW.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/UploadAhead.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"
#include "profile/SyncFileStuff.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPTraverser.h"

#include <QBuffer>

#include <algorithm>

namespace {

// Below this size a copy between two remote sides is held in memory.
constexpr std::int64_t MemoryCopyLimit = 1000000;
// From this size an interrupted download may be kept for resuming.
constexpr std::int64_t KeepIncompleteMinimum = 1048576;

// A FILETIME that can be a real time (its high word above 10,000,000).
bool plausibleTime(FileTime64 Time) {
    return (std::uint64_t(Time) >> 32) > 10000000u;
}

tKrFTPFolderTraverse* remoteOf(KrFolderTraverse::tKrFolderTraverse* T) {
    return dynamic_cast<tKrFTPFolderTraverse*>(T);
}

bool connected(tKrFTPFolderTraverse* T) {
    try {
        return T && T->BackEnd && T->BackEnd->FTPConnected();
    } catch (...) {
        return false;
    }
}

// The part of a path below its base ("/"-separated).
QString belowBase(const QString& Path, const QString& Base) {
    return Path.startsWith(Base) ? Path.mid(Base.size()) : Path;
}

} // namespace

QByteArray TDCopy::remoteMessage(const std::exception& E, const QString& PrefixPath) const {
    QString text = RemoteErrors::MessageOf(E);
    text.remove(QStringLiteral("\r\n"));
    const QString prefix = SyncFileStuff::NormalizeAnyPath(PrefixPath) + QStringLiteral(": ");
    if (text.startsWith(prefix)) text = text.mid(prefix.size());
    // Server texts may quote the URL they failed on.
    return Loggable::PathA(text);
}

void TDCopy::remoteTransfer() {
    tKrFTPFolderTraverse* source = SourceRemote ? remoteOf(J.SourceTraverser) : nullptr;
    tKrFTPFolderTraverse* dest = DestRemote ? remoteOf(J.DestTraverser) : nullptr;
    if ((SourceRemote && !source) || (DestRemote && !dest)) {
        R.LastMessage =
            "Kein Zugang zum Server: " + Loggable::PathA(SourceRemote ? J.SourcePath : J.DestPath);
        Result = CopyResult::RemoteFailure;
        J.FailureSide = SourceRemote && !source ? 1 : 2;
        return;
    }
    if (dest) {
        // Names that a server would read as something else are never sent.
        const QString below = belowBase(J.DestPath, J.DestBase);
        if (!SyncFTPTraverser::IsSendableName(below)) {
            R.LastMessage = "Ungültiger Name für den Server: " + Loggable::PathA(J.DestPath);
            if (R.RunLogOn) R.WriteLog(R.LastMessage);
            Result = platform::ERROR_INVALID_NAME;
            J.FailureSide = 2;
            return;
        }
        if (R.MoveFilesMode == 3 && J.DestExists) {
            // The arriving file never replaces the existing one: it takes
            // the first free numbered name, or is not copied.
            if (!R.UseFreeNumberedName(J)) {
                Result = CopyResult::TargetExists;
                J.FailureSide = 2;
                return;
            }
        } else if (J.DestExists && !Append && R.KeepMultipleVersions) {
            // A file that should become a version and cannot is not
            // replaced.
            TSideCounters counters;
            counters.Renamed = J.RenamedDestCounter;
            counters.CreatedFolders = J.CreatedFoldersDestCounter;
            const std::int32_t v =
                R.HandleMultipleVersions(J.DestPath, J.DestBase, false, J.DestTime, destSide() == sdRight, counters);
            if (v != 0) {
                Result = v;
                J.FailureSide = 2;
                return;
            }
        }
    }
    if (source && dest)
        remoteToRemote(*source, *dest);
    else if (source)
        remoteToLocal(*source);
    else
        localToRemote(*dest);
}

void TDCopy::remoteToLocal(tKrFTPFolderTraverse& Source) {
    // An encoded file on the server is larger or smaller than the file it
    // holds: the size the entry shows is not the size to check.
    const bool zippedRightToLeft =
        !J.LeftToRight && (Zipped || (J.Flags & EntryFlags::CryptMethodMask) != 0);
    Source.TotalSize = zippedRightToLeft || J.SourceSize < 0 ? 0 : J.SourceSize;
    Source.FirstHalf = Source.SecondHalf = false;
    std::int32_t created = 0;
    R.SyncMakeSurePathExists(J.DestFolder, created, J.DestBase);
    if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
    if (!Append) {
        if (const std::int32_t r = HandleDestFile(Dst.get(), false); r != 0) {
            Result = r;
            return;
        }
    }
    // Appending and automatic resume continue the file where it stands;
    // every other download becomes a new version beside the destination.
    const bool inPlace = Append || R.AutoResume;
    // Its bytes may have come ahead over another connection of the side.
    const std::unique_ptr<UploadAhead::tStagedUpload> staged = inPlace ? nullptr : takeStagedDownload();
    // The file written, by the name the user knows; every step reaches it
    // through the destination folder the run holds, never through a link
    // put on the way since the folder was checked. A staged file stands
    // under the same temporary name in that same folder.
    const QString plain = inPlace ? J.DestPath : CopyTemporary::PathFor(J.DestPath);
    const auto unreachable = [this] {
        Result = std::int32_t(platform::lastError() ? platform::lastError() : CopyResult::WriteFault);
        J.FailureSide = 2;
    };
    const platform::HeldName dest = heldDestName();
    if (!dest.isValid()) return unreachable();
    if (!staged && !inPlace) {
        QString reserved;
        if (!CopyTemporary::ReserveAt(dest, reserved)) return unreachable();
    }
    // The server's side writes the file by a path: one through the held
    // folder ("/proc/self/fd/N/name").
    const QString target = heldPathInDestFolder(plain);
    if (target.isEmpty()) return unreachable();
    const FileTime64 time = J.SourceTime;
    try {
        R.SetCheckpoint("DCopy05d");
        if (staged)
            Source.ShowStagedDownload(J.SourceSize);
        else
            Source.GetFile(J.SourcePath, target,
                           zippedRightToLeft ? 0 : std::max<std::int64_t>(J.SourceSize, 0), Append,
                           R.AutoResume, ResumeOffset, &time);
    } catch (const std::exception& e) {
        Result = R.IsAborted() ? CopyResult::Aborted : CopyResult::RemoteFailure;
        // The log names the file as the user knows it.
        R.LastMessage = remoteMessage(e, J.SourcePath);
        if (target != plain)
            R.LastMessage.replace(Loggable::PathA(target), Loggable::PathA(plain))
                .replace(Loggable::PathA(target).toUpper(), Loggable::PathA(plain).toUpper());
        J.FailureSide = 1;
        if (!R.AutoResume) {
            platform::FileInfo info;
            // A staged file is whole: there is nothing to resume.
            const bool large = !staged && platform::statAt(heldNameInDestFolder(plain), info) &&
                               info.size >= KeepIncompleteMinimum;
            bool keep = false;
            if (large && !R.IsUnattendedRun() && Source.CanResume())
                keep = Krutils::AskQuestion(
                    "Die Datei wurde nicht vollständig übertragen.\r\n\r\nDie Übertragung kann später "
                    "fortgesetzt werden, wenn Sie die\r\nfolgenden Optionen auf dem Registerblatt "
                    "\"Erweitert\" verwenden:\r\n\r\n- An bestehende kleinere Dateien immer hinten "
                    "anfügen\r\n- Größere Dateien immer als neuer ansehen\r\n\r\nAchten Sie jedoch "
                    "darauf, dass diese Optionen auch zu allen anderen Dateien passen.\r\n\r\nMöchten "
                    "Sie die unvollständige Datei erhalten?",
                    false, false, 60);
            // Reached afresh: the question may have kept the run waiting.
            // Both names lie in the one folder held for the destination.
            const platform::HeldName held = heldNameInDestFolder(plain);
            const platform::HeldName heldDest = heldDestName();
            if (keep && plain != J.DestPath) {
                if (held.isValid() && (!heldDest.isValid() || !CopyTemporary::CommitAt(-1, held.name, heldDest)))
                    platform::deleteFileAt(held);
            } else if (!keep && held.isValid()) {
                platform::deleteFileAt(held);
            }
        }
        R.StopRun = R.StopRun || !connected(&Source);
        R.ConnectionLost = R.ConnectionLost || !connected(&Source);
        return;
    }
    if (plain != J.DestPath) {
        const platform::HeldName held = heldNameInDestFolder(plain);
        const platform::HeldName heldDest = heldDestName();
        if (!held.isValid() || !heldDest.isValid()) return unreachable();
        if (!CopyTemporary::CommitAt(-1, held.name, heldDest)) {
            unreachable();
            platform::deleteFileAt(held);
            return;
        }
    }
    if (plausibleTime(time) && !R.DontMirrorTimestamps) {
        // Through the folder the run holds, never through a link.
        platform::PinnedPath pinned;
        if (pinned.openAt(heldDestName())) pinned.setTimes(time, time);
    }
    Dst->FileName = J.DestPath;
    VerifyDestTimestamp(true);
    platform::FileInfo info;
    if (platform::statAt(heldDestName(), info) && J.TransferredSize < 0) J.TransferredSize = info.size;
    Result = 0;
}

std::unique_ptr<UploadAhead::tStagedUpload> TDCopy::takeStagedDownload() {
    std::unique_ptr<UploadAhead::tStagedUpload> staged = R.takeStagedUpload(J.SourcePath, J.DestPath);
    if (!staged) return nullptr;
    // Made of the file as this entry lists it, whole, and in the very
    // folder the loop holds for the destination now (the job held its own
    // from the base; a folder swapped between the two holds is another
    // folder): else it goes, through the job's folder, and the loop
    // downloads the file itself.
    const platform::HeldName held = heldDestName();
    const platform::HeldName theirs = platform::heldChild(staged->Folder, staged->Staged);
    platform::FileInfo info, mine, their;
    const bool same = staged->Download && !Append && staged->Size == J.SourceSize &&
                      staged->Time == J.SourceTime && (J.Flags & EntryFlags::CryptMethodMask) == 0 && !Zipped &&
                      held.isValid() && platform::statFd(held.folder, mine) && staged->Folder.status(their) &&
                      mine.device == their.device && mine.inode == their.inode && platform::statAt(theirs, info) &&
                      info.isRegular() && info.size == staged->Size;
    if (!same) {
        if (staged->Folder.isOpen()) platform::deleteFileAt(theirs);
        return nullptr;
    }
    return staged;
}

int TDCopy::openUploadSource(const QString& Real, platform::Share Share) {
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    in.share = Share;
    platform::FileInfo status;
    // A temporary file that replaced the source is the run's own, and no
    // listing tells its size.
    const QString base =
        SourceNotReplaced ? R.GetRealPath(J.SourceBase, SourceShadow, false, sourceSide(), false) : QString();
    const int fd = R.OpenHeldSource(base, Real, in, status, SourceNotReplaced ? J.SourceSize : -1,
                                    SourceNotReplaced ? J.SourceTime : 0);
    if (fd >= 0) return fd;
    const std::uint32_t error = platform::lastError();
    if (tSyncProfileRun::SourceLeftError(error)) {
        R.LogSourceLeft(J.SourcePath, error);
        Result = std::int32_t(error);
        J.FailureSide = 1;
        platform::setLastError(error);
    }
    return -1;
}

void TDCopy::localToRemote(tKrFTPFolderTraverse& Dest) {
    R.SetCheckpoint("DCopy05m");
    const QString real = R.GetRealPath(J.SourcePath, SourceShadow, false, sourceSide());
    Dest.TotalSize = std::max<std::int64_t>(J.SourceSize, 0);
    Dest.FirstHalf = Dest.SecondHalf = false;
    if (J.TransferredSize < 0) J.TransferredSize = J.SourceSize;
    try {
        std::int32_t created = 0;
        Dest.ForceDirectories(J.DestPath, created, true, true);
        if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
        R.SetCheckpoint("DCopy05s");
        const FileTime64 time = J.SourceTime;
        const bool keepDestTime =
            R.SmartTracking && (J.LeftToRight ? R.DetectUnchangedRight : R.DetectUnchangedLeft);
        R.SetCheckpoint("DCopy05t");
        R.RemoteTransferStarted = false;
        const std::int32_t method = R.EncryptionMethod;
        if ((method == 1 || method == 2) && J.LeftToRight && !Encrypted && R.IntermediateFolder.isEmpty()) {
            putCryp(Dest, real, R.DontMirrorTimestamps ? nullptr : &time, keepDestTime);
            if (Result != 0) return;
        } else if (commitStagedUpload(Dest, real, time, keepDestTime)) {
            // Its bytes went ahead over another connection of the side.
        } else {
            // Every byte sent comes from the one file opened here.
            const int fd = openUploadSource(real, Dest.BackEnd->LocalUploadShare());
            if (fd < 0) {
                if (Result != 0) return;
                // As the back-end's own open of the file would have failed.
                throw EKrFTPError((QStringLiteral("Cannot open ") + real + QStringLiteral(": ") +
                                   QString::fromUtf8(Krutils::LastErrorText(true, 0)))
                                      .toUpper());
            }
            UploadAhead::tOpenedFile source(fd);
            // Only this upload sees the state decided for its file.
            struct TPartialUpload {
                bool& On;
                explicit TPartialUpload(bool& Flag) : On(Flag) { On = true; }
                ~TPartialUpload() { On = false; }
            } partialUpload(R.RemotePartialUpload);
            Dest.PutFile(real, source, SourceNotReplaced ? std::max<std::int64_t>(J.SourceSize, 0) : 0,
                         J.DestPath, Append, R.AutoResume && !R.PartialUpdate.CompareWithOld, ResumeOffset,
                         R.DontMirrorTimestamps ? nullptr : &time, keepDestTime);
        }
        R.SetCheckpoint("DCopy05u");
        CheckEffectiveDestTimestamp();
        Result = 0;
        R.SetCheckpoint("DCopy05v");
    } catch (const std::exception& e) {
        Result = HandleRemoteTransferError(e, Dest);
    }
    R.SetCheckpoint("DCopy05X");
}

bool TDCopy::commitStagedUpload(tKrFTPFolderTraverse& Dest, const QString& Real, FileTime64 Time,
                                bool KeepDestTime) {
    const std::unique_ptr<UploadAhead::tStagedUpload> staged = R.takeStagedUpload(Real, J.DestPath);
    if (!staged) return false;
    // Made of the file as it is now, for this destination, with this time,
    // and the very file the loop reaches through the folders it holds (the
    // job held its own from the base; a folder swapped between the two
    // holds is another folder): else the loop uploads it itself.
    const platform::HeldName held =
        R.HeldSourceNameOf(R.GetRealPath(J.SourceBase, SourceShadow, false, sourceSide(), false), Real);
    platform::FileInfo now;
    const bool same = !Append && !R.DontMirrorTimestamps && staged->HasTime && staged->Time == Time &&
                      (!SourceNotReplaced || staged->Size == J.SourceSize) && held.isValid() &&
                      (R.FollowJunctionPoints ? platform::statTargetAt(held, now) : platform::statAt(held, now)) &&
                      now.isRegular() && now.device == staged->SourceInfo.device &&
                      now.inode == staged->SourceInfo.inode && now.size == staged->SourceInfo.size &&
                      now.lastWriteTime == staged->SourceInfo.lastWriteTime;
    if (!same) {
        Dest.DiscardStagedUpload(staged->Staged);
        return false;
    }
    try {
        Dest.CommitUpload(staged->Staged, staged->StagedTime, staged->Size, J.DestPath, &Time, KeepDestTime,
                          staged->Timed);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (const std::exception&) {
        // The staged file did not take its place (gone meanwhile, or the
        // connection failed): the upload goes as it would have without it.
        return false;
    }
    return true;
}

void TDCopy::putCryp(tKrFTPFolderTraverse& Dest, const QString& Real, const FileTime64* Time, bool KeepDestTime) {
    R.SetCheckpoint("PutCryp");
    const std::int32_t method = R.EncryptionMethod;
    const QString name = J.SourcePath.mid(J.SourcePath.lastIndexOf(QLatin1Char('/')) + 1);
    // Never stored unencrypted where an encrypted file belongs.
    if (R.EncryptionPassword.isEmpty()) {
        R.LastMessage = "Keine Verschlüsselung ohne Passwortsatz: die Datei wird nicht kopiert";
        if (R.RunLogOn) R.WriteLog(R.LastMessage + ": " + src());
        Result = CopyResult::ZipFailure;
        J.FailureSide = 1;
        return;
    }
    // The file is read as it stands now (its size may have been unknown),
    // through the folders the run holds.
    QByteArray content;
    {
        const int fd = openUploadSource(Real, ExclusiveOpen ? platform::Share::None : platform::Share::ReadWrite);
        if (fd < 0 && Result != 0) return;
        bool ok = fd >= 0;
        if (ok) {
            char block[65536];
            for (;;) {
                const std::int64_t n = platform::readFull(fd, block, sizeof block);
                if (n < 0) ok = false;
                if (n <= 0) break;
                content.append(block, qsizetype(n));
            }
            platform::closeFile(fd);
        }
        if (!ok) {
            Result = 32;
            R.LastMessage = "CANNOT OPEN FILE " + Loggable::PathA(J.SourcePath);
            J.FailureSide = 1;
            return;
        }
    }
    QBuffer source(&content);
    source.open(QIODevice::ReadOnly);
    QBuffer memory;
    memory.open(QIODevice::ReadWrite);
    const std::int64_t intermediate = source.size();
    {
        std::unique_ptr<LbClass::TLbSymmetricCipher> cipher;
        if (method == 1) {
            cipher = std::make_unique<LbClass::TLb3DES>();
        } else {
            auto aes = std::make_unique<LbClass::TLbRijndael>();
            aes->KeySize = LbClass::ks256;
            cipher = std::move(aes);
        }
        cipher->GenerateKey(R.EncryptionPassword);
        auto* label = R.GetCopyingLabel();
        if (label) label->SetCaption(QStringLiteral("Encrypting ") + name);
        R.PumpMessages();
        try {
            if (intermediate > 0) cipher->EncryptStream(source, memory);
        } catch (const Exception& e) {
            Result = CopyResult::ZipFailure;
            R.LastMessage = R.IsAborted() ? QByteArray("OPERATION ABGEBROCHEN") : e.message().toUtf8();
            J.FailureSide = 1;
            return;
        }
        if (label) label->SetCaption(QStringLiteral("Encryption done."));
        R.PumpMessages();
    }
    if (SourceNotReplaced) J.DestPath += QStringLiteral(".s%1").arg(intermediate);
    J.DestPath += QStringLiteral(".%1crypt").arg(method);
    if (auto* label = R.GetCopyingLabel()) label->SetCaption(QStringLiteral("FTP transfer: ") + name);
    J.DestPathText = Loggable::PathA(J.DestPath);
    J.TransferredSize = memory.size();
    memory.seek(0);
    Dest.TotalSize = memory.size();
    Dest.PutFile(QString(), &memory, memory.size(), J.DestPath, false, R.AutoResume, ResumeOffset, Time,
                 KeepDestTime);
}

void TDCopy::remoteToRemote(tKrFTPFolderTraverse& Source, tKrFTPFolderTraverse& Dest) {
    Source.TotalSize = std::max<std::int64_t>(J.SourceSize, 0);
    Source.FirstHalf = true;
    Source.SecondHalf = false;
    const FileTime64 time = J.SourceTime;
    const bool encoded = Zipped || (!J.LeftToRight && (J.Flags & EntryFlags::CryptMethodMask) != 0);
    const std::int64_t size = encoded || J.SourceSize < 0 ? 0 : J.SourceSize;
    const bool inMemory = J.SourceSize < MemoryCopyLimit;
    QBuffer memory;
    memory.open(QIODevice::ReadWrite);
    // A large file goes through a file of the private temporary folder,
    // written and read through the descriptor its claim opened.
    PackageFiles::TempFolder tempFolder;
    QString temp;
    struct TIntermediate : platform::FileDevice {
        void take(int Fd) { adopt(Fd, QIODevice::ReadWrite); }
    } file;
    const auto dropTemp = [&] {
        file.close();
        if (!temp.isEmpty()) platform::deleteFileAt(tempFolder.at(temp));
    };
    std::int64_t intermediate = 0;
    try {
        if (inMemory) {
            Source.GetToStream(J.SourcePath, memory, size, false, R.AutoResume, ResumeOffset, &time);
            intermediate = memory.size();
        } else {
            const int fd = tempFolder.claim(QStringLiteral("KrTEMP.$$$"), temp);
            if (fd < 0) throw Exception(platform::errorText(platform::lastError()));
            file.take(fd);
            Source.GetToStream(J.SourcePath, file, size, false, R.AutoResume, ResumeOffset, &time);
            intermediate = file.size();
        }
    } catch (const std::exception& e) {
        Result = R.IsAborted() ? CopyResult::Aborted : CopyResult::RemoteFailure;
        R.LastMessage = remoteMessage(e, J.SourcePath);
        J.FailureSide = 1;
        R.StopRun = R.StopRun || !connected(&Source);
        R.ConnectionLost = R.ConnectionLost || !connected(&Source);
        dropTemp();
        return;
    }
    Source.FirstHalf = false;
    Dest.TotalSize = intermediate;
    Dest.FirstHalf = false;
    Dest.SecondHalf = true;
    try {
        std::int32_t created = 0;
        Dest.ForceDirectories(J.DestPath, created, true, true);
        if (J.CreatedFoldersDestCounter) *J.CreatedFoldersDestCounter += created;
        const bool keepDestTime =
            R.SmartTracking && (J.LeftToRight ? R.DetectUnchangedRight : R.DetectUnchangedLeft);
        R.RemoteTransferStarted = false;
        if (inMemory) {
            memory.seek(0);
            Dest.PutFile(QString(), &memory, intermediate, J.DestPath, Append, R.AutoResume, ResumeOffset,
                         R.DontMirrorTimestamps ? nullptr : &time, keepDestTime);
        } else {
            file.seek(0);
            Dest.PutFile(temp, file, intermediate, J.DestPath, Append, R.AutoResume, ResumeOffset,
                         R.DontMirrorTimestamps ? nullptr : &time, keepDestTime);
        }
        CheckEffectiveDestTimestamp();
        if (J.TransferredSize < 0) J.TransferredSize = intermediate;
        Result = 0;
    } catch (const std::exception& e) {
        Result = HandleRemoteTransferError(e, Dest);
    }
    Dest.SecondHalf = false;
    dropTemp();
}

std::int32_t TDCopy::HandleRemoteTransferError(const std::exception& E, tKrFTPFolderTraverse& Dest) {
    std::int32_t result = R.IsAborted() ? CopyResult::Aborted : CopyResult::RemoteFailure;
    const QString raw = RemoteErrors::MessageOf(E);
    R.LastMessage = remoteMessage(E, J.DestPath);
    const QByteArray message = raw.toUtf8();
    if (message.contains("UNABLE TO OPEN LOCAL") || message.contains("CANNOT OPEN FILE")) {
        J.FailureSide = 1;
        result = 32;
    } else if (message.contains("INTERNAL SERVER ERROR")) {
        J.FailureSide = 2;
        result = 5;
    }
    result = Krutils::ErrorCodeFromMessage(message, result);
    if (J.FailureSide != 2 && (result == 5 || result == 32 || result == 33)) J.FailureSide = 1;
    if (J.FailureSide == 0) J.FailureSide = 2;
    const bool accessProblem = result == 5 || result == 32 || result == 33;
    // Only what the upload itself left is removed (its temporary file, or
    // a file it rewrote in place); the former file under the destination's
    // name is never touched.
    const QString incomplete = Dest.IncompleteUpload;
    if (!incomplete.isEmpty() && R.RemoteTransferStarted && !accessProblem && !R.AutoResume &&
        !R.LastMessage.contains("UNABLE TO OPEN LOCAL") && !message.contains("FORBIDDEN") &&
        R.LastMessage != "FAILURE" && !R.LastMessage.startsWith("CANNOT OPEN FILE")) {
        try {
            if (!connected(&Dest)) Dest.BackEnd->EnsureConnected();
        } catch (...) {
        }
        R.AbortSuppressed = true;
        try {
            Dest.BackEnd->SetTimeout(SyncFTP::FTPTimeout.load() * 1000);
            if (Dest.DeleteFile(incomplete)) Dest.IncompleteUpload.clear();
        } catch (...) {
        }
        try {
            Dest.Abort();
        } catch (...) {
        }
        R.AbortSuppressed = false;
    }
    R.StopRun = R.StopRun || !connected(&Dest);
    R.ConnectionLost = R.ConnectionLost || !connected(&Dest);
    return result;
}

// ---- The run's remote sides ----

SyncPartialUpdateLogic::TPartialUpdateLogic* tSyncProfileRun::RemotePartialUpdate() {
    return PartialUpdating && RemotePartialUpload ? &PartialUpdate : nullptr;
}

bool TDCopy::destUpdatedInPlaceBySftp() const {
    const tKrFTPFolderTraverse* dest = DestRemote ? remoteOf(J.DestTraverser) : nullptr;
    return dest && dest->Kind == TInternetProtocolSettings::Sftp && !R.UseRemoteMd5Service;
}

SyncFTPTraverser::tKrFTPFolderTraverse* tSyncProfileRun::remoteSide(bool Right) const {
    return remoteOf(Right ? RightTraverser.get() : LeftTraverser.get());
}

bool tSyncProfileRun::deleteRemoteFile(const QString& Path, bool Right) {
    tKrFTPFolderTraverse* t = remoteSide(Right);
    if (!t) throw ERunException(QStringLiteral("FTP Traverser not found"));
    bool done = false;
    try {
        done = t->DeleteFile(Path);
    } catch (const std::exception& e) {
        t->LastRemoteError = RemoteErrors::MessageOf(e);
        done = false;
    }
    if (!done) LastMessage = Loggable::PathA(t->LastRemoteError);
    return done;
}

bool tSyncProfileRun::moveToRemoteDeletedFilesFolder(const QString& Path, bool Right,
                                                     const TSideCounters& Counters) {
    tKrFTPFolderTraverse* t = remoteSide(Right);
    if (!t) return false;
    // The folder for deleted files of a server side is a server path.
    QString folder = Right ? RightDeletedFilesFolder : LeftDeletedFilesFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.startsWith(QLatin1Char('/'))) folder.prepend(QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString base = Krutils::StripTrailingSlashW(Right ? RightPathExpanded : LeftPathExpanded);
    const QString below = Path.startsWith(base + QLatin1Char('/')) ? Path.mid(base.size()) : QString();
    if (below.isEmpty() || below.contains(QLatin1String("/../")) || below.endsWith(QLatin1String("/..")))
        return false;
    const QString target = folder + below;
    try {
        std::int32_t ignored = 0;
        t->ForceDirectories(target, ignored, true, true);
    } catch (const std::exception&) {
        return false;
    }
    if (RunLogOn) WriteLogText("(Verschieben nach " + Loggable::PathA(target) + ")\r\n");
    if (!t->DoRename(Path, target)) {
        if (RunLogOn)
            WriteLogText("Moving " + Loggable::PathA(Path) + "\r\n" +
                         " in den Ordner für gelöschte Dateien, " + Loggable::PathA(target) +
                         " ist fehlgeschlagen.\r\n");
        return false;
    }
    if (Counters.Deleted) ++*Counters.Deleted;
    return true;
}

QByteArray tSyncProfileRun::removeRemoteFolder(const QString& Path, bool Right) {
    tKrFTPFolderTraverse* t = remoteSide(Right);
    if (!t) return "FTP Traverser not found";
    const QString path = SyncFileStuff::NormalizeAnyPath(Path);
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut <= 0 ? QStringLiteral("/") : path.left(cut);
    const QString name = path.mid(cut + 1).left(500);
    if (name.isEmpty()) return "ERROR";
    try {
        t->BackEnd->FTPChangeDirectory(t->ToRemotePath(parent));
        t->BackEnd->FTPRemoveDirectory(name);
    } catch (const std::exception& e) {
        const QByteArray text = RemoteErrors::MessageOf(e).toUtf8();
        return text.isEmpty() ? QByteArray("ERROR") : text;
    }
    return QByteArray();
}

std::int32_t tSyncProfileRun::renameWithinRemoteSide(bool Right, const QString& OldPath,
                                                     const QString& NewPath) {
    tKrFTPFolderTraverse* t = remoteSide(Right);
    if (!t) {
        LastMessage = "FTP Traverser not found";
        return CopyResult::RemoteFailure;
    }
    try {
        std::int32_t& created = Right ? Results->FoldersCreatedRight : Results->FoldersCreatedLeft;
        t->ForceDirectories(SyncFileStuff::NormalizeAnyPath(NewPath), created, true, false);
        t->RenameFile(OldPath, NewPath);
        return 0;
    } catch (const std::exception& e) {
        QString text = RemoteErrors::MessageOf(e);
        text.remove(QStringLiteral("\r\n"));
        const QString prefix = OldPath + QStringLiteral(": ");
        if (text.startsWith(prefix)) text = text.mid(prefix.size());
        LastMessage = Loggable::PathA(text);
        StopRun = StopRun || !connected(t);
        ConnectionLost = ConnectionLost || !connected(t);
        return IsAborted() ? CopyResult::Aborted : CopyResult::RemoteFailure;
    }
}

bool tSyncProfileRun::forceRemoteFolder(bool Right, const QString& Path, std::int32_t& Counter) {
    tKrFTPFolderTraverse* t = remoteSide(Right);
    if (!t) return false;
    try {
        return t->ForceDirectories(Path, Counter, false, false);
    } catch (const std::exception& e) {
        LastMessage = Loggable::PathA(RemoteErrors::MessageOf(e));
        return false;
    }
}

void tSyncProfileRun::connectRemoteSides() {
    for (const bool right : {false, true}) {
        tKrFTPFolderTraverse* t = remoteSide(right);
        if (!t) continue;
        // The preview may have kept the connection idle for long: it is
        // made again when it does not answer. A side that cannot be reached
        // shows in the first transfer's failure.
        try {
            t->CheckConnection();
        } catch (const std::exception& e) {
            if (RunLogOn)
                WriteLog("Verbindung zum Server fehlgeschlagen: " +
                         Loggable::PathA(RemoteErrors::MessageOf(e)));
        }
    }
}

void tSyncProfileRun::disconnectRemoteSides() {
    for (const bool right : {false, true})
        if (tKrFTPFolderTraverse* t = remoteSide(right)) t->DisconnectQuietly();
}

void tSyncProfileRun::RemoteTransferBegins(bool BigFile, bool Pump, std::int64_t TotalSize,
                                           std::int64_t StartPosition) {
    RemoteTransferStarted = true;
    BeginFileTransfer(BigFile, Pump, TotalSize, StartPosition);
}

void tSyncProfileRun::RemoteTransferBytes(std::int64_t Bytes, std::int64_t TotalSize,
                                          std::int64_t ResumeStart) {
    if (Bytes > 0) RemoteTransferStarted = true;
    OnCopyProgress(Bytes, TotalSize, ResumeStart);
}

void tSyncProfileRun::RemoteTransferRetried() {
    ++FtpRestartAttempts;
}
