// The machine around a run: drive properties of both sides, network
// connections, the account a profile runs as, destination folders with the
// times, modes and security of their source, the folders for deleted files,
// the deletion statistics of the safety checks and the memory estimate.
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Accounts.h"
#include "platform/DiskInfo.h"
#include "platform/DriveTypes.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Identity.h"
#include "platform/NetworkMounts.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <algorithm>

using namespace SyncProfilePrep;

namespace {

constexpr std::int64_t SmallVolumeLimit = 2097152000;
// Windows codes of a connection whose local name is taken or whose
// credentials conflict with an existing connection.
constexpr std::uint32_t ErrorAlreadyAssigned = 85;
constexpr std::uint32_t ErrorCredentialConflict = 1219;

QByteArray errorText(std::uint32_t Code) {
    return SyncFileStuff::WindowsErrorText(Code).trimmed();
}

QByteArray boolText(bool B) {
    return B ? "TRUE" : "FALSE";
}

QString timingText() {
    return SyncProfileBaseClass::longTimeText(SyncProfileBaseClass::CurrentTime());
}

struct SideDrive {
    std::uint32_t type = 0;
    std::int64_t freeBytes = 0, totalBytes = 0;
    bool spaceKnown = false, small = false, removable = false;
};

SideDrive localDrive(const QString& Folder) {
    SideDrive d;
    platform::MountEntry m;
    std::uint64_t total = 0, free = 0;
    if (platform::mountOf(Folder, m) && platform::volumeSize(m.mountPoint, total, free)) {
        d.spaceKnown = true;
        d.totalBytes = std::int64_t(total);
        d.freeBytes = std::int64_t(free);
    }
    d.type = platform::driveType(Folder);
    d.removable = d.type == platform::DRIVE_REMOVABLE;
    d.small = d.spaceKnown && d.totalBytes < SmallVolumeLimit;
    return d;
}

// The folder a share would be mounted on for a base: the mount point when
// the base already lies on a network mount, else the deepest folder of the
// base that exists (an empty mount point waiting for its share).
QString localNameFor(const QString& BasePath) {
    if (BasePath.isEmpty() || !BasePath.startsWith(QChar(PathDelim))) return QString();
    platform::MountEntry m;
    if (platform::mountOf(BasePath, m) && platform::isNetworkFileSystem(m.fsType)) return m.mountPoint;
    const QString p = StateFiles::deepestPresentLevel(BasePath);
    return p == QLatin1String("/") ? QString() : p;
}

QString normalizedShare(const QString& S) {
    QString s = S;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.size() > 2 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

bool sameShare(const QString& A, const QString& B) {
    return normalizedShare(A).compare(normalizedShare(B), Qt::CaseInsensitive) == 0;
}

// The user part of "DOMAIN\user" or "user@domain".
QString userWithoutDomain(const QString& U) {
    QString u = U;
    const qsizetype bs = u.lastIndexOf(QLatin1Char('\\'));
    if (bs >= 0) u = u.mid(bs + 1);
    const qsizetype at = u.indexOf(QLatin1Char('@'));
    if (at >= 0) u.truncate(at);
    return u;
}

bool isInside(const QString& Path, const QString& Base) {
    const QString p = platform::cleanPath(Path), b = platform::cleanPath(Base);
    if (p == b) return true;
    return p.startsWith(b == QLatin1String("/") ? b : b + QLatin1Char('/'));
}

} // namespace

// ---- Drive properties ----

void tSyncProfilePrep::CheckDriveProperties() {
    UseWindowsCopy = GlobalUseWindowsAPI.load() || UseWindowsCopyFunction;

    const auto side = [&](bool Remote, const QString& Folder, std::uint32_t& Type, std::int64_t& Free,
                          std::int64_t& Total, bool& Known, bool& Removable, bool& Small) {
        if (Remote) {
            Known = Removable = Small = false;
            Type = platform::DRIVE_REMOTE;
            return;
        }
        const SideDrive d = localDrive(Folder);
        Free = d.freeBytes;
        Total = d.totalBytes;
        Known = d.spaceKnown;
        Type = d.type;
        Removable = d.removable;
        Small = d.small;
        if (!DatabaseSafe &&
            (d.small || (d.type != platform::DRIVE_FIXED && d.type != platform::DRIVE_REMOTE)))
            UseWindowsCopyFunction = true;
    };
    // Several left base folders count as a remote side: no one drive.
    side(OnlyBaseFolder.isEmpty() || Krutils::IsRemoteURL(LeftPathExpanded), OnlyBaseFolder, LeftDriveType,
         LeftFreeBytes, LeftTotalBytes, LeftSpaceKnown, LeftIsRemovable, LeftSmallVolume);
    side(Krutils::IsRemoteURL(RightPathExpanded), RightPathExpanded, RightDriveType, RightFreeBytes,
         RightTotalBytes, RightSpaceKnown, RightIsRemovable, RightSmallVolume);

    // Which side is the removable medium: the small or removable one, the
    // smaller of two.
    if (!RightSmallVolume && !RightIsRemovable) {
        RightIsRemovableMedium = false;
        LeftIsRemovableMedium = LeftSmallVolume || LeftIsRemovable;
    } else if (!LeftSmallVolume && !LeftIsRemovable) {
        RightIsRemovableMedium = true;
        LeftIsRemovableMedium = false;
    } else {
        RightIsRemovableMedium = RightTotalBytes < LeftTotalBytes;
        LeftIsRemovableMedium = !RightIsRemovableMedium;
    }
    if (!RightIsRemovableMedium && !LeftIsRemovableMedium)
        RemovableMediumState = 3;
    else if (RemovableMediumState == 3)
        RemovableMediumState = 0;

    MediumSerial = 0;
    platform::VolumeInfo vi;
    if (RightIsRemovableMedium) {
        if (platform::volumeInfo(RightPathExpanded, vi)) MediumSerial = vi.serial;
    } else if (LeftIsRemovableMedium && !OnlyBaseFolder.isEmpty()) {
        if (platform::volumeInfo(OnlyBaseFolder, vi)) MediumSerial = vi.serial;
    }
    MediumChanged = StoredMediumSerial != 0 && StoredMediumSerial != MediumSerial;
    StoredMediumSerial = MediumSerial;
    StoredRightIsMedium = RightIsRemovableMedium;
    StoredLeftIsMedium = LeftIsRemovableMedium;

    LeftInterfaceType.clear();
    RightInterfaceType.clear();
    if (UseWindowsCopyFunction) UseWindowsCopy = true;

    // The bus check runs when a base moved to another "drive" since the
    // profile was last checked. Here the stored character is the first one
    // of the base path, as the profile keeps one character per side.
    const char leftChar = LeftPathExpanded.isEmpty() ? 0 : char(LeftPathExpanded.at(0).toLatin1());
    const char rightChar = RightPathExpanded.isEmpty() ? 0 : char(RightPathExpanded.at(0).toLatin1());
    if (!UseWindowsCopy && !DatabaseSafe && (leftChar != LeftDriveKind || rightChar != RightDriveKind)) {
        try {
            if (LeftDriveType == platform::DRIVE_REMOTE || RightDriveType == platform::DRIVE_REMOTE) {
                UseWindowsCopyFunction = true;
            } else {
                LeftInterfaceType = platform::diskInterfaceType(OnlyBaseFolder).toUtf8();
                RightInterfaceType = platform::diskInterfaceType(RightPathExpanded).toUtf8();
                const auto known = [](const QByteArray& T) { return T == "IDE" || T == "SCSI"; };
                UseWindowsCopyFunction = !(known(LeftInterfaceType) && known(RightInterfaceType));
            }
            LeftDriveKind = leftChar;
            RightDriveKind = rightChar;
            if (OwnerForm && OwnerForm->CurrentProfileName() == ProfileName)
                OwnerForm->UpdateDriveSettings(leftChar, rightChar, UseWindowsCopyFunction);
        } catch (...) {
        }
    }
    if (UseWindowsCopyFunction) UseWindowsCopy = true;
}

// ---- Network connections ----

bool tSyncProfilePrep::ConnectNetworkDrives(TNetworkConnection& Connection, const QString& BasePath) {
    // Connected earlier in this run (and checked then), or no connection
    // that the profile makes.
    if (!Connection.ConnectedName.isEmpty() || Connection.NetworkPath.isEmpty() ||
        Connection.UserName.isEmpty() || Connection.Password.isEmpty())
        return true;

    platform::NetworkConnector& net = platform::networkConnector();
    const QString localName = localNameFor(BasePath);
    std::uint32_t code = 0;
    if (!localName.isEmpty()) {
        QString source, user;
        if (net.currentConnection(localName, source, user)) {
            if (sameShare(source, Connection.NetworkPath) &&
                userWithoutDomain(user).compare(userWithoutDomain(Connection.UserName),
                                                Qt::CaseInsensitive) == 0) {
                WriteLog("Network drive is already connected correctly: " + Loggable::PathA(localName));
                return checkBaseOnShare(Connection, BasePath);
            }
            // Another share or another user holds the folder.
            code = sameShare(source, Connection.NetworkPath) ? ErrorCredentialConflict : ErrorAlreadyAssigned;
        }
    }
    Connection.ConnectedName = localName.isEmpty() ? Connection.NetworkPath : localName;
    if (code == 0)
        code = net.connect(Connection.NetworkPath, localName, Connection.UserName, Connection.Password);
    if ((code == ErrorCredentialConflict || code == ErrorAlreadyAssigned) && Connection.Reconnect) {
        const std::uint32_t off = net.disconnect(Connection.ConnectedName);
        if (RunLogOn) {
            if (off != 0)
                WriteLog("Error disconnecting network drive " + Loggable::PathA(Connection.ConnectedName) +
                         ": " + errorText(off));
            else
                WriteLog("Successfully disconnected network drive " +
                         Loggable::PathA(Connection.ConnectedName));
        }
        code = net.connect(Connection.NetworkPath, localName, Connection.UserName, Connection.Password);
    }
    if (RunLogOn) {
        if (code != 0)
            WriteLog("Error " + QByteArray::number(code) + " connecting network drive " +
                     Loggable::PathA(Connection.NetworkPath) + " " + errorText(code));
        else
            WriteLog("Successfully connected network drive " + Loggable::PathA(Connection.NetworkPath));
        if (!localName.isEmpty()) WriteLog("Local name used: " + Loggable::PathA(localName));
        WriteLog(QByteArray());
    }
    if (code == 0) return checkBaseOnShare(Connection, BasePath);

    // The side cannot be reached: it must never be scanned as an empty folder.
    Connection.ConnectedName.clear();
    if (!IsUnattendedRun())
        Krutils::ShowWarning("Error connecting network drive " + Loggable::PathA(Connection.NetworkPath) +
                             ", " + errorText(code));
    LastResult = "Error connecting network drive";
    AccessErrorText = Loggable::PathA(BasePath) + ": Error connecting network drive " +
                      Loggable::PathA(Connection.NetworkPath);
    ErrorOccurred = true;
    return false;
}

bool tSyncProfilePrep::checkBaseOnShare(const TNetworkConnection& Connection, const QString& BasePath) {
    platform::MountEntry m;
    if (platform::mountOf(BasePath, m) && sameShare(platform::networkSource(m), Connection.NetworkPath))
        return true;
    // An unmounted share leaves an empty folder behind; scanning it would
    // look like a side whose files were all deleted.
    const QByteArray text = "Der Pfad " + Loggable::PathA(BasePath) +
                            " liegt nicht auf der Netzwerkfreigabe " +
                            Loggable::PathA(Connection.NetworkPath) + ".";
    WriteLog(text);
    if (AccessErrorText.isEmpty()) AccessErrorText = text;
    LastResult = "Error connecting network drive";
    ErrorOccurred = true;
    return false;
}

void tSyncProfilePrep::DisconnectNetworkDrives(TNetworkConnection& Connection) {
    if (Connection.ConnectedName.isEmpty() || !Connection.Disconnect) return;
    const std::uint32_t code = platform::networkConnector().disconnect(Connection.ConnectedName);
    if (RunLogOn) {
        WriteLog(QByteArray());
        if (code != 0)
            WriteLog("Error disconnecting network drive " + Loggable::PathA(Connection.ConnectedName) + ": " +
                     errorText(code));
        else
            WriteLog("Successfully disconnected network drive " + Loggable::PathA(Connection.ConnectedName));
        WriteLog(QByteArray());
    }
    if (code == 0) Connection.ConnectedName.clear();
}

// ---- Run-as ----

bool tSyncProfilePrep::LogonAsUser() {
    LogonFailed = false;
    RunsAsAccount = false;
    LogonProblem.clear();
    const QString user = RunAsUser.trimmed();
    if (user.isEmpty()) return true;
    const QString domain = RunAsDomain.trimmed();
    const bool localDomain = domain.isEmpty() || domain == QLatin1String(".") ||
                             domain.compare(platform::localAccountDomain(), Qt::CaseInsensitive) == 0;
    if (!localDomain)
        return RecordLogonFailure(user, "Konten der Domäne " + domain.toUtf8() +
                                            " gibt es auf diesem Rechner nicht; nur seine eigenen Benutzer "
                                            "können ein Profil ausführen.");
    // No password is asked for or used: a process that runs as root starts
    // one of the account, and no other may act for it.
    const QString name = userWithoutDomain(user);
    platform::AccountIdentity account;
    if (!platform::lookupAccountIdentity(name, account)) {
        const std::uint32_t code = platform::lastError();
        return RecordLogonFailure(
            user, code == platform::ERROR_NONE_MAPPED
                      ? "Den Benutzer " + name.toUtf8() + " gibt es auf diesem Rechner nicht."
                      : "Der Benutzer " + name.toUtf8() +
                            " kann nicht nachgeschlagen werden: " + platform::errorText(code).toUtf8());
    }
    if (account.uid == platform::effectiveUserId()) {
        LogonMessages += "Erfolgreich angemeldet als Benutzer " + user.toUtf8() + "\r\n\r\n";
        return true;
    }
    if (!platform::mayTakeOtherIdentity())
        // Going on as this account would run the profile with rights nobody
        // gave it.
        return RecordLogonFailure(
            user, "Das Programm läuft als Benutzer " + platform::effectiveUserName().toUtf8() +
                      "; ein Profil mit einem anderen Benutzer kann nur ein Programm ausführen, das als root "
                      "läuft (der Brindlewick Service als Systemdienst).");
    // The files of the profile are never touched here: a process that has
    // taken the account's identity carries the whole run out.
    LogonMessages += "Das Profil wird in einem eigenen Prozess als Benutzer " + account.name.toUtf8() +
                     " ausgeführt.\r\n\r\n";
    RunsAsAccount = true;
    RunAsAccountName = account.name;
    return true;
}

bool tSyncProfilePrep::RecordLogonFailure(const QString& User, const QByteArray& Why) {
    LogonMessages += "Fehler beim Anmelden als Benutzer " + User.toUtf8() + ":\r\n\r\n" + Why + "\r\n\r\n";
    if (!IsUnattendedRun())
        Krutils::ShowWarning("Fehler beim Anmelden als Benutzer " + User.toUtf8() + ":\r\n\r\n" + Why);
    LogonFailed = true;
    RunsAsAccount = false;
    ErrorOccurred = true;
    LogonProblem = User.toUtf8() + ": " + Why;
    LastResult = "Fehler beim Anmelden als Benutzer " + LogonProblem;
    return false;
}

void tSyncProfilePrep::EndLogonAsUser() {
    // Nothing was taken on that would have to be given back; whether the
    // logon failed stays for the caller of the run.
    RunsAsAccount = false;
}

// ---- Folders, times and security ----

bool tSyncProfilePrep::SyncMakeSurePathExists(const QString& Folder, std::int32_t& Count,
                                              const QString& Base) {
    if (LogTiming)
        WriteLog(timingText().toUtf8() + ": SyncMakeSurePathExists(" + Loggable::PathA(Folder) + ")");
    QStringList created;
    int count = 0;
    // The bases this run knows: a folder below one is made from it even
    // where the caller gave none (a log folder inside a side).
    QStringList bases;
    for (const QString& b : {Base, CurrentLeftBase, CurrentRightBase, LeftPathExpanded, RightPathExpanded}) {
        const QString stripped = Krutils::StripTrailingSlashW(b);
        if (stripped.startsWith(QChar(PathDelim)) && !bases.contains(stripped)) bases << stripped;
    }
    QString base;
    for (const QString& b : std::as_const(bases)) {
        if (Krutils::IsPathWithin(Folder, b)) {
            base = b;
            break;
        }
    }
    bool ok;
    if (!base.isEmpty()) {
        // The base itself by its path, the levels below it from it one by
        // one; a profile that follows links on purpose makes them through
        // its links too.
        ok = StateFiles::makeBase(base, count, &created);
        if (ok && FollowJunctionPoints) {
            ok = platform::forceFoldersThrough(base, Folder, count, &created);
            if (!ok) SyncFileStuff::SetLastFolderError(platform::lastError());
        } else if (ok) {
            ok = SyncFileStuff::ForceFoldersBelow(base, Folder, count, &created);
        }
    } else {
        // A base itself, the log folder, a folder outside every base.
        ok = StateFiles::makeOutsideBases(Folder, bases, count, &created);
    }
    Count += count;
    for (const QString& f : created) {
        const auto at = std::lower_bound(CreatedFolders.begin(), CreatedFolders.end(), f);
        if (at == CreatedFolders.end() || *at != f) CreatedFolders.insert(at, f);
    }
    if (LogTiming) WriteLog(timingText().toUtf8() + ": SyncMakeSurePathExists done");
    return ok;
}

bool tSyncProfilePrep::CreateFolderWithSecurity(const QString& SourceFolder, const QString& DestFolder,
                                                std::int32_t Action, std::int32_t& Count,
                                                const QString& DestBase, const QString& SourceBase) {
    SetCheckpoint("CreateOr");
    if (!SyncMakeSurePathExists(DestFolder, Count, DestBase) && !DestBase.isEmpty()) return false;
    SetCheckpoint("CreateMa");
    const std::uint32_t refused = MatchTimeOrSecurity(SourceFolder, DestFolder, true, Action == cmLeftToRight,
                                                      true, Action, DestBase, SourceBase);
    SetCheckpoint("CreateDn");
    if (refused != 0) {
        SyncFileStuff::SetLastFolderError(refused);
        return false;
    }
    return true;
}

std::uint32_t tSyncProfilePrep::MatchTimeOrSecurity(const QString& SourcePath, const QString& DestPath,
                                                    bool IsFolder, bool SourceIsLeft, bool UseShadowCopy,
                                                    std::int32_t Action, const QString& DestBase,
                                                    const QString& SourceBase) {
    if (Krutils::IsRemoteURL(SourcePath) || Krutils::IsRemoteURL(DestPath)) return 0;
    SetCheckpoint("MatchT1");
    const TSide side = SourceIsLeft ? sdLeft : sdRight;
    const QString source = GetRealPath(SourcePath, UseShadowCopy, false, side, false);
    SetCheckpoint("MatchT2");
    const bool withSecurity = CopiesSecurity() && LeftSupportsSecurity && RightSupportsSecurity;
    if (DontMirrorTimestamps && !withSecurity) return 0;

    // Times, mode and security go through one descriptor of the destination
    // that was opened without following a link: a link put in its place is
    // refused, never written through, and so is a link put in place of one
    // of its folders below the base. Setting them needs no write permission
    // here, so no protection has to be lifted and put back.
    platform::PinnedPath dest;
    // A profile that follows links on purpose reaches DestPath by its path.
    const bool destOpen = SyncFileStuff::PinPath(dest, DestPath, FollowJunctionPoints ? QString() : DestBase);
    const std::uint32_t destError = destOpen ? 0 : platform::lastError();
    SetCheckpoint("MatchT3");
    const auto cannotOpen = [&](std::uint32_t Code) {
        if (RunLogOn)
            WriteLog("Unable to open file for setting attributes: " + Loggable::PathA(DestPath) + "\r\n" +
                     "Error Code = " + QByteArray::number(Code) + ", Msg=" + errorText(Code));
    };
    if (!destOpen) {
        cannotOpen(destError);
        return SyncFileStuff::LevelRefused(destError) ? destError : 0;
    }
    // What is taken from the source (times, mode, owner, access list) comes
    // from one descriptor of it, reached from its base without following a
    // link at any level: a folder its owner swapped for a link since the
    // scan lends nothing of what the link leads to. A base itself is
    // reached as the system resolves it; a profile that follows links on
    // purpose reads through them.
    platform::PinnedPath held;
    bool sourceOpen;
    if (FollowJunctionPoints)
        sourceOpen = held.openTarget(source);
    else if (SourceBase.isEmpty() || Krutils::IsRemoteURL(SourceBase))
        // Without a base: a base folder itself, or a file its caller names
        // outright, never followed at its own name.
        sourceOpen = IsFolder ? held.openBelow(source, source) : held.open(source);
    else
        sourceOpen = SyncFileStuff::PinPath(held, source, GetRealPath(SourceBase, UseShadowCopy, false, side, false));
    platform::FileInfo src;
    if (sourceOpen) sourceOpen = held.status(src);
    if (!sourceOpen) {
        const std::uint32_t code = platform::lastError();
        if (SyncFileStuff::LevelRefused(code)) {
            if (RunLogOn)
                WriteLog("Nicht kopiert, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                         Loggable::PathA(SourcePath) + "\r\n  -  Letzte Meldung: " + errorText(code));
            return code;
        }
        cannotOpen(code);
        return 0;
    }

    if (withSecurity) {
        SetCheckpoint("MatchT4");
        bool perms, group, owner;
        if (Action == cmLeftToRight || Action == cmRightToLeft) {
            perms = CopiesAcls();
            group = CopiesGroup();
            owner = CopiesOwner();
        } else {
            perms = SidesKeepAcls && (Action == cmPermissions || Action == cmOwnPerm || Action == cmGrpPerm);
            group = Action == cmOwner || Action == cmGroup || Action == cmGrpPerm;
            owner = Action == cmOwner || Action == cmOwnPerm;
        }
        KrFileSecurity::KrFileSecurityObject sec;
        KrFileSecurity::InitSecurityObject(sec);
        if (KrFileSecurity::ReadSecurityOpen(sec, held.descriptor(), source)) {
            // Read from the held descriptor; the record belongs to the source
            // as the user knows it, and carries the ids of its computer.
            sec.ItemPath = source;
            sec.Computer = KrFileSecurity::LastResolvedComputer = KrFileSecurity::ComputerOfPath(source);
            if (TranslatesSids())
                KrFileSecurity::TranslateSids(sec, DestPath, SourceIsLeft ? TargetDomain : QString());
            if (FullSecurityProcessing() && perms)
                ApplyParentFolderSecurity(sec, DestPath, IsFolder, DestBase);
            std::uint32_t parts = 0;
            if (owner) parts |= KrFileSecurity::OWNER_SECURITY_INFORMATION;
            if (group) parts |= KrFileSecurity::GROUP_SECURITY_INFORMATION;
            if (perms) parts |= KrFileSecurity::DACL_SECURITY_INFORMATION;
            if (parts != 0 && !KrFileSecurity::WriteSecurityFd(sec, dest.descriptor(), parts, DestPath) &&
                RunLogOn)
                WriteLog("Unable to set security for : " + Loggable::PathA(DestPath) + ", Error Code=" +
                         QByteArray::number(sec.LastError) + ", Msg=" + errorText(sec.LastError));
        }
        KrFileSecurity::FreeSecurityObject(sec);
    }

    SetCheckpoint("MatchT5");
    if (!DontMirrorTimestamps) dest.setTimes(src.lastAccessTime, src.lastWriteTime);
    // The source's permission bits, without set-id bits (the owner may not
    // be the source's). A folder keeps its owner's write and search bits:
    // the run still puts its contents into it.
    std::uint32_t mode = src.mode & 01777;
    if (dest.isDirectory()) mode |= 0300;
    if (mode != dest.mode() && !dest.setMode(mode) && RunLogOn) {
        const std::uint32_t code = platform::lastError();
        WriteLog("Unable to open file for setting attributes: " + Loggable::PathA(DestPath) + "\r\n" +
                 "Error Code = " + QByteArray::number(code) + ", Msg=" + errorText(code));
    }
    return 0;
}

void tSyncProfilePrep::clearParentSecurity() {
    if (ParentSecurity) KrFileSecurity::FreeSecurityObject(*ParentSecurity);
    ParentSecurity.reset();
    ParentSecurityFolder.clear();
}

void tSyncProfilePrep::ApplyParentFolderSecurity(KrFileSecurity::KrFileSecurityObject& Security,
                                                 const QString& DestPath, bool IsFolder,
                                                 const QString& DestBase) {
    const QString parent = SysUtilsW::ExtractFilePathW(Krutils::StripTrailingSlashW(DestPath));
    if (parent.isEmpty() || parent == DestPath || SyncFileStuff::IsUncServerOnly(parent)) return;
    if (parent != ParentSecurityFolder) clearParentSecurity();
    if (!ParentSecurity) {
        // The parent is read as the destination was reached: from the base
        // without following a link below it. Above the base (or without
        // one) it is resolved as the system resolves the base itself.
        const QString base = Krutils::StripTrailingSlashW(DestBase);
        const bool below =
            !base.isEmpty() && !Krutils::IsRemoteURL(base) &&
            (Krutils::StripTrailingSlashW(parent) == base || Krutils::IsPathWithin(parent, base));
        platform::PinnedPath held;
        const bool reached =
            below ? HoldFolderBelowBase(held, base, parent, FollowJunctionPoints) : held.openTarget(parent);
        auto sec = std::make_unique<KrFileSecurity::KrFileSecurityObject>();
        KrFileSecurity::InitSecurityObject(*sec);
        if (!reached || !KrFileSecurity::ReadSecurityOpen(*sec, held.descriptor(), parent)) {
            KrFileSecurity::FreeSecurityObject(*sec);
            return;
        }
        ParentSecurity = std::move(sec);
        ParentSecurityFolder = parent;
        KrFileSecurity::LogAclListing(ParentSecurity->Dacl ? &*ParentSecurity->Dacl : nullptr,
                                      QStringLiteral("GOT PARENT: ") + parent);
    }
    KrFileSecurity::TryToInherit(Security, *ParentSecurity, IsFolder, MaxDenyEntries());
}

// ---- Folders for deleted files ----

void tSyncProfilePrep::CheckDeletedFilesFolder() {
    WriteLog("\r\nDie Option \"Gelöschte Dateien ablegen in...\" ist " +
             QByteArray(MoveDeletedFiles ? "AN" : "AUS") + ".");
    if (MoveDeletedFiles) {
        LeftDeletedFilesFolder = SyncFileStuff::ExpandPathMacros(DeletedFilesFolderLeft, StartTime).trimmed();
        RightDeletedFilesFolder =
            SyncFileStuff::ExpandPathMacros(DeletedFilesFolderRight, StartTime).trimmed();
        const auto check = [&](const QString& Folder, const QString& Base, bool& Valid) {
            if (Folder.isEmpty()) {
                Valid = false;
                return;
            }
            if (Krutils::IsRemoteURL(Base)) {
                if (!Folder.startsWith(QLatin1Char('/')) || Folder.contains(QLatin1Char(':'))) {
                    Valid = false;
                    const QByteArray text =
                        "Der angegebene Ordner für gelöschte Dateien ist für die FTP-Seite "
                        "nicht gültig.\r\nSie müssen einen Pfad angeben, der mit einem "
                        "Schrägstrich beginnt und keinen Doppelpunkt beinhaltet.";
                    if (!IsUnattendedRun()) Krutils::ShowWarning(text);
                    WriteLog("\r\n" + text);
                }
                return;
            }
            // A relative folder would land wherever the program happens to run.
            if (!Folder.startsWith(QChar(PathDelim))) {
                Valid = false;
                return;
            }
            const QString folder = Krutils::NormalizePath(Folder);
            platform::MountEntry m;
            // The root of a drive (a mount point) never serves as the folder,
            // nor does a folder inside the base it serves: what is moved
            // there would be scanned as part of that side.
            if ((platform::mountOf(folder, m) &&
                 platform::cleanPath(m.mountPoint) == platform::cleanPath(folder)) ||
                (!Base.isEmpty() && Base != QLatin1String("*") && isInside(folder, Base))) {
                Valid = false;
                return;
            }
            if (!StateFiles::makeDeletedFilesFolder(folder, {Base})) Valid = false;
        };
        const QString leftBase = CurrentLeftBase.isEmpty() ? LeftPathExpanded : CurrentLeftBase;
        const QString rightBase = CurrentRightBase.isEmpty() ? RightPathExpanded : CurrentRightBase;
        check(LeftDeletedFilesFolder, leftBase, LeftDeletedFilesFolderValid);
        check(RightDeletedFilesFolder, rightBase, RightDeletedFilesFolderValid);
        if (!LeftDeletedFilesFolderValid || !RightDeletedFilesFolderValid) {
            const QByteArray text =
                "Die Option \"Gelöschte Dateien ablegen in...\" wird ausgeschaltet,\r\nda der "
                "Ordner nicht geeignet ist (entweder ein Hauptverzeichnis\r\noder kein "
                "Ordner).\r\n";
            WriteLog("\r\n" + text);
            if (!IsUnattendedRun()) Krutils::ShowWarning(text);
        }
        WriteLog("\r\nDer Ordner, in dem links  gelöschte Dateien abgelegt werden sollten, ist: " +
                 Loggable::PathA(LeftDeletedFilesFolder) + " (OK: " + boolText(LeftDeletedFilesFolderValid) +
                 ")");
        WriteLog("Der Ordner, in dem rechts gelöschte Dateien abgelegt werden sollten, ist: " +
                 Loggable::PathA(RightDeletedFilesFolder) +
                 " (OK: " + boolText(RightDeletedFilesFolderValid) + ")");
    }
    WriteLog(QByteArray());
}

// ---- Deletion statistics ----

void tSyncProfilePrep::CalcDeletionStatistics(QStringList* LeftMemo, QStringList* RightMemo) {
    SetCheckpoint("CalcF-1");
    DeletedFoldersLeft = DeletedFoldersRight = 0;
    FoldersOverLimitLeft = FoldersOverLimitRight = 0;
    MaxDeletedPercentLeft = MaxDeletedPercentRight = 0;
    if (LeftMemo) LeftMemo->clear();
    if (RightMemo) RightMemo->clear();

    const std::int32_t limit = WarnDeletingFolderPercent;
    const auto evaluate = [&](const TFileListEntry& Folder, std::int32_t Present, std::int32_t Deleted,
                              std::int32_t& DeletedFolders, std::int32_t& OverLimit, std::int32_t& MaxPercent,
                              QStringList* Memo) {
        if (Deleted == 0 || Present == 0) return;
        QString folder = SyncFileStuff::GetEntryFolderW(Folder);
        if (folder.isEmpty() || folder == QLatin1String("/")) folder = QStringLiteral("Basisordner");
        const QString line =
            folder + QStringLiteral(": ") + QString::number(Deleted) + QStringLiteral(" Datei(en)");
        if (Deleted == Present) {
            ++DeletedFolders;
            if (Memo) Memo->append(line);
            return;
        }
        const std::int32_t share = std::int32_t(std::int64_t(Deleted) * 100 / Present);
        if (limit >= 0 && share > limit) {
            ++OverLimit;
            MaxPercent = std::max(MaxPercent, share);
            if (Memo) Memo->append(line);
        }
    };

    const TFileListEntry* current = nullptr;
    std::int32_t presentL = 0, presentR = 0, deletedL = 0, deletedR = 0;
    const auto flush = [&] {
        if (!current) return;
        evaluate(*current, presentL, deletedL, DeletedFoldersLeft, FoldersOverLimitLeft,
                 MaxDeletedPercentLeft, LeftMemo);
        evaluate(*current, presentR, deletedR, DeletedFoldersRight, FoldersOverLimitRight,
                 MaxDeletedPercentRight, RightMemo);
    };
    for (const auto& e : FileList) {
        if (!current || e->Folder != current->Folder) {
            flush();
            current = e.get();
            presentL = presentR = deletedL = deletedR = 0;
        }
        if (!e->Included || e->IsFolderLeft || e->IsFolderRight) continue;
        presentL += e->Lexists;
        presentR += e->Rexists;
        if (e->Action == cmDelete) {
            deletedL += e->Lexists;
            deletedR += e->Rexists;
        }
    }
    flush();
    SetCheckpoint("CalcF-42");
}

// ---- Running out of memory ----

void tSyncProfilePrep::FailForLackOfMemory() {
    FreeFileList();
    EntryCount = 0;
    const QByteArray text =
        "Diese Aufgabe benötigt mehr Speicher, als dem Programm zur Verfügung steht. Der Lauf "
        "wird abgebrochen.";
    if (!IsUnattendedRun()) {
        if (CacheRightFileList)
            Krutils::ShowWarning(
                "Bitte schalten Sie die Einstellung \"Rechte Dateiliste nur einmal einlesen\"\r\n"
                "auf dem Registerblatt Termin/komplex aus.\r\n\r\nDiese Zwischenspeicherung "
                "verbraucht vermutlich zu viel Speicher.");
        Krutils::ShowWarning(text);
    } else {
        ErrorShown = true;
    }
    WriteLog(text);
    BuildFailed = true;
    FailureDetail = "Fehler beim Erstellen der Dateiliste:  Exception Out of memory";
    LastResult = text;
    ErrorOccurred = FailureRecorded = true;
}
