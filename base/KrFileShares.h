#pragma once
// File shares of the computer that holds a path: listing them (also as
// pseudo entries of a folder listing), resolving a share path to the local
// folder behind it, and creating, updating and deleting shares. Outcome
// lines go to the calling thread's run log when one is open.
#include "base/LM.h"
#include "base/SysUtilsW.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace KrFileShares {

// Attribute of a pseudo entry: a share, not a file.
inline constexpr std::uint32_t ShareEntryAttribute = 0x20000000;
// At most this many shares are read from a listing.
inline constexpr int MaxShares = 100000;

// Adds the pseudo entry of one share: its name as "\\ SHARE: \"name\"" (at
// most 260 characters) and its 1-based position in the share list in the
// low size part.
void AddShareEntry(QList<SysUtilsW::Win32FindDataW>& List, const QString& ShareName, int Position);

// Lists the shares of the computer of Path into Buffer and, when List is
// given, adds a pseudo entry for each disk share (Count grows by each). For
// a local path LocalPath and ShareUNC become Path; for "//computer/share/rest"
// ShareUNC is the share path and LocalPath the folder behind it + rest. The
// number of pseudo entries added; 0 after a failed listing (logged).
int ListShares(QList<SysUtilsW::Win32FindDataW>* List, const QString& Path, int& Count,
               QList<LM::SHARE_INFO_502>& Buffer, std::uint32_t& EntriesRead, QString& LocalPath,
               QString& ShareUNC);

// Deletes the share named in Share on the computer of Path.
void DeleteShare(const QString& Path, const LM::SHARE_INFO_502& Share);

// Updates an existing share (Exists, not Recreate) or creates it (deleting
// an existing one first when Recreate) with LocalPath as its folder. When
// re-creating fails, the old share is put back. True when the share call
// succeeded.
bool CreateOrUpdateShare(const QString& Path, const QString& LocalPath, LM::SHARE_INFO_502 Share, bool Exists,
                         bool Recreate);

} // namespace KrFileShares
