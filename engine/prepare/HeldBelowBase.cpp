/*
 * Turns a base and a path below it into a held folder, or into a name inside one.
 * HeldNameBelowBase splits off the last name and lets HoldFolderBelowBase check and hold the rest.
 * Success leaves the folder in the caller's Holder; failure comes back as false or an empty
 * HeldName.
 */
#include "engine/prepare/HeldBelowBase.h"

#include "base/BaseTypes.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"

namespace SyncProfilePrep {

bool HoldFolderBelowBase(platform::PinnedPath& Holder, const QString& Base, const QString& Folder,
                         bool FollowLinks) {
    // Closed before any check, so a rejected call does not leave an earlier folder held.
    Holder.close();
    const QString base = Krutils::StripTrailingSlashW(Base);
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    if (base.isEmpty() || folder.isEmpty() || Krutils::IsRemoteURL(base) || Krutils::IsRemoteURL(folder) ||
        (folder != base && !Krutils::IsPathWithin(folder, base))) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    return FollowLinks ? Holder.openTarget(folder) : Holder.openFolderBelow(base, folder);
}

platform::HeldName HeldNameBelowBase(platform::PinnedPath& Holder, const QString& Base, const QString& Path,
                                     bool FollowLinks) {
    const qsizetype cut = Path.lastIndexOf(QChar(PathDelim));
    // Rejects a path without a delimiter (-1), an item directly below the root (0) and a trailing
    // delimiter, which would leave no name.
    if (cut <= 0 || cut == Path.size() - 1) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return platform::HeldName();
    }
    if (!HoldFolderBelowBase(Holder, Base, Path.left(cut), FollowLinks)) return platform::HeldName();
    return platform::heldChild(Holder, Path.mid(cut + 1));
}

} // namespace SyncProfilePrep
