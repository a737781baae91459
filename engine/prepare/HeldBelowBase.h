#pragma once
// Folders of a local side held as the scan reached them, for the looks the
// preparation takes at a side after its scan: a level that its owner swapped
// for a link since then is never followed, and what is looked at or written
// is a name in the held folder (platform/FsAt.h), never a path again.
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"

#include <QString>

namespace SyncProfilePrep {

// Folder, a folder at or below the local Base, held in Holder: reached from
// Base without following a link at any level below it (Base itself as the
// system resolves it), or through links in a profile that follows them on
// purpose (FollowLinks). False with the last error set: 1921 for a level
// that is a link, 267 for one that is no folder, 3 for a missing one, 87
// when Folder does not lie at or below a local Base.
bool HoldFolderBelowBase(platform::PinnedPath& Holder, const QString& Base, const QString& Folder,
                         bool FollowLinks);
// Path, an item below the local Base, as its name in its folder held in
// Holder as HoldFolderBelowBase holds it. Invalid with the last error set.
platform::HeldName HeldNameBelowBase(platform::PinnedPath& Holder, const QString& Base, const QString& Path,
                                     bool FollowLinks);

} // namespace SyncProfilePrep
