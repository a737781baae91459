#pragma once
// The file beside a destination into which the copy engine writes a new
// version of it, so that the destination takes the new content only in one
// step once the copy is complete: a kill or a failure leaves the former
// file as it was.
//
// Where the file system allows, the new version has no name at all until
// it is complete (nothing is left behind by a kill, and a new file costs no
// more than creating it in place). Otherwise, and to replace an existing
// file, it has a temporary name fixed per destination (a hidden
// ".<name>.<tag>.tmxpart", engine/prepare/TemporaryNames.h), and the next
// copy of the same file finds what a killed run left there; a copy holds its
// file open with an exclusive share mode while it writes, so a leftover is
// told from one in use by whether it can be opened that way.
#include "engine/prepare/TemporaryNames.h"
#include "platform/FsAt.h"

#include <QString>

#include <atomic>

namespace CopyTemporary {

// The ending of every temporary name.
inline constexpr const char* Suffix = TemporaryNames::Suffix;

// The temporary path for Dest, in Dest's folder. Names too long for the
// file system with the decorations get a fixed-length form from a digest of
// the name.
QString PathFor(const QString& Dest);
// A name of this kind, tag included (the last component of a path).
bool IsTemporaryName(const QString& Name);

// The temporary name for a destination named Name (one level).
QString NameFor(const QString& Name);

// Every step below reaches its files as names in a folder the caller holds
// (platform/FsAt.h): the temporary name lies beside its destination, in the
// same held folder.

// Creates the temporary file of Dest, empty, mode 0600, never through a
// link, held with an exclusive share mode; a leftover of a killed run is
// removed first. The descriptor and its name in Dest's folder, or -1 with
// the last error set (32 while another copy of the same destination is
// writing it).
int CreateAt(const platform::HeldName& Dest, QString& TempName);

// Reserves the temporary name of Dest for a writer that creates the file
// itself: a leftover is removed and the name is free afterwards. False with
// the last error set (32 when it is in use).
bool ReserveAt(const platform::HeldName& Dest, QString& TempName);

// Whether new versions are written as unnamed files where the file system
// has them (on by default; tests turn it off to try the named form).
extern std::atomic<bool> UseUnnamedFiles;

// An unnamed file in the held folder Folder (mode 0600, or Mode less the
// umask) for a new version of a file there: nothing of it stays after a
// kill, and nobody can open it by a name before it has one, whatever its
// mode. -1 with the last error set; ERROR_NOT_SUPPORTED when the file
// system has no unnamed files (CreateAt gives a named one then).
int CreateUnnamedAt(int Folder, unsigned Mode = 0600);

// Puts the finished new version of Dest in its place: the unnamed file Fd
// (TempName empty) is linked under Dest's name, or, when a file stands
// there, under its temporary name and renamed over it; a named temporary
// file (TempName, in Dest's folder) is renamed over Dest. A link at Dest
// is replaced, never followed. False with the last error set; Dest is then
// as it was. Without Replace a file standing at Dest stays and the answer
// is false with 183.
bool CommitAt(int Fd, const QString& TempName, const platform::HeldName& Dest, bool Replace = true);

// Removes the leftovers of killed runs in the held folder Folder (not its
// subfolders): temporary names that nobody holds open. The number removed.
int SweepFolderAt(int Folder);

} // namespace CopyTemporary
