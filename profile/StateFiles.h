#pragma once
// The program's own files that a run reaches by a path it chose itself, and
// the folders the profile names by their path: the run log in the log
// folder, the reference database in the data folder and its copies at the
// top of a base's volume, the checksum request at the top of the right base,
// a base folder itself, the log folder and the folder for deleted files.
// No function here takes a name below a base: each takes the kind of file
// and what picks it (the profile's database, the base, the log folder) and
// builds the fixed name itself, or takes the base itself. What lies below a
// base is reached through folders held from it, never from here.
#include "platform/BasicTypes.h"
#include "platform/DurableFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {
struct FileInfo;
}

namespace StateFiles {

// ---- The run log ----

// Name in the log folder Folder, opened for appending and created private
// (0600) when missing; neither the folder nor the name may be a link. A
// descriptor, or -1 with the last error set (3 when the folder is missing,
// 1921 for a link).
int openRunLog(const QString& Folder, const QString& Name);
// Whether a file stands at Name in the log folder Folder, the folder
// reached as openRunLog reaches it (not through a link at its own name).
bool runLogPresent(const QString& Folder, const QString& Name);

// ---- Folders named by their path ----

// The base folder Base itself with its missing parents, made as the system
// resolves the path the profile gives (links included: the user chose that
// path). Count grows by the folders made, Created receives them. False with
// the last error set.
bool makeBase(const QString& Base, int& Count, QStringList* Created = nullptr);
// A folder the profile or the settings name that lies below none of Bases
// (the log folder, a folder outside the sides), made as makeBase makes a
// base; a base itself is one too. A folder below one of Bases is refused
// with 87 and nothing is made: it is made level by level from its base.
bool makeOutsideBases(const QString& Folder, const QStringList& Bases, int& Count,
                      QStringList* Created = nullptr);
// The folder for deleted files itself, which lies below none of Bases: true
// when it is a folder or was made, false when something else stands at its
// name, it lies below one of Bases (87) or it cannot be made.
bool makeDeletedFilesFolder(const QString& Folder, const QStringList& Bases);
// Base itself with every link and ".." resolved, to tell whether two bases
// are one folder or one lies in the other.
QString resolvedBase(const QString& Base);
// Whether Folder, which the profile or the settings name and which lies
// below none of Bases (a folder on a medium beside its base, the root of
// its volume), is a folder, as the system resolves its path. A folder below
// one of Bases is refused with 87: it is looked at from its base.
bool isFolderOutsideBases(const QString& Folder, const QStringList& Bases);
// The deepest of Base and the folders above it that is a folder, as the
// system resolves the path the profile gives ("/" when none is).
QString deepestPresentLevel(const QString& Base);

// ---- The reference database ----

// The home copy of the profile's database, in the program's data folder.
QString homeDatabase(const QString& ProfileName);
// Makes the folder of the home copies, private (0700): the databases name
// every file of their profiles.
void makeHomeFolder(const QString& Home);
// The modification time of the home copy Home (Zipped: of its zipped form
// beside it) as a regular file; 0 when there is none.
platform::FileTime64 homeCopyTime(const QString& Home, bool Zipped);
// The name the copy of Home takes at the top of the volume that holds the
// local base Base (the plain form; the zipped one adds ".zip"), for the log
// and to tell it from Home. Empty for a server side, no base or a volume
// that cannot be told.
QString volumeCopy(const QString& Base, const QString& Home);
// Opens that copy (Zipped: its zipped form) for reading. Whoever can write
// the top of the volume may have put anything there: only a regular file of
// the running account that no one else can write is opened, never through a
// link, and Status (when given) comes from the opened descriptor. A
// descriptor, or -1 with Verdict saying why.
int openVolumeCopy(const QString& Base, const QString& Home, bool Zipped, platform::PrivateCopy& Verdict,
                   platform::FileInfo* Status = nullptr);
// Brings the copy read from Fd home in place of Home: the plain form is
// copied, of the zipped one only the member named as Home is taken, both
// into new private files beside Home, and the result replaces Home only
// when it is whole and loads as a reference database. Fd < 0 reads Home's
// own zipped form (Zipped only). Fd is closed either way. False with Home as
// it was.
bool restoreHome(const QString& Home, bool Zipped, int Fd);
// Keeps a damaged home copy beside it for inspection, as Home + ".damaged"
// (Aside receives that name). False with the last error set.
bool setAsideDamaged(const QString& Home, QString& Aside);

// What saveVolumeCopy did.
struct SavedCopy {
    // Nothing is kept on a server side, without a volume, on two fixed
    // drives, or where the copy would be Home itself.
    bool attempted = false;
    bool ok = false;
    // The zipped form (a volume with little room) rather than the plain one.
    bool zipped = false;
    // The copy's name, for the log.
    QString path;
    std::uint32_t error = 0;
};
// Keeps a copy of the just saved home copy Home (DataSize bytes of records)
// at the top of the volume that holds the local base Base: plain, or zipped
// where a tenth of the free space cannot hold the records; the other form is
// removed. Both are new private files (0600) of the running account,
// written under a name of their own and renamed into place, so that what
// stood at the name (a link, a file of another account, one open to others)
// lends them neither its mode, nor its owner, nor its content. A plain copy
// of ours that nobody else could have written and that still has Home's
// size and time is not written again.
SavedCopy saveVolumeCopy(const QString& Base, const QString& Home, std::int64_t DataSize);

// ---- The checksum request ----

// Writes the request for the receiving service at the top of the local
// right base RightBase: under a name of its own and renamed into place, so
// the service never sees half a list and a link planted at the name is
// replaced, never written through. Path receives the request's name. False
// with the last error set.
bool writeChecksumRequest(const QString& RightBase, const QByteArray& Content, QString& Path);
// Whether a request stands at the top of RightBase (the service removes it
// once answered).
bool checksumRequestPresent(const QString& RightBase);

} // namespace StateFiles
