#pragma once
// Comparing the security (owner, group, permissions) of an entry's two
// sides and turning a difference into one of the security actions.
//
// The comparison itself belongs to the security records of KrFileSecurity;
// the default comparer hands both sides to them. Security is read through
// the file objects (WinFile64), whose provider the program installs at start
// (KrFileSecurity::InstallFileSecurityProvider); without it nothing is read
// and nothing counts as different.
#include "base/WinFile64.h"
#include "profile/FileListEntry.h"

#include <QString>

#include <memory>

namespace SyncFileStuff {

// What translating accounts for the destination needs.
struct TSidTranslationSettings {
    QString TargetDomain;
};

// State of one comparison: the destination parent's security once read.
struct TSecurityComparisonState {
    QString ParentPath;
    std::unique_ptr<WinFile64::tFileSecurity> ParentSecurity;
    // The permission comparison accounts for entries inherited from the parent.
    bool AccountForInheritance = false;
};

// The base class compares nothing (everything is equal); the default in use
// is the comparer of the security records. Tests install their own.
class TSecurityComparer {
public:
    virtual ~TSecurityComparer() = default;
    // Translates the accounts of Security to the same accounts for TargetPath.
    virtual void TranslateSids(WinFile64::tFileSecurity& Security, const QString& TargetPath,
                               const TSidTranslationSettings& Settings);
    virtual bool SameOwner(const WinFile64::tFileSecurity& A, const WinFile64::tFileSecurity& B);
    virtual bool SameGroup(const WinFile64::tFileSecurity& A, const WinFile64::tFileSecurity& B);
    virtual bool SamePermissions(const WinFile64::tFileSecurity& Source, const WinFile64::tFileSecurity& Dest,
                                 bool IsFolder, const TSecurityComparisonState& State);
};
// nullptr restores the security records' comparer. The comparer must
// outlive its use.
void SetSecurityComparer(TSecurityComparer* Comparer);

// Reads both sides of Entry (left: LeftBase + "/" + name; right: RightBase
// + "/" + the encoded destination name) and sets the action to cmOwner,
// cmGroup, cmPermissions, cmOwnPerm or cmGrpPerm when the compared parts
// differ. An unreadable side is logged and leaves the entry unchanged.
// Each side is read from one descriptor of the item: its folder reached
// from LeftRoot / RightRoot (the side's base) without following a link at
// any level below it (without a root, as the system resolves the folder),
// the item itself never followed; a link there counts as unreadable
// (1921). A profile that follows links on purpose (FollowLinks) reads
// through them. The destination's parent is reached the same way.
void CompareEntrySecurity(const QString& LeftBase, const QString& RightBase, TFileListEntry& Entry,
                          const TSidTranslationSettings& SidSettings, bool LeftToRight,
                          bool CompareWithParent, bool TranslateSids, bool ComparePermissions,
                          bool CompareGroup, bool CompareOwner, const QString& LeftRoot = QString(),
                          const QString& RightRoot = QString(), bool FollowLinks = false);
// Reads the security of DestPath's parent into State (once) so that the
// permission comparison can account for inherited entries.
void ComparePermissionsWithParent(const QString& DestPath, const WinFile64::tFileSecurity& Source,
                                  TSecurityComparisonState& State);

} // namespace SyncFileStuff
