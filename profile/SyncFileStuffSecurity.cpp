#include "profile/SyncFileStuffSecurity.h"

#include "base/KrFileSecurity.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"

#include <atomic>

namespace SyncFileStuff {

void TSecurityComparer::TranslateSids(WinFile64::tFileSecurity&, const QString&,
                                      const TSidTranslationSettings&) {}
bool TSecurityComparer::SameOwner(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&) {
    return true;
}
bool TSecurityComparer::SameGroup(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&) {
    return true;
}
bool TSecurityComparer::SamePermissions(const WinFile64::tFileSecurity&, const WinFile64::tFileSecurity&,
                                        bool, const TSecurityComparisonState&) {
    return true;
}

namespace {

using KrFileSecurity::KrFileSecurityObject;

const KrFileSecurityObject* record(const WinFile64::tFileSecurity& S) {
    return dynamic_cast<const KrFileSecurityObject*>(&S);
}

// The comparison of the security records. Security read by another
// provider has nothing this one can compare and counts as equal.
class RecordComparer : public TSecurityComparer {
public:
    void TranslateSids(WinFile64::tFileSecurity& Security, const QString& TargetPath,
                       const TSidTranslationSettings& Settings) override {
        if (auto* s = dynamic_cast<KrFileSecurityObject*>(&Security))
            KrFileSecurity::TranslateSids(*s, TargetPath, Settings.TargetDomain);
    }
    bool SameOwner(const WinFile64::tFileSecurity& A, const WinFile64::tFileSecurity& B) override {
        const KrFileSecurityObject* a = record(A);
        const KrFileSecurityObject* b = record(B);
        return !a || !b || KrFileSecurity::SameOwner(*a, *b);
    }
    bool SameGroup(const WinFile64::tFileSecurity& A, const WinFile64::tFileSecurity& B) override {
        const KrFileSecurityObject* a = record(A);
        const KrFileSecurityObject* b = record(B);
        return !a || !b || KrFileSecurity::SameGroup(*a, *b);
    }
    bool SamePermissions(const WinFile64::tFileSecurity& Source, const WinFile64::tFileSecurity& Dest,
                         bool IsFolder, const TSecurityComparisonState& State) override {
        const KrFileSecurityObject* source = record(Source);
        const KrFileSecurityObject* dest = record(Dest);
        if (!source || !dest) return true;
        const KrFileSecurityObject* parent =
            State.AccountForInheritance && State.ParentSecurity ? record(*State.ParentSecurity) : nullptr;
        if (!parent) return KrFileSecurity::SameAcls(*source, *dest, true);
        // A record as read never carries the protected bit here; the
        // inheritance decision gives it. Both sides get the decision the copy
        // would make under the destination's parent, so that equal lists
        // stay equal whatever the parent passes on.
        KrFileSecurityObject s = *source;
        KrFileSecurityObject d = *dest;
        KrFileSecurity::TryToInherit(s, *parent, IsFolder, 0);
        KrFileSecurity::TryToInherit(d, *parent, IsFolder, 0);
        return KrFileSecurity::SameAcls(s, d, true);
    }
};

std::atomic<TSecurityComparer*> installed{nullptr};

TSecurityComparer& comparer() {
    static RecordComparer records;
    TSecurityComparer* c = installed.load();
    return c ? *c : records;
}

struct SideStatus {
    std::unique_ptr<WinFile64::tFileSecurity> security;
    std::uint32_t error = 0;
};

// Where one side's items are read: below Root (empty: none) without
// following a link at any level, or through links in a profile that
// follows them on purpose.
struct Reach {
    QString Root;
    bool FollowLinks = false;
};

// Holds Folder as Side reaches it: from its root without following a link
// below it; a folder above the root (or without one) as the system resolves
// a root itself. False with the last error set.
bool holdFolder(platform::PinnedPath& Held, const Reach& Side, const QString& Folder) {
    const QString root = Krutils::StripTrailingSlashW(Side.Root);
    const QString folder = Krutils::StripTrailingSlashW(Folder);
    const bool below = !Side.FollowLinks && !root.isEmpty() && !Krutils::IsRemoteURL(root) &&
                       (folder == root || Krutils::IsPathWithin(folder, root));
    return below ? Held.openFolderBelow(root, folder) : Held.openTarget(folder);
}

// Holds the item Name in Folder (Name empty: Folder itself), never through a
// link at its name unless the profile follows links on purpose. False with
// the last error set: 2 for a missing item (and for a FIFO, socket or
// device, which is no item of a side), 1921 for a link.
bool holdItem(platform::PinnedPath& Item, const Reach& Side, const QString& Folder, const QString& Name) {
    platform::PinnedPath folder;
    bool held;
    if (Name.isEmpty())
        held = holdFolder(Item, Side, Folder);
    else if (Side.FollowLinks)
        held = Item.openTarget(Krutils::NormalizePath(Folder + QChar(PathDelim) + Name));
    else
        held = holdFolder(folder, Side, Folder) && Item.openAt(platform::heldChild(folder, Name));
    if (!held) return false;
    platform::FileInfo info;
    if (!Item.status(info)) return false;
    if (info.isSpecial()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

// The security of the held item, read from its descriptor by the installed
// provider; Path names it.
SideStatus readHeld(const platform::PinnedPath& Item, const QString& Path) {
    const auto file = WinFile64::NewWinFile();
    file->FileName = Path;
    // Borrowed: the file object reads through the descriptor, the holder
    // keeps it.
    file->Handle = Item.descriptor();
    auto stat = file->GetStat(true);
    file->Handle = -1;
    SideStatus s;
    s.error = file->LastError;
    if (s.error == 0) s.security = std::move(static_cast<WinFile64::tWinFile64Stat&>(*stat).Security);
    return s;
}

SideStatus readStatus(const Reach& Side, const QString& Folder, const QString& Name, const QString& Path) {
    platform::PinnedPath item;
    if (!holdItem(item, Side, Folder, Name)) {
        SideStatus s;
        s.error = platform::lastError();
        return s;
    }
    return readHeld(item, Path);
}

void logUnreadable(const QString& path, std::uint32_t code) {
    WriteRunLog("Unable to read attributes for " + path.toUtf8() +
                "\r\nError Code = " + QByteArray::number(code) + ", Msg=" + WindowsErrorText(code));
}

} // namespace

void SetSecurityComparer(TSecurityComparer* Comparer) {
    installed.store(Comparer);
}

namespace {

void readParent(const QString& DestPath, const Reach& Side, TSecurityComparisonState& State) {
    const QString parent = SysUtilsW::ExtractFilePathW(DestPath);
    if (parent != DestPath && !IsUncServerOnly(parent) && !State.ParentSecurity) {
        State.ParentPath = parent;
        platform::PinnedPath held;
        if (holdFolder(held, Side, parent)) State.ParentSecurity = readHeld(held, parent).security;
        WriteRunLog("ComparePerm / GOT PARENT: " + parent.toUtf8());
    }
    State.AccountForInheritance = State.ParentSecurity != nullptr;
}

} // namespace

void ComparePermissionsWithParent(const QString& DestPath, const WinFile64::tFileSecurity&,
                                  TSecurityComparisonState& State) {
    readParent(DestPath, Reach(), State);
}

void CompareEntrySecurity(const QString& LeftBase, const QString& RightBase, TFileListEntry& Entry,
                          const TSidTranslationSettings& SidSettings, bool LeftToRight,
                          bool CompareWithParent, bool TranslateSids, bool ComparePermissions,
                          bool CompareGroup, bool CompareOwner, const QString& LeftRoot,
                          const QString& RightRoot, bool FollowLinks) {
    if (!Krutils::IsWin2000OrLater) return;
    const QString name = GetEntryNameW(Entry, false);
    QString destination;
    QString leftPath = LeftBase;
    QString rightPath = RightBase;
    if (!name.isEmpty()) {
        destination = EncodeDestinationName(name, Entry.Flags, Entry.Flags2, Entry.SizeRight, Entry.TimeRight,
                                            QChar(PathDelim), Entry.SizeLeft);
        // A name the codec refuses has no destination file to compare with.
        if (destination.isEmpty()) return;
        leftPath += QChar(PathDelim) + name;
        rightPath += QChar(PathDelim) + destination;
    }
    leftPath = Krutils::NormalizePath(leftPath);
    rightPath = Krutils::NormalizePath(rightPath);
    // Only a decision is taken here, but on what the run would act on: each
    // side read through its folder held as the scan reached it, never
    // through a link put on the way or at the name since.
    const Reach leftReach{LeftRoot, FollowLinks}, rightReach{RightRoot, FollowLinks};
    SideStatus left = readStatus(leftReach, Krutils::NormalizePath(LeftBase), name, leftPath);
    SideStatus right = readStatus(rightReach, Krutils::NormalizePath(RightBase), destination, rightPath);
    if (left.error != 0 || right.error != 0) {
        if (left.error != 0) logUnreadable(leftPath, left.error);
        if (right.error != 0) logUnreadable(rightPath, right.error);
        return;
    }
    // Without security objects there is nothing to compare.
    if (!left.security || !right.security) return;
    WinFile64::tFileSecurity& source = LeftToRight ? *left.security : *right.security;
    const WinFile64::tFileSecurity& dest = LeftToRight ? *right.security : *left.security;
    const QString& destPath = LeftToRight ? rightPath : leftPath;
    TSecurityComparer& c = comparer();
    if (TranslateSids) c.TranslateSids(source, destPath, SidSettings);
    TSecurityComparisonState state;
    if (CompareWithParent) readParent(destPath, LeftToRight ? rightReach : leftReach, state);
    const bool isFolder = LeftToRight ? Entry.IsFolderLeft : Entry.IsFolderRight;
    const bool ownerDiffers = CompareOwner && !c.SameOwner(source, dest);
    const bool groupDiffers = CompareGroup && !c.SameGroup(source, dest);
    const bool permsDiffer = ComparePermissions && !c.SamePermissions(source, dest, isFolder, state);
    if (ownerDiffers)
        Entry.Action = permsDiffer ? cmOwnPerm : cmOwner;
    else if (groupDiffers)
        Entry.Action = permsDiffer ? cmGrpPerm : cmGroup;
    else if (permsDiffer)
        Entry.Action = cmPermissions;
}

} // namespace SyncFileStuff
