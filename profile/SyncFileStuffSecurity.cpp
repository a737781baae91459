#include "profile/SyncFileStuffSecurity.h"

#include "base/KrFileSecurity.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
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

SideStatus readStatus(const QString& path) {
    const auto file = WinFile64::NewWinFile();
    file->FileName = path;
    auto stat = file->GetStat(true);
    SideStatus s;
    s.error = file->LastError;
    if (s.error == 0) s.security = std::move(static_cast<WinFile64::tWinFile64Stat&>(*stat).Security);
    return s;
}

void logUnreadable(const QString& path, std::uint32_t code) {
    WriteRunLog("Unable to read attributes for " + path.toUtf8() +
                "\r\nError Code = " + QByteArray::number(code) + ", Msg=" + WindowsErrorText(code));
}

} // namespace

void SetSecurityComparer(TSecurityComparer* Comparer) {
    installed.store(Comparer);
}

void ComparePermissionsWithParent(const QString& DestPath, const WinFile64::tFileSecurity&,
                                  TSecurityComparisonState& State) {
    const QString parent = SysUtilsW::ExtractFilePathW(DestPath);
    if (parent != DestPath && !IsUncServerOnly(parent) && !State.ParentSecurity) {
        State.ParentPath = parent;
        State.ParentSecurity = readStatus(parent).security;
        WriteRunLog("ComparePerm / GOT PARENT: " + parent.toUtf8());
    }
    State.AccountForInheritance = State.ParentSecurity != nullptr;
}

void CompareEntrySecurity(const QString& LeftBase, const QString& RightBase, TFileListEntry& Entry,
                          const TSidTranslationSettings& SidSettings, bool LeftToRight,
                          bool CompareWithParent, bool TranslateSids, bool ComparePermissions,
                          bool CompareGroup, bool CompareOwner) {
    if (!Krutils::IsWin2000OrLater) return;
    const QString name = GetEntryNameW(Entry, false);
    QString leftPath = LeftBase;
    QString rightPath = RightBase;
    if (!name.isEmpty()) {
        const QString destination = EncodeDestinationName(name, Entry.Flags, Entry.Flags2, Entry.SizeRight,
                                                          Entry.TimeRight, QChar(PathDelim), Entry.SizeLeft);
        // A name the codec refuses has no destination file to compare with.
        if (destination.isEmpty()) return;
        leftPath += QChar(PathDelim) + name;
        rightPath += QChar(PathDelim) + destination;
    }
    leftPath = Krutils::NormalizePath(leftPath);
    rightPath = Krutils::NormalizePath(rightPath);
    SideStatus left = readStatus(leftPath);
    SideStatus right = readStatus(rightPath);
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
    if (CompareWithParent) ComparePermissionsWithParent(destPath, source, state);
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
