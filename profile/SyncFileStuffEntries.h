#pragma once
// Accessors of the file-list entry: its packed texts in wide, 8-bit and
// stored form, the side markers, completing one side after a copy, and the
// names of the action codes.
#include "base/SysUtilsW.h"
#include "profile/EntryFlags.h"
#include "profile/FileListEntry.h"

#include <QByteArray>
#include <QString>

namespace SyncFileStuff {

// "cmNot" ... "cmAttributes" in code order, as logs and database dumps write them.
extern const char* const ActionNames[EntryActionCount];
// The name of a code; empty outside the table.
QByteArray ActionName(int Action);

// The name; without KeepMarker a short-name alias loses its leading U+0001.
QString GetEntryNameW(const TFileListEntry& Entry, bool KeepMarker);
// The same as 8-bit text (characters above U+00FF become "?").
QByteArray GetEntryNameA(const TFileListEntry& Entry, bool KeepMarker);
// The packed name, without the U+0001 of an alias unless KeepMarker; the
// raw form stays raw.
QByteArray GetEntryNameStored(const TFileListEntry& Entry, bool KeepMarker);
bool EntryNameIsWide(const TFileListEntry& Entry);
void SetEntryName(TFileListEntry& Entry, const QString& Name);
// The find data's name up to its first zero character.
void SetEntryNameFromFindData(TFileListEntry& Entry, const SysUtilsW::Win32FindDataW& FindData);

QString GetEntryLeftBase(const TFileListEntry& Entry);
QString GetEntryRightBase(const TFileListEntry& Entry);
QString GetEntryFolderW(const TFileListEntry& Entry);
QByteArray GetEntryFolderA(const TFileListEntry& Entry);
bool EntryFolderIsWide(const TFileListEntry& Entry);
void SetEntryFolder(TFileListEntry& Entry, const QString& Folder);
// The moved-to folder of a moved file, or the reason text of a conflict.
QString GetEntryMovedFolder(const TFileListEntry& Entry);

bool EntryFlags2Bit0(const TFileListEntry& Entry); // flags2 0x100: left size marker
bool EntryFlags2Bit1(const TFileListEntry& Entry); // flags2 0x200: right incomplete
bool EntryFlag2000(const TFileListEntry& Entry);   // flags 0x2000: share entry

// After a copy: when exactly one side has data, the other side takes its
// time and size and is marked present and existing.
void CopyEntrySideData(TFileListEntry& Entry);
void FreeEntryAltNames(TFileListEntry& Entry);

} // namespace SyncFileStuff
