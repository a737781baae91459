// Deleting a file of either side (as a version, into the folder for deleted
// files, into the Trash or for good) and removing the folders the copy
// phase marked or emptied, deepest first.
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "base/TestHold.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/RunTexts.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Trash.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"

#include <algorithm>
#include <vector>

using RunTexts::errorText;

namespace {

QString folderOf(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QChar(PathDelim));
    return cut <= 0 ? QString(QChar(PathDelim)) : Path.left(cut);
}

QString nameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QChar(PathDelim)) + 1);
}

QByteArray systemErrorSuffix(std::uint32_t Code) {
    return Code == 0 ? QByteArray() : "\r\n" + SystemTexts::SystemErrorPrefix.toUtf8() + errorText(Code);
}

void countUp(std::int32_t* Counter) {
    if (Counter) ++*Counter;
}

// The folder for deleted files was made before the run; one gone meanwhile
// is made again where the user named it: its missing levels from the
// nearest folder above that is there, none of them through a link.
bool makeFolderAsNamed(const QString& Folder) {
    platform::PinnedPath there;
    QString above = Folder;
    while (!there.openTarget(above)) {
        const std::uint32_t error = platform::lastError();
        if (error != platform::ERROR_FILE_NOT_FOUND && error != platform::ERROR_PATH_NOT_FOUND) return false;
        const QString up = folderOf(above);
        if (up == above) return false;
        above = up;
    }
    if (!there.isDirectory()) {
        platform::setLastError(platform::ERROR_PATH_NOT_FOUND);
        return false;
    }
    int created = 0;
    return above == Folder || platform::forceFoldersBelow(above, Folder, created);
}

} // namespace

bool tSyncProfileRun::ChangedSinceListed(const QString& Path, const QString& Base, bool Existed, std::int64_t Size,
                                         FileTime64 Time, std::uint32_t* Unreachable) {
    if (Unreachable) *Unreachable = 0;
    if (Krutils::IsRemoteURL(Path)) return false;
    // Looked at through the folder the step that follows goes through.
    const platform::HeldName held = HeldLocalNameOf(Base, folderOf(Path), Path);
    if (!held.isValid()) {
        // Its folder is gone, and the file with it.
        if (platform::lastError() == platform::ERROR_PATH_NOT_FOUND) return false;
        // A folder on its way is a link now: what stands there is not the
        // file that was listed.
        if (Unreachable) *Unreachable = platform::lastError();
        return true;
    }
    platform::FileInfo now;
    if (!platform::statAt(held, now) || now.isSymlink()) return false;
    if (!Existed) return true;
    return !now.isDirectory() && (now.size != Size || now.lastWriteTime != Time);
}

std::int32_t tSyncProfileRun::DeleteSideFile(const QString& PathIn, const QString& Base, bool IsRight,
                                             FileTime64 Time, const TDeleteOptions& Options,
                                             const TSideCounters& Counters) {
    const TSide side = IsRight ? sdRight : sdLeft;
    const bool remote = Krutils::IsRemoteURL(Base) || Krutils::IsRemoteURL(PathIn);
    const QString path = ApplyPathReplacement(PathIn, remote, side);
    ShowDeleting(Options.ShowStatus, folderOf(SyncProfileBaseClass::StripUrlCredentials(path)),
                 nameOf(path).left(500));

    std::int32_t result = platform::ERROR_ACCESS_DENIED;
    bool done = false, versioned = false, kept = false;
    if (!remote) TestHold::Before("delete", path);

    // Nothing is ever deleted below a link that stands where the scan saw a
    // folder: what it leads to is no part of this side. A folder that is
    // gone took the file with it: it counts as deleted, and nothing is
    // looked for by the path.
    const auto reach = [&]() {
        platform::HeldName held = HeldLocalNameOf(Base, folderOf(path), path);
        if (held.isValid()) return held;
        if (platform::lastError() == platform::ERROR_PATH_NOT_FOUND) {
            done = true;
            result = 0;
            countUp(Counters.Deleted);
        } else {
            result = std::int32_t(platform::lastError());
            kept = true;
            if (RunLogOn)
                WriteLog("Nicht gelöscht, ein Ordner auf dem Pfad ist kein Ordner mehr (symbolischer Link?): " +
                         Loggable::PathA(path) + systemErrorSuffix(std::uint32_t(result)));
        }
        return held;
    };
    platform::HeldName held = remote ? platform::HeldName() : reach();

    // A server side is reached through its traverser only.
    if (remote && !remoteSide(IsRight)) throw ERunException(QStringLiteral("FTP Traverser not found"));

    if (!kept && !done && Options.VersionsAndLog && KeepMultipleVersions &&
        (!MoveDeletedFiles || !Options.DeletedFilesFolder)) {
        const std::int32_t v = HandleMultipleVersions(path, Base, false, Time, IsRight, Counters);
        if (v == 0) {
            done = versioned = true;
            result = 0;
        } else if (v == platform::ERROR_NOT_SUPPORTED) {
            // A file that is to be kept as a version is never deleted instead.
            kept = true;
        }
    }

    const bool leftBase = !IsRight;
    if (!kept && !done && MoveDeletedFiles && Options.DeletedFilesFolder &&
        (leftBase ? LeftDeletedFilesFolderValid : RightDeletedFilesFolderValid) &&
        !(leftBase ? LeftDeletedFilesFolder : RightDeletedFilesFolder).isEmpty()) {
        if (remote) {
            done = moveToRemoteDeletedFilesFolder(path, IsRight, Counters);
            if (done) result = 0;
        } else {
            result = moveToDeletedFilesFolder(path, Base, leftBase, Options, Counters, Time, IsRight);
            done = result == 0;
            // The user asked to keep what is deleted: a file that cannot go
            // there stays, as one that cannot go into the Trash does.
            kept = !done;
        }
    }

    if (!kept && !done && remote) {
        done = deleteRemoteFile(path, IsRight);
        if (done) {
            result = 0;
            countUp(Counters.Deleted);
        }
        kept = !done;
    }

    if (!kept && !done && !remote) {
        // The held folder is one per run: moving an older file out of the
        // folder for deleted files above held that folder instead, and the
        // name taken at the start would now reach a file of the same name
        // there.
        held = reach();
    }

    if (!kept && !done && Options.RecycleBin) {
        std::uint32_t error = 0;
        // Taken through the held folder; the Trash records where it lies.
        TestHold::Before("trash", path);
        if (!platform::moveToTrashAt(held)) error = platform::lastError();
        done = platform::getAttributesAt(held) == platform::INVALID_FILE_ATTRIBUTES;
        if (done) {
            countUp(Counters.Deleted);
            result = 0;
        } else {
            // The file stays: a failed move into the Trash is never turned
            // into a deletion for good.
            kept = true;
            const QByteArray text = "Das Verschieben in den Papierkorb von  " + Loggable::PathA(path) +
                                    " ist fehlgeschlagen." + systemErrorSuffix(error);
            if (RunLogOn) WriteLog(text);
            if (!IsUnattendedRun() && !RecycleWarningShown) {
                OnStopped();
                Krutils::ShowWarning(text + "\r\nMöglicherweise müssen Sie die beiden \"Papierkorb verwenden "
                                            "für:\"-Optionen in diesem Profil abschalten.");
                RecycleWarningShown = true;
            }
        }
    }

    if (!kept && !done) {
        if (!remote) TestHold::Before("unlink", path);
        // The item stays alive by a descriptor while its name goes, so that
        // freeing its blocks never holds up the loop (the copy ahead lets go
        // of it beside it).
        const int hold = remote ? -1 : HoldWhileNameGoes(Phase.get(), held);
        platform::deleteFileAt(held);
        LetGoLater(Phase.get(), hold);
        done = platform::getAttributesAt(held) == platform::INVALID_FILE_ATTRIBUTES;
        if (!done) {
            const std::uint32_t attributes = platform::getAttributesAt(held);
            if (!(attributes & platform::FILE_ATTRIBUTE_DIRECTORY) &&
                (attributes & (platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                               platform::FILE_ATTRIBUTE_SYSTEM)) &&
                platform::setAttributesAt(held, attributes & ~platform::FILE_ATTRIBUTE_READONLY) == 0) {
                platform::deleteFileAt(held);
                done = platform::getAttributesAt(held) == platform::INVALID_FILE_ATTRIBUTES;
            }
        }
        if (done) {
            result = 0;
            countUp(Counters.Deleted);
        }
    }

    const bool retriedLater = result != 0 && IsRight && Phase && Phase->CacheUpdateNeeded;
    if (Options.VersionsAndLog && RunLogOn && !versioned && !retriedLater)
        WriteLogText(LogTimePrefix() + "LÖSCHEN " + (IsRight ? "R" : "L") + " " +
                     Loggable::PathA(SyncFileStuff::NormalizeAnyPath(path)) + ErrorCodeLine(result));
    if (!done && result == 0) result = platform::ERROR_ACCESS_DENIED;

    const QString name = nameOf(path);
    if (result == 0 && SplitResourceForks && IsRight && !remote && !name.startsWith(ResourceForkPrefix)) {
        const QString companion = Krutils::JoinChildName(folderOf(path), ResourceForkPrefix + name);
        const platform::HeldName heldCompanion =
            companion.isEmpty() ? platform::HeldName() : HeldLocalNameOf(Base, folderOf(path), companion);
        if (heldCompanion.isValid() && platform::getAttributesAt(heldCompanion) != platform::INVALID_FILE_ATTRIBUTES)
            DeleteSideFile(companion, Base, IsRight, Time, Options, Counters);
    }
    return result;
}

std::int32_t tSyncProfileRun::moveToDeletedFilesFolder(const QString& Path, const QString& Base, bool LeftBase,
                                                       const TDeleteOptions& Options,
                                                       const TSideCounters& Counters, FileTime64 Time,
                                                       bool IsRight) {
    const QString folder = Krutils::StripTrailingSlashW(
        Krutils::NormalizePath(LeftBase ? LeftDeletedFilesFolder : RightDeletedFilesFolder));
    const QString base = Krutils::StripTrailingSlashW(LeftBase ? LeftPathExpanded : RightPathExpanded);
    QString target;
    if (!base.isEmpty() && Path.startsWith(base + QChar(PathDelim)))
        target = Krutils::NormalizePath(folder + Path.mid(base.size()));
    else
        target =
            Krutils::NormalizePath(folder + QChar(PathDelim) + Krutils::ReplaceInvalidFileNameChars(Path));
    // What is moved there stays below the folder, whatever its path holds.
    if (!Krutils::IsPathWithin(target, folder)) return platform::ERROR_ACCESS_DENIED;
    makeRoomForKeptItem(folder, target);
    // The folder for deleted files lies outside both bases: it is the base
    // of what lies in it. The levels below it are made and held from it,
    // never through a link, as the file's own folder is from its base.
    int created = 0;
    if (makeFolderAsNamed(folder)) platform::forceFoldersBelow(folder, folderOf(target), created);
    platform::PinnedPath targetFolder;
    const bool targetHeld = HoldLocalFolderAt(targetFolder, folder, folderOf(target));
    if (RunLogOn) WriteLogText("(Verschieben nach " + Loggable::PathA(target) + ")\r\n");
    const platform::HeldName heldTarget =
        targetHeld ? platform::heldChild(targetFolder, nameOf(target)) : platform::HeldName();
    // The file leaves from the folder held below its base: a folder on its
    // way that became a link since the scan is never moved out of.
    bool reached = true;
    const auto moveHeld = [&](std::uint32_t& Error) {
        const platform::HeldName held =
            heldTarget.isValid() ? HeldLocalNameOf(Base, folderOf(Path), Path) : platform::HeldName();
        if (!held.isValid()) {
            Error = platform::lastError();
            reached = false;
            return false;
        }
        const bool moved = platform::moveFileAt(held, heldTarget,
                                                platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_COPY_ALLOWED);
        Error = moved ? 0 : platform::lastError();
        return moved;
    };
    std::uint32_t error = 0;
    bool done = moveHeld(error);
    if (!done && reached && platform::getAttributesAt(heldTarget) != platform::INVALID_FILE_ATTRIBUTES) {
        // An older file of that name in the folder for deleted files goes
        // first.
        TDeleteOptions o;
        o.RecycleBin = Options.RecycleBin;
        std::int32_t ignored = 0;
        TSideCounters c;
        c.CreatedFolders = Counters.CreatedFolders;
        c.Renamed = c.Deleted = &ignored;
        DeleteSideFile(target, folderOf(target), IsRight, Time, o, c);
        // That held the folder for deleted files instead: the file's own
        // folder is held anew.
        done = moveHeld(error);
    }
    if (!done) {
        if (RunLogOn)
            WriteLogText("Moving " + Loggable::PathA(Path) + "\r\n" +
                         " in den Ordner für gelöschte Dateien, " + Loggable::PathA(target) +
                         " ist fehlgeschlagen." + systemErrorSuffix(error) + "\r\n");
        return platform::ERROR_ACCESS_DENIED;
    }
    countUp(Counters.Deleted);
    return 0;
}

void tSyncProfileRun::makeRoomForKeptItem(const QString& Folder, const QString& Target) {
    // After a name changed from file to folder or back, the folder for
    // deleted files may hold an older item of the other type where the
    // new one must go. It moves aside to the next free numbered name, so
    // that the newest item of a name stands under it and nothing kept
    // there is lost.
    if (!Target.startsWith(Folder + QChar(PathDelim))) return;
    // Each level is looked at in its folder held from the folder for
    // deleted files, which is the base of what it holds.
    platform::PinnedPath level;
    if (!HoldLocalFolderAt(level, Folder, Folder)) return;
    QString taken;
    qsizetype from = Folder.size() + 1;
    for (qsizetype at = Target.indexOf(QChar(PathDelim), from); at > 0;
         at = Target.indexOf(QChar(PathDelim), at + 1)) {
        const platform::HeldName name = platform::heldChild(level, Target.mid(from, at - from));
        platform::FileInfo info;
        if (!platform::statAt(name, info)) return;
        if (info.isDirectory() && !info.isSymlink()) {
            if (!HoldLocalFolderAt(level, Folder, Target.left(at))) return;
            from = at + 1;
            continue;
        }
        if (!info.isSymlink()) renameToFreeVersion(name, level.descriptor(), name.name, 1, taken);
        return;
    }
    const platform::HeldName name = platform::heldChild(level, Target.mid(from));
    platform::FileInfo info;
    if (platform::statAt(name, info) && info.isDirectory() && !info.isSymlink())
        renameToFreeVersion(name, level.descriptor(), name.name, 1, taken);
}

// ---- Destination folders held open ----

QString tSyncProfileRun::HeldPathOf(const QString& Base, const QString& Folder, const QString& Path) {
    // A profile that follows links on purpose writes through them too.
    if (FollowJunctionPoints) return Path;
    const QString base = Krutils::StripTrailingSlashW(Base);
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    const bool child = Path.size() > folder.size() && Path.startsWith(folder) &&
                       Path.at(folder.size()) == QChar(PathDelim) &&
                       Path.indexOf(QChar(PathDelim), folder.size() + 1) < 0;
    if (base.isEmpty() || folder.isEmpty() || Krutils::IsRemoteURL(Path) || !child) return Path;
    // The folder held now passed the checks of its base when it was opened.
    if (!heldFolder_.isOpen() || heldFolderPath_ != folder || heldFolderBase_ != base) {
        if (Krutils::IsRemoteURL(base) || (folder != base && !Krutils::IsPathWithin(folder, base))) return Path;
        ReleaseHeldFolder();
        if (!heldFolder_.openFolderBelow(base, folder)) return QString();
        heldFolderPath_ = folder;
        heldFolderBase_ = base;
        heldFolderName_ = heldFolder_.name();
    }
    QString held;
    held.reserve(heldFolderName_.size() + Path.size() - folder.size());
    held.append(heldFolderName_).append(QStringView(Path).mid(folder.size()));
    return held;
}

void tSyncProfileRun::ReleaseHeldFolder() {
    heldFolder_.close();
    heldFolderPath_.clear();
    heldFolderBase_.clear();
    heldFolderName_.clear();
}

platform::HeldName tSyncProfileRun::HeldLocalNameOf(const QString& Base, const QString& Folder, const QString& Path) {
    platform::HeldName held = HeldNameOf(Base, Folder, Path);
    if (held.isValid() || platform::lastError() != platform::ERROR_INVALID_PARAMETER || Krutils::IsRemoteURL(Path))
        return held;
    // A name given with a folder it does not lie directly in is held in its
    // own folder from the base.
    const QString folder = folderOf(Path);
    if (Path.size() <= folder.size() + 1) return held;
    if (Krutils::StripTrailingSlashW(Folder) != folder) {
        held = HeldNameOf(Base, folder, Path);
        if (held.isValid() || platform::lastError() != platform::ERROR_INVALID_PARAMETER) return held;
    }
    return HeldNameOf(folder, folder, Path);
}

bool tSyncProfileRun::HoldLocalFolderAt(platform::PinnedPath& Holder, const QString& Base,
                                        const QString& Folder) const {
    if (HoldFolderAt(Holder, Base, Folder)) return true;
    if (platform::lastError() != platform::ERROR_INVALID_PARAMETER || Folder.isEmpty() ||
        Krutils::IsRemoteURL(Folder) || Krutils::IsRemoteURL(Base))
        return false;
    return HoldFolderAt(Holder, Folder, Folder);
}

bool tSyncProfileRun::LocalFolderThere(const QString& Base, const QString& Folder) const {
    QString base = Base;
    if (base.isEmpty()) {
        for (const QString& side : {LeftPathExpanded, RightPathExpanded}) {
            const QString b = Krutils::StripTrailingSlashW(Krutils::NormalizePath(side));
            if (!b.isEmpty() && (Folder == b || Krutils::IsPathWithin(Folder, b))) {
                base = b;
                break;
            }
        }
    }
    platform::PinnedPath held;
    return HoldLocalFolderAt(held, base, Folder);
}

// ---- Removing folders ----

QByteArray tSyncProfileRun::RemoveFolder(const QString& Url) {
    platform::setLastError(0);
    const QString right = Krutils::StripTrailingSlashW(RightPathExpanded);
    return removeRemoteFolder(Url, Krutils::IsRemoteURL(right) && Url.startsWith(right + QChar(PathDelim)));
}

QByteArray tSyncProfileRun::RemoveFolder(const platform::HeldName& Folder) {
    platform::setLastError(0);
    const auto removed = [&]() {
        if (!platform::removeDirectoryAt(Folder)) return false;
        platform::setLastError(0);
        return true;
    };
    if (removed()) return QByteArray();
    if (platform::lastError() == platform::ERROR_ACCESS_DENIED) {
        platform::setAttributesAt(Folder, 0);
        if (removed()) return QByteArray();
    }
    QByteArray text = RunTexts::errorText(platform::lastError());
    return text.isEmpty() ? QByteArray("ERROR") : text;
}

void tSyncProfileRun::removeEmptyFolders() {
    TCopyPhase& ph = *Phase;
    ph.FolderRemovalPosition = 0;
    const bool windows = !SyncProfileBaseClass::ThreadMode;
    if (windows)
        TFProgress::StartCount(nullptr, std::int32_t(ph.LeftFolders.size() + ph.RightFolders.size()));
    struct Stop {
        bool On;
        ~Stop() {
            if (On) TFProgress::StopProgress(Progress::FProgress, false);
        }
    } stop{windows};
    if (windows && Progress::ProgressForm())
        Progress::ProgressForm()->Controls.Caption = QStringLiteral("Entfernen leerer Ordner...");
    removeListedFolders(ph.LeftFolders, false, Results->FoldersRemovedLeft);
    if (!(windows && Progress::FProgress && Progress::FProgress->Cancelled.load() != 0))
        removeListedFolders(ph.RightFolders, true, Results->FoldersRemovedRight);
    ReleaseHeldFolder();
}

void tSyncProfileRun::removeListedFolders(TFolderList& List, bool Right, std::int32_t& RemovedCount) {
    TCopyPhase& ph = *Phase;
    const QString sideBase =
        Krutils::StripTrailingSlashW(Krutils::NormalizePath(Right ? RightPathExpanded : LeftPathExpanded));
    const bool windows = !SyncProfileBaseClass::ThreadMode;
    int expectedLines = 0;
    for (;;) {
        std::unique_ptr<TFolderList> candidates;
        if (RemoveEmptiedFolders) candidates = std::make_unique<TFolderList>();
        bool cancelled = false;
        // Last to first: a folder comes after everything below it, and the
        // marked folders (sorted first) go last.
        for (auto it = List.rbegin(); it != List.rend(); ++it) {
            ++ph.FolderRemovalPosition;
            if (windows ? !TFProgress::UpdateProgress(nullptr, ph.FolderRemovalPosition)
                        : CancelRequest.load() != 0) {
                cancelled = true;
                break;
            }
            QString folder = *it;
            const bool marked = folder.startsWith(QLatin1Char('*'));
            if (marked) folder.remove(0, 1);
            try {
                // Only folders inside the side's base are ever removed.
                const bool inside = !sideBase.isEmpty() && Krutils::IsPathWithin(folder, sideBase);
                if (!marked && inside && otherSideKeepsFolder(folder.mid(sideBase.size()), Right)) continue;
                // Never a folder that a link in its path leads to.
                const bool remote = Krutils::IsRemoteURL(folder);
                const platform::HeldName held = inside && !remote ? HeldLocalNameOf(sideBase, folderOf(folder), folder)
                                                                  : platform::HeldName();
                // Its parent is gone, and the folder with it.
                if (inside && !remote && !held.isValid() && platform::lastError() == platform::ERROR_PATH_NOT_FOUND)
                    continue;
                const QByteArray error = !inside          ? QByteArray("ERROR")
                                         : remote         ? RemoveFolder(folder)
                                         : !held.isValid() ? RunTexts::errorText(platform::lastError())
                                                           : RemoveFolder(held);
                if (error.isEmpty()) {
                    ++RemovedCount;
                    if (RunLogOn)
                        WriteLogText(LogTimePrefix() + "ORDNER LÖSCHEN " + Loggable::PathA(folder) + "\r\n");
                    if (tSyncProfilePrep::Database && folder.startsWith(sideBase + QChar(PathDelim)))
                        tSyncProfilePrep::Database->RecordFolderDeleted(folder.mid(sideBase.size()));
                    if (candidates) {
                        const QString parent = folderOf(folder);
                        if (parent != folder && Krutils::IsPathWithin(parent, sideBase) &&
                            !ContainsMarkedName(List, parent))
                            AddMarkedName(*candidates, parent);
                    }
                } else if (RunLogOn) {
                    const std::uint32_t last = platform::lastError();
                    const QByteArray upper = error.toUpper();
                    const bool expected = last == platform::ERROR_DIR_NOT_EMPTY || upper.contains("EMPTY") ||
                                          upper.contains("LEER") || upper.contains("NO SUCH") ||
                                          upper.contains("EXIST");
                    if (marked || expectedLines < 5 || !expected)
                        WriteLogText(LogTimePrefix() + "ORDNER LÖSCHEN " + Loggable::PathA(folder) +
                                     " FEHLER " + error + "\r\n");
                    if (expected && !marked) ++expectedLines;
                    if (last == platform::ERROR_SHARING_VIOLATION) ++ph.SharingViolations;
                }
            } catch (const std::exception& e) {
                if (RunLogOn)
                    WriteLogText(LogTimePrefix() + "ORDNER LÖSCHEN " + Loggable::PathA(folder) + " FEHLER " +
                                 QByteArray(e.what()) + "\r\n");
            }
        }
        if (candidates) List = std::move(*candidates);
        expectedLines = 1000;
        if (cancelled || !RemoveEmptiedFolders || List.empty()) break;
    }
}

bool tSyncProfileRun::otherSideKeepsFolder(const QString& Rel, bool Right) {
    // A move run empties its source on purpose.
    if (!Right && MoveFilesMode != 0) return false;
    if (!Rel.startsWith(QChar(PathDelim)) || Rel.size() < 2) return false;
    const QString otherBase =
        Krutils::StripTrailingSlashW(Krutils::NormalizePath(Right ? LeftPathExpanded : RightPathExpanded));
    if (otherBase.isEmpty()) return false;
    const QString other = otherBase + Rel;
    // The run removes it there too.
    if ((Right ? Phase->LeftFolders : Phase->RightFolders).count(QLatin1Char('*') + other)) return false;
    if (!Krutils::IsRemoteURL(other)) return LocalFolderThere(otherBase, other);
    // A server is not asked again: what its listing held stands.
    const qsizetype cut = Rel.lastIndexOf(QChar(PathDelim));
    const std::int32_t index = IndexOfEntry(Rel.left(cut), Rel.mid(cut + 1));
    if (index < 0) return false;
    const TFileListEntry& e = *FileList[std::size_t(index)];
    return Right ? e.Lexists && e.IsFolderLeft : e.Rexists && e.IsFolderRight;
}

std::int32_t tSyncProfileRun::removeReplacedFolder(const QString& Path, bool Right) {
    const QString sideBase =
        Krutils::StripTrailingSlashW(Krutils::NormalizePath(Right ? RightPathExpanded : LeftPathExpanded));
    if (Krutils::IsRemoteURL(Path) || !LocalFolderThere(sideBase, Path)) return 0;
    TFolderList& list = Right ? Phase->RightFolders : Phase->LeftFolders;
    if (sideBase.isEmpty() || !Krutils::IsPathWithin(Path, sideBase)) return platform::ERROR_ACCESS_DENIED;
    // Its subfolders were marked for removal by their entries: deepest first.
    std::vector<QString> marked;
    const QString below = Path + QChar(PathDelim);
    for (const QString& name : list) {
        const QString folder = name.startsWith(QLatin1Char('*')) ? name.mid(1) : name;
        if (folder == Path || folder.startsWith(below)) marked.push_back(name);
    }
    std::sort(marked.begin(), marked.end(),
              [](const QString& A, const QString& B) { return A.size() > B.size(); });
    // The folder's own entry marked it; without that (its removal was not
    // permitted, or something below it is kept) it stays, and so does the
    // file.
    if (!list.count(QLatin1Char('*') + Path))
        return DeletionPermissions.AnsweredForAll[3] && !DeletionPermissions.Allowed[3]
                   ? CopyResult::Refused
                   : std::int32_t(platform::ERROR_DIR_NOT_EMPTY);
    std::int32_t& removed = Right ? Results->FoldersRemovedRight : Results->FoldersRemovedLeft;
    QByteArray error;
    for (const QString& name : marked) {
        const QString folder = name.startsWith(QLatin1Char('*')) ? name.mid(1) : name;
        list.erase(name);
        if (!LocalFolderThere(sideBase, folder)) continue;
        // Never a folder that a link in its path leads to.
        const platform::HeldName held = HeldLocalNameOf(sideBase, folderOf(folder), folder);
        error = !held.isValid() ? RunTexts::errorText(platform::lastError()) : RemoveFolder(held);
        if (!error.isEmpty()) continue;
        ++removed;
        if (RunLogOn) WriteLogText(LogTimePrefix() + "ORDNER LÖSCHEN " + Loggable::PathA(folder) + "\r\n");
        if (tSyncProfilePrep::Database && folder.startsWith(sideBase + QChar(PathDelim)))
            tSyncProfilePrep::Database->RecordFolderDeleted(folder.mid(sideBase.size()));
    }
    if (!LocalFolderThere(sideBase, Path)) return 0;
    // Something below it stayed: the file waits, and the folder is kept.
    if (RunLogOn)
        WriteLogText(LogTimePrefix() + "ORDNER LÖSCHEN " + Loggable::PathA(Path) + " FEHLER " + error +
                     "\r\n");
    return platform::ERROR_DIR_NOT_EMPTY;
}

// ---- The folder lists ----

void tSyncProfileRun::AddMarkedName(TFolderList& List, const QString& NameIn) {
    const QString name = NameIn.trimmed();
    if (name.isEmpty()) return;
    if (name.startsWith(QLatin1Char('*'))) {
        List.erase(name.mid(1));
        List.insert(name);
    } else if (!List.count(QLatin1Char('*') + name)) {
        List.insert(name);
    }
}

bool tSyncProfileRun::ContainsMarkedName(const TFolderList& List, const QString& Name) {
    if (List.count(Name)) return true;
    return Name.startsWith(QLatin1Char('*')) ? List.count(Name.mid(1)) > 0
                                             : List.count(QLatin1Char('*') + Name) > 0;
}

void tSyncProfileRun::AddCopyPhaseMessage(const QString& Text) {
    if (!Phase || !Phase->MessageList) return;
    QStringList& list = *Phase->MessageList;
    if (list.size() == 1 && list.first().isEmpty())
        list.first() = Text;
    else
        list.append(Text);
}
