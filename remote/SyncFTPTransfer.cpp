// The transfer engine of the remote traverser: uploads and downloads with
// retries, continued transfers, the size check afterwards, temporary
// names, the destination's time, and deleting, renaming and creating
// remote entries. An upload is written under a temporary name beside its
// destination and renamed over it only once it arrived whole, so that a
// failed one never costs the server its former file.
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncPartialUpdateLogic.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/ConnectionSettings.h"
#include "remote/ProtocolLog.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPTraverser.h"
#include "remote/TransferLimits.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <initializer_list>
#include <limits>

namespace SyncFTPTraverser {

namespace {

using RemoteErrors::MessageOf;

bool holdsAny(const QString& Text, std::initializer_list<const char*> Words) {
    for (const char* w : Words)
        if (Text.contains(QLatin1String(w))) return true;
    return false;
}

void log(const QString& Line) {
    if (ProtocolLog::IsOn()) ProtocolLog::Write(Line);
}

void logException(const std::exception& E) {
    const auto* family = dynamic_cast<const EKrFTPError*>(&E);
    ProtocolLog::WriteRunLog(QStringLiteral("FTP Exception: ") +
                             QLatin1String(family ? family->ClassName() : "Exception") + u' ' + MessageOf(E) +
                             QStringLiteral(" @ KrGetOrPut"));
}

QString shortSize(std::int64_t Bytes) {
    return SyncFileStuff::FormatSizeShort(QStringLiteral(" "), Bytes);
}

std::int64_t localSize(const QString& Path) {
    FileTime64 ignored = 0;
    return Krutils::GetFileSizeAndTime(Path, ignored);
}

// The same exception with its text in capitals: the generic branch of a
// transfer passes errors on in that form.
[[noreturn]] void rethrowUpper(const std::exception& E) {
    const QString text = MessageOf(E).toUpper();
#define TMX_RETHROW_AS(Class)                                                                                \
    if (dynamic_cast<const Class*>(&E)) throw Class(text)
    TMX_RETHROW_AS(EKrFTPConnClosedGracefully);
    TMX_RETHROW_AS(EKrFTPNotConnected);
    TMX_RETHROW_AS(EKrFTPCanceled);
    TMX_RETHROW_AS(EKrFTPIncomplete);
    TMX_RETHROW_AS(EKrFTPProtocolReplyError);
    TMX_RETHROW_AS(EKrFTPReadTimeout);
    TMX_RETHROW_AS(EKrFTPSocketError);
    TMX_RETHROW_AS(EKrFTPAllocationExceeded);
    TMX_RETHROW_AS(EKrFTPFolderNotEmpty);
    TMX_RETHROW_AS(EKrFTPAccessDenied);
    TMX_RETHROW_AS(EKrFTPNoRedirection);
#undef TMX_RETHROW_AS
    throw EKrFTPError(text);
}

// The path part of a URL or path (what would be created on the server).
QString pathPartOf(const QString& Path) {
    if (Path.startsWith(u'/')) return Path;
    const qsizetype at = Path.indexOf(QLatin1String("://"));
    const qsizetype cred = Path.lastIndexOf(Krutils::CredentialSeparator);
    const qsizetype from = std::max(at < 0 ? qsizetype(0) : at + 3, cred + 1);
    const qsizetype slash = Path.indexOf(u'/', from);
    return slash < 0 ? QString() : Path.mid(slash);
}

void refuseUnsendable(const QString& Path) {
    if (!IsSendableName(pathPartOf(Path)))
        throw EKrFTPError(QStringLiteral("Name kann auf der entfernten Seite nicht angelegt werden "
                                         "(\\, CR, LF oder NUL): ") +
                          SyncProfileBaseClass::StripUrlCredentials(Path));
}

QString withoutLastElement(const QString& Path) {
    QString p = Path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) return QString();
    p.truncate(slash);
    while (p.endsWith(u'/'))
        p.chop(1);
    return p;
}

QString lastElement(const QString& Path) {
    QString p = Path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// Puts a download destination back to Position, so that a pass never
// appends to bytes that an earlier pass left behind.
void resetStream(QIODevice& Stream, std::int64_t Position) {
    if (auto* buffer = qobject_cast<QBuffer*>(&Stream)) {
        if (buffer->size() > Position) buffer->buffer().truncate(qsizetype(Position));
    } else if (Stream.size() > Position) {
        throw EKrFTPError(QStringLiteral("Das Ziel der Übertragung kann nicht gekürzt werden"));
    }
    if (!Stream.seek(Position))
        throw EKrFTPError(QStringLiteral("Das Ziel der Übertragung kann nicht positioniert werden"));
}

void truncateLocalFile(const QString& Path, std::int64_t Position) {
    const std::int64_t size = localSize(Path);
    if (size < 0 || size <= Position) return;
    WinFile64::tWinFile64 file;
    file.FileName = Path;
    if (!file.OpenReadWrite() || !file.Seek(Position) || !file.Truncate())
        throw EKrFTPError(QStringLiteral("Die Zieldatei kann nicht gekürzt werden: ") + Path);
    file.Close();
}

} // namespace

struct tKrFTPFolderTraverse::TTransfer {
    QString Source, Dest;
    QIODevice* Stream = nullptr;
    // The local file of an upload, opened by the caller (none: opened by
    // its name for each pass).
    QIODevice* Local = nullptr;
    bool IsPut = false;
    std::int64_t SourceSize = 0;
    bool Resume = false, TempName = false;
    std::int64_t KnownDestSize = -1;
    const FileTime64* FileTime = nullptr;

    // The destination's final name and the name the last pass wrote to
    // (the temporary one with TempName); remote paths for uploads, local
    // names for downloads.
    QString FinalName, PassDest;
    // The upload or download goes to a temporary name beside its
    // destination and takes its place once whole: with TempName under the
    // name that automatic resume finds again, otherwise only for this
    // transfer (it is removed when the transfer fails).
    bool Staged = false;
    // The destination was removed to make way for the complete temporary
    // file: that file is now the only copy and is never removed.
    bool TemporaryIsTheFile = false;
    bool ResumeFlag = false;
    bool CanResume = false;
    bool Resumed = false;
    bool FoundComplete = false;
    bool Started = false; // a pass of this transfer ran before
    int RetryCounter = 0;
    std::int64_t BestProgress = -1;
};

// ---- transfers ------------------------------------------------------------

void tKrFTPFolderTraverse::PutFile(const QString& LocalName, QIODevice* Stream, std::int64_t SourceSize,
                                   const QString& RemoteName, bool Resume, bool TempName,
                                   std::int64_t KnownDestSize, const FileTime64* FileTime,
                                   bool KeepDestTime) {
    KrGetOrPut(LocalName, Stream, true, SourceSize, RemoteName, Resume, TempName, KnownDestSize, FileTime,
               KeepDestTime);
}

void tKrFTPFolderTraverse::PutFile(const QString& LocalName, QIODevice& LocalFile, std::int64_t SourceSize,
                                   const QString& RemoteName, bool Resume, bool TempName,
                                   std::int64_t KnownDestSize, const FileTime64* FileTime, bool KeepDestTime) {
    KrGetOrPut(LocalName, nullptr, true, SourceSize, RemoteName, Resume, TempName, KnownDestSize, FileTime,
               KeepDestTime, &LocalFile);
}

void tKrFTPFolderTraverse::GetToStream(const QString& RemoteName, QIODevice& Stream, std::int64_t SourceSize,
                                       bool Resume, bool TempName, std::int64_t KnownDestSize,
                                       const FileTime64* FileTime) {
    KrGetOrPut(RemoteName, &Stream, false, SourceSize, QString(), Resume, TempName, KnownDestSize, FileTime,
               false);
}

void tKrFTPFolderTraverse::GetFile(const QString& RemoteName, const QString& LocalName,
                                   std::int64_t SourceSize, bool Resume, bool TempName,
                                   std::int64_t KnownDestSize, const FileTime64* FileTime) {
    KrGetOrPut(RemoteName, nullptr, false, SourceSize, LocalName, Resume, TempName, KnownDestSize, FileTime,
               false);
}

void tKrFTPFolderTraverse::KrGetOrPut(const QString& Source, QIODevice* Stream, bool IsPut,
                                      std::int64_t SourceSize, const QString& Dest, bool Resume,
                                      bool TempName, std::int64_t KnownDestSize, const FileTime64* FileTime,
                                      bool KeepDestTime, QIODevice* LocalFile) {
    ResumeStart = 0;
    setTimeout();
    if (!IsPut) LocalFile = nullptr;
    if (IsPut && (SourceSize == 0 || Stream))
        SourceSize = Stream ? Stream->size() : LocalFile ? LocalFile->size() : localSize(Source);
    if ((IsPut ? Source : Dest).isEmpty() && !Stream && !LocalFile)
        throw EKrFTPError(QStringLiteral("FTP->KrPut: incorrect parameters"));
    if (IsPut) refuseUnsendable(Dest);

    TTransfer t;
    t.Source = Source;
    t.Dest = Dest;
    t.Stream = Stream;
    t.Local = LocalFile;
    t.IsPut = IsPut;
    t.SourceSize = SourceSize;
    t.Resume = Resume;
    // A download into a stream has no local name to stand in for.
    t.TempName = TempName && SourceSize > 0 && FileTime && (IsPut || !Stream);
    t.KnownDestSize = KnownDestSize;
    t.FileTime = FileTime;
    // Every upload that can be renamed is written beside its destination:
    // a failed one leaves the former file as it was.
    t.Staged = t.TempName || (IsPut && !uploadsInPlace());
    if (IsPut) IncompleteUpload.clear();

    try {
        transferAndCheck(t);
        if (t.Staged) {
            if (IsPut)
                replaceWithTemporary(t);
            else if (!SysUtilsW::RenameFileW(t.PassDest, t.FinalName))
                throw EKrFTPError(QStringLiteral("Übertragungsfehler"));
        }
    } catch (...) {
        if (IsPut) leaveFailedUpload(t);
        throw;
    }
    if (IsPut) finishUpload(t, KeepDestTime);
}

void tKrFTPFolderTraverse::finishUpload(TTransfer& t, bool KeepDestTime, bool Timed) {
    const FileTime64* FileTime = t.FileTime;
    LastUploadName = lastElement(t.FinalName);
    if (Timed) {
        // The staged file took its time before the rename, which keeps it;
        // what its check showed then is what the server holds now.
        if (!KeepDestTime) LastDestFileTime = 0;
    } else if (FileTime && CanSetFileTime()) {
        // Not set: the time query below records what the server has.
        quietly([&] {
            QString name = t.FinalName;
            ChangeDirIfPathContainsOne(name, true);
            // A refusal switches time setting off for the connection: say so
            // once, or every later comparison of times is a puzzle.
            if (!BackEnd->FTPSetFileTime(name, FileTime))
                ProtocolLog::WriteRunLog(
                    QStringLiteral("The server did not take the time of ") + t.FinalName +
                    QStringLiteral("; uploads on this connection keep the server's own times"));
        });
        LastDestFileTime = 0;
    }
    if (KeepDestTime && LastDestFileTime == 0) GetRemoteFileSize(t.FinalName, true, 0, 0);
}

// ---- uploads over further connections ------------------------------------

// An upload of a staged file: written under a temporary name by a pool
// connection, put in place by the loop's.
tKrFTPFolderTraverse::TTransfer tKrFTPFolderTraverse::stagedUpload(const QString& RemoteName,
                                                                   std::int64_t SourceSize,
                                                                   const FileTime64* FileTime) {
    refuseUnsendable(RemoteName);
    TTransfer t;
    t.Dest = RemoteName;
    t.IsPut = true;
    t.SourceSize = SourceSize;
    t.FileTime = FileTime;
    t.Staged = true;
    t.FinalName = ToRemotePath(RemoteName);
    return t;
}

std::unique_ptr<tKrFTPFolderTraverse> tKrFTPFolderTraverse::NewConnection(tRemoteRun* Run) const {
    auto copy = std::make_unique<tKrFTPFolderTraverse>(Kind, Run);
    copy->Pooled = true;
    copy->PumpMessages = false;
    copy->Settings = Settings;
    copy->UrlPath = UrlPath;
    copy->RemoteBase = RemoteBase;
    copy->NavigateFolders = NavigateFolders;
    copy->IncludeSubfolders = IncludeSubfolders;
    copy->TimeZoneHours = TimeZoneHours;
    copy->VmsSyntax = VmsSyntax;
    copy->Sleep = Sleep;
    const TdmSyncFTP_Base& b = *BackEnd;
    // The back-end's own settings: what the login switched off stays off.
    copy->BackEnd->FTPSetConnection(b.ConnScheme, b.ConnHost, b.ConnUser, b.ConnPassword, b.ConnPath,
                                    b.ConnTimeoutMs, b.Settings, b.ExclusiveLocalAccess);
    return copy;
}

bool tKrFTPFolderTraverse::StagesUploads() {
    if (storesWhole()) return true;
    return !uploadsInPlace() && !Settings.ASCII && !VmsSyntax;
}

bool tKrFTPFolderTraverse::storesWhole() const {
    // An S3 object appears under its key only once its upload arrived whole,
    // and the store has no rename: the bytes go straight to their key.
    return Kind == TInternetProtocolSettings::AmazonS3;
}

QString tKrFTPFolderTraverse::StageUpload(QIODevice& LocalFile, std::int64_t SourceSize,
                                          const QString& RemoteName, const FileTime64* FileTime,
                                          FileTime64& DestTime, bool& Timed) {
    DestTime = 0;
    Timed = false;
    setTimeout();
    TTransfer t = stagedUpload(RemoteName, SourceSize, FileTime);
    t.PassDest = storesWhole() ? t.FinalName : temporaryName(t.FinalName, t);
    LastDestFileTime = 0;
    CurrentBytes = ResumeBase = ResumeStart = 0;
    QString wire = t.PassDest;
    try {
        ChangeDirIfPathContainsOne(wire, true);
        Running = true;
        if (!LocalFile.seek(0))
            throw EKrFTPError(QStringLiteral("Die Quelle kann nicht positioniert werden"));
        BackEnd->FTPPutLocal(LocalFile, FileTime, wire, SourceSize, 0);
        Running = false;
        raiseIfCancelled();
        // The time is set here, beside the loop rather than on its way, where
        // the rename into place keeps it. A refusal leaves it to the loop,
        // which says so in the run log as for any upload.
        if (FileTime && renameKeepsTime() && CanSetFileTime()) {
            try {
                Timed = BackEnd->FTPSetFileTime(wire, FileTime);
            } catch (const EKrFTPCanceled&) {
                throw;
            } catch (...) {
                Timed = false;
            }
        }
        // The same check as the loop's own upload makes.
        const bool check = BackEnd->CheckSizeAfterTransfer() && !Settings.ASCII &&
                           !(Settings.Options & TInternetProtocolSettings::OptionNoSizeCheck);
        if (check) {
            const std::int64_t d = GetRemoteFileSize(t.PassDest, true, 0, 0);
            if (d != SourceSize && SourceSize > 0)
                throw EKrFTPIncomplete(QStringLiteral("Übertragungsfehler, dest size=") + QString::number(d) +
                                       QStringLiteral(", src size=") + QString::number(SourceSize));
            DestTime = LastDestFileTime;
        }
    } catch (...) {
        Running = false;
        DiscardStagedUpload(t.PassDest);
        throw;
    }
    return t.PassDest;
}

void tKrFTPFolderTraverse::CommitUpload(const QString& Staged, FileTime64 StagedTime, std::int64_t SourceSize,
                                        const QString& RemoteName, const FileTime64* FileTime,
                                        bool KeepDestTime, bool Timed) {
    ResumeStart = ResumeBase = 0;
    setTimeout();
    TTransfer t = stagedUpload(RemoteName, SourceSize, FileTime);
    IncompleteUpload.clear();
    t.Started = true;
    t.PassDest = Staged;
    showInOneStep(SourceSize);
    LastDestFileTime = StagedTime;
    // An object stored whole is in its place already: it is recorded as
    // arrived, and a cancel is noticed after it.
    if (!storesWhole()) {
        try {
            raiseIfCancelled();
            replaceWithTemporary(t);
        } catch (...) {
            leaveFailedUpload(t);
            throw;
        }
    }
    finishUpload(t, KeepDestTime, Timed && FileTime && renameKeepsTime());
}

bool tKrFTPFolderTraverse::renameKeepsTime() const {
    // An SFTP rename is the server's rename(2), which leaves the time as it is.
    return Kind == TInternetProtocolSettings::Sftp;
}

void tKrFTPFolderTraverse::DiscardStagedUpload(const QString& Staged) {
    try {
        const qsizetype slash = Staged.lastIndexOf(u'/');
        if (NavigateFolders)
            BackEnd->FTPChangeDirectory(slash <= 0 ? QStringLiteral("/") : Staged.left(slash));
        BackEnd->FTPDeleteFile(Staged.mid(slash + 1));
    } catch (...) {
        // A leftover temporary is found by the next run's clean-up.
    }
}

// ---- downloads over further connections ----------------------------------

bool tKrFTPFolderTraverse::StagesDownloads() {
    return !Settings.ASCII && !VmsSyntax && BackEnd->ListParserClass != TListFormat::Vms &&
           !(Settings.Options & TInternetProtocolSettings::OptionNoSizeCheck);
}

void tKrFTPFolderTraverse::StageDownload(const QString& RemoteName, const QString& LocalName,
                                         std::int64_t SourceSize) {
    setTimeout();
    LastDestFileTime = 0;
    CurrentBytes = ResumeBase = ResumeStart = 0;
    const auto noLimit = qScopeGuard([this] { BackEnd->DownloadLimit = -1; });
    QString wire = ToRemotePath(RemoteName);
    try {
        ChangeDirIfPathContainsOne(wire, true);
        Running = true;
        // A file that grew since it was listed is the loop's to fetch.
        BackEnd->DownloadLimit = SourceSize;
        BackEnd->FTPGetFile(wire, LocalName, true, false);
        Running = false;
        raiseIfCancelled();
        const std::int64_t d = localSize(LocalName);
        if (d != SourceSize)
            throw EKrFTPIncomplete(QStringLiteral("Übertragung unvollständig, dest size=") +
                                   QString::number(d) + QStringLiteral(", src size=") +
                                   QString::number(SourceSize));
    } catch (...) {
        Running = false;
        SysUtilsW::DeleteFileW(LocalName);
        throw;
    }
}

void tKrFTPFolderTraverse::ShowStagedDownload(std::int64_t SourceSize) {
    ResumeStart = ResumeBase = 0;
    showInOneStep(SourceSize);
    raiseIfCancelled();
}

void tKrFTPFolderTraverse::showInOneStep(std::int64_t Size) {
    TotalSize = Size;
    Running = true;
    WorkBegin(false, 0);
    Work(false, Size);
    Running = false;
    CurrentBytes = Size;
}

// The attempts of a transfer with the size check after each; raises when
// the last attempt failed.
void tKrFTPFolderTraverse::transferAndCheck(TTransfer& t) {
    const bool IsPut = t.IsPut;
    QIODevice* Stream = t.Stream;
    const std::int64_t SourceSize = t.SourceSize;
    const int retries = SyncFTP::FTPRetries.load();
    for (int attempt = 1;; ++attempt) {
        coreTransfer(t);
        raiseIfCancelled();
        const bool check = (BackEnd->CheckSizeAfterTransfer() || t.Resumed) && !VmsSyntax &&
                           !(Settings.Options & TInternetProtocolSettings::OptionNoSizeCheck) &&
                           !t.FoundComplete && !Settings.ASCII;
        if (!check) break;
        std::int64_t d = getDestFileSize(t);
        if ((SourceSize == 0 || d < 0) && cancelled()) raiseIfCancelled();
        t.KnownDestSize = -1;
        if (SourceSize <= 0) break;
        const QString sizes = QStringLiteral("dest size=") + QString::number(d) +
                              QStringLiteral(", src size=") + QString::number(SourceSize);
        if (d < 0) {
            // Verification is on: a size nobody can tell is no proof.
            if (retries > attempt) {
                t.Resume = false;
                continue;
            }
            throw EKrFTPIncomplete(QStringLiteral("Übertragungsfehler, ") + sizes);
        }
        if (d > SourceSize) {
            if (retries > attempt) {
                t.Resume = false;
                t.KnownDestSize = 0;
                if (IsPut) {
                    // Errors do not matter: the next attempt replaces it.
                    quietly([&] {
                        QString name = t.PassDest;
                        ChangeDirIfPathContainsOne(name, true);
                        BackEnd->FTPDeleteFile(name);
                    });
                } else if (Stream) {
                    // A download never deletes anything on the remote side:
                    // only the local copy is emptied.
                    resetStream(*Stream, 0);
                } else {
                    truncateLocalFile(t.PassDest, 0);
                }
                continue;
            }
            throw EKrFTPIncomplete(QStringLiteral("Übertragungsfehler, ") + sizes);
        }
        if (d < SourceSize) {
            raiseIfCancelled();
            for (int reread = 0; reread < 2 && d != SourceSize; ++reread) {
                pump();
                waitSteps(2);
                d = getDestFileSize(t);
            }
            if (d != SourceSize) {
                if (retries > attempt) {
                    t.Resume = true;
                    continue;
                }
                throw EKrFTPIncomplete(QStringLiteral("Übertragung unvollständig, dest size=") +
                                       QString::number(d) + QStringLiteral(", src size=") +
                                       QString::number(SourceSize));
            }
        }
        break;
    }
}

// What stands beside Name while an upload or download of T is under way.
QString tKrFTPFolderTraverse::temporaryName(const QString& Name, const TTransfer& T) {
    const FileTime64 time = T.FileTime ? *T.FileTime : 0;
    const QString name = SyncFileStuff::EncodeIncompleteName(Name, time, T.SourceSize);
    // Servers take names of up to 255 bytes: a long name that has room for
    // itself but not for the suffix travels under a short stand-in (only
    // automatic resume must find its temporary file by the name).
    if (T.TempName || lastElement(name).toUtf8().size() <= 255) return name;
    const QString last = lastElement(Name);
    const QString standIn =
        u'~' + QString::fromLatin1(QCryptographicHash::hash(last.toUtf8(), QCryptographicHash::Md5).toHex());
    return SyncFileStuff::EncodeIncompleteName(Name.left(Name.size() - last.size()) + standIn, time,
                                               T.SourceSize);
}

bool tKrFTPFolderTraverse::uploadsInPlace() {
    // A store that keeps an object only once it arrived whole (no renames
    // there); VMS servers keep the former file as an older version; a
    // partial update rewrites only the changed parts of the former file.
    if (!BackEnd->CanRename() || VmsSyntax) return true;
    const SyncPartialUpdateLogic::TPartialUpdateLogic* partial = PartialUpdate();
    return Kind == TInternetProtocolSettings::Sftp && partial && partial->Active;
}

void tKrFTPFolderTraverse::replaceWithTemporary(TTransfer& T) {
    QString temp = T.PassDest;
    const QString final = lastElement(T.FinalName);
    ChangeDirIfPathContainsOne(temp, true);
    try {
        BackEnd->FTPReplace(temp, final);
        return;
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (const std::exception& e) {
        log(QStringLiteral("KrGetOrPut/Replace: ") + T.FinalName + QStringLiteral(", ") + MessageOf(e));
    }
    // A server that renames only to free names: the former file makes way
    // now that the new one arrived whole.
    try {
        BackEnd->FTPDeleteFile(final);
        T.TemporaryIsTheFile = true;
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        // The rename below tells.
    }
    try {
        BackEnd->FTPReplace(temp, final);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (const std::exception& e) {
        throw EKrFTPError(QStringLiteral("Übertragungsfehler: ") + MessageOf(e));
    }
}

void tKrFTPFolderTraverse::leaveFailedUpload(TTransfer& T) {
    if (T.TemporaryIsTheFile) {
        ProtocolLog::WriteRunLog(QStringLiteral("The upload of ") + T.FinalName +
                                 QStringLiteral(" arrived whole but keeps its temporary name ") + T.PassDest);
        return;
    }
    if (!T.Started && !T.FoundComplete) return;
    if (!T.Staged) {
        // Only a store that takes objects whole is left as it was.
        if (BackEnd->CanRename()) IncompleteUpload = T.Dest;
        return;
    }
    IncompleteUpload = temporaryName(T.Dest, T);
    // Automatic resume continues from the temporary file in a later run;
    // a cancelled run leaves it to the run, which removes it after the
    // cancel.
    if (T.TempName || cancelled()) return;
    try {
        CheckConnection();
        QString name = T.PassDest;
        ChangeDirIfPathContainsOne(name, true);
        BackEnd->FTPDeleteFile(name);
        IncompleteUpload.clear();
    } catch (...) {
        // The run tries once more.
    }
}

void tKrFTPFolderTraverse::coreTransfer(TTransfer& T) {
    LastUploadName.clear();
    LastDestFileTime = 0;
    CurrentBytes = 0;
    ResumeBase = 0;
    ResumeStart = 0;
    T.RetryCounter = 0;
    T.BestProgress = -1;
    T.Resumed = false;
    T.FoundComplete = false;
    T.ResumeFlag = T.Resume;
    T.CanResume = BackEnd->CanResume();
    const std::int64_t size = T.SourceSize;
    // A download stops where the listing said the file ends; a server that
    // sends on for ever fills neither memory nor disk. Where the listed size
    // is not the byte count (VMS lists blocks of 512 bytes, ASCII mode may
    // turn every line end into two bytes) the limit allows for it; a side
    // whose sizes are not to be checked sets none.
    const std::int64_t limit = [&]() -> std::int64_t {
        if (T.IsPut || size <= 0 || (Settings.Options & TInternetProtocolSettings::OptionNoSizeCheck))
            return -1;
        if (VmsSyntax || BackEnd->ListParserClass == TListFormat::Vms) return size * 512;
        if (Settings.ASCII && ConnectionSettings::IsFtp(Kind)) return size * 2;
        return size;
    }();
    const auto noLimit = qScopeGuard([this] { BackEnd->DownloadLimit = -1; });

    for (bool retryPass = false;; retryPass = true) {
        Running = false;
        const QString remote = T.IsPut ? T.Dest : T.Source;
        const bool direct = remote.startsWith(QLatin1String("HTTP://"), Qt::CaseInsensitive) &&
                            !ConnectionSettings::IsWebDav(Kind);
        const QString remoteName =
            direct ? SyncProfileBaseClass::StripUrlCredentials(remote) : ToRemotePath(remote);
        const QString localName = SyncProfileBaseClass::StripUrlCredentials(T.IsPut ? T.Source : T.Dest);

        if (retryPass) {
            ++TransferRetries;
            if (RunLink) RunLink->CountTransferRetry();
        }
        const QString finalName = T.IsPut ? remoteName : localName;
        log(QStringLiteral("KrGetOrPut/CoreAction: ") + finalName + QStringLiteral(" APut=") +
            (T.IsPut ? QStringLiteral("TRUE") : QStringLiteral("FALSE")) + QStringLiteral(" Resume=") +
            (T.ResumeFlag ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));

        QString passDest = finalName;
        std::int64_t present = 0;
        if (T.Staged) passDest = temporaryName(finalName, T);
        if (T.TempName) {
            if (T.KnownDestSize >= 0 && T.KnownDestSize <= size)
                present = T.KnownDestSize;
            else
                present = T.IsPut ? GetRemoteFileSize(passDest, true, 0, 0) : localSize(passDest);
            if (present == size) {
                T.PassDest = passDest;
                T.FinalName = finalName;
                T.FoundComplete = true;
                return;
            }
            T.ResumeFlag = T.CanResume && present > 0 && present < size;
        } else if (T.IsPut && T.ResumeFlag) {
            if (!T.Started) {
                // What the final name holds is the old version.
                T.ResumeFlag = false;
            } else {
                present = GetRemoteFileSize(T.PassDest, true, SyncFTP::FTPRetries.load(), 0);
                if (size > 0) {
                    if (present == size && CurrentBytes == size) {
                        T.PassDest = passDest;
                        T.FinalName = finalName;
                        return;
                    }
                    if (present >= size || CurrentBytes >= size) {
                        T.ResumeFlag = false;
                        ++T.RetryCounter;
                    } else {
                        T.ResumeFlag = T.CanResume && present > 0 && present < size;
                    }
                }
            }
        } else if (!T.IsPut && T.ResumeFlag) {
            // A download continues from what its destination holds.
            present = T.Stream ? T.Stream->size() : std::max<std::int64_t>(0, localSize(passDest));
            T.ResumeFlag = T.CanResume && present > 0;
        }
        if (T.ResumeFlag && !T.IsPut && T.TempName) {
            // The destination may hold less than we were told.
            present = std::min(present, std::max<std::int64_t>(0, localSize(passDest)));
            T.ResumeFlag = present > 0;
        }

        if (T.ResumeFlag) {
            CurrentBytes = present;
            ResumeStart = present;
            T.Resumed = true;
            ProtocolLog::WriteRunLog(QStringLiteral("Resume ab ") + shortSize(present));
        } else {
            CurrentBytes = 0;
            ResumeStart = 0;
        }
        // Every pass continues from the position it worked out, whatever an
        // earlier pass counted.
        ResumeBase = ResumeStart;
        T.KnownDestSize = -1;
        T.PassDest = passDest;
        T.FinalName = finalName;
        T.Started = true;

        try {
            QString wireName = T.IsPut ? passDest : remoteName;
            if (!direct) {
                try {
                    ChangeDirIfPathContainsOne(wireName, true);
                } catch (const EKrFTPCanceled&) {
                    throw;
                } catch (const std::exception& e) {
                    throw EKrFTPError(MessageOf(e) + QStringLiteral(" DIRECTORY NOT FOUND"));
                }
            }
            Running = true;
            BackEnd->DownloadLimit = limit;
            if (T.IsPut) {
                if (T.Stream) {
                    if (!T.Stream->seek(ResumeStart))
                        throw EKrFTPError(QStringLiteral("Die Quelle kann nicht positioniert werden"));
                    BackEnd->FTPPut(*T.Stream, T.FileTime, wireName, size, ResumeStart);
                } else if (T.Local) {
                    // From its start, as if opened for this pass: the
                    // back-end goes to the resume point itself.
                    if (!T.Local->seek(0))
                        throw EKrFTPError(QStringLiteral("Die Quelle kann nicht positioniert werden"));
                    BackEnd->FTPPutLocal(*T.Local, T.FileTime, wireName, size, ResumeStart);
                } else {
                    BackEnd->FTPPutFile(localName, T.FileTime, wireName, size, ResumeStart);
                }
                LastUploadName = wireName;
            } else if (T.Stream) {
                resetStream(*T.Stream, ResumeStart);
                BackEnd->FTPGet(wireName, *T.Stream, T.ResumeFlag);
            } else {
                if (T.ResumeFlag) truncateLocalFile(passDest, ResumeStart);
                BackEnd->FTPGetFile(wireName, passDest, true, T.ResumeFlag);
            }
            Running = false;
            ResumeBase = 0;
            return;
        } catch (const EKrFTPCanceled&) {
            Running = false;
            throw;
        } catch (const EKrFTPTooLarge& e) {
            // Never retried: the server would only send too much again. What
            // this pass wrote goes, so that no file larger than announced
            // stays behind (a temporary name: the whole file).
            Running = false;
            logException(e);
            if (!T.IsPut) discardDownload(T);
            throw;
        } catch (const EKrFTPAllocationExceeded& e) {
            Running = false;
            logException(e);
            throw;
        } catch (const EKrFTPSocketError& e) {
            Running = false;
            logException(e);
            raiseIfCancelled();
            quietly([this] { Reconnect(); });
            if (!shouldRetry(T)) throw;
        } catch (const std::exception& e) {
            Running = false;
            logException(e);
            raiseIfCancelled();
            quietly([this] { CheckConnection(); });
            const QString upper = MessageOf(e).toUpper();
            if (holdsAny(upper, {"NOT FOUND", "FORBIDDEN", "LOCKED", "CANNOT OPEN", "DENIED"}) ||
                (Kind == TInternetProtocolSettings::AmazonS3 && !upper.contains(QLatin1String("MD5"))))
                rethrowUpper(e);
            if (holdsAny(upper, {"APPEND", "RESUME"}) && holdsAny(upper, {"NOT", "PERMIT"}) &&
                (T.CanResume || T.ResumeFlag)) {
                // The server cannot continue transfers: start again from the
                // beginning, and never resume in this transfer again.
                T.CanResume = false;
                T.ResumeFlag = false;
                ++T.RetryCounter;
                continue;
            }
            if (upper.contains(QLatin1String("TIME")) && ConnectionSettings::IsFtp(Kind) &&
                CurrentBytes + BackEnd->BlockSize() >= size) {
                // A time-out in the last block is done only when the
                // destination proves it.
                if (getDestFileSize(T) == size) {
                    ResumeBase = 0;
                    return;
                }
                if (!T.IsPut) rethrowUpper(e);
            }
            if (!shouldRetry(T)) rethrowUpper(e);
        }
    }
}

void tKrFTPFolderTraverse::discardDownload(TTransfer& T) {
    quietly([&] {
        if (T.Stream)
            resetStream(*T.Stream, T.TempName ? 0 : ResumeStart);
        else if (T.TempName)
            SysUtilsW::DeleteFileW(T.PassDest);
        else
            truncateLocalFile(T.PassDest, ResumeStart);
    });
}

bool tKrFTPFolderTraverse::shouldRetry(TTransfer& T) {
    if (T.CanResume && CurrentBytes > ResumeStart + 60000 && CurrentBytes > T.BestProgress) {
        // The failed pass got somewhere: continue from there at once.
        T.ResumeFlag = true;
        T.BestProgress = CurrentBytes;
        T.RetryCounter = 0;
        return true;
    }
    if (T.RetryCounter >= SyncFTP::FTPRetries.load()) return false;
    ++T.RetryCounter;
    waitSteps(T.RetryCounter * 4);
    return true;
}

std::int64_t tKrFTPFolderTraverse::getDestFileSize(TTransfer& T) {
    log(QStringLiteral("KrGetOrPut/GetDestFileSize: ") + T.PassDest);
    std::int64_t size = -1;
    try {
        if (T.IsPut)
            size = GetRemoteFileSize(T.PassDest, true, SyncFTP::FTPRetries.load(), 0);
        else
            size = T.Stream ? T.Stream->size() : localSize(T.PassDest);
    } catch (const std::exception& e) {
        log(QStringLiteral("KrGetOrPut/GetDestFileSize: ") + T.PassDest + QStringLiteral(", exception ") +
            MessageOf(e));
        size = -1;
    }
    log(QStringLiteral("KrGetOrPut/GetDestFileSize: ") + T.PassDest + QStringLiteral(", Result=") +
        QString::number(size));
    return size;
}

// ---- sizes ----------------------------------------------------------------

bool tKrFTPFolderTraverse::lookupRemoteFile(const QString& Name, bool PathMayBeAbsolute,
                                            std::int32_t MaxAttempts, std::int64_t& Size, FileTime64& Time,
                                            bool& Found) {
    Found = false;
    QString name = Name;
    if (VmsSyntax && !SyncFileStuff::HasVersionNumber(name)) name += QStringLiteral(";0");
    const QString bare = SyncFileStuff::StripVersionNumber(lastElement(name));
    SysUtilsW::TSearchRecW rec;
    sizeQuery_ = true;
    struct TSizeQueryEnd {
        bool& Flag;
        ~TSizeQueryEnd() { Flag = false; }
    } sizeQueryEnd{sizeQuery_};
    int result = FindFirst(name, 63, 1, MaxAttempts, true, PathMayBeAbsolute, rec);
    while (result == 0) {
        if (SyncFileStuff::StripVersionNumber(rec.Name) == bare) {
            Found = true;
            Size = rec.Size;
            Time = rec.FindData.ftLastWriteTime;
            break;
        }
        result = FindNext(rec);
    }
    FindClose(rec);
    // 3: the folder is not there, so neither is the file.
    return Found || result == 18 || result == 3;
}

std::int64_t tKrFTPFolderTraverse::GetRemoteFileSize(const QString& Name, bool PathMayBeAbsolute,
                                                     std::int32_t RetriesLeft, std::int32_t Attempt) {
    LastDestFileTime = 0;
    // A size query never lists a whole subtree.
    const std::int32_t listCommand = BackEnd->Settings.ListCommand;
    BackEnd->Settings.ListCommand = listCommand == 2 ? 1 : listCommand == 4 ? 3 : 0;
    struct TRestore {
        TdmSyncFTP_Base& B;
        std::int32_t Command;
        ~TRestore() { B.Settings.ListCommand = Command; }
    } restore{*BackEnd, listCommand};

    std::int64_t size = -1;
    FileTime64 time = 0;
    bool found = false;
    try {
        if (!lookupRemoteFile(Name, PathMayBeAbsolute, RetriesLeft > 0 ? 2 : 1, size, time, found) || !found)
            throw EKrFTPError(QStringLiteral("not found"));
        LastDestFileTime = time;
        return size;
    } catch (const EKrFTPAllocationExceeded&) {
        throw;
    } catch (...) {
        if (RetriesLeft == 0) return -1;
    }
    try {
        try {
            Reconnect();
        } catch (const EKrFTPAllocationExceeded&) {
            throw;
        } catch (...) {
            // CheckConnection below tells.
        }
        for (int i = 0; i < Attempt * 100; ++i)
            pump();
        CheckConnection();
        if (!lookupRemoteFile(Name, PathMayBeAbsolute, RetriesLeft > 0 ? 2 : 1, size, time, found)) return -1;
        if (found) return size;
        return RetriesLeft > 1 ? GetRemoteFileSize(Name, PathMayBeAbsolute, RetriesLeft - 1, Attempt + 1)
                               : -1;
    } catch (const EKrFTPAllocationExceeded&) {
        throw;
    } catch (...) {
        return -1;
    }
}

// ---- deleting, renaming, folders ------------------------------------------

bool tKrFTPFolderTraverse::innerDelete(const QString& Path) {
    try {
        const QString p = ToRemotePath(Path);
        const qsizetype slash = p.lastIndexOf(u'/');
        const QString folder = slash <= 0 ? QStringLiteral("/") : p.left(slash);
        const QString name = p.mid(slash + 1);
        DoFTPChangeDir(folder);
        if (name.isEmpty()) return false;
        BackEnd->FTPDeleteFile(name);
        return true;
    } catch (const std::exception& e) {
        LastRemoteError = MessageOf(e);
        return false;
    }
}

bool tKrFTPFolderTraverse::DeleteFile(const QString& Path) {
    setTimeout();
    if (innerDelete(Path)) return true;
    if (Settings.Options & TInternetProtocolSettings::OptionNoSizeCheck) return false;
    CheckConnection();
    std::int64_t size = -1;
    FileTime64 time = 0;
    bool found = true;
    bool listed = false;
    try {
        listed = lookupRemoteFile(Path, false, 1, size, time, found);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        listed = false;
    }
    // Gone only when a listing shows it gone.
    if (listed && !found) return true;
    return innerDelete(Path);
}

bool tKrFTPFolderTraverse::DoRename(const QString& OldPath, const QString& NewPath) {
    try {
        const bool bareNew = !NewPath.contains(u'/');
        if (!IsSendableName(bareNew ? NewPath : pathPartOf(NewPath))) {
            LastRemoteError =
                QStringLiteral("Name kann auf der entfernten Seite nicht angelegt werden: ") + NewPath;
            return false;
        }
        const QString oldAbs = ToRemotePath(OldPath);
        const QString newAbs = bareNew ? NewPath : ToRemotePath(NewPath);
        const qsizetype oldSlash = oldAbs.lastIndexOf(u'/');
        const QString oldFolder = oldSlash <= 0 ? QStringLiteral("/") : oldAbs.left(oldSlash);
        const QString oldName = oldAbs.mid(oldSlash + 1);
        const qsizetype newSlash = newAbs.lastIndexOf(u'/');
        const QString newFolder = bareNew         ? oldFolder
                                  : newSlash <= 0 ? QStringLiteral("/")
                                                  : newAbs.left(newSlash);
        const QString newName = newAbs.mid(newSlash + 1);
        if (oldName.isEmpty() || newName.isEmpty()) return false;
        DoFTPChangeDir(oldFolder);
        if (newFolder == oldFolder)
            BackEnd->FTPRename(oldName, newName);
        else
            BackEnd->FTPRename(oldName, VmsSyntax ? ToVMSPath(newAbs, true) : newAbs);
        return true;
    } catch (const std::exception& e) {
        LastRemoteError = MessageOf(e);
        return false;
    }
}

void tKrFTPFolderTraverse::RenameFile(const QString& OldPath, const QString& NewPath) {
    setTimeout();
    if (DoRename(OldPath, NewPath)) return;
    raiseIfCancelled();
    quietly([this] { CheckConnection(); });
    if (!DoRename(OldPath, NewPath)) throw EKrFTPError(QStringLiteral("Dateiumbenennung fehlgeschlagen"));
}

bool tKrFTPFolderTraverse::ForceDirectories(const QString& Path, std::int32_t& Created, bool ParentOnly,
                                            bool RaiseErrors) {
    setTimeout();
    QString path = Path;
    if (path.isEmpty()) return true;
    if (ParentOnly) {
        path = withoutLastElement(path);
        if (path.isEmpty()) return true;
    }
    if (!IsSendableName(pathPartOf(path))) {
        LastRemoteError = QStringLiteral("Name kann auf der entfernten Seite nicht angelegt werden: ") + path;
        if (RaiseErrors) refuseUnsendable(path);
        return false;
    }
    bool result = forceDirectories(path, Created, RaiseErrors);
    if (!result && !VmsSyntax && (RemoteBase + path).contains(QLatin1String(":["))) {
        VmsSyntax = true;
        result = forceDirectories(path, Created, RaiseErrors);
        if (!result) VmsSyntax = false;
    }
    return result;
}

bool tKrFTPFolderTraverse::forceDirectories(const QString& Path, std::int32_t& Created, bool RaiseErrors) {
    const auto steps = [&]() -> bool {
        // Asked before every file copied into it: the folder the connection
        // is in was there a moment ago.
        const QString remote = ToRemotePath(Path);
        if (NavigateFolders && BackEnd->ReenterFolder(VmsSyntax ? ToVMSPath(remote, false) : remote))
            return true;
        if (SetCurrentDir(Path) == 0) return true;
        const QString parent = withoutLastElement(Path);
        if (!parent.isEmpty() && !ForceDirectories(parent, Created, false, RaiseErrors)) return false;
        // Entered a moment ago, by the check above or by making it.
        DoFTPChangeDir(ToRemotePath(parent.isEmpty() ? QStringLiteral("/") : parent), true);
        try {
            BackEnd->FTPMakeDirectory(lastElement(Path));
        } catch (const EKrFTPCanceled&) {
            throw;
        } catch (...) {
            if (RaiseErrors) throw;
            return false;
        }
        ++Created;
        return true;
    };
    try {
        return steps();
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        raiseIfCancelled();
        CheckConnection();
        return steps();
    }
}

// ---- progress -------------------------------------------------------------

void tKrFTPFolderTraverse::WorkBegin(bool Pump, std::int64_t StartPosition) {
    if (RunLink && !SecondHalf)
        RunLink->BeginFileTransfer(BackEnd->BlockSize() < TotalSize, Pump, TotalSize, StartPosition);
    if (Pump) pump();
}

void tKrFTPFolderTraverse::Work(bool Pump, std::int64_t Bytes) {
    // Pumping inside a progress call can start another one on this thread.
    static thread_local bool inWork = false;
    PumpMessages = Pump;
    if (Bytes == 0 || inWork) return;
    inWork = true;
    try {
        if (BackEnd->RecursiveListing && !Running && !SyncProfileBaseClass::ThreadMode.load())
            ProgressDisplay::ProgressWindow().SetTextLine(
                QStringLiteral("Download des rekursiven Listings: ") + shortSize(Bytes));
        if (Running) {
            CurrentBytes = ResumeBase + Bytes;
            const std::int64_t percent = TotalSize > 0 ? CurrentBytes * 100 / TotalSize : Bytes;
            Percent = std::int32_t(std::min<std::int64_t>(percent, std::numeric_limits<std::int32_t>::max()));
            if (StatusControl) {
                showOnControl(QStringLiteral("Kopiere (") + shortSize(CurrentBytes) +
                                  QStringLiteral(" von ") + shortSize(TotalSize) + u')',
                              Percent);
            } else if (RunLink) {
                std::int64_t shown = FirstHalf    ? CurrentBytes / 2
                                     : SecondHalf ? (TotalSize + CurrentBytes) / 2
                                                  : CurrentBytes;
                if (TotalSize > 0) shown = std::min(shown, TotalSize);
                RunLink->ShowFileBytesProgress(shown, TotalSize);
                RunLink->OnCopyProgress(shown, TotalSize, ResumeStart);
            }
        }
        if (Pump) pump();
        if (cancelled()) {
            if (AbortCountdown > 0) {
                --AbortCountdown;
            } else {
                BackEnd->FTPAbort();
                AbortCountdown = 5;
            }
        }
    } catch (...) {
        // Progress never stops a transfer.
    }
    inWork = false;
}

} // namespace SyncFTPTraverser
