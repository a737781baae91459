#pragma once
// Every bit of the two flag words of a file-list entry and of the marker bits
// that a listing keeps above the Windows attributes, in one place, so that
// the listing, the comparison, the preview and the copy phase agree on them.
//
// Two bits carry two meanings, given by different steps of a run; both
// names are kept so that each reader says which meaning it tests:
// - flags 0x4000: a short-name alias (the name starts with U+0001) and the
//   mark of an entry waiting for late processing. The name accessors drop a
//   leading character only when it really is U+0001.
// - flags2, low byte: the error code of a failed copy, but bits 0 and 1 also
//   force a direction and 0x40 asks for the sides to be read again. Bit 28
//   (0x10000000) goes with the error code, the verification marks and the
//   re-read request.
#include <cstdint>

namespace EntryFlags {

// ---- flags (first word) ----
// Direction mask of a folder entry after the post passes: the left / right
// side is written below it.
inline constexpr std::uint32_t FolderWritesLeft = 0x1;
inline constexpr std::uint32_t FolderWritesRight = 0x2;
// A SmartTracking deletion that was ignored and counted (taken back later).
inline constexpr std::uint32_t DeletionCounted = 0x4;
// The destination name carries a date-time stamp.
inline constexpr std::uint32_t StampInName = 0x8;
// The destination file is a ZIP package: name + ".s" + size + ".zip".
inline constexpr std::uint32_t ZipPackage = 0x10;
// The left / right item has the archive attribute (set by the merge).
inline constexpr std::uint32_t LeftArchive = 0x20;
inline constexpr std::uint32_t RightArchive = 0x40;
// The encrypted destination name carries the size before encryption.
inline constexpr std::uint32_t CryptSizeInName = 0x80;
// Encryption method 1..7 of the destination file; 0 = not encrypted.
inline constexpr std::uint32_t CryptMethodMask = 0x700;
inline constexpr int CryptMethodShift = 8;
// Binary comparison: contents identical / contents differ. The preview also
// shows an entry with ContentsDiffer as "UNGLEICH" (unequal, undecided).
inline constexpr std::uint32_t ContentsIdentical = 0x800;
inline constexpr std::uint32_t ContentsDiffer = 0x1000;
// The entry stands for a file share, not a file.
inline constexpr std::uint32_t ShareEntry = 0x2000;
// The name is a short alias, stored with U+0001 in front (see above).
inline constexpr std::uint32_t ShortNameAlias = 0x4000;
// The folder or page still waits for late processing (same bit, see above).
inline constexpr std::uint32_t LateProcessing = 0x4000;
// The listed time is imprecise (listing attribute bit 31).
inline constexpr std::uint32_t ImpreciseTime = 0x8000;

// ---- flags2 (second word) ----
// Bits 0 and 1 force a direction: bit 1 alone lets the left side win,
// bit 0 alone the right side.
inline constexpr std::uint32_t ForceRightWins = 0x1;
inline constexpr std::uint32_t ForceLeftWins = 0x2;
// Both sides' sizes and times are read again before acting.
inline constexpr std::uint32_t RereadSides = 0x40;
// Low byte: error code of a failed action (with ErrorOrMarkBit).
inline constexpr std::uint32_t ErrorCodeMask = 0xFF;
// The left name carried a size marker before ".zip" or ".incomplete".
inline constexpr std::uint32_t LeftSizeMarker = 0x100;
// The right item is an incompletely transferred file.
inline constexpr std::uint32_t RightIncomplete = 0x200;
// The left / right name was changed by the side's replacement rule.
inline constexpr std::uint32_t LeftRenamedByRule = 0x1000;
inline constexpr std::uint32_t RightRenamedByRule = 0x2000;
// The stamp stands after the encryption suffix (the listing found it first).
inline constexpr std::uint32_t StampAfterCrypt = 0x8000;
// Version number of a kept version, 1..4095; 0 = none.
inline constexpr std::uint32_t VersionMask = 0xFFF0000;
inline constexpr int VersionShift = 16;
inline constexpr std::uint32_t MaxVersion = 4095;
// Bit 28: kept with an error code, and the base of the verification marks.
inline constexpr std::uint32_t ErrorOrMarkBit = 0x10000000;
// Verification marks (whole values of flags2); the low byte also is the
// skip reason of the completeness report.
inline constexpr std::uint32_t MarkEmptyZip = 0x10000001;
inline constexpr std::uint32_t MarkFilteredByMask = 0x10000002;
inline constexpr std::uint32_t MarkDeselected = 0x10000004;
inline constexpr std::uint32_t MarkSkippedOther = 0x10000008;
inline constexpr std::uint32_t MarkOlderVersion = 0x10000010;
inline constexpr std::uint32_t MarkEmptyOrphaned = 0x10000020;

// ---- listing marks above the Windows attributes of a listed item ----
// The entry's flags receive these shifted down by 16.
inline constexpr std::uint32_t AttrStampDecoded = 0x80000;
inline constexpr std::uint32_t AttrZipSizeDecoded = 0x100000;
inline constexpr std::uint32_t AttrCryptSizeDecoded = 0x800000;
// The encryption digit times this.
inline constexpr std::uint32_t AttrCryptDigitUnit = 0x1000000;
inline constexpr std::uint32_t AttrShareRecord = 0x20000000;
inline constexpr std::uint32_t AttrShortNameAlias = 0x40000000;
inline constexpr std::uint32_t AttrImpreciseTime = 0x80000000;
// Windows attributes used with entries.
inline constexpr std::uint32_t AttrDirectory = 0x10;
inline constexpr std::uint32_t AttrArchive = 0x20;

} // namespace EntryFlags
