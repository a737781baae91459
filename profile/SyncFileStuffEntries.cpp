/*
 * Reads and writes the packed texts, flags and side data of a file-list entry, so that callers
 * need not know how a text is stored. A name may begin with the alias marker U+0001;
 * hasAliasMarker is the one test for it, and the name getters drop the marker unless asked to keep
 * it. The 8-bit name is derived from the stored form, so both cut the marker in the same way.
 */
#include "profile/SyncFileStuffEntries.h"

namespace SyncFileStuff {

// The position is the action code, so a new code needs its name at the same place. The fixed size
// makes a name too many fail to compile, while a missing one leaves a null pointer at the end.
const char* const ActionNames[EntryActionCount] = {
    "cmNot",
    "cmLeftToRight",
    "cmRightToLeft",
    "cmUndetermined",
    "cmConflict",
    "cmMove",
    "cmUnsuccessful",
    "cmDelete",
    "cmDeleteFromSource",
    "cmLeftToRightAfterRename",
    "cmRightToLeftAfterRename",
    "cmRenameLeftCopyBoth",
    "cmRenameRightCopyBoth",
    "cmAdjustCase",
    "cmAdjustFolderTime",
    "cmSkipped",
    "cmOwner",
    "cmGroup",
    "cmPermissions",
    "cmOwnPerm",
    "cmGrpPerm",
    "cmAttributes",
};

QByteArray ActionName(int Action) {
    if (Action < 0 || Action >= EntryActionCount) return QByteArray();
    return QByteArray(ActionNames[Action]);
}

namespace {

constexpr char16_t AliasMarker = 0x0001;

// Flag 0x4000 also marks entries for late processing, so a character is
// dropped only when it really is the alias marker.
bool hasAliasMarker(const TFileListEntry& e) {
    if (!(e.Flags & EntryFlags::ShortNameAlias)) return false;
    const QByteArray& n = e.Name;
    // A raw packed name has two leading bytes, then two bytes for each character with the low byte
    // first. The marker as first character is therefore the bytes 01 00 at index 2 and 3.
    if (SysUtilsW::IsRawPacked(n))
        return n.size() >= 4 && n.at(1) == 0 && quint8(n.at(2)) == AliasMarker && n.at(3) == 0;
    return !n.isEmpty() && quint8(n.at(0)) == AliasMarker;
}

} // namespace

QString GetEntryNameW(const TFileListEntry& Entry, bool KeepMarker) {
    QString name = SysUtilsW::UnpackWide(Entry.Name);
    if (!KeepMarker && hasAliasMarker(Entry)) name.remove(0, 1);
    return name;
}

QByteArray GetEntryNameA(const TFileListEntry& Entry, bool KeepMarker) {
    return SysUtilsW::UnpackToAnsi(GetEntryNameStored(Entry, KeepMarker));
}

QByteArray GetEntryNameStored(const TFileListEntry& Entry, bool KeepMarker) {
    if (KeepMarker || !hasAliasMarker(Entry)) return Entry.Name;
    QByteArray stored = Entry.Name;
    // Cuts the first character: two bytes behind the two leading ones in the raw form, one byte
    // otherwise.
    if (SysUtilsW::IsRawPacked(stored))
        stored.remove(2, 2);
    else
        stored.remove(0, 1);
    return stored;
}

bool EntryNameIsWide(const TFileListEntry& Entry) {
    return SysUtilsW::IsRawPacked(Entry.Name);
}

void SetEntryName(TFileListEntry& Entry, const QString& Name) {
    Entry.Name = SysUtilsW::PackWide(Name);
}

void SetEntryNameFromFindData(TFileListEntry& Entry, const SysUtilsW::Win32FindDataW& FindData) {
    const qsizetype zero = FindData.cFileName.indexOf(QChar(0));
    SetEntryName(Entry, zero < 0 ? FindData.cFileName : FindData.cFileName.left(zero));
}

QString GetEntryLeftBase(const TFileListEntry& Entry) {
    return SysUtilsW::UnpackWide(Entry.LeftBase);
}

QString GetEntryRightBase(const TFileListEntry& Entry) {
    return SysUtilsW::UnpackWide(Entry.RightBase);
}

QString GetEntryFolderW(const TFileListEntry& Entry) {
    return SysUtilsW::UnpackWide(Entry.Folder);
}

QByteArray GetEntryFolderA(const TFileListEntry& Entry) {
    return SysUtilsW::UnpackToAnsi(Entry.Folder);
}

bool EntryFolderIsWide(const TFileListEntry& Entry) {
    return SysUtilsW::IsRawPacked(Entry.Folder);
}

void SetEntryFolder(TFileListEntry& Entry, const QString& Folder) {
    Entry.Folder = SysUtilsW::PackWide(Folder);
}

QString GetEntryMovedFolder(const TFileListEntry& Entry) {
    return SysUtilsW::UnpackWide(Entry.InfoText);
}

bool EntryFlags2Bit0(const TFileListEntry& Entry) {
    return Entry.Flags2 & EntryFlags::LeftSizeMarker;
}

bool EntryFlags2Bit1(const TFileListEntry& Entry) {
    return Entry.Flags2 & EntryFlags::RightIncomplete;
}

bool EntryFlag2000(const TFileListEntry& Entry) {
    return Entry.Flags & EntryFlags::ShareEntry;
}

void CopyEntrySideData(TFileListEntry& Entry) {
    // With both sides present, or neither, nothing changes, so a second call has no effect. Only
    // the time, the size and the two marks of the receiving side are written.
    if (Entry.LeftPresent && !Entry.RightPresent) {
        Entry.TimeRight = Entry.TimeLeft;
        Entry.SizeRight = Entry.SizeLeft;
        Entry.RightPresent = true;
        Entry.Rexists = true;
    } else if (Entry.RightPresent && !Entry.LeftPresent) {
        Entry.TimeLeft = Entry.TimeRight;
        Entry.SizeLeft = Entry.SizeRight;
        Entry.LeftPresent = true;
        Entry.Lexists = true;
    }
}

void FreeEntryAltNames(TFileListEntry& Entry) {
    Entry.AltNames.reset();
}

} // namespace SyncFileStuff
