// Comparing one entry present on both sides: folders by time and
// attributes, shares by path and permissions, files by time (with the
// profile's tolerances), size (in units of the destination's granularity)
// and, when asked, content. Also the names that never get an action.
#include "base/KrSecurityUtils.h"
#include "base/KrutilsPaths.h"
#include "base/TestHold.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Choice.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/PinnedPath.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace EntryFlags;

// CompareEntry turns an undetermined entry into an action: the folder and share branches decide
// early and return, while files pass through a signed order that is positive when the left side
// wins, negative when the right side wins and zero when neither does. That order is adjusted step
// by step by forced sides, tolerances and AlwaysCopy before it is mapped to an action, so the
// sequence of those steps matters. Only files with order zero and equal sizes reach the byte
// comparison, which reads both sides through the helpers in the anonymous namespace. The share
// helpers below work on 1-based indices into LeftShareInfo and RightShareInfo. Answers to the
// same-time question are kept in members and reused for later entries.
constexpr std::uint32_t AttrUnknown = 0xFFFFFFFFu;

// Reduces a 64-bit difference to -1, 0 or 1 before it becomes an int. A plain narrowing would lose
// large differences: 4294967296 has 32 zero low bits and would come out as 0, meaning equal.
int sign(std::int64_t V) {
    return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

QByteArray boolText(bool Value) {
    return Value ? "TRUE" : "FALSE";
}

// Both attribute words are known and differ in the bits a copy carries.
bool attributesDiffer(const TFileListEntry& E) {
    // An unknown word on either side means no difference, so missing information never triggers an
    // attribute update. The mask drops higher bits: 0x21 against 0x20 leaves 0x01 and differs,
    // while 0xA0 against 0x20 leaves 0x80, which the mask clears.
    return E.AttrLeft != AttrUnknown && E.AttrRight != AttrUnknown &&
           ((E.AttrLeft ^ E.AttrRight) & 0x3F) != 0;
}

// Equal times need no conversion to local minutes: the comparison's answer
// is 0 either way.
int compareTimes(FileTime64 Left, FileTime64 Right, bool Precise) {
    return Left == Right ? 0 : SyncFileStuff::CompareFileTimes(Left, Right, Precise);
}

// What comparing the contents of two files came to.
enum class TContents { Identical, SizeDiffers, BytesDiffer, Unreached, Failed };

// Opens Path, a file below Base, for reading through its folder held from
// Base: no link at any level below Base nor at its own name is followed
// (a profile that follows links on purpose reads through them). -1 with the
// last error set (1921 or 267 for a level that is no folder any more).
int openBelowBase(const QString& Base, const QString& Path, bool FollowLinks, platform::FileInfo& Status) {
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.noFollow = !FollowLinks;
    platform::PinnedPath folder;
    // The folder object stays in scope until openFileAt has returned, because the name to open is
    // expressed relative to the folder it holds.
    const platform::HeldName at = SyncProfilePrep::HeldNameBelowBase(folder, Base, Path, FollowLinks);
    if (!at.isValid()) return -1;
    return platform::openFileAt(at, o, &Status);
}

// Compares the contents of Left and Right (each below its base), both read
// from descriptors opened as openBelowBase opens them. Error receives the
// code of the side that could not be opened.
TContents compareContents(const QString& LeftBase, const QString& Left, const QString& RightBase,
                          const QString& Right, bool FollowLinks, const std::atomic<std::int32_t>& Cancel,
                          std::uint32_t& Error) {
    Error = 0;
    platform::FileInfo ls, rs;
    // The last error has to be fetched directly after the failed open. The return expression is
    // evaluated before closeLeft is destroyed, so closing the left descriptor cannot overwrite the
    // code first.
    const auto unreached = [&Error] {
        Error = platform::lastError();
        return Error == platform::ERROR_CANT_RESOLVE_FILENAME || Error == platform::ERROR_DIRECTORY
                   ? TContents::Unreached
                   : TContents::Failed;
    };
    const int l = openBelowBase(LeftBase, Left, FollowLinks, ls);
    if (l < 0) return unreached();
    struct TClose {
        int Fd;
        ~TClose() {
            if (Fd >= 0) platform::closeFile(Fd);
        }
    } closeLeft{l}, closeRight{-1};
    const int r = openBelowBase(RightBase, Right, FollowLinks, rs);
    if (r < 0) return unreached();
    closeRight.Fd = r;
    // These are exact byte sizes taken from the opened files, not the rounded units of SizesEqual.
    // Files that passed that test can still end here, without a single block being read.
    if (ls.size != rs.size) return TContents::SizeDiffers;
    constexpr std::int64_t Block = 1 << 20;
    // The lower limit of 1 keeps the loop finite. For two empty files the read returns 0, which is
    // less than 1, and the result is Identical; with a length of 0 the test n < length could never
    // become true.
    const std::int64_t length = std::min<std::int64_t>(Block, std::max<std::int64_t>(ls.size, 1));
    const auto a = std::make_unique_for_overwrite<char[]>(std::size_t(length));
    const auto b = std::make_unique_for_overwrite<char[]>(std::size_t(length));
    platform::adviseSequentialRead(l);
    platform::adviseSequentialRead(r);
    for (;;) {
        // A window stays answerable while large files are compared.
        if (!SyncProfileBaseClass::ThreadMode) Progress::CallPumpHook();
        // Checked once per block, so a cancel takes effect after at most 1 MiB more from each
        // side. It is reported as Failed, just like a read error, and so never as equal or
        // different contents. Relaxed order is enough because no other data depends on the flag.
        if (Cancel.load(std::memory_order_relaxed) != 0) return TContents::Failed;
        const std::int64_t n = platform::readFull(l, a.get(), length);
        const std::int64_t m = platform::readFull(r, b.get(), length);
        if (n < 0 || m < 0) return TContents::Failed;
        // The sizes were equal at opening, so unequal counts mean that a file changed its length
        // while it was being read.
        if (n != m) return TContents::SizeDiffers;
        // Only n bytes are compared, since the buffers are allocated uninitialised and the rest of
        // a short block holds no file data.
        if (std::memcmp(a.get(), b.get(), std::size_t(n)) != 0) return TContents::BytesDiffer;
        // A short block marks the end of both files. A size that fills its blocks exactly needs
        // one more round: 500 bytes give a length of 500, the first round reads 500 and goes on,
        // and the second reads 0 and ends.
        if (n < length) return TContents::Identical;
    }
}

} // namespace

bool tSyncProfilePrep::SizesEqual(std::int64_t SizeLeft, std::int64_t SizeRight) const {
    // A negative size on either side counts as equal, so an unusable size alone never causes a
    // copy.
    if (SizeLeft < 0 || SizeRight < 0) return true;
    // Without a granularity sizes compare as they are.
    if (SizeGranularity <= 0) return SizeLeft == SizeRight;
    const std::int64_t g = SizeGranularity;
    // Whole units, rounded up, without the overflow of (size + g - 1).
    const auto units = [g](std::int64_t s) { return s / g + (s % g != 0 ? 1 : 0); };
    // With a granularity of 4096, sizes 4097 and 8192 both make 2 units and are equal, while 4096
    // makes 1 unit and differs from 4097 although only one byte separates them.
    return units(SizeLeft) == units(SizeRight);
}

bool tSyncProfilePrep::IsSpecialName(const QString& Name) const {
    // When backup files are to be copied, no name is special, not even the fixed names tested
    // below.
    if (CopyBackupFiles) return false;
    if (Name.contains(QLatin1String(".Tmx.md5.$$$")) || Name == QLatin1String("Tmx.checksumrequest.$$$"))
        return true;
    if ((LeftIsHttp || RightIsHttp) && Name == QLatin1String("$index.html")) return true;
    // Every other special name ends in "$" before its extension or at its end.
    if (!Name.contains(QLatin1Char('$'))) return false;
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? Name : Name.left(dot);
    const QString ext = dot < 0 ? QString() : Name.mid(dot);
    QString t;
    // The numbered mark may stand before the extension or be the extension itself.
    // "report.$12$.doc" has the base "report.$12$", which ends in "$" and is examined alone.
    // "report.$12$" has the base "report" and the extension ".$12$", so the whole name is
    // examined. The shortest extension accepted is 4 characters, as in ".$1$".
    if (base.isEmpty() || !base.endsWith(QLatin1Char('$'))) {
        if (ext.size() < 4 || !ext.startsWith(QLatin1String(".$")) || !ext.endsWith(QLatin1Char('$')))
            return false;
        t = Name;
    } else {
        t = base;
    }
    // From here the tail is peeled off from the right: the closing "$", the digits, then the
    // opening "$". "report.$12$" becomes "report.$12", then "report.$" with 2 digits counted, then
    // "report.", whose final dot makes it special.
    t.chop(1);
    qsizetype digits = 0;
    while (!t.isEmpty() && t.back() >= QLatin1Char('0') && t.back() <= QLatin1Char('9')) {
        t.chop(1);
        ++digits;
    }
    // At least one digit is required between the two dollar signs, so "report.$$" is an ordinary
    // name.
    if (digits == 0 || !t.endsWith(QLatin1Char('$'))) return false;
    t.chop(1);
    // The size test demands at least one character in front of the word: "a.Kopie $1$.txt" is
    // reduced to "a.Kopie " with 8 characters and matches in any case, while ".Kopie " alone has 7
    // and does not.
    return (t.size() > 7 && t.right(7).toUpper() == QLatin1String(".KOPIE ")) || t.endsWith(QLatin1Char('.'));
}

void tSyncProfilePrep::CompareEntry(TFileListEntry& E) {
    // An action decided earlier is left alone, and FirstAction is not touched either.
    if (E.Action != cmUndetermined) return;
    const bool l2r = LeftToRight, r2l = RightToLeft;
    // True when exactly one direction is enabled. With both or neither there is no source side to
    // prefer, and the branches below treat these two cases alike.
    const bool oneWay = l2r != r2l;
    const bool precise = !IgnoreSeconds && !(E.Flags & ImpreciseTime);
    const auto setAction = [&E](TEntryAction A) { E.Action = A; };

    if (E.IsFolderLeft) {
        // Folder times are adjusted in one-way profiles only. This step comes before the attribute
        // test, which requires an undetermined action, so a folder differing in both gets
        // cmAdjustFolderTime.
        if (AdjustFolderTimes && compareTimes(E.TimeLeft, E.TimeRight, precise) != 0 && oneWay)
            setAction(cmAdjustFolderTime);
        if (AttributeComparison && E.Action == cmUndetermined && attributesDiffer(E)) setAction(cmAttributes);
        E.FirstAction = E.Action;
        return;
    }

    if (E.Flags & ShareEntry) {
        const QString name = SyncFileStuff::GetEntryNameW(E, false);
        const bool log = RunLogOn && KrSecurityUtils::LogSecurity.load();
        // For share entries SizeLeft and SizeRight carry the 1-based indices of the share records,
        // not sizes.
        const bool selected = ShareSelected(E.SizeLeft, E.SizeRight);
        const bool base = IsBaseShare(E.SizeLeft, E.SizeRight);
        // The share of the profile's own base folder is excluded even when it is selected. The
        // selection result counts only if the profile limits shares to selected folders.
        if ((SharesSelectedFoldersOnly() && !selected) || base) {
            setAction(cmNot);
            if (log)
                WriteLog("Share " + Loggable::PathA(name) +
                         " ignored. ShareSelectedFoldersOnly=" + boolText(SharesSelectedFoldersOnly()) +
                         ", FileShareSelected=" + boolText(selected) + ", IsBaseShare=" + boolText(base));
        } else {
            const bool pathsMatch = SharePathsMatch(E.SizeLeft, E.SizeRight);
            if (pathsMatch && ShareSecurityEqual(E.SizeLeft, E.SizeRight, name)) {
                setAction(cmNot);
                if (RunLogOn)
                    WriteLog("Share " + Loggable::PathA(name) +
                             " ignored because it is identical on both sides.");
            } else if (l2r && !r2l) {
                // A share is transferred only if its source side has a security descriptor. With
                // matching paths the share itself can stay and only its permissions are set;
                // otherwise the whole share is carried over.
                if (HasLeftShareSecurity(E.SizeLeft)) {
                    setAction(pathsMatch ? cmPermissions : cmLeftToRight);
                } else {
                    setAction(cmNot);
                    if (RunLogOn) WriteLog("Share " + Loggable::PathA(name) + " ignored (1).");
                }
            } else if (r2l && !l2r) {
                if (HasRightShareSecurity(E.SizeRight)) {
                    setAction(pathsMatch ? cmPermissions : cmRightToLeft);
                } else {
                    setAction(cmNot);
                    if (RunLogOn) WriteLog("Share " + Loggable::PathA(name) + " ignored (2).");
                }
            } else {
                // Reached when both directions or neither are enabled, since the order of two
                // differing shares cannot be told from times.
                setAction(cmConflict);
                E.InfoText = "Shares do not match. Profile is bidirectional";
            }
        }
        E.FirstAction = E.Action;
        return;
    }

    // Bit 1 alone lets the left side win, bit 0 alone the right side.
    const bool forceLeft = (E.Flags2 & ForceLeftWins) && !(E.Flags2 & ForceRightWins);
    // If both bits are set they cancel out: neither side is forced, and the order comes from the
    // times or sizes.
    const bool forceRight = (E.Flags2 & ForceRightWins) && !(E.Flags2 & ForceLeftWins);
    int order;
    // ExactMirror overrides LargerMeansNewer. In the size-based branch the force flags do not
    // influence the order; they take effect further down, when the order is 0.
    if (!LargerMeansNewer || ExactMirror) {
        if (forceLeft)
            order = 1;
        else if (forceRight)
            order = -1;
        else
            order = compareTimes(E.TimeLeft, E.TimeRight, precise);
    } else {
        // Uses exact sizes, without the granularity: 1001 bytes against 1000 gives 1, although
        // both may occupy the same number of units.
        order = sign(E.SizeLeft - E.SizeRight);
    }
    const bool sizesEqual = SizesEqual(E.SizeLeft, E.SizeRight);
    // Tolerances can only turn an order into a tie when the sizes agree, so a file whose size
    // changed within the tolerated time span is not taken for unchanged. Either force bit, even
    // both together, switches this step off.
    if (!(E.Flags2 & (ForceLeftWins | ForceRightWins)) && sizesEqual) {
        if (IgnoreTimestamp)
            order = 0;
        else if (order != 0 &&
                 SyncFileStuff::FileTimesMatch(E.TimeLeft, E.TimeRight, IgnoreSmallTimeDifferences,
                                               IgnoreExactHourDifferences, (E.Flags & ImpreciseTime) != 0,
                                               MaxHourDifference, MaxSecondsDifference))
            order = 0;
    }
    // Must follow the tolerance step, which would otherwise reset the order to 0. Since the order
    // is no longer 0, such files skip the byte comparison and are copied in the profile's
    // direction.
    if (AlwaysCopy && order == 0 && oneWay) order = l2r ? 1 : -1;

    if (order == 0 && sizesEqual) {
        // A forced side can meet order 0 here only in size-based mode, because the time-based
        // branch has already turned it into 1 or -1.
        if (forceLeft) {
            setAction(cmLeftToRight);
        } else if (forceRight) {
            setAction(cmRightToLeft);
        } else if (BinaryComparison != 0) {
            SetCheckpoint("PreBC");
            const QString folder = SyncFileStuff::GetEntryFolderW(E);
            const QString name = SyncFileStuff::GetEntryNameW(E, false);
            const QString left = Krutils::NormalizePath(SyncFileStuff::GetEntryLeftBase(E) +
                                                        QChar(PathDelim) + folder + QChar(PathDelim) + name);
            const QString right = Krutils::NormalizePath(SyncFileStuff::GetEntryRightBase(E) +
                                                         QChar(PathDelim) + folder + QChar(PathDelim) + name);
            if (TestHold::Active()) TestHold::Before("compare", name);
            std::uint32_t error = 0;
            const TContents result =
                compareContents(SyncFileStuff::GetEntryLeftBase(E), left, SyncFileStuff::GetEntryRightBase(E),
                                right, FollowJunctionPoints, CancelRequest, error);
            // The flag records that the bytes were really compared, which sets this case apart
            // from a cmNot chosen by time and size alone.
            if (result == TContents::Identical) {
                SetCheckpoint("BC0");
                setAction(cmNot);
                E.Flags |= ContentsIdentical;
            } else if (result == TContents::Unreached) {
                // A folder on the way became a link since the scan: neither
                // file is judged by another's bytes, and the run is not
                // complete.
                SetCheckpoint("BC2");
                setAction(cmNot);
                const QString text = QStringLiteral("Nicht verglichen, ein Ordner auf dem Pfad ist kein Ordner mehr "
                                                    "(symbolischer Link?)");
                if (RunLogOn)
                    WriteLog(text.toUtf8() + ": " + Loggable::PathA(left) + "\r\n  -  " + Loggable::PathA(right) +
                             "\r\n  -  Letzte Meldung: " + SyncFileStuff::WindowsErrorText(error).trimmed());
                // The path is recorded even when the run log is off, so the incomplete comparison
                // is still noted.
                InaccessiblePaths.append(Loggable::Path(left) + QStringLiteral(": ") + text);
            } else if (result == TContents::SizeDiffers || result == TContents::BytesDiffer) {
                // The sizes may differ within the granularity: so do the bytes.
                SetCheckpoint("BC1");
                E.Flags |= ContentsDiffer;
                // Different bytes with equal times do not show which file is newer. A one-way
                // profile settles it by direction, a two-way profile cannot.
                if (l2r && r2l) {
                    setAction(cmConflict);
                    E.InfoText = "Binary comparison failed, and profile is bidirectional.";
                } else {
                    setAction(l2r ? cmLeftToRight : cmRightToLeft);
                }
            } else {
                SetCheckpoint("BC3");
                setAction(cmNot);
            }
        } else if (MoveFilesMode == 2 || MoveFilesMode == 3) {
            // In these modes a matching file still gets a direction instead of cmNot. Without a
            // single direction the entry stays undetermined.
            setAction(l2r == r2l ? cmUndetermined : (l2r ? cmLeftToRight : cmRightToLeft));
        } else {
            setAction(cmNot);
        }
        // Attributes are considered only when the file needs no other action; a chosen copy
        // direction or a conflict is not replaced.
        if (AttributeComparison && E.Action == cmNot && attributesDiffer(E)) setAction(cmAttributes);
    } else if (order == 0) {
        // The order is a tie but the sizes differ. With one direction, or when mirroring, the
        // source wins whichever file is larger.
        if (ExactMirror || oneWay) {
            setAction(l2r ? cmLeftToRight : cmRightToLeft);
        } else if (E.SizeRight == 0 || forceLeft) {
            // In a two-way profile a non-empty file wins over an empty one: 500 bytes on the left
            // and 0 on the right give left to right.
            setAction(cmLeftToRight);
        } else if (E.SizeLeft == 0 || forceRight) {
            setAction(cmRightToLeft);
        } else {
            // An unattended run does not ask, so without an answer already stored its files end as
            // conflicts.
            if (!SameTimeQuestionAsked && !IsUnattendedRun()) {
                // The answer holds for every such file of the run; the first
                // one shows what is meant.
                QString file = SyncFileStuff::GetEntryFolderW(E) + QChar(PathDelim) +
                               SyncFileStuff::GetEntryNameW(E, false);
                if (file.startsWith(QChar(PathDelim))) file.remove(0, 1);
                const std::int32_t answer = Choice::ChoiceForm()->Choose(
                    QStringLiteral("Was soll mit Dateien geschehen, die identisches Datum und Uhrzeit, aber "
                                   "unterschiedliche Größe haben?") +
                        QStringLiteral("\r\nErste betroffene Datei: ") + file,
                    {QStringLiteral("Nichts"), QStringLiteral("von links nach rechts kopieren"),
                     QStringLiteral("von rechts nach links kopieren")},
                    1);
                if (answer == 2) SameTimeAnswerLeftToRight = true;
                if (answer == 3) SameTimeAnswerRightToLeft = true;
                // Set for each answer, including the first choice. That choice leaves both
                // direction members false, so this file and later ones become conflicts without
                // another question.
                SameTimeQuestionAsked = true;
            }
            if (SameTimeAnswerLeftToRight) {
                setAction(cmLeftToRight);
            } else if (SameTimeAnswerRightToLeft) {
                setAction(cmRightToLeft);
            } else {
                setAction(cmConflict);
                E.InfoText = "Size different, timestamp identical, profile is bidirectional.";
            }
        }
    } else if (order > 0) {
        // The direction follows from the order alone; the profile's enabled directions are not
        // consulted here. If the winning side has no file, the action stays undetermined.
        if (E.LeftPresent) setAction(cmLeftToRight);
    } else {
        if (E.RightPresent) setAction(cmRightToLeft);
    }
    // Runs after all file decisions, so it also cancels copies chosen by force flags or AlwaysCopy
    // when the source file lacks its archive flag. Folders and shares have returned before this
    // point.
    if (NeedArchiveFlags) {
        if ((E.Action == cmLeftToRight && !(E.Flags & LeftArchive)) ||
            (E.Action == cmRightToLeft && !(E.Flags & RightArchive)))
            setAction(cmNot);
    }
    E.FirstAction = E.Action;
}

// ---- Shares ----

bool tSyncProfilePrep::IsValidLeftShareIndex(std::int64_t Index) const {
    // Indices count from 1, so 0 and negative values mean no record. With 3 records, 1 to 3 are
    // valid and are read at positions 0 to 2; callers must test here before using at(Index - 1).
    return Index >= 1 && Index <= LeftShareInfo.size();
}

bool tSyncProfilePrep::IsValidRightShareIndex(std::int64_t Index) const {
    return Index >= 1 && Index <= RightShareInfo.size();
}

bool tSyncProfilePrep::IsBaseShare(std::int64_t LeftIndex, std::int64_t RightIndex) const {
    const auto same = [](const QString& A, const QString& B) {
        // An empty base path never matches, otherwise a share with an empty path would be taken
        // for the base share. Trailing slashes are removed on both sides before comparing.
        return !B.isEmpty() && Krutils::StripTrailingSlashW(A) == Krutils::StripTrailingSlashW(B);
    };
    return (IsValidLeftShareIndex(LeftIndex) &&
            same(LeftShareInfo.at(LeftIndex - 1).shi502_path, LeftShareTo)) ||
           (IsValidRightShareIndex(RightIndex) &&
            same(RightShareInfo.at(RightIndex - 1).shi502_path, RightShareTo));
}

bool tSyncProfilePrep::SharePathsMatch(std::int64_t LeftIndex, std::int64_t RightIndex) {
    if (!SharesTranslatePaths() || !IsValidLeftShareIndex(LeftIndex) || !IsValidRightShareIndex(RightIndex))
        return true;
    const QString left = LeftShareInfo.at(LeftIndex - 1).shi502_path;
    const QString right = RightShareInfo.at(RightIndex - 1).shi502_path;
    const auto strip = [](const QString& P) { return Krutils::StripTrailingSlashW(P); };
    // The source path is translated into the other side's terms and then compared. With both
    // directions enabled the left path is the one translated.
    if (LeftToRight) return strip(TranslateLeftSharePath(left)) == strip(right);
    return strip(TranslateRightSharePath(right)) == strip(left);
}

bool tSyncProfilePrep::ShareSelected(std::int64_t LeftIndex, std::int64_t RightIndex) {
    // A share without a valid left record is never selected, whatever the right side holds.
    if (!IsValidLeftShareIndex(LeftIndex)) return false;
    const bool log = RunLogOn && KrSecurityUtils::LogSecurity.load();
    bool selected = true;
    const auto test = [&](const QString& Path) {
        const bool ok = IsPathWithinProfile(Path);
        if (log) WriteLog("Shared Folder " + Loggable::PathA(Path) + " selected: " + boolText(ok));
        // Both paths must lie within the profile. The test runs for the right path even after the
        // left one failed, so the log shows both results.
        selected = selected && ok;
    };
    test(LeftShareInfo.at(LeftIndex - 1).shi502_path);
    if (IsValidRightShareIndex(RightIndex)) test(RightShareInfo.at(RightIndex - 1).shi502_path);
    return selected;
}

bool tSyncProfilePrep::ShareSecurityEqual(std::int64_t LeftIndex, std::int64_t RightIndex, const QString&) {
    if (!SharesUpdatePermissions() || !IsValidLeftShareIndex(LeftIndex) ||
        !IsValidRightShareIndex(RightIndex))
        return false;
    return LeftShareInfo.at(LeftIndex - 1).shi502_security_descriptor ==
           RightShareInfo.at(RightIndex - 1).shi502_security_descriptor;
}

bool tSyncProfilePrep::HasLeftShareSecurity(std::int64_t LeftIndex) {
    if (IsValidLeftShareIndex(LeftIndex) &&
        !LeftShareInfo.at(LeftIndex - 1).shi502_security_descriptor.isEmpty())
        return true;
    // The log tells a missing descriptor from an invalid index; the caller gets false for both.
    if (RunLogOn) {
        if (IsValidLeftShareIndex(LeftIndex))
            WriteLog("Share index number OK but no security descriptor.");
        else
            WriteLog("Share index number invalid (" + QByteArray::number(LeftIndex) + ")");
    }
    return false;
}

bool tSyncProfilePrep::HasRightShareSecurity(std::int64_t RightIndex) const {
    return IsValidRightShareIndex(RightIndex) &&
           !RightShareInfo.at(RightIndex - 1).shi502_security_descriptor.isEmpty();
}
