#pragma once
// File routines of Krutils: sizes and times, moves, protection, temporary
// files and pruning of old files. They return false, -1 or empty instead of
// raising, except where noted.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Krutils {

// The path is a folder (or a link to one).
bool DirectoryExistsW(const QString& Path);
// Size and last-write time of a file; -1 and a zero time when it is missing
// or a folder.
std::int64_t GetFileSizeAndTime(const QString& Path, FileTime64& LastWrite);
// The file can be opened for reading (it is closed again).
bool CanOpenForReading(const QString& Path);
// Copies the time stamps of Source to Dest; failures are skipped; always true.
bool CopyFileTimes(const QString& Source, const QString& Dest);
// Sets the access and last-write time of Path to the local DateTime; true.
bool SetFileTimes(const QString& Path, TDateTime DateTime);
// Moves a file or folder; a file also across file systems (copied, then the
// source deleted, keeping content and times). An existing New is replaced
// only when ReplaceExisting.
bool MoveFileLong(const QString& Old, const QString& New, bool ReplaceExisting);
// Removes read-only, hidden and system.
void ClearFileAttributes(const QString& Path);
// MoveFileLong; on failure clears the protection of both names and tries once more.
bool MoveFileWithRetry(const QString& Old, const QString& New, bool ReplaceExisting);
// The private temporary folder of this user (empty when it is unsafe).
QString GetTempDir();
// Creates <temp folder>/KrTEMP<n>.$$$ (n = 1..1000, the first free one) with
// mode 0600 and returns its name; never follows a link planted there.
// Raises Exception "No temp file name can be generated" when none is free,
// and an Exception that names the folder and its fault when there is no
// private temporary folder.
QString GetTempFileName();
// Deletes the oldest plain files matching FileMask until Keep are left (a
// negative Keep deletes -Keep files), asking ConfirmPrefix + path first when
// ConfirmPrefix is not empty (No stops). Only files actually deleted count;
// a failure is logged. Returns the number of matching files left.
int DeleteOldestFiles(int Keep, const QString& FileMask, const QByteArray& ConfirmPrefix, int Countdown);

} // namespace Krutils
