// Versions of replaced and deleted files on local sides: before a file is
// replaced or deleted it becomes version 1 and the older versions move one
// number up; the oldest beyond the maximum goes. The names are part of the
// destination's stored form (the scan recognises "name.$n$.ext"), so they
// must not change between versions of this program.
//
// A rename never replaces what it meets: where the next number is taken
// (a version that could not be deleted, a file put there by hand) the file
// goes to the next free number instead, so rotating loses nothing.
#include "base/KrutilsDates.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/TestHold.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTPTraverser.h"

namespace {

constexpr QChar Sep = QLatin1Char('/');

// Folder, name without extension and extension (with its point; a name
// whose only point leads it has none).
struct TNameParts {
    QString Folder, Name, Ext;
};

TNameParts splitName(const QString& Path) {
    TNameParts p;
    const qsizetype slash = Path.lastIndexOf(Sep);
    p.Folder = Path.left(slash < 0 ? 0 : slash);
    const QString name = Path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        p.Name = name.left(dot);
        p.Ext = name.mid(dot);
    } else {
        p.Name = name;
    }
    return p;
}

QString numberedName(const QString& Folder, const TNameParts& P, std::int32_t N) {
    return Krutils::NormalizePath(Folder + Sep + P.Name + QStringLiteral(".$") + QString::number(N) +
                                  QLatin1Char('$') + P.Ext);
}

// The same name without its folder, for the folder held open.
QString numberedName(const TNameParts& P, std::int32_t N) {
    return P.Name + QStringLiteral(".$") + QString::number(N) + QLatin1Char('$') + P.Ext;
}

// The extension of Name replaced by "*" (the mask of its versions).
QString extensionMask(const QString& Name) {
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? Name.left(dot) : Name) + QStringLiteral(".*");
}

bool exists(const platform::HeldName& Name) {
    return platform::getAttributesAt(Name) != platform::INVALID_FILE_ATTRIBUTES;
}

// A URL split after its host (and credentials): "ftp://u:p@host" and the
// server path with its leading "/" (empty for the host itself).
void splitServerPath(const QString& Url, QString& Prefix, QString& Path) {
    const qsizetype at = Url.indexOf(QLatin1String("://"));
    const qsizetype cred = Url.lastIndexOf(Krutils::CredentialSeparator);
    const qsizetype from = std::max(at < 0 ? qsizetype(0) : at + 3, cred + 1);
    const qsizetype slash = Url.indexOf(Sep, from);
    Prefix = slash < 0 ? Url : Url.left(slash);
    Path = slash < 0 ? QString() : Url.mid(slash);
    while (Path.size() > 1 && Path.endsWith(Sep))
        Path.chop(1);
    if (Path == QLatin1String("/")) Path.clear();
}

// The time part of a remote version's name: the file's local time in the
// locale's default form, made a valid file name.
QString versionStamp(FileTime64 Time) {
    QString text;
    Krutils::FileTimeToText(Time, true, false, text);
    if (text.isEmpty()) text = QStringLiteral("unbekannt");
    return Krutils::MakeValidFileName(text);
}

} // namespace

// Whether a file stands at the held name. Only opening proves a name of
// exactly this case where the side's rule is in doubt.
bool tSyncProfileRun::sideFileExistsAt(const platform::HeldName& Name, bool LeftSide) const {
    const bool sure =
        LeftSide ? CaseSensitiveLeft == CaseDetectedLeft : CaseSensitiveRight == CaseDetectedRight;
    if (sure) {
        platform::FileInfo info;
        return platform::statAt(Name, info) && !info.isDirectory();
    }
    const int fd = platform::openFileAt(Name, platform::OpenOptions());
    if (fd < 0) return false;
    platform::closeFile(fd);
    return true;
}

QString tSyncProfileRun::versionsFolderName() const {
    const QString name = VersionsFolder.isEmpty() ? QStringLiteral("Older") : VersionsFolder;
    // The name is one folder below a base or a file's folder: one that
    // leads elsewhere is no versions folder.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(Sep) ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

bool tSyncProfileRun::versionsFolderOf(const QString& Folder, const QString& Base, QString& Result) const {
    Result = Folder;
    if (!UseVersionsFolder) return true;
    const QString name = versionsFolderName();
    if (name.isEmpty()) return false;
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(Base));
    const QString top = Krutils::NormalizePath((base.isEmpty() ? Folder : base) + Sep + name);
    if (VersionsInOlderSubfolder) {
        Result = Krutils::NormalizePath(Folder + Sep + name);
    } else if (VersionsOlderTree && !base.isEmpty() && Krutils::IsPathWithin(Folder, base)) {
        Result = Krutils::NormalizePath(top + Folder.mid(base.size()));
    } else {
        Result = top;
    }
    return true;
}

bool tSyncProfileRun::renameToFreeVersion(const platform::HeldName& From, int Folder, const QString& Path,
                                          std::int32_t First, QString& Taken) {
    const TNameParts p = splitName(Path);
    // A bound only against a folder full of numbered names.
    const std::int32_t last = First + std::max<std::int32_t>(MaxVersions, 1) + 1000;
    for (std::int32_t n = First; n <= last; ++n) {
        Taken = numberedName(p, n);
        const platform::HeldName taken(Folder, Taken);
        if (platform::renameNoReplaceAt(From, taken)) return true;
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS && !exists(taken)) return false;
    }
    return false;
}

QString tSyncProfileRun::HoldFolder(platform::PinnedPath& Holder, const QString& Base, const QString& Folder) const {
    const QString base = Krutils::StripTrailingSlashW(Krutils::NormalizePath(Base));
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    // As HeldPathOf: a profile that follows links on purpose, no base or
    // a server side go by the path.
    if (FollowJunctionPoints || base.isEmpty() || Krutils::IsRemoteURL(base) || Krutils::IsRemoteURL(folder) ||
        (folder != base && !Krutils::IsPathWithin(folder, base)))
        return folder;
    if (!Holder.openFolderBelow(base, folder)) return QString();
    return Holder.name();
}

std::int32_t tSyncProfileRun::HandleMultipleVersions(const QString& Path, const QString& Base, bool Prune,
                                                     FileTime64 FileTime, bool IsRight,
                                                     const TSideCounters& Counters) {
    if (Krutils::IsRemoteURL(Path) || Krutils::IsRemoteURL(Base) ||
        IsRemoteTraverser(IsRight ? RightTraverser.get() : LeftTraverser.get()))
        return remoteVersions(Path, Base, FileTime, IsRight, Counters);
    const TNameParts parts = splitName(Path);
    // Every rename below goes from the folders held here, each reached from
    // the base without following a link: a folder swapped for a link since
    // the scan never takes a file elsewhere, nor brings one in.
    const auto unreachable = [&](const QString& Folder) {
        const std::uint32_t error = platform::lastError();
        if (RunLogOn)
            WriteLog("Nicht ersetzt, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                     Loggable::PathA(Folder) + "\r\n  -  " + Loggable::PathA(Path) +
                     (error == 0 ? QByteArray() : "\r\n  -  Letzte Meldung: " + RunTexts::errorText(error)));
        return std::int32_t(platform::ERROR_NOT_SUPPORTED);
    };
    platform::PinnedPath fileFolder;
    if (!HoldLocalFolderAt(fileFolder, Base, parts.Folder)) {
        // Its folder is gone, and the file with it: nothing to keep.
        if (platform::lastError() == platform::ERROR_PATH_NOT_FOUND) return 0;
        return unreachable(parts.Folder);
    }
    const platform::HeldName heldPath = platform::heldChild(fileFolder, Path.mid(parts.Folder.size() + 1));
    // Nothing there (a destination under a new encoded name): nothing to
    // keep, and the copy may go on.
    if (!exists(heldPath)) return 0;
    QString folder;
    if (!versionsFolderOf(parts.Folder, Base, folder)) {
        if (RunLogOn)
            WriteLog("Ungültiger Name des Ordners für ältere Versionen, die Datei wird nicht ersetzt: " +
                     Loggable::PathA(Path));
        return platform::ERROR_NOT_SUPPORTED;
    }
    if (folder != parts.Folder) {
        std::int32_t created = 0;
        // Made from the base level by level: a versions folder on the way
        // that became a link never takes the file elsewhere.
        const QString base = Base.isEmpty() ? QString() : Krutils::StripTrailingSlashW(Krutils::NormalizePath(Base));
        const bool made = SyncMakeSurePathExists(folder, created, base);
        if (Counters.CreatedFolders) *Counters.CreatedFolders += created;
        if (!made && !base.isEmpty()) {
            if (RunLogOn)
                WriteLog("Fehler beim Erstellen des Ordners: " + Loggable::PathA(folder) +
                         "\r\n  -  Letzte Meldung: " + RunTexts::errorText(SyncFileStuff::LastFolderError()) +
                         "\r\n  -  " + Loggable::PathA(Path));
            // Kept where it is, as with a versions folder that has no
            // valid name.
            return platform::ERROR_NOT_SUPPORTED;
        }
    }
    platform::PinnedPath versionsFolder;
    if (folder != parts.Folder && !HoldLocalFolderAt(versionsFolder, Base, folder)) return unreachable(folder);
    const int heldVersions = folder == parts.Folder ? fileFolder.descriptor() : versionsFolder.descriptor();
    const std::int32_t maximum = std::max<std::int32_t>(MaxVersions, 1);
    // The names as the user knows them (for the log) and as they are
    // reached (through the held folder).
    const auto version = [&](std::int32_t N) { return numberedName(folder, parts, N); };
    const auto heldVersion = [&](std::int32_t N) { return platform::HeldName(heldVersions, numberedName(parts, N)); };
    TestHold::Before("version", Path);

    // Only opening proves a name of exactly this case where the side's
    // rule is in doubt; looked at through the held folder all the same.
    if (sideFileExistsAt(heldVersion(maximum), !IsRight)) {
        std::int32_t ignored = 0;
        TDeleteOptions o;
        o.RecycleBin = RecycleDeleted;
        TSideCounters c;
        c.Deleted = c.Renamed = &ignored;
        c.CreatedFolders = Counters.CreatedFolders;
        DeleteSideFile(version(maximum), Base, IsRight, FileTime, o, c);
    }
    QString taken;
    for (std::int32_t n = maximum; n >= 2; --n) {
        const platform::HeldName from = heldVersion(n - 1);
        if (exists(from)) renameToFreeVersion(from, heldVersions, Path, n, taken);
    }
    platform::setLastError(0);
    const bool done = renameToFreeVersion(heldPath, heldVersions, Path, 1, taken);
    const std::uint32_t error = done ? 0 : platform::lastError();
    if (RunLogOn) {
        if (done) {
            WriteLogText("VERSCHIEBE " + Loggable::PathA(Path) + "\r\n          " + " -> " +
                         Loggable::PathA(Krutils::NormalizePath(folder + Sep + taken)) + "\r\n");
        } else {
            const QByteArray text = error == 0 ? QByteArray() : " \"" + RunTexts::errorText(error) + "\"";
            WriteLogText("VERSCHIEBE FEHLER" + text + ", " + Loggable::PathA(Path) + " -> " +
                         Loggable::PathA(version(1)) + "\r\n");
        }
    }
    if (done && Counters.Renamed) ++*Counters.Renamed;

    if (Prune && UseVersionsFolder) {
        const QString decoded =
            SyncFileStuff::DecodeDestinationFileName(Path.mid(Path.lastIndexOf(Sep) + 1), false, IsRight);
        if (!decoded.isEmpty())
            SyncFileStuff::PruneFileVersionsAt(maximum, heldVersions, extensionMask(decoded), QByteArray(), decoded,
                                               0, folder);
    }
    if (done) return 0;
    return std::int32_t(error != 0 ? error : std::uint32_t(platform::ERROR_ACCESS_DENIED));
}

bool tSyncProfileRun::UseFreeNumberedName(TFileCopyJob& J) {
    if (Krutils::IsRemoteURL(J.DestPath) || IsRemoteTraverser(J.DestTraverser)) {
        auto* t = dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(J.DestTraverser);
        if (!t) t = remoteSide(J.LeftToRight);
        if (!t || !t->FileExists(J.DestPath, 0)) return false;
        QString prefix, path;
        splitServerPath(J.DestPath, prefix, path);
        if (path.isEmpty()) return false;
        const TNameParts p = splitName(path);
        for (std::int32_t n = 1; n <= MaxVersions; ++n) {
            const QString candidate = prefix + numberedName(p.Folder, p, n);
            if (!t->FileExists(candidate, 0)) {
                J.DestPath = candidate;
                J.JoinedDestPath = candidate;
                return true;
            }
            PumpMessages();
        }
        return false;
    }
    const bool destLeft = !J.LeftToRight;
    if (!SideFileExists(J.DestBase, J.DestPath, destLeft)) return false;
    const TNameParts p = splitName(J.DestPath);
    for (std::int32_t n = 1; n <= MaxVersions; ++n) {
        const QString candidate = numberedName(p.Folder, p, n);
        if (!SideFileExists(J.DestBase, candidate, destLeft)) {
            J.DestPath = candidate;
            // The numbered name lies beside the destination it stands for.
            J.JoinedDestPath = candidate;
            return true;
        }
        PumpMessages();
    }
    return false;
}

void tSyncProfileRun::AfterEntryVersions(const TFileListEntry& E, std::int32_t Keep) {
    QString written;
    if (Phase) written.swap(Phase->WrittenDestPath);
    if (written.isEmpty() || !E.Rexists || !Phase) return;
    if (!NamesDecoded && !CompressIndividually && !StoreTimestampsInNameRight && EncryptionMethod <= 0) return;
    const QString folder = Phase->DestFolder;
    // On a server side the older encoded copies are only deleted (Keep 0)
    // or left beside the new one: it has no versions folder for them.
    SyncFTPTraverser::tKrFTPFolderTraverse* server =
        Krutils::IsRemoteURL(folder) || IsRemoteTraverser(RightTraverser.get()) ? remoteSide(true) : nullptr;
    if ((Krutils::IsRemoteURL(folder) || IsRemoteTraverser(RightTraverser.get())) && !server) return;
    const auto childOf = [&](const QString& Name) {
        if (!server) return Krutils::JoinChildName(folder, Name);
        if (Name.isEmpty() || Name.contains(Sep) || Name == QLatin1String("..") || Name == QLatin1String("."))
            return QString();
        return Krutils::StripTrailingSlashW(folder) + Sep + Name;
    };
    // A local name is looked for in its folder held from the base: a
    // folder that became a link since shows nothing to move or delete.
    platform::PinnedPath destFolder;
    const bool destHeld = !server && HoldLocalFolderAt(destFolder, SyncFileStuff::GetEntryRightBase(E), folder);
    const auto there = [&](const QString& Name) {
        const QString path = childOf(Name);
        if (path.isEmpty()) return false;
        return server ? server->FileExists(path, 0) : destHeld && exists(platform::heldChild(destFolder, Name));
    };
    const QString U = written.mid(written.lastIndexOf(Sep) + 1);
    const QString name = SyncFileStuff::GetEntryNameW(E, false);
    const QString rightBase = SyncFileStuff::GetEntryRightBase(E);
    const QString relative = SyncFileStuff::GetEntryFolderW(E);
    bool moved = false;
    QString versions;

    std::int32_t ignored = 0;
    TSideCounters throwAway;
    throwAway.Deleted = throwAway.Renamed = throwAway.CreatedFolders = &ignored;
    TDeleteOptions o;
    o.ShowStatus = true;
    o.RecycleBin = RecycleDeleted;
    o.DeletedFilesFolder = true;
    const auto removeOld = [&](const QString& Old) {
        const QString path = childOf(Old);
        if (path.isEmpty()) return;
        DeleteSideFile(server ? path : Krutils::NormalizePath(path), rightBase, true, E.TimeRight, o, throwAway);
    };
    const bool intoFolder = !server && UseVersionsFolder && !versionsFolderName().isEmpty();

    if (!E.AltNames || E.AltNames->isEmpty()) {
        const QString old = SyncFileStuff::EncodeDestinationName(name, E.Flags, E.Flags2, E.SizeRight, E.TimeRight,
                                                                 Sep, E.SizeRight);
        if (old.isEmpty() || old == U || (AutoResume && old.endsWith(QLatin1String(".incomplete")))) return;
        if (!there(old)) return;
        if (Keep == 0)
            removeOld(old);
        else if (intoFolder)
            MoveIntoVersionsFolder(folder, old, rightBase, relative, versions, moved);
        // Otherwise the old copy stays beside the new one as a version.
    } else {
        QStringList names = *E.AltNames;
        if (!names.contains(U)) names << U;
        std::int32_t extra = std::int32_t(names.size()) - Keep - 1;
        std::int32_t i = 0;
        if (extra > 0) {
            if (names.join(QLatin1Char(',')).contains(QLatin1String(".zip.d"))) SortNamesByEncodedTime(names);
            while (i < extra && i < names.size()) {
                PumpMessages();
                if (IsAborted()) return;
                if (names.at(i) != U)
                    removeOld(names.at(i));
                else if (names.size() > extra + 1)
                    ++extra; // the copy just written never counts as an extra
                ++i;
            }
        }
        if (intoFolder)
            for (qsizetype k = i; k < names.size(); ++k)
                if (names.at(k) != U && there(names.at(k)))
                    MoveIntoVersionsFolder(folder, names.at(k), rightBase, relative, versions, moved);
    }
    platform::PinnedPath versionsFolder;
    if (moved && !versions.isEmpty() && HoldLocalFolderAt(versionsFolder, rightBase, versions))
        SyncFileStuff::PruneFileVersionsAt(Keep, versionsFolder.descriptor(), extensionMask(name), QByteArray(), name,
                                           0, versions);
}

// A server side keeps no numbered versions: each version is named by the
// file's time and takes the first of those names that is free, by a rename
// on the server. A rename never replaces (the server refuses a taken name,
// or the name was seen taken), so no version is lost; where none can be
// taken the file stays and is not replaced.
std::int32_t tSyncProfileRun::remoteVersions(const QString& Path, const QString& Base, FileTime64 FileTime,
                                             bool IsRight, const TSideCounters& Counters) {
    SyncFTPTraverser::tKrFTPFolderTraverse* t = remoteSide(IsRight);
    const auto keep = [&](const QByteArray& Why) {
        if (RunLogOn) WriteLog(Why + Loggable::PathA(Path));
        return std::int32_t(platform::ERROR_NOT_SUPPORTED);
    };
    if (!t) return keep("Kein Zugang zum Server, die Datei wird nicht ersetzt: ");
    QString prefix, path, basePrefix, base;
    splitServerPath(Path, prefix, path);
    splitServerPath(Base, basePrefix, base);
    if (path.isEmpty()) return keep("Ungültiger Name, die Datei wird nicht ersetzt: ");
    const TNameParts parts = splitName(path);
    QString folder = parts.Folder;
    if (UseVersionsFolder) {
        const QString name = versionsFolderName();
        if (name.isEmpty()) return keep("Ungültiger Name des Ordners für ältere Versionen, die Datei wird nicht ersetzt: ");
        if (VersionsInOlderSubfolder)
            folder = parts.Folder + Sep + name;
        else if (VersionsOlderTree && (parts.Folder == base || parts.Folder.startsWith(base + Sep)))
            folder = base + Sep + name + parts.Folder.mid(base.size());
        else
            folder = base + Sep + name;
    }
    const std::int32_t maximum = std::max<std::int32_t>(MaxVersions, 1);
    const QString stamp = versionStamp(FileTime);
    const auto version = [&](std::int32_t N) {
        return prefix + folder + Sep + parts.Name + QLatin1Char('.') + stamp +
               (N > 1 ? QLatin1Char('-') + QString::number(N) : QString()) + parts.Ext;
    };
    if (!t->CanRename()) return keep("Dieser Server kann nicht umbenennen, die Datei wird nicht ersetzt: ");
    // The scan saw the file: one the server cannot find now (or a failed
    // look-up) is not overwritten unseen.
    if (!t->FileExists(Path, 0)) {
        LastMessage = "Datei auf dem Server nicht gefunden: " + Loggable::PathA(Path);
        return CopyResult::RemoteFailure;
    }
    if (folder != parts.Folder) {
        // A versions folder that cannot be made fails the file (the caller
        // reports the server's text); the file stays.
        std::int32_t created = 0;
        try {
            t->ForceDirectories(prefix + folder, created, false, true);
        } catch (const std::exception& e) {
            LastMessage = Loggable::PathA(RemoteErrors::MessageOf(e));
            if (Counters.CreatedFolders) *Counters.CreatedFolders += created;
            return CopyResult::RemoteFailure;
        }
        if (Counters.CreatedFolders) *Counters.CreatedFolders += created;
    }
    QString taken;
    for (std::int32_t n = 1; n <= maximum && taken.isEmpty(); ++n) {
        const QString candidate = version(n);
        // A server may replace what a rename meets: a taken name is skipped.
        if (t->FileExists(candidate, 0)) continue;
        bool renamed = false;
        try {
            renamed = t->DoRename(Path, candidate);
        } catch (const std::exception&) {
            renamed = false;
        }
        if (renamed) taken = candidate;
        PumpMessages();
    }
    if (RunLogOn) {
        if (!taken.isEmpty())
            WriteLogText("VERSCHIEBE " + Loggable::PathA(Path) + "\r\n          " + " -> " + Loggable::PathA(taken) +
                         "\r\n");
        else
            WriteLogText("VERSCHIEBE FEHLER \"" + Loggable::PathA(t->LastRemoteError) + "\", " +
                         Loggable::PathA(Path) + " -> " + Loggable::PathA(version(1)) + "\r\n");
    }
    if (taken.isEmpty()) {
        LastMessage = "Die Datei konnte nicht zur älteren Version werden: " + Loggable::PathA(Path);
        return CopyResult::RemoteFailure;
    }
    if (Counters.Renamed) ++*Counters.Renamed;
    return 0;
}
