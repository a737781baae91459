#pragma once
// The small decisions the preparation and the copy phase make thousands of
// times per run: whether two file times are equal (exactly, within two
// seconds, or under the profile's tolerances), size texts, the sort orders
// of folder listings and of the file list, creating folder chains, version
// markers and pruning, and error texts.
//
// The run's case rule comes from the thread's run context
// (profile/SyncFileStuffRunContext.h). Texts with decimals follow the
// default locale (QLocale()).
#include "base/BaseTypes.h"
#include "base/SysUtilsW.h"
#include "profile/FileListEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {
class PinnedPath;
struct FileInfo;
struct HeldName;
}

namespace SyncFileStuff {

// ---- Time comparison (file times are UTC; texts are local) ----

// -1, 0, 1. Precise: as numbers, but times less than 2 s apart in the same
// local minute are equal. Otherwise: CompareFileTimesText.
int CompareFileTimes(FileTime64 A, FileTime64 B, bool Precise);
// Compares the local minute texts ("yyyy.mm.dd hh:mm", the date alone in
// the first 30 s of a day); 0 when a time cannot be converted.
int CompareFileTimesText(FileTime64 A, FileTime64 B);
// Two local date-time values, through UTC file times.
int CompareDateTimes(TDateTime A, TDateTime B);
int CompareEntryTimes(const SysUtilsW::TSearchRecW& A, const SysUtilsW::TSearchRecW& B, bool Precise);
bool FileTimesEqual(FileTime64 A, FileTime64 B, bool Precise);
// The profile's tolerance rules: a difference of at most MaxDiffSecs
// (AllowSmallDiff), or whole hours up to MaxHours, each give or take
// MaxDiffSecs when AllowSmallDiff (AllowHourOffsets). MinutePrecision
// compares whole minutes when the seconds do not match. Times on local
// dates more than one day apart never match.
bool FileTimesMatch(FileTime64 A, FileTime64 B, bool AllowSmallDiff, bool AllowHourOffsets,
                    bool MinutePrecision, std::int32_t MaxHours, std::int32_t MaxDiffSecs);

// ---- Size texts ----

// " unbekannt " for a negative size, else FormatFindDataSize.
QString FormatSize(bool ShowBytes, std::int64_t Size);
// Bytes, kB, MB or GB with the locale's separators, right-aligned numbers;
// " unbekannt " when both size words are all ones.
QString FormatFindDataSize(const SysUtilsW::Win32FindDataW& FindData, bool ShowBytes);
// "1,5" + Separator + "MB" (one decimal, kB below 1 MiB, GB from 1 GiB).
QString FormatSizeShort(const QString& Separator, std::int64_t Size);
// The same without decimals and sign handling.
QString FormatSizeCompact(const QString& Separator, std::int64_t Size);
// FormatSize without "Bytes", trimmed, its first "B" removed ("12 k").
QString FormatSizeForEdit(std::int64_t Size);
// FormatSize without "Bytes", trimmed; plain byte counts get " Bytes".
QString FormatSizeWithBytes(std::int64_t Size);
// "1,5 M" -> 1572864 ("K", "M", "G" multiply); Default for non-numbers.
std::int64_t ParseSizeText(const QString& Text, std::int64_t Default);

// ---- Orders ----

// Order of one side's folder listing: ignoring case, then exact case (only
// exact case when the run's names are case-sensitive).
int CompareFindItems(const SysUtilsW::Win32FindDataW& A, const SysUtilsW::Win32FindDataW& B);
// Order of the file list: within a folder its files come first, then its
// subfolders, each followed by its contents.
int CompareEntries(const TFileListEntry& A, const TFileListEntry& B);

// ---- Folders and files ----

// Creates Path and its missing parents. CreatedCount grows by, and List
// (when given) receives, each folder really created. False on failure,
// with the error code in LastFolderError().
bool ForceFolders(const QString& Path, int& CreatedCount, QStringList* List = nullptr);
// ForceFolders for a Path at or below Base that never goes through a
// symbolic link below Base (a level that is one fails with 1921).
bool ForceFoldersBelow(const QString& Base, const QString& Path, int& CreatedCount,
                       QStringList* List = nullptr);
// Error code of the calling thread's last folder creation in ForceFolders.
std::uint32_t LastFolderError();
// Sets it, for a folder that was made but could not be reached afterwards.
void SetLastFolderError(std::uint32_t Code);
bool FolderExists(const QString& Path);
bool FolderExistsW(const QString& Path);
// Deletes the oldest kept versions matching Pattern (a folder and a mask)
// until KeepCount remain (a negative KeepCount deletes that many). With
// BaseName only versions of that name count (exact case on case-sensitive
// sides). A non-empty Prompt asks first (QuestionOption is the countdown);
// No ends the pruning. Returns the number left.
int PruneFileVersions(int KeepCount, const QString& Pattern, const QByteArray& Prompt,
                      const QString& BaseName, int QuestionOption);
// The same in the folder held by the descriptor Folder, Mask being the
// names' mask there: listed and deleted through the descriptor, never by a
// path. A Prompt names the version by FolderText and its name.
int PruneFileVersionsAt(int KeepCount, int Folder, const QString& Mask, const QByteArray& Prompt,
                        const QString& BaseName, int QuestionOption, const QString& FolderText = QString());
// Removes a version marker ".$" + digits + "$" before the extension or as
// the extension ("report.$3$.txt" -> "report.txt").
bool StripVersionMarker(QString& Name);
// Holds Path to change its times, mode or security. With a local Base
// (other than "/") that Path lies at or below, Path is reached from it
// without following a link at any level; without one, only its own name is
// not followed. False with the last error set as PinnedPath sets it.
bool PinPath(platform::PinnedPath& Pin, const QString& Path, const QString& Base);
// Code, the error of PinPath or of reaching a held folder, says that a
// level became a link (1921) or no folder (267): nothing was written, and
// the file counts as failed.
bool LevelRefused(std::uint32_t Code);
// Times and attributes of Source (the status of the descriptor the caller
// read it through) written to Dest; false on any failure, with the last
// error set. Dest is held as PinPath holds it from DestBase.
bool CopyFileStatus(const platform::FileInfo& Source, const QString& Dest, const QString& DestBase = QString());
// The same to a name in a held folder: a link there is refused (1921), as
// PinPath refuses it, and nothing is written through it.
bool CopyFileStatusAt(const platform::FileInfo& Source, const platform::HeldName& Dest);
void ClearArchiveAttribute(const QString& FileName);
// The same for a name in a held folder (a link there is left alone).
void ClearArchiveAttributeAt(const platform::HeldName& File);
// "LABEL:/rest" (a label of two or more characters without "/") becomes
// the mount point of the volume with that label + "/rest"; raises Exception
// when no volume has it.
void ResolveVolumeLabelPath(QString& Path);
// Mount point of the first volume whose label equals Label ignoring case.
QString FindDriveByVolumeLabel(const QString& Label);

// ---- Base paths as typed ----

// "~" or "~/rest" as the user's own home (+ "/rest"); any other text,
// "~otheruser" too, comes back as it is.
QString ExpandOwnHome(const QString& Path);
// True for a base path that names no folder by itself, so that it would
// depend on whatever the current folder is: not empty and not absolute, and
// none of the other forms a base takes (a remote URL, a path macro "$...",
// a volume label "LABEL:/rest", and on the left side "*").
bool IsRelativeBasePath(const QString& Path, bool Left);
// The refusal of such a path, for the side and the path as typed.
QByteArray RelativeBasePathText(bool Left, const QString& Path);

// ---- Small helpers ----

// "//server/" without a share.
bool IsUncServerOnly(const QString& Path);
// "Kein Fehler" for 0, else the system's text with its line end; empty
// when there is none.
QByteArray WindowsErrorText(std::uint32_t Code);
inline std::uint8_t IfThenByte(bool Flag, std::uint8_t A, std::uint8_t B) {
    return Flag ? A : B;
}
inline std::int32_t IfThenInt(bool Flag, std::int32_t A, std::int32_t B) {
    return Flag ? A : B;
}

} // namespace SyncFileStuff
